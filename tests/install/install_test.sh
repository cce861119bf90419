#!/usr/bin/env bash
# install_test.sh BUILD PREFIX SOURCE [SANITIZER FLAGS]
# Installs BUILD into PREFIX (emptied first) the way the README says, and
# uses the installed tree as a user would, on a machine without the platform:
# no share.dir and no /usr/local/velmora (the test runs where those paths are
# absent). The README's commands and its first program are taken from
# README.md itself and run exactly as written, with only PREFIX set, so a
# README that drifts from the build fails here. Each check prints one line;
# the first failure stops the test.
set -euo pipefail
build=$1 prefix=$2 source=$3 sanitize=${4:-}
work=$prefix.work
readme=$source/README.md
rm -rf "$prefix" "$work"
mkdir -p "$work"
# The README's commands run from a source checkout whose build tree is build/.
ln -s "$build" "$work/build"

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

# readme_block SECTION LANGUAGE N
source "$source/tests/support/readme-blocks.sh"

# Runs README lines in DIRECTORY with nothing of this test's environment but
# PATH, HOME and PREFIX.
run_readme() {
  local directory=$1 lines=$2
  (cd "$directory" && env -i PATH="$PATH" HOME="$HOME" PREFIX="$prefix" bash -eu -c "$lines")
}

# ---------------------------------------------------------------- installing
installing=$(readme_block Installing "" 1)
# shellcheck disable=SC2016 # the README's own $PREFIX
make_install=$(grep -E '^make install PREFIX=\$PREFIX +(#|$)' <<<"$installing") \
  || fail "the README installs with no 'make install PREFIX=\$PREFIX' line"
# shellcheck disable=SC2016
plain_install=$(grep -E '^cmake --install build --prefix \$PREFIX +(#|$)' <<<"$installing") \
  || fail "the README installs with no 'cmake --install build --prefix \$PREFIX' line"
share_dir_install=$(grep -E '^cmake --install build .*--component share-dir' <<<"$installing") \
  || fail "the README names no 'share-dir' component for another prefix"

# An install from a tree that lacks one of its files (as a tree `make demo`
# built does) stops before copying anything and says what to build.
page=$build/man/man1/tovik-plot.1.gz
[[ -e $page ]] || fail "the build made no page $page"
mv "$page" "$page.away"
trap 'mv "$page.away" "$page"' EXIT
status=0
cmake --install "$build" --prefix "$work/partial" >"$work/partial.log" 2>&1 || status=$?
mv "$page.away" "$page"
trap - EXIT
((status != 0)) || fail "cmake --install succeeded without $page"
grep -q "$page (tools)" "$work/partial.log" && grep -q -- "--target installable" "$work/partial.log" \
  || { cat "$work/partial.log"; fail "the failed install names neither the missing file nor what builds it"; }
[[ -z $(find "$work/partial" -type f 2>/dev/null) ]] || fail "the failed install copied files"
ok "an install from a tree that lacks a file stops before copying and names the target that builds it"

# The README's `make install` runs from the source checkout whose build tree
# this is; another tree (a sanitizer build) installs with its cmake line.
if [[ $(realpath "$source/build") == $(realpath "$build") ]]; then
  (cd "$source" && env -i PATH="$PATH" HOME="$HOME" PREFIX="$prefix" bash -eu -c "$make_install") \
    >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "$make_install"; }
  ok "the README's install, from the source folder: $make_install"
else
  run_readme "$work" "$plain_install" >"$work/install.log" || { cat "$work/install.log"; fail "$plain_install"; }
  ok "the README's install: $plain_install"
fi

# The tree: the library with its soname links, the headers in one folder,
# the package files, the error files, and the components' folders.
for path in lib/libtovik.so.1.0.0 lib/libtovik.so.1 lib/libtovik.so \
            include/tovik/tovik.h include/tovik/tovik_internal.h include/tovik/tovik_status.h \
            include/tovik/tovik_attributes.h include/tovik/tovik_vitypes.h \
            include/tovik/tovik_version.h lib/pkgconfig/tovik.pc \
            lib/cmake/tovik/tovikConfig.cmake lib/cmake/tovik/tovikConfigVersion.cmake \
            lib/cmake/tovik/tovikTargets.cmake \
            velmora/share/errors/English/tovik.err velmora/share/mierrors/tovik/Japanese/tovik.err \
            velmora/share/errors/Korean/tovik.err velmora/share/mierrors/tovik/ChineseS/tovik.err \
            lib/tovik/simulator/libtovikpal.so lib/tovik/simulator/libvoGCtovikplugin.so \
            lib/tovik/standins/libivi.so.2 lib/tovik/standins/libvosysapi.so.1 \
            lib/tovik/standins/libSnooprLog.so bin/tovik-error bin/tovik-plot bin/tovik-trace \
            share/man/man1/tovik-error.1.gz share/man/man1/tovik-plot.1.gz \
            share/man/man1/tovik-trace.1.gz share/man/man7/tovik.7.gz; do
  [[ -e $prefix/$path ]] || fail "$path is not installed"
