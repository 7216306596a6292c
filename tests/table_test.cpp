// Table files at work: memo blocks, field stores, the change counter, packing,
// copying, tables from other programs, and index lookups.
#include "platform/table.hpp"
#include "platform/index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support.hpp"

namespace {

using vx::Table;
using vxt::masked_table;
using vxt::read_dbf;
using vxt::read_file;
using vxt::write_file;
namespace fs = std::filesystem;

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

class TableTest : public ::testing::Test {
 protected:
  vxt::ScratchDir dir;
  vxt::ReportLog log;
};

// --- memo blocks ----------------------------------------------------------

class MemoTest : public TableTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Table::create("m", {{"nr", "c", 4, 0}, {"ab", "m", 0, 0}}));
    ASSERT_TRUE(t.use("m"));
    t.append_blank();
  }
  std::string dbt() {
    t.close();
    return read_file("m.dbt");
  }
  std::uint32_t next_block(const std::string& memo) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(memo[0]) | static_cast<unsigned char>(memo[1]) << 8 |
                                      static_cast<unsigned char>(memo[2]) << 16 |
                                      static_cast<unsigned char>(memo[3]) << 24);
  }
  Table t{1};
};

TEST_F(MemoTest, TextsTakeWholeBlocksFromTheNextUnusedOne) {
  struct Case {
    std::size_t length;
    std::uint32_t next;
  };
  for (const Case& c : {Case{1, 2}, Case{511, 2}, Case{512, 3}, Case{1023, 3}, Case{1024, 4}}) {
    SCOPED_TRACE(c.length);
    t.close();
    ASSERT_TRUE(Table::create("m", {{"nr", "c", 4, 0}, {"ab", "m", 0, 0}}));
    ASSERT_TRUE(t.use("m"));
    t.append_blank();
    const std::string text(c.length, 'x');
    t.put_memo(1, text);
    EXPECT_EQ(t.raw(1), "         1");
    EXPECT_EQ(t.memo(1), text);
    const std::string m = dbt();
    // Block 0: the next unused block, then never-written bytes; the text at
    // 512 with its terminator, and nothing after it.
    EXPECT_EQ(m.substr(0, 4), le32(c.next));
    EXPECT_EQ(m.substr(4, 508), std::string(508, '\0'));
    EXPECT_EQ(m.size(), 512 + c.length + 1);
    EXPECT_EQ(m.substr(512), text + "\x1A");
    EXPECT_EQ(read_dbf("m.dbf").raw(1, "AB"), "         1");
  }
}

TEST_F(MemoTest, ReplacedTextStaysWhileItFitsItsBlocks) {
  const std::string t400(400, 'a'), t511(511, 'b'), t512(512, 'c');
  t.put_memo(1, t400);
  t.put_memo(1, t511);  // 511 + terminator fit the one block
  EXPECT_EQ(t.raw(1), "         1");
  EXPECT_EQ(t.memo(1), t511);
  t.put_memo(1, t512);  // does not fit: moves to the next unused block, 2
  EXPECT_EQ(t.raw(1), "         2");
  EXPECT_EQ(t.memo(1), t512);
  const std::string m = dbt();
  EXPECT_EQ(m.substr(0, 4), le32(4));
  EXPECT_EQ(m.substr(512, 512), t511 + "\x1A");  // the abandoned copy
  EXPECT_EQ(m.substr(1024), t512 + "\x1A");
  EXPECT_EQ(m.size(), 1024u + 513u);
}

TEST_F(MemoTest, ShorterTextOverALongerOneKeepsItsBlocksAndTheRemains) {
  t.put_memo(1, std::string(1000, 'a'));  // blocks 1 and 2
  t.append_blank();
  t.put_memo(1, "z");                       // block 3
  t.go_to(1);
  t.put_memo(1, std::string(1022, 'b'));  // 1022 + terminator still fit 2 blocks
  EXPECT_EQ(t.raw(1), "         1");
  t.put_memo(1, "short");
  EXPECT_EQ(t.memo(1), "short");
  const std::string m = dbt();
  EXPECT_EQ(m.substr(0, 4), le32(4));
  EXPECT_EQ(m.substr(512, 6), "short\x1A");
  EXPECT_EQ(m.substr(518, 1022 - 6), std::string(1016, 'b'));
  EXPECT_EQ(m.substr(1532, 4), std::string("bb\x1A\0", 4));  // zeros where the file was extended
  EXPECT_EQ(m.substr(1536), "z\x1A");
}

TEST_F(MemoTest, BlankTextIntoAFieldThatNeverHeldOneWritesNothing) {
  for (const std::string& v : {std::string(), std::string("   "), std::string(" \t \t"), std::string(" \0 ", 3)}) {
    t.put_memo(1, v);
    EXPECT_EQ(t.raw(1), "          ");
    EXPECT_EQ(t.memo(1), "");
  }
  EXPECT_EQ(dbt(), std::string("\x01\x00\x00\x00", 4));
  vxt::Dbf d = read_dbf("m.dbf");
  EXPECT_EQ(d.raw(1, "AB"), "          ");
}

TEST_F(MemoTest, TextEndsAtItsFirstNulByte) {
  t.put_memo(1, std::string("abc\0def", 7));
  EXPECT_EQ(t.memo(1), "abc");
  EXPECT_EQ(dbt().substr(512), "abc\x1A");
}

TEST_F(MemoTest, EmptyTextIntoAFieldWithABlockWritesOnlyTheTerminator) {
  t.put_memo(1, "hello world");
  t.put_memo(1, "");
  EXPECT_EQ(t.raw(1), "         1");
  EXPECT_EQ(t.memo(1), "");
  const std::string m = dbt();
  EXPECT_EQ(m.substr(0, 4), le32(2));
  EXPECT_EQ(m.substr(512), "\x1A" "ello world\x1A");
  vxt::Dbf d = read_dbf("m.dbf");
  EXPECT_EQ(d.memo(1, "AB", m), "");
}

