#!/usr/bin/env bash
# Installs what is missing, builds the whole suite with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it with CTest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
# A compiler cache, where one is installed, makes a second build of the same sources quick.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD"
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVMQ_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" "${launcher[@]}"
jobs="${VMQ_JOBS:-$(nproc)}"  # fewer when the machine is shared
cmake --build build/test -j "$jobs"
# A failed test fails the run; scripts/run-ctest.sh says why when it runs one again.
scripts/run-ctest.sh build/test --output-on-failure -j "$jobs" --timeout 600
