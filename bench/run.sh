#!/usr/bin/env bash
# Whole-program benchmark: builds downloads of the given sizes (records) by
# concatenating the real downloads in ../shared/wos, runs veltrax on each with
# the shared base map, and compares its wall time with the time `cp -r` takes
# to copy the files the run wrote (the floor for writing those bytes).
#
#   bench/run.sh [records ...]        default: 50000
#   BUILD=build bench/run.sh 10000 50000 100000
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
shared=${SHARED:-$here/../shared}
work=${WORK:-$(mktemp -d /tmp/vxbench.XXXXXX)}
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(50000)

if [ ! -x "$build/veltrax" ]; then
  echo "build the program first (cmake --build $build)" >&2
  exit 1
fi
if [ ! -d "$shared/wos" ]; then
  echo "no downloads in $shared/wos" >&2
  exit 1
fi

# The tab-delimited export is not a plain-text download: leave it out.
sources=()
for f in "$shared"/wos/*.txt; do
  [ "$(basename "$f")" = staples.txt ] || sources+=("$f")
done

if [ ${#sources[@]} -eq 0 ] || ! grep -q '^PT ' "${sources[@]}"; then
  echo "no records in $shared/wos" >&2
  exit 1
fi
if [ ! -x /usr/bin/time ]; then
  echo "GNU time is needed (apt-get install time)" >&2
  exit 1
fi

make_download() {  # $1 records, $2 output file
  local want=$1 out=$2 have=0
  : > "$out"
  while [ "$have" -lt "$want" ]; do
    for f in "${sources[@]}"; do
      cat "$f" >> "$out"
      have=$((have + $(grep -c '^PT ' "$f" || true)))
      [ "$have" -ge "$want" ] && break
    done
  done
  echo "$have"
}

printf '%-9s %9s %10s %11s %7s %9s\n' records seconds "MB written" "floor secs" ratio "peak MB"
for size in "${sizes[@]}"; do
  dir="$work/run-$size"
  rm -rf "$dir" "$dir.copy"
  mkdir -p "$dir"
  records=$(make_download "$size" "$dir/data.txt")
  cp "$shared/basemap/cited.dbf" "$dir/cited.dbf"
  before=$(du -sb "$dir" | cut -f1)
  sync
  ( cd "$dir" && /usr/bin/time -v "$build/veltrax" < /dev/null > /dev/null 2> "$work/time-$size.txt" )
  wall=$(grep 'Elapsed (wall clock)' "$work/time-$size.txt" | awk '{print $NF}')
  secs=$(echo "$wall" | awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
  peak_kb=$(grep 'Maximum resident set size' "$work/time-$size.txt" | awk '{print $NF}')
  after=$(du -sb "$dir" | cut -f1)
  written=$((after - before))
  # The floor: copying the run's output files (inputs removed first).
  mkdir -p "$dir.out"
  (cd "$dir" && find . -maxdepth 1 -type f ! -name data.txt ! -name cited.dbf -exec mv {} "$dir.out/" \;)
  sync
  start=$(date +%s.%N)
  cp -r "$dir.out" "$dir.copy"
  end=$(date +%s.%N)
  awk -v r="$records" -v s="$secs" -v w="$written" -v a="$start" -v b="$end" -v p="$peak_kb" 'BEGIN {
    floor = b - a; printf "%-9s %9.2f %10.1f %11.2f %7.2f %9.1f\n", r, s, w / 1048576, floor, s / floor, p / 1024 }'
  rm -rf "$dir.copy"
done
echo "work directory: $work"