TEST_F(MemoTest, TerminatorSearchStopsAfter3906Blocks) {
  t.put_memo(1, "x");
  t.append_blank();
  t.put_memo(1, "y");
  t.close();
  // Block 1 begins a text whose terminator is the last byte of block 3906,
  // the 3906th block scanned; block 3907 begins one whose terminator lies in
  // the 3907th block from its start (block 7813).
  std::string m = le32(7814);
  m.resize(512, '\0');
  m += std::string(3906 * 512 - 1, 'a') + "\x1A";
  m += std::string(3906 * 512, 'b') + "q\x1A";
  write_file("m.dbt", m);
  // Record 2 points at block 3907 (the memo field follows the flag and NR).
  std::string dbf = read_file("m.dbf");
  const vxt::Dbf d = read_dbf("m.dbf");
  dbf.replace(d.header_length + d.record_length + 5, 10, "      3907");
  write_file("m.dbf", dbf);

  ASSERT_TRUE(t.use("m"));
  EXPECT_EQ(t.memo(1), std::string(3906 * 512 - 1, 'a'));
  EXPECT_TRUE(log.reports.empty());
  t.go_to(2);
  EXPECT_EQ(t.memo(1), "");
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 301);
  EXPECT_EQ(log.reports[0].words, "memo content exceeds 65536 bytes");
  // Storing into it: no space, so the text gets a place of its own.
  t.put_memo(1, "new");
  ASSERT_EQ(log.reports.size(), 2u);
  EXPECT_EQ(log.reports[1].code, 301);
  EXPECT_EQ(t.raw(1), "      7814");
  EXPECT_EQ(t.memo(1), "new");
  const std::string after = dbt();
  EXPECT_EQ(after.substr(0, 4), le32(7815));
  EXPECT_EQ(after.size(), 7814u * 512 + 4);
  EXPECT_EQ(after.substr(7814u * 512), "new\x1A");
}

// --- field stores ---------------------------------------------------------

TEST_F(TableTest, NumbersRoundHalfAwayFromZeroAndOverflowToBlanks) {
  ASSERT_TRUE(Table::create("n", {{"n", "n", 6, 0}, {"d", "n", 8, 2}}));
  Table t(1);
  ASSERT_TRUE(t.use("n"));
  struct Case {
    double value;
    const char* n60;
    const char* n82;
  };
  const Case cases[] = {
      {0.5, "     1", "    0.50"},     {-0.5, "    -1", "   -0.50"},   {2.5, "     3", "    2.50"},
      {0.125, "     0", "    0.13"},   {-0.125, "     0", "   -0.13"}, {-0.004, "     0", "    0.00"},
      {99999.494, " 99999", "99999.49"}, {-9999.5, "-10000", "-9999.50"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    t.append_blank();
    EXPECT_EQ(t.raw(0), "      ");  // a new record is blank
    t.put(0, c.value);
    t.put(1, c.value);
    EXPECT_EQ(t.raw(0), c.n60);
    EXPECT_EQ(t.raw(1), c.n82);
  }
  EXPECT_TRUE(log.reports.empty());
  t.append_blank();
  t.put(0, 1234567.0);
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 205);
  EXPECT_EQ(log.reports[0].operation, "FieldPut()");
  EXPECT_EQ(log.reports[0].words,
            "DBFIDX:FieldPut();numeric field overflow in assign;1234567.00 = 1234567 > N6.0 field;RTE 205 "
            "(illegal field value)");
  EXPECT_EQ(t.raw(0), "      ");
  t.put(1, 123456.125);
  ASSERT_EQ(log.reports.size(), 2u);
  EXPECT_EQ(log.reports[1].words,
            "DBFIDX:FieldPut();numeric field overflow in assign;123456.1250 = 123456.13 > N8.2 field;RTE 205 "
            "(illegal field value)");
  EXPECT_EQ(t.raw(1), "        ");
  t.close();
  vxt::Dbf d = read_dbf("n.dbf");
  EXPECT_EQ(d.raw(9, "N"), "      ");
  EXPECT_EQ(d.raw(9, "D"), "        ");
  EXPECT_EQ(d.raw(1, "N"), "     1");
}

TEST_F(TableTest, CharacterOverflow) {
  ASSERT_TRUE(Table::create("c", {{"c", "c", 80, 0}, {"s", "c", 3, 0}}));
  Table t(1);
  ASSERT_TRUE(t.use("c"));
  t.append_blank();
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "0123456789";
  // 85 bytes whose last 5 are blanks: cut without a word.
  t.put(0, digits + "     ");
  EXPECT_TRUE(log.reports.empty());
  EXPECT_EQ(t.raw(0), digits);
  // Shorter text is padded with blanks.
  t.put(1, "a");
  EXPECT_EQ(t.raw(1), "a  ");
  // The 81st byte is not a blank: reported, then cut.
  t.put(0, digits + "X    ");
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 205);
  EXPECT_EQ(log.reports[0].operation, "FieldPut()");
  EXPECT_EQ(log.reports[0].words,
            "DBFIDX:FieldPut();Character field overflow, loosing data;'01234567890123456789...' trimmed lenght=81 > "
            "C80.0 field;RTE 205 (illegal field value)");
  EXPECT_EQ(t.raw(0), digits);
  // Fewer than 20 bytes are quoted whole.
  t.put(1, "abcde ");
  ASSERT_EQ(log.reports.size(), 2u);
  EXPECT_EQ(log.reports[1].words,
            "DBFIDX:FieldPut();Character field overflow, loosing data;'abcde...' trimmed lenght=5 > C3.0 field;RTE "
            "205 (illegal field value)");
  EXPECT_EQ(t.raw(1), "abc");
}

