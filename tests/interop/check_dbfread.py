"""Read every table of a finished run with python3-dbfread and compare what
it sees with the structures the tables are made with, with the program's
own text files, and with values known from the download.

usage: check_dbfread.py fixture|shared RUNDIR
RUNDIR holds data.txt, cited.dbf and everything one veltrax run wrote.
"""

import datetime
import os
import re
import sys

import dbfread

import interop_lib as lib
from interop_lib import b, check_equal, verdict

TABLES = ["data", "core", "au", "af", "em", "cs", "csau", "cr", "de", "id", "wc",
          "wc10", "cr1", "overlay", "temp"]


# ------------------------------------------------------------ structure

def check_structure(run, name):
    path = os.path.join(run, name + ".dbf")
    tag = "%s [%s]" % (name, os.path.basename(run))
    try:
        # As a user would open it: encoding guessed from the header,
        # undecodable bytes replaced, memo read through the .dbt.
        plain = dbfread.DBF(path, load=True, char_decode_errors="replace")
    except Exception as exc:  # noqa: BLE001 - any refusal is the finding
        verdict(tag + " opens with dbfread", False, "%s: %s" % (type(exc).__name__, exc))
        return None
    verdict(tag + " opens with dbfread", True)
    want = lib.STRUCTURES[name]
    if name == "overlay":
        base = dbfread.DBF(os.path.join(run, "cited.dbf"))
        want = [(f.name.upper(), f.type, f.length, f.decimal_count) for f in base.fields]
    got = [(f.name, f.type, f.length, f.decimal_count) for f in plain.fields]
    check_equal(tag + " fields (name, type, width, decimals)", got, want)
    h = plain.header
    memo = any(f[1] == "M" for f in want)
    check_equal(tag + " version byte", h.dbversion, 0x83 if memo else 0x03)
    check_equal(tag + " header length", h.headerlen, 32 * len(want) + 33)
    check_equal(tag + " record length", h.recordlen, 1 + sum(f[2] for f in want))
    check_equal(tag + " record count = live + deleted records",
                h.numrecords, len(plain.records) + len(plain.deleted))
    today = datetime.date.today()
    verdict(tag + " date of last update is today",
            plain.date is not None and abs((plain.date - today).days) <= 1,
            "date %r" % (plain.date,))
    size = os.path.getsize(path)
    check_equal(tag + " file size", size, h.headerlen + h.numrecords * h.recordlen)
    if memo:
        verdict(tag + " memo file found by dbfread",
                plain.memofilename is not None and plain.memofilename.endswith(".dbt"),
                repr(plain.memofilename))
    return plain


# ----------------------------------------------------- rules of the import

def nonempty(text):
    return len(text) > 0 and text[0] > 0x20


def split_items(value, width, item_width):
    """The rows a list field gives: items separated by ';' and one more
    character; an empty value gives none."""
    v = value.ljust(width)
    rows = []
    if not nonempty(v.rstrip(b" ")):
        return rows
    if b";" not in v:
        return [(v.rstrip(b" ")[:item_width], 1)]
    pos = 0
    while b";" in v:
        pos += 1
        i = v.index(b";")
        rows.append((v[:i][:item_width], pos))
        v = v[i + 2:]
    if nonempty(v.rstrip(b" ")):
        pos += 1
        rows.append((v[:item_width], pos))
    return [(item.rstrip(b" "), p) for item, p in rows]


_NUM = re.compile(rb"[ \t]*([+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?)")


def val(text):
    m = _NUM.match(text)
    return float(m.group(1)) if m else 0.0


