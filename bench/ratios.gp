# Draws the ratios that bench/run.sh measured: one bar per case (its time,
# or its peak memory, over its yardstick's), the goal as a mark on it.
# Called with data='FILE' and output='PNG'.
set terminal pngcairo size 1800,1000 font "sans,10"
set output output
set title "Checker over its yardsticks (lower is better; 1 = as fast as the limit)"
set style data histograms
set style fill solid 0.8 border -1
set boxwidth 0.7
set yrange [0:*]
set grid ytics
set xtics rotate by -55 left nomirror
set bmargin 22
set rmargin 14
set key top left
set datafile separator "\t"
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lc rgb "#555555"
plot data using 2:xtic(1) title "measured ratio" lc rgb "#4477aa", \
     '' using 0:3 with points pt 7 ps 1.4 lc rgb "#cc3311" title "goal"
