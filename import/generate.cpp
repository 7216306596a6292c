// `generate`: creates the eight empty import tables, each from rows written
// into the structure table `temp`.
#include <span>

#include "import/import.hpp"
#include "platform/files.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"

namespace vx::import {
namespace {

// One structure row as written into `temp`: name and type letter in lower
// case; a width of 0 is not stored (the memo row).
struct StructRow {
  const char* name;
  const char* type;
  int width;
};

// The line table: each row holds one line's value in "data" (210 characters) and its tag in
// "fieldn" (3 characters).
constexpr StructRow kDataRows[] = {{"data", "c", 210}, {"fieldn", "c", 3}};
constexpr StructRow kAuthorRows[] = {{"nr", "c", 8}, {"au", "c", 80}, {"aunr", "n", 4}};
constexpr StructRow kAddressRows[] = {{"nr", "c", 8}, {"csnr", "n", 6}, {"cs", "c", 254}, {"country", "c", 80}};
constexpr StructRow kReferenceRows[] = {{"nr", "c", 8}, {"cr", "c", 90}, {"journalcr", "c", 40}, {"doi", "c", 90}};
// 27 rows; "ab" is the only memo field, so only its row goes without a length.
constexpr StructRow kCoreRows[] = {
    {"nr", "c", 8},   {"ti", "c", 254}, {"so", "c", 154}, {"la", "c", 10},  {"dt", "c", 50},   {"ab", "m", 0},
    {"sn", "c", 15},  {"pu", "c", 50},  {"tc", "n", 6},   {"bp", "c", 10},  {"ep", "c", 10},   {"pg", "c", 3},
    {"j9", "c", 40},  {"py", "c", 10},  {"pd", "c", 10},  {"vl", "c", 10},  {"is", "c", 5},    {"ut", "c", 30},
    {"rp", "c", 254}, {"de", "c", 254}, {"nref", "n", 5}, {"wc", "c", 254}, {"sc", "c", 254},  {"id", "c", 254},
    {"fu", "c", 254}, {"fx", "c", 254}, {"pmid", "c", 20}};
constexpr StructRow kLinkRows[] = {{"nr", "c", 8}, {"afnr", "n", 6}, {"csnr", "n", 6}};

// Looks up the three field numbers of `temp` once, then appends one row per entry; rows go after
// any already there, so `temp` must be emptied between tables.
void write_rows(Table& temp, std::span<const StructRow> rows) {
  int name = temp.field("field_name"), type = temp.field("field_type"), len = temp.field("field_len");
  for (const StructRow& r : rows) {
    temp.append_blank();
    temp.put(name, r.name);
    temp.put(type, r.type);
    if (r.width > 0) temp.put(len, static_cast<double>(r.width));
  }
}

// Run before each new set of rows, so the next table is not built from the previous table's rows
// as well.
void empty_structure(Table& temp) { open_emptied(temp, "temp"); }

void erase_table(const char* name) { files::erase(std::string(name) + ".dbf"); }

}  // namespace

// Every table follows the same order: fill `temp` with its field rows, erase the old file, then
// create the table from `temp`.
void generate() {
  ProcedureScope scope("GENERATE");
  Table t(1);
  files::erase("temp.dbf");
  t.create_structure_table("temp");
  write_rows(t, kDataRows);
  erase_table("data");
  t.create_from("data", "temp");

  empty_structure(t);
  write_rows(t, kAuthorRows);
  // The three author lists are built from one structure, so each gets nr, au and aunr.
  for (const char* name : {"au", "af", "em"}) {
    erase_table(name);
    t.create_from(name, "temp");
  }

  empty_structure(t);
  write_rows(t, kAddressRows);
  erase_table("cs");
  t.create_from("cs", "temp");

  empty_structure(t);
  write_rows(t, kReferenceRows);
  erase_table("cr");
  t.create_from("cr", "temp");

  empty_structure(t);
  write_rows(t, kCoreRows);
  erase_table("core");
  t.create_from("core", "temp");

  empty_structure(t);
  write_rows(t, kLinkRows);
  // An existing `csau` is replaced by the creation itself.
  t.create_from("csau", "temp");
  // `temp` only serves as the template; it is removed once the last table is made.
  files::erase("temp.dbf");
  t.close();
  clear_all();
}

}  // namespace vx::import