def journal_of(ref):
    """The cited journal of a reference text (without its DOI part)."""
    journal = b""
    if b"," in ref:
        rest = ref[ref.index(b",") + 2:]
        year_first = None
        if ref[:2] in (b"19", b"20"):
            year_first = rest.split(b",")[0]
        if b"," in rest:
            journal = rest[rest.index(b",") + 2:].split(b",")[0]
        if year_first is not None and nonempty(year_first):
            journal = year_first
    journal = journal.rstrip(b" ")
    if val(journal[-4:]) > 0:
        if val(journal) > 0:
            journal = b"PATENT"
        else:
            journal = journal[:-4].rstrip(b" ")
    journal = journal[:40]
    cut = journal.find(b"   ")
    if cut >= 0:
        journal = journal[:cut]
    return journal.rstrip(b" ")


# ------------------------------------------------------------ the checks

def rows(run, name):
    return lib.records_in_order(lib.open_table(os.path.join(run, name + ".dbf")))


def live(run, name):
    return [r for deleted, r in rows(run, name) if not deleted]


def check_core_and_texts(run, tag):
    core = live(run, "core")
    batch = lib.text_lines(os.path.join(run, "batch.txt"))
    check_equal(tag + " core rows = lines of batch.txt", len(core), len(batch))
    check_equal(tag + " core keys are n1, n2, ... in order",
                [b(r["NR"]) for r in core], [b"n%d" % (i + 1) for i in range(len(core))])
    check_equal(tag + " batch.txt key column = core keys",
                [line.split(b"|")[5] for line in batch], [b(r["NR"]) for r in core])

    # The memo: every abstract of abstract.txt is the memo text of its paper
    # (stored with the blanks of the last line's padding), and every other
    # paper has none.
    data = lib.read_bytes(os.path.join(run, "abstract.txt"))
    listed = {}
    lines = data.split(b"\r\n") if data else []
    for line in lines:
        listed[line[:8]] = line[10:]
    verdict(tag + " abstract.txt lines are key, '| ', abstract",
            all(line[8:10] == b"| " for line in lines) and len(listed) == len(lines),
            repr([line[:12] for line in lines if line[8:10] != b"| "][:3]))
    bad = []
    for r in core:
        key = b(r["NR"]).ljust(8)
        memo = b(r["AB"])
        if key in listed:
            if memo.rstrip(b" ") != listed[key]:
                bad.append(key)
        elif nonempty(memo.rstrip(b" ")):
            bad.append(key)
    verdict(tag + " core memo AB (through core.dbt) = abstract.txt, %d abstracts" % len(listed),
            not bad and len(listed) == sum(1 for r in core if nonempty(b(r["AB"]).rstrip(b" "))),
            "papers differing: %r" % bad[:5])
    return core


def check_lists(run, tag, core):
    for table, field, width, item in (("de", "DE", 254, 80), ("id", "ID", 254, 80),
                                      ("wc", "WC", 254, 60)):
        want = []
        for r in core:
            for text, pos in split_items(b(r[field]), width, item):
                want.append((b(r["NR"]), text, pos))
        item_field = "WC" if table == "wc" else "AU"
        pos_field = "WCNR" if table == "wc" else "AUNR"
        got = [(b(r["NR"]), b(r[item_field]), r[pos_field]) for r in live(run, table)]
        check_equal("%s %s rows = items of core.%s" % (tag, table, field.lower()), got, want)


def check_wc10(run, tag):
    wc10 = rows(run, "wc10")
    check_equal(tag + " wc10 has 224 live rows", [d for d, _ in wc10], [False] * 224)
    names = [b(r["SC"]) for _, r in wc10]
    verdict(tag + " wc10 names ascend, ACOUSTICS .. ZOOLOGY",
            names == sorted(names) and len(set(names)) == 224 and names[0] == b"ACOUSTICS"
            and names[-1] == b"ZOOLOGY", repr(names[:3]))
    counts = [r["NUMBER"] or 0 for _, r in wc10]
    vec = lib.read_bytes(os.path.join(run, "wc10.vec")).split(b"\n")
    check_equal(tag + " wc10.vec frame", (vec[0], vec[1], vec[-1], len(vec)),
                (b"", b"*Vertices 224", b"", 227))
    check_equal(tag + " wc10 NUMBER = counts of wc10.vec", counts, [int(x) for x in vec[2:226]])
    # Each category text counts for the first listed name it begins (a
    # name it equals comes first); an empty text counts for nothing.
    want = [0] * 224
    for r in live(run, "wc"):
        text = lib.upper(b(r["WC"]).rstrip(b" "))
        if not text:
            continue
        for i, name in enumerate(names):
            if name.startswith(text):
                want[i] += 1
                break
    check_equal(tag + " wc10 NUMBER = wc rows per listed name", counts, want)
    return counts


