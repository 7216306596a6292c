// `sc09`: the category list, the profile `wc10` / "wc10.vec" and the batch
// citation list "batch.txt".
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "categories/categories.hpp"
#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/table.hpp"
#include "tests/support.hpp"

namespace {

using vx::categories::kCategoryNames;
using vxt::read_file;

// --- the category list --------------------------------------------------------

TEST(CategoryNames, ListProperties) {
  // The table must hold exactly 224 names, and the other tests rely on that count: wc10.vec gets
  // one line per name and wc10.dbf one record per name. The spot checks below fix the index of
  // names used in the profile cases; record numbers there are the index plus one.
  ASSERT_EQ(kCategoryNames.size(), 224u);
  EXPECT_EQ(kCategoryNames[0], "ACOUSTICS");
  EXPECT_EQ(kCategoryNames[21], "BUSINESS");
  EXPECT_EQ(kCategoryNames[38], "COMPUTER SCIENCE, INFORMATION SYSTEMS");
  EXPECT_EQ(kCategoryNames[106], "INFORMATION SCIENCE & LIBRARY SCIENCE");
  EXPECT_EQ(kCategoryNames[179], "PSYCHOLOGY, APPLIED");
  EXPECT_EQ(kCategoryNames[222], "WOMEN'S STUDIES");
  EXPECT_EQ(kCategoryNames[223], "ZOOLOGY");

  int amp = 0, apos = 0;
  std::size_t shortest = 1000, longest = 0;
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
    std::string_view n = kCategoryNames[i];
    // Only upper-case letters, blank, '&', apostrophe and comma may occur, so lower-case input has
    // to be matched without regard to case.
    for (char c : n) EXPECT_TRUE((c >= 'A' && c <= 'Z') || c == ' ' || c == '&' || c == '\'' || c == ',') << n;
    amp += n.find('&') != std::string_view::npos;
    apos += n.find('\'') != std::string_view::npos;
    shortest = std::min(shortest, n.size());
    longest = std::max(longest, n.size());
    if (i > 0) {
      // Strictly ascending by unsigned byte, also padded to the field width.
      std::string a(kCategoryNames[i - 1]), b(n);
      EXPECT_LT(a, b) << i;  // std::string compares char_traits<char>: unsigned bytes
      // All five allowed non-letters sort above a blank, so padding to the 60-byte SC width keeps
      // a name that begins another before it. For example, "BUSINESS" padded with blanks still
      // sorts below a longer name that starts with it.
      a.resize(60, ' ');
      b.resize(60, ' ');
      EXPECT_LT(a, b) << i;
    }
  }
  EXPECT_EQ(amp, 58);
  EXPECT_EQ(apos, 1);
  EXPECT_EQ(shortest, 3u);
  EXPECT_EQ(longest, 48u);

  // Names that begin other names stand directly before them.
  int prefixes = 0;
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
    // Every name j that starts with name i is collected in ascending j. The check below then
    // demands the run i+1, i+2, … with no gap, so a prefix and its extensions sit together in the
    // sorted list.
    std::vector<std::size_t> begun;
    for (std::size_t j = 0; j < kCategoryNames.size(); ++j)
      if (j != i && kCategoryNames[j].starts_with(kCategoryNames[i])) begun.push_back(j);
    if (begun.empty()) continue;
    ++prefixes;
    for (std::size_t k = 0; k < begun.size(); ++k) EXPECT_EQ(begun[k], i + 1 + k) << kCategoryNames[i];
  }
  EXPECT_EQ(prefixes, 6);
}

// --- shared set-up ---------------------------------------------------------------

class Sc09Test : public ::testing::Test {
 protected:
  // Console echo stays off for the length of each test, and TearDown turns it back on so later
  // tests start with echo enabled.
  void SetUp() override { vx::console::set_echo(false); }
  void TearDown() override { vx::console::set_echo(true); }

  // The table `wc` as the import makes it, with one row per text.
  static void write_wc(const std::vector<std::string>& texts) {
    // Each field is given as name, type, width and decimals. Keys run "n1", "n2", … by row, and
    // every row carries a `wcnr` of 1.
    ASSERT_TRUE(vx::Table::create("wc", {{"nr", "c", 8, 0}, {"wc", "c", 60, 0}, {"wcnr", "n", 4, 0}}));
    vx::Table wc(1);
    ASSERT_TRUE(wc.use("wc"));
    int k = 0;
    for (const std::string& t : texts) {
      wc.append_blank();
      wc.put("nr", "n" + std::to_string(++k));
      wc.put("wc", t);
      wc.put("wcnr", 1.0);
    }
  }

