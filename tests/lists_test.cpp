// Pass 5: keyword and category lists split into `de`, `id` and `wc`.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/table.hpp"
#include "tests/support.hpp"

namespace {

struct Paper {
  std::string de, id, wc;
};

// One row of a list table as the test reads it back. The defaulted == lets EXPECT_EQ compare whole
// vectors, and operator<< prints them when a comparison fails.
struct Row {
  std::string nr, item;
  int pos;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Row& r) {
  return o << "{" << r.nr << ", '" << r.item << "', " << r.pos << "}";
}

class ListsTest : public ::testing::Test {
 protected:
  // write_core asserts that `core` opens, so generate() runs before every test.
  void SetUp() override {
    vx::console::set_echo(false);
    vx::import::generate();
  }
  void TearDown() override { vx::console::set_echo(true); }

  // Papers appended to `core` with the three list fields, keyed on from the
  // last one ("n1", "n2", ...).
  static void write_core(const std::vector<Paper>& papers) {
    vx::Table core(2);
    ASSERT_TRUE(core.use("core"));
    // Keys continue from the row count: on an empty table the first paper is n1, and a second call
    // after one paper starts at n2.
    int k = static_cast<int>(core.count());
    for (const Paper& p : papers) {
      core.append_blank();
      core.put("nr", "n" + std::to_string(++k));
      core.put("de", p.de);
      core.put("id", p.id);
      core.put("wc", p.wc);
    }
  }

  // The rows of a list table: key, item (trailing blanks removed), position.
  static std::vector<Row> rows(const std::string& table, const std::string& item, const std::string& pos) {
    vxt::Dbf d = vxt::read_dbf(table + ".dbf");
    EXPECT_TRUE(d.ok) << table;
    std::vector<Row> out;
    // The position is parsed by stoi from the raw, right-aligned field; stoi skips the leading
    // blanks.
    for (std::uint32_t r = 1; r <= d.count; ++r)
      out.push_back({d.get(r, "NR"), d.get(r, item), std::stoi(d.raw(r, pos))});
    return out;
  }

  vxt::ScratchDir dir;
  vxt::ReportLog log;
};

TEST_F(ListsTest, SplitsEveryValueByTheRules) {
  struct Case {
    std::string value;
    std::vector<std::pair<std::string, int>> items;
  };
  // Each case gives the items and 1-based positions expected for one paper, with the same value
  // going into de, id and wc. Items are split at "; ": "A; ; B" keeps an empty item at place 2, ";
  // A" starts with one, a trailing ";" adds nothing, and an empty value gives no row.
  const std::vector<Case> cases = {
      {"A; B; C", {{"A", 1}, {"B", 2}, {"C", 3}}},
      {"A", {{"A", 1}}},
      {"A;B", {{"A", 1}}},
      {"A; B;", {{"A", 1}, {"B", 2}}},
      {"A; ; B", {{"A", 1}, {"", 2}, {"B", 3}}},
      {"; A", {{"", 1}, {"A", 2}}},
      {"A;  B", {{"A", 1}}},
      {"A;  B; C", {{"A", 1}, {" B", 2}, {"C", 3}}},
      {" A; B", {}},
      {"", {}},
  };
  std::vector<Paper> papers;
  std::vector<Row> expected;
  // Case i becomes paper "n" + (i + 1), which holds only because `core` is empty before
  // write_core. Cases with no items add nothing to expected.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    papers.push_back({cases[i].value, cases[i].value, cases[i].value});
    for (const auto& [item, pos] : cases[i].items) expected.push_back({"n" + std::to_string(i + 1), item, pos});
  }
  write_core(papers);
  vx::import::lists();

  EXPECT_EQ(rows("de", "AU", "AUNR"), expected);
  EXPECT_EQ(rows("id", "AU", "AUNR"), expected);
  EXPECT_EQ(rows("wc", "WC", "WCNR"), expected);
  EXPECT_TRUE(log.reports.empty());

  // The key keeps its padding, the position is right-aligned in 4 bytes.
  vxt::Dbf de = vxt::read_dbf("de.dbf");
  EXPECT_EQ(de.raw(1, "NR"), "n1      ");
  // Rows 1 to 3 come from the first case "A; B; C", so row 3 holds C at position 3.
  EXPECT_EQ(de.raw(3, "AUNR"), "   3");
}

