// The abstract export: "temp.txt" printed with CR LF before each line, and
// "abstract.txt" the same bytes without the leading line break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/table.hpp"
#include "tests/support.hpp"

namespace {

using vxt::read_file;

class AbstractsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::console::set_echo(false);
    vx::import::generate();
  }
  void TearDown() override { vx::console::set_echo(true); }

  // Papers "n1", "n2", ... with these abstracts (an empty one is not stored).
  static void write_core(const std::vector<std::string>& abstracts) {
    vx::Table core(2);
    ASSERT_TRUE(core.use("core"));
    const int ab = core.field("ab");
    int k = 0;
    for (const std::string& a : abstracts) {
      core.append_blank();
      core.put("nr", "n" + std::to_string(++k));
      if (!a.empty()) core.put_memo(ab, a);
    }
  }
  static std::string padded(std::string s) {
    if (s.size() < 210) s.resize(210, ' ');
    return s;
  }

  vxt::ScratchDir dir;
  vxt::ReportLog log;
};

TEST_F(AbstractsTest, OneLinePerPaperWithAnAbstract) {
  write_core({padded("Text one."), "", padded("Text three.")});
  vx::import::export_abstracts();
  const std::string lines = "n1      | Text one.\r\nn3      | Text three.";
  EXPECT_EQ(read_file("abstract.txt"), lines);
  EXPECT_EQ(read_file("temp.txt"), "\r\n" + lines);
  EXPECT_TRUE(log.reports.empty());
  EXPECT_FALSE(vx::table_is_open("core"));
}

TEST_F(AbstractsTest, BlankOrBlankLedAbstractsGiveNoLine) {
  write_core({padded(" Leading blank."), std::string(210, ' '), padded("Split ||| marker."), ""});
  vx::import::export_abstracts();
  EXPECT_EQ(read_file("abstract.txt"), "n3      | Split ||| marker.");
}

TEST_F(AbstractsTest, NoAbstractGivesEmptyFiles) {
  write_core({"", ""});
  vx::import::export_abstracts();
  ASSERT_TRUE(vxt::fs::exists("temp.txt"));
  ASSERT_TRUE(vxt::fs::exists("abstract.txt"));
  EXPECT_EQ(vxt::fs::file_size("temp.txt"), 0u);
  EXPECT_EQ(vxt::fs::file_size("abstract.txt"), 0u);
}

// The copy works in 512-byte blocks: sizes at and around block ends, with
// blanks at the block seams, must come through byte for byte.
TEST_F(AbstractsTest, CopyIsExactAcrossBlockBoundaries) {
  // Each line adds 2 (CR LF) + 10 (key and "| ") + the abstract length.
  struct Case {
    std::vector<std::size_t> lengths;
    std::size_t temp_size;
  };
  const std::vector<Case> cases = {
      {{500}, 512},              // exactly one block
      {{244, 244}, 512},         // two lines, one block
      {{1012}, 1024},            // exactly two blocks
      {{499}, 511},              // one byte short of a block
      {{501}, 513},              // one byte over
      {{700, 3, 900}, 1639},     // several lines over several blocks
  };
  for (const Case& c : cases) {
    vxt::ScratchDir sub;
    vx::import::generate();
    std::vector<std::string> abstracts;
    for (std::size_t len : c.lengths) {
      std::string a;
      for (std::size_t i = 0; i < len; ++i) a += (i % 7 == 3 || i % 64 == 63) ? ' ' : static_cast<char>('a' + i % 26);
      a[0] = 'X';
      a.back() = '.';
      abstracts.push_back(a);
    }
    write_core(abstracts);
    vx::import::export_abstracts();
    const std::string temp = read_file("temp.txt");
    ASSERT_EQ(temp.size(), c.temp_size);
    std::string expected;
    for (std::size_t i = 0; i < abstracts.size(); ++i)
      expected += "\r\nn" + std::to_string(i + 1) + "      | " + abstracts[i];
    EXPECT_EQ(temp, expected);
    EXPECT_EQ(read_file("abstract.txt"), expected.substr(2));
  }
  EXPECT_TRUE(log.reports.empty());
}

}  // namespace
