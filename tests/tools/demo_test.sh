#!/usr/bin/env bash
# demo_test.sh SOURCE BUILD
# The main job as `make demo` runs it (scripts/run-demo.sh), where
# /usr/local/velmora is absent: the demo installs the error files there,
# shows every trace line whole, replays the trace alike, and closes with
# the list of what it wrote, every listed file present.
set -euo pipefail
source=$1 build=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

output=$("$source/scripts/run-demo.sh" "$build" 2>&1) || { echo "$output"; fail "the demo failed"; }
grep -q "Entering directory\|Leaving directory" <<<"$output" && fail "make's directory lines"

# The trace: each line of the file, whole, in the output (none reaches 400
# characters in this run).
while IFS= read -r line; do
  grep -qxF "   $line" <<<"$output" || fail "the trace line is not shown whole: $line"
done <"$build/demo/trace.txt"

# The trace replayed: every call alike.
calls=$(wc -l <"$build/demo/trace.raw")
grep -qxF "   $calls calls: $calls alike, 0 differed" <<<"$output" || fail "the trace's replay is not all alike"

# The trace names every enumerated value as the headers do: the demo's two
# output modes, its waveform, its hardware states and the output mode it
# reads back.
python3 "$source/tests/tools/trace_names_check.py" "$build/demo/trace.txt" "$source/tables" 7 \
  || fail "the readable trace shows an enumerated value without its name"

# The closing list, and each file it names.
list=$(sed -n '/^What the demo wrote where:$/,$p' <<<"$output" | tail -n +2)
[[ -n $list ]] || { echo "$output"; fail "no list of what the demo wrote"; }
for wanted in "the error descriptions:" "the I/O trace, raw:" "the I/O trace, readable:" \
              "a channel's first 1000 samples:" "the plot of those samples:"; do
  grep -q "^   $wanted" <<<"$list" || fail "the list names no '$wanted'"
done
paths=0
while IFS= read -r path; do
  [[ -e $path ]] || fail "the list names $path, which does not exist"
  paths=$((paths + 1))
done < <(grep -oE '(^|[[:space:]])/[^[:space:]]+' <<<"$list" | sed 's/^[[:space:]]*//')
# Two error folders, the trace in both forms, two captures, the plot.
((paths == 7)) || fail "the list names $paths files, not 7: $list"
[[ -e /usr/local/velmora/share/mierrors/tovik/ChineseS/tovik.err ]] || fail "the error files"
echo "ok: the demo's trace lines whole, and the $paths files and folders it wrote, listed"
