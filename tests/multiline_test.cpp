// Pass 2: joined multi-line fields of `core` and the author lists `au`,
// `af` and `em`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/table.hpp"
#include "tests/support.hpp"

namespace {

struct ListRow {
  std::string nr, au;
  int aunr;
  bool operator==(const ListRow&) const = default;
};
std::ostream& operator<<(std::ostream& o, const ListRow& r) {
  return o << "{" << r.nr << ", '" << r.au << "', " << r.aunr << "}";
}

class MultilineTest : public ::testing::Test {
 protected:
  void SetUp() override { vx::console::set_echo(false); }
  void TearDown() override { vx::console::set_echo(true); }

  // Runs the import up to and including pass 2 on the given download.
  static void import(const std::string& data_txt) {
    vxt::load_download(data_txt);
    vx::import::papers();
    vx::import::multiline_fields();
  }

  static std::vector<ListRow> rows(const std::string& table) {
    vxt::Dbf d = vxt::read_dbf(table + ".dbf");
    EXPECT_TRUE(d.ok) << table;
    std::vector<ListRow> out;
    for (std::uint32_t r = 1; r <= d.count; ++r)
      out.push_back({d.get(r, "NR"), d.get(r, "AU"), std::stoi(d.raw(r, "AUNR"))});
    return out;
  }

  static std::string abstract(std::uint32_t paper) {
    vxt::Dbf core = vxt::read_dbf("core.dbf");
    return core.memo(paper, "AB", vxt::read_file("core.dbt"));
  }

  vxt::ScratchDir dir;
  vxt::ReportLog log;
};

const std::string kHead = "FN Clarivate Analytics Web of Science\nVR 1.0\n";

TEST_F(MultilineTest, JoinedFields) {
  const std::string so1 = std::string(90, 'S');
  const std::string so2 = std::string(90, 'T');
  import(kHead +
         "PT J\n"
         "TI Alpha  beta \n"
         "    gamma\n"
         "   delta\n"
         "\n"
         "SO " + so1 + "\n"
         "   " + so2 + "\n"
         "DE Key one; key two\n"
         "   key three\n"
         "WC Physics\n"
         "WC Chemistry\n"
         "   Biology\n"
         "ER\n"
         "PT J\n"
         "ID Plus\n"
         "ER\n"
         "EF\n");
  vxt::Dbf core = vxt::read_dbf("core.dbf");
  ASSERT_EQ(core.count, 2u);
  // Line values without trailing blanks, one blank between them; a blank
  // fourth line adds nothing; blanks inside and in front of a value stay.
  EXPECT_EQ(core.get(1, "TI"), "Alpha  beta  gamma delta");
  // Cut to 154 characters.
  EXPECT_EQ(core.get(1, "SO"), (so1 + " " + so2).substr(0, 154));
  // A second group of a tag starts again.
  EXPECT_EQ(core.get(1, "WC"), "Chemistry Biology");
  EXPECT_EQ(core.get(1, "ID"), "");
  EXPECT_EQ(core.get(2, "ID"), "Plus");
  EXPECT_EQ(core.get(2, "TI"), "");
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(MultilineTest, AuthorLists) {
  import(kHead +
         "PT J\n"
         "AU Berg, A\n"
         "\n"
         "   Kato, R\n"
         "AF Berg, Ana\n"
         "EM berg@tu.de\n"
         "AU Abe, H\n"
         "   Lee, K\n"
         "ER\n"
         "PT J\n"
         "TI No authors\n"
         "ER\n"
         "PT J\n"
         "AF " + std::string(90, 'N') + "\n"
         "ER\n"
         "EF\n");
  EXPECT_EQ(rows("au"), (std::vector<ListRow>{
                            {"n1", "Berg, A", 1},
                            {"n1", "", 2},  // the empty line under "AU "
                            {"n1", "Kato, R", 3},
                            {"n1", "Abe, H", 1},  // a second group starts at 1
                            {"n1", "Lee, K", 2},
                        }));
  EXPECT_EQ(rows("af"), (std::vector<ListRow>{{"n1", "Berg, Ana", 1}, {"n3", std::string(80, 'N'), 1}}));
  EXPECT_EQ(rows("em"), (std::vector<ListRow>{{"n1", "berg@tu.de", 1}}));
  EXPECT_TRUE(vxt::fs::exists("au.idx"));

  // Change counters (byte 31). Each list is emptied by a pack (1, nothing
  // pending); every row then counts twice: once when appended, once when
  // written back with its values (at the next append, the index creation
  // or the close).
  EXPECT_EQ(vxt::read_dbf("au.dbf").counter, 1u + 2 * 5);
  EXPECT_EQ(vxt::read_dbf("af.dbf").counter, 1u + 2 * 2);
  EXPECT_EQ(vxt::read_dbf("em.dbf").counter, 1u + 2 * 1);
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(MultilineTest, Abstracts) {
  import(kHead +
         "PT J\n"
         "AB One line.\n"
         "ER\n"
         "PT J\n"
         "AB First line. \n"
         "   Second line.\n"
         "ER\n"
         "EF\n");
  // The value padded to 210 characters.
  EXPECT_EQ(abstract(1), "One line." + std::string(201, ' '));
  // The last line's value padded to 210 characters.
  EXPECT_EQ(abstract(2), "First line. Second line." + std::string(210 - 12, ' '));
}

TEST_F(MultilineTest, AbstractStopsAt65535Bytes) {
  // Lines of 90 characters, each different. After the tagged line and k
  // continuation lines the stored text is the first 90 + 91 * (k - 1)
  // characters joined, a blank and the last value padded to 210: 91 k + 210
  // bytes. It passes 65535 first at k = 718 (65548 bytes), whose joined
  // lines end at 90 + 91 * 718 = 65428: the cut keeps them and 107 blanks.
  std::vector<std::string> lines;
  for (int i = 0; i < 740; ++i) {
    std::string l = "L" + std::to_string(i) + " ";
    lines.push_back(l + std::string(90 - l.size(), static_cast<char>('a' + i % 26)));
  }
  std::string txt = kHead + "PT J\nAB " + lines[0] + "\n";
  for (std::size_t i = 1; i < lines.size(); ++i) txt += "   " + lines[i] + "\n";
  txt += "TI After\nER\nEF\n";
  import(txt);

  std::string want = lines[0];
  for (std::size_t i = 1; i <= 718; ++i) want += " " + lines[i];
  ASSERT_EQ(want.size(), 65428u);
  want += std::string(107, ' ');
  const std::string ab = abstract(1);
  EXPECT_EQ(ab.size(), 65535u);
  EXPECT_EQ(ab, want);
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 301);
  EXPECT_EQ(log.reports[0].words, "memo content exceeds 65536 bytes");
  // The walk goes on after the group.
  EXPECT_EQ(vxt::read_dbf("core.dbf").get(1, "TI"), "After");
}

}  // namespace
