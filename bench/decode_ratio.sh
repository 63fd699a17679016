#!/usr/bin/env bash
# Decoding speed against libdeflate, robust to a shared machine: runs
# `engine_bench --unpack` of each given build in turn (A B A B ...), and prints for every
# sample and level the median over the runs of each build's ratio to libdeflate (the
# ratio is taken within one run, so both decoders meet the same load), with the range.
#
# Usage: bench/decode_ratio.sh RUNS engine_bench [engine_bench ...]
set -euo pipefail

runs=${1:?runs}
shift
[ $# -gt 0 ] || { echo "usage: $0 RUNS engine_bench [engine_bench ...]" >&2; exit 2; }
for b in "$@"; do [ -x "$b" ] || { echo "no benchmark at $b" >&2; exit 2; }; done

out=$(mktemp /tmp/decode_ratioXXXXXX)
trap 'rm -f "$out"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 0; r < runs; r++)); do
  i=0
  for b in "$@"; do
    # One line per sample and level: build, sample, level, ratio.
    "$b" --unpack 2>&1 | awk -v b="$i" '/ bytes in /{name = $1; sub(":", "", name)} /^[0-7] /{print b, name, $1, $NF}' >>"$out"
    i=$((i + 1))
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

i=0
for b in "$@"; do echo "build $i: $b"; i=$((i + 1)); done
echo "median ratio to libdeflate (lowest-highest) over $runs runs"
sort -k2,2 -k3,3n -k1,1n -k4,4g "$out" | awk '
  function flush() {
    if (n == 0) return
    m = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    line = line sprintf("  build %s %.3f (%.2f-%.2f)", key_b, m, v[1], v[n])
    n = 0
  }
  {
    k = $2 " " $3
    if (k != key_k) { flush(); if (line != "") print line; line = sprintf("%-8s level %s:", $2, $3); key_k = k; key_b = $1 }
    else if ($1 != key_b) { flush(); key_b = $1 }
    v[++n] = $4
  }
  END { flush(); print line }'
