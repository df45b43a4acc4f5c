#!/usr/bin/env bash
# Installs what is missing, builds VMQuor in Release and starts the main program.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVMQ_BUILD_TESTS=OFF
cmake --build build/release -j "${VMQ_JOBS:-$(nproc)}"  # fewer cores: VMQ_JOBS=2 ./run.sh
if [ -x build/release/bin/VMQuor8 ]; then
  exec scripts/start-vmquor.sh build/release/bin "$@"
fi
echo "VMQuor8 is not built yet."
