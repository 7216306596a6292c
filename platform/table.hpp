// dBASE III tables with a memo file, and single-key indexes on them.
//
// A Table is one work area: it holds at most one open table file, a current
// record and, optionally, a controlling index. Field values are read and
// stored on the current record; a changed record is written back when the
// table moves to another record, appends, packs or closes, and each record
// written counts towards the change counter kept in byte 31 of the header.
//
// Operations on an area that holds no table follow the runtime's rules: the
// end test is true, fields read blank, and lookups, copies and actions run
// over all rows raise the "No database opened" report.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// A field definition as given to creation (names and types in any case).
struct FieldDef {
  std::string name;
  std::string type;      // first character decides: C, N, M
  long len = 0;
  long dec = 0;
};

// A field as stored in the table file.
struct Field {
  std::string name;      // upper case, at most 10 characters
  char type = 'C';       // 'C', 'N', 'M' (others read as text)
  unsigned width = 0;    // bytes in the record (C: byte17 * 256 + byte16)
  unsigned dec = 0;      // decimals of N (0 for C and M)
  unsigned offset = 0;   // offset in the record, the deletion flag is byte 0
};

class TableFile;  // the open file, its memo file and indexes (table.cpp)

class Table {
 public:
  explicit Table(int area);
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  int area() const { return area_; }

  // --- opening and closing --------------------------------------------
  // `dbusearea`: closes what the area holds, then opens the table. A missing
  // table opens nothing silently; a file that is no valid table raises the
  // runtime's report and opens nothing. Returns whether a table is open.
  bool use(std::string_view name);
  // Opens a table that no step writes any more for reading only, without
  // taking it for this area alone: a step running on another thread may
  // read it while the area that wrote it is open again elsewhere.
  bool use_shared(std::string_view name);
  bool used() const { return file_ != nullptr; }
  void close();
  std::string name() const;   // as given to `use`, without extension

  // --- creation ---------------------------------------------------------
  // `dbcreate`: replaces any table of that name and writes an empty one; the
  // new table is not opened. False when the creation stopped with a report.
  static bool create(std::string_view name, const std::vector<FieldDef>& defs);
  // `__dbcreate` without structure table: a new structure table, open here.
  bool create_structure_table(std::string_view name);
  // `__dbcreate` with structure table: reads its rows (closing what this area
  // holds first), creates the table and opens it here.
  bool create_from(std::string_view name, std::string_view structure_table);
  // `__dbcopyst`, `__dbcopyxs`, `__dbcopy`: this table stays open and current.
  bool copy_structure(std::string_view name);
  bool copy_structure_extended(std::string_view name);
  bool copy_to(std::string_view name);

  // --- position -----------------------------------------------------------
  std::uint32_t count() const;     // records in the file
  std::uint32_t recno() const;     // current record; count()+1 at the end
  bool eof() const;
  void go_top();
  void go_to(std::uint32_t recno);
  void skip(long n = 1);           // in the controlling order
  // `__dblocate` from the top: first row for which pred() holds, else end.
  void locate(const std::function<bool()>& pred);
  // `dbeval`: runs action on every row from the top in the controlling order.
  void eval(const std::function<void()>& action);

  // --- records ------------------------------------------------------------
  void append_blank();             // `dbappend`
  bool deleted() const;
  void set_deleted(bool mark);     // `dbdelete` / `dbrecall`
  void pack();                     // `__dbpack`
  // Bulk load: appends one record per line of a text file (lines end at LF;
  // CR, LF and 0x1A bytes at a line's end are dropped; a last line without
  // LF counts; a line is handed over cut to 64 KiB). `fill` writes each
  // record's bytes into a blank buffer of the record length, and each record
  // counts `writes` record writes, so that a load followed by walks that
  // rewrite every record can be done in one pass with the same result.
  void append_lines(std::string_view textfile,
                    const std::function<void(std::string_view line, char* record)>& fill, unsigned writes);

