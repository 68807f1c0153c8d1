#!/usr/bin/env bash
# Builds the release build and simulates Pendra_Mass in Model Exchange under
# a constant force U[1] = 2 with the command-line importer tools/fmu_sim,
# writing the CSV to out/Pendra_Mass_force.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs" --target Pendra_Mass fmu_sim

# The importer must repeat the GUID generated into the library.
guid=$(grep -ohE '\{[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}\}' second_model/model_interface.cpp | head -n1)
if [ -z "$guid" ]; then
  echo "simulate.sh: no GUID found in second_model/model_interface.cpp" >&2
  exit 1
fi

mkdir -p out
csv=out/Pendra_Mass_force.csv
# Value references: Y[i] outputs (massPosition, massVelocity, a), U[1] the force.
build/release/bin/fmu_sim --guid "$guid" --states 4 --start 0 --stop 10 --step 1e-3 --interval 0.01 \
  --set 'U[1]=2' --var 'massPosition=Y[0]' --var 'massVelocity=Y[1]' --var 'a=Y[2]' \
  --out "$csv" build/release/lib/Pendra_Mass.so
echo "simulate.sh: wrote $(pwd)/$csv"
