#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given number of seconds, starting from a
# copy of its sample inputs. A crash or a broken round trip stops that target; its input is kept
# in build/fuzz/findings/<target>/. Exits non-zero when any target found something.
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target names, default all]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
[ $# -gt 0 ] && shift
build=build/fuzz
jobs="${VMQ_JOBS:-$(nproc)}"

probe() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -x c++ -fsanitize=fuzzer,address - -o "${TMPDIR:-/tmp}/vmq-fuzz-probe.$$" >/dev/null 2>&1
  local ok=$?
  rm -f "${TMPDIR:-/tmp}/vmq-fuzz-probe.$$"
  return $ok
}
# A fresh Debian 12: the build's own packages first, then clang 14 with libFuzzer.
scripts/install-deps.sh
if ! command -v clang++ >/dev/null 2>&1 || ! probe; then
  echo "clang with libFuzzer is missing; installing clang and libclang-rt-14-dev"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends clang libclang-rt-14-dev
  probe || { echo "clang cannot link libFuzzer" >&2; exit 2; }
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVMQ_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target vmq_fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in tests/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

root="$(pwd)/$build/run"
rm -rf "$root/tmp"
mkdir -p "$root/tmp"
export TMPDIR="$root/tmp" VMQ_SYSTEM_ROOT="$root/system" QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

found=()
for name in "${targets[@]}"; do
  work="$root/corpus/$name"
  findings="$(pwd)/$build/findings/$name"
  mkdir -p "$work" "$findings"
  cp -n tests/fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  echo "== fuzz_$name for ${seconds}s"
  if "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -max_len=16384 -print_final_stats=1 -artifact_prefix="$findings/" "$work" \
      >"$root/$name.log" 2>&1; then
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb)" "$root/$name.log" || true
  else
    echo "   found something: see $root/$name.log and $findings/"
    found+=("$name")
  fi
done

if [ ${#found[@]} -gt 0 ]; then
  echo "findings in: ${found[*]}"
  exit 1
fi
echo "no findings"
