// Creating table files: geometry of the system's tables, structure tables,
// copies of a structure, and the reports that stop a creation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/table.hpp"
#include "tests/support.hpp"

namespace {

using vx::FieldDef;
using vx::Table;
using vxt::masked_table;
using vxt::read_file;
using vxt::write_file;
namespace fs = std::filesystem;

// --- expected bytes, written out from the file layout --------------------

std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }

// Header with the date bytes zeroed (as masked_table leaves them).
std::string header(unsigned char version, unsigned count, unsigned hl, unsigned rl, unsigned char counter) {
  // Only bytes 4 and 5 of the count are set, and every caller passes 0. Bytes 1-3 stay zero,
  // matching what masked_table leaves.
  std::string h(32, '\0');
  h[0] = static_cast<char>(version);
  h[4] = static_cast<char>(count & 0xFF);
  h[5] = static_cast<char>((count >> 8) & 0xFF);
  h.replace(8, 2, le16(hl));
  h.replace(10, 2, le16(rl));
  h[31] = static_cast<char>(counter);
  return h;
}

// b16 and b17 go to bytes 16 and 17. For a character field they are the low and high bytes of the
// width; for other types they are the width and the decimals.
std::string descriptor(const std::string& name, char type, unsigned b16, unsigned b17) {
  std::string d(32, '\0');
  d.replace(0, name.size(), name);
  d[11] = type;
  d[16] = static_cast<char>(b16);
  d[17] = static_cast<char>(b17);
  return d;
}

struct Col {
  const char* name;  // as the system writes it (lower case)
  const char* type;  // "c", "n", "m"
  long width;
};

std::vector<FieldDef> defs(const std::vector<Col>& cols) {
  std::vector<FieldDef> v;
  // Every field defined this way gets 0 decimals.
  for (const Col& c : cols) v.push_back({c.name, c.type, c.width, 0});
  return v;
}

// The empty table file expected for a structure: header, descriptors, 0x0D.
std::string empty_file(const std::vector<Col>& cols) {
  // The record length starts at 1 for the deletion flag. Memo fields take 10 bytes whatever width
  // is given, and names and types are upper-cased. The header length is 32 header bytes, 32 per
  // descriptor and the 0x0D byte: kData's 2 fields give 32*2+33 = 97, and its record length is
  // 1+210+3 = 214. Any memo field turns the version to 0x83.
  unsigned rl = 1;
  bool memo = false;
  std::string d;
  for (const Col& c : cols) {
    std::string up;
    for (const char* p = c.name; *p; ++p) up += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    char t = static_cast<char>(std::toupper(static_cast<unsigned char>(c.type[0])));
    unsigned w = t == 'M' ? 10 : static_cast<unsigned>(c.width);
    memo = memo || t == 'M';
    rl += w;
    d += t == 'C' ? descriptor(up, t, w % 256, w / 256) : descriptor(up, t, w, 0);
  }
  unsigned hl = 32 * static_cast<unsigned>(cols.size()) + 33;
  return header(memo ? 0x83 : 0x03, 0, hl, rl, 1) + d + "\x0D";
}

const std::vector<Col> kData = {{"data", "c", 210}, {"fieldn", "c", 3}};
// kAu serves au, af, em, de and id alike, just as kCr serves both cr and cr1.
const std::vector<Col> kAu = {{"nr", "c", 8}, {"au", "c", 80}, {"aunr", "n", 4}};
const std::vector<Col> kCs = {{"nr", "c", 8}, {"csnr", "n", 6}, {"cs", "c", 254}, {"country", "c", 80}};
const std::vector<Col> kCr = {{"nr", "c", 8}, {"cr", "c", 90}, {"journalcr", "c", 40}, {"doi", "c", 90}};
// Its single memo field makes core the only case with version 0x83 and a .dbt file beside it.
const std::vector<Col> kCore = {
    {"nr", "c", 8},   {"ti", "c", 254}, {"so", "c", 154}, {"la", "c", 10},   {"dt", "c", 50},  {"ab", "m", 0},
    {"sn", "c", 15},  {"pu", "c", 50},  {"tc", "n", 6},   {"bp", "c", 10},   {"ep", "c", 10},  {"pg", "c", 3},
    {"j9", "c", 40},  {"py", "c", 10},  {"pd", "c", 10},  {"vl", "c", 10},   {"is", "c", 5},   {"ut", "c", 30},
    {"rp", "c", 254}, {"de", "c", 254}, {"nref", "n", 5}, {"wc", "c", 254},  {"sc", "c", 254}, {"id", "c", 254},
    {"fu", "c", 254}, {"fx", "c", 254}, {"pmid", "c", 20}};