// A field the table lacks: the report names the field, when the caller named
// it, and the table; nothing is stored and the row stays as it was.
TEST_F(TableTest, MissingFieldIsReportedWithItsNameAndTable) {
  ASSERT_TRUE(Table::create("map", {{"citedj", "c", 8, 0}, {"weight", "n", 6, 2}}));
  Table t(3);
  ASSERT_TRUE(t.use("map"));
  t.append_blank();
  t.put("citedj", "NATURE");
  struct Case {
    const char* operation;
    std::function<void()> act;
    const char* words;
  };
  const std::string where = " does not exist in work area 3;table 'map.dbf'";
  const Case cases[] = {
      {"FieldPut()", [&] { t.put("blondel", 1000.0); }, "field 'blondel'"},
      {"FieldPut()", [&] { t.put("label", "Nature"); }, "field 'label'"},
      {"FieldPut()", [&] { t.put(-1, 2.0); }, "field"},
      {"FieldPut()", [&] { t.put(2, "x"); }, "field"},
      {"INDEX ON", [&] { t.index_on("lbl", "label"); }, "field 'label'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    log.reports.clear();
    c.act();
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].subsystem, "DBFIDX");
    EXPECT_EQ(log.reports[0].code, 1001);
    EXPECT_EQ(log.reports[0].operation, c.operation);
    EXPECT_EQ(log.reports[0].words, c.words + where);
    EXPECT_EQ(log.reports[0].file, "map.dbf");
  }
  EXPECT_EQ(t.raw("citedj"), "NATURE  ");
  EXPECT_EQ(t.raw("weight"), "      ");
  // Without a table the area reports that, not a missing field.
  t.close();
  log.reports.clear();
  t.put("blondel", 1000.0);
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 322);
}

// --- the change counter ---------------------------------------------------

TEST(TableCounter, PendingAndApplyArithmetic) {
  std::uint8_t p = 0;
  std::vector<int> seen;
  for (int i = 1; i <= 258; ++i) {
    p = vx::next_pending(p);
    if (i >= 254) seen.push_back(p);
  }
  EXPECT_EQ(seen, (std::vector<int>{254, 255, 2, 3, 4}));
  EXPECT_EQ(vx::apply_pending(1, 6), 7);
  EXPECT_EQ(vx::apply_pending(200, 60), 6);   // 260 mod 256 = 4, not above 60
  EXPECT_EQ(vx::apply_pending(250, 6), 2);    // 0 + 2
  EXPECT_EQ(vx::apply_pending(255, 1), 2);    // 0 + 2
  EXPECT_EQ(vx::apply_pending(100, 100), 200);
  EXPECT_EQ(vx::apply_pending(156, 100), 2);  // 0 -> 2
}

class CounterTest : public TableTest {
 protected:
  void SetUp() override { ASSERT_TRUE(Table::create("k", {{"a", "c", 5, 0}, {"b", "n", 4, 0}})); }
  // Appends rows, each filled by two stores.
  void fill(Table& t, int rows) {
    for (int i = 1; i <= rows; ++i) {
      t.append_blank();
      t.put(0, "r" + std::to_string(i));
      t.put(1, static_cast<double>(i));
    }
  }
  unsigned counter() { return read_dbf("k.dbf").counter; }
};

TEST_F(CounterTest, ThreeFilledRecordsReadSeven) {
  Table t(1);
  ASSERT_TRUE(t.use("k"));
  fill(t, 3);
  t.close();
  EXPECT_EQ(counter(), 7u);
  vxt::Dbf d = read_dbf("k.dbf");
  EXPECT_EQ(d.count, 3u);
  EXPECT_EQ(d.bytes.size(), 65u + 32u + 3u * 10u);
  EXPECT_EQ(d.raw(3, "A"), "r3   ");
  EXPECT_EQ(d.raw(3, "B"), "   3");
}

TEST_F(CounterTest, SixHundredWrites) {
  Table t(1);
  ASSERT_TRUE(t.use("k"));
  fill(t, 300);
  t.close();
  // 600 writes: the pending count runs 1..255, 2..255, 2..92; 1 + 92 = 93.
  EXPECT_EQ(counter(), 93u);
  EXPECT_EQ(read_dbf("k.dbf").count, 300u);
}

TEST_F(CounterTest, SumNotAbovePendingGetsTwoMore) {
  std::string b = read_file("k.dbf");
  b[31] = static_cast<char>(200);
  write_file("k.dbf", b);
  Table t(1);
  ASSERT_TRUE(t.use("k"));
  fill(t, 30);  // 60 writes: 200 + 60 = 260 -> 4, not above 60 -> 6
  t.close();
  EXPECT_EQ(counter(), 6u);
}

TEST_F(CounterTest, StoresIntoOneRecordCountOnceAndLandingOnItWritesNothing) {
  Table t(1);
  ASSERT_TRUE(t.use("k"));
  fill(t, 3);
  t.close();
  ASSERT_EQ(counter(), 7u);
  ASSERT_TRUE(t.use("k"));
  t.go_to(2);
  t.put(0, "x");
  t.put(0, "y");
  t.put(1, 7.0);
  t.go_to(2);  // already there
  t.put(0, "z");
  t.skip(0);
  t.close();
  EXPECT_EQ(counter(), 8u);
  EXPECT_EQ(read_dbf("k.dbf").raw(2, "A"), "z    ");
  // A store of the same bytes and a deletion mark count as writes too.
  ASSERT_TRUE(t.use("k"));
  t.put(0, std::string(t.raw(0)));
  t.skip();
  t.set_deleted(false);
  t.skip();
  t.close();
  EXPECT_EQ(counter(), 10u);
}

