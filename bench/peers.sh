#!/usr/bin/env bash
# Whole-program comparison of taq with the tools people use instead, on the same files
# in one run: alternated runs (A B A B ...), the median of each side and the median of
# the pair-by-pair time ratio (taq / peer, below 1 is faster), and each side's peak
# resident memory.
#
# Usage: bench/peers.sh [taq binary] [runs] [case ...]
#   defaults: build/default/taq, 5, every case
#   cases: include   a -r -m3 of a copy of /usr/include    vs tar c | pigz -6
#          includex  x of that archive                     vs pigz -d | tar x
#          mixed     a -r -m3 of /usr/lib binaries + text   vs tar c | pigz -6
#          small     a -r -m3 of 100,000 files of 20-140 B  vs zip -r -6
#          smallt    t of those 100,000 entries             vs unzip -t
#          smalll    l of those 100,000 entries             vs unzip -l
#          large     a -m3 of one 500 MB file               vs the same with TAQ_THREADS=1
# Needs: pigz, zip, unzip, GNU time (Debian packages pigz zip unzip time).
set -euo pipefail

taq=$(realpath "${1:-build/default/taq}")
runs=${2:-5}
shift 2 2>/dev/null || shift $#
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(include includex mixed small smallt smalll large)
[ -x "$taq" ] || { echo "no taq binary at $taq" >&2; exit 2; }
for tool in pigz zip unzip tar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

work=$(mktemp -d /tmp/peersXXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# DOS paths hold at most 79 characters: files whose extracted path would be longer are
# left out of every copy, and so are links and special files, which the tools treat
# differently.
trim_tree() {
  local tree=$1 prefix_length=$(( ${#work} + 5 ))
  find "$tree" ! -type f ! -type d -delete
  find "$tree" -type f | awk -v p="$prefix_length" 'length($0) + p > 79' | tr '\n' '\0' | xargs -0 -r rm -f
  find "$tree" -type f -empty -delete
}

make_include() { [ -d INC ] || { cp -r /usr/include INC; trim_tree INC; }; }
make_mixed() {
  [ -d MIX ] && return
  mkdir MIX
  # Shared libraries and text until about 350 MB: what a backup of a system tree holds.
  find /usr/lib -maxdepth 3 -type f -size +4k -size -40M -printf '%s %p\n' 2>/dev/null | sort -k2 |
    awk '{ s += $1; if (s > 350e6) exit; print $2 }' | while read -r f; do
      d=MIX/$(( RANDOM % 40 )); mkdir -p "$d"; cp "$f" "$d/" 2>/dev/null || true
    done || true  # awk stops the pipe early on purpose
  trim_tree MIX
}
make_small() {
  [ -d SMALL ] && return
  mkdir SMALL
  # 100 directories of 1,000 files of 20-140 bytes taken from real text.
  python3 - <<'EOF'
import os, random
random.seed(7)
text = open('/usr/include/stdio.h', 'rb').read()
for d in range(100):
    os.mkdir(f'SMALL/D{d:03}')
    for f in range(1000):
        n = random.randint(20, 140)
        at = random.randint(0, len(text) - n)
        with open(f'SMALL/D{d:03}/F{f:04}.TXT', 'wb') as out:
            out.write(text[at:at + n])
EOF
}
make_large() {
  [ -f BIG.BIN ] && return
  find /usr/lib -type f -size +1M -printf '%p\n' 2>/dev/null | sort | head -400 | xargs cat 2>/dev/null |
    head -c 500000000 > BIG.BIN || true  # head stops the pipe early on purpose
}

# One timed run: prints "seconds peak_kb"; `prepare` is run first, untimed.
timed() {
  local prepare=$1; shift
  eval "$prepare"
  /usr/bin/time -f '%e %M' -o "$work/.time" "$@" >/dev/null 2>&1 </dev/null || true
  tail -n 1 "$work/.time"  # after "Command exited with non-zero status" when a file was left out
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# compare label prepare_a "command a" prepare_b "command b"
compare() {
  local label=$1 prep_a=$2 cmd_a=$3 prep_b=$4 cmd_b=$5
  local ta=() tb=() ma=() mb=() ratios=()
  timed "$prep_a" bash -c "$cmd_a" >/dev/null  # warm-up
  timed "$prep_b" bash -c "$cmd_b" >/dev/null
  for _ in $(seq "$runs"); do
    read -r a am < <(timed "$prep_a" bash -c "$cmd_a")
    read -r b bm < <(timed "$prep_b" bash -c "$cmd_b")
    ta+=("$a"); tb+=("$b"); ma+=("$am"); mb+=("$bm")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print (b > 0 ? a / b : 0) }')")
  done
  printf '%-44s %8.3f s %8.3f s  ratio %.3f   peak %6d / %6d KB\n' "$label" \
    "$(printf '%s\n' "${ta[@]}" | median)" "$(printf '%s\n' "${tb[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" \
    "$(printf '%s\n' "${ma[@]}" | median)" "$(printf '%s\n' "${mb[@]}" | median)"
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores; TAQ_THREADS=${TAQ_THREADS:-default}"
echo "medians of $runs alternated runs after a warm-up; ratio = taq / peer, pair by pair"
printf '%-44s %10s %10s\n' "" "taq" "peer"
for c in "${cases[@]}"; do
  case $c in
    include) make_include
      compare "a -r -m3 INC / tar c | pigz -6" 'rm -f I.TAQ' "$taq a -r -m3 I INC" \
        'rm -f i.tgz' 'tar c INC | pigz -6 > i.tgz' ;;
    includex) make_include
      # Files whose archived path is too long are left out, named, and the status says so.
      [ -f I.TAQ ] || "$taq" a -r -m3 I INC >/dev/null 2>&1 </dev/null || [ -f I.TAQ ]
      [ -f i.tgz ] || tar c INC | pigz -6 > i.tgz
      compare "x I.TAQ / pigz -d | tar x" 'rm -rf X; mkdir X' "$taq x I.TAQ '*.*' $work/X/" \
        'rm -rf Y; mkdir Y' 'pigz -d < i.tgz | tar x -C Y' ;;
    mixed) make_mixed
      compare "a -r -m3 MIX / tar c | pigz -6" 'rm -f M.TAQ' "$taq a -r -m3 M MIX" \
        'rm -f m.tgz' 'tar c MIX | pigz -6 > m.tgz' ;;
    small) make_small
      compare "a -r -m3 SMALL / zip -r -6" 'rm -f S.TAQ' "$taq a -r -m3 S SMALL" \
        'rm -f s.zip' 'zip -q -r -6 s.zip SMALL' ;;
    smallt) make_small
      [ -f S.TAQ ] || "$taq" a -r -m3 S SMALL >/dev/null </dev/null
      [ -f s.zip ] || zip -q -r -6 s.zip SMALL
      compare "t S.TAQ / unzip -t" ':' "$taq t S.TAQ" ':' 'unzip -qt s.zip' ;;
    smalll) make_small
      [ -f S.TAQ ] || "$taq" a -r -m3 S SMALL >/dev/null </dev/null
      [ -f s.zip ] || zip -q -r -6 s.zip SMALL
      compare "l S.TAQ / unzip -l" ':' "$taq l S.TAQ" ':' 'unzip -l s.zip' ;;
    large) make_large
      compare "a -m3 BIG.BIN / the same, one thread" 'rm -f B.TAQ' "$taq a -m3 B BIG.BIN" \
        'rm -f B1.TAQ' "TAQ_THREADS=1 $taq a -m3 B1 BIG.BIN" ;;
    *) echo "unknown case $c" >&2; exit 2 ;;
  esac
done
