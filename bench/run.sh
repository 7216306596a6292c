#!/usr/bin/env bash
# Whole-program benchmark: builds downloads of the given sizes (records) by
# concatenating the real downloads in ../shared/wos, runs veltrax on each with
# the shared base map, and compares its wall time with the time `cp -r` takes
# to copy the files the run wrote (the floor for writing those bytes).
#
#   bench/run.sh [records ...]        default: 50000
#   BUILD=build bench/run.sh 10000 50000 100000
#   REPEAT=3 bench/run.sh 100000      each size run (and its floor taken)
#                                     three times: the medians are shown,
#                                     with the fastest and slowest run
#   SETTLE=20 bench/run.sh 100000     waits 20 seconds after the sync that
#                                     comes before the run and before the
#                                     copy, so that each starts on a disk
#                                     that has finished the writes before
#
# The machine's page cache and writeback state move both times a lot from
# one run to the next, so compare medians of several runs.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$here/build}
[ ! -d "$build" ] || build=$(cd "$build" && pwd)  # the runs start in their own directories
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

repeat=${REPEAT:-1}
settle=${SETTLE:-0}
# On a virtual machine the disk may go on writing for a while after a sync
# returns; a copy started then competes with the run's own writes.
settle_disk() { sync; [ "$settle" = 0 ] || sleep "$settle"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }

printf '%-9s %9s %13s %10s %11s %13s %7s %9s\n' records seconds "(range)" "MB written" "floor secs" "(range)" ratio "peak MB"
for size in "${sizes[@]}"; do
  dir="$work/run-$size"
  walls=() floors=() peaks=()
  for ((i = 1; i <= repeat; i++)); do
    rm -rf "$dir" "$dir.copy" "$dir.out"
    mkdir -p "$dir"
    records=$(make_download "$size" "$dir/data.txt")
    cp "$shared/basemap/cited.dbf" "$dir/cited.dbf"
    before=$(du -sb "$dir" | cut -f1)
    settle_disk
    ( cd "$dir" && /usr/bin/time -v "$build/veltrax" < /dev/null > /dev/null 2> "$work/time-$size.txt" )
    wall=$(grep 'Elapsed (wall clock)' "$work/time-$size.txt" | awk '{print $NF}')
    walls+=("$(echo "$wall" | awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')")
    peaks+=("$(grep 'Maximum resident set size' "$work/time-$size.txt" | awk '{print $NF / 1024}')")
    after=$(du -sb "$dir" | cut -f1)
    written=$((after - before))
    # The floor: copying the run's output files (inputs removed first).
    mkdir -p "$dir.out"
    (cd "$dir" && find . -maxdepth 1 -type f ! -name data.txt ! -name cited.dbf -exec mv {} "$dir.out/" \;)
    settle_disk
    start=$(date +%s.%N)
    cp -r "$dir.out" "$dir.copy"
    end=$(date +%s.%N)
    floors+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
    rm -rf "$dir.copy"
  done
  secs=$(printf '%s\n' "${walls[@]}" | median)
  floor=$(printf '%s\n' "${floors[@]}" | median)
  peak=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
  awk -v r="$records" -v s="$secs" -v sr="$(printf '%s\n' "${walls[@]}" | range)" -v w="$written" \
      -v f="$floor" -v fr="$(printf '%s\n' "${floors[@]}" | range)" -v p="$peak" 'BEGIN {
    printf "%-9s %9.2f %13s %10.1f %11.2f %13s %7.2f %9.1f\n", r, s, "(" sr ")", w / 1048576, f, "(" fr ")", s / f, p }'
done
echo "work directory: $work (settle: ${settle} s)"
