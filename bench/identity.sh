#!/usr/bin/env bash
# Compares the files two builds of veltrax write for every download in
# ../shared/wos (with the shared base map): table files with their header
# date bytes masked, every other file byte for byte.
#
#   bench/identity.sh OLD_BUILD_DIR NEW_BUILD_DIR
#   BIG=50000 bench/identity.sh ...   also a download of about that many
#                                     records made by concatenating them
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
shared=${SHARED:-$here/../shared}
work=$(mktemp -d /tmp/vxident.XXXXXX)
trap 'rm -rf "$work"' EXIT

mask() {  # table files: zero the date bytes 1-3 of the header
  python3 -c 'import sys
d = bytearray(open(sys.argv[1], "rb").read())
if sys.argv[1].endswith(".dbf") and len(d) >= 4: d[1:4] = b"\0\0\0"
sys.stdout.buffer.write(d)' "$1"
}

downloads=("$shared"/wos/*.txt)
if [ -n "${BIG:-}" ]; then
  big="$work/big.txt"
  have=0
  while [ "$have" -lt "$BIG" ]; do
    before=$have
    for f in "$shared"/wos/*.txt; do
      [ "$(basename "$f")" = staples.txt ] && continue
      cat "$f" >> "$big"
      have=$((have + $(grep -c '^PT ' "$f" || true)))
    done
    [ "$have" -gt "$before" ] || { echo "no records in $shared/wos" >&2; exit 1; }
  done
  downloads+=("$big")
fi

status=0
for download in "${downloads[@]}"; do
  name=$(basename "$download" .txt)
  for side in old new; do
    mkdir -p "$work/$side/$name"
    cp "$download" "$work/$side/$name/data.txt"
    cp "$shared/basemap/cited.dbf" "$work/$side/$name/cited.dbf"
    build=$old; [ "$side" = new ] && build=$new
    (cd "$work/$side/$name" && "$build/veltrax" < /dev/null > stdout.txt 2> stderr.txt)
  done
  differ=0
  for f in "$work/old/$name"/*; do
    base=$(basename "$f")
    if ! cmp -s <(mask "$f") <(mask "$work/new/$name/$base"); then
      echo "$name: $base differs"
      differ=1
    fi
  done
  for f in "$work/new/$name"/*; do
    [ -e "$work/old/$name/$(basename "$f")" ] || { echo "$name: $(basename "$f") only in the new run"; differ=1; }
  done
  [ $differ -eq 0 ] && echo "$name: identical" || status=1
  rm -rf "$work/old/$name" "$work/new/$name"
done
exit $status
