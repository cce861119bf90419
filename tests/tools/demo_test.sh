#!/usr/bin/env bash
# demo_test.sh SOURCE BUILD
# The main job as `make demo` runs it (scripts/run-demo.sh), where
# /usr/local/velmora is absent: the demo installs the error files there,
# shows every trace line whole, and closes with the list of what it wrote,
# every listed file present.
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

# The closing list, and each file it names.
list=$(sed -n '/^What the demo wrote where:$/,$p' <<<"$output" | tail -n +2)
[[ -n $list ]] || { echo "$output"; fail "no list of what the demo wrote"; }
for wanted in "the error descriptions:" "the I/O trace:" "a channel's first 1000 samples:" \
              "the plot of those samples:"; do
  grep -q "^   $wanted" <<<"$list" || fail "the list names no '$wanted'"
done
paths=0
while IFS= read -r path; do
  [[ -e $path ]] || fail "the list names $path, which does not exist"
  paths=$((paths + 1))
done < <(grep -oE '(^|[[:space:]])/[^[:space:]]+' <<<"$list" | sed 's/^[[:space:]]*//')
# Two error folders, the trace, two captures, the plot.
((paths == 6)) || fail "the list names $paths files, not 6: $list"
[[ -e /usr/local/velmora/share/mierrors/tovik/ChineseS/tovik.err ]] || fail "the error files"
echo "ok: the demo's trace lines whole, and the $paths files and folders it wrote, listed"
