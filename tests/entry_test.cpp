// The import's entry: line normalisation, the empty import tables and the
// load of the line table.
#include <gtest/gtest.h>

#include "import/import.hpp"
#include "platform/table.hpp"
#include "tests/support.hpp"

namespace {

using vxt::read_file;
using vxt::write_file;

// Lines of data2.txt (split at CR LF; the last piece kept even if empty).
std::vector<std::string> data2_lines() {
  std::string s = read_file("data2.txt");
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find("\r\n", start);
    if (at == std::string::npos) {
      lines.push_back(s.substr(start));
      break;
    }
    lines.push_back(s.substr(start, at - start));
    start = at + 2;
  }
  return lines;
}

std::string normalise(const std::string& download) {
  write_file("data.txt", download);
  vx::import::normalise_lines();
  return read_file("data2.txt");
}

struct CutCase {
  int n;                              // length of the line (no line end)
  std::vector<std::string> pieces;    // its pieces, each a line of data2.txt
};

std::string letters(int from, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += static_cast<char>('a' + (from + i) % 26);
  return s;
}

TEST(Normalise, CutsLinesAtBlocksWithoutLineEnd) {
  vxt::ScratchDir dir;
  const std::string b = "   ";
  std::vector<CutCase> cases = {
      {50, {letters(0, 50)}},
      {98, {letters(0, 98)}},
      {99, {letters(0, 99) + "|||", b}},
      {100, {letters(0, 100) + "|||", b}},
      {101, {letters(0, 100) + "|||", b + letters(100, 1)}},
      {150, {letters(0, 100) + "|||", b + letters(100, 50)}},
      {198, {letters(0, 100) + "|||", b + letters(100, 98)}},
      {199, {letters(0, 100) + "|||", b + letters(100, 99) + "|||", b}},
      {200, {letters(0, 100) + "|||", b + letters(100, 100) + "|||", b}},
      {250, {letters(0, 100) + "|||", b + letters(100, 100) + "|||", b + letters(200, 50)}},
  };
  for (const CutCase& c : cases) {
    normalise(letters(0, c.n) + "\r\nXX\r\n");
    std::vector<std::string> lines = data2_lines();
    std::vector<std::string> expected = c.pieces;
    expected.push_back("XX");
    expected.push_back("");  // the file ends with its last line end
    EXPECT_EQ(lines, expected) << "line of " << c.n << " characters";
  }
}

TEST(Normalise, LineBeginningInsideABlock) {
  vxt::ScratchDir dir;
  const std::string first = std::string(48, 'x') + "\r\n";  // 50 bytes: the line starts at byte 51
  normalise(first + letters(0, 150) + "\r\nXX\r\n");
  EXPECT_EQ(data2_lines(), (std::vector<std::string>{std::string(48, 'x'), letters(0, 150) + "|||", "   ", "XX", ""}));
  normalise(first + letters(0, 200) + "\r\nXX\r\n");
  EXPECT_EQ(data2_lines(),
            (std::vector<std::string>{std::string(48, 'x'), letters(0, 150) + "|||", "   " + letters(150, 50), "XX", ""}));
}

TEST(Normalise, EmptyDownloadAndWholeBlocks) {
  vxt::ScratchDir dir;
  EXPECT_EQ(normalise(""), std::string(100, ' ') + "|||\r\n");
  // 100 bytes: the last read gives 0 bytes, which makes a line of blanks.
  EXPECT_EQ(normalise(std::string(98, 'y') + "\r\n"), std::string(98, 'y') + "\r\n" + std::string(100, ' ') + "|||\r\n");
  // No line end at the end: the last line is written without one.
  EXPECT_EQ(normalise("PT J\r\nER"), "PT J\r\nER");
  // A missing download reads as empty.
  std::filesystem::remove("data.txt");
  vx::import::normalise_lines();
  EXPECT_EQ(read_file("data2.txt"), std::string(100, ' ') + "|||\r\n");
}

