#!/usr/bin/env bash
# Builds and runs partition_bench as root: run.sh [MiB] [rounds].
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMQ_BUILD_BENCH=ON >/dev/null
cmake --build build/bench --target partition_bench
exec build/bench/bin/partition_bench "$@"
