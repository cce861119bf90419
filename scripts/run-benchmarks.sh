#!/usr/bin/env bash
# Runs every benchmark program of a build, with the benchmark plugin and the
# shipped library on the library path, and the build's error files as the
# shared directory (share.dir bound in a private mount namespace).
set -euo pipefail
build=${1:-build}
export LD_LIBRARY_PATH="$build/bench/plugin:$build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
here=$(cd "$(dirname "$0")/.." && pwd)
share_dir_file=$(mktemp)
trap 'rm -f "$share_dir_file"' EXIT
echo "$(cd "$build" && pwd)/share" >"$share_dir_file"
for program in "$build"/bench/bench_*; do
  [[ -x "$program" ]] || continue
  echo "== $(basename "$program")"
  library_path=$LD_LIBRARY_PATH
  # bench_remote's local upload, beside the remote one, is made on the
  # simulated generator, not on the benchmark plugin.
  [[ $(basename "$program") == bench_remote ]] &&
    library_path="$build/simulator:$build/standins/platform:$build/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
  LD_LIBRARY_PATH=$library_path "$here/tests/support/with-fixed-files.sh" \
    /etc/velmora/share/share.dir="$share_dir_file" -- "$program" --benchmark_min_time=0.2
done
# The Python package against raw ctypes, on the simulated generator.
echo "== python_bench.py"
PYTHONPATH="$build/python" LD_LIBRARY_PATH="$build/simulator" /usr/bin/python3 "$here/bench/python_bench.py"
# tovik-panel from the browser: a settings change to the updated plot, and
# its idle cost with one viewer (needs Debian's chromium and chromium-driver).
if [[ -x "$build/bin/tovik-panel" ]]; then
  echo "== panel_bench.py"
  "$here/tests/support/with-fixed-files.sh" /etc/velmora/share/share.dir="$share_dir_file" -- \
    /usr/bin/python3 "$here/bench/panel_bench.py" "$build"
fi
