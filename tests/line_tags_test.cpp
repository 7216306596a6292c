// The tags of the line table noted at its load: passes 1 to 4 pass over the
// rows they do not handle without reading them, and write exactly what they
// write when they read every row.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "import/import.hpp"
#include "import/line_tags.hpp"
#include "platform/console.hpp"
#include "platform/table.hpp"
#include "tests/support.hpp"

namespace {

using vxt::read_file;

// The files passes 1 to 4 write, with the date bytes of table headers zeroed.
std::vector<std::string> pass_outputs() {
  std::vector<std::string> out;
  for (const char* f : {"core.dbf", "core.dbt", "au.dbf", "af.dbf", "em.dbf", "au.idx", "cs.dbf", "csau.dbf", "cr.dbf"}) {
    std::string b = read_file(f);
    if (std::string(f).find(".dbf") != std::string::npos && b.size() >= 4) b.replace(1, 3, 3, '\0');
    out.push_back(b);
  }
  return out;
}

void passes() {
  vx::import::papers();
  vx::import::multiline_fields();
  vx::import::addresses();
  vx::import::references();
}

// A download whose records mix every kind of line the passes handle with
// lines they do not (cited references with continuation lines, unknown
// tags, a tag cut short, continuation lines under unknown tags, a record
// with nothing but references), and optionally hundreds of distinct tags.
std::string mixed_download(int extra_tags) {
  std::string d = "FN Clarivate Analytics Web of Science\nVR 1.0\n";
  for (int r = 1; r <= 12; ++r) {
    d += "PT J\n";
    d += "AU Berg, A\n   Kato, R\nAF Berg, Ana\n   Kato, Ren\n";
    d += "TI Widgets and gadgets number " + std::to_string(r) + "\n   over two lines\n";
    d += "SO JOURNAL OF WIDGETS\n";
    d += "ZZ an unknown tag\n   with a continuation line\n";
    d += "CR Smith J, 2001, J TESTS, V1, P1\n";
    for (int i = 0; i < 30; ++i) d += "   Doe J, 19" + std::to_string(10 + i) + ", ANN TESTS, V2, P3\n";
    if (r % 3 != 0) d += "C1 [Berg, Ana; Kato, Ren] Tech Univ, Dept Phys, Berlin, Germany.\n   Univ Kyoto, Kyoto, Japan.\n";
    if (r % 4 == 0) d += "RP Berg, A (reprint author), Tech Univ, Berlin, Germany.\n";
    d += "DE widgets; gadgets\nPY 20" + std::to_string(10 + r) + "\nNR 31\n";
    for (int t = 0; t < extra_tags; ++t) {
      // Three-character tags that no pass handles, all different.
      const char a = static_cast<char>('a' + t % 26), b = static_cast<char>('a' + (t / 26) % 26);
      d += std::string(1, a) + b + static_cast<char>('0' + (t / 676) % 10 + r % 2) + "x\n";
    }
    d += "AB An abstract\n   of two lines.\n";
    d += "ER\n\n";
  }
  d += "PT J\nCR Only references\n   Doe J, 1999, X, V1, P1\nER\nEF\n";
  return d;
}

class LineTagsTest : public ::testing::Test {
 protected:
  void SetUp() override { vx::console::set_echo(false); }
  void TearDown() override {
    vx::import::LineTags::loaded().forget();
    vx::console::set_echo(true);
  }
  vxt::ScratchDir dir;
  vxt::ReportLog log;
};

// With and without the tags in memory (and with more distinct tags than
// can be noted, whose rows every pass reads), the passes write the same
// bytes, counters included.
TEST_F(LineTagsTest, PassesWriteTheSameWithOrWithoutTheTags) {
  for (int extra : {0, 700}) {
    SCOPED_TRACE(extra);
    vxt::load_download(mixed_download(extra));
    {
      vx::Table data(1);
      data.use("data");
      EXPECT_TRUE(vx::import::TagJump(data, {"PT "}).jumps());
    }
    passes();
    const std::vector<std::string> jumped = pass_outputs();
    const auto reports = log.reports.size();

    vx::import::LineTags::loaded().forget();
    {
      vx::Table data(1);
      data.use("data");
      EXPECT_FALSE(vx::import::TagJump(data, {"PT "}).jumps());
    }
    passes();
    const std::vector<std::string> walked = pass_outputs();
    for (std::size_t i = 0; i < walked.size(); ++i) EXPECT_EQ(jumped[i], walked[i]) << "file " << i;
    EXPECT_EQ(log.reports.size(), 2 * reports);
    EXPECT_EQ(vxt::read_dbf("core.dbf").count, 13u);
    EXPECT_GT(vxt::read_dbf("csau.dbf").count, 0u);
    EXPECT_EQ(vxt::read_dbf("cr.dbf").count, 12u * 31u + 2u);
    vx::import::LineTags::loaded().forget();
  }
}

// A line table changed after its load is read row by row: the tags noted
// at the load no longer hold for it.
TEST_F(LineTagsTest, TableChangedAfterTheLoadIsReadRowByRow) {
  vxt::load_download(mixed_download(0));
  {
    vx::Table data(1);
    data.use("data");
    const int tag = data.field("fieldn");
    for (; !data.eof(); data.skip())
      if (data.raw(tag) == "ZZ ") {
        data.put(tag, "C1 ");
        break;
      }
  }
  {
    vx::Table data(1);
    data.use("data");
    EXPECT_FALSE(vx::import::TagJump(data, {"PT "}).jumps());
  }
  passes();
  vxt::Dbf cs = vxt::read_dbf("cs.dbf");
  bool found = false;
  for (std::uint32_t r = 1; r <= cs.count; ++r) found = found || cs.get(r, "CS") == "an unknown tag";
  EXPECT_TRUE(found) << "the row made an address after the load was passed over";
}

// A file changed behind the table runtime's back, with its size, header
// and time stamp kept, no longer has the tags noted: its rows are read.
TEST_F(LineTagsTest, RowsChangedWithTheTimeStampKeptAreReadRowByRow) {
  vxt::load_download(mixed_download(0));
  struct stat st;
  ASSERT_EQ(::stat("data.dbf", &st), 0);
  std::string bytes = read_file("data.dbf");
  const vxt::Dbf before = vxt::read_dbf("data.dbf");
  const int tag = before.field("FIELDN");
  ASSERT_GE(tag, 0);
  const std::size_t last = before.header_length + (before.count - 1) * before.record_length +
                           before.fields[static_cast<std::size_t>(tag)].offset;
  ASSERT_EQ(bytes.substr(last, 3), "EF ");
  bytes.replace(last, 3, "C1 ");
  vxt::write_file("data.dbf", bytes);
  // The file's access and modification times as they were before the edit.
  const struct timespec stamps[] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, "data.dbf", stamps, 0), 0);
  vx::Table data(1);
  data.use("data");
  EXPECT_FALSE(vx::import::TagJump(data, {"PT "}).jumps());
}

// The jump stops on the next row of a wanted tag, goes to the end when
// there is none, and stays at the end.
TEST_F(LineTagsTest, JumpLandsOnTheNextWantedRow) {
  vxt::load_download("FN x\nVR 1.0\nPT J\nAU A\nCR x\n   y\n   z\nC1 a\nCR q\nER\nEF\n");
  vx::Table data(1);
  data.use("data");
  const int tag = data.field("fieldn");
  vx::import::TagJump jump(data, {"C1 ", "ER "});
  ASSERT_TRUE(jump.jumps());
  std::vector<std::string> seen;
  data.go_top();
  for (int i = 0; i < 4 && !data.eof(); ++i) {
    jump.next(data);
    seen.push_back(data.eof() ? "end" : std::string(data.raw(tag)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"C1 ", "ER ", "end"}));
  jump.next(data);
  EXPECT_TRUE(data.eof());
}

}  // namespace
