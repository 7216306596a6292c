#!/usr/bin/env bash
# Load the tables of finished veltrax runs into PostgreSQL with pgdbf and
# query them as a user would: papers with their authors, references per
# cited journal, author-address links, the overlay and the category
# profile.  The counts must agree with the program's own text files.
#
# usage: check_postgres.sh RUNDIR...
# Starts a private PostgreSQL server (its own data directory in a fresh
# temporary directory, listening on 127.0.0.1 at a free port) and stops it
# on exit, so two runs at the same time do not meet.  As root the server
# runs as the user postgres.
set -uo pipefail

. "$(dirname "$0")/find_python.sh"

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1${2:+: $2}"; }
# same NAME GOT WANT
same() {
  if [ "$2" = "$3" ]; then pass "$1 ($2)"; else fail "$1" "got '$2', want '$3'"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit $?
}

bindir=${PG_BINDIR:-}
if [ -z "$bindir" ]; then
  bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
fi
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ] || [ ! -x "$bindir/psql" ] || ! command -v pgdbf >/dev/null; then
  fail "PostgreSQL server programs, psql and pgdbf are installed"
  finish
fi
if [ -z "$python" ]; then
  fail "a python3 with dbfread is installed"
  finish
fi

as=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses to run as root: it runs as postgres, in a directory
  # of its own under /tmp (a TMPDIR of root's may be closed to it).
  tmp=$(mktemp -d /tmp/veltrax-pg.XXXXXX)
  chown postgres: "$tmp"
  as=(runuser -u postgres --)
else
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/veltrax-pg.XXXXXX")
fi
pgdata=$tmp/data
port=

stop_server() {
  if [ -f "$pgdata/postmaster.pid" ]; then
    "${as[@]}" "$bindir/pg_ctl" -D "$pgdata" -m immediate -w stop >/dev/null 2>&1
  fi
  rm -rf "$tmp"
}
trap stop_server EXIT
trap 'exit 143' TERM INT HUP

if ! "${as[@]}" "$bindir/initdb" -D "$pgdata" -A trust -U postgres -E SQL_ASCII --locale=C \
     --no-sync >"$tmp/initdb.log" 2>&1; then
  cat "$tmp/initdb.log"
  fail "initdb of a private cluster"
  finish
fi