  // --- fields -------------------------------------------------------------
  const std::vector<Field>& fields() const;
  int field(std::string_view name) const;   // by name, any case; -1 if none
  // Raw bytes of a field of the current record: blanks at the end of table.
  // The view is valid until the table moves, appends, stores or closes.
  std::string_view raw(int f) const;
  double num(int f) const;                   // blanks read 0
  std::string memo(int f);                   // the memo text
  // Field stores (reports name them "FieldPut()").
  void put(int f, std::string_view value);   // C field; N fields take val()
  void put(int f, double value);             // N field
  // Text literal into field 0 would otherwise be ambiguous with the by-name
  // store (a literal 0 converts to a name).
  void put(int f, const char* value) { put(f, std::string_view(value)); }
  void put_memo(int f, std::string_view value);

  // By name (looked up on every call: for code outside hot loops). A store
  // into a field the table lacks is reported with the field's name.
  std::string_view raw(std::string_view name) const { return raw(field(name)); }
  double num(std::string_view name) const { return num(field(name)); }
  void put(std::string_view name, std::string_view v);
  void put(std::string_view name, const char* v) { put(name, std::string_view(v)); }
  void put(std::string_view name, double v);

  // --- indexes ------------------------------------------------------------
  // `dbcreateindex`: builds the index over every row into "<name>.idx", makes
  // it the controlling order and goes to its first key. The key is the field,
  // upper-cased when `upper` is set.
  void index_on(std::string_view index_name, std::string_view field_name, bool upper = false);
  void clear_order();                        // `ordlistclear`: record order again
  bool ordered() const;                      // an index controls the order
  // `dbseek`: prefix lookup over the shorter length; the first matching key in
  // index order wins; a failed lookup leaves the table at its end.
  bool seek(std::string_view key);
  bool found() const { return found_; }
  // Positions in the controlling order (record order without an index): the
  // current one, how many there are, and a move to one (size() = the end).
  std::size_t position() const;
  std::size_t positions() const;
  void go_position(std::size_t pos);
  // The controlling index's key of the current row (empty without an index
  // or at the end); read from the index, not from the table file.
  std::string_view order_key() const;

  // Reports raised for an area with no table (kept once per operation).
  void no_table(const char* operation);

 private:
  friend class TableFile;
  void flush_record();
  void store_row(const char* bytes);
  bool store_leaves_row_as_is(std::size_t offset, const char* bytes, std::size_t n, std::size_t blanks_after);
  const Field* store_target(int f);
  int store_field(std::string_view name);
  void no_field(const char* operation, std::string_view name);
  void sync_keys();
  void load_record() const;
  const char* record_bytes() const;
  void move_to(std::uint32_t recno, std::size_t order_pos);
  bool create_in_area(std::string_view name, const std::vector<FieldDef>& defs);

  bool open_table(std::string_view name, bool shared);
  void start_at_top(std::string_view name);
  int area_;
  bool shared_ = false;
  std::unique_ptr<TableFile> file_;
  std::string name_;
  std::uint32_t recno_ = 1;
  std::size_t order_pos_ = 0;     // position in the controlling index
  mutable std::string rec_;       // current record bytes, once loaded
  mutable bool loaded_ = false;
  // The record bytes last seen in place in the file, while its generation
  // holds (view_recno_ 0: none).
  mutable const char* view_ = nullptr;
  mutable std::uint32_t view_recno_ = 0;
  mutable std::uint64_t view_gen_ = 0;
  bool dirty_ = false;
  // Stored into without a change of its bytes: counts as a write on leaving.
  bool touched_ = false;
  bool unwritten_ = false;  // an appended row not yet in the file
  bool found_ = false;
  std::set<std::string> no_table_reported_;
};

// Closes every open table of the process (the end of a run, or an abort).
void close_all_tables();
// True when a table of this name (without directory and extension) is open.
bool table_is_open(std::string_view name);

// Counter arithmetic of header byte 31, exposed for tests.
std::uint8_t next_pending(std::uint8_t pending);
std::uint8_t apply_pending(std::uint8_t counter, std::uint8_t pending);

}  // namespace vx
