// Pass 1: one `core` row per record with its single-line fields and key.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "import/import.hpp"
#include "platform/console.hpp"
#include "tests/support.hpp"

namespace {

// Expected fields of one `core` row (upper-case field name -> value without
// trailing blanks); fields not named must be blank.
using Row = std::map<std::string, std::string>;

// Loads the download (lines joined with LF) and runs pass 1 on it.
void import_papers(const std::vector<std::string>& lines) {
  vxt::load_download(vxt::lf_lines(lines));
  vx::import::papers();
}

class PapersTest : public ::testing::Test {
 protected:
  void SetUp() override { vx::console::set_echo(false); }
  void TearDown() override { vx::console::set_echo(true); }
};

TEST_F(PapersTest, FieldRules) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<Row> rows;
  };
  // A row's numbers read 0 when the record has no such line.
  const std::string tc0 = "     0", nref0 = "    0";
  const std::vector<Case> cases = {
      {"every tag of the table goes to its field",
       {"FN Clarivate Analytics Web of Science", "VR 1.0", "PT J", "AU Smith, J", "TI A title",
        "LA English", "DT Article", "SN 0001-0002", "PU ELSEVIER", "TC 17", "BP 101", "EP 110",
        "PG 10", "J9 J APPL STUD", "PY 1999", "PD JAN", "VL 12", "IS 3", "UT WOS:000012345600001",
        "RP Smith, J (reprint author), Univ X.", "DE alpha; beta", "NR 35", "ER", "", "EF"},
       {{{"NR", "n1"}, {"LA", "English"}, {"DT", "Article"}, {"SN", "0001-0002"},
         {"PU", "ELSEVIER"}, {"TC", "    17"}, {"BP", "101"}, {"EP", "110"}, {"PG", "10"},
         {"J9", "J APPL STUD"}, {"PY", "1999"}, {"PD", "JAN"}, {"VL", "12"}, {"IS", "3"},
         {"UT", "WOS:000012345600001"}, {"RP", "Smith, J (reprint author), Univ X."},
         {"DE", "alpha; beta"}, {"NREF", "   35"}}}},
      {"two lines with one tag: the later wins",
       {"PT J", "PY 1999", "PY 2000", "ER"},
       {{{"NR", "n1"}, {"PY", "2000"}, {"TC", tc0}, {"NREF", nref0}}}},
      {"a record start right after a record start gives a blank row",
       {"PT J", "PT J", "TC 5", "NR 2", "ER"},
       {{{"NR", "n1"}, {"TC", tc0}, {"NREF", nref0}},
        {{"NR", "n2"}, {"TC", "     5"}, {"NREF", "    2"}}}},
      {"times cited 0 and missing read the same",
       {"PT J", "TC 0", "PT J", "LA English"},
       {{{"NR", "n1"}, {"TC", tc0}, {"NREF", nref0}},
        {{"NR", "n2"}, {"LA", "English"}, {"TC", tc0}, {"NREF", nref0}}}},
      {"counts are read as numbers from the start of the value",
       {"PT J", "TC 12AB", "NR  7 refs"},
       {{{"NR", "n1"}, {"TC", "    12"}, {"NREF", "    7"}}}},
      {"values are cut to the width of their field",
       {"PT J", "PG 1234", "IS 12345678", "J9 ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKLMNOPQRS",
        "UT WOS:0001234567890123456789012345"},
       {{{"NR", "n1"}, {"PG", "123"}, {"IS", "12345"}, {"J9", "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJKLM"},
         {"UT", "WOS:00012345678901234567890123"}, {"TC", tc0}, {"NREF", nref0}}}},
      {"lines before the first record are passed over",
       {"LA German", "PY 1888", "PT J", "LA English"},
       {{{"NR", "n1"}, {"LA", "English"}, {"TC", tc0}, {"NREF", nref0}}}},
      {"tags are compared byte for byte",
       {"PT J", "la German", "PY1999", " PY 1999", "LA English"},
       {{{"NR", "n1"}, {"LA", "English"}, {"TC", tc0}, {"NREF", nref0}}}},
      {"continuation lines of a reprint address do not reach the row",
       {"PT J", "RP Smith, J (reprint author), Univ X,", "   Dept Y, Big City, USA.", "DE a; b",
        "   c; d"},
       {{{"NR", "n1"}, {"RP", "Smith, J (reprint author), Univ X,"}, {"DE", "a; b"}, {"TC", tc0},
         {"NREF", nref0}}}},
      {"a record start on the last line starts no row",
       {"PT J", "LA English", "PT J"},
       {{{"NR", "n1"}, {"LA", "English"}, {"TC", tc0}, {"NREF", nref0}}}},
      {"keys count the records in file order",
       {"PT J", "PY 1", "PT B", "PY 2", "PT J", "PY 3", "ER"},
       {{{"NR", "n1"}, {"PY", "1"}, {"TC", tc0}, {"NREF", nref0}},
        {{"NR", "n2"}, {"PY", "2"}, {"TC", tc0}, {"NREF", nref0}},
        {{"NR", "n3"}, {"PY", "3"}, {"TC", tc0}, {"NREF", nref0}}}},
      // The first record may start at a tag that holds "PT" at its second
      // place; later records start only at "PT ".
      {"the first record starts at any tag holding PT",
       {"LA Latin", "XPT", "LA German", " PT", "LA French", "PT J", "LA English"},
       {{{"NR", "n1"}, {"LA", "French"}, {"TC", tc0}, {"NREF", nref0}},
        {{"NR", "n2"}, {"LA", "English"}, {"TC", tc0}, {"NREF", nref0}}}},
      {"no record start: no row", {"FN Clarivate", "LA English", "pt J", "EF"}, {}},
      {"the only record start is the last line: no row", {"FN Clarivate", "PT J"}, {}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vxt::ScratchDir dir;
    vxt::ReportLog log;
    import_papers(c.lines);
    vxt::Dbf core = vxt::read_dbf("core.dbf");
    ASSERT_TRUE(core.ok);
    ASSERT_EQ(core.count, c.rows.size());
    for (std::uint32_t r = 1; r <= core.count; ++r) {
      const Row& want = c.rows[r - 1];
      EXPECT_FALSE(core.deleted(r));
      for (const vxt::DbfField& f : core.fields) {
        auto it = want.find(f.name);
        if (f.type == 'N') {
          // Numbers are compared with their leading blanks.
          EXPECT_EQ(core.raw(r, f.name), it == want.end() ? std::string(f.width, ' ') : it->second)
              << "row " << r << " field " << f.name;
        } else {
          EXPECT_EQ(core.get(r, f.name), it == want.end() ? "" : it->second)
              << "row " << r << " field " << f.name;
        }
      }
    }
    EXPECT_TRUE(log.reports.empty());
  }
}

