// The cited-journal overlay: working copies, counting per journal group,
// blanking of the journals nobody cites, and the map file "cited.txt".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/veltrax.hpp"
#include "platform/background.hpp"
#include "platform/files.hpp"
#include "platform/report.hpp"
#include "platform/console.hpp"
#include "platform/text.hpp"
#include "tests/overlay_support.hpp"
#include "tests/support.hpp"

namespace {

namespace con = vx::console;
using vxt::MapRow;
using vxt::read_dbf;
using vxt::read_file;

const std::string kHeader = "id,label,description,x,y,normalized weight,cluster";

class OverlayTest : public vxt::OverlayFixture {};

// Two journals: one that the references cite, one that they do not.
std::vector<MapRow> example_map() {
  return {{1, "J Appl Widgets", "Journal of Applied Widgets", 0.1234, -0.5, 7},
          {2, "Gadget Lett", "Gadget Letters", -1.1, 0.25, 2}};
}

std::string ltrimmed(const vxt::Dbf& t, std::uint32_t r, const char* field) {
  return std::string(vx::text::ltrim(t.get(r, field)));
}

// Three references to J APPL WIDGETS in mixed case (one of them marked
// deleted in `cr`: the marks are cleared first) and one to WIDGET REV, which
// no journal of the map matches. Row 2 of the map is marked deleted.
TEST_F(OverlayTest, TwoJournalsFourReferences) {
  std::vector<MapRow> map = example_map();
  map[1].deleted = true;
  vxt::write_base_map("cited", map);
  vxt::write_cr({"J Appl Widgets", "WIDGET REV", "J APPL WIDGETS", "j appl WIDGETS"}, {2});
  const std::string cited_before = read_file(dir / "cited.dbf");

  vx::overlay::cited_overlay();

  const std::string cited_txt = kHeader + "\n" +
                                "1,J Appl Widgets,Journal of Applied Widgets,0.1234,-0.5000,1.0000,7\n" +
                                "2,,Gadget Letters,-1.1000,0.2500,0.0100,1000";
  ASSERT_EQ(cited_txt.size(), 163u);
  EXPECT_EQ(read_file(dir / "cited.txt"), cited_txt);
  EXPECT_EQ(read_file(dir / "temp.txt"), "\n" + cited_txt);
  EXPECT_TRUE(log.reports.empty());
  EXPECT_EQ(screen, "");  // console echo was off

  // The base map is only read.
  EXPECT_EQ(read_file(dir / "cited.dbf"), cited_before);

  // cr: 1 at creation, 4 appends and 4 filled rows, then 4 cleared marks.
  vxt::Dbf cr = read_dbf(dir / "cr.dbf");
  EXPECT_EQ(cr.counter, 13u);
  EXPECT_FALSE(cr.deleted(3));

  // cr1: the copy (4 appends, 4 filled rows) and 4 upper-cased stores.
  vxt::Dbf cr1 = read_dbf(dir / "cr1.dbf");
  ASSERT_TRUE(cr1.ok);
  ASSERT_EQ(cr1.count, 4u);
  const char* upper[] = {"J APPL WIDGETS", "WIDGET REV", "J APPL WIDGETS", "J APPL WIDGETS"};
  for (std::uint32_t r = 1; r <= 4; ++r) {
    EXPECT_EQ(cr1.get(r, "JOURNALCR"), upper[r - 1]);
    EXPECT_FALSE(cr1.deleted(r));
  }
  EXPECT_EQ(cr1.counter, 13u);

  // overlay: the copy (1 + 2 appends + 2 filled rows), two weights of 0.01,
  // the weighted row, then the blanked row after reopening.
  vxt::Dbf ov = read_dbf(dir / "overlay.dbf");
  ASSERT_TRUE(ov.ok);
  ASSERT_EQ(ov.count, 2u);
  EXPECT_EQ(ov.counter, 9u);
  EXPECT_EQ(ov.raw(1, "WEIGHT"), "  1.0000");
  EXPECT_EQ(ov.raw(1, "NPUBL"), "     3");
  EXPECT_EQ(ov.get(1, "CITEDJ"), "J Appl Widgets");
  EXPECT_EQ(ltrimmed(ov, 1, "CLUSTER"), "3");
  EXPECT_EQ(ltrimmed(ov, 1, "RED"), "10");
  EXPECT_FALSE(ov.deleted(1));
  EXPECT_EQ(ov.raw(2, "CITEDJ"), std::string(20, ' '));
  EXPECT_EQ(ov.raw(2, "WEIGHT"), "  0.0100");
  EXPECT_EQ(ov.raw(2, "NPUBL"), "     0");
  for (const char* f : {"CLUSTER", "BLONDEL"}) EXPECT_EQ(ov.raw(2, f), "1000") << f;
  for (const char* f : {"RED", "GREEN", "BLUE"}) EXPECT_EQ(ov.raw(2, f), "235") << f;
  EXPECT_TRUE(ov.deleted(2));
  EXPECT_EQ(ltrimmed(ov, 2, "X"), "-1.1000");

  for (const char* f : {"jcr.idx", "citedj.idx"}) EXPECT_TRUE(vxt::fs::exists(dir / f)) << f;
}

// Groups and weights over one base map. Row 4 agrees with row 1 in its first
// 20 upper-cased characters: only row 1, first in index order, is weighted.
TEST_F(OverlayTest, GroupsAndWeights) {
  struct Case {
    const char* what;
    std::vector<std::string> journals;
    std::vector<std::string> weights;  // rows 1-4
    std::vector<std::string> counts;
  };
  auto times = [](int n, const std::string& j) { return std::vector<std::string>(static_cast<std::size_t>(n), j); };
  auto concat = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<Case> cases = {
      {"case does not split a group",
       {"J Appl Widgets", "J APPL WIDGETS", "j appl widgets"},
       {"1.0000", "0.0100", "0.0100", "0.0100"},
       {"3", "0", "0", "0"}},
      {"journals agreeing in 20 characters form one group",
       {"WIDGET SCIENCE REVIEW A", "Widget Science Reviews", "WIDGET SCIENCE REVIEW OF X", "Gadget Lett"},
       {"0.0100", "0.5000", "1.0000", "0.0100"},
       {"0", "1", "3", "0"}},
      {"log4(n + 1) for n = 2, 7 and 15",
       concat({times(7, "J APPL WIDGETS"), times(2, "GADGET LETT"), times(15, "WIDGET SCIENCE REVIEW")}),
       {"1.5000", "0.7925", "2.0000", "0.0100"},
       {"7", "2", "15", "0"}},
      {"unmatched and blank journals find nothing",
       {"WIDGET REV", "", "", "J APPL WIDGET"},
       {"0.0100", "0.0100", "0.0100", "0.0100"},
       {"0", "0", "0", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vxt::write_base_map("cited", {{1, "J Appl Widgets", "Journal of Applied Widgets", 0.1234, -0.5, 7},
                                  {2, "Gadget Lett", "Gadget Letters", -1.1, 0.25, 2},
                                  {3, "Widget Science Revie", "Widget Science Review", 0.5, 0.5, 4},
                                  {4, "J APPL WIDGETS", "Another Widgets", 0, 0, 5}});
    vxt::write_cr(c.journals);
    vx::overlay::cited_overlay();
    vxt::Dbf ov = read_dbf(dir / "overlay.dbf");
    ASSERT_EQ(ov.count, 4u);
    for (std::uint32_t r = 1; r <= 4; ++r) {
      EXPECT_EQ(ltrimmed(ov, r, "WEIGHT"), c.weights[r - 1]) << "row " << r;
      EXPECT_EQ(ltrimmed(ov, r, "NPUBL"), c.counts[r - 1]) << "row " << r;
      // A matched label is kept as stored, mixed case and all.
      const bool matched = c.counts[r - 1] != "0";
      static const char* labels[] = {"J Appl Widgets", "Gadget Lett", "Widget Science Revie", "J APPL WIDGETS"};
      EXPECT_EQ(ov.get(r, "CITEDJ"), matched ? labels[r - 1] : "") << "row " << r;
      EXPECT_EQ(ltrimmed(ov, r, "BLONDEL"), matched ? std::to_string(r == 1 ? 7 : r == 2 ? 2 : 4) : "1000");
    }
    EXPECT_TRUE(log.reports.empty());
  }
}

// No reference at all: every journal is blanked and written with an empty
// label, the weight 0.01 in the field's format and the cluster 1000.
TEST_F(OverlayTest, EmptyReferenceTableBlanksEveryJournal) {
  vxt::write_base_map("cited", example_map());
  vxt::write_cr({});
  vx::overlay::cited_overlay();
  EXPECT_EQ(read_file(dir / "cited.txt"), kHeader + "\n" +
                                              "1,,Journal of Applied Widgets,0.1234,-0.5000,0.0100,1000\n" +
                                              "2,,Gadget Letters,-1.1000,0.2500,0.0100,1000");
  EXPECT_TRUE(log.reports.empty());
}

// A base map without rows gives the header alone, with no line break.
TEST_F(OverlayTest, EmptyBaseMapGivesHeaderOnly) {
  vxt::write_base_map("cited", {});
  vxt::write_cr({"J APPL WIDGETS"});
  vx::overlay::cited_overlay();
  const std::string out = read_file(dir / "cited.txt");
  EXPECT_EQ(out, kHeader);
  EXPECT_EQ(out.size(), 50u);
  EXPECT_EQ(read_file(dir / "temp.txt"), "\n" + kHeader);
}

// With console echo on (the import gave up at its retry prompt) the map
// lines also go to the screen; commas inside a title are written unchanged.
TEST_F(OverlayTest, EchoShowsMapLines) {
  con::set_echo(true);
  vxt::write_base_map("cited", {{12, "Gadget Lett", "Gadgets, Letters", -1.1, 0.25, 2}});
  vxt::write_cr({"GADGET LETT"});
  vx::overlay::cited_overlay();
  const std::string line = "12,Gadget Lett,Gadgets, Letters,-1.1000,0.2500,0.5000,2";
  EXPECT_EQ(read_file(dir / "cited.txt"), kHeader + "\n" + line);
  EXPECT_NE(screen.find(kHeader), std::string::npos);
  EXPECT_NE(screen.find(line), std::string::npos);
}

// Neither `cr` nor `cited` in the directory: the table runtime reports the
// missing tables, and the steps go on to an empty map file.
TEST_F(OverlayTest, MissingTablesAreReportedAndRunGoesOn) {
  vx::overlay::cited_overlay();
  ASSERT_FALSE(log.reports.empty());
  const vx::Report& first = log.reports.front();
  EXPECT_EQ(first.code, 322);
  EXPECT_NE(first.words.find("No database opened"), std::string::npos);
  EXPECT_NE(first.words.find("in work area 1"), std::string::npos);
  bool copy_reported = false;
  for (const vx::Report& r : log.reports)
    if (r.code == 322 && r.words.find("COPY TO:;area has no database in use") != std::string::npos)
      copy_reported = true;
  EXPECT_TRUE(copy_reported);
  EXPECT_EQ(read_file(dir / "cited.txt"), kHeader);
  EXPECT_EQ(vx::overlay::diversity(), 0.0);
}

// Base maps that lack fields or give them other types: the run reports what
// the table runtime reports (once per missing field and step, not per row)
// and still writes a map file.
TEST_F(OverlayTest, OddBaseMapsDoNotStopTheRun) {
  struct Case {
    const char* what;
    std::vector<vx::FieldDef> fields;
    std::string line1;
  };
  const std::vector<Case> cases = {
      {"no weight, count, cluster or colour fields",
       {{"id", "N", 5, 0}, {"citedj", "C", 20, 0}, {"title", "C", 60, 0}, {"x", "N", 8, 4}, {"y", "N", 8, 4}},
       "1,,Journal of Applied Widgets,0.1234,-0.5000,,"},
      {"character weight and label as number",
       {{"id", "N", 5, 0}, {"citedj", "N", 6, 0}, {"title", "C", 60, 0}, {"x", "N", 8, 4}, {"y", "N", 8, 4},
        {"weight", "C", 8, 0}, {"npubl", "N", 6, 0}, {"blondel", "N", 4, 0}},
       // A numeric label is written as its text, leading blanks and all.
       "1,     0,Journal of Applied Widgets,0.1234,-0.5000,0,1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.reports.clear();
    std::vector<MapRow> rows = example_map();
    rows.push_back({3, "", "Third", 0, 0, 1});
    vxt::write_base_map("cited", rows, c.fields);
    vxt::write_cr({"J APPL WIDGETS"});
    vx::overlay::cited_overlay();
    const std::string out = read_file(dir / "cited.txt");
    ASSERT_EQ(out.substr(0, kHeader.size() + 1), kHeader + "\n");
    EXPECT_EQ(out.substr(kHeader.size() + 1, c.line1.size() + 1), c.line1 + "\n");
    EXPECT_LE(log.reports.size(), 12u);
    EXPECT_GE(vx::overlay::diversity(), 0.0);
  }
}

// The program makes and counts the working copy while the import ends, on
// another thread: the files are the same as when it is done in its turn,
// with or without a full disk under the index, and the index's write error
// is reported in its turn, after what the steps before reported.
TEST_F(OverlayTest, CountedAheadWritesWhatCountingInTurnWrites) {
  const std::vector<std::string> outputs = {"cr1.dbf", "jcr.idx", "overlay.dbf", "citedj.idx", "temp.txt", "cited.txt"};
  auto masked = [&](const std::string& name) {
    std::string b = read_file(dir / name);
    if (name.size() > 4 && name.substr(name.size() - 4) == ".dbf" && b.size() >= 4) b.replace(1, 3, 3, '\0');
    return b;
  };
  std::vector<std::string> journals;
  for (int i = 0; i < 400; ++i)
    journals.push_back(i % 3 == 0 ? "J Appl Widgets" : i % 3 == 1 ? "GADGET LETT" : "Journal " + std::to_string(i % 17));
  for (std::uint64_t fault : {UINT64_MAX, std::uint64_t{2000}}) {
    SCOPED_TRACE(fault == UINT64_MAX ? "no fault" : "full disk under jcr.idx");
    std::vector<std::vector<std::string>> runs;
    std::vector<std::vector<int>> codes;
    for (bool ahead : {false, true}) {
      for (const std::string& f : outputs) vxt::fs::remove(dir / f);
      log.reports.clear();
      vxt::write_base_map("cited", example_map());
      vxt::write_cr(journals, {5, 6});
      if (fault != UINT64_MAX) vx::files::inject_write_fault("jcr.idx", fault);
      if (ahead) {
        vx::overlay::CitedGroups groups;
        vx::Background steps([&groups] {
          vx::overlay::prepare_cr1();
          vx::overlay::count_cited(groups);
        });
        vx::raise(vx::Report{"IO", 1, "HERE", "from the steps before", ""});
        vx::overlay::cited_overlay(&steps, &groups);
      } else {
        vx::raise(vx::Report{"IO", 1, "HERE", "from the steps before", ""});
        vx::overlay::cited_overlay();
      }
      vx::files::inject_write_fault("", 0);
      std::vector<std::string> files;
      for (const std::string& f : outputs) files.push_back(masked(f));
      runs.push_back(files);
      std::vector<int> c;
      for (const vx::Report& r : log.reports) c.push_back(r.code);
      codes.push_back(c);
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(runs[0][i], runs[1][i]) << outputs[i];
    EXPECT_EQ(codes[0], codes[1]);
    ASSERT_FALSE(codes[1].empty());
    EXPECT_EQ(codes[1][0], 1);
    EXPECT_EQ(codes[1].size(), fault == UINT64_MAX ? 1u : 2u);
  }
  EXPECT_NE(read_file(dir / "cited.txt").find("1,J Appl Widgets,"), std::string::npos);
}

}  // namespace
