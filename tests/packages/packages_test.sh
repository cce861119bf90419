#!/usr/bin/env bash
# packages_test.sh build|lintian|install SOURCE PACKAGES
#   build    builds every package of SOURCE into PACKAGES as `make package`
#            does (scripts/build-packages.sh)
#   lintian  lintian on them: no error and no warning (each one the
#            packages must live with is overridden, with its reason)
#   install  installs them with the README's apt-get line into a throw-away
#            root (an overlay of / in private mount and network namespaces),
#            uses them as the README says (the first program built with
#            pkg-config alone, tovik-error, the Python package, the service's
#            command and unit), removes them with the README's purge line and
#            finds nothing left behind; the real machine is not changed.
# Exit status 77 (skipped) where the tools a step needs are missing.
set -euo pipefail
step=$1 source=$2 packages=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }
skip() { echo "skipped: $*"; exit 77; }

# The packages, as the README lists them.
ours=(libtovik1 libtovik-dev tovik-errors tovik-tools tovik-server tovik-panel tovik-remote tovik-simulator tovik-standins
      python3-tovik)

case $step in
build)
  for tool in dpkg-buildpackage dh fakeroot dh_python3; do
    command -v "$tool" >/dev/null || { rm -rf "$packages"; skip "$tool is missing (scripts/install-deps.sh installs it)"; }
  done
  "$source/scripts/build-packages.sh" "$packages"
  for package in "${ours[@]}"; do
    compgen -G "$packages/${package}_*.deb" >/dev/null || fail "no package $package was built"
  done
  ok "every package built: $(cd "$packages" && echo ./*.deb)"
  ;;

