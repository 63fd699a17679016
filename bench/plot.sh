#!/usr/bin/env bash
# Draws the plots of docs/performance.md from what bench/scaling.sh wrote: time against
# thread count (threads.png) and throughput against level (levels.png).
#
# Usage: bench/plot.sh [directory with threads.dat and levels.dat] [where the PNGs go]
#   defaults: docs, docs (the figures of docs/performance.md are kept there)
# Needs: gnuplot (Debian package gnuplot-nox).
set -euo pipefail

in=${1:-docs}
out=${2:-docs}
command -v gnuplot >/dev/null || { echo "gnuplot is needed" >&2; exit 2; }
mkdir -p "$out"

gnuplot <<EOF
set terminal pngcairo size 800,500 noenhanced
set output "$out/threads.png"
set title "taq on a copy of /usr/include: time against TAQ_THREADS"
set xlabel "TAQ_THREADS"
set ylabel "seconds (median)"
set logscale x 2
set key top right
set grid
plot "$in/threads.dat" using 1:2 with linespoints title "a -r -m3", \
     "$in/threads.dat" using 1:3 with linespoints title "x", \
     "$in/threads.dat" using 1:4 with linespoints title "t"
EOF

tools=$(grep -v '^#' "$in/levels.dat" | awk '{ print $1 }' | awk '!seen[$0]++')
split=$(mktemp -d /tmp/plotXXXXXX)  # one file a tool for gnuplot
trap 'rm -rf "$split"' EXIT
plot=""
for t in $tools; do
  grep -v '^#' "$in/levels.dat" | awk -v t="$t" '$1 == t { print $2, $3 }' > "$split/level_$t.dat"
  plot+="${plot:+, }\"$split/level_$t.dat\" using 1:2 with linespoints title \"$t\""
done
gnuplot <<EOF
set terminal pngcairo size 800,500 noenhanced
set output "$out/levels.png"
set title "Packing 20 MB of a tar of /usr/include: throughput against level (one file)"
set xlabel "level"
set ylabel "MB of input per second (median)"
set logscale y
set key outside right
set grid
plot $plot
EOF
echo "wrote $out/threads.png and $out/levels.png"
