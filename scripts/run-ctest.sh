#!/usr/bin/env bash
# Runs the suite with CTest once. A failed test fails the run, with one exception: a test
# whose cases all passed and whose only fault is LeakSanitizer's own tracer crashing at
# process exit ("Tracer caught signal 11") is run again, at most twice, and named at the end.
# Usage: scripts/run-ctest.sh <build dir> [ctest arguments...]
set -uo pipefail
build="$1"
shift
log="$build/Testing/Temporary/LastTest.log"
failed="$build/Testing/Temporary/LastTestsFailed.log"

# The output of test `$1` in the last run's log.
output_of() {
  awk -v name="$1" '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); take = ($0 == name); next }
    take && /^<end of output>/ { take = 0 }
    take { print }' "$log"
}

# Whether test `$1` failed only by the tracer crash, after its cases passed.
tracer_crash_only() {
  local out
  out="$(output_of "$1")"
  grep -q 'Tracer caught signal 11' <<<"$out" &&
    grep -q '^\[  PASSED  \]' <<<"$out" &&
    ! grep -q '^\[  FAILED  \]' <<<"$out" &&
    ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error:' <<<"$out"
}

# The names of the tests that failed in the last run, one a line.
failed_tests() {
  [[ -f "$failed" ]] && sed 's/^[0-9]*://' "$failed"
}

rm -f "$failed"
ctest --test-dir "$build" "$@"
rc=$?
[[ $rc -eq 0 ]] && exit 0
mapfile -t pending < <(failed_tests)
if [[ ${#pending[@]} -eq 0 ]]; then
  exit "$rc" # ctest itself failed (no test ran, or a test could not be found)
fi
for name in "${pending[@]}"; do
  if ! tracer_crash_only "$name"; then
    echo "run-ctest: failed: $name (not only LeakSanitizer's tracer crash: no test is run again)"
    exit 1
  fi
done

retried=()
for attempt in 1 2; do
  retried+=("${pending[@]/%/ (retry $attempt)}")
  regex="^($(printf '%s\n' "${pending[@]}" | sed 's/[][\.*^$+?(){}|/]/\\&/g' | paste -sd'|'))\$"
  rm -f "$failed"
  # The retry runs alone: its output is the log the next check reads.
  ctest --test-dir "$build" --output-on-failure --timeout 600 -R "$regex"
  [[ $? -eq 0 ]] && pending=() && break
  mapfile -t pending < <(failed_tests)
  for name in "${pending[@]}"; do
    if ! tracer_crash_only "$name"; then
      echo "run-ctest: failed on retry: $name"
      exit 1
    fi
  done
done

echo
echo "run-ctest: run again after LeakSanitizer's tracer crash at exit, their cases having passed:"
printf '  %s\n' "${retried[@]}"
if [[ ${#pending[@]} -gt 0 ]]; then
  echo "run-ctest: still failing after two retries:"
  printf '  %s\n' "${pending[@]}"
  exit 1
fi
echo "run-ctest: all tests passed (${#retried[@]} retried for the tracer crash)"
