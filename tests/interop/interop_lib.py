"""Shared helpers of the interoperability checks.

The checks open what veltrax writes with programs other people wrote
(python3-dbfread, pgdbf with PostgreSQL) and feed veltrax base maps written
by other dBASE writers (a hand-made writer below, the Python writer of the
sample base map, GDAL's Shapefile driver).  Every check prints one line per
verdict, "PASS name" or "FAIL name: why"; run.sh counts them.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import datetime

import dbfread

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE_DIR = os.path.join(HERE, "fixture")
SHARED_DIR = os.environ.get("VX_SHARED") or os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared"))
# The shared download: small enough for a sanitizer build, yet it has
# abstracts, addresses with author brackets, e-mails, keywords, references
# with DOIs and lines long enough to be split.
SHARED_DOWNLOAD = "jy2.txt"

# ---------------------------------------------------------------- verdicts

_counts = {"pass": 0, "fail": 0}


def verdict(name, ok, why=""):
    if ok:
        _counts["pass"] += 1
        print("PASS " + name, flush=True)
    else:
        _counts["fail"] += 1
        print("FAIL " + name + (": " + why if why else ""), flush=True)
    return ok


def check_equal(name, got, want):
    return verdict(name, got == want, "got %r, want %r" % (_short(got), _short(want)))


def _short(v):
    text = repr(v)
    return v if len(text) < 300 else text[:300] + "..."


def finish():
    """Exit status of a check script: 1 when anything failed."""
    print("%d passed, %d failed" % (_counts["pass"], _counts["fail"]), flush=True)
    sys.exit(1 if _counts["fail"] else 0)


# ------------------------------------------------------- table structures

def C(name, width):
    return (name, "C", width, 0)


def N(name, width, dec=0):
    return (name, "N", width, dec)


AUTHOR_LIST = [C("NR", 8), C("AU", 80), N("AUNR", 4)]
REFERENCES = [C("NR", 8), C("CR", 90), C("JOURNALCR", 40), C("DOI", 90)]
BASEMAP = [N("ID", 6), C("CITEDJ", 20), C("TITLE", 100), N("X", 10, 4),
           N("Y", 10, 4), N("WEIGHT", 8, 4), N("NPUBL", 8), N("CLUSTER", 4),
           N("BLONDEL", 4), N("RED", 3), N("GREEN", 3), N("BLUE", 3)]

STRUCTURES = {
    "data": [C("DATA", 210), C("FIELDN", 3)],
    "au": AUTHOR_LIST, "af": AUTHOR_LIST, "em": AUTHOR_LIST,
    "de": AUTHOR_LIST, "id": AUTHOR_LIST,
    "cs": [C("NR", 8), N("CSNR", 6), C("CS", 254), C("COUNTRY", 80)],
    "cr": REFERENCES, "cr1": REFERENCES,
    "core": [C("NR", 8), C("TI", 254), C("SO", 154), C("LA", 10), C("DT", 50),
             ("AB", "M", 10, 0), C("SN", 15), C("PU", 50), N("TC", 6),
             C("BP", 10), C("EP", 10), C("PG", 3), C("J9", 40), C("PY", 10),
             C("PD", 10), C("VL", 10), C("IS", 5), C("UT", 30), C("RP", 254),
             C("DE", 254), N("NREF", 5), C("WC", 254), C("SC", 254),
             C("ID", 254), C("FU", 254), C("FX", 254), C("PMID", 20)],
    "csau": [C("NR", 8), N("AFNR", 6), N("CSNR", 6)],
    "wc": [C("NR", 8), C("WC", 60), N("WCNR", 4)],
    "wc10": [C("SC", 60), N("NUMBER", 6)],
    "temp": [C("FIELD_NAME", 10), C("FIELD_TYPE", 1), N("FIELD_LEN", 3),
             N("FIELD_DEC", 4)],
    "overlay": BASEMAP,
}

# ------------------------------------------------------------ reading

def open_table(path, **kw):
    """dbfread table with bytes kept as they are (latin-1 maps every byte
    to one character and back), so values compare byte for byte."""
    kw.setdefault("encoding", "latin-1")
    return dbfread.DBF(path, **kw)


def records_in_order(table):
    """All records in record order, deleted ones included, as
    (deleted, record dict).  dbfread iterates live and deleted records
    separately; the order between them is only in the file, so this walks
    the file and lets dbfread's own field parser turn the bytes into values."""
    parser = table.parserclass(table)
    memo = None
    if table.memofilename:
        memo = dbfread.memo.open_memofile(table.memofilename, table.header.dbversion)
        parser = table.parserclass(table, memo)
    out = []
    try:
        with open(table.filename, "rb") as f:
            f.seek(table.header.headerlen)
            for _ in range(table.header.numrecords):
                raw = f.read(table.header.recordlen)
                if len(raw) < table.header.recordlen:
                    break
                pos = 1
                rec = {}
                for field in table.fields:
                    rec[field.name] = parser.parse(field, raw[pos:pos + field.length])
                    pos += field.length
                out.append((raw[0:1] == b"*", rec))
    finally:
        if memo is not None:
            memo._close()
    return out


