#!/usr/bin/env bash
# Builds and runs every test twice: optimised, then under AddressSanitizer and
# UndefinedBehaviorSanitizer (stopping at the first report); runs every
# benchmark of the optimised build once in a short form; then builds only the
# program that runs instances on several threads under ThreadSanitizer and
# runs it (any report fails it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs"
(cd build/release && ctest --output-on-failure -j"$jobs") | tee build/release-ctest.log

# Every program in bench/ once, in a short form: a few simulated seconds, one
# repetition. Each checks its own result (steps, errors, agreement) and exits
# non-zero when a run fails; the timings it prints are never compared.
declare -A short_form=(
  [integrator_bench]="1"
  [cosim_cvode_bench]="5 0.01 1e-6 1"
  [pendra_cosim_bench]="1"
  [toven_wash_cycle_bench]="20 1e-5 1"
)
benches=0
for source in bench/*.cpp; do
  name=$(basename "$source" .cpp)
  if [ -z "${short_form[$name]+set}" ]; then
    echo "test.sh: bench/$name.cpp has no short form here" >&2
    exit 1
  fi
  echo "== $name ${short_form[$name]}"
  # shellcheck disable=SC2086  # the arguments are words
  build/release/bench/"$name" ${short_form[$name]}
  benches=$((benches + 1))
done

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DTVX_SANITIZE=ON >/dev/null
cmake --build build/asan -j"$jobs"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build/asan && ctest --output-on-failure -j"$jobs") | tee build/asan-ctest.log

cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTVX_TSAN=ON >/dev/null
cmake --build build/tsan -j"$jobs" --target test_fmi_threads
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd build/tsan && ctest --output-on-failure -R '^test_fmi_threads$') | tee build/tsan-ctest.log

fuzzed=0
if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh
  fuzzed=$(grep -c '^  "' scripts/fuzz.sh || true)
fi

# One closing line over the test runs and the fuzz targets.
total=0
for log in build/release-ctest.log build/asan-ctest.log build/tsan-ctest.log; do
  n=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -n 1)
  total=$((total + ${n:-0}))
done
echo "benchmarks: $benches run in short form"
echo "tests: $((total + fuzzed)) passed, 0 failed"
