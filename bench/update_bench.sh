#!/usr/bin/env bash
# Times an update of a large archive: 20,000 small files are packed, all of them are
# changed, and `taq u` replaces every entry (20,000 replacements). zip's own update of
# the same files runs alongside for scale.
#
# Usage: bench/update_bench.sh [path/to/taq] [file count]
set -euo pipefail

taq=${1:-build/default/taq}
count=${2:-20000}
taq=$(realpath "$taq")
work=$(mktemp -d /tmp/tqbenchXXXXXX)
trap 'rm -rf "$work"' EXIT

make_files() {  # $1: the text that makes this round's contents differ
  python3 - "$work/files" "$count" "$1" <<'EOF'
import os, sys
root, count, tag = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.makedirs(root, exist_ok=True)
for i in range(count):
    with open(os.path.join(root, "F%05d.TXT" % i), "w") as f:
        f.write(("%s line of file %d\n" % (tag, i)) * 4)
EOF
}

seconds() {  # runs "$@" in the files' directory and prints the wall-clock seconds
  local start end
  start=$(date +%s.%N)
  (cd "$work/files" && "$@" >/dev/null)
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

make_files first
seconds "$taq" a arc '*.*' >/dev/null
(cd "$work/files" && zip -q -0 ../ref.zip F*.TXT)
make_files second
entries_before=$(cd "$work/files" && "$taq" l arc | grep -c 'F[0-9]*\.TXT' || true)
taq_update=$(seconds "$taq" u arc '*.*')
entries_after=$(cd "$work/files" && "$taq" l arc | grep -c 'F[0-9]*\.TXT' || true)
zip_update=$(cd "$work/files" && seconds zip -q -u ../ref.zip -- F*.TXT)

echo "files: $count; entries before: $entries_before, after: $entries_after"
echo "taq u, $count replacements: ${taq_update} s"
echo "zip -u of the same files:   ${zip_update} s"