// Stores that leave a row as it is count once per row, with or without a
// change stored into the same row after them, and the row keeps its bytes
// or takes the change.
TEST_F(CounterTest, UnchangedStoresCountOncePerRowAndKeepTheBytes) {
  Table t(1);
  ASSERT_TRUE(t.use("k"));
  fill(t, 4);
  t.close();
  ASSERT_EQ(counter(), 9u);
  const std::string before = read_file("k.dbf");
  ASSERT_TRUE(t.use("k"));
  t.put(0, "r1");           // row 1: the same text
  t.set_deleted(false);     // and the same mark
  t.skip();
  t.put(0, "r2");           // row 2: the same text, then a change
  t.put(1, 9.0);
  t.skip();
  t.set_deleted(true);      // row 3: a change of the mark
  t.put(0, "r3");
  t.skip();
  t.put(0, "r4  ");         // row 4: the same bytes with blanks given
  t.close();
  EXPECT_EQ(counter(), 13u);
  vxt::Dbf d = read_dbf("k.dbf");
  EXPECT_EQ(d.raw(1, "A"), "r1   ");
  EXPECT_EQ(d.raw(2, "B"), "   9");
  EXPECT_TRUE(d.deleted(3));
  EXPECT_EQ(d.raw(4, "A"), "r4   ");
  // Past the header, only rows 2 and 3 changed.
  std::string after = read_file("k.dbf");
  ASSERT_EQ(after.size(), before.size());
  const std::size_t row = 10, first = 65 + 32;
  EXPECT_EQ(after.substr(first, row), before.substr(first, row));
  EXPECT_NE(after.substr(first + row, row), before.substr(first + row, row));
  EXPECT_NE(after.substr(first + 2 * row, row), before.substr(first + 2 * row, row));
  EXPECT_EQ(after.substr(first + 3 * row), before.substr(first + 3 * row));
}

TEST_F(CounterTest, LookupThatFindsTheCurrentRecordWritesNothingBack) {
  Table t(1);
  ASSERT_TRUE(t.use("k"));
  fill(t, 3);
  t.close();
  ASSERT_TRUE(t.use("k"));
  t.index_on("ka", "a");
  ASSERT_TRUE(t.seek("r2"));
  t.put(1, 20.0);         // not the key
  EXPECT_TRUE(t.seek("r2"));
  EXPECT_EQ(t.recno(), 2u);
  t.put(0, "r9");         // the key itself
  EXPECT_TRUE(t.seek("r9"));
  EXPECT_EQ(t.recno(), 2u);
  t.put(1, 21.0);
  t.go_to(2);
  EXPECT_TRUE(t.seek("r9"));
  t.close();
  EXPECT_EQ(counter(), 8u);  // one write-back for record 2
  vxt::Dbf d = read_dbf("k.dbf");
  EXPECT_EQ(d.raw(2, "A"), "r9   ");
  EXPECT_EQ(d.raw(2, "B"), "  21");
}

TEST_F(CounterTest, ATableOnlyReadKeepsItsHeader) {
  Table t(1);
  ASSERT_TRUE(t.use("k"));
  fill(t, 4);
  t.close();
  std::string b = read_file("k.dbf");
  b[1] = 90;  // 1990-01-02
  b[2] = 1;
  b[3] = 2;
  write_file("k.dbf", b);
  ASSERT_TRUE(t.use("k"));
  for (t.go_top(); !t.eof(); t.skip()) (void)t.raw(0);
  t.go_to(3);
  t.index_on("kb", "b");
  t.seek("   2");
  t.locate([&] { return t.num(1) == 4; });
  t.close();
  EXPECT_EQ(read_file("k.dbf"), b);
}

// --- pack ----------------------------------------------------------------

TEST_F(TableTest, PackOfAnAllDeletedTableLeavesAnEmptyOne) {
  ASSERT_TRUE(Table::create("p", {{"a", "c", 3, 0}}));
  const std::string empty = masked_table("p.dbf");
  Table t(1);
  ASSERT_TRUE(t.use("p"));
  for (int i = 0; i < 5; ++i) {
    t.append_blank();
    t.put(0, "abc");
  }
  t.eval([&] { t.set_deleted(true); });
  t.pack();
  EXPECT_TRUE(t.used());
  EXPECT_EQ(t.count(), 0u);
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(masked_table("p.dbf"), empty);  // counter 1, header only
  t.close();
  EXPECT_EQ(masked_table("p.dbf"), empty);
  for (const auto& e : fs::directory_iterator(".")) EXPECT_EQ(e.path().filename().string().rfind("new", 0), std::string::npos);
}

TEST_F(TableTest, PackKeepsLiveRecordsInOrderByteForByte) {
  ASSERT_TRUE(Table::create("p", {{"a", "c", 3, 0}, {"n", "n", 4, 1}}));
  Table t(1);
  ASSERT_TRUE(t.use("p"));
  const char* vals[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; ++i) {
    t.append_blank();
    t.put(0, vals[i]);
    if (i != 2) t.put(1, i + 0.5);  // c keeps a blank number
  }
  t.close();
  const vxt::Dbf before = read_dbf("p.dbf");
  ASSERT_TRUE(t.use("p"));
  t.go_to(2);
  t.set_deleted(true);
  t.go_to(4);
  t.set_deleted(true);
  t.pack();
  EXPECT_EQ(t.count(), 3u);
  EXPECT_EQ(t.recno(), 1u);
  EXPECT_EQ(read_dbf("p.dbf").counter, 1u);
  t.close();
  const vxt::Dbf after = read_dbf("p.dbf");
  EXPECT_EQ(after.counter, 1u);
  EXPECT_EQ(after.count, 3u);
  ASSERT_EQ(after.bytes.size(), 97u + 3u * 8u);
  EXPECT_EQ(after.bytes.substr(0, 1), before.bytes.substr(0, 1));
  EXPECT_EQ(after.bytes.substr(8, 24 - 1), before.bytes.substr(8, 23));  // geometry
  EXPECT_EQ(after.bytes.substr(32, 65), before.bytes.substr(32, 65));    // descriptors and 0x0D
  const std::uint32_t kept[] = {1, 3, 5};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(after.bytes.substr(97 + i * 8, 8), before.bytes.substr(97 + (kept[i] - 1) * 8, 8));
  EXPECT_EQ(after.raw(2, "N"), "    ");  // byte for byte: the blank number stays blank
}

