#!/usr/bin/env bash
# Builds the release build and the archive Pendra_Mass.fmu, then simulates the
# archive with the command-line importer tools/fmu_sim for 10 s under a
# constant force f = 2: in Co-Simulation (the library integrates) and in Model
# Exchange (fmu_sim integrates), writing out/Pendra_Mass_cosim.csv and
# out/Pendra_Mass_me.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs" --target Pendra_Mass_fmu fmu_sim

fmu=build/release/fmu/Pendra_Mass.fmu
mkdir -p out
# The model description gives the GUID, the states and the variable names.
for kind in cosim me; do
  csv=out/Pendra_Mass_$kind.csv
  mode=()
  [ "$kind" = cosim ] && mode=(--cosim)
  build/release/bin/fmu_sim "${mode[@]}" --stop 10 --interval 0.01 --set f=2 \
    --var massPosition --var massVelocity --var a --out "$csv" "$fmu"
  echo "simulate.sh: wrote $(pwd)/$csv"
done
echo "simulate.sh: the unit is $(pwd)/$fmu"
