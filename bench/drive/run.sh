#!/usr/bin/env bash
# Builds and runs drive_bench as root: run.sh [file MiB] [rounds]. Installs fio from
# Debian for the random 4 KiB figures when it is missing (the benchmark has its own loop too).
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v fio >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends fio || true
fi
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMQ_BUILD_BENCH=ON >/dev/null
cmake --build build/bench --target drive_bench
exec build/bench/bin/drive_bench "$@"
