"""Base maps written by other programs: run veltrax on the fixture download
with each and check that the map file lists the base map's rows, with
their labels, titles and coordinates.  Prints a byte summary of each
writer's file beside that of the overlay veltrax copied from it.

usage: check_basemaps.py VELTRAX SCRATCHDIR
"""

import csv
import os
import shutil
import struct
import subprocess
import sys

import interop_lib as lib
from interop_lib import b, check_equal, verdict

# A row the fixture does not cite, with a non-ASCII title: each writer
# stores it in its own character set.
EXTRA_ROW = (9, "Rev Econ Polit", "Revue d'\u00e9conomie politique", 0.75, -0.25, 0.01, 0, 6, 6,
             128, 64, 32)


def summary(path):
    """What a dBASE writer chose where the format leaves room."""
    data = lib.read_bytes(path)
    version, yy, mm, dd, count, hlen, rlen = struct.unpack("<BBBBIHH", data[:12])
    nfields = (hlen - 33) // 32
    offsets, names = [], []
    for i in range(nfields):
        d = data[32 + 32 * i:64 + 32 * i]
        names.append(d[:11].split(b"\0")[0].decode("latin-1"))
        offsets.append(struct.unpack("<I", d[12:16])[0])
    end = hlen + count * rlen
    tail = data[end:]
    first = data[hlen:hlen + rlen]
    # The first numeric field after the character fields: X.
    pos, xraw, craw = 1, b"", b""
    for i in range(nfields):
        d = data[32 + 32 * i:64 + 32 * i]
        width = d[16] + (d[17] << 8 if d[11:12] == b"C" else 0)
        if names[i].upper() == "X":
            xraw = first[pos:pos + width]
        if names[i].upper() == "CITEDJ":
            craw = first[pos:pos + width]
        pos += width
    return [
        "version byte 0x%02x, date bytes %d-%d-%d (year byte %d), %d records, header %d, record %d"
        % (version, yy, mm, dd, yy, count, hlen, rlen),
        "header bytes 12-31: %s" % data[12:32].hex(" "),
        "terminator after descriptors: 0x%02x at %d (header length %d)"
        % (data[32 + 32 * nfields], 32 + 32 * nfields, hlen),
        "field names: %s" % " ".join(names),
        "descriptor bytes 12-15 (field offset): %s" % (" ".join(str(o) for o in offsets)),
        "after the last record: %s" % (tail.hex(" ") if tail else "nothing (file ends)"),
        "first record: CITEDJ %r, X %r" % (craw, xraw),
    ] + (["title of row 9 stored as %r" % data[data.find(b"Revue d'"):data.find(b"Revue d'") + 16]]
         if b"Revue d'" in data else [])


def check_gdal_reads_overlay(run, label, base, map_rows):
    """GDAL's reader on the overlay veltrax wrote: the rows it gives, as
    CSV, are the lines of the map file.  GDAL leaves out records marked
    deleted, which the map file lists like any other."""
    out = os.path.join(run, "overlay-gdal.csv")
    proc = subprocess.run(["ogr2ogr", "-f", "CSV", out, os.path.join(run, "overlay.dbf")],
                          capture_output=True, text=True)
    if not verdict("[%s] GDAL reads overlay.dbf" % label, proc.returncode == 0, proc.stderr.strip()[:300]):
        return
    with open(out, newline="", encoding="latin-1") as f:
        rows = list(csv.DictReader(f))
    got = [tuple(r[k].encode("latin-1") for k in ("ID", "CITEDJ", "TITLE", "X", "Y", "WEIGHT", "BLONDEL"))
           for r in rows]
    want = [tuple(line) for (deleted, _), line in zip(base, map_rows) if not deleted]
    check_equal("[%s] GDAL's rows of overlay.dbf = cited.txt lines of live rows" % label, got, want)


def write_gdal_map(scratch):
    """cited.dbf from a CSV by GDAL's Shapefile driver (a layer without
    geometry gives the .dbf alone); field types and widths from a .csvt."""
    src = os.path.join(scratch, "gdal-src")
    out = os.path.join(scratch, "gdal-out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(src, exist_ok=True)
    names = [f[0].lower() for f in lib.BASEMAP]
    with open(os.path.join(src, "cited.csv"), "w", newline="", encoding="utf-8") as f:
        w = csv.writer(f)
        w.writerow(names)
        for row in lib.FIXTURE_MAP_ROWS + [EXTRA_ROW]:
            w.writerow(row)
    types = []
    for name, ftype, width, dec in lib.BASEMAP:
        if ftype == "C":
            types.append('"String(%d)"' % width)
        elif dec:
            types.append('"Real(%d.%d)"' % (width, dec))
        else:
            types.append('"Integer(%d)"' % width)
    with open(os.path.join(src, "cited.csvt"), "w") as f:
        f.write(",".join(types) + "\n")
    proc = subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", out, os.path.join(src, "cited.csv")],
                          capture_output=True, text=True)
    path = os.path.join(out, "cited.dbf")
    ok = proc.returncode == 0 and os.path.isfile(path)
    verdict("ogr2ogr writes cited.dbf from a CSV", ok, proc.stderr.strip()[:300])
    return path if ok else None


