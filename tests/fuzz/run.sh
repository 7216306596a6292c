#!/usr/bin/env bash
# Runs each fuzz target for a while on its seed corpus (a copy, so that the
# seeds in the repository stay as they are). Fails on any crash.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS]
# BUILD_DIR is a build configured for the fuzz targets (clang's libFuzzer):
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_FUZZ=ON && cmake --build build-fuzz -j
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
targets=(fuzz_lines fuzz_import fuzz_table)
configure="cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_FUZZ=ON && cmake --build build-fuzz -j"
if [ $# -lt 1 ] || [ ! -d "$1" ]; then
  echo "usage: tests/fuzz/run.sh BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
seconds=${2:-60}
# An ordinary build has no fuzz targets: say so, and how to make a build
# that has them, before anything is run or kept.
absent=()
for target in "${targets[@]}"; do
  [ -x "$build/tests/fuzz/$target" ] || absent+=("$target")
done
if [ ${#absent[@]} -gt 0 ]; then
  if [ ${#absent[@]} -eq ${#targets[@]} ]; then
    echo "$1 holds no fuzz targets (an ordinary build has none)." >&2
  else
    echo "$1 lacks the fuzz targets ${absent[*]} (not found in $build/tests/fuzz)." >&2
  fi
  echo "Configure and build one that has them, from the project's root:" >&2
  echo "  $configure" >&2
  exit 1
fi
work=$(mktemp -d /tmp/vxfuzz.XXXXXX)
status=0
# The work directory (with any input that crashed a target) is kept when a
# target fails. The targets make their working folders in it as well: each
# removes its own when it ends, but one that crashes leaves it beside the
# input that crashed it.
trap '[ $status -eq 0 ] && rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  [ -d "$here/seeds/$target" ] && cp "$here/seeds/$target"/* "$corpus"/ 2>/dev/null || true
  echo "-- $target, ${seconds}s"
  if ! (cd "$work" && TMPDIR="$work" "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=16384 \
        -rss_limit_mb=2048 -artifact_prefix="$work/$target-" "$corpus" > "$work/$target.log" 2>&1); then
    echo "$target FAILED"
    tail -40 "$work/$target.log"
    echo "crashing inputs kept in $work"
    status=1
  else
    grep -E "^#[0-9]+ +DONE|Done [0-9]+ runs" "$work/$target.log" | tail -2
  fi
done
exit $status
