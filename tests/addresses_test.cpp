// Pass 3: addresses, reprint addresses and countries into `cs`, and the
// author-address links that `csau` writes into `csau`.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/table.hpp"
#include "tests/support.hpp"

namespace {

struct CsRow {
  std::string nr;
  int csnr;
  std::string cs, country;
  bool operator==(const CsRow&) const = default;
};
std::ostream& operator<<(std::ostream& o, const CsRow& r) {
  return o << "{" << r.nr << ", " << r.csnr << ", '" << r.cs << "', '" << r.country << "'}";
}

struct Link {
  std::string nr;
  int afnr, csnr;
  bool operator==(const Link&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Link& l) {
  return o << "{" << l.nr << ", afnr " << l.afnr << ", csnr " << l.csnr << "}";
}

class AddressesTest : public ::testing::Test {
 protected:
  void SetUp() override { vx::console::set_echo(false); }
  void TearDown() override { vx::console::set_echo(true); }

  // A download of the given records, each a list of whole lines (tag and
  // value), wrapped in the usual header and end lines.
  static std::string head() { return "FN Clarivate Analytics Web of Science\nVR 1.0\n"; }
  static std::string download(const std::vector<std::vector<std::string>>& records) {
    std::string s = head();
    for (const auto& rec : records) {
      s += "PT J\n";
      for (const auto& line : rec) s += line + "\n";
      s += "ER\n";
    }
    return s + "EF\n";
  }

  // A line of another tag that makes the next line begin a 100-byte block
  // of the file, so that the line normalisation cuts it where wanted.
  static std::string filler_for(std::size_t offset) {
    std::size_t need = 100 - offset % 100;
    if (need < 5) need += 100;
    return "XX " + std::string(need - 4, 'x');
  }

  // Runs the import up to and including the address pass.
  static void import(const std::string& data_txt) {
    vxt::load_download(data_txt);
    vx::import::papers();
    vx::import::multiline_fields();
    vx::import::addresses();
  }

  static std::vector<CsRow> cs_rows() {
    vxt::Dbf d = vxt::read_dbf("cs.dbf");
    EXPECT_TRUE(d.ok);
    std::vector<CsRow> out;
    for (std::uint32_t r = 1; r <= d.count; ++r)
      out.push_back({d.get(r, "NR"), std::stoi(d.raw(r, "CSNR")), d.get(r, "CS"), d.get(r, "COUNTRY")});
    return out;
  }

  static std::vector<Link> links() {
    vxt::Dbf d = vxt::read_dbf("csau.dbf");
    EXPECT_TRUE(d.ok);
    std::vector<Link> out;
    for (std::uint32_t r = 1; r <= d.count; ++r)
      out.push_back({d.get(r, "NR"), std::stoi(d.raw(r, "AFNR")), std::stoi(d.raw(r, "CSNR"))});
    return out;
  }