def check_temp(run, tag):
    # The structure table is left holding the two rows wc10 was made from.
    check_equal(tag + " temp holds the structure rows of wc10",
                [(b(r["FIELD_NAME"]), b(r["FIELD_TYPE"]), r["FIELD_LEN"], r["FIELD_DEC"] or 0)
                 for r in live(run, "temp")],
                [(b"sc", b"c", 60, 0), (b"number", b"n", 6, 0)])


def check_references(run, tag):
    cr = live(run, "cr")
    cr1 = rows(run, "cr1")
    check_equal(tag + " cr1 rows = cr rows, none deleted", [d for d, _ in cr1], [False] * len(cr))
    check_equal(tag + " cr1 journal = upper-cased cr journal",
                [b(r["JOURNALCR"]) for _, r in cr1], [lib.upper(b(r["JOURNALCR"])) for r in cr])
    wrong = []
    for r in cr:
        text, journal, doi = b(r["CR"]), b(r["JOURNALCR"]), b(r["DOI"])
        if doi and not doi.startswith(b"DOI"):
            wrong.append(("doi", text, doi))
        if len(text) < 90 and journal != journal_of(text):
            wrong.append(("journal", text, journal))
    verdict(tag + " cr journal and DOI follow from the reference text (%d rows)" % len(cr),
            not wrong, repr(wrong[:3]))
    return cr, [b(r["JOURNALCR"]) for _, r in cr1]


def check_overlay(run, tag, journals):
    base_table = lib.open_table(os.path.join(run, "cited.dbf"))
    base = lib.records_in_order(base_table)
    table = lib.open_table(os.path.join(run, "overlay.dbf"))
    overlay = lib.records_in_order(table)
    header, lines = lib.cited_txt_rows(os.path.join(run, "cited.txt"))
    check_equal(tag + " cited.txt header", header, b"id,label,description,x,y,normalized weight,cluster")
    check_equal(tag + " overlay rows = lines of cited.txt - 1", len(overlay), len(lines))
    check_equal(tag + " overlay deletion marks = base map's", [d for d, _ in overlay], [d for d, _ in base])
    dec = lib.field_decimals(table)
    got = [(lib.fmt_number(r["ID"], dec["ID"]), b(r["CITEDJ"]), b(r["TITLE"]),
            lib.fmt_number(r["X"], dec["X"]), lib.fmt_number(r["Y"], dec["Y"]),
            lib.fmt_number(r["WEIGHT"], dec["WEIGHT"]), lib.fmt_number(r["BLONDEL"], dec["BLONDEL"]))
           for _, r in overlay]
    check_equal(tag + " overlay ID/CITEDJ/TITLE/X/Y/WEIGHT/BLONDEL = columns of cited.txt",
                got, [tuple(line) for line in lines])

    width = next(f.length for f in base_table.fields if f.name.upper() == "CITEDJ")
    weighted = lib.expected_overlay([b(r["CITEDJ"]) for _, r in base], width, journals)
    want, got = [], []
    for i, ((_, br), (_, orow)) in enumerate(zip(base, overlay)):
        n = weighted.get(i, 0)
        if n:
            want.append((b(br["CITEDJ"]), n, lib.fmt_number(lib.weight_of(n), dec["WEIGHT"]),
                         br["CLUSTER"], br["BLONDEL"], br["RED"], br["GREEN"], br["BLUE"]))
        else:
            want.append((b"", 0, lib.fmt_number(0.01, dec["WEIGHT"]), 1000, 1000, 235, 235, 235))
        got.append((b(orow["CITEDJ"]), orow["NPUBL"] or 0, lib.fmt_number(orow["WEIGHT"], dec["WEIGHT"]),
                    orow["CLUSTER"], orow["BLONDEL"], orow["RED"], orow["GREEN"], orow["BLUE"]))
    check_equal(tag + " overlay weights the first matching base-map row of each journal group "
                "(%d matched)" % len(weighted), got, want)
    same = all(b(br["TITLE"]) == b(orow["TITLE"]) and br["X"] == orow["X"] and br["Y"] == orow["Y"]
               and br["ID"] == orow["ID"] for (_, br), (_, orow) in zip(base, overlay))
    verdict(tag + " overlay keeps ID, TITLE, X, Y of the base map", same)
    return weighted