free_port() {
  "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# A port found free can be taken by someone else before the server binds
# it; try a few.
for attempt in 1 2 3 4 5; do
  port=$(free_port)
  if "${as[@]}" "$bindir/pg_ctl" -D "$pgdata" -l "$tmp/server.log" -w -t 30 \
       -o "-k $tmp -c listen_addresses=127.0.0.1 -p $port -c fsync=off -c full_page_writes=off" \
       start >/dev/null 2>&1; then
    break
  fi
  port=
done
if [ -z "$port" ]; then
  cat "$tmp/server.log" 2>/dev/null
  fail "PostgreSQL server starts on 127.0.0.1"
  finish
fi
pass "PostgreSQL server starts on 127.0.0.1:$port"

psql_db() {
  local db=$1
  shift
  PGOPTIONS='-c client_min_messages=warning' "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U postgres -d "$db" "$@"
}
# sql DB QUERY: one value (or rows joined by |) on stdout
sql() {
  psql_db "$1" -A -t -c "$2"
}

check_run() {
  local run
  # pgdbf runs inside the folder and is given the memo file's path
  run=$(cd "$1" 2>/dev/null && pwd) || {
    fail "postgres [$1] run folder exists"
    return
  }
  local name
  name=$(basename "$run")
  local db="vx_$name"
  local tag="postgres [$name]"
  psql_db postgres -c "DROP DATABASE IF EXISTS $db" -c "CREATE DATABASE $db TEMPLATE template0 ENCODING 'SQL_ASCII' LC_COLLATE 'C' LC_CTYPE 'C'" || {
    fail "$tag create database"
    return
  }

  # The tables hold the download's bytes as they are (UTF-8 cut at any
  # byte where long lines were split, or any other character set): the
  # database takes them unconverted, so no -s encoding for pgdbf.
  local t ok=1
  for t in data core au af em cs csau cr cr1 de id wc wc10 overlay cited temp; do
    local memo=()
    [ "$t" = core ] && memo=(-m "$run/core.dbt")
    if ! (cd "$run" && pgdbf -P "${memo[@]}" "$t.dbf") >"$tmp/$t.raw" 2>"$tmp/$t.err"; then
      fail "$tag pgdbf converts $t.dbf" "$(head -c 300 "$tmp/$t.err")"
      ok=0
      continue
    fi
    # pgdbf writes column names unquoted; the issue number of core is
    # named IS, a reserved word of SQL, so its CREATE TABLE would fail.
    # Quote that one name, as a user of pgdbf has to.
    sed -e '/^CREATE TABLE /s/, is VARCHAR(/, "is" VARCHAR(/' "$tmp/$t.raw" >"$tmp/$t.sql"
    if ! psql_db "$db" -f "$tmp/$t.sql" >"$tmp/$t.out" 2>&1; then
      fail "$tag psql loads $t" "$(head -c 300 "$tmp/$t.out")"
      ok=0
      continue
    fi
  done
  [ $ok -eq 1 ] && pass "$tag pgdbf converts and psql loads all 16 tables"

  # Counts from the program's own text files.  batch.txt and wc10.vec
  # write a line feed before every line.
  local batch_lines with_author abstracts
  batch_lines=$(tr -cd '\n' <"$run/batch.txt" | wc -c)
  # The first-author column is the third from the end: the journal column
  # may hold the split marker "|||".
  with_author=$(awk -F'|' 'NR > 1 && $(NF - 2) != ""' "$run/batch.txt" | wc -l)
  if [ -s "$run/abstract.txt" ]; then
    abstracts=$(( $(grep -c $'\r$' "$run/abstract.txt") + 1 ))
  else
    abstracts=0
  fi

  # The line table: one row per line of data2.txt (CR LF line ends, the
  # last line possibly without), one paper per "PT " line.
  local lines2
  lines2=$(awk 'END { print NR }' "$run/data2.txt")
  same "$tag data rows = lines of data2.txt" "$(sql "$db" 'SELECT count(*) FROM data')" "$lines2"
  same "$tag core rows = data rows tagged PT" "$(sql "$db" 'SELECT count(*) FROM core')" \
    "$(sql "$db" "SELECT count(*) FROM data WHERE fieldn = 'PT'")"
  same "$tag core rows = lines of batch.txt" "$(sql "$db" 'SELECT count(*) FROM core')" "$batch_lines"
  same "$tag papers with authors (core JOIN au ON nr) = batch.txt lines with a first author" \
    "$(sql "$db" 'SELECT count(DISTINCT core.nr) FROM core JOIN au ON au.nr = core.nr')" "$with_author"
  same "$tag papers with a first author (aunr 1) = batch.txt lines with a first author" \
    "$(sql "$db" 'SELECT count(*) FROM core JOIN au ON au.nr = core.nr AND au.aunr = 1')" "$with_author"
  same "$tag papers with an abstract in the memo = lines of abstract.txt" \
    "$(sql "$db" "SELECT count(*) FROM core WHERE ab > ' ' AND substr(ab, 1, 1) > ' '")" "$abstracts"

  # The memo texts, byte for byte: md5 of every abstract as PostgreSQL
  # got it through pgdbf and as abstract.txt has it.
  sql "$db" "SELECT rpad(nr, 8) || '|' || md5(rtrim(ab, ' ')) FROM core WHERE substr(ab, 1, 1) > ' ' ORDER BY 1" \
    >"$tmp/memo.pg"
  "$python" - "$run/abstract.txt" >"$tmp/memo.txt" <<'PY'
import hashlib, sys
data = open(sys.argv[1], "rb").read()
rows = sorted(line[:8] + b"|" + hashlib.md5(line[10:]).hexdigest().encode()
              for line in (data.split(b"\r\n") if data else []))
sys.stdout.buffer.write(b"".join(r + b"\n" for r in rows))
PY
  if cmp -s "$tmp/memo.pg" "$tmp/memo.txt"; then
    pass "$tag memo texts through pgdbf = abstract.txt ($abstracts)"
  else
    fail "$tag memo texts through pgdbf = abstract.txt" "$(diff "$tmp/memo.pg" "$tmp/memo.txt" | head -n 4 | tr '\n' ' ')"
  fi

  # References per cited journal, as a user groups them.
  same "$tag references grouped by journal add up to all references" \
    "$(sql "$db" 'SELECT sum(n) FROM (SELECT journalcr, count(*) AS n FROM cr GROUP BY journalcr) g')" \
    "$(sql "$db" 'SELECT count(*) FROM cr1')"
  # Every weighted base-map journal carries the size of its group of
  # references: the upper-cased journals that agree with its label in the
  # first 20 characters.
  same "$tag overlay npubl = references of its journal group (cr1 GROUP BY first 20 characters)" \
    "$(sql "$db" "SELECT count(*) FROM overlay o LEFT JOIN (SELECT rtrim(substr(journalcr, 1, 20), ' ') AS j, count(*) AS n FROM cr1 GROUP BY 1) g ON g.j = upper(o.citedj) WHERE o.npubl > 0 AND (g.n IS NULL OR g.n <> o.npubl)")" \
    "0"
  same "$tag sum of overlay npubl = references of the weighted journals" \
    "$(sql "$db" 'SELECT coalesce(sum(npubl), 0) FROM overlay')" \
    "$(sql "$db" "SELECT count(*) FROM cr1 JOIN overlay o ON o.npubl > 0 AND upper(o.citedj) = rtrim(substr(cr1.journalcr, 1, 20), ' ')")"

  # pgdbf leaves out records marked deleted, which the program copies
  # into overlay and writes to cited.txt like any other row: leave the
  # deleted rows' ids out of the file's side too.
  "$python" - "$run/overlay.dbf" >"$tmp/deleted.ids" <<'PY'
import sys, dbfread
for r in dbfread.DBF(sys.argv[1]).deleted:
    print(r["ID"])
PY
  local matched rows
  matched=$(awk -F',' 'NR == FNR { del[$1] = 1; next } FNR > 1 && !($1 in del) && $(NF - 1) != "0.0100"' \
    "$tmp/deleted.ids" "$run/cited.txt" | wc -l)
  rows=$(awk -F',' 'NR == FNR { del[$1] = 1; next } FNR > 1 && !($1 in del)' "$tmp/deleted.ids" "$run/cited.txt" | wc -l)
  same "$tag overlay rows = lines of cited.txt - 1 - deleted rows ($(wc -l <"$tmp/deleted.ids") deleted)" \
    "$(sql "$db" 'SELECT count(*) FROM overlay')" "$rows"
  same "$tag overlay rows with npubl > 0 = lines of cited.txt with a weight above 0.0100" \
    "$(sql "$db" 'SELECT count(*) FROM overlay WHERE npubl > 0')" "$matched"
  same "$tag weighted overlay rows keep the label of the base map (JOIN cited ON id)" \
    "$(sql "$db" 'SELECT count(*) FROM overlay o JOIN cited c ON c.id = o.id AND c.citedj = o.citedj AND c.title = o.title AND c.x = o.x AND c.y = o.y WHERE o.npubl > 0')" \
    "$matched"

  # Author-address links: every link finds its address and its author
  # (in af, or in au for a name found through the short form).
  local links
  links=$(sql "$db" 'SELECT count(*) FROM csau')
  same "$tag csau JOIN cs ON nr, csnr finds every link" \
    "$(sql "$db" 'SELECT count(*) FROM csau JOIN cs ON cs.nr = csau.nr AND cs.csnr = csau.csnr')" "$links"
  same "$tag csau JOIN af / au ON nr, afnr = aunr finds every link" \
    "$(sql "$db" 'SELECT count(*) FROM csau WHERE EXISTS (SELECT 1 FROM af WHERE af.nr = csau.nr AND af.aunr = csau.afnr) OR EXISTS (SELECT 1 FROM au WHERE au.nr = csau.nr AND au.aunr = csau.afnr)')" \
    "$links"
  echo "INFO $tag $links author-address links, $(sql "$db" 'SELECT count(*) FROM csau JOIN af ON af.nr = csau.nr AND af.aunr = csau.afnr JOIN cs ON cs.nr = csau.nr AND cs.csnr = csau.csnr') of them joined to af and cs"

  # Category profile: a blank count is NULL after pgdbf and 0 in the file.
  local vec_sum
  vec_sum=$(awk 'NR > 2 && $0 != "" { s += $0 } END { print s + 0 }' "$run/wc10.vec")
  same "$tag sum of wc10 number = sum of wc10.vec" \
    "$(sql "$db" 'SELECT coalesce(sum(number), 0) FROM wc10')" "$vec_sum"
  same "$tag sum of wc10 number = wc rows whose text begins a listed name" \
    "$(sql "$db" 'SELECT coalesce(sum(number), 0) FROM wc10')" \
    "$(sql "$db" "SELECT count(*) FROM wc WHERE upper(wc) <> '' AND EXISTS (SELECT 1 FROM wc10 WHERE starts_with(wc10.sc, upper(wc.wc)))")"
  same "$tag wc10 rows" "$(sql "$db" 'SELECT count(*) FROM wc10')" "224"
}

for run in "$@"; do
  check_run "$run"
done
finish