const std::vector<Col> kCsau = {{"nr", "c", 8}, {"afnr", "n", 6}, {"csnr", "n", 6}};
const std::vector<Col> kWc = {{"nr", "c", 8}, {"WC", "c", 60}, {"WCNR", "n", 4}};
const std::vector<Col> kWc10 = {{"sc", "c", 60}, {"number", "n", 6}};
const std::vector<Col> kTemp = {{"field_name", "c", 10}, {"field_type", "c", 1}, {"field_len", "n", 3},
                                {"field_dec", "n", 4}};

class TableCreateTest : public ::testing::Test {
 protected:
  vxt::ScratchDir dir;
  vxt::ReportLog log;
};

// --- geometry ---------------------------------------------------------------

TEST_F(TableCreateTest, WorkedGeometryOfTheSystemTables) {
  struct Case {
    const char* table;
    const std::vector<Col>* cols;
    unsigned nfields, hl, rl;
    unsigned char version;
  };
  // Each case's numbers follow from the layout. csau has 3 fields, so 32*3+33 = 129 header bytes
  // and 1+8+6+6 = 21 record bytes; cs has 1+8+6+254+80 = 349 record bytes; temp has 1+10+1+3+4 =
  // 19.
  const Case cases[] = {
      {"data", &kData, 2, 97, 214, 0x03}, {"au", &kAu, 3, 129, 93, 0x03},    {"af", &kAu, 3, 129, 93, 0x03},
      {"em", &kAu, 3, 129, 93, 0x03},     {"de", &kAu, 3, 129, 93, 0x03},    {"id", &kAu, 3, 129, 93, 0x03},
      {"cs", &kCs, 4, 161, 349, 0x03},    {"cr", &kCr, 4, 161, 229, 0x03},   {"cr1", &kCr, 4, 161, 229, 0x03},
      {"core", &kCore, 27, 897, 2489, 0x83}, {"csau", &kCsau, 3, 129, 21, 0x03}, {"wc", &kWc, 3, 129, 73, 0x03},
      {"wc10", &kWc10, 2, 97, 67, 0x03},  {"temp", &kTemp, 4, 161, 19, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_TRUE(Table::create(c.table, defs(*c.cols)));
    const std::string file = std::string(c.table) + ".dbf";
    // read_dbf parses the file on its own, so the checks below test what was actually written, not
    // what Table reports.
    vxt::Dbf d = vxt::read_dbf(file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.version, c.version);
    EXPECT_EQ(d.header_length, c.hl);
    EXPECT_EQ(d.record_length, c.rl);
    EXPECT_EQ(d.fields.size(), c.nfields);
    EXPECT_EQ(d.count, 0u);
    EXPECT_EQ(d.counter, 1u);
    // Exactly header-length bytes, ending in 0x0D, and every byte as laid out.
    EXPECT_EQ(masked_table(file), empty_file(*c.cols));
    EXPECT_EQ(d.bytes.back(), '\x0D');
    // A memo file must exist exactly for the tables whose version byte shows a memo field.
    EXPECT_EQ(fs::exists(std::string(c.table) + ".dbt"), c.version == 0x83);
  }
  // The memo file of core: only its next unused block.
  EXPECT_EQ(read_file("core.dbt"), std::string("\x01\x00\x00\x00", 4));
  // Its sixth descriptor is AB, M, 10, 0 whatever the definition said.
  const std::string core = read_file("core.dbf");
  // The sixth descriptor starts after the 32-byte header and five descriptors before it.
  EXPECT_EQ(core.substr(32 + 5 * 32, 32), descriptor("AB", 'M', 10, 0));
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(TableCreateTest, CsauFileByteForByte) {
  ASSERT_TRUE(Table::create("csau", defs(kCsau)));
  // 03, date, 00 00 00 00, 81 00, 15 00, nineteen 00, 01; three descriptors;
  // 0D.
  std::string expected = std::string("\x03\x00\x00\x00", 4) + std::string(4, '\0') + "\x81" + std::string(1, '\0') +
                         "\x15" + std::string(1, '\0') + std::string(19, '\0') + "\x01";
  // Builds a 32-byte descriptor: the name padded with NULs to 11 bytes, the type at 11, zeros
  // through 15, the length at 16 and zeros to the end.
  auto desc = [](const char* name, char type, char len) {
    std::string d(name);
    d.resize(11, '\0');
    d += type;
    d += std::string(4, '\0');
    d += len;
    d += std::string(1, '\0');
    d += std::string(14, '\0');
    return d;
  };
  // 0x43 and 0x4E are ASCII 'C' and 'N'. The 32 header bytes, three 32-byte descriptors and the
  // terminator make 129.
  expected += desc("NR", '\x43', 8) + desc("AFNR", '\x4E', 6) + desc("CSNR", '\x4E', 6) + "\x0D";
  ASSERT_EQ(expected.size(), 129u);
  const std::string got = masked_table("csau.dbf");
  // Comparing hex strings makes a failure show which byte differs.
  EXPECT_EQ(vxt::hex(got), vxt::hex(expected));
}

// --- structure tables -------------------------------------------------------

TEST_F(TableCreateTest, StructureTableMadeWithoutOne) {
  Table t(1);
  // No table needs to be open beforehand; the new structure table is left open and empty.
  ASSERT_TRUE(t.create_structure_table("temp"));
  EXPECT_TRUE(t.used());
  EXPECT_EQ(t.count(), 0u);
  t.close();
  vxt::Dbf d = vxt::read_dbf("temp.dbf");
  EXPECT_EQ(d.version, 0x03);
  EXPECT_EQ(d.header_length, 161u);
  EXPECT_EQ(d.record_length, 19u);
  ASSERT_EQ(d.fields.size(), 4u);
  const char* names[] = {"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"};
  const char types[] = {'C', 'C', 'N', 'N'};
  const unsigned widths[] = {10, 1, 3, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d.fields[i].name, names[i]);
    EXPECT_EQ(d.fields[i].type, types[i]);
    EXPECT_EQ(d.fields[i].width, widths[i]);
    EXPECT_EQ(d.fields[i].dec, 0u);
  }
  EXPECT_EQ(masked_table("temp.dbf"), empty_file(kTemp));
}

// Writes rows into a new structure table "temp" (left open in `t`).
struct Row {
  const char* name;
  const char* type;
  double len;  // < 0: left blank
  double dec;  // < 0: left blank
};
// A failed ASSERT returns from this helper only, so the calling test carries on with whatever t
// holds.
void structure_rows(Table& t, const std::vector<Row>& rows) {
  ASSERT_TRUE(t.create_structure_table("temp"));
  // Each row is a blank record filled field by field; a negative len or dec leaves that field
  // blank.
  for (const Row& r : rows) {
    t.append_blank();
    t.put("field_name", r.name);
    t.put("field_type", r.type);
    if (r.len >= 0) t.put("field_len", r.len);
    if (r.dec >= 0) t.put("field_dec", r.dec);
  }
}

TEST_F(TableCreateTest, CreationFromStructureRows) {
  Table t(1);
  structure_rows(t, {{"nr", "c", 8, -1},
                     {"journalcr", "c", 40, -1},
                     {"wide", "c", 44, 1},
                     {"ab", "m", -1, -1},
                     {"tc", "n", 6, 2}});
  ASSERT_TRUE(t.create_from("x", "temp"));
  // The new table is open here, the structure table closed.
  EXPECT_TRUE(t.used());
  EXPECT_EQ(t.count(), 0u);
  EXPECT_FALSE(vx::table_is_open("temp"));
  t.close();
  const std::string b = masked_table("x.dbf");
  // The wide row's len 44 and dec 1 make a width of 1*256+44 = 300, and the memo row without a
  // length gets 10. That gives 1+8+40+300+10+6 = 365 record bytes and 32*5+33 = 193 header bytes.
  const unsigned hl = 32 * 5 + 33, rl = 1 + 8 + 40 + 300 + 10 + 6;
  const std::string expected = header(0x83, 0, hl, rl, 1) + descriptor("NR", 'C', 8, 0) +
                               descriptor("JOURNALCR", 'C', 40, 0) + descriptor("WIDE", 'C', 44, 1) +
                               descriptor("AB", 'M', 10, 0) + descriptor("TC", 'N', 6, 2) + "\x0D";
  EXPECT_EQ(vxt::hex(b), vxt::hex(expected));
  // JOURNALCR followed by two NUL bytes.
  EXPECT_EQ(b.substr(64, 11), std::string("JOURNALCR\0\0", 11));
  EXPECT_EQ(read_file("x.dbt"), std::string("\x01\x00\x00\x00", 4));
  EXPECT_TRUE(log.reports.empty());  // the memo row without a length is silent
}

TEST_F(TableCreateTest, StructureRowsIncludeDeletedOnes) {
  Table t(1);
  structure_rows(t, {{"a", "c", 1, -1}, {"b", "c", 2, -1}});
  // Record 1 is marked deleted, yet both rows still become fields.
  t.go_to(1);
  t.set_deleted(true);
  ASSERT_TRUE(t.create_from("x", "temp"));
  EXPECT_EQ(t.fields().size(), 2u);
}

TEST_F(TableCreateTest, WidthMultipleOf256CannotBeGivenThroughRows) {
  // A row with len 0 and dec 1 or 2 would stand for a width of 256 or 512, but the zero size is
  // reported first, so such widths cannot come from rows. Each round uses a fresh Table and a
  // cleared log.
  for (double dec : {1.0, 2.0}) {
    Table t(1);
    structure_rows(t, {{"a", "c", 3, -1}, {"wide", "c", 0, dec}});
    EXPECT_FALSE(t.create_from("x", "temp"));
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].code, 313);
    EXPECT_EQ(log.reports[0].words, "Field# 2: Size must be > 0");
    EXPECT_FALSE(fs::exists("x.dbf"));
    log.reports.clear();
  }
}

