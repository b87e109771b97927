#!/usr/bin/env python3
"""The Windows installer of one build (tools/package.sh TARGET-setup), run
silently under Wine in a fresh prefix of its own.

Made twice with the same bytes; a per-user install into a folder with a space
puts the files, the uninstall entry, "Open with", the Start menu shortcut and
one PATH entry in place, and a new console finds wfm2csv on PATH; installing
again adds no second entry; a Path too long for the installer's strings is
left byte for byte; the uninstaller takes back exactly that and keeps a
user's file; an all-users install does the same in the machine's places.
Where the host cannot run the other Windows build, its installer is only
made (makensis must accept the script for it).

Usage: setup_test.py win32|win64 BUILD_DIR
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

TARGET, BUILD = sys.argv[1], Path(sys.argv[2]).resolve()
ROOT = Path(__file__).resolve().parents[2]
VERSION = next(
    line.split("VERSION")[1].split()[0]
    for line in (ROOT / "CMakeLists.txt").read_text().splitlines()
    if line.startswith("project(Korvane VERSION")
)
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\Korvane"
MACHINE_ENV = r"System\CurrentControlSet\Control\Session Manager\Environment"
LIMIT = 1023  # NSIS_MAX_STRLEN - 1 in Debian's makensis

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"setup_test: FAIL {what}", flush=True)


def succeeded(proc, what):
    check(proc.returncode == 0,
          f"{what} ended with status {proc.returncode}, not 0: {proc.stderr[-2000:]!r}")


def wine_environment():
    script = (f". '{ROOT}/tools/wine-env.sh' && wine_use {TARGET} && "
              'printf "%s\\n" "$WINELOADER" "$WINEARCH" "$WINEDEBUG" "$WINEDLLOVERRIDES" '
              '"$wine_libdir/wineserver" "$(wine_runnable_targets)"')
    out = subprocess.run(["bash", "-c", script], check=True, capture_output=True,
                         text=True).stdout.split("\n")
    env = dict(os.environ, WINELOADER=out[0], WINEARCH=out[1], WINEDEBUG=out[2],
               WINEDLLOVERRIDES=out[3])
    return env, out[4], out[5].split()


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class Prefix:
    def __init__(self, folder, env, wineserver):
        self.dir = folder
        self.env = dict(env, WINEPREFIX=str(folder))
        self.wineserver = wineserver
        self.run("wineboot", "-i")

    def wait(self):
        # Every process of the prefix ended (the uninstaller re-launches
        # itself from a temporary copy) and the registry written to disk.
        subprocess.run([self.wineserver, "-w"], env=self.env, check=False)

    def run(self, *args):
        proc = subprocess.run([self.env["WINELOADER"], *args], env=self.env, cwd=self.dir.parent,
                              capture_output=True, text=True, errors="replace")
        self.wait()
        return proc

    def cmd(self, line):
        # cmd passes the line on as it stands: /D= must come unquoted.
        return self.run("cmd", "/c", line)

    def install(self, exe, options):
        """Runs the installer silently from cmd, as a lab administrator does;
        it must end with status 0."""
        line = f"{exe} {options}"
        succeeded(self.cmd(line), line)

    def uninstall(self, folder, mode):
        """Runs the uninstaller in `folder` silently; status 0, as promised."""
        succeeded(self.run(f"{folder}\\uninstall.exe", mode, "/S"),
                  f"{folder}\\uninstall.exe {mode} /S")

    def set_value(self, key, name, text):
        self.run("reg", "add", key, "/v", name, "/t", "REG_EXPAND_SZ", "/d", text, "/f")

    def c(self, windows):
        return self.dir / "drive_c" / windows[3:].replace("\\", "/")

    def hive(self, machine):
        return read_hive(self.dir / ("system.reg" if machine else "user.reg"))


def unescape(text):
    out, i = [], 0
    while i < len(text):
        ch = text[i]
        if ch == "\\" and i + 1 < len(text):
            nxt = text[i + 1]
            if nxt == "x":
                j = i + 2
                while j < len(text) and j < i + 6 and text[j] in "0123456789abcdefABCDEF":
                    j += 1
                out.append(chr(int(text[i + 2:j], 16)))
                i = j
                continue
            out.append({"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(nxt, nxt))
            i += 2
            continue
        out.append(ch)
        i += 1
    return "".join(out)


def read_hive(path):
    """Wine's registry file as {key (lower case): {name (lower case): (type, value)}},
    the default value under the name "@"."""
    keys, current = {}, None
    for line in path.read_text(encoding="utf-8", errors="replace").splitlines():
        if line.startswith("["):
            current = keys.setdefault(unescape(line[1:line.rindex("]")]).lower(), {})
            continue
        if current is None or not line or line[0] not in '"@':
            continue
        if line.startswith("@="):
            name, rest = "@", line[2:]
        else:
            end = 1
            while line[end] != '"':
                end += 2 if line[end] == "\\" else 1
            name, rest = unescape(line[1:end]).lower(), line[end + 2:]
        if rest.startswith('"'):
            current[name] = ("sz", unescape(rest[1:-1]))
        elif rest.startswith('str(2):"'):
            current[name] = ("expand_sz", unescape(rest[8:-1]))
        elif rest.startswith("dword:"):
            current[name] = ("dword", int(rest[6:], 16))
        else:
            current[name] = ("other", rest)
    return keys


def value(hive, key, name):
    return hive.get(key.lower(), {}).get(name.lower(), (None, None))


def make_setup(dest, target):
    out = subprocess.run([str(ROOT / "tools/package.sh"), "--dest", str(dest), "--build",
                          str(BUILD), f"{target}-setup"], capture_output=True, text=True)
    check(out.returncode == 0, f"package.sh {target}-setup: {out.stderr}")
    return Path(dest) / f"korvane-{VERSION}-{target}-setup.exe"


def pe_machine(path):
    data = Path(path).read_bytes()
    pe = int.from_bytes(data[60:64], "little")
    return int.from_bytes(data[pe + 4:pe + 6], "little")


INSTALLED = ["Korvane.exe", "wfm2csv.exe", "README.txt", "LICENSE.txt", "samples/demo.wfm",
             "uninstall.exe"]


def check_installed(prefix, folder, machine, path_text):
    where = "all users" if machine else "per user"
    root = prefix.c(folder)
    for name in INSTALLED:
        check((root / name).is_file(), f"{where}: {name} installed")
    check((root / "wfm2csv.exe").read_bytes() == (BUILD / "wfm2csv.exe").read_bytes(),
          f"{where}: wfm2csv.exe is the build's")
    check((root / "samples/demo.wfm").read_bytes() == (ROOT / "samples/demo.wfm").read_bytes(),
          f"{where}: samples\\demo.wfm is the repository's")
    licence = (root / "LICENSE.txt").read_bytes()
    check(licence == (ROOT / "LICENSE").read_bytes().replace(b"\n", b"\r\n"),
          f"{where}: LICENSE.txt is the licence with CR LF")
    check(f"Korvane {VERSION} ({TARGET})".encode() in (root / "README.txt").read_bytes(),
          f"{where}: README.txt names the version and build")

    hive = prefix.hive(machine)
    mode = "/AllUsers" if machine else "/CurrentUser"
    uninstaller = f'"{folder}\\uninstall.exe" {mode}'
    expected = {
        "DisplayName": ("sz", "Korvane"),
        "DisplayVersion": ("sz", VERSION),
        "Publisher": ("sz", "the Korvane developers"),
        "DisplayIcon": ("sz", f"{folder}\\Korvane.exe,0"),
        "InstallLocation": ("sz", folder),
        "UninstallString": ("sz", uninstaller),
        "QuietUninstallString": ("sz", uninstaller + " /S"),
        "NoModify": ("dword", 1),
        "NoRepair": ("dword", 1),
    }
    for name, want in expected.items():
        got = value(hive, UNINSTALL, name)
        check(got == want, f"{where}: uninstall {name} is {want}, not {got}")
    size = value(hive, UNINSTALL, "EstimatedSize")
    check(size[0] == "dword" and size[1] > 100, f"{where}: EstimatedSize {size}")

    classes = "Software\\Classes\\"
    command = f'"{folder}\\Korvane.exe" "%1"'
    for key, name, want in [
        ("Korvane.Waveform\\shell\\open\\command", "@", ("sz", command)),
        ("Applications\\Korvane.exe\\shell\\open\\command", "@", ("sz", command)),
        ("Applications\\Korvane.exe", "FriendlyAppName", ("sz", "Korvane")),
        ("Applications\\Korvane.exe\\SupportedTypes", ".wfm", ("sz", "")),
        ("Applications\\Korvane.exe\\SupportedTypes", ".bin", ("sz", "")),
        (".wfm\\OpenWithProgids", "Korvane.Waveform", ("sz", "")),
        (".bin\\OpenWithProgids", "Korvane.Waveform", ("sz", "")),
        (".bin", "@", (None, None)),
    ]:
        got = value(hive, classes + key, name)
        check(got == want, f"{where}: {key} {name} is {want}, not {got}")

    env = MACHINE_ENV if machine else "Environment"
    check(value(hive, env, "Path") == ("expand_sz", path_text),
          f"{where}: Path is {path_text!r}, not {value(hive, env, 'Path')}")


def check_removed(prefix, folder, machine, lnk):
    where = "all users" if machine else "per user"
    root = prefix.c(folder)
    for name in INSTALLED:
        check(not (root / name).exists(), f"{where}: {name} removed")
    check(not (root / "samples").exists(), f"{where}: samples folder removed")
    hive = prefix.hive(machine)
    for key in [UNINSTALL, r"Software\Classes\Korvane.Waveform",
                r"Software\Classes\Applications\Korvane.exe",
                r"Software\Classes\.bin\OpenWithProgids"]:
        check(key.lower() not in hive, f"{where}: {key} removed")
    check(value(hive, r"Software\Classes\.wfm\OpenWithProgids", "Korvane.Waveform")
          == (None, None), f"{where}: .wfm OpenWithProgids value removed")
    check(not lnk.exists(), f"{where}: Start menu shortcut removed")


def long_path(length):
    entries, n = [], 0
    while len(";".join(entries)) < length:
        entries.append(f"C:\\Tools\\t{n:04d}")
        n += 1
    return ";".join(entries)[:length - 1] + "x"


def main():
    env, wineserver, runnable = wine_environment()
    tmp = Path(tempfile.mkdtemp(prefix="korvane-setup-"))
    try:
        setup = make_setup(tmp / "1", TARGET)
        again = make_setup(tmp / "2", TARGET)
        check(setup.is_file() and setup.read_bytes() == again.read_bytes(),
              "two runs gave the same installer")
        want_machine = 0x8664 if TARGET == "win64" else 0x14C
        check(pe_machine(setup) == want_machine, f"{setup.name} is a {TARGET} program")
        other = "win32" if TARGET == "win64" else "win64"
        if other not in runnable:
            # Only made here: the other build's files are not at hand, this
            # build's stand in for them.
            made = make_setup(tmp / "other", other)
            check(made.is_file() and pe_machine(made) == (0x14C if other == "win32" else 0x8664),
                  f"makensis made the {other} installer")
        if failures:
            return 1

        prefix = Prefix(tmp / "prefix", env, wineserver)
        exe = windows_path(setup)
        user_lnk = glob.glob(str(prefix.dir / "drive_c/users/*/AppData/Roaming"))
        check(len(user_lnk) == 1, "one user profile in the prefix")
        user_lnk = Path(user_lnk[0]) / "Microsoft/Windows/Start Menu/Programs/Korvane.lnk"

        # Per user, into a folder with a space that already holds a user's file.
        folder = r"C:\Korvane Test\Apps"
        prefix.c(folder).mkdir(parents=True)
        (prefix.c(folder) / "notes.txt").write_text("mine")
        prefix.set_value(r"HKCU\Environment", "Path", r"C:\Tools")
        prefix.install(exe, f"/S /CurrentUser /D={folder}")
        check_installed(prefix, folder, False, f"C:\\Tools;{folder}")
        check(user_lnk.is_file(), "per user: Start menu shortcut")
        check(value(prefix.hive(False), r"Software\Classes\.wfm", "@")
              == ("sz", "Korvane.Waveform"), "per user: .wfm without a default gets Korvane's")
        out = prefix.run("cmd", "/c", "wfm2csv --version").stdout
        check(VERSION in out, f"a new console finds wfm2csv on PATH: {out!r}")

        prefix.install(exe, f"/S /CurrentUser /D={folder}")
        check(value(prefix.hive(False), "Environment", "Path") == ("expand_sz", f"C:\\Tools;{folder}"),
              "a second install adds no second PATH entry")

        # Installed again elsewhere: the earlier install is uninstalled first.
        # (into folders that the install makes, and the uninstall removes)
        moved = r"C:\Korvane Test\Moved\Here"
        prefix.install(exe, f"/S /CurrentUser /D={moved}")
        check_installed(prefix, moved, False, f"C:\\Tools;{moved}")
        check(not (prefix.c(folder) / "Korvane.exe").exists(), "a move removes the earlier files")
        check((prefix.c(folder) / "notes.txt").read_text() == "mine", "the user's file is kept")

        prefix.uninstall(moved, "/CurrentUser")
        check_removed(prefix, moved, False, user_lnk)
        check(not prefix.c(r"C:\Korvane Test\Moved").exists(),
              "per user: the emptied folder and the one the install made above it are removed")
        check(prefix.c(r"C:\Korvane Test").is_dir(), "a folder that was there stays")
        check(value(prefix.hive(False), "Environment", "Path") == ("expand_sz", r"C:\Tools"),
              "uninstall restores the Path as it was")
        check(r"software\classes\.wfm" not in prefix.hive(False), "the .wfm key Korvane made is gone")

        check_removed(prefix, folder, False, user_lnk)

        # Paths the installer leaves as they are: too long for its strings
        # (not read at all, as long as the buffer, one that would overflow
        # with the folder added), and one holding the folder already (the
        # user's own entry, which the uninstaller must keep).
        for what, text in [("1500 characters", long_path(1500)),
                           (f"{LIMIT} characters", long_path(LIMIT)),
                           ("overflowing", long_path(LIMIT - len(folder))),
                           ("with the user's own entry", f"{folder.lower()}\\;C:\\Tools")]:
            prefix.set_value(r"HKCU\Environment", "Path", text)
            prefix.install(exe, f"/S /CurrentUser /D={folder}")
            hive = prefix.hive(False)
            check(value(hive, "Environment", "Path") == ("expand_sz", text),
                  f"a Path {what} is left as it was by the installer")
            check(value(hive, UNINSTALL, "PathEntry") == (None, None),
                  f"a Path {what}: no entry recorded")
            check(value(hive, UNINSTALL, "InstallLocation") == ("sz", folder),
                  f"a Path {what}: the install went on")
        prefix.uninstall(folder, "/CurrentUser")
        check(value(prefix.hive(False), "Environment", "Path") == ("expand_sz", text),
              "the uninstaller leaves a Path it did not add to")
        # Too long by the time of the uninstall: left alone too.
        prefix.set_value(r"HKCU\Environment", "Path", r"C:\Tools")
        prefix.install(exe, f"/S /CurrentUser /D={folder}")
        text = long_path(1500) + ";" + folder
        prefix.set_value(r"HKCU\Environment", "Path", text)
        prefix.uninstall(folder, "/CurrentUser")
        got = value(prefix.hive(False), "Environment", "Path")
        check(got == ("expand_sz", text),
              f"the uninstaller leaves a Path too long to rewrite, not {got[0]} "
              f"{str(got[1])[:60]!r}...{str(got[1])[-60:]!r}")

        # All users, in the default folder; .wfm already belongs to another program.
        # (A win32 prefix is 32-bit Windows: no "Program Files (x86)".)
        folder = r"C:\Program Files\Korvane"
        machine_path = value(prefix.hive(True), MACHINE_ENV, "Path")
        prefix.run("reg", "add", r"HKLM\Software\Classes\.wfm", "/ve", "/d", "Other.Waveform", "/f")
        prefix.install(exe, "/S /AllUsers")
        check_installed(prefix, folder, True, f"{machine_path[1]};{folder}")
        common_lnk = prefix.dir / "drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Korvane.lnk"
        check(common_lnk.is_file(), "all users: common Start menu shortcut")
        check(not user_lnk.exists(), "all users: no shortcut of the user")
        check(value(prefix.hive(True), r"Software\Classes\.wfm", "@") == ("sz", "Other.Waveform"),
              "all users: .wfm keeps its default")
        prefix.uninstall(folder, "/AllUsers")
        check_removed(prefix, folder, True, common_lnk)
        check(not prefix.c(folder).exists(), "all users: the emptied folder is removed")
        hive = prefix.hive(True)
        check(value(hive, MACHINE_ENV, "Path") == machine_path, "all users: machine Path restored")
        check(value(hive, r"Software\Classes\.wfm", "@") == ("sz", "Other.Waveform"),
              "all users: .wfm keeps its default after the uninstall")
    finally:
        subprocess.run([wineserver, "-k"], env=dict(env, WINEPREFIX=str(tmp / "prefix")),
                       check=False, capture_output=True)
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print(f"setup_test: {len(failures)} failed")
        return 1
    print(f"setup_test: korvane-{VERSION}-{TARGET}-setup.exe passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