lintian)
  command -v lintian >/dev/null || skip "lintian is missing (scripts/install-deps.sh installs it)"
  compgen -G "$packages/*.changes" >/dev/null || skip "no packages were built"
  # As root lintian says so on standard error; that is no finding.
  lintian --fail-on error,warning --display-level ">=warning" "$packages"/*.changes 2>&1 \
    | grep -v '^running with root privileges is not recommended!$' || true
  lintian --fail-on error,warning "$packages"/*.changes >/dev/null 2>&1 || fail "lintian found errors or warnings"
  ok "lintian: no error, no warning in $(cd "$packages" && echo ./*.deb)"
  ;;

install)
  compgen -G "$packages/*.changes" >/dev/null || skip "no packages were built"
  [[ $(id -u) -eq 0 ]] || skip "installing into a throw-away root needs root"
  for tool in unshare chroot apt-get ip; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
  done
  host_share_dir=$(cat /etc/velmora/share/share.dir 2>/dev/null || echo "<none>")
  scratch=$(mktemp -d)
  trap 'rmdir "$scratch"' EXIT
  # Everything written lands in a tmpfs layer over /, gone with the namespaces.
  unshare --mount --net --propagation private "$0" inside "$source" "$packages" "$scratch"
  for package in "${ours[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status != *installed* ]] || fail "$package is installed on the real machine"
  done
  [[ $(cat /etc/velmora/share/share.dir 2>/dev/null || echo "<none>") == "$host_share_dir" ]] \
    || fail "the real machine's share.dir changed"
  ok "the real machine is as it was"
  ;;

inside)
  # In the new namespaces: the throw-away root, then this script's `chroot`
  # step inside it.
  scratch=$4
  mount -t tmpfs tovik-packages "$scratch"
  mkdir -p "$scratch"/{upper,work,root}
  mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
  root=$scratch/root
  mount --rbind /dev "$root/dev"
  mount -t proc proc "$root/proc"
  mount -t tmpfs tmp "$root/tmp"
  mkdir -p "$root/tmp/tovik/build-deb" "$root/tmp/tovik/tests/support"
  cp "$packages"/*.deb "$root/tmp/tovik/build-deb/"
  cp "$source/README.md" "$root/tmp/tovik/"
  cp "$source/tests/support/readme-blocks.sh" "$root/tmp/tovik/tests/support/"
  cp "$0" "$root/tmp/tovik/packages_test.sh"
  ip link set lo up
  exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 /bin/bash /tmp/tovik/packages_test.sh chroot /tmp/tovik /tmp/tovik/build-deb
  ;;

chroot)
  # The throw-away root: a copy of this machine, where everything may be
  # installed and removed.
  cd "$source"
  readme=$source/README.md
  # shellcheck source=../support/readme-blocks.sh
  source "$source/tests/support/readme-blocks.sh"
  work=$source/work
  mkdir -p "$work"

  # A machine where nothing of this driver is installed: no platform's
  # share.dir, no prefix install below /usr/local (whose tovik.pc
  # pkg-config would take first).
  rm -rf /etc/velmora /usr/local/velmora /usr/local/include/tovik /usr/local/lib/libtovik.so* \
         /usr/local/lib/pkgconfig/tovik.pc /usr/local/lib/cmake/tovik /usr/local/lib/tovik \
         /usr/local/lib/python3/dist-packages/tovik /usr/local/bin/tovik-*
  for package in "${ours[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ $status != *installed* ]] || fail "$package is installed before the test installs it"
  done
  # Every file and folder where packages install, with its type, mode and
  # owner, but dpkg's and apt's own records, logs and caches.
  snapshot() {
    find /usr /etc /opt /srv /var /lib /lib64 /bin /sbin -xdev \
      \( -path /var/lib/dpkg -o -path /var/lib/apt -o -path /var/log -o -path /var/cache \
         -o -path /etc/ld.so.cache \) -prune -o -printf '%p %y %m %u\n' 2>/dev/null | sort
  }
  snapshot >"$work/before"

  # ----------------------------------------------------- the README's install
  install_lines=$(readme_block "Installing from packages" "" 1)
  apt_line=$(grep -E '^apt-get install ' <<<"$install_lines") || fail "the README installs with no apt-get line"
  # The line exactly as written; apt's answer to its question given by its
  # configuration, as a user would give it.
  printf 'APT::Get::Assume-Yes "true";\n' >"$work/apt.conf"
  (cd "$source" && APT_CONFIG=$work/apt.conf DEBIAN_FRONTEND=noninteractive bash -eu -c "$apt_line") \
    >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "$apt_line"; }
  for package in "${ours[@]}"; do
    [[ $(dpkg-query -W -f='${Status}' "$package") == "install ok installed" ]] || fail "$package is not installed"
  done
  ok "the README's install: $apt_line"

  # Where the README's table says.
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
  for path in /usr/lib/$multiarch/libtovik.so.1 /usr/lib/$multiarch/libtovik.so /usr/include/tovik/tovik.h \
              /usr/lib/$multiarch/pkgconfig/tovik.pc /usr/lib/$multiarch/cmake/tovik/tovikConfig.cmake \
              /usr/share/tovik/errors/English/tovik.err /usr/share/tovik/mierrors/tovik/Japanese/tovik.err \
              /usr/bin/tovik-error /usr/bin/tovik-plot /usr/bin/tovik-trace /usr/bin/tovik-server /usr/bin/tovik-panel \
              /usr/lib/$multiarch/tovik/panel/tovik_panel/libtovikpanel.so \
              /lib/systemd/system/tovik-server.service /etc/default/tovik-server \
              /usr/lib/$multiarch/tovik/remote/libtovikgrpc.so /usr/lib/$multiarch/tovik/remote/libtovikremote.so \
              /usr/lib/$multiarch/tovik/simulator/libtovikpal.so /usr/lib/$multiarch/tovik/standins/libivi.so.2 \
              /usr/lib/$multiarch/tovik/standins/libvosysapi.so.1 /usr/lib/python3/dist-packages/tovik/__init__.py; do
    [[ -e $path ]] || fail "$path is not installed"
  done
  for page in tovik-error tovik-plot tovik-trace tovik-server tovik-panel tovik; do
    [[ $(man -w "$page") == /usr/share/man/* ]] || fail "man does not find $page"
  done
  [[ $(cat /etc/velmora/share/share.dir) == /usr/share/tovik ]] || fail "share.dir holds '$(cat /etc/velmora/share/share.dir)'"
  ok "installed where the README says; man finds every page; share.dir names /usr/share/tovik"

  # ------------------------------------------------ the README's first program
  readme_block "A first program" c 1 >"$work/first.c"
  first_lines=$(readme_block "Installing from packages" sh 1)
  run_readme() { (cd "$work" && env -i PATH="$PATH" HOME="$HOME" bash -eu -c "$1"); }
  output=$(run_readme "$first_lines" 2>&1) || { echo "$output"; fail "the README's first-program lines"; }
  mapfile -t lines <<<"$output"
  [[ ${lines[0]} == "1000 Hz" ]] || { echo "$output"; fail "the first program printed '${lines[0]}'"; }
  [[ ${lines[1]} == "-1074130544 (0xBFFA1190) TOVIK_ERROR_INVALID_SESSION_HANDLE" ]] \
    || { echo "$output"; fail "tovik-error's first line"; }
  grep -q '^The session handle is not valid' <<<"$output" || { echo "$output"; fail "tovik-error's description"; }
  [[ ${lines[-1]} == 1.0.0 ]] || { echo "$output"; fail "the Python package printed '${lines[-1]}'"; }
  ok "the README's lines: the first program (pkg-config alone) prints 1000 Hz, tovik-error describes, python3 imports tovik"
  # The Python package's first program too, with the same library path.
  readme_block "Python" python 1 >"$work/first.py"
  export_line=$(grep -E '^export LD_LIBRARY_PATH=' <<<"$first_lines") || fail "the README exports no library path"
  output=$(run_readme "$export_line; /usr/bin/python3 first.py" 2>&1) || { echo "$output"; fail "first.py"; }
  [[ $output == "1000.0 Hz" ]] || { echo "$output"; fail "first.py printed '$output'"; }
  ok "the README's Python program prints 1000.0 Hz"
  output=$(run_readme "$export_line; tovik-panel --version" 2>&1) || { echo "$output"; fail "tovik-panel --version"; }
  [[ $output == "tovik-panel 1.0.0"$'\n'"libtovik.so.1 1.0.0" ]] || { echo "$output"; fail "tovik-panel --version says '$output'"; }
  ok "tovik-panel --version"
  # Without that library path nothing finds the stand-ins or the simulator:
  # they never take the place of a platform.
  for program in ./a.out "tovik-error -1074130544"; do
    if output=$(run_readme "$program" 2>&1); then fail "$program ran without the library path"; fi
    grep -qE 'lib(ivi\.so\.2|vosysapi\.so\.1): cannot open shared object file' <<<"$output" || { echo "$output"; fail "$program"; }
  done
  ok "without the library path neither the program nor tovik-error finds the stand-ins"

  # ------------------------------------------------------------- the service
  unit=/lib/systemd/system/tovik-server.service
  if command -v systemd-analyze >/dev/null; then
    output=$(systemd-analyze verify "$unit" 2>&1) || { echo "$output"; fail "systemd-analyze verify $unit"; }
    [[ -z $output ]] || { echo "$output"; fail "systemd-analyze verify $unit says something"; }
    ok "systemd-analyze verify $unit: nothing to say"
    systemd-analyze security --offline=true "$unit" >"$work/security" 2>&1 || true
    exposure=$(sed -n 's/.*Overall exposure level for tovik-server.service: \([0-9.]*\) .*/\1/p' "$work/security")
    [[ -n $exposure ]] || { cat "$work/security"; fail "systemd-analyze security gives no exposure level"; }
    awk -v level="$exposure" 'BEGIN { exit !(level <= 2.5) }' || { cat "$work/security"; fail "exposure $exposure"; }
    ok "systemd-analyze security: exposure $exposure of 10"
  fi
  # The unit's command line, run as systemd would run it (but for the
  # sandbox): the options file with its library path line taken in, as an
  # operator without the platform does, a token among the credentials, an
  # unprivileged user, the state folder as working directory.
  sed -i 's/^#LD_LIBRARY_PATH=/LD_LIBRARY_PATH=/' /etc/default/tovik-server
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  # The credentials the unit loads are those the server reads.
  [[ $(sed -n 's/^LoadCredential=\([a-z-]*\):.*/\1/p' "$unit" | sort | xargs) == "tls-cert tls-client-ca tls-key token" ]] \
    || fail "the unit loads other credentials than token, tls-cert, tls-key, tls-client-ca"
  credentials=$work/credentials
  mkdir -p "$credentials" /var/lib/tovik-server
  echo "s3cret" >"$credentials/token"
  echo "s3cret" >"$work/token.txt"
  chown -R 61234:61234 "$credentials" /var/lib/tovik-server
  command_line=${exec_start//'${CREDENTIALS_DIRECTORY}'/$credentials}
  (cd /var/lib/tovik-server && set -a && source /etc/default/tovik-server && set +a &&
     exec setpriv --reuid=61234 --regid=61234 --clear-groups --no-new-privs bash -c "exec $command_line") \
    >"$work/server.out" 2>"$work/server.log" &
  server=$!
  for _ in $(seq 200); do grep -q '^listening on ' "$work/server.out" && break; sleep 0.05; done
  grep -qx 'listening on 127.0.0.1:50551' "$work/server.out" \
    || { kill "$server" 2>/dev/null; cat "$work/server.out" "$work/server.log"; fail "the service's command did not start"; }
  readme_block "Remote sessions" c 1 >"$work/remote.c"
  remote_run="cc remote.c -o remote \$(pkg-config --cflags --libs tovik) &&
    LD_LIBRARY_PATH=/usr/lib/$multiarch/tovik/remote:/usr/lib/$multiarch/tovik/standins ./remote 127.0.0.1 50551"
  if output=$(run_readme "$remote_run" 2>&1); then kill "$server"; fail "the remote program ran without the token"; fi
  output=$(run_readme "export TOVIK_GRPC_TOKEN_FILE=$work/token.txt; $remote_run" 2>&1) \
    || { kill "$server"; cat "$work/server.log"; echo "$output"; fail "the remote program with the token"; }
  [[ $output == "1000 Hz on the server" ]] || { kill "$server"; echo "$output"; fail "the remote program printed '$output'"; }
  kill -TERM "$server"
  wait "$server" || fail "the service's command did not stop with exit status 0"
  head -n 1 "$work/server.log" \
    | grep -qx "tovik-server: starting: tovik-server 1.0.0, libtovik 1.0.0 (/usr/lib/$multiarch/libtovik.so.1.0.0)" \
    || { cat "$work/server.log"; fail "the log's first line"; }
  ok "the unit's command with the options file and a token credential: unprivileged, serves the README's remote program with the token alone, logs its version first"

  # ------------------------------------------------------ the README's purge
  purge_line=$(readme_block "Installing from packages" sh 3)
  [[ $purge_line == "apt-get purge "* ]] || fail "the README's third block is no purge line: $purge_line"
  (cd "$source" && APT_CONFIG=$work/apt.conf DEBIAN_FRONTEND=noninteractive bash -eu -c "$purge_line") \
    >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "$purge_line"; }
  for package in "${ours[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ -z $status || $status == "unknown ok not-installed" ]] || fail "$package is left as '$status'"
  done
  # The service's state folder is systemd's, made when the service runs;
  # here this test made it.
  rm -rf /var/lib/tovik-server
  snapshot >"$work/after"
  if ! diff "$work/before" "$work/after" >"$work/left"; then
    cat "$work/left"
    fail "the purge left the machine otherwise than it found it (< before, > after)"
  fi
  ok "the README's purge: $purge_line leaves nothing behind"
  ;;

*)
  echo "usage: packages_test.sh build|lintian|install SOURCE PACKAGES" >&2
  exit 2
  ;;
esac
