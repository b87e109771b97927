#!/usr/bin/env bash
# cmake --install into a throw-away prefix: exactly the program, its man page
# and its bash completion, each where a Linux system looks for it; the
# program runs from there, the man page renders without a groff warning, and
# the completion offers the options, folders and waveform files.
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build="$1"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install_test: $*"; exit 1; }

prefix="$tmp/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
expected="$(printf '%s\n' bin/wfm2csv share/bash-completion/completions/wfm2csv \
  share/man/man1/wfm2csv.1)"
installed="$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)"
[ "$installed" = "$expected" ] || fail "installed files differ:"$'\n'"$installed"
[ -x "$prefix/bin/wfm2csv" ] || fail "bin/wfm2csv is not executable"
out="$("$prefix/bin/wfm2csv" --version)" || fail "the installed wfm2csv --version failed"
[[ "$out" == "wfm2csv "[0-9]* ]] || fail "--version printed: $out"

# The man page as man shows it, with every groff warning turned on.
page="$(MANWIDTH=80 man -l --warnings=w "$prefix/share/man/man1/wfm2csv.1" 2>"$tmp/man.err")" ||
  fail "man -l failed: $(cat "$tmp/man.err")"
[ ! -s "$tmp/man.err" ] || fail "man -l warned:"$'\n'"$(cat "$tmp/man.err")"
for text in "wfm2csv - convert oscilloscope waveform files into CSV files" "EXIT STATUS" \
  "--no-clobber" "--jobs N" "EXAMPLES"; do
  grep -qF -- "$text" <<<"$page" || fail "the man page lacks '$text'"
done
# Every option of --help is in the man page and in the completion.
completion_file="$prefix/share/bash-completion/completions/wfm2csv"
for option in $("$prefix/bin/wfm2csv" --help | grep -oE '^  (-[a-zA-Z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
  grep -qF -- "$option" <<<"$page" || fail "the man page lacks $option"
  grep -qE -- "(^| )$option( |\"|$)" "$completion_file" || fail "the completion lacks $option"
done
long="$(awk 'length > 80' <<<"$page")"
[ -z "$long" ] || fail "man page lines wider than 80 columns:"$'\n'"$long"

# The completion, run the way bash runs it after a Tab.
completions=/usr/share/bash-completion/bash_completion
[ -r "$completions" ] || fail "$completions is missing (install-deps.sh --tests installs it)"
mkdir -p "$tmp/work/caps"
touch "$tmp/work/run1.wfm" "$tmp/work/run2.BIN" "$tmp/work/notes.txt" "$tmp/work/old.csv"
complete_line() {  # WORD... : prints the candidates for the last word
  (cd "$tmp/work" && bash -c '
    . "$1"; . "$2"; PATH="$3:$PATH"; shift 3
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}
    _wfm2csv wfm2csv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' \
    _ "$completions" "$prefix/share/bash-completion/completions/wfm2csv" "$prefix/bin" "$@")
}
check_completion() {  # EXPECTED WORD...
  local expected="$1"
  shift
  local got
  got="$(complete_line "$@")"
  [ "$got" = "$expected" ] || fail "completing '$*': got '$got', expected '$expected'"
}
check_completion "--no-clobber " wfm2csv --no-c
check_completion "caps run1.wfm run2.BIN " wfm2csv ""
check_completion "caps " wfm2csv -d ""
check_completion "caps notes.txt old.csv run1.wfm run2.BIN " wfm2csv -o ""
check_completion "npy " wfm2csv -F n
echo "install_test: passed"
