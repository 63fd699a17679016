#!/usr/bin/env bash
# Whole-program benchmark: on one copy of a real tree, times `taq a -m3` and `taq x`
# against `zip -r -6` and `unzip`, and `taq a -m7` against `zip -9`, and prints the time
# ratio (taq / zip, below 1 is faster) and the size ratio (taq archive / zip archive).
#
# Usage: bench/whole_program.sh [taq binary] [source tree] [runs]
#   defaults: build/default/taq, /usr/include, 3 (each figure is the best of the runs)
set -euo pipefail

taq=$(realpath "${1:-build/default/taq}")
source_tree=${2:-/usr/include}
runs=${3:-3}
command -v zip >/dev/null && command -v unzip >/dev/null || { echo "zip and unzip are needed" >&2; exit 2; }
[ -x "$taq" ] || { echo "no taq binary at $taq" >&2; exit 2; }

work=$(mktemp -d /tmp/wpXXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The tree both programs pack. DOS paths hold at most 79 characters, so files whose path
# would be longer once extracted into X below are left out of the copy for both; links
# and special files go too, since zip and taq treat them differently.
cp -r "$source_tree" T
find T ! -type f ! -type d -delete
prefix_length=$(( ${#work} + 5 ))  # "C:" + the directory + "\X\"
find T -type f | awk -v p="$prefix_length" 'length($0) + p > 79' | tr '\n' '\0' | xargs -0 -r rm -f
all_files=$(find T -type f | wc -l)
files=$(find T -type f -size +0 | wc -l)  # taq never stores an empty file
bytes=$(find T -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

# Best wall-clock time of `runs` runs of a command, in seconds; `prepare` runs before each.
best_time() {
  local prepare=$1; shift
  local best=""
  for _ in $(seq "$runs"); do
    eval "$prepare"
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null || true
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
  done
  echo "$best"
}

t_taq3=$(best_time 'rm -f A3.TAQ' "$taq" a -r -m3 a3 T)
t_zip6=$(best_time 'rm -f z6.zip' zip -r -6 -q z6.zip T)
t_taq7=$(best_time 'rm -f A7.TAQ' "$taq" a -r -m7 a7 T)
t_zip9=$(best_time 'rm -f z9.zip' zip -r -9 -q z9.zip T)
t_taqx=$(best_time 'rm -rf X; mkdir X' "$taq" x A3.TAQ '*.*' "$work/X/")
t_unzip=$(best_time 'rm -rf Y; mkdir Y' unzip -q z6.zip -d Y)

# Both archives must hold every file, and the extraction must give every one back,
# before the times mean anything.
stored=$("$taq" l A3.TAQ </dev/null | sed -n 's/.*, \([0-9]*\) files$/\1/p')
zipped=$(unzip -Z1 z6.zip | grep -vc '/$' || true)
extracted=$(find X -type f | wc -l)
for count in "taq a:$stored:$files" "zip:$zipped:$all_files" "taq x:$extracted:$files"; do
  IFS=: read -r who did expected <<<"$count"
  [ "$did" = "$expected" ] || echo "warning: $who handled $did of $expected files" >&2
done

size() { stat -c %s "$1"; }
row() {  # label, taq seconds, zip seconds, taq bytes, zip bytes
  awk -v l="$1" -v a="$2" -v b="$3" -v c="$4" -v d="$5" 'BEGIN {
    if (c == "") printf "%-26s %8.3f s %8.3f s   time %.2f\n", l, a, b, a / b;
    else printf "%-26s %8.3f s %8.3f s   time %.2f   size %.3f (%d / %d bytes)\n", l, a, b, a / b, c / d, c, d }'
}

echo "tree: $source_tree copied to $work/T, $files files, $bytes bytes; best of $runs runs"
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
printf '%-26s %10s %10s\n' "" "taq" "zip"
row "taq a -m3 / zip -r -6" "$t_taq3" "$t_zip6" "$(size A3.TAQ)" "$(size z6.zip)"
row "taq a -m7 / zip -r -9" "$t_taq7" "$t_zip9" "$(size A7.TAQ)" "$(size z9.zip)"
row "taq x / unzip" "$t_taqx" "$t_unzip" "" ""