TEST_F(TableTest, PackOfAMemoTableWritesTheLiveTextsAnew) {
  ASSERT_TRUE(Table::create("p", {{"a", "c", 2, 0}, {"ab", "m", 0, 0}}));
  Table t(1);
  ASSERT_TRUE(t.use("p"));
  const std::string texts[] = {std::string(600, '1'), "two", std::string(100, '3'), "", "five"};
  for (int i = 0; i < 5; ++i) {
    t.append_blank();
    t.put(0, std::to_string(i + 1));
    t.put_memo(1, texts[i]);
  }
  t.go_to(1);
  t.put_memo(1, std::string(1200, '1'));  // moves; the old copy is abandoned
  t.go_to(2);
  t.set_deleted(true);
  t.go_to(3);
  t.set_deleted(true);
  t.pack();
  EXPECT_EQ(t.count(), 3u);
  std::vector<std::string> got;
  for (t.go_top(); !t.eof(); t.skip()) got.push_back(std::string(t.raw(0)) + ":" + t.memo(1));
  EXPECT_EQ(got, (std::vector<std::string>{"1 :" + std::string(1200, '1'), "4 :", "5 :five"}));
  t.close();
  // Only the live texts, in record order, from block 1 on.
  const std::string m = read_file("p.dbt");
  EXPECT_EQ(m.substr(0, 4), le32(1 + 3 + 1));
  EXPECT_EQ(m.substr(512, 1201), std::string(1200, '1') + "\x1A");
  EXPECT_EQ(m.substr(4 * 512), "five\x1A");
  vxt::Dbf d = read_dbf("p.dbf");
  EXPECT_EQ(d.raw(1, "AB"), "         1");
  EXPECT_EQ(d.raw(2, "AB"), "          ");
  EXPECT_EQ(d.raw(3, "AB"), "         4");
  // The copy's writes count: 1 + 3 appends + 3 write-backs.
  EXPECT_EQ(d.counter, 7u);
}

// --- copies -----------------------------------------------------------------

TEST_F(TableTest, CopyToKeepsDeletionMarksAndWritesBlankNumbersAsZero) {
  ASSERT_TRUE(Table::create("s", {{"a", "c", 3, 0}, {"n", "n", 6, 0}, {"x", "n", 10, 4}, {"ab", "m", 0, 0}}));
  Table t(1);
  ASSERT_TRUE(t.use("s"));
  t.append_blank();
  t.put(0, "one");
  t.put(1, 12.0);
  t.put(2, 3.25);
  t.put_memo(3, "memo one");
  t.append_blank();
  t.put(0, "two");
  t.set_deleted(true);
  t.append_blank();
  t.close();
  ASSERT_TRUE(t.use("s"));
  ASSERT_TRUE(t.copy_to("d"));
  EXPECT_TRUE(t.used());
  EXPECT_FALSE(vx::table_is_open("d"));
  t.close();
  vxt::Dbf d = read_dbf("d.dbf");
  ASSERT_EQ(d.count, 3u);
  EXPECT_FALSE(d.deleted(1));
  EXPECT_TRUE(d.deleted(2));
  EXPECT_FALSE(d.deleted(3));
  EXPECT_EQ(d.raw(1, "N"), "    12");
  EXPECT_EQ(d.raw(1, "X"), "    3.2500");
  EXPECT_EQ(d.raw(2, "A"), "two");
  EXPECT_EQ(d.raw(2, "N"), "     0");
  EXPECT_EQ(d.raw(2, "X"), "    0.0000");
  EXPECT_EQ(d.raw(3, "A"), "   ");
  EXPECT_EQ(d.raw(3, "N"), "     0");
  EXPECT_EQ(d.raw(2, "AB"), "          ");  // no text, no block
  const std::string m = read_file("d.dbt");
  EXPECT_EQ(d.memo(1, "AB", m), "memo one");
  EXPECT_EQ(m.size(), 512u + 9u);
  // Each record: one append, one write-back.
  EXPECT_EQ(d.counter, 7u);
  // The source was only read.
  EXPECT_EQ(read_dbf("s.dbf").raw(2, "N"), "      ");
}

// A table of text fields only is copied row by row as its bytes (NUL and
// high bytes included); the deletion mark is copied as a mark, an odd byte
// in its place taken as "not deleted", as a field-by-field copy stores it.
TEST_F(TableTest, CopyOfTextFieldsKeepsTheRowBytes) {
  ASSERT_TRUE(Table::create("s", {{"a", "c", 4, 0}, {"d", "d", 8, 0}, {"l", "l", 1, 0}}));
  Table t(1);
  ASSERT_TRUE(t.use("s"));
  const std::string odd("a\0\xff", 3);
  for (const std::string& v : {odd, std::string("bb"), std::string("cccc")}) {
    t.append_blank();
    t.put(0, v);
    t.put(1, "20240131");
    t.put(2, "T");
  }
  t.go_to(2);
  t.set_deleted(true);
  t.close();
  std::string src = read_file("s.dbf");
  const std::size_t header = 32 + 3 * 32 + 1, row = 1 + 4 + 8 + 1;
  src[header + 2 * row] = 'X';  // row 3: a mark no program writes
  write_file("s.dbf", src);
  ASSERT_TRUE(t.use("s"));
  ASSERT_TRUE(t.copy_to("d"));
  t.close();
  vxt::Dbf d = read_dbf("d.dbf");
  ASSERT_EQ(d.count, 3u);
  const std::string copy = read_file("d.dbf");
  EXPECT_EQ(copy.substr(header, row), src.substr(header, row));
  EXPECT_EQ(copy.substr(header + row, row), src.substr(header + row, row));
  EXPECT_TRUE(d.deleted(2));
  EXPECT_EQ(copy[header + 2 * row], ' ');
  EXPECT_EQ(copy.substr(header + 2 * row + 1, row - 1), src.substr(header + 2 * row + 1, row - 1));
  EXPECT_EQ(d.raw(1, "A"), odd + " ");
  EXPECT_EQ(d.counter, 7u);  // each record: one append, one write-back
}

