#!/usr/bin/env bash
# Builds each libFuzzer target with clang straight from its sources and runs
# it for a bounded time; a crash, a sanitizer report, a leak or a hang makes
# the script fail. Needs clang and its libFuzzer runtime (libclang-rt-14-dev).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
out=build/fuzz

# target : source folders (or .cpp files, patterns allowed) it is built from [: libraries it links]
targets=(
  "tpl_load_fuzz:formats/tpl"
  "amat_read_fuzz:formats/matfile/amat_*.cpp,runtime/c_locale.cpp"
  "fmu_state_deserialize_fuzz:platform,runtime,fmi,evaluation,integrator,formats/tpl,formats/matfile,models/pendra_mass,diagnostics,solvers:-lsundials_nvecserial -lsundials_generic -llapack -lblas"
  "toven_state_deserialize_fuzz:platform,runtime,fmi,evaluation,integrator,formats/tpl,formats/matfile,models/toven_qiv,modelica,diagnostics,solvers:-lsundials_nvecserial -lsundials_generic -llapack -lblas"
)

# Seconds one input may take before it counts as a hang. A damaged state of
# the cleaning machine can make its one communication step spend the
# integrator's whole (bounded) step budget on a model a hundred times dearer
# than the mass-spring-damper: 10 to 17 s under the sanitizers, no hang.
declare -A unit_timeout=([toven_state_deserialize_fuzz]=60)

mkdir -p "$out"
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  rest=${entry#*:}
  dirs=${rest%%:*}
  libs=""
  if [ "$rest" != "$dirs" ]; then libs=${rest#*:}; fi
  sources=()
  for d in ${dirs//,/ }; do
    # Unquoted: a pattern expands to its files.
    if [[ $d == *.cpp ]]; then sources+=($d); else sources+=("$d"/*.cpp); fi
  done
  echo "fuzz: building $name"
  clang++ -std=c++17 -g -O1 -I. \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
    "${sources[@]}" "tests/fuzz/$name.cpp" -o "$out/$name" $libs
  mkdir -p "$out/corpus/$name"
  echo "fuzz: running $name for ${seconds}s"
  # The fuzzer's progress goes to a log; on a finding the log's end is shown.
  if ! "$out/$name" -max_total_time="$seconds" -timeout="${unit_timeout[$name]:-10}" -rss_limit_mb=2048 \
    -artifact_prefix="$out/$name-" -print_final_stats=1 "$out/corpus/$name" >"$out/$name.log" 2>&1; then
    tail -n 60 "$out/$name.log"
    echo "fuzz: $name failed"
    exit 1
  fi
  grep -E "^Done [0-9]+ runs" "$out/$name.log" || true
done
echo "fuzz: no crash"