def check_fixture(run, core):
    tag = "fixture"
    check_equal(tag + " core spot values",
                [(b(r["NR"]), b(r["SO"]), b(r["PY"]), b(r["VL"]), b(r["BP"]), b(r["EP"]), b(r["PG"]),
                  b(r["J9"]), r["TC"], r["NREF"], b(r["UT"]), b(r["LA"]), b(r["DT"])) for r in core],
                [(b"n1", b"JOURNAL OF INFORMETRICS", b"2015", b"9", b"301", b"315", b"15",
                  b"J INFORMETR", 12, 5, b"WOS:000354012300007", b"English", b"Article"),
                 (b"n2", b"SCIENTOMETRICS", b"2016", b"107", b"45", b"62", b"18",
                  b"SCIENTOMETRICS", 3, 4, b"WOS:000372937900004", b"English", b"Article"),
                 (b"n3", b"SCIENCE & PUBLIC POLICY", b"2017", b"44", b"289", b"290", b"2",
                  b"SCI PUBL POLICY", 0, 2, b"WOS:000404012000001", b"English", b"Editorial Material")])
    check_equal(tag + " core title joined over two lines", b(core[0]["TI"]),
                b"Journal overlap maps as indicators of interdisciplinarity: a comparison "
                b"of citing and cited perspectives")
    check_equal(tag + " core memo of a four-line abstract", b(core[0]["AB"]).rstrip(b" "),
                b"Overlay maps place the journals cited by a set of papers on a base map of all "
                b"journals. We compare the diversity of the cited journals with the diversity of "
                b"the citing journals for 1,200 papers and show that both measures rank research "
                b"groups alike.")
    check_equal(tag + " core memo of a paper without abstract", core[2]["AB"], None)
    check_equal(tag + " au rows", [(b(r["NR"]), b(r["AU"]), r["AUNR"]) for r in live(run, "au")],
                [(b"n1", b"Lindqvist, AM", 1), (b"n1", b"Okafor, C", 2), (b"n2", b"Brandt, K", 1),
                 (b"n2", b"Sato, H", 2), (b"n2", b"Mueller, J", 3), (b"n3", b"Haddad, R", 1)])
    check_equal(tag + " af rows", [(b(r["NR"]), b(r["AU"]), r["AUNR"]) for r in live(run, "af")],
                [(b"n1", b"Lindqvist, Anna Maria", 1), (b"n1", b"Okafor, Chidi", 2),
                 (b"n2", b"Brandt, Klaus", 1), (b"n2", b"Sato, Hiroshi", 2),
                 (b"n2", "M\u00fcller, Jonas".encode(), 3)])
    check_equal(tag + " em rows", [(b(r["NR"]), b(r["AU"]), r["AUNR"]) for r in live(run, "em")],
                [(b"n1", b"anna.lindqvist@statistik.uu.se; c.okafor@unilag.edu.ng", 1),
                 (b"n2", b"k.brandt@cwts.leidenuniv.nl", 1)])
    check_equal(tag + " cs rows", [(b(r["NR"]), r["CSNR"], b(r["CS"]), b(r["COUNTRY"])) for r in live(run, "cs")],
                [(b"n1", 1, b"Uppsala Univ, Dept Stat, Uppsala, Sweden", b"Sweden"),
                 (b"n1", 2, b"Univ Lagos, Dept Comp Sci, Lagos, Nigeria", b"Nigeria"),
                 (b"n2", 1, b"Leiden Univ, CWTS, Leiden, Netherlands", b"Netherlands"),
                 (b"n2", 2, b"Indiana Univ, Sch Informat, Bloomington, IN 47405 USA", b"USA"),
                 (b"n2", 999, b"Univ Amsterdam, Fac Sci, Amsterdam, Netherlands", b"Netherlands"),
                 (b"n3", 1, b"Natl Res Council, Beirut, Lebanon", b"Lebanon")])
    check_equal(tag + " csau rows", [(b(r["NR"]), r["AFNR"], r["CSNR"]) for r in live(run, "csau")],
                [(b"n1", 1, 1), (b"n1", 2, 1), (b"n2", 1, 1), (b"n2", 2, 1), (b"n2", 3, 1)])
    check_equal(tag + " cr rows", [(b(r["NR"]), b(r["CR"]), b(r["JOURNALCR"]), b(r["DOI"]))
                                   for r in live(run, "cr")],
                [(b"n1", b"Hallowbrand L, 2009, J AM SOC INF SCI TEC, V60, P348", b"J AM SOC INF SCI TEC",
                  b"DOI 10.1002/asi.20967"),
                 (b"n1", b"Tebrun I, 2010, SCIENTOMETRICS, V82, P263", b"SCIENTOMETRICS",
                  b"DOI 10.1007/s11192-009-0041-y"),
                 (b"n1", b"Corvanth A, 2007, J R SOC INTERFACE, V4, P707", b"J R SOC INTERFACE",
                  b"DOI 10.1098/rsif.2007.0213"),
                 (b"n1", b"Fennic AL, 2009, SCIENTOMETRICS, V81, P719", b"SCIENTOMETRICS",
                  b"DOI 10.1007/s11192-008-2197-2"),
                 (b"n1", b"Osterby L, 2010, J INFORMETR, V4, P629", b"J INFORMETR",
                  b"DOI 10.1016/j.joi.2010.07.002"),
                 (b"n2", b"Osterby L, 2011, J INFORMETR, V5, P37", b"J INFORMETR",
                  b"DOI 10.1016/j.joi.2010.08.001"),
                 (b"n2", b"Hallowbrand L, 2012, J AM SOC INF SCI TECHNOL, V63, P2299",
                  b"J AM SOC INF SCI TECHNOL", b""),
                 (b"n2", b"Vask HF, 2010, J INFORMETR, V4, P265", b"J INFORMETR",
                  b"DOI 10.1016/j.joi.2010.01.002"),
                 (b"n2", b"Dunmoore E, 1972, SCIENCE, V178, P471", b"SCIENCE",
                  b"DOI 10.1126/science.178.4060.471"),
                 (b"n3", b"Trelny KW, 2005, SCIENTOMETRICS, V64, P351", b"SCIENTOMETRICS",
                  b"DOI 10.1007/s11192-005-0255-6"),
                 (b"n3", b"Tebrun I, 2012, RES POLICY, V41, P1262", b"RES POLICY",
                  b"DOI 10.1016/j.respol.2012.03.015")])
    check_equal(tag + " batch.txt", lib.read_bytes(os.path.join(run, "batch.txt")),
                b"\njournal of informetrics|2015|9|301|lindqvist am|n1|"
                b"\nscientometrics|2016|107|45|brandt k|n2|"
                b"\nsci publ policy|2017|44|289|haddad r|n3|")