// A date and a logical field of widths of their own, whose widths add up
// to the usual ones: the copy gives them the usual widths, value by value,
// not the row's bytes where they lie.
TEST_F(TableTest, CopyOfOddDateAndLogicalWidthsGoesFieldByField) {
  ASSERT_TRUE(Table::create("s", {{"a", "c", 3, 0}, {"d", "d", 8, 0}, {"l", "l", 1, 0}}));
  std::string b = read_file("s.dbf");
  b[32 + 32 + 16] = 7;      // d: 7 bytes
  b[32 + 2 * 32 + 16] = 2;  // l: 2 bytes
  b[4] = 1;                 // one record
  b += " abc2024013T ";
  write_file("s.dbf", b);
  Table t(1);
  ASSERT_TRUE(t.use("s"));
  ASSERT_EQ(t.raw(1), "2024013");
  ASSERT_TRUE(t.copy_to("d"));
  t.close();
  vxt::Dbf d = read_dbf("d.dbf");
  ASSERT_EQ(d.count, 1u);
  EXPECT_EQ(d.raw(1, "D"), "2024013 ");
  EXPECT_EQ(d.raw(1, "L"), "T");
}

TEST_F(TableTest, CopyToFollowsTheControllingIndex) {
  ASSERT_TRUE(Table::create("s", {{"a", "c", 3, 0}}));
  Table t(1);
  ASSERT_TRUE(t.use("s"));
  for (const char* v : {"c", "a", "b"}) {
    t.append_blank();
    t.put(0, v);
  }
  t.index_on("sa", "a");
  ASSERT_TRUE(t.copy_to("d"));
  t.close();
  vxt::Dbf d = read_dbf("d.dbf");
  ASSERT_EQ(d.count, 3u);
  EXPECT_EQ(d.get(1, "A") + d.get(2, "A") + d.get(3, "A"), "abc");
}

// --- no end-of-file byte ------------------------------------------------------

TEST_F(TableTest, NoTableFileEndsInEndOfFileByte) {
  ASSERT_TRUE(Table::create("a", {{"a", "c", 1, 0}, {"ab", "m", 0, 0}}));
  {
    Table t(1);
    ASSERT_TRUE(t.use("a"));
    for (int i = 0; i < 4; ++i) {
      t.append_blank();
      t.put(0, "x");
      t.put_memo(1, "text");
    }
    t.go_to(2);
    t.set_deleted(true);
    ASSERT_TRUE(t.copy_to("b"));
    ASSERT_TRUE(t.copy_structure("c"));
    ASSERT_TRUE(t.copy_structure_extended("e"));
    t.pack();
  }
  // A table from another program with an end-of-file byte, then written.
  ASSERT_TRUE(Table::create("f", {{"a", "c", 2, 0}}));
  std::string f = read_file("f.dbf");
  f[4] = 1;
  f += " xy\x1A";
  write_file("f.dbf", f);
  {
    Table t(1);
    ASSERT_TRUE(t.use("f"));
    t.put(0, "zz");
  }
  EXPECT_EQ(read_dbf("f.dbf").raw(1, "A"), "zz");
  for (const char* name : {"a.dbf", "b.dbf", "c.dbf", "e.dbf", "f.dbf"}) {
    SCOPED_TRACE(name);
    const std::string b = read_file(name);
    ASSERT_FALSE(b.empty());
    vxt::Dbf d = read_dbf(name);
    EXPECT_EQ(b.size(), d.header_length + static_cast<std::size_t>(d.count) * d.record_length);
    EXPECT_NE(b.back(), '\x1A');
  }
}

// --- tables from other programs -----------------------------------------------

// An independent dBASE III writer: descriptors carry field offsets in bytes
// 12-15, the header may be longer than the descriptors need, and an
// end-of-file byte follows the records.
std::string foreign_table(unsigned char version, unsigned header_pad = 0) {
  struct F {
    const char* name;
    char type;
    unsigned char len, dec;
  };
  const F fields[] = {{"ID", 'N', 6, 0}, {"LABEL", 'C', 44, 1}, {"X", 'N', 10, 4}};
  const unsigned rl = 1 + 6 + 300 + 10;
  const unsigned hl = 32 * 3 + 33 + header_pad;
  std::string b(32, '\0');
  b[0] = static_cast<char>(version);
  b[1] = 99;
  b[2] = 12;
  b[3] = 31;
  b.replace(4, 4, le32(2));
  b[8] = static_cast<char>(hl & 0xFF);
  b[9] = static_cast<char>(hl >> 8);
  b[10] = static_cast<char>(rl & 0xFF);
  b[11] = static_cast<char>(rl >> 8);
  b[31] = 9;
  unsigned off = 1;
  for (const F& f : fields) {
    std::string d(32, '\0');
    d.replace(0, std::char_traits<char>::length(f.name), f.name);
    d[11] = f.type;
    d.replace(12, 4, le32(off + 1000));  // an offset no reader should use
    d[16] = static_cast<char>(f.len);
    d[17] = static_cast<char>(f.dec);
    off += f.type == 'C' ? f.dec * 256u + f.len : f.len;
    b += d;
  }
  b += "\x0D";
  b += std::string(header_pad, '\0');
  std::string r1 = " " + std::string("    17") + std::string(300, 'L') + "   -1.5000";
  std::string r2 = "*" + std::string("      ") + "last" + std::string(296, ' ') + "    2.2500";
  b += r1 + r2 + "\x1A";
  return b;
}