  vxt::ScratchDir dir;
  vxt::ReportLog log;
};

TEST_F(AddressesTest, WorkedExampleGivesTwoAddressesAndTwoLinks) {
  // Six records before it, so the paper is n7.
  std::vector<std::vector<std::string>> recs(6, std::vector<std::string>{"TI Other"});
  recs.push_back({
      "AU Berg, A",
      "   Kato, R",
      "AF Berg, Ana",
      "   Kato, Ren",
      "C1 [Berg, Ana; Kato, Ren] Tech Univ, Dept Phys, Berlin, Germany.",
      "   [Kato, Ren] Univ Osaka, Grad Sch Engn, Osaka, Japan.",
      "RP Berg, A (reprint author), Tech Univ, Dept Phys, Berlin, Germany.",
  });
  import(download(recs));

  EXPECT_EQ(cs_rows(), (std::vector<CsRow>{
                           {"n7", 1, "Tech Univ, Dept Phys, Berlin, Germany", "Germany"},
                           {"n7", 2, "Univ Osaka, Grad Sch Engn, Osaka, Japan", "Japan"},
                       }));
  EXPECT_EQ(links(), (std::vector<Link>{{"n7", 1, 1}, {"n7", 2, 1}}));
  EXPECT_TRUE(log.reports.empty());

  // Change counters (byte 31). `cs` ends with a pack: 1. `csau` is emptied
  // by a pack (1, nothing pending); the one `csau` call reopens it and
  // appends two rows: append 1 (+1), append 2 writes row 1 back (+1) and
  // counts itself (+1), closing writes row 2 back (+1): 1 + 4 = 5.
  // `af` and `au` were written by pass 2 only (two rows each: 1 + 4 = 5);
  // pass 3 reads and indexes them without writing a record.
  EXPECT_EQ(vxt::read_dbf("cs.dbf").counter, 1u);
  EXPECT_EQ(vxt::read_dbf("csau.dbf").counter, 5u);
  EXPECT_EQ(vxt::read_dbf("af.dbf").counter, 5u);
  EXPECT_EQ(vxt::read_dbf("au.dbf").counter, 5u);
  for (const char* idx : {"au8.idx", "au9.idx", "nr.idx"}) EXPECT_TRUE(vxt::fs::exists(idx)) << idx;
}

TEST_F(AddressesTest, CountriesOfAddressEndings) {
  import(download({{
      "C1 Univ Calif, Berkeley, CA 947",
      "   Univ Texas, Austin, TX 787 USA.",
      "   Natl Res Council, Ottawa, ON K1A 0B1, Canada",
      "   Katholieke Univ, Leuven, Belgium.",
      "   Tech Univ",
      "   Univ Oxford, Oxford, UK",
      "   Univ Bonn, Bonn, Germany..",
  }}));
  EXPECT_EQ(cs_rows(), (std::vector<CsRow>{
                           {"n1", 1, "Univ Calif, Berkeley, CA 947", "USA"},
                           {"n1", 2, "Univ Texas, Austin, TX 787 USA", "USA"},
                           {"n1", 3, "Natl Res Council, Ottawa, ON K1A 0B1, Canada", "Canada"},
                           {"n1", 4, "Katholieke Univ, Leuven, Belgium", "Belgium"},
                           {"n1", 5, "Tech Univ", "Tech Univ"},
                           {"n1", 6, "Univ Oxford, Oxford, UK", "UK"},
                           // Only one final "." goes.
                           {"n1", 7, "Univ Bonn, Bonn, Germany.", "Germany."},
                       }));
}

TEST_F(AddressesTest, ReprintAddresses) {
  // One record per case; the record holds the "RP " group alone, so the
  // reprint row is never removed as a repeat.
  struct Case {
    std::vector<std::string> lines;
    std::string cs, country;  // empty cs: no row
  };
  const std::vector<Case> cases = {
      {{"RP Berg, A (reprint author), Tech Univ, Berlin, Germany."}, "Tech Univ, Berlin, Germany", "Germany"},
      {{"RP Berg, A, Tech Univ, Berlin, Germany"}, "Berg, A, Tech Univ, Berlin, Germany", "Germany"},
      {{"RP Lee, K (reprint author), Natl Univ, Dept Math, Singapore, Singapore"},
       "Natl Univ, Dept Math, Singapore",
       "Singapore"},
      {{"RP Lee, K (reprint author), Natl Univ, Dept Math, Singapore, Singapore."},
       "Natl Univ, Dept Math, Singapore, Singapore",
       "Singapore"},
      {{"RP Weber, L (reprint author), Univ, Luxembourg, Luxembourg"}, "Univ, Luxembourg, Luxembourg",
       "Luxembourg"},
      {{"RP Tech Univ Berlin"}, "Tech Univ Berlin", "Tech Univ Berlin"},
      {{"RP Berg, A (reprint author), Tech Univ,", "   Dept Phys,", "   Berlin, Germany."},
       "Tech Univ, Dept Phys, Berlin, Germany",
       "Germany"},
      // A full-width comma after the note: the whole character goes with
      // the cut; after ", " a character of several bytes stays whole.
      {{"RP Qin, X (\u901a\u8baf\u4f5c\u8005)\uff0cTech Univ, Sch Phys, Harbin 150001, Peoples R China."},
       "Tech Univ, Sch Phys, Harbin 150001, Peoples R China",
       "Peoples R China"},
      {{"RP Berg, A (reprint author), \u00c5bo Akad, Turku, Finland."}, "\u00c5bo Akad, Turku, Finland", "Finland"},
      // Several reprint addresses on the line: the first is kept.
      {{"RP Berg, A (reprint author), Univ X, Lund, Sweden.; Kato, R (reprint author), Tech Univ, Berlin, "
        "Germany."},
       "Univ X, Lund, Sweden",
       "Sweden"},
      {{"RP Berg, A (reprint author)"}, "", ""},
      {{"RP Berg, A (reprint author),  Tech Univ, Berlin, Germany."}, "", ""},
  };
  std::vector<std::vector<std::string>> recs;
  std::vector<CsRow> want;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    recs.push_back(cases[i].lines);
    if (!cases[i].cs.empty()) want.push_back({"n" + std::to_string(i + 1), 999, cases[i].cs, cases[i].country});
  }
  import(download(recs));
  EXPECT_EQ(cs_rows(), want);
}

TEST_F(AddressesTest, RepeatedReprintAddressGoesOnlyWhenCityAndCountryMatch) {
  import(download({
      {"C1 Tech Univ, Dept Phys, Berlin, Germany.", "RP Berg, A (reprint author), Tech Univ Berlin, Charlottenburg, Germany."},
      {"C1 Tech Univ, Dept Phys, Berlin, Germany.", "RP Berg, A (reprint author), Tech Univ, Munich, Germany."},
      {"C1 Tech Univ, Dept Phys, Berlin, Germany.", "RP Berg, A (reprint author), Tech Univ, Berlin, Austria."},
      {"RP Berg, A (reprint author), Tech Univ, Berlin, Germany.", "C1 Tech Univ, Berlin, Germany."},
      // The first of several reprint addresses repeats the numbered one.
      {"C1 Univ X, Dept Y, Lund, Sweden.",
       "RP Berg, A (reprint author), Univ X, Lund, Sweden.; Kato, R (reprint author), Tech Univ, Berlin, Germany."},
  }));
  EXPECT_EQ(cs_rows(), (std::vector<CsRow>{
                           // The city part " Berlin" occurs in the reprint text: removed.
                           {"n1", 1, "Tech Univ, Dept Phys, Berlin, Germany", "Germany"},
                           {"n2", 1, "Tech Univ, Dept Phys, Berlin, Germany", "Germany"},
                           {"n2", 999, "Tech Univ, Munich, Germany", "Germany"},
                           {"n3", 1, "Tech Univ, Dept Phys, Berlin, Germany", "Germany"},
                           {"n3", 999, "Tech Univ, Berlin, Austria", "Austria"},
                           // The reprint row stands before the numbered one: kept.
                           {"n4", 999, "Tech Univ, Berlin, Germany", "Germany"},
                           {"n4", 1, "Tech Univ, Berlin, Germany", "Germany"},
                           {"n5", 1, "Univ X, Dept Y, Lund, Sweden", "Sweden"},
                       }));
}

TEST_F(AddressesTest, SplitBracketIsJoinedBeforeItIsCut) {
  // A bracketed address of 180 characters starting a 100-byte block: the
  // normalisation cuts it after its 100th character, inside the bracket.
  const std::string names =
      "[Berg, Ana; Kato, Ren; Abe, Hiroshi; Novak, Jan; Silva, Maria; Larsen, Erik; Dubois, Claire; Weber, Lukas; "
      "Rossi, Marco]";
  const std::string tail = ", Tech Univ, Berlin, Germany.";
  const std::string inst = "Inst " + std::string(180 - 3 - names.size() - 1 - 5 - tail.size(), 'Q');
  const std::string line = "C1 " + names + " " + inst + tail;
  ASSERT_EQ(line.size(), 180u);
  ASSERT_GT(line.find(']'), 100u);

  const std::string prefix = head() + "PT J\nAF Berg, Ana\n   Kato, Ren\n   Rossi, Marco\n";
  import(prefix + filler_for(prefix.size()) + "\n" + line + "\n   [Kato, Ren] Univ Osaka, Osaka, Japan.\nER\nEF\n");

  // The line was indeed cut.
  vxt::Dbf data = vxt::read_dbf("data.dbf");
  bool cut = false;
  for (std::uint32_t r = 1; r <= data.count; ++r) cut = cut || data.get(r, "DATA").ends_with("|||");
  ASSERT_TRUE(cut);

  EXPECT_EQ(cs_rows(), (std::vector<CsRow>{
                           {"n1", 1, inst + ", Tech Univ, Berlin, Germany", "Germany"},
                           {"n1", 2, "Univ Osaka, Osaka, Japan", "Japan"},
                       }));
  EXPECT_EQ(links(), (std::vector<Link>{{"n1", 1, 1}, {"n1", 2, 1}, {"n1", 3, 1}}));
}

TEST_F(AddressesTest, LineWithBracketAfterSplitAddressIsTheNextAddress) {
  // The rest of the cut line holds a "[": it is taken as the next address,
  // with the next number, and the line under it gets the number after that.
  std::string first = "C1 [Berg, Ana; Kato, Ren] Tech Univ, Dept Phys, Berlin, Germany.";
  first += std::string(100 - first.size(), ' ');  // the cut falls after character 100
  const std::string line = first + "[Kato, Ren] Univ Osaka, Osaka, Japan.";
  const std::string prefix = head() + "PT J\nAF Berg, Ana\n   Kato, Ren\n";
  const std::string txt = prefix + filler_for(prefix.size()) + "\n" + line + "\n   Univ Kyoto, Kyoto, Japan.\nER\nEF\n";
  import(txt);

  EXPECT_EQ(cs_rows(), (std::vector<CsRow>{
                           {"n1", 1, "Tech Univ, Dept Phys, Berlin, Germany", "Germany"},
                           {"n1", 2, "Univ Osaka, Osaka, Japan", "Japan"},
                           {"n1", 3, "Univ Kyoto, Kyoto, Japan", "Japan"},
                       }));
  EXPECT_EQ(links(), (std::vector<Link>{{"n1", 1, 1}, {"n1", 2, 1}}));
}

TEST_F(AddressesTest, PlainAddressCutTwiceIsOneRow) {
  // 250 characters from the start of a block: three pieces.
  const std::string line = "C1 Tech Univ, Dept Phys, " + std::string(215, 'B') + ", Germany.";
  ASSERT_EQ(line.size(), 250u);
  const std::string prefix = head() + "PT J\n";
  const std::string txt = prefix + filler_for(prefix.size()) + "\n" + line + "\n   Univ Osaka, Osaka, Japan.\nER\nEF\n";
  import(txt);
  EXPECT_EQ(cs_rows(), (std::vector<CsRow>{
                           {"n1", 1, "Tech Univ, Dept Phys, " + std::string(215, 'B') + ", Germany", "Germany"},
                           {"n1", 2, "Univ Osaka, Osaka, Japan", "Japan"},
                       }));
}

TEST_F(AddressesTest, AuthorLinksOfOneBracket) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;  // author lines of paper n2
    std::string bracket;
    std::vector<int> afnr;           // links of address 1 of n2
  };
  const std::vector<Case> cases = {
      {"full names", {"AF Berg, Ana", "   Kato, Ren"}, "[Berg, Ana; Kato, Ren]", {1, 2}},
      {"blanks after [ and ;", {"AF Berg, Ana", "   Kato, Ren"}, "[ Berg, Ana;  Kato, Ren]", {1, 2}},
      {"prefix of a longer full name: no fallback",
       {"AU Berg, A", "   Kato, R", "AF Berg, Ana", "   Kato, Ren"},
       "[Berg, A; Kato, Ren]",
       {2}},
      {"no full names: short names", {"AU Berg, AM", "   Kato, R"}, "[Berg, AM; Kato, R]", {1, 2}},
      {"short form BERG, AN", {"AU Berg, A", "   Berg, AN"}, "[Berg, Ana; Berg, A]", {2, 1}},
      {"fallback then full name", {"AU Berg, AM", "   Kato, R", "AF Kato, Ren"}, "[Berg, AM; Kato, Ren]", {1, 1}},
      {"empty name links blank rows", {"AF Berg, Ana", "", "   Kato, Ren"}, "[Berg, Ana;; Kato, Ren;]", {1, 2, 3, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vxt::ScratchDir sub;
    log.reports.clear();
    std::vector<std::string> paper = c.lines;
    paper.push_back("C1 " + c.bracket + " Tech Univ, Berlin, Germany.");
    // The same names in the papers before and after: walked over, no rows.
    import(download({c.lines, paper, c.lines}));
    std::vector<Link> want;
    for (int a : c.afnr) want.push_back({"n2", a, 1});
    EXPECT_EQ(links(), want);
    EXPECT_TRUE(log.reports.empty());
  }
}

// One name carried by the authors of many papers (twice in some): a
// bracket finds the rows of its own paper wherever they lie in the name's
// run, first, inside or last, and a name whose run ends the index.
TEST_F(AddressesTest, AuthorLinksWithinALongRunOfOneName) {
  const int papers = 70;
  std::vector<std::vector<std::string>> records;
  for (int p = 1; p <= papers; ++p) {
    std::vector<std::string> rec = {"AF Berg, Ana"};
    if (p % 9 == 0) rec.push_back("   Berg, Ana");
    rec.push_back("   Zeta, Zoe");
    if (p == 1 || p == 18 || p == 33 || p == papers) rec.push_back("C1 [Berg, Ana; Zeta, Zoe] Tech Univ, Berlin, Germany.");
    records.push_back(rec);
  }
  import(download(records));
  const std::vector<Link> want = {{"n1", 1, 1},  {"n1", 2, 1},  {"n18", 1, 1}, {"n18", 2, 1}, {"n18", 3, 1},
                                  {"n33", 1, 1}, {"n33", 2, 1}, {"n70", 1, 1}, {"n70", 2, 1}};
  EXPECT_EQ(links(), want);
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(AddressesTest, OddAddressLines) {
  import(head() +
         "PT J\n"
         "C1 [Berg, Ana] \n"
         "   [Berg, Ana Tech Univ, Berlin, Germany\n"
         "   [Berg, Ana; Kato, Ren]Univ, Kyoto, Japan\n"
         // A marker in the text itself: the join takes no line of another tag.
         "PT J\n"
         "C1 Univ A, Paris, France|||\n"
         "PT J\n"
         "C1 [Berg, Ana] Univ B, Rome, Italy|||\n"
         "RP Univ C, Oslo, Norway\n"
         "PT J\n"
         "C1 Univ D, Bern, Switzerland\n"
         "EF\n");
  EXPECT_EQ(cs_rows(), (std::vector<CsRow>{
                           {"n1", 1, "", ""},
                           {"n1", 2, "[Berg, Ana Tech Univ, Berlin, Germany", "Germany"},
                           {"n1", 3, "Univ, Kyoto, Japan", "Japan"},
                           {"n2", 1, "Univ A, Paris, France", "France"},
                           {"n3", 1, "Univ B, Rome, Italy", "Italy"},
                           {"n3", 999, "Univ C, Oslo, Norway", "Norway"},
                           {"n4", 1, "Univ D, Bern, Switzerland", "Switzerland"},
                       }));
  EXPECT_TRUE(links().empty());  // no `af` or `au` rows to link
}

}  // namespace
