#!/usr/bin/env bash
# The remote job: tovik-server on 127.0.0.1 (a free port) with the simulated
# generator on its library path, examples/remote_session.c driving a session
# the server holds through the GRPC plugin family, then the server stopped
# with SIGTERM and its log shown. Usage: scripts/run-demo-remote.sh [build directory]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)

# The server describes errors from the error files, found where the library
# looks on a machine without share.dir: /usr/local/velmora/share.
install=(cmake --install "$build" --component errors --prefix /usr/local)
if [[ -w /usr/local ]]; then
  "${install[@]}" >/dev/null
else
  sudo "${install[@]}" >/dev/null
fi

out=$build/demo-remote
rm -rf "$out"
mkdir -p "$out"
LD_LIBRARY_PATH="$build/simulator:$build/standins/platform:$build/lib" \
  "$build/bin/tovik-server" --port 0 >"$out/server.out" 2>"$out/server.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^listening on ' "$out/server.out" 2>/dev/null && break
  sleep 0.1
done
listening=$(sed -n 's/^listening on //p' "$out/server.out")
[[ -n $listening ]] || { echo "tovik-server did not start:" >&2; cat "$out/server.log" >&2; exit 1; }
echo "tovik-server is listening on $listening"
echo

status=0
LD_LIBRARY_PATH="$build/plugins:$build/standins/platform:$build/lib" \
  "$build/examples/remote_session" "${listening%:*}" "${listening##*:}" || status=$?

kill -TERM "$server"
server_status=0
wait "$server" || server_status=$?
trap - EXIT
echo
echo "The server's log (one line per session event), stopped with SIGTERM (exit status $server_status):"
sed 's/^/   /' "$out/server.log"
((server_status == 0)) || status=1
exit "$status"