// --- reports that stop a creation --------------------------------------------

TEST_F(TableCreateTest, DefinitionReports) {
  struct Case {
    std::vector<FieldDef> defs;
    int code;
    const char* words;
  };
  // Each definition fails with one report and leaves no file. Blank and empty names are reported
  // without a field number. For a character field the decimals act as the width's high byte, so 1
  // with 256 means 256*256+1 = 65537. Widths of 65000 and 535 plus the flag byte make 65536; both
  // exceed the 65535 limit.
  const Case cases[] = {
      {{{"a", "c", 1, 0}, {"   ", "c", 1, 0}}, 313, "Empty field name"},
      {{{"a", "c", 1, 0}, {"", "c", 1, 0}}, 313, "Empty field name"},
      {{{"a", "c", 1, 0}, {"b", "", 1, 0}}, 313, "Field# 2: Empty field type"},
      {{{"a", "c", 0, 0}}, 313, "Field# 1: Size must be > 0"},
      {{{"a", "c", 1, 0}, {"b", "c", 1, 0}, {"c", "n", -3, 0}}, 313, "Field# 3: Size must be > 0"},
      {{{"a", "c", 1, 256}}, 320, "character field exceeds 64Kb"},
      {{{"a", "c", 65536, 0}}, 320, "character field exceeds 64Kb"},
      {{{"a", "n", 21, 0}}, 320, "numeric field size exceeds 20 chars"},
      {{{"a", "n", 20, 19}}, 320, "numeric field size exceeds 20 chars"},
      {{{"a", "c", 65000, 0}, {"b", "c", 535, 0}}, 320, "record size exceeds 64Kb"},
      {{{"a", "c", 1, 0}, {"b", "x", 1, 0}}, 317, "unknown field type 'X'"},
      {{{"a", "q", 1, 0}}, 317, "unknown field type 'Q'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    log.reports.clear();
    EXPECT_FALSE(Table::create("x", c.defs));
    ASSERT_EQ(log.reports.size(), 1u);
    EXPECT_EQ(log.reports[0].code, c.code);
    EXPECT_EQ(log.reports[0].words, c.words);
    // Stopped before anything was written.
    EXPECT_FALSE(fs::exists("x.dbf"));
  }
}

TEST_F(TableCreateTest, BoundaryWidthsAreAccepted) {
  // Record length 65535, an N of 20 with 18 decimals, a name cut to 10.
  ASSERT_TRUE(Table::create("x", {{"a", "c", 65000, 0}, {"b", "c", 534, 0}}));
  EXPECT_EQ(vxt::read_dbf("x.dbf").record_length, 65535u);
  // Width 20 with 18 decimals passes, while 19 decimals is reported above. The name's first 10
  // characters, " abcdefghi", lose their leading blank and are upper-cased to "ABCDEFGHI".
  ASSERT_TRUE(Table::create("y", {{" abcdefghijk", "N", 20, 18}}));
  vxt::Dbf d = vxt::read_dbf("y.dbf");
  ASSERT_EQ(d.fields.size(), 1u);
  EXPECT_EQ(d.fields[0].name, "ABCDEFGHI");  // first 10 characters, blanks removed
  EXPECT_EQ(d.fields[0].width, 20u);
  EXPECT_EQ(d.fields[0].dec, 18u);
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(TableCreateTest, RepeatedNameIsReportedAndTheCreationGoesOn) {
  // "A " matches "a" once it is trimmed and upper-cased. The duplicate is reported but kept, so
  // the table still has three fields.
  EXPECT_TRUE(Table::create("x", {{"a", "c", 1, 0}, {"b", "c", 2, 0}, {"A ", "n", 3, 0}}));
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 313);
  EXPECT_EQ(log.reports[0].words, "Field# 3: field 'A' already available");
  EXPECT_EQ(vxt::read_dbf("x.dbf").fields.size(), 3u);
}

TEST_F(TableCreateTest, ReplacingAnExistingTable) {
  ASSERT_TRUE(Table::create("x", {{"a", "m", 0, 0}}));
  {
    // The block ends t's life before x is created again.
    Table t(1);
    ASSERT_TRUE(t.use("x"));
    t.append_blank();
    t.put_memo(0, "text");
  }
  // A stray x.dbv is written beside x; replacing the table must remove it along with x.dbt.
  write_file("x.dbv", "old");
  ASSERT_TRUE(Table::create("x", {{"b", "c", 4, 0}}));
  // The new one-field table has 32+32+1 = 65 header bytes and 1+4 = 5 record bytes, with version
  // 0x03 because it has no memo.
  EXPECT_EQ(masked_table("x.dbf"), header(0x03, 0, 65, 5, 1) + descriptor("B", 'C', 4, 0) + "\x0D");
  EXPECT_FALSE(fs::exists("x.dbt"));
  EXPECT_FALSE(fs::exists("x.dbv"));
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(TableCreateTest, ReplacementReports) {
  ASSERT_TRUE(Table::create("x", {{"a", "c", 1, 0}}));
  {
    // A table of that name open in the system.
    Table t(3);
    ASSERT_TRUE(t.use("x"));
    // "x" and "./x.dbf" both name the file open in t, and both give the same report naming
    // 'x.dbf'.
    EXPECT_FALSE(Table::create("x", {{"b", "c", 1, 0}}));
    EXPECT_FALSE(Table::create("./x.dbf", {{"b", "c", 1, 0}}));
    ASSERT_EQ(log.reports.size(), 2u);
    for (const auto& r : log.reports) {
      EXPECT_EQ(r.code, 901);
      EXPECT_EQ(r.words, "Database 'x.dbf' is already;open in current application");
    }
  }
  log.reports.clear();
  // A file that does not open as a table: the old file stays.
  write_file("bad.dbf", "not a table at all, just some text of a few bytes");
  EXPECT_FALSE(Table::create("bad", {{"b", "c", 1, 0}}));
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 901);
  EXPECT_EQ(log.reports[0].words, "Cannot create 'bad';database is already in use by others;or is an invalid database");
  EXPECT_EQ(read_file("bad.dbf"), "not a table at all, just some text of a few bytes");
  log.reports.clear();
  // A table held by another program.
  int fd = ::open("x.dbf", O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string before = read_file("x.dbf");
  EXPECT_FALSE(Table::create("x", {{"b", "c", 1, 0}}));
  ::close(fd);
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 901);
  EXPECT_EQ(log.reports[0].words, "Cannot create 'x';database is already in use by others;or is an invalid database");
  EXPECT_EQ(read_file("x.dbf"), before);
}

// Reports that need file permissions; they do not arise for the superuser.
TEST_F(TableCreateTest, PermissionReports) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  // A directory that keeps its files: the old table cannot be deleted.
  fs::create_directory("locked");
  ASSERT_TRUE(Table::create("locked/x", {{"a", "c", 1, 0}}));
  // Without write permission on the directory, its entries cannot be removed. Permissions are
  // restored before any ASSERT can return early.
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(Table::create("locked/x", {{"b", "c", 1, 0}}));
  fs::permissions("locked", fs::perms::owner_all);
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 901);
  EXPECT_EQ(log.reports[0].words, "Cannot delete old 'locked/x';probably insufficient permission");
  log.reports.clear();
  // A read-only file that does not open as a table for exclusive use.
  write_file("ro.dbf", "no table");
  // The owner may only read the file, which gives code 322 here rather than the 901 that a
  // writable non-table file gives.
  fs::permissions("ro.dbf", fs::perms::owner_read);
  EXPECT_FALSE(Table::create("ro", {{"b", "c", 1, 0}}));
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 322);
  EXPECT_EQ(log.reports[0].words, "database 'ro' exists;but cannot use it exclusively");
  EXPECT_EQ(read_file("ro.dbf"), "no table");
}