// A value too wide for a count raises the number overflow report; going on
// leaves the field blank, the rest of the row is stored.
TEST_F(PapersTest, CountTooWideForItsFieldIsReportedAndLeftBlank) {
  vxt::ScratchDir dir;
  vxt::ReportLog log;
  import_papers({"PT J", "TC 1234567", "NR 123456", "PY 2001"});
  vxt::Dbf core = vxt::read_dbf("core.dbf");
  ASSERT_EQ(core.count, 1u);
  EXPECT_EQ(core.raw(1, "TC"), "      ");
  EXPECT_EQ(core.raw(1, "NREF"), "     ");
  EXPECT_EQ(core.get(1, "PY"), "2001");
  EXPECT_EQ(core.get(1, "NR"), "n1");
  ASSERT_EQ(log.reports.size(), 2u);
  for (const vx::Report& r : log.reports) {
    EXPECT_EQ(r.code, 205);
    EXPECT_EQ(r.operation, "FieldPut()");
  }
}

// The pass writes `core` only and leaves the line table as it was.
TEST_F(PapersTest, ChangeCounterAndUntouchedLineTable) {
  vxt::ScratchDir dir;
  vxt::ReportLog log;
  vxt::load_download("PT J\nLA English\nPT J\nTC 3\nPT J\nER\n");
  const std::string line_table = vxt::read_file("data.dbf");
  vx::import::papers();
  EXPECT_EQ(vxt::read_file("data.dbf"), line_table);

  vxt::Dbf core = vxt::read_dbf("core.dbf");
  ASSERT_EQ(core.count, 3u);
  // `core` is created with counter 1. Emptying it marks no row (there is
  // none) and its pack copies none, so nothing counts there. Each of the
  // three records then counts 1 for its append and 1 for the write-back of
  // its field stores (at the next append or at the close): pending 6. At
  // the close 1 + 6 = 7, which is above 6, so no 2 are added: 7.
  EXPECT_EQ(core.counter, 7u);
  EXPECT_EQ(vxt::read_file("core.dbt"), std::string("\x01\x00\x00\x00", 4));
}

}  // namespace
