#!/usr/bin/env bash
# Runs each fuzz target for a while on its seed corpus (a copy, so that the
# seeds in the repository stay as they are). Fails on any crash.
#   tests/fuzz/run.sh BUILD_DIR [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-60}
work=$(mktemp -d /tmp/vxfuzz.XXXXXX)
status=0
# The work directory (with any input that crashed a target) is kept when a
# target fails.
trap '[ $status -eq 0 ] && rm -rf "$work"' EXIT
for target in fuzz_lines fuzz_import fuzz_table; do
  corpus="$work/$target"
  mkdir -p "$corpus"
  [ -d "$here/seeds/$target" ] && cp "$here/seeds/$target"/* "$corpus"/ 2>/dev/null || true
  echo "-- $target, ${seconds}s"
  if ! (cd "$work" && "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=16384 \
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