def check_fixture_tail(run, counts, weighted):
    tag = "fixture"
    check_equal(tag + " wc10 counts of the four categories",
                {i + 1: c for i, c in enumerate(counts) if c},
                {40: 2, 107: 2, 114: 1, 190: 1})
    # Map rows (0-based): J Am Soc Inf Sci Tec 2 (TEC and TECHNOL agree in
    # their first 20 characters), Scientometrics 3, J INFORMETR 3,
    # Res Policy 1, Science 1.
    check_equal(tag + " overlay counts per base-map row", weighted, {0: 2, 1: 3, 2: 3, 5: 1, 6: 1})
    _, lines = lib.cited_txt_rows(os.path.join(run, "cited.txt"))
    check_equal(tag + " cited.txt first and fourth rows", [lines[0], lines[3]],
                [(b"1", b"J Am Soc Inf Sci Tec",
                  b"Journal of the American Society for Information Science and Technology",
                  b"0.1234", b"-0.5000", b"0.7925", b"7"),
                 (b"4", b"", b"Gadget Letters, Series A", b"0.5000", b"0.5000", b"0.0100", b"1000")])


def check_shared(run, core):
    """Spot values of a real download, from its own lines: the author rows
    of every paper whose author lines are all short enough not to be cut."""
    tag = "shared"
    lines = lib.read_bytes(os.path.join(run, "data.txt")).split(b"\n")
    papers, current, group = [], None, None
    for line in lines:
        line = line.rstrip(b"\r")
        t = line[:3]
        if t == b"PT ":
            current = {"AU": [], "long": False}
            papers.append(current)
            group = None
            continue
        if current is None:
            continue
        if t == b"   " and group is not None:
            pass
        elif t == b"AU ":
            group = "AU"
        else:
            group = None
            continue
        if len(line) > 98:
            current["long"] = True
        current["AU"].append(line[3:].rstrip(b" ")[:80].rstrip(b" "))
    check_equal(tag + " core rows = PT lines of the download", len(core), len(papers))
    au = live(run, "au")
    by_paper = {}
    for r in au:
        by_paper.setdefault(b(r["NR"]), []).append((b(r["AU"]), r["AUNR"]))
    checked = bad = 0
    for i, p in enumerate(papers):
        if p["long"]:
            continue
        checked += 1
        want = [(name, k + 1) for k, name in enumerate(p["AU"])]
        if by_paper.get(b"n%d" % (i + 1), []) != want:
            bad += 1
    verdict(tag + " au rows = author lines of the download (%d papers)" % checked,
            bad == 0 and checked > 0, "%d papers differ" % bad)
    cs = live(run, "cs")
    keys = {b(r["NR"]) for r in core}
    verdict(tag + " cs rows belong to papers and carry a number",
            all(b(r["NR"]) in keys and r["CSNR"] is not None and r["CSNR"] >= 1 for r in cs), "")
    verdict(tag + " cs country is the last part of the address or USA",
            all(b(r["COUNTRY"]) == b"USA" or b(r["CS"]).endswith(b(r["COUNTRY"])) for r in cs),
            repr([(b(r["CS"]), b(r["COUNTRY"])) for r in cs
                  if not (b(r["COUNTRY"]) == b"USA" or b(r["CS"]).endswith(b(r["COUNTRY"])))][:3]))


def main():
    kind, run = sys.argv[1], sys.argv[2]
    tag = kind
    for name in TABLES:
        check_structure(run, name)
    core = check_core_and_texts(run, tag)
    check_lists(run, tag, core)
    counts = check_wc10(run, tag)
    check_temp(run, tag)
    cr, journals = check_references(run, tag)
    weighted = check_overlay(run, tag, journals)
    if kind == "fixture":
        check_fixture(run, core)
        check_fixture_tail(run, counts, weighted)
    else:
        check_shared(run, core)
    lib.finish()


if __name__ == "__main__":
    main()
