#!/usr/bin/env bash
# Interoperability checks: the tables veltrax writes, read by
# python3-dbfread, by pgdbf into PostgreSQL and by GDAL; base maps written
# by other programs, read by veltrax.
#
# usage: tests/interop/run.sh [BUILD_DIR]   (default: build/ at the root)
# Needs python3 with dbfread, pgdbf, psql and the PostgreSQL server
# programs, ogr2ogr (Debian: python3-dbfread pgdbf postgresql gdal-bin).
# Uses ../shared when it is there.  Prints "N passed, N failed" last and
# exits non-zero when anything failed.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
[ ! -d "$build" ] || build=$(cd "$build" && pwd)  # the runs start in their own folders
veltrax=$build/veltrax

. "$here/find_python.sh"

passed=0
failed=0
# run_check NAME COMMAND...: show its output, count its PASS and FAIL
# lines; a command that fails without saying why counts as one failure.
run_check() {
  local name=$1
  shift
  echo "== $name"
  local out rc p f
  out=$("$@" 2>&1)
  rc=$?
  printf '%s\n' "$out" | grep -v '^[0-9]* passed, [0-9]* failed$'
  p=$(printf '%s\n' "$out" | grep -c '^PASS ')
  f=$(printf '%s\n' "$out" | grep -c '^FAIL ')
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then
    echo "FAIL $name exited with status $rc"
    f=1
  fi
  passed=$((passed + p))
  failed=$((failed + f))
  LAST_OUTPUT=$out
}

if [ ! -x "$veltrax" ]; then
  echo "FAIL no veltrax in $build"
  echo "0 passed, 1 failed"
  exit 1
fi
if [ -z "$python" ]; then
  echo "FAIL no python3 with dbfread (Debian: python3-dbfread)"
  echo "0 passed, 1 failed"
  exit 1
fi
export VX_PYTHON=$python
# Keep the source tree clean of compiled Python files.
export PYTHONDONTWRITEBYTECODE=1

scratch=$(mktemp -d "${TMPDIR:-/tmp}/veltrax-interop.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run_check "veltrax runs" "$python" "$here/prepare.py" "$veltrax" "$scratch/runs"
runs=()
while read -r word kind dir; do
  [ "$word" = RUN ] && runs+=("$kind:$dir")
done <<<"$LAST_OUTPUT"

dirs=()
for r in "${runs[@]}"; do
  kind=${r%%:*}
  dir=${r#*:}
  dirs+=("$dir")
  run_check "dbfread reads the tables of the $kind run" "$python" "$here/check_dbfread.py" "$kind" "$dir"
done
if [ ${#dirs[@]} -gt 0 ]; then
  run_check "pgdbf and PostgreSQL" bash "$here/check_postgres.sh" "${dirs[@]}"
fi
run_check "base maps from other writers" "$python" "$here/check_basemaps.py" "$veltrax" "$scratch/basemaps"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
