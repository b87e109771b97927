#!/usr/bin/env bash
# The one command to try the tool: installs what is missing, builds, and
# converts waveform files to CSV with wfm2csv (default: samples/demo.wfm).
#
#   ./run.sh [FILE...]   convert the files; the CSV files go beside them
#   ./run.sh --gui       open the conversion dialog (Windows build, under Wine)
#   ./run.sh --web [PORT]  build the browser page if needed and serve it on
#                        127.0.0.1 (Python's http.server); Ctrl-C stops it
#
# The CSV files are written with -f, so running it again replaces the CSV
# files it wrote before (wfm2csv itself never replaces a file without -f).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [ "${1:-}" = "--gui" ]; then
  shift
  if [ -x "$root/tools/run-gui.sh" ]; then
    exec "$root/tools/run-gui.sh" "$@"
  fi
  echo "run.sh: the dialog is not built yet (tools/run-gui.sh is missing)" >&2
  exit 1
fi

if [ "${1:-}" = "--web" ]; then
  port="${2:-8000}"
  if [ ! -f "$root/build/web/worker-bundle.js" ]; then
    command -v em++ >/dev/null || "$root/tools/install-deps.sh" --tests
    echo "run.sh: building the page (build/web; the first build takes minutes)..."
    mkdir -p "$root/build"
    if ! "$root/tools/build.sh" web >"$root/build/run-web-build.log" 2>&1; then
      cat "$root/build/run-web-build.log" >&2
      echo "run.sh: the web build failed (log: build/run-web-build.log)" >&2
      exit 1
    fi
  fi
  echo "run.sh: the page is at http://127.0.0.1:$port/ (Ctrl-C stops the server)"
  echo "        (or open build/web/index.html straight from disk)"
  exec python3 -m http.server --bind 127.0.0.1 --directory "$root/build/web" "$port"
fi

"$root/tools/install-deps.sh"

wfm2csv="$root/build/native/wfm2csv"
echo "run.sh: building (build/native)..."
mkdir -p "$root/build"
log="$root/build/run-build.log"
# Only the program: the tests are built by ./test.sh.
if ! "$root/tools/build.sh" native --target wfm2csv >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed (log: build/run-build.log)" >&2
  exit 1
fi

if [ "$#" -eq 0 ]; then
  if [ "$PWD" = "$root" ]; then set -- samples/demo.wfm; else set -- "$root/samples/demo.wfm"; fi
fi

echo "run.sh: wfm2csv -f $*"
echo "        (-f: CSV files written by an earlier run are replaced)"
status=0
# The outputs are read from wfm2csv's own report, so that this script names
# them as the converter does (folders walked too) instead of working the
# names out again.
report="$(mktemp)"
trap 'rm -f "$report"' EXIT
"$wfm2csv" -f --report "$report" "$@" || status=$?

# Each converted file's input and CSV path, NUL-ended.
converted() {
  python3 - "$report" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    o = json.loads(line)
    if o["status"] == 0 and not o["skipped"]:
        sys.stdout.write(o["input"] + "\0" + o["output"] + "\0")
PY
}

while IFS= read -r -d '' input && IFS= read -r -d '' csv; do
  [ -f "$csv" ] || continue
  echo
  echo "$input"
  echo "  -> $csv ($(stat -c %s "$csv") bytes, $(($(wc -l <"$csv") - 21)) data rows)"
  echo "  first data rows (after the 21-line metadata block; cells in volts):"
  sed -n '21,26p' "$csv" | tr -d '\r' | sed 's/^/    /'
done < <(converted)
exit "$status"