def check_map(veltrax, scratch, label, basemap):
    run = os.path.join(scratch, "run-" + label)
    shutil.rmtree(run, ignore_errors=True)
    rc = lib.run_veltrax(veltrax, run, os.path.join(lib.FIXTURE_DIR, "data.txt"), basemap)
    if not verdict("[%s] veltrax runs with this base map" % label, rc == 0, "exit code %d" % rc):
        return
    table = lib.open_table(basemap)
    base = lib.records_in_order(table)
    dec = lib.field_decimals(table)
    name = {f.name.upper(): f.name for f in table.fields}
    width = next(f.length for f in table.fields if f.name.upper() == "CITEDJ")
    journals = [b(r["JOURNALCR"]) for _, r in
                lib.records_in_order(lib.open_table(os.path.join(run, "cr1.dbf")))]
    weighted = lib.expected_overlay([b(r[name["CITEDJ"]]) for _, r in base], width, journals)

    def num(r, field, value=None):
        return lib.fmt_number(r[name[field]] if value is None else value, dec[field])

    want = []
    for i, (_, r) in enumerate(base):
        n = weighted.get(i, 0)
        want.append((num(r, "ID"), b(r[name["CITEDJ"]]) if n else b"", b(r[name["TITLE"]]),
                     num(r, "X"), num(r, "Y"),
                     num(r, "WEIGHT", lib.weight_of(n) if n else 0.01),
                     num(r, "BLONDEL") if n else b"1000"))
    header, got = lib.cited_txt_rows(os.path.join(run, "cited.txt"))
    check_equal("[%s] cited.txt header" % label, header,
                b"id,label,description,x,y,normalized weight,cluster")
    check_equal("[%s] cited.txt lists the %d base-map rows with ids, labels, titles, x, y, "
                "weights and clusters" % (label, len(base)), [tuple(g) for g in got], want)
    verdict("[%s] cited.txt has no 0x1A and no carriage return" % label,
            b"\x1a" not in lib.read_bytes(os.path.join(run, "cited.txt"))
            and b"\r" not in lib.read_bytes(os.path.join(run, "cited.txt")))
    if shutil.which("ogr2ogr"):
        check_gdal_reads_overlay(run, label, base, got)
    for line in summary(basemap):
        print("INFO [%s] base map: %s" % (label, line))
    for line in summary(os.path.join(run, "overlay.dbf")):
        print("INFO [%s] overlay written by veltrax: %s" % (label, line))
    return weighted


def main():
    veltrax, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)

    plain = os.path.join(scratch, "handmade-plain.dbf")
    lib.write_dbase3(plain, lib.BASEMAP, lib.FIXTURE_MAP_ROWS + [EXTRA_ROW], lib.FIXTURE_MAP_DELETED)
    check_map(veltrax, scratch, "handmade, no offsets, no end byte", plain)

    marked = os.path.join(scratch, "handmade-marked.dbf")
    lib.write_dbase3(marked, lib.BASEMAP, lib.FIXTURE_MAP_ROWS + [EXTRA_ROW], lib.FIXTURE_MAP_DELETED,
                     with_offsets=True, eof_byte=True, language_driver=0x03)
    check_map(veltrax, scratch, "handmade, offsets, 0x1A end byte, code page byte", marked)

    shared = os.path.join(lib.SHARED_DIR, "basemap", "cited.dbf")
    if os.path.isfile(shared):
        weighted = check_map(veltrax, scratch, "shared basemap", shared)
        verdict("[shared basemap] some fixture journals are on it", bool(weighted))
    else:
        print("SKIP shared basemap: ../shared is absent")

    if shutil.which("ogr2ogr"):
        gdal = write_gdal_map(scratch)
        if gdal:
            t = lib.open_table(gdal)
            check_equal("[gdal] field types, widths and decimals as asked",
                        [(f.name.upper(), f.type, f.length, f.decimal_count) for f in t.fields],
                        lib.BASEMAP)
            check_map(veltrax, scratch, "gdal", gdal)
    else:
        verdict("ogr2ogr is installed", False)
    lib.finish()


if __name__ == "__main__":
    main()
