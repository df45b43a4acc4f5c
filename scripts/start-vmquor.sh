#!/usr/bin/env bash
# Starts the main program from a build folder. The engine's driver daemon is started first when
# none answers yet; it stays running after the program ends, as an installed driver would, and
# stops with "<bin>/ZORA1964.sys --stop" (closing every drive it holds).
set -euo pipefail
bin="$1"; shift
driver="$bin/ZORA1964.sys"
if [ -x "$driver" ] && ! "$driver" --status; then
  log="${TMPDIR:-/tmp}/vmquor-driver-$(id -u).log"
  setsid "$driver" </dev/null >>"$log" 2>&1 &
  for _ in $(seq 100); do
    "$driver" --status && break
    sleep 0.1
  done
  "$driver" --status || echo "The engine's driver did not start; see $log" >&2
fi
exec "$bin/VMQuor8" "$@"
