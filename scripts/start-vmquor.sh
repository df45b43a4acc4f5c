#!/usr/bin/env bash
# Starts the main program from a build folder. The engine's driver daemon is started first when
# none answers yet; it stays running after the program ends, as an installed driver would, and
# stops with "<bin>/ZORA1964.sys --stop" (closing every drive it holds).
# The driver logs refused and failed requests to driver.log in a folder of its user's alone:
# root: /var/log/vmquor; another user: ${XDG_STATE_HOME:-~/.local/state}/vmquor; with
# VMQ_SYSTEM_ROOT set: <root>/log.
set -euo pipefail
bin="$1"; shift
driver="$bin/ZORA1964.sys"

log_folder() {
  if [ -n "${VMQ_SYSTEM_ROOT:-}" ]; then
    echo "$VMQ_SYSTEM_ROOT/log"
  elif [ "$(id -u)" = 0 ]; then
    echo /var/log/vmquor
  else
    echo "${XDG_STATE_HOME:-$HOME/.local/state}/vmquor"
  fi
}

# Makes the folder 0700 and accepts it only as a real folder of this user with that mode.
private_folder() {
  local dir="$1"
  mkdir -p "$(dirname "$dir")"
  mkdir -m 0700 "$dir" 2>/dev/null || true
  [ -d "$dir" ] && [ ! -L "$dir" ] && [ "$(stat -c '%u %a' "$dir")" = "$(id -u) 700" ]
}

if [ -x "$driver" ] && ! "$driver" --status; then
  folder="$(log_folder)"
  if private_folder "$folder"; then
    # The driver opens the log itself, without following a link.
    log="$folder/driver.log"
    setsid "$driver" --log "$log" </dev/null >/dev/null 2>&1 &
  else
    log=""
    echo "$folder is not a private folder of $(id -un): the driver runs without a log" >&2
    setsid "$driver" </dev/null >/dev/null 2>&1 &
  fi
  for _ in $(seq 100); do
    "$driver" --status && break
    sleep 0.1
  done
  "$driver" --status || echo "The engine's driver did not start${log:+; see $log}" >&2
fi
exec "$bin/VMQuor8" "$@"