// --- copies of a structure --------------------------------------------------

TEST_F(TableCreateTest, CopyStructureGivesAnEmptyTableOfTheSameFields) {
  ASSERT_TRUE(Table::create("src", {{"nr", "c", 8, 0}, {"wide", "c", 300, 0}, {"big", "c", 256, 0},
                                    {"n", "n", 10, 4}, {"ab", "m", 0, 0}}));
  Table t(1);
  ASSERT_TRUE(t.use("src"));
  t.append_blank();
  t.put("nr", "n1");
  // The source stays open on its current record with its data unchanged, while the copy is left
  // closed.
  ASSERT_TRUE(t.copy_structure("dst"));
  EXPECT_TRUE(t.used());
  EXPECT_EQ(t.recno(), 1u);
  EXPECT_EQ(t.raw("nr"), "n1      ");
  EXPECT_FALSE(vx::table_is_open("dst"));
  t.close();
  // 1+8+300+256+10+10 = 585 record bytes, and 193 header bytes for five fields. Widths 300 and 256
  // appear as low and high bytes: 44,1 and 0,1.
  const unsigned hl = 32 * 5 + 33, rl = 1 + 8 + 300 + 256 + 10 + 10;
  EXPECT_EQ(vxt::hex(masked_table("dst.dbf")),
            vxt::hex(header(0x83, 0, hl, rl, 1) + descriptor("NR", 'C', 8, 0) + descriptor("WIDE", 'C', 44, 1) +
                     descriptor("BIG", 'C', 0, 1) + descriptor("N", 'N', 10, 4) + descriptor("AB", 'M', 10, 0) +
                     "\x0D"));
  EXPECT_EQ(read_file("dst.dbt"), std::string("\x01\x00\x00\x00", 4));
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(TableCreateTest, CopyStructureExtendedRows) {
  ASSERT_TRUE(Table::create("src", {{"nr", "c", 8, 0}, {"wide", "c", 44, 1}, {"n", "n", 10, 4}, {"ab", "m", 0, 0}}));
  Table t(1);
  ASSERT_TRUE(t.use("src"));
  // Writes one row per source field and leaves the source open under its own name.
  ASSERT_TRUE(t.copy_structure_extended("temp"));
  EXPECT_TRUE(t.used());
  EXPECT_EQ(t.name(), "src");
  EXPECT_FALSE(vx::table_is_open("temp"));
  vxt::Dbf d = vxt::read_dbf("temp.dbf");
  EXPECT_EQ(d.header_length, 161u);
  EXPECT_EQ(d.record_length, 19u);
  ASSERT_EQ(d.count, 4u);
  struct Expect {
    const char* name;
    const char* type;
    const char* len;
    const char* dec;
  };
  // Names are padded to 10 and numbers right-aligned. WIDE, defined with 44 and 1, comes back as
  // 44 and 1, and the memo field as 10 and 0.
  const Expect rows[] = {{"NR        ", "C", "  8", "   0"},
                         {"WIDE      ", "C", " 44", "   1"},
                         {"N         ", "N", " 10", "   4"},
                         {"AB        ", "M", " 10", "   0"}};
  for (unsigned r = 1; r <= 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(d.deleted(r));
    EXPECT_EQ(d.raw(r, "FIELD_NAME"), rows[r - 1].name);
    EXPECT_EQ(d.raw(r, "FIELD_TYPE"), rows[r - 1].type);
    EXPECT_EQ(d.raw(r, "FIELD_LEN"), rows[r - 1].len);
    EXPECT_EQ(d.raw(r, "FIELD_DEC"), rows[r - 1].dec);
  }
  // The rows make the same structure again.
  Table s(2);
  // create_from on these rows rebuilds the structure. Everything after the 32-byte header must
  // match the source, compared over the new file's length.
  ASSERT_TRUE(s.create_from("again", "temp"));
  s.close();
  t.close();
  std::string a = masked_table("again.dbf"), b = masked_table("src.dbf");
  EXPECT_EQ(a.substr(32), b.substr(32, a.size() - 32));
  EXPECT_TRUE(log.reports.empty());
}

}  // namespace
