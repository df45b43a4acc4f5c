#!/usr/bin/env bash
# Starts the main program from a build folder.
set -euo pipefail
bin="$1"; shift
exec "$bin/VMQuor8" "$@"