def b(text):
    """Text read with latin-1 back to its bytes."""
    return text.encode("latin-1") if text is not None else b""


def text_lines(path):
    """Lines of a text file written by line output: a line feed before
    each line, so the first line is empty and is dropped here."""
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    if lines and lines[0] == b"":
        lines = lines[1:]
    return lines


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def cited_txt_rows(path):
    """Rows of the map file: (id, label, description, x, y, weight, cluster)
    as byte strings.  Labels and descriptions are written without quoting,
    so a comma inside a description gives more than seven parts: the first
    two and the last four are fixed, the description is what lies between."""
    data = read_bytes(path)
    lines = data.split(b"\n")
    header, body = lines[0], lines[1:]
    rows = []
    for line in body:
        parts = line.split(b",")
        rows.append((parts[0], parts[1], b",".join(parts[2:-4])) + tuple(parts[-4:]))
    return header, rows


def fmt_number(value, dec):
    """A numeric field's value as the map file writes it: the field's own
    decimals, no leading blanks."""
    value = value or 0
    if dec == 0:
        return b"%d" % int(round(value))
    text = "%.*f" % (dec, value)
    if float(text) == 0:
        text = text.lstrip("-")
    return text.encode()


def field_decimals(table):
    return {f.name.upper(): f.decimal_count for f in table.fields}


# ------------------------------------------- the upper-casing of the program

_UPPER = bytearray(range(256))
for _c in range(ord("a"), ord("z") + 1):
    _UPPER[_c] = _c - 32
for _src, _dst in ((0x81, 0x9A), (0x82, 0x90), (0x84, 0x8E), (0x86, 0x8F),
                   (0x87, 0x80), (0x91, 0x92), (0x94, 0x99), (0xA5, 0xA4),
                   (0xE0, 0xC0), (0xF8, 0xD8)):
    _UPPER[_src] = _dst
for _off in range(0xE2, 0xF0):
    _UPPER[_off] = _off - 0x20
for _off in range(0xF1, 0xF7):
    _UPPER[_off] = _off - 0x20
for _off in range(0xFA, 0xFF):
    _UPPER[_off] = _off - 0x20


def upper(data):
    return bytes(data).translate(bytes(_UPPER))


def expected_overlay(basemap_rows, citedj_width, journals):
    """Which base-map row each group of references weights, and with which
    count.  journals: the upper-cased journal of every reference (bytes, as
    in cr1).  Groups are keyed on the first 20 characters; a group weights
    the first base-map row, in the order of the upper-cased label and then
    of the record number, whose label agrees with the key over the shorter
    of the two lengths.  Returns {record index: n}."""
    groups = {}
    for j in journals:
        key = j.ljust(40)[:20]
        groups[key] = groups.get(key, 0) + 1
    order = sorted(range(len(basemap_rows)),
                   key=lambda i: (upper(basemap_rows[i]).ljust(citedj_width), i))
    keys_sorted = [upper(basemap_rows[i]).ljust(citedj_width) for i in order]
    m = min(20, citedj_width)
    weighted = {}
    for key in sorted(groups):
        for pos, label in enumerate(keys_sorted):
            if label[:m] == key[:m]:
                weighted[order[pos]] = groups[key]
                break
    return weighted


