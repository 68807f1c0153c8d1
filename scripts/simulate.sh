#!/usr/bin/env bash
# README's first command. Installs what is missing, builds the release build
# with both units (TOVEN_QIV.fmu and Pendra_Mass.fmu) and the command-line
# importer fmu_sim, then:
# - simulates the one-hour wash cycle of the cleaning machine in
#   Co-Simulation under the input schedule examples/wash_cycle.csv, writes
#   out/TOVEN_QIV_wash_cycle.csv and the plot out/TOVEN_QIV_wash_cycle.png
#   (gnuplot, examples/wash_cycle.gp) and prints a one-line summary;
# - simulates Pendra_Mass.fmu for 10 s under a constant force f = 2, in
#   Co-Simulation and in Model Exchange, writing out/Pendra_Mass_cosim.csv
#   and out/Pendra_Mass_me.csv.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs" --target TOVEN_QIV_fmu Pendra_Mass_fmu fmu_sim

sim=build/release/bin/fmu_sim
mkdir -p out

# The wash cycle: one row a second of the tank's temperature and level, the
# chamber's air and water temperatures, the power summed into X[0] (its
# derivative F[0]) and the energy X[0].
fmu=build/release/fmu/TOVEN_QIV.fmu
csv=out/TOVEN_QIV_wash_cycle.csv
png=out/TOVEN_QIV_wash_cycle.png
rm -f "$csv" "$png"
start=$(date +%s.%N)
status=0
"$sim" --cosim --stop 3600 --interval 1 --input examples/wash_cycle.csv \
  --var tank_temperature=TOVEN_QIV.tank.tank.medium.T \
  --var tank_level=TOVEN_QIV.tank.tank.level \
  --var chamber_air_temperature=TOVEN_QIV.cleaningChamber.volume_moist_air.medium.T \
  --var chamber_water_temperature=TOVEN_QIV.cleaningChamber.volume_water.medium.T \
  --var 'power=der(energyIntegral)' --var energy=energyIntegral \
  --out "$csv" "$fmu" || status=$?
wall=$(echo "$start $(date +%s.%N)" | awk '{printf "%.1f", $2 - $1}')
if [ ! -s "$csv" ]; then
  echo "simulate.sh: the cleaning machine's wash cycle did not start (messages above)"
else
  # The heater is on from the first second: a run whose energy stays 0
  # computed no dynamics.
  energy=$(awk -F, 'END {print $7}' "$csv")
  if awk -v e="$energy" 'BEGIN {exit !(e > 0)}'; then
    gnuplot -e "csv='$csv'; png='$png'" examples/wash_cycle.gp
    echo "simulate.sh: wrote $(pwd)/$csv and $(pwd)/$png"
    if [ "$status" -ne 0 ]; then
      echo "simulate.sh: the wash cycle stopped early (messages above); $csv holds the rows up to then"
    fi
    awk -F, -v wall="$wall" 'END {
      printf "simulate.sh: wash cycle to t = %g s: energy used %.2f kWh, final tank temperature %.1f degC, wall time %s s\n",
        $1, $7 / 3.6e6, $2 - 273.15, wall }' "$csv"
  else
    echo "simulate.sh: the cleaning machine's wash cycle is pending: its model computes no dynamics yet" \
      "(the energy stays 0 with the 10 kW heater on); $csv holds that run"
  fi
fi
echo "simulate.sh: the unit is $(pwd)/$fmu"

# The mass-spring-damper: the model description gives the GUID, the states
# and the variable names.
fmu=build/release/fmu/Pendra_Mass.fmu
for kind in cosim me; do
  csv=out/Pendra_Mass_$kind.csv
  mode=()
  [ "$kind" = cosim ] && mode=(--cosim)
  "$sim" "${mode[@]}" --stop 10 --interval 0.01 --set f=2 \
    --var massPosition --var massVelocity --var a --out "$csv" "$fmu"
  echo "simulate.sh: wrote $(pwd)/$csv"
done
echo "simulate.sh: the unit is $(pwd)/$fmu"