TEST(Normalise, LineEndsAndRemovedBytes) {
  vxt::ScratchDir dir;
  EXPECT_EQ(normalise("AU A\nAU B\n"), "AU A\r\nAU B\r\n");
  EXPECT_EQ(normalise("AU A\r\r\nAU B\r\n"), "AU A\r\r\nAU B\r\n");
  EXPECT_EQ(normalise("a\rb\r\rc\r\r\rd\n"), "a\rb\rc\r\rd\r\n");
  EXPECT_EQ(normalise("\xFF\xFEPT J\n\xFFTI X\xFE\n"), "PT J\r\nTI X\r\n");
  // NUL bytes are ordinary bytes.
  EXPECT_EQ(normalise(std::string("TI a\0b\n", 7)), std::string("TI a\0b\r\n", 8));
}

// The normalisation as a plain statement of its rules, one 100-byte block
// after the other, each rule a pass of its own.
std::string normalise_by_the_rules(const std::string& download) {
  std::string out;
  for (std::size_t at = 0;; at += 100) {
    const std::size_t got = at < download.size() ? std::min<std::size_t>(100, download.size() - at) : 0;
    std::string block = download.substr(std::min(at, download.size()), got) + std::string(100 - got, ' ');
    std::erase(block, '\xFF');
    std::erase(block, '\xFE');
    if (block.size() == 100 && block.back() == '\r') block.pop_back();
    std::string crlf;
    for (char c : block) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    std::string single;
    for (std::size_t i = 0; i < crlf.size(); ++i) {
      single += crlf[i];
      if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\r') ++i;
    }
    if (block.find('\n') == std::string::npos) single += "|||\r\n   ";
    if (got < 100) {
      single.erase(single.find_last_not_of(' ') + 1);
      return out + single;
    }
    out += single;
  }
}