TEST_F(TableTest, OpensTablesFromOtherPrograms) {
  for (unsigned pad : {0u, 1u, 7u}) {
    SCOPED_TRACE(pad);
    write_file("f.dbf", foreign_table(0x03, pad));
    Table t(2);
    ASSERT_TRUE(t.use("f"));
    ASSERT_EQ(t.fields().size(), 3u);
    EXPECT_EQ(t.fields()[1].width, 300u);
    EXPECT_EQ(t.count(), 2u);
    EXPECT_EQ(t.num(0), 17);
    EXPECT_EQ(t.raw(1), std::string(300, 'L'));
    EXPECT_EQ(t.num(2), -1.5);
    EXPECT_FALSE(t.deleted());
    t.skip();
    EXPECT_TRUE(t.deleted());
    EXPECT_EQ(t.raw(0), "      ");
    EXPECT_EQ(t.num(0), 0);
    EXPECT_EQ(t.raw(2), "    2.2500");
    t.skip();
    EXPECT_TRUE(t.eof());  // the trailing byte is no record
    EXPECT_EQ(t.raw(1), std::string(300, ' '));
    t.close();
  }
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(TableTest, VersionByteRule) {
  struct Case {
    unsigned char version;
    bool opens;
    const char* words;
  };
  const Case cases[] = {
      {0x03, true, ""},
      {0x83, true, ""},
      {0x30, false, "the file has 0x30 as version code"},
      {0x8B, false, "the file has 0x8b as version code"},
      {0xF5, false, "the file has 0xf5 as version code"},
      {0x07, false, "the file has 0x7 as version code"},
  };
  write_file("f.dbt", le32(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    log.reports.clear();
    write_file("f.dbf", foreign_table(c.version));
    Table t(1);
    EXPECT_EQ(t.use("f"), c.opens);
    EXPECT_EQ(t.used(), c.opens);
    if (c.opens) {
      EXPECT_TRUE(log.reports.empty());
    } else {
      ASSERT_EQ(log.reports.size(), 1u);
      EXPECT_EQ(log.reports[0].code, 326);
      EXPECT_EQ(log.reports[0].words, c.words);
    }
  }
}

TEST_F(TableTest, MemoFlagWithoutMemoFileDoesNotOpen) {
  write_file("f.dbf", foreign_table(0x83));
  Table t(1);
  EXPECT_FALSE(t.use("f"));
  EXPECT_FALSE(t.used());
  const std::size_t reports = log.reports.size();
  EXPECT_FALSE(t.use("missing"));  // a missing table is silent
  EXPECT_EQ(log.reports.size(), reports);
}

TEST_F(TableTest, BaseMapReadsAsWritten) {
  const fs::path shared = vxt::shared_dir();
  if (shared.empty()) GTEST_SKIP() << "no shared material";
  const fs::path file = shared / "basemap" / "cited.dbf";
  const std::string before = read_file(file);
  const vxt::Dbf d = read_dbf(file);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.count, 9000u);
  // The copy here, so that nothing touches the shared file.
  fs::copy_file(file, "cited.dbf");
  Table t(2);
  ASSERT_TRUE(t.use("cited"));
  ASSERT_EQ(t.count(), 9000u);
  ASSERT_EQ(t.fields().size(), d.fields.size());
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    EXPECT_EQ(t.fields()[i].name, d.fields[i].name);
    EXPECT_EQ(t.fields()[i].type, d.fields[i].type);
    EXPECT_EQ(t.fields()[i].width, d.fields[i].width);
    EXPECT_EQ(t.fields()[i].dec, d.fields[i].dec);
  }
  unsigned deleted = 0, rows = 0, mismatches = 0;
  for (t.go_top(); !t.eof(); t.skip()) {
    const std::uint32_t r = t.recno();
    ++rows;
    deleted += t.deleted();
    if (t.deleted() != d.deleted(r)) ++mismatches;
    for (std::size_t i = 0; i < d.fields.size(); ++i)
      if (t.raw(static_cast<int>(i)) != d.raw(r, d.fields[i].name)) ++mismatches;
  }
  t.close();
  EXPECT_EQ(rows, 9000u);
  EXPECT_EQ(deleted, 10u);
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(read_file("cited.dbf"), before);  // only read: not rewritten
  EXPECT_TRUE(log.reports.empty());
}

// --- indexes ------------------------------------------------------------------

class IndexTest : public TableTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Table::create("ix", {{"k", "c", 5, 0}, {"v", "n", 3, 0}}));
    ASSERT_TRUE(t.use("ix"));
    const char* keys[] = {"ab", "abc", "b", "ab", "ABd", "Zz", "\xE9x", "ab"};
    for (int i = 0; i < 8; ++i) {
      t.append_blank();
      t.put(0, keys[i]);
      t.put(1, i + 1.0);
    }
  }
  std::vector<std::uint32_t> walk() {
    std::vector<std::uint32_t> v;
    for (t.go_top(); !t.eof(); t.skip()) v.push_back(t.recno());
    return v;
  }
  Table t{1};
};

TEST_F(IndexTest, OrderIsByUnsignedBytesWithEqualKeysInRecordOrder) {
  t.index_on("ix", "k");
  EXPECT_EQ(t.recno(), 5u);  // index creation goes to the first key
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{5, 6, 1, 4, 8, 2, 3, 7}));
  EXPECT_TRUE(fs::exists("ix.idx"));
  EXPECT_GT(fs::file_size("ix.idx"), 0u);
}

TEST_F(IndexTest, UpperCasedKeyExpression) {
  t.index_on("ixu", "k", true);
  // AB(1) AB(4) AB(8) ABC(2) ABD(5) B(3) ZZ(6) 0xC9 X(7)
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{1, 4, 8, 2, 5, 3, 6, 7}));
  EXPECT_TRUE(t.seek("ABD"));
  EXPECT_EQ(t.recno(), 5u);
  EXPECT_FALSE(t.seek("abd"));  // the search text is taken as given
  EXPECT_TRUE(t.seek("\xC9"));
  EXPECT_EQ(t.recno(), 7u);
  EXPECT_EQ(t.raw(0), "\xE9x   ");  // the record keeps its bytes
  EXPECT_TRUE(fs::exists("ixu.idx"));
}