def weight_of(n):
    return math.log(n + 1) / math.log(4)


# ------------------------------------------------------------ writing

def write_dbase3(path, fields, rows, deleted=(), with_offsets=False, eof_byte=False,
                 language_driver=0):
    """A plain dBASE III table writer: header, descriptors, 0x0D, records.
    Character values are blank padded on the right, numbers right-aligned
    with the field's decimals.  with_offsets stores each field's offset in
    descriptor bytes 12-15 as some writers do; eof_byte appends 0x1A."""
    today = datetime.date.today()
    headerlen = 32 * len(fields) + 33
    recordlen = 1 + sum(f[2] for f in fields)
    out = bytearray()
    out += struct.pack("<BBBBIHH", 0x03, today.year - 1900, today.month, today.day,
                       len(rows), headerlen, recordlen)
    out += bytes(17) + bytes([language_driver]) + bytes(2)
    offset = 1
    for name, ftype, width, dec in fields:
        desc = name.encode().ljust(11, b"\0") + ftype.encode()
        desc += struct.pack("<I", offset if with_offsets else 0)
        desc += bytes([width, dec]) + bytes(14)
        out += desc
        offset += width
    out += b"\r"
    for i, row in enumerate(rows):
        out += b"*" if i in deleted else b" "
        for (name, ftype, width, dec), value in zip(fields, row):
            if ftype == "C":
                data = value.encode("latin-1") if isinstance(value, str) else value
                out += data[:width].ljust(width)
            else:
                out += (b"%.*f" % (dec, value)).rjust(width)
    if eof_byte:
        out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


# The fixture's base map: some labels are journals the fixture cites (in
# another case than the references), some are not; one row is marked deleted.
FIXTURE_MAP_ROWS = [
    (1, "J Am Soc Inf Sci Tec", "Journal of the American Society for Information Science and Technology",
     0.1234, -0.5, 0.01, 0, 3, 7, 10, 20, 30),
    (2, "Scientometrics", "Scientometrics", -1.1, 0.25, 0.01, 0, 2, 2, 200, 100, 50),
    (3, "J INFORMETR", "Journal of Informetrics", 0.9876, 0.4321, 0.01, 0, 2, 2, 200, 100, 50),
    (4, "Gadget Lett", "Gadget Letters, Series A", 0.5, 0.5, 0.01, 0, 1, 5, 1, 1, 1),
    (5, "NATURE", "Nature", -0.2, 1.1, 0.01, 0, 4, 4, 12, 34, 56),
    (6, "Res Policy", "Research Policy", 1.2, -0.75, 0.01, 0, 5, 3, 90, 90, 90),
    (7, "Science", "Science", 0.0, 0.0, 0.01, 0, 4, 4, 12, 34, 56),
    (8, "Soc Stud Sci", "Social Studies of Science", -1.05, -1.2, 0.01, 0, 5, 3, 90, 90, 90),
]
FIXTURE_MAP_DELETED = {4}  # NATURE


def write_fixture_basemap(path, **kw):
    write_dbase3(path, BASEMAP, FIXTURE_MAP_ROWS, FIXTURE_MAP_DELETED, **kw)


# ------------------------------------------------------------- running

def run_veltrax(veltrax, workdir, download, basemap):
    """Copy the download and the base map into an empty directory and run
    veltrax there with no input."""
    os.makedirs(workdir, exist_ok=True)
    shutil.copyfile(download, os.path.join(workdir, "data.txt"))
    shutil.copyfile(basemap, os.path.join(workdir, "cited.dbf"))
    with open(os.path.join(workdir, "console.log"), "wb") as log:
        proc = subprocess.run([os.path.abspath(veltrax)], cwd=workdir, stdin=subprocess.DEVNULL,
                              stdout=log, stderr=subprocess.STDOUT, timeout=300)
    return proc.returncode
