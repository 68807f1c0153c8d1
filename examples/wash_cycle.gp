# Plot of a wash-cycle run of TOVEN_QIV (the CSV that scripts/simulate.sh
# writes): temperatures, tank level, power and energy over the hour.
# usage: gnuplot -e "csv='out/TOVEN_QIV_wash_cycle.csv'; png='out/TOVEN_QIV_wash_cycle.png'" examples/wash_cycle.gp
set terminal pngcairo size 1000,1000 font ",10"
set output png
set datafile separator ","
set key autotitle columnhead outside right top
set grid
set xrange [0:*]
# The same plot width in all three panels.
set lmargin at screen 0.09
set rmargin at screen 0.78
set multiplot layout 3,1 title "TOVEN\\_QIV wash cycle (Co-Simulation)"
celsius(k) = k - 273.15

set ylabel "temperature [degC]"
plot csv using ($1/60):(celsius($2)) with lines lw 2 title "tank water", \
     '' using ($1/60):(celsius($4)) with lines lw 2 title "chamber air", \
     '' using ($1/60):(celsius($5)) with lines lw 2 title "chamber water"

set ylabel "tank level [m]"
plot csv using ($1/60):3 with lines lw 2 title "tank level"

set xlabel "time [min]"
set ylabel "power F[0] [kW]"
set y2label "energy X[0] [kWh]"
set y2tics
set ytics nomirror
plot csv using ($1/60):($6/1000) with lines lw 2 title "power", \
     '' using ($1/60):($7/3.6e6) axes x1y2 with lines lw 2 title "energy"
unset multiplot