  // "wc10.vec" for these counts by record (1-based), every other count 0.
  static std::string vec_for(const std::map<int, int>& counts) {
    // The layout is a leading empty line, the "*Vertices 224" header, one count per record and a
    // closing newline. With no counts that is 14 + 224·2 + 1 = 463 bytes and 226 line feeds, which
    // the bare-list test checks.
    std::string s = "\n*Vertices 224";
    for (int k = 1; k <= 224; ++k) {
      auto it = counts.find(k);
      s += "\n" + std::to_string(it == counts.end() ? 0 : it->second);
    }
    return s + "\n";
  }

  // Each fixture owns its own directory and report log, and the tests assert on `log.reports`
  // directly.
  vxt::ScratchDir dir;
  vxt::ReportLog log;
};

// --- the profile ------------------------------------------------------------------

TEST_F(Sc09Test, EmptyCategoryTableGivesTheBareList) {
  write_wc({});
  vx::categories::profile();

  const std::string vec = read_file("wc10.vec");
  EXPECT_EQ(vec.size(), 463u);
  EXPECT_EQ(vec, vec_for({}));
  EXPECT_EQ(std::count(vec.begin(), vec.end(), '\n'), 226);

  vxt::Dbf t = vxt::read_dbf("wc10.dbf");
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.version, 0x03);
  // The header is 32 bytes, plus 32 per field descriptor, plus a terminator: 32 + 2·32 + 1 = 97. A
  // record is a one-byte delete flag plus 60 + 6 bytes of fields, 67 in all.
  EXPECT_EQ(t.header_length, 97u);
  EXPECT_EQ(t.record_length, 67u);
  ASSERT_EQ(t.count, 224u);
  ASSERT_EQ(t.fields.size(), 2u);
  EXPECT_EQ(t.fields[0].name, "SC");
  EXPECT_EQ(t.fields[0].type, 'C');
  EXPECT_EQ(t.fields[0].width, 60u);
  EXPECT_EQ(t.fields[1].name, "NUMBER");
  EXPECT_EQ(t.fields[1].type, 'N');
  EXPECT_EQ(t.fields[1].width, 6u);
  EXPECT_EQ(t.fields[1].dec, 0u);
  for (std::uint32_t r = 1; r <= 224; ++r) {
    EXPECT_EQ(t.get(r, "SC"), kCategoryNames[r - 1]);
    // With nothing counted, NUMBER stays six blanks in the table, although wc10.vec writes 0 for
    // the same record.
    EXPECT_EQ(t.raw(r, "NUMBER"), "      ");
    EXPECT_FALSE(t.deleted(r));
  }
  EXPECT_EQ(t.bytes.size(), 97u + 224u * 67u);
  // Created at 1; 224 appends and 224 written names; the pending count goes
  // on at 2 after 255, so 448 writes leave 194.
  EXPECT_EQ(t.counter, 195u);

  // `temp` keeps the two structure rows, in lower case as written.
  vxt::Dbf temp = vxt::read_dbf("temp.dbf");
  ASSERT_EQ(temp.count, 2u);
  EXPECT_EQ(temp.get(1, "FIELD_NAME"), "sc");
  EXPECT_EQ(temp.get(1, "FIELD_TYPE"), "c");
  EXPECT_EQ(temp.raw(1, "FIELD_LEN"), " 60");
  EXPECT_EQ(temp.raw(1, "FIELD_DEC"), "    ");
  EXPECT_EQ(temp.get(2, "FIELD_NAME"), "number");
  EXPECT_EQ(temp.get(2, "FIELD_TYPE"), "n");
  EXPECT_EQ(temp.raw(2, "FIELD_LEN"), "  6");

  // Running the profile leaves an index file on SC behind and closes every table it opened.
  EXPECT_TRUE(vxt::fs::exists("sc.idx"));
  for (const char* name : {"wc10", "wc", "temp"}) EXPECT_FALSE(vx::table_is_open(name)) << name;
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(Sc09Test, CountsTextsOverTheList) {
  struct Case {
    const char* what;
    std::vector<std::string> texts;
    std::map<int, int> counts;  // record -> count
  };
  // Counts are keyed by record, which is the name's index plus one: "BUSINESS" at index 21 is
  // record 22 and "ZOOLOGY" at 223 is record 224. A text with a leading blank or one longer than
  // every name counts nowhere, and empty texts add nothing.
  const std::vector<Case> cases = {
      {"library example",
       {"Information Science & Library Science", "Computer Science, Information Systems",
        "Information Science & Library Science", "Literature"},
       {{107, 2}, {39, 1}}},
      {"name that begins others", {"BUSINESS"}, {{22, 1}}},
      {"beginning of a longer name", {"GEOGRAPHY, P"}, {{90, 1}}},
      {"beginning of several names", {"ENGINEERING", "PSYCH"}, {{61, 1}, {178, 1}}},
      {"mixed case", {"psychology, applied", "Psychology"}, {{180, 1}, {179, 1}}},
      {"leading blank", {" ACOUSTICS"}, {}},
      {"longer than every name", {"COMPUTER SCIENCE, INTERDISCIPLINARY APPLICATIONS X"}, {}},
      {"empty text", {"", "", "ZOOLOGY"}, {{224, 1}}},
      {"count of two digits", std::vector<std::string>(12, "Women's Studies"), {{223, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh scratch directory per case keeps one case's `wc` and output files out of the next.
    vxt::ScratchDir sub;
    write_wc(c.texts);
    vx::categories::profile();
    EXPECT_EQ(read_file("wc10.vec"), vec_for(c.counts));
    vxt::Dbf t = vxt::read_dbf("wc10.dbf");
    for (std::uint32_t r = 1; r <= 224; ++r) {
      auto it = c.counts.find(static_cast<int>(r));
      std::string want = "      ";
      if (it != c.counts.end()) {
        std::string digits = std::to_string(it->second);
        // The count is right-aligned in the six-byte field; for example, 12 becomes four blanks
        // followed by "12".
        want = std::string(6 - digits.size(), ' ') + digits;
      }
      EXPECT_EQ(t.raw(r, "NUMBER"), want) << r;
    }
  }
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(Sc09Test, LibraryExampleLinesAndChangeCounter) {
  write_wc({"Information Science & Library Science", "Information Science & Library Science",
            "Computer Science, Information Systems", "Literature"});
  vx::categories::profile();
  const std::string vec = read_file("wc10.vec");
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The text is split at each line feed. Because wc10.vec ends in '\n', this yields 226 lines, and
  // lines[0] is the empty line before the header. Record k therefore lands at lines[k+1], so
  // record 107 is lines[108] and record 39 is lines[40].
  for (std::size_t lf; (lf = vec.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(vec.substr(start, lf - start));
  ASSERT_EQ(lines.size(), 226u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "*Vertices 224");
  EXPECT_EQ(lines[108], "2");  // line 109
  EXPECT_EQ(lines[40], "1");   // line 41
  // 448 writes of the list, then record 107 written back once (its second
  // count lands on the record it stands on) and record 39 once.
  EXPECT_EQ(vxt::read_dbf("wc10.dbf").counter, 197u);
}

TEST_F(Sc09Test, MissingCategoryTableCountsNothing) {
  // No `wc` table is written here, yet the profile still produces the bare list and raises no
  // report.
  vx::categories::profile();
  EXPECT_EQ(read_file("wc10.vec"), vec_for({}));
  EXPECT_TRUE(log.reports.empty());
}

// --- the batch list ---------------------------------------------------------------

struct BatchPaper {
  // The members mirror the `core` columns so, j9, py, vl and bp that `write_core` fills.
  std::string so, j9, py, vl, bp;
};

class BatchTest : public Sc09Test {
 protected:
  void SetUp() override {
    Sc09Test::SetUp();
    // The batch tests rely on the import's generate step to create `core` and `au`, because
    // `write_core` and `write_au` only open them with `use`.
    vx::import::generate();
  }
  static void write_core(const std::vector<BatchPaper>& papers) {
    vx::Table core(1);
    ASSERT_TRUE(core.use("core"));
    int k = 0;
    for (const BatchPaper& p : papers) {
      core.append_blank();
      core.put("nr", "n" + std::to_string(++k));
      core.put("so", p.so);
      core.put("j9", p.j9);
      core.put("py", p.py);
      core.put("vl", p.vl);
      core.put("bp", p.bp);
    }
  }
  // Author rows (key, name) in this record order.
  static void write_au(const std::vector<std::pair<std::string, std::string>> rows) {
    vx::Table au(3);
    ASSERT_TRUE(au.use("au"));
    for (const auto& [nr, name] : rows) {
      au.append_blank();
      au.put("nr", nr);
      au.put("au", name);
      au.put("aunr", 1.0);
    }
  }
};

TEST_F(BatchTest, TwoPaperExample) {
  write_core({{"JOURNAL OF DOCUMENTATION", "J DOC", "2012", "68", "5"},
              {"ANNALS OF FIELDS & PLAINS", "ANN FIELDS PLAINS", "2013", "", ""}});
  write_au({{"n1", "Author, AB"}});
  vx::categories::batch_list();
  const std::string batch = read_file("batch.txt");
  // Each line starts with '\n'. The first column is the lower-cased source title, or the
  // lower-cased j9 when the title holds '&'. Then come py, vl, bp, the first author with commas
  // dropped and lower-cased, and the key. The first line is 49 bytes and the second 30, 79 in all.
  EXPECT_EQ(batch, "\njournal of documentation|2012|68|5|author ab|n1|\nann fields plains|2013||||n2|");
  EXPECT_EQ(batch.size(), 79u);
  // The batch list leaves an index on nr behind and closes both tables.
  EXPECT_TRUE(vxt::fs::exists("nr.idx"));
  for (const char* name : {"core", "au"}) EXPECT_FALSE(vx::table_is_open(name)) << name;
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(BatchTest, ColumnsFromAuthorsAndSources) {
  // Twelve papers make the last key two digits ("n12"), and its author row comes first in `au`.
  std::vector<BatchPaper> papers(12, BatchPaper{"J", "", "", "", ""});
  // A title with '&' and a blank j9 gives an empty first column; a blank title also leaves the
  // column empty even when j9 is set.
  papers[0] = {"SCIENCE & SOCIETY", "", "2001", "1", "10"};      // "&" with blank j9
  papers[1] = {"", "IGNORED J9", "2002", "", ""};                // blank source title
  papers[2] = {"Zeitschrift", "Z", " 2003", "IV", "e12"};        // leading blank kept
  write_core(papers);
  // Each paper's first author row in record order wins, wherever the rows
  // of other papers lie; commas go, the name is lower-cased.
  write_au({{"n12", "Last, Paper"},
            {"n3", "Author, A, Jr"},
            {"n1", "Smith, J"},
            {"n3", "Second, B"},
            {"n1", "Other, Q"}});
  vx::categories::batch_list();
  const std::string batch = read_file("batch.txt");
  std::string expected =
      "\n|2001|1|10|smith j|n1|"
      "\n|2002||||n2|"
      "\nzeitschrift| 2003|IV|e12|author a jr|n3|";
  // Papers 4 to 11 keep the source "J", written as "j", and have no author row.
  for (int k = 4; k <= 11; ++k) expected += "\nj|||||n" + std::to_string(k) + "|";
  expected += "\nj||||last paper|n12|";
  EXPECT_EQ(batch, expected);
}

TEST_F(BatchTest, EmptyCoreGivesEmptyFile) {
  // An author row with no paper in `core` still yields an existing but empty batch.txt.
  write_au({{"n1", "Orphan, A"}});
  vx::categories::batch_list();
  ASSERT_TRUE(vxt::fs::exists("batch.txt"));
  EXPECT_EQ(vxt::fs::file_size("batch.txt"), 0u);
}

// Both halves in one run over empty import tables.
TEST_F(BatchTest, WholeProcedureOnEmptyTables) {
  write_wc({});
  // `sc09` writes both the profile and the batch list in one call.
  vx::categories::sc09();
  EXPECT_EQ(read_file("wc10.vec"), vec_for({}));
  EXPECT_EQ(vxt::fs::file_size("batch.txt"), 0u);
  // Line output is off again: nothing more reaches the files.
  vx::console::qout("after");
  EXPECT_EQ(read_file("wc10.vec"), vec_for({}));
  EXPECT_EQ(vxt::fs::file_size("batch.txt"), 0u);
  EXPECT_TRUE(log.reports.empty());
}

}  // namespace