done
# man finds the pages below the prefix, as Debian lays them out.
for page in tovik-error tovik-plot tovik-trace tovik; do
  man -M "$prefix/share/man" -w "$page" >/dev/null 2>&1 || fail "man -M $prefix/share/man does not find $page"
done
[[ $(readlink "$prefix/lib/libtovik.so.1") == libtovik.so.1.0.0 ]] || fail "libtovik.so.1 link"
[[ $(readlink "$prefix/lib/libtovik.so") == libtovik.so.1 ]] || fail "libtovik.so link"
[[ ! -e /etc/velmora/share/share.dir ]] || fail "a plain install wrote share.dir"
ok "installed tree, the manual pages where man finds them"

# No installed binary carries a run path into the build tree; every export
# of the library carries the version node.
while IFS= read -r file; do
  if readelf -h "$file" >/dev/null 2>&1; then
    paths=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
    [[ $paths != *"$build"* ]] || fail "$file has the run path $paths"
  fi
done < <(find "$prefix" -type f)
readelf -d "$prefix/lib/libtovik.so.1" | grep -q 'Library soname: \[libtovik.so.1\]' || fail "soname"
unversioned=$(nm -D --defined-only "$prefix/lib/libtovik.so.1" | awk '$2 == "T" && $3 !~ /@@TOVIK_1\.0$/')
[[ -z $unversioned ]] || fail "exports outside TOVIK_1.0: $unversioned"
ok "no build-tree run paths; soname libtovik.so.1; exports in TOVIK_1.0"

# ------------------------------------------- the shared directory of PREFIX
# Without the README's share-dir step the library looks in the default
# shared directory, which holds nothing here: tovik-error says so.
status=0
"$prefix/bin/tovik-error" -1074130544 >"$work/tovik-error.out" 2>"$work/tovik-error.err" || status=$?
[[ $status == 3 ]] || { cat "$work/tovik-error.out" "$work/tovik-error.err"; fail "tovik-error exits $status without the error files, not 3"; }
if ! grep -q "missing from" "$work/tovik-error.err" || ! grep -q "/usr/local/velmora/share" "$work/tovik-error.err"; then
  cat "$work/tovik-error.err"
  fail "tovik-error's hint names no shared directory"
fi
ok "without the share-dir step tovik-error exits 3 and names /usr/local/velmora/share"

run_readme "$work" "$share_dir_install" >"$work/share-dir.log" || { cat "$work/share-dir.log"; fail "$share_dir_install"; }
[[ $(cat /etc/velmora/share/share.dir) == "$prefix/velmora/share" ]] \
  || fail "share.dir holds '$(cat /etc/velmora/share/share.dir)', not $prefix/velmora/share"
# The tools run from the prefix with no environment at all.
env -i "$prefix/bin/tovik-error" --language de -1074130544 >"$work/tovik-error.out" \
  || { cat "$work/tovik-error.out"; fail "tovik-error after the share-dir step"; }
grep -q "TOVIK_ERROR_INVALID_SESSION_HANDLE" "$work/tovik-error.out" || fail "tovik-error's name"
grep -q "Das Sitzungshandle ist ungültig" "$work/tovik-error.out" || { cat "$work/tovik-error.out"; fail "tovik-error's text"; }
env -i "$prefix/bin/tovik-error" --version | grep -q "^libtovik 1.0.0 ($prefix/lib/libtovik.so.1.0.0)" \
  || fail "tovik-error --version names the installed library"
ok "the README's share-dir step: $share_dir_install; tovik-error describes from the prefix"