TEST_F(ListsTest, TableStructuresAndTheStructureTableLeftBehind) {
  write_core({{"K1; K2; K3", "P1", "Information Science & Library Science"}});
  vx::import::lists();

  for (const char* name : {"de", "id"}) {
    vxt::Dbf d = vxt::read_dbf(std::string(name) + ".dbf");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.version, 0x03);
    // The header is 32 bytes, 32 per field and one terminator: 32 + 3 × 32 + 1 = 129. A record is
    // the deletion flag plus the field widths: 1 + 8 + 80 + 4 = 93.
    EXPECT_EQ(d.header_length, 129u);
    EXPECT_EQ(d.record_length, 93u);
    ASSERT_EQ(d.fields.size(), 3u);
    EXPECT_EQ(d.fields[0].name, "NR");
    EXPECT_EQ(d.fields[1].name, "AU");
    EXPECT_EQ(d.fields[1].width, 80u);
    EXPECT_EQ(d.fields[2].name, "AUNR");
    EXPECT_EQ(d.fields[2].type, 'N');
  }
  vxt::Dbf wc = vxt::read_dbf("wc.dbf");
  ASSERT_TRUE(wc.ok);
  EXPECT_EQ(wc.header_length, 129u);
  // Same layout with a 60-wide item: 1 + 8 + 60 + 4 = 73.
  EXPECT_EQ(wc.record_length, 73u);
  ASSERT_EQ(wc.fields.size(), 3u);
  const std::vector<std::tuple<std::string, char, unsigned, unsigned>> want = {
      {"NR", 'C', 8, 0}, {"WC", 'C', 60, 0}, {"WCNR", 'N', 4, 0}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(wc.fields[i].name, std::get<0>(want[i]));
    EXPECT_EQ(wc.fields[i].type, std::get<1>(want[i]));
    EXPECT_EQ(wc.fields[i].width, std::get<2>(want[i]));
    EXPECT_EQ(wc.fields[i].dec, std::get<3>(want[i]));
  }
  EXPECT_EQ(wc.get(1, "WC"), "Information Science & Library Science");

  // `temp` holds the rows `wc` was made from.
  vxt::Dbf temp = vxt::read_dbf("temp.dbf");
  ASSERT_TRUE(temp.ok);
  ASSERT_EQ(temp.count, 3u);
  // Each row of `temp` describes one field of `wc`, with its length right-aligned in 3 characters
  // and its decimals in 4.
  const std::vector<std::vector<std::string>> rows = {
      {"NR", "C", "  8", "   0"}, {"WC", "C", " 60", "   0"}, {"WCNR", "N", "  4", "   0"}};
  for (std::uint32_t r = 1; r <= 3; ++r) {
    EXPECT_EQ(temp.get(r, "FIELD_NAME"), rows[r - 1][0]);
    EXPECT_EQ(temp.get(r, "FIELD_TYPE"), rows[r - 1][1]);
    EXPECT_EQ(temp.raw(r, "FIELD_LEN"), rows[r - 1][2]);
    EXPECT_EQ(temp.raw(r, "FIELD_DEC"), rows[r - 1][3]);
  }
  // Change counters: created at 1, then per row one append and one
  // write-back; `temp` adds the two rows changed by the pass.
  EXPECT_EQ(vxt::read_dbf("de.dbf").counter, 7u);
  // de holds three rows, 1 + 2 × 3 = 7; id and wc hold one each, 1 + 2 = 3. The three rows of temp
  // make 7, and the two rows the pass changes bring it to 9.
  EXPECT_EQ(vxt::read_dbf("id.dbf").counter, 3u);
  EXPECT_EQ(wc.counter, 3u);
  EXPECT_EQ(temp.counter, 9u);
  // Nothing stays open.
  for (const char* t : {"de", "id", "wc", "temp", "core", "au"}) EXPECT_FALSE(vx::table_is_open(t)) << t;
}

TEST_F(ListsTest, ItemsAreCutToTheItemWidthWithoutReport) {
  const std::string long_kw(100, 'k');
  // The cut at 60 keeps only C's, so "TAIL!" never shows.
  const std::string long_cat = std::string(65, 'C') + "TAIL!";  // 70 characters
  write_core({{long_kw, long_kw + "; X", long_cat},
              {"", "", "FIRST; " + long_cat},
              {"SPLIT|||", "", "ACOUSTICS|||ACOUSTICS; OPTICS"}});
  vx::import::lists();

  // Paper n2 has an empty de and gives no row; "|||" is no separator, so "SPLIT|||" stays whole.
  EXPECT_EQ(rows("de", "AU", "AUNR"), (std::vector<Row>{{"n1", long_kw.substr(0, 80), 1}, {"n3", "SPLIT|||", 1}}));
  EXPECT_EQ(rows("id", "AU", "AUNR"), (std::vector<Row>{{"n1", long_kw.substr(0, 80), 1}, {"n1", "X", 2}}));
  // A category after "FIRST; " is cut the same way and lands at position 2.
  EXPECT_EQ(rows("wc", "WC", "WCNR"), (std::vector<Row>{{"n1", long_cat.substr(0, 60), 1},
                                                        {"n2", "FIRST", 1},
                                                        {"n2", long_cat.substr(0, 60), 2},
                                                        {"n3", "ACOUSTICS|||ACOUSTICS", 1},
                                                        {"n3", "OPTICS", 2}}));
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(ListsTest, OldListTablesAreReplaced) {
  write_core({{"OLD", "OLD", "OLD"}});
  vx::import::lists();
  write_core({{"NEW", "", ""}});  // a second paper, "n2"
  vx::import::lists();
  // The second run rebuilds every list from all of `core`: n1 appears once, not twice, and n2's
  // empty wc adds no row.
  EXPECT_EQ(rows("de", "AU", "AUNR"), (std::vector<Row>{{"n1", "OLD", 1}, {"n2", "NEW", 1}}));
  EXPECT_EQ(rows("wc", "WC", "WCNR"), (std::vector<Row>{{"n1", "OLD", 1}}));
  EXPECT_TRUE(log.reports.empty());
}

}  // namespace
