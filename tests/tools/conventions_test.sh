#!/usr/bin/env bash
# conventions_test.sh MAN_DIR VERSION TOOL...
# What a user expects of every installed tool (the list tovik_install_tool
# keeps): --help and --version answer on standard output with exit status 0
# and say nothing on standard error, and a section 1 page of its name is
# built. Then every page the build makes (MAN_DIR/man<N>/*.gz) renders with
# man without a single warning at 80 columns.
set -uo pipefail
man_dir=$1 version=$2
shift 2
failures=0
stderr=$(mktemp)
trap 'rm -f "$stderr"' EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

for tool in "$@"; do
  name=$(basename "$tool")
  for option in --help --version; do
    out=$("$tool" "$option" 2>"$stderr")
    status=$?
    err=$(cat "$stderr")
    ((status == 0)) || fail "$name $option exits $status"
    [[ -z $err ]] || fail "$name $option writes to standard error: $err"
    case $option in
      --help) grep -qi "usage: $name" <<<"$out" || fail "$name --help gives no usage line: $out" ;;
      --version) [[ $(wc -l <<<"$out") == 1 && $out == *" $version"* ]] \
                   || fail "$name --version does not give version $version on one line: $out" ;;
    esac
  done
  [[ -e $man_dir/man1/$name.1.gz ]] || fail "$name has no page $name(1)"
done

pages=0
for page in "$man_dir"/man[1-9]/*.gz; do
  [[ -e $page ]] || continue
  pages=$((pages + 1))
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$(basename "$page") renders with warnings: $warnings"
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  grep -q '^NAME' <<<"$text" && grep -q '^SEE ALSO' <<<"$text" || fail "$(basename "$page") has no NAME or SEE ALSO"
done
[[ -e $man_dir/man7/tovik.7.gz ]] || fail "no page tovik(7)"
((failures == 0)) || exit 1
echo "ok: $# tools answer --help and --version and have a page; $pages pages render without warnings"