# ------------------------------------------------------------- the headers
# Every public header compiles alone as strict C99 from the prefix only,
# and tovik.h as C++ too.
for header in "$prefix"/include/tovik/*.h; do
  name=$(basename "$header")
  printf '#include <tovik/%s>\nint tovikHeaderCheck;\n' "$name" >"$work/$name.c"
  cc -std=c99 -Wall -Wextra -pedantic -Werror -I"$prefix/include" -c "$work/$name.c" \
     -o "$work/$name.o" || fail "$name does not compile as C99 from the prefix"
done
printf '#include <tovik/tovik_internal.h>\nint main() { return tovik_close(0) == TOVIK_ERROR_INVALID_SESSION_HANDLE ? 0 : 1; }\n' \
  >"$work/header.cc"
c++ -std=c++17 -Wall -Wextra -pedantic -Werror -I"$prefix/include" -c "$work/header.cc" -o "$work/header.o" \
  || fail "the headers do not compile as C++"
ok "every header compiles alone (C99 -Wall -Wextra -pedantic -Werror, and C++17)"

# ---------------------------------------------------- the README's program
first_program=$(readme_block "A first program" c 1)
pkg_config_lines=$(readme_block "A first program" sh 1)
cmake_lists=$(readme_block "A first program" cmake 1)
cmake_lines=$(readme_block "A first program" sh 2)
# The program runs on the simulated generator as the README's run line puts
# it on the library path.
run_line=$(grep -E '^LD_LIBRARY_PATH=' <<<"$pkg_config_lines") || fail "the README gives no run line"
if [[ -n $sanitize ]]; then
  # A sanitizer build's library needs the sanitizer's runtime in the
  # program, which the README's plain cc line does not link.
  ok "the README's program: left to the build without sanitizers"
else
  mkdir -p "$work/first-pkg-config" "$work/first-cmake"
  printf '%s\n' "$first_program" >"$work/first-pkg-config/first.c"
  printf '%s\n' "$first_program" >"$work/first-cmake/first.c"
  printf '%s\n' "$cmake_lists" >"$work/first-cmake/CMakeLists.txt"
  output=$(run_readme "$work/first-pkg-config" "$pkg_config_lines" 2>&1) \
    || { echo "$output"; fail "the README's pkg-config commands"; }
  [[ $output == "1000 Hz" ]] || { echo "$output"; fail "the README's program printed something else"; }
  ok "the README's program, built with pkg-config exactly as written, prints 1000 Hz"
  output=$(run_readme "$work/first-cmake" "$cmake_lines" 2>&1) \
    || { echo "$output"; fail "the README's CMake commands"; }
  [[ $(tail -n 1 <<<"$output") == "1000 Hz" ]] || { echo "$output"; fail "the README's CMake program"; }
  ok "the README's program, built with find_package(tovik 1) exactly as written, prints 1000 Hz"
fi

# The main job's example, with the sanitizer's flags in a sanitizer build,
# linked as the README links (no library path) and run with its run line.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
run_example() {
  local program=$1 how=$2
  run_readme "$work" "${run_line/.\/a.out/$program}" >"$work/$how.out" 2>&1 \
    || { cat "$work/$how.out"; fail "the example built with $how fails"; }
  grep -q "every step behaved as expected" "$work/$how.out" || fail "the example built with $how"
  ok "the example built with $how runs against the prefix"
}
example=$source/examples/simulated_session.c
# shellcheck disable=SC2046,SC2086 # pkg-config's flags and the sanitizer's are words
cc -std=c99 -Wall -Wextra -pedantic -Werror $sanitize "$example" $(pkg-config --cflags --libs tovik) -lm \
  -o "$work/pkg-config-example" || fail "the example does not build with pkg-config"
[[ $(pkg-config --modversion tovik) == 1.0.0 ]] || fail "tovik.pc version"
run_example "$work/pkg-config-example" pkg-config

cmake -S "$source/tests/install/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLE_SOURCE="$example" -DCMAKE_C_FLAGS="$sanitize" >"$work/consumer.log" 2>&1 \
  || { cat "$work/consumer.log"; fail "find_package(tovik 1)"; }
cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 \
  || { cat "$work/consumer.log"; fail "the example does not build with find_package"; }
run_example "$work/consumer/simulated_session" "find_package(tovik 1)"

# The example's calls recorded raw by the installed trace logger, then read
# with the README's tovik-trace commands, the installed tovik-trace on PATH.
mkdir -p "$work/trace"
(cd "$work/trace" && env -i PATH="$PATH" SNOOPR_ENABLE=1 SNOOPR_LOG_FILE=calls.trace \
   LD_LIBRARY_PATH="$prefix/lib:$prefix/lib/tovik/simulator:$prefix/lib/tovik/standins" \
   "$work/pkg-config-example" >/dev/null 2>&1) || fail "the example with the trace logger"
trace_lines=$(readme_block "The I/O trace" "" 2)
grep -q '^tovik-trace show ' <<<"$trace_lines" || fail "the README's trace block holds no tovik-trace line"
(cd "$work/trace" && env -i PATH="$prefix/bin:$PATH" HOME="$HOME" bash -eu -c "$trace_lines") >"$work/trace.out" 2>&1 \
  || { cat "$work/trace.out"; fail "the README's tovik-trace commands"; }
grep -q ' tovik_ConfigureOutputMode(vi=2, outputMode=IVIFGEN_VAL_OUTPUT_SEQ /\* 2 \*/) = 0 <' "$work/trace.out" \
  || { cat "$work/trace.out"; fail "tovik-trace shows no named output mode"; }
