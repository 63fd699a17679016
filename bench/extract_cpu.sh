#!/usr/bin/env bash
# Extraction cost of two taq binaries side by side: CPU time (user + system, best of the
# runs) of `taq x` of one copy of a real tree into an empty directory, and of `taq x -y`
# over the same files already there. CPU time rather than wall clock, so that other work
# on the machine disturbs the figures less.
#
# Usage: bench/extract_cpu.sh <taq binary A> <taq binary B> [source tree] [runs]
#   defaults: /usr/include, 7
set -euo pipefail

first=$(realpath "$1")
second=$(realpath "$2")
source_tree=${3:-/usr/include}
runs=${4:-7}
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed" >&2; exit 2; }

work=$(mktemp -d /tmp/exbXXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# As in whole_program.sh: no links or special files, no path over 79 characters once
# extracted into X below.
cp -r "$source_tree" T
find T ! -type f ! -type d -delete
prefix_length=$(( ${#work} + 5 ))
find T -type f | awk -v p="$prefix_length" 'length($0) + p > 79' | tr '\n' '\0' | xargs -0 -r rm -f
"$second" a -r -m3 a3 T >/dev/null 2>&1 </dev/null || true  # status 1: the paths left out above
echo "files: $(find T -type f -size +0 | wc -l)"

# Best CPU time of `runs` runs of a command; `prepare` runs before each.
best_cpu() {
  local prepare=$1; shift
  local best=1e9
  for _ in $(seq "$runs"); do
    eval "$prepare"
    /usr/bin/time -o "$work/cpu" -f "%U %S" "$@" >/dev/null 2>&1 </dev/null || true
    best=$(awk -v b="$best" '{ t = $1 + $2; print (t < b ? t : b) }' "$work/cpu")
  done
  echo "$best"
}

for taq in "$first" "$second"; do
  fresh=$(best_cpu 'rm -rf X; mkdir X' "$taq" x A3.TAQ '*.*' "$work/X/")
  over=$(best_cpu ':' "$taq" x -y A3.TAQ '*.*' "$work/X/")
  echo "$taq: new files ${fresh} s, over the same files ${over} s (CPU)"
done
