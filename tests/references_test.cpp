// Pass 4: cited references into `cr` with their journal and DOI part.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "import/import.hpp"
#include "platform/console.hpp"
#include "tests/support.hpp"

namespace {

struct CrRow {
  std::string nr, cr, journal, doi;
  bool operator==(const CrRow&) const = default;
};
std::ostream& operator<<(std::ostream& o, const CrRow& r) {
  return o << "{" << r.nr << ", '" << r.cr << "', '" << r.journal << "', '" << r.doi << "'}";
}

// Loads the download (lines joined with LF), runs passes 1 and 4 on it.
void import_references(const std::vector<std::string>& lines) {
  vxt::load_download(vxt::lf_lines(lines));
  vx::import::papers();
  vx::import::references();
}

std::vector<CrRow> cr_rows() {
  vxt::Dbf cr = vxt::read_dbf("cr.dbf");
  EXPECT_TRUE(cr.ok);
  std::vector<CrRow> out;
  for (std::uint32_t r = 1; r <= cr.count; ++r)
    out.push_back({cr.get(r, "NR"), cr.get(r, "CR"), cr.get(r, "JOURNALCR"), cr.get(r, "DOI")});
  return out;
}

class ReferencesTest : public ::testing::Test {
 protected:
  void SetUp() override { vx::console::set_echo(false); }
  void TearDown() override { vx::console::set_echo(true); }
};

// One reference line in one record: its row.
TEST_F(ReferencesTest, OneReferenceLine) {
  struct Case {
    std::string line, cr, journal, doi;
  };
  const std::string ninety(90, 'R');
  const std::vector<Case> cases = {
      {"SMITH J, 1999, J APPL STUD, V12, P34, DOI 10.1000/jas.12.34",
       "SMITH J, 1999, J APPL STUD, V12, P34", "J APPL STUD", "DOI 10.1000/jas.12.34"},
      {"1999, J APPL STUD, V12, P34", "1999, J APPL STUD, V12, P34", "J APPL STUD", ""},
      {"2005, ANNU REP", "2005, ANNU REP", "ANNU REP", ""},
      {"KATO T, 1995, 4567", "KATO T, 1995, 4567", "PATENT", ""},
      {"LEE K, 2001, P INT C MECH 2001, P17", "LEE K, 2001, P INT C MECH 2001, P17", "P INT C MECH", ""},
      {"DOE J, 1987, REPORT 12, P3", "DOE J, 1987, REPORT 12, P3", "REPORT 12", ""},
      {"SMITH J, 1999", "SMITH J, 1999", "", ""},
      {"ANONYMOUS", "ANONYMOUS", "", ""},
      {"SMITH J, 1999, J APPL STUD   SUPPL, V12", "SMITH J, 1999, J APPL STUD   SUPPL, V12", "J APPL STUD", ""},
      // A year first, but the first comma part of the rest begins with a
      // blank: it counts as empty and the second part stays.
      {"1999,  J APPL STUD, V12", "1999,  J APPL STUD, V12", "V12", ""},
      // The only comma ends the text: nothing follows it.
      {"SMITH J,", "SMITH J,", "", ""},
      // Shorter than four characters: the last four are the whole journal.
      {"KIM S, 2003, 123", "KIM S, 2003, 123", "PATENT", ""},
      {"KIM S, 2003, ABC", "KIM S, 2003, ABC", "ABC", ""},
      // A journal beyond 40 characters keeps its first 40.
      {"ROE R, 2010, ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKLMNOPQRSTUVWXYZ, V1",
       "ROE R, 2010, ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKLMNOPQRSTUVWXYZ, V1",
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKLM", ""},
      // A reference text beyond 90 characters keeps its first 90.
      {ninety + "XYZ", ninety, "", ""},
      {"SMITH J, 1999, J APPL STUD, V12, doi 10.1/x", "SMITH J, 1999, J APPL STUD, V12, doi 10.1/x",
       "J APPL STUD", ""},
      {"A B, 2001, J X, V1, DOI 10.1/a, DOI 10.1/b", "A B, 2001, J X, V1", "J X", "DOI 10.1/a, DOI 10.1/b"},
      {"SMITH J, 1999, J Appl Stud, V12", "SMITH J, 1999, J Appl Stud, V12", "J Appl Stud", ""},
      // The journal is taken from the text before its DOI part.
      {"SMITH J, 1999, J APPL STUD, DOI 10.1/x", "SMITH J, 1999, J APPL STUD", "J APPL STUD", "DOI 10.1/x"},
      // ", DOI" begins the DOI part only before a blank: a title that begins
      // with DOI is the journal, beside a real DOI too.
      {"BERG A, 1975, DOING PHENOMENOLOGY, P3", "BERG A, 1975, DOING PHENOMENOLOGY, P3", "DOING PHENOMENOLOGY", ""},
      {"KATO R, 2007, DOIS PONTOS, V4, P63, DOI 10.1000/dp.4.63", "KATO R, 2007, DOIS PONTOS, V4, P63",
       "DOIS PONTOS", "DOI 10.1000/dp.4.63"},
      // Any text that begins with "20" counts as beginning with a year.
      {"20 CENTURY, HIST REV, V3", "20 CENTURY, HIST REV, V3", "HIST REV", ""},
      {"2010, NATURE 2010, V3", "2010, NATURE 2010, V3", "NATURE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    vxt::ScratchDir dir;
    vxt::ReportLog log;
    import_references({"FN Clarivate", "VR 1.0", "PT J", "AU Smith, J", "CR " + c.line, "NR 1", "ER", "EF"});
    EXPECT_EQ(cr_rows(), (std::vector<CrRow>{{"n1", c.cr, c.journal, c.doi}}));
    EXPECT_TRUE(log.reports.empty());
  }
}

// Groups of reference lines: continuation lines, split lines, the DOI join
// and the paper keys.
TEST_F(ReferencesTest, ReferenceGroups) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<CrRow> rows;
  };
  const CrRow smith = {"n1", "SMITH J, 1999, J APPL STUD, V12, P34", "J APPL STUD", "DOI 10.1000/jas.12.34"};
  const std::vector<Case> cases = {
      {"each continuation line is a reference; an empty one gives a blank row",
       {"PT J", "CR A B, 2001, J X, V1", "   C D, 2002, J Y, V2", "", "   E F, 2003, J Z, V3", "NR 4",
        "   G H, 2004, J W, V4", "ER"},
       {{"n1", "A B, 2001, J X, V1", "J X", ""},
        {"n1", "C D, 2002, J Y, V2", "J Y", ""},
        {"n1", "", "", ""},
        {"n1", "E F, 2003, J Z, V3", "J Z", ""}}},
      {"a split line gives two rows and keeps its marker",
       {"PT J", "CR SMITH J, 1999, J APPL STUD, V12, P34, DOI 10.1000/ja|||", "   s.12.34", "ER"},
       {{"n1", "SMITH J, 1999, J APPL STUD, V12, P34", "J APPL STUD", "DOI 10.1000/ja|||"},
        {"n1", "s.12.34", "", ""}}},
      {"a reference ending in ', DOI' takes the DOI from the continuation line",
       {"PT J", "CR SMITH J, 1999, J APPL STUD, V12, P34, DOI", "   10.1000/jas.12.34  ",
        "   JONES A, 2000, NATURE, V1, P2", "ER"},
       {smith, {"n1", "JONES A, 2000, NATURE, V1, P2", "NATURE", ""}}},
      {"a reference ending in ', DOI' before a record start joins nothing",
       {"PT J", "CR A B, 2001, J X, V1, DOI", "PT J", "CR C D, 2002, J Y, V2", "ER"},
       {{"n1", "A B, 2001, J X, V1", "J X", "DOI"}, {"n2", "C D, 2002, J Y, V2", "J Y", ""}}},
      {"a reference ending in ', DOI' before another tag joins nothing",
       {"PT J", "CR A B, 2001, J X, V1", "   C D, 2002, J Y, DOI", "NR 2", "   E F, 2003, J Z, V3", "PT J",
        "CR G H, 2004, J W, V4"},
       {{"n1", "A B, 2001, J X, V1", "J X", ""},
        {"n1", "C D, 2002, J Y", "J Y", "DOI"},
        {"n2", "G H, 2004, J W, V4", "J W", ""}}},
      {"a title that begins with DOI before a DOI on the continuation line",
       {"PT J", "CR BERG A, 1975, DOING PHENOMENOLOGY, DOI", "   10.1000/dp.1", "ER"},
       {{"n1", "BERG A, 1975, DOING PHENOMENOLOGY", "DOING PHENOMENOLOGY", "DOI 10.1000/dp.1"}}},
      {"a reference ending in ', DOI' on the last line",
       {"PT J", "CR A B, 2001, J X, V1, DOI"},
       {{"n1", "A B, 2001, J X, V1", "J X", "DOI"}}},
      {"keys follow the records; lines before the first record give no row",
       {"FN Clarivate", "CR X Y, 1990, J Q, V1", "PT J", "CR A B, 2001, J X, V1", "PT J", "TC 1", "PT J",
        "CR C D, 2002, J Y, V2", "ER", "EF"},
       {{"n1", "A B, 2001, J X, V1", "J X", ""}, {"n3", "C D, 2002, J Y, V2", "J Y", ""}}},
      {"no record start: no row", {"FN Clarivate", "CR A B, 2001, J X, V1", "EF"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vxt::ScratchDir dir;
    vxt::ReportLog log;
    import_references(c.lines);
    EXPECT_EQ(cr_rows(), c.rows);
    EXPECT_TRUE(log.reports.empty());
  }
}

// The pass reads `data` and `core` without writing them; the counter of `cr`
// follows its appends, stores and the final cut.
TEST_F(ReferencesTest, ChangeCounters) {
  vxt::ScratchDir dir;
  vxt::ReportLog log;
  vxt::load_download("PT J\n"
                  "CR A B, 2001, J X, V1\n"
                  "   C D, 2002, 4567\n"
                  "   E F, 2003, ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ, V1\n"
                  "PT J\n"
                  "CR G H, 2004, J Y, V2\n"
                  "ER\n");
  vx::import::papers();
  const std::string line_table = vxt::read_file("data.dbf");
  const std::string papers = vxt::read_file("core.dbf");
  vx::import::references();
  EXPECT_EQ(vxt::read_file("data.dbf"), line_table);
  EXPECT_EQ(vxt::read_file("core.dbf"), papers);

  // Two records: `core` reads 1 (creation) + 2 appends + 2 write-backs = 5.
  EXPECT_EQ(vxt::read_dbf("core.dbf").counter, 5u);

  vxt::Dbf cr = vxt::read_dbf("cr.dbf");
  ASSERT_EQ(cr.count, 4u);
  EXPECT_EQ(cr.get(2, "JOURNALCR"), "PATENT");
  EXPECT_EQ(cr.get(3, "JOURNALCR"), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN");
  // `cr` is created with counter 1 and emptied: no row to mark, and the pack
  // of a table without memo field sets it to 1 again. Four references: each
  // counts 1 for its append and 1 for the write-back of its four stores
  // (at the next append or the close): pending 8, and at the close
  // 1 + 8 = 9, above 8, so it stays 9. The cut at three blanks then stores
  // every journal that holds three blanks: 'J X', 'PATENT' and 'J Y' are
  // blank padded to 40 and are stored again, the 40 letters hold no blank
  // and are not: pending 3, and 9 + 3 = 12, above 3: 12.
  EXPECT_EQ(cr.counter, 12u);
}

}  // namespace