ok "the README's tovik-trace commands read the installed logger's raw trace"
# The installed tovik-trace replays that trace on the simulated generator
# it finds by itself, as the README says: no library path.
(cd "$work/trace" && env -i PATH="$prefix/bin:$PATH" HOME="$HOME" tovik-trace replay calls.trace) \
  >"$work/replay.out" 2>&1 || { cat "$work/replay.out"; fail "the installed tovik-trace replay"; }
grep -qE '^([0-9]+) calls: \1 alike, 0 differed$' "$work/replay.out" \
  || { cat "$work/replay.out"; fail "the installed tovik-trace replay differs"; }
ok "the installed tovik-trace replays the trace alike without a library path"
for wanted in 2 0.9; do
  if cmake -S "$source/tests/install/consumer" -B "$work/consumer-$wanted" -DCMAKE_PREFIX_PATH="$prefix" \
       -DEXAMPLE_SOURCE="$example" -DTOVIK_WANTED="$wanted" >/dev/null 2>&1; then
    fail "find_package(tovik $wanted) accepted version 1.0.0"
  fi
done
ok "find_package(tovik 2) and (tovik 0.9) refused"

# ------------------------------- every status constant in every language
# Each TOVIK_, IVI_, IVIFGEN_ (and VI_) status constant of the installed
# headers, described by tovik_error_message in the six languages of the
# README's Language row.
grep -hoE '^#define ((TOVIK|IVI|IVIFGEN|VI)_\w+) \(\(ViStatus\)|^#define ((TOVIK|IVI|IVIFGEN|VI)_(ERROR|WARN)_\w+) ' \
     "$prefix"/include/tovik/*.h | awk '{ print $2 }' | sort -u | grep -vx VI_SUCCESS \
  | sed 's/.*/    {"&", &},/' >"$work/constants.inc"
[[ $(wc -l <"$work/constants.inc") -ge 50 ]] || fail "only $(wc -l <"$work/constants.inc") status constants found in the headers"
# shellcheck disable=SC2046,SC2086 # pkg-config's flags and the sanitizer's are words
cc -std=c99 -Wall -Wextra -Werror $sanitize -I"$work" "$source/tests/install/describe_constants.c" \
  $(pkg-config --cflags --libs tovik) -o "$work/describe-constants" || fail "describe_constants.c"
run_readme "$work" "${run_line/.\/a.out/$work/describe-constants}" >"$work/constants.out" 2>&1 \
  || { cat "$work/constants.out"; fail "a status constant is not described in every language"; }
ok "$(tail -n 1 "$work/constants.out")"