TEST_F(IndexTest, Lookups) {
  t.index_on("ix", "k");
  struct Case {
    std::string search;
    bool found;
    std::uint32_t recno;
  };
  const Case cases[] = {
      {"ab", true, 1},         // prefix over the shorter length; first of equal keys
      {"a", true, 1},
      {"abc", true, 2},
      {"ab ", true, 1},
      {"ab   ", true, 1},      // as wide as the key: only that key
      {"abc  ", true, 2},
      {"abc  zzz", true, 2},   // longer than the key: compared over the key
      {"", true, 5},           // the first key in index order
      {"A", true, 5},
      {"Z", true, 6},
      {"\xE9", true, 7},
      {"abd", false, 9},
      {"ab  x", false, 9},
      {"c", false, 9},
      {"\xFF", false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    EXPECT_EQ(t.seek(c.search), c.found);
    EXPECT_EQ(t.found(), c.found);
    EXPECT_EQ(t.recno(), c.recno);
    EXPECT_EQ(t.eof(), !c.found);
    if (!c.found) {
      EXPECT_EQ(t.raw(0), "     ");
      EXPECT_EQ(t.num(1), 0);
      t.skip();
      EXPECT_TRUE(t.eof());  // moving on stays there
    }
  }
  // Walking on from a found key follows the index.
  ASSERT_TRUE(t.seek("ab"));
  t.skip();
  EXPECT_EQ(t.recno(), 4u);
}

TEST_F(IndexTest, ChangedAndAppendedKeysTakeTheirPlace) {
  t.index_on("ix", "k");
  ASSERT_TRUE(t.seek("b"));
  t.put(0, "AA");  // record 3 moves to the front
  t.go_top();
  EXPECT_EQ(t.recno(), 3u);
  t.append_blank();
  t.put(0, "ab");  // record 9: after the other "ab" keys
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{3, 5, 6, 1, 4, 8, 9, 2, 7}));
  t.clear_order();
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// --- an area with no table ------------------------------------------------

TEST_F(TableTest, AreaWithoutTable) {
  Table t(4);
  EXPECT_TRUE(t.eof());
  EXPECT_TRUE(log.reports.empty());
  bool ran = false;
  t.eval([&] { ran = true; });
  EXPECT_FALSE(ran);
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 322);
  EXPECT_EQ(log.reports[0].words, "No database opened;in work area 4");
  log.reports.clear();
  EXPECT_FALSE(t.copy_to("x"));
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 322);
  EXPECT_EQ(log.reports[0].words, "No database opened;COPY TO:;area has no database in use");
  EXPECT_FALSE(fs::exists("x.dbf"));
  log.reports.clear();
  for (t.go_top(); !t.eof(); t.skip()) ADD_FAILURE() << "a walk over no table";
  EXPECT_TRUE(log.reports.empty());
}

// Lookups search a sample of the keys first: whatever the sizes, the
// duplicates and the search lengths, they land where a search over every
// key lands, also after keys change and rows are appended.
TEST(IndexLookup, SampledSearchLandsWhereAFullSearchDoes) {
  std::mt19937 rng(7);
  const char letters[] = "AAB C";
  for (std::uint32_t count : {0u, 1u, 31u, 32u, 33u, 64u, 1000u, 5000u}) {
    const unsigned width = 6;
    std::vector<std::string> rows(count);
    for (auto& r : rows) {
      r = " ";  // deletion flag
      for (unsigned i = 0; i < width; ++i) r += letters[rng() % 5];
    }
    vx::Index ix("x.idx", 0, false, 1, width, "K");
    ix.build(count, [&](std::uint32_t r) { return rows[r - 1].data(); });
    auto check = [&](const char* when) {
      std::vector<std::string> sorted;
      for (std::size_t p = 0; p < ix.size(); ++p) sorted.emplace_back(ix.key_for(ix.recno_at(p)));
      // Random texts, and the keys (and their beginnings) that stand right
      // around every 32nd place, where a sampled search changes stretch.
      std::vector<std::string> searches;
      for (int t = 0; t < 300; ++t) {
        std::string search;
        const std::size_t len = rng() % (width + 2);
        for (std::size_t i = 0; i < len; ++i) search += letters[rng() % 5];
        searches.push_back(search);
      }
      for (std::size_t p = 0; p < sorted.size(); ++p)
        if (p % 32 <= 2 || p % 32 == 31)
          for (std::size_t len = 1; len <= width; ++len) searches.push_back(sorted[p].substr(0, len));
      for (const std::string& search : searches) {
        const std::size_t len = search.size();
        const std::size_t m = std::min<std::size_t>(len, width);
        auto it = std::lower_bound(sorted.begin(), sorted.end(), search.substr(0, m),
                                   [m](const std::string& k, const std::string& v) { return k.substr(0, m) < v; });
        std::size_t want = static_cast<std::size_t>(it - sorted.begin());
        if (it == sorted.end() || it->substr(0, m) != search.substr(0, m)) want = sorted.size();
        ASSERT_EQ(ix.seek(search), want) << when << ": " << count << " keys, search '" << search << "'";
      }
    };
    check("built");
    if (count == 0) continue;
    for (int i = 0; i < 20; ++i) {
      std::string r = " ";
      for (unsigned k = 0; k < width; ++k) r += letters[rng() % 5];
      rows.push_back(r);
      ix.update(static_cast<std::uint32_t>(rows.size()), rows.back().data());
      ix.seek("A");  // a lookup in between: what it made must not outlive the change
      const std::uint32_t changed = 1 + rng() % static_cast<std::uint32_t>(rows.size());
      rows[changed - 1][1] = 'C';
      ix.update(changed, rows[changed - 1].data());
    }
    check("changed");
  }
}

}  // namespace