TEST(Normalise, RandomDownloadsFollowTheBlockRules) {
  vxt::ScratchDir dir;
  // Downloads mostly of the bytes the rules treat apart, of lengths around
  // the block size and around the many blocks read at a time.
  const char alphabet[] = {'\r', '\n', '\xFF', '\xFE', ' ', 'a', '\0', '\r', '\n', 'b'};
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const std::size_t lengths[] = {0, 1, 99, 100, 101, 199, 200, 201, 1000, 4321, 999'999, 1'000'000, 1'000'001, 1'234'567};
  for (std::size_t length : lengths) {
    for (int weight : {2, 10, 1000}) {  // one special byte in about `weight`
      std::string download(length, 'x');
      for (char& c : download)
        if (next() % static_cast<std::uint32_t>(weight) == 0) c = alphabet[next() % sizeof alphabet];
      ASSERT_EQ(normalise(download), normalise_by_the_rules(download)) << length << " bytes, weight " << weight;
    }
  }
}

// Rows of the line table as (tag, value without trailing blanks).
std::vector<std::pair<std::string, std::string>> rows() {
  vxt::Dbf d = vxt::read_dbf("data.dbf");
  std::vector<std::pair<std::string, std::string>> r;
  for (std::uint32_t i = 1; i <= d.count; ++i) r.emplace_back(d.raw(i, "FIELDN"), d.get(i, "DATA"));
  return r;
}

void import_entry(const std::string& download) { vxt::load_download(download); }

TEST(LineTable, RowsHoldTagAndValue) {
  vxt::ScratchDir dir;
  import_entry("FN Export\nPT J\nAU Berg, A\n   Kato, R\n\nTI\nER\n\x1a");
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(rows(), (std::vector<P>{{"FN ", "Export"}, {"PT ", "J"}, {"AU ", "Berg, A"}, {"   ", "Kato, R"},
                                    {"   ", ""}, {"TI ", ""}, {"ER ", ""}, {"   ", ""}}));
  vxt::Dbf d = vxt::read_dbf("data.dbf");
  EXPECT_EQ(d.raw(3, "DATA"), "Berg, A" + std::string(203, ' '));
  // Created with counter 1; two writes per line in the load and one per line
  // for each of the two splitting walks: 1 + 4 x 8 = 33.
  EXPECT_EQ(d.counter, 33u);
}

TEST(LineTable, EmptyDownloadGivesOneContinuationRow) {
  vxt::ScratchDir dir;
  import_entry("");
  vxt::Dbf d = vxt::read_dbf("data.dbf");
  ASSERT_EQ(d.count, 1u);
  EXPECT_EQ(d.raw(1, "FIELDN"), "   ");
  EXPECT_EQ(d.raw(1, "DATA"), std::string(97, ' ') + "|||" + std::string(110, ' '));
}

TEST(LineTable, LfAndCrLfGiveTheSameRows) {
  vxt::ScratchDir dir;
  const std::string lf = "PT J\nAU Berg, A\n   Kato, R\nTI A title\nCR SMITH J, 1999, J APPL STUD, V12\nER\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  import_entry(lf);
  std::string a = vxt::masked_table("data.dbf");
  import_entry(crlf);
  EXPECT_EQ(vxt::masked_table("data.dbf"), a);
}

TEST(Generate, CreatesTheEmptyImportTables) {
  vxt::ScratchDir dir;
  vx::import::generate();
  std::string core = read_file("core.dbf");
  ASSERT_EQ(core.size(), 897u);
  EXPECT_EQ(static_cast<unsigned char>(core[0]), 0x83);
  EXPECT_EQ(core.substr(4, 4), std::string(4, '\0'));
  EXPECT_EQ(vxt::hex(core.substr(8, 4)), "81 03 b9 09");  // 897 and 2489
  EXPECT_EQ(core.substr(32 + 5 * 32, 18), std::string("AB\0\0\0\0\0\0\0\0\0M\0\0\0\0\x0a\0", 18));
  EXPECT_EQ(read_file("core.dbt"), std::string("\x01\0\0\0", 4));
  std::string data = read_file("data.dbf");
  ASSERT_EQ(data.size(), 97u);
  EXPECT_EQ(data.substr(32, 18), std::string("DATA\0\0\0\0\0\0\0C\0\0\0\0\xd2\0", 18));
  EXPECT_EQ(data.substr(64, 18), std::string("FIELDN\0\0\0\0\0C\0\0\0\0\x03\0", 18));
  std::string au = vxt::masked_table("au.dbf");
  EXPECT_EQ(au.size(), 129u);
  EXPECT_EQ(vxt::masked_table("af.dbf"), au);
  EXPECT_EQ(vxt::masked_table("em.dbf"), au);
  EXPECT_EQ(vxt::read_dbf("cs.dbf").record_length, 349u);
  EXPECT_EQ(vxt::read_dbf("cr.dbf").record_length, 229u);
  EXPECT_FALSE(std::filesystem::exists("temp.dbf"));

  // The whole csau file, byte for byte (date masked).
  std::string expected = std::string("\x03\0\0\0\0\0\0\0\x81\0\x15\0", 12) + std::string(19, '\0') + "\x01";
  auto descriptor = [](const std::string& name, char type, char width) {
    std::string d = name + std::string(11 - name.size(), '\0');
    d += type;
    d += std::string(4, '\0');
    d += width;
    d += std::string(15, '\0');
    return d;
  };
  expected += descriptor("NR", 'C', 8) + descriptor("AFNR", 'N', 6) + descriptor("CSNR", 'N', 6) + "\x0d";
  EXPECT_EQ(vxt::hex(vxt::masked_table("csau.dbf")), vxt::hex(expected));
}

TEST(Generate, ReplacesEarlierTablesAndLeftovers) {
  vxt::ScratchDir dir;
  import_entry("PT J\nAU Berg, A\nER\n");
  write_file("temp.dbf", "damaged");
  vx::import::generate();
  EXPECT_EQ(read_file("data.dbf").size(), 97u);
  EXPECT_FALSE(std::filesystem::exists("temp.dbf"));

  // A damaged csau cannot be replaced: reported, the other tables are made.
  write_file("csau.dbf", "not a table");
  vxt::ReportLog log;
  vx::import::generate();
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 901);
  EXPECT_EQ(log.reports[0].words, "Cannot create 'csau';database is already in use by others;or is an invalid database");
  EXPECT_EQ(read_file("csau.dbf"), "not a table");
  EXPECT_EQ(read_file("core.dbf").size(), 897u);
}

}  // namespace
