#!/usr/bin/env bash
# The main job: examples/simulated_session.c on a simulated two-channel
# generator, through the shipped library, with the stand-in platform
# (engine, system configuration) and the simulated generator plugin on the
# library path. Then: the I/O trace of the run, recorded raw, shown
# readable and replayed by tovik-trace, the description of the error it provoked by
# tovik-error, a plot of what the generator put out, and the same job in
# Python (examples/simulated_session.py).
# Usage: scripts/run-demo.sh [build directory]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)

# The error descriptions go where the library finds them on a machine without
# share.dir: the default shared directory /usr/local/velmora/share.
shared=/usr/local/velmora/share
echo "Installing the error descriptions into $shared, where the library reads them."
install=(cmake --install "$build" --component errors --prefix /usr/local)
if [[ -w /usr/local ]]; then
  "${install[@]}" >/dev/null
else
  sudo "${install[@]}" >/dev/null
fi
echo

out=$build/demo
rm -rf "$out"
mkdir -p "$out/capture"
export LD_LIBRARY_PATH="$build/simulator:$build/standins/platform:$build/standins/snoopr:$build/lib"

# The simulator writes what each generation outputs into the capture folder;
# the trace logger writes one raw line per call (its default: every recorded
# byte), which tovik-trace shows readable.
status=0
TOVIK_SIM_CAPTURE_DIR="$out/capture" SNOOPR_ENABLE=1 SNOOPR_LOG_FILE="$out/trace.raw" \
  "$build/examples/simulated_session" || status=$?
"$build/bin/tovik-trace" show "$out/trace.raw" >"$out/trace.txt" || status=$?

# Trace lines are shown whole up to 400 characters; a longer one is cut on a
# whole character and ends in "...".
show_trace() {
  local LC_ALL=C.UTF-8 line  # ${#line} counts characters, not bytes
  while IFS= read -r line; do
    if ((${#line} > 400)); then
      line="${line:0:396} ..."
    fi
    printf '   %s\n' "$line"
  done <"$1"
}
echo
echo "The I/O trace of the run (SNOOPR_ENABLE=1), one line per call, as tovik-trace shows it:"
echo "(tovik-trace show $out/trace.raw)"
show_trace "$out/trace.txt"

echo
echo "The same trace replayed: each call made again on the simulated generator and compared"
echo "with what the trace recorded (tovik-trace replay $out/trace.raw):"
"$build/bin/tovik-trace" replay "$out/trace.raw" | sed 's/^/   /' || status=$?

code=$(sed -n 's/.*ConfigureFrequency(.*) = \(-[0-9]*\) .*/\1/p' "$out/trace.txt" | head -1)
if [[ -n "$code" ]]; then
  echo
  echo "What tovik-error says about the status of the mistake, in English and in German:"
  "$build/bin/tovik-error" "$code" | sed 's/^/   /'
  "$build/bin/tovik-error" --language de "$code" | sed 's/^/   /'
fi

shopt -s nullglob
captures=("$out"/capture/*.csv)
if ((${#captures[@]})); then
  "$build/bin/tovik-plot" -t "What the simulated generator put out" -o "$out/output.svg" "${captures[@]}"
  echo
  echo "The generator's output (first 1000 samples of each channel, from ${#captures[@]} capture files)"
  echo "is plotted in $out/output.svg"
else
  echo "no capture was written" >&2
  status=1
fi

# The same job in Python, through the tovik package of the build tree.
echo
echo "The same job from Python: examples/simulated_session.py with the tovik package"
echo "(PYTHONPATH=$build/python /usr/bin/python3 examples/simulated_session.py)"
echo
PYTHONPATH="$build/python" /usr/bin/python3 "$(dirname "$0")/../examples/simulated_session.py" || status=$?
echo
echo "What the demo wrote where:"
wrote() { printf '   %-36s %s\n' "$1:" "$2"; }
wrote "the error descriptions" "$shared/errors/ and $shared/mierrors/"
wrote "the I/O trace, raw" "$out/trace.raw"
wrote "the I/O trace, readable" "$out/trace.txt"
for capture in "${captures[@]}"; do
  wrote "a channel's first 1000 samples" "$capture"
done
if [[ -e $out/output.svg ]]; then
  wrote "the plot of those samples" "$out/output.svg"
fi
exit "$status"
