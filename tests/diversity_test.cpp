// The Rao-Stirling diversity over `overlay`, and the closing report with its
// file "Rao.txt".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/veltrax.hpp"
#include "platform/console.hpp"
#include "platform/text.hpp"
#include "tests/overlay_support.hpp"
#include "tests/support.hpp"

namespace {

namespace con = vx::console;
using vxt::MapRow;
using vxt::read_file;

class DiversityTest : public vxt::OverlayFixture {};

// An `overlay` whose rows hold the counts at the positions given.
struct Journal {
  double npubl, x, y;
  bool deleted = false;
};
void write_overlay(const std::vector<Journal>& journals) {
  std::vector<MapRow> rows;
  double id = 1;
  for (const Journal& j : journals) {
    MapRow r{id++, "J", "T", j.x, j.y, 1, j.npubl};
    r.deleted = j.deleted;
    rows.push_back(r);
  }
  vxt::write_base_map("overlay", rows);
}

TEST_F(DiversityTest, PairSums) {
  struct Case {
    const char* what;
    std::vector<Journal> journals;
    const char* shown;  // str(d, 8, 4)
  };
  const std::vector<Case> cases = {
      {"no journal matched", {{0, 0, 0}, {0, 1, 1}, {0, 2.3844, 1.6491}}, "  0.0000"},
      {"one journal matched", {{0, 0, 0}, {4, 1, 1}, {0, 2.3844, 1.6491}}, "  0.0000"},
      {"two journals across the whole map", {{1, 0, 0}, {1, 2.3844, 1.6491}}, "  0.5000"},
      {"counts 2, 0, 1, 1", {{2, 0, 0}, {0, 1, 1}, {1, 2.3844, 0}, {1, 0, 1.6491}}, "  0.4728"},
      {"record order does not matter", {{1, 0, 1.6491}, {1, 2.3844, 0}, {0, 1, 1}, {2, 0, 0}}, "  0.4728"},
      {"a deleted row with a count takes part",
       {{2, 0, 0, true}, {0, 1, 1}, {1, 2.3844, 0}, {1, 0, 1.6491, true}}, "  0.4728"},
      {"no rows", {}, "  0.0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_overlay(c.journals);
    const std::string before = read_file(dir / "overlay.dbf");
    double d = vx::overlay::diversity();
    EXPECT_EQ(vx::text::str(d, 8, 4), c.shown);
    EXPECT_EQ(read_file(dir / "overlay.dbf"), before);  // only read
  }
  EXPECT_TRUE(log.reports.empty());
}

// Two journals of one citation each, one at either corner: each share is
// 0.5 and their distance is the whole diagonal.
TEST_F(DiversityTest, CornerPairIsExactlyOneHalf) {
  write_overlay({{1, 0, 0}, {1, 2.3844, 1.6491}});
  EXPECT_NEAR(vx::overlay::diversity(), 0.5, 1e-15);
}

// The closing report: "Rao.txt" holds a line feed, the line and a line feed;
// an earlier, longer file is replaced. The screen gets the whole report and
// the echo is on again.
TEST_F(DiversityTest, ClosingReportWritesRaoFile) {
  struct Case {
    double d;
    std::string file;
  };
  const std::vector<Case> cases = {
      {0.47283, "\n Rao-Stirling diversity is: 0.4728\n"},
      {0.0, "\n Rao-Stirling diversity is: 0.0000\n"},
      {0.00005, "\n Rao-Stirling diversity is: 0.0001\n"},
      {1234.5, "\n Rao-Stirling diversity is: ********\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.d);
    vxt::write_file(dir / "Rao.txt", std::string(100, 'x'));
    screen.clear();
    con::use_test_io(&screen, "k");
    con::set_echo(false);
    vx::overlay::closing_report(c.d);
    EXPECT_EQ(read_file(dir / "Rao.txt"), c.file);
    if (c.d < 10) {
      EXPECT_EQ(c.file.size(), 36u);
    }
    EXPECT_TRUE(con::echo());
    const std::string lines[] = {
        "   The output is contained in a file \"cited.txt\" which can be read ",
        "   into VOSViewer. ",
        "   VOsViewer is freely available at ",
        "   The basemap (for all journals) can be downloaded at ",
        "/zidirozu11/cited_all.txt .",
        c.file.substr(1, c.file.size() - 2),
        " (This is also written to the file 'rao.txt'.) ",
        " Press any key ... > ",
    };
    std::size_t at = 0;
    for (const std::string& l : lines) {
      std::size_t found = screen.find(l, at);
      ASSERT_NE(found, std::string::npos) << l;
      at = found + l.size();
    }
    EXPECT_EQ(lines[0].size(), 67u);
  }
  EXPECT_TRUE(log.reports.empty());
}

// "Rao.txt" cannot be created: the console reports the file and the report
// still reaches the screen and the key wait.
TEST_F(DiversityTest, UnwritableRaoFileIsReported) {
  vxt::fs::create_directory(dir / "Rao.txt");
  con::use_test_io(&screen, "k");
  vx::overlay::closing_report(0.5);
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 101);
  EXPECT_NE(log.reports[0].file.find("Rao.txt"), std::string::npos);
  EXPECT_NE(screen.find(" Rao-Stirling diversity is: 0.5000"), std::string::npos);
  EXPECT_NE(screen.find(" Press any key ... > "), std::string::npos);
}

}  // namespace
