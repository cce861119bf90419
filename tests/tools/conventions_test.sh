#!/usr/bin/env bash
# conventions_test.sh tool MAN_DIR VERSION TOOL
#   What a user expects of an installed tool: --help (a usage line) and
#   --version (first the tool's name and VERSION) answer on
#   standard output with exit status 0 and say nothing on standard error,
#   and a section 1 page of its name is built in MAN_DIR/man1.
# conventions_test.sh pages MAN_DIR
#   Every page the build makes (MAN_DIR/man<N>/*.gz), tovik(7) among them,
#   renders with man without a single warning at 80 columns.
set -uo pipefail
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

check_tool() {
  local man_dir=$1 version=$2 tool=$3 name option out err status stderr first
  name=$(basename "$tool")
  stderr=$(mktemp)
  for option in --help --version; do
    out=$("$tool" "$option" 2>"$stderr")
    status=$?
    err=$(cat "$stderr")
    ((status == 0)) || fail "$name $option exits $status"
    [[ -z $err ]] || fail "$name $option writes to standard error: $err"
    case $option in
      --help) grep -qi "usage: $name" <<<"$out" || fail "$name --help gives no usage line: $out" ;;
      # The first line names the tool and its version; the library it runs
      # against may follow.
      --version) first=$(head -n 1 <<<"$out")
                 [[ $first == "$name $version"* ]] \
                   || fail "$name --version does not begin with its name and version $version: $out" ;;
    esac
  done
  rm -f "$stderr"
  [[ -e $man_dir/man1/$name.1.gz ]] || fail "$name has no page $name(1)"
  ((failures == 0)) && echo "ok: $name answers --help and --version and has its page"
}

check_pages() {
  local man_dir=$1 page warnings text pages=0
  for page in "$man_dir"/man[1-9]/*.gz; do
    [[ -e $page ]] || continue
    pages=$((pages + 1))
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [[ -z $warnings ]] || fail "$(basename "$page") renders with warnings: $warnings"
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    grep -q '^NAME' <<<"$text" && grep -q '^SEE ALSO' <<<"$text" || fail "$(basename "$page") has no NAME or SEE ALSO"
  done
  [[ -e $man_dir/man7/tovik.7.gz ]] || fail "no page tovik(7)"
  ((failures == 0)) && echo "ok: $pages pages render without warnings"
}

case ${1:-} in
  tool) check_tool "$2" "$3" "$4" ;;
  pages) check_pages "$2" ;;
  *) echo "usage: conventions_test.sh tool MAN_DIR VERSION TOOL | pages MAN_DIR" >&2; exit 2 ;;
esac
((failures == 0))
