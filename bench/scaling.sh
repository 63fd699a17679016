#!/usr/bin/env bash
# Measures, in one run on the same files, taq's time against TAQ_THREADS and the packing throughput against level of taq and its peers, for the plots of docs/performance.md.
#
#   threads: the time of taq a -r -m3, x and t on a copy of /usr/include against
#            TAQ_THREADS (median of alternated runs), written to <out>/threads.dat;
#   levels:  the throughput (MB of input per second) of taq at levels 0-7 and of
#            zlib (Python's module), gzip, zip, pigz and 7-Zip at their levels, each
#            packing the same tar of that tree, written to <out>/levels.dat.
# Then bench/plot.sh <out> draws them.
#
# Usage: bench/scaling.sh [taq binary] [out directory] [runs]
#   defaults: build/default/taq, docs (where docs/performance.md keeps its figures), 3
# Needs: python3, gzip, zip, pigz, 7z (Debian packages pigz zip p7zip-full), GNU time.
# What limits it: the machine is shared; the load is printed with the figures.
set -euo pipefail

taq=$(realpath "${1:-build/default/taq}")
out=$(realpath -m "${2:-docs}")
runs=${3:-3}
mkdir -p "$out"
for tool in python3 gzip zip pigz 7z tar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work=$(mktemp -d /tmp/scalingXXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The tree as bench/peers.sh copies it: no links, no empty files, no path too long for
# a DOS path once below this directory.
cp -r /usr/include INC
find INC ! -type f ! -type d -delete
find INC -type f | awk -v p=$(( ${#work} + 5 )) 'length($0) + p > 79' | tr '\n' '\0' | xargs -0 -r rm -f
find INC -type f -empty -delete
tar cf inc.tar INC
head -c 20000000 inc.tar > part.tar  # 20 MB for the level sweep: 7-Zip's top level is slow
input_mb=$(awk -v b="$(stat -c %s part.tar)" 'BEGIN { print b / 1e6 }')

seconds() {  # seconds of one run of "$@", output discarded
  /usr/bin/time -f '%e' -o "$work/.t" "$@" >/dev/null 2>&1 </dev/null || true
  tail -n 1 "$work/.t"  # after "Command exited with non-zero status" when a file was left out
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

"$taq" a -r -m3 REF INC >/dev/null 2>&1 </dev/null || true  # the archive x and t read
threads_list="1 2 4 8 $(nproc)"
{
  echo "# machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "# TAQ_THREADS  a-r-m3_seconds  x_seconds  t_seconds   (median of $runs alternated runs, copy of /usr/include, $(du -sm INC | cut -f1) MB)"
  declare -A pack extract test
  for _ in $(seq "$runs"); do
    for n in $threads_list; do  # alternated: every thread count once per round
      rm -f P.TAQ
      pack[$n]+="$(TAQ_THREADS=$n seconds "$taq" a -r -m3 P INC) "
      rm -rf X && mkdir X
      extract[$n]+="$(TAQ_THREADS=$n seconds "$taq" x REF.TAQ '*.*' "$work/X/") "
      test[$n]+="$(TAQ_THREADS=$n seconds "$taq" t REF.TAQ) "
    done
  done
  for n in $threads_list; do
    printf '%s %s %s %s\n' "$n" "$(tr ' ' '\n' <<<"${pack[$n]}" | grep . | median)" \
      "$(tr ' ' '\n' <<<"${extract[$n]}" | grep . | median)" "$(tr ' ' '\n' <<<"${test[$n]}" | grep . | median)"
  done
} > "$out/threads.dat"
cat "$out/threads.dat"

# levels.dat: tool level MB/s
level_row() {  # tool level command...
  local tool=$1 level=$2 times=()
  shift 2
  for _ in $(seq "$runs"); do times+=("$(seconds "$@")"); done
  local t
  t=$(printf '%s\n' "${times[@]}" | median)
  awk -v tool="$tool" -v l="$level" -v mb="$input_mb" -v t="$t" 'BEGIN { printf "%s %s %.1f\n", tool, l, (t > 0 ? mb / t : 0) }'
}
{
  echo "# machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "# tool level MB_per_s   (input: the first 20 MB of a tar of the tree; median of $runs runs; taq with TAQ_THREADS=1, one file is one thread)"
  for l in 0 1 2 3 4 5 6 7; do level_row taq "$l" bash -c "rm -f L.TAQ; TAQ_THREADS=1 '$taq' a -m$l L part.tar"; done
  for l in 1 2 3 4 5 6 7 8 9; do
    level_row zlib "$l" python3 -c "import zlib; zlib.compress(open('part.tar', 'rb').read(), $l)"
    level_row gzip "$l" bash -c "gzip -$l -c part.tar > g.gz"
    level_row zip "$l" bash -c "rm -f z.zip; zip -q -$l z.zip part.tar"
    level_row pigz "$l" bash -c "pigz -$l -c part.tar > p.gz"
  done
  for l in 1 3 5 7 9; do level_row 7-Zip "$l" bash -c "rm -f s.7z; 7z a -bd -mx=$l s.7z part.tar"; done
} > "$out/levels.dat"
cat "$out/levels.dat"