# Remote sessions, as the README runs them: tovik-server from the prefix
# with no environment, the remote example linked as the README links (no
# library path) and run with the library, the GRPC family's folder and the
# stand-ins on its library path.
if [[ -e $prefix/bin/tovik-server ]]; then
  for path in lib/tovik/remote/libtovikgrpc.so lib/tovik/remote/libtovikremote.so include/tovik/tovik_remote.h \
              share/man/man1/tovik-server.1.gz; do
    [[ -e $prefix/$path ]] || fail "$path is not installed"
  done
  env -u LD_LIBRARY_PATH "$prefix/bin/tovik-server" --port 0 >"$work/server.out" 2>"$work/server.log" &
  server=$!
  for _ in $(seq 200); do grep -q '^listening on ' "$work/server.out" && break; sleep 0.05; done
  port=$(sed -n 's/^listening on 127.0.0.1://p' "$work/server.out")
  [[ -n $port ]] || { kill "$server"; cat "$work/server.log"; fail "tovik-server does not start from the prefix"; }
  # shellcheck disable=SC2046,SC2086 # pkg-config's flags and the sanitizer's are words
  cc -std=c99 -Wall -Wextra -pedantic -Werror $sanitize "$source/examples/remote_session.c" \
    $(pkg-config --cflags --libs tovik) -o "$work/remote-example" \
    || { kill "$server"; fail "the remote example does not build"; }
  LD_LIBRARY_PATH=$prefix/lib:$prefix/lib/tovik/remote:$prefix/lib/tovik/standins "$work/remote-example" 127.0.0.1 "$port" \
    >"$work/remote.out" 2>&1 || { kill "$server"; cat "$work/remote.out"; fail "the remote example fails"; }
  grep -q "every step behaved as expected" "$work/remote.out" || { kill "$server"; fail "the remote example"; }
  kill -TERM "$server"
  wait "$server" || fail "tovik-server did not stop with exit status 0"
  grep -q "session 'demo' released" "$work/server.log" || fail "tovik-server's log"
  ok "tovik-server runs from the prefix and serves the remote example"
  # The README's remote program and its commands, exactly as written: the
  # server on a free port, the program told that port.
  if [[ -z $sanitize ]]; then
    mkdir -p "$work/remote-readme"
    readme_block "Remote sessions" c 1 >"$work/remote-readme/remote.c"
    remote_lines=$(readme_block "Remote sessions" sh 1)
    output=$(timeout 120 bash -c "$(declare -f run_readme); prefix=$prefix; run_readme \"\$1\" \"\$2\"" _ \
               "$work/remote-readme" "$remote_lines" 2>&1) \
      || { echo "$output"; fail "the README's remote commands"; }
    [[ $output == "1000 Hz on the server" ]] || { echo "$output"; fail "the README's remote program printed something else"; }
    ok "the README's remote program, run exactly as written against a server on a free port, prints 1000 Hz on the server"
  fi
fi
# tovik-panel from the prefix, with no environment, as the README starts it:
# the page, then a simulated session opened and played through its
# WebSocket, whose plot comes back.
if [[ -e $prefix/bin/tovik-panel ]]; then
  for path in lib/tovik/panel/tovik_panel/libtovikpanel.so lib/tovik/panel/tovik_panel/attributes.json \
              lib/tovik/panel/tovik_panel/web/index.html share/man/man1/tovik-panel.1.gz; do
    [[ -e $prefix/$path ]] || fail "$path is not installed"
  done
  [[ $(env -i "$prefix/bin/tovik-panel" --version | head -n 1) == "tovik-panel 1.0.0" ]] \
    || fail "tovik-panel --version from the prefix"
  env -i PATH=/usr/bin:/bin "$prefix/bin/tovik-panel" --port 0 >"$work/panel.out" 2>"$work/panel.log" &
  panel=$!
  for _ in $(seq 200); do grep -q '^listening on ' "$work/panel.out" && break; sleep 0.05; done
  url=$(sed -n 's/^listening on //p' "$work/panel.out")
  [[ -n $url ]] || { kill "$panel"; cat "$work/panel.log"; fail "tovik-panel does not start from the prefix"; }
  /usr/bin/python3 - "$url" <<'PYTHON' || { kill "$panel"; cat "$work/panel.log"; fail "tovik-panel from the prefix"; }
import asyncio, json, sys
import aiohttp

async def main(url):
    origin = url.rstrip("/")
    async with aiohttp.ClientSession(timeout=aiohttp.ClientTimeout(total=20)) as http:
        async with http.get(url) as page:
            assert page.status == 200 and "tovik panel" in await page.text()
        async with http.ws_connect(url + "ws", headers={"Origin": origin}) as socket:
            for ident, (action, fields) in enumerate([("open", {"kind": "local", "model": "GE"}),
                                                      ("initiate", {})], 1):
                await socket.send_str(json.dumps({"id": ident, "action": action, **fields}))
            plots = 0
            while plots == 0:
                message = json.loads(await socket.receive_str())
                if message["type"] == "outcome":
                    assert message["outcome"]["code"] == 0, message
                plots += message["type"] == "plot"

asyncio.run(main(sys.argv[1]))
PYTHON
  kill -TERM "$panel"
  wait "$panel" || fail "tovik-panel did not stop with exit status 0"
  ok "tovik-panel runs from the prefix: its page, a simulated session played and plotted"
fi
rm -rf "$work"
