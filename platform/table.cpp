// dBASE III table files (.dbf) with memo files (.dbt), as one work area each.
//
// File layout: a 32-byte header (version, date of the last header write,
// record count, header length, record length, change counter in byte 31),
// one 32-byte descriptor per field, the byte 0x0D, then fixed-length records
// (deletion flag + fields). No end-of-file byte is written. Memo files are
// 512-byte blocks; block 0 holds the next unused block, texts end with 0x1A.
#include "platform/table.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/blockfile.hpp"
#include "platform/index.hpp"
#include "platform/report.hpp"
#include "platform/text.hpp"

namespace vx {

namespace {

constexpr char kBlank = ' ';
constexpr char kDeleted = '*';
constexpr std::uint32_t kMemoBlock = 512;
constexpr std::uint32_t kMemoScanBlocks = 2000000 / kMemoBlock;  // 3906

// Report numbers the runtime uses where the failure has no number of its own.
constexpr int kErrOpen = 1003;        // a table that cannot be opened
constexpr int kErrCorrupt = 1012;     // a table file that is damaged
constexpr int kErrNoField = 1001;     // a field name that the table lacks

std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v & 0xFF);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

void today(unsigned char* ymd) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  ymd[0] = static_cast<unsigned char>(tm.tm_year & 0xFF);
  ymd[1] = static_cast<unsigned char>(tm.tm_mon + 1);
  ymd[2] = static_cast<unsigned char>(tm.tm_mday);
}

// "name" -> "name.dbf"; a "." followed by a path separator is a directory.
bool has_extension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  return name.find_first_of("/\\", dot) == std::string_view::npos;
}
std::string with_default_ext(std::string_view name, const char* ext) {
  std::string s(text::alltrim(name));
  if (!has_extension(s)) s += ext;
  return s;
}
// The file name with another extension: "core.dbf" -> "core.dbt".
std::string sibling(const std::string& path, const char* ext) {
  std::size_t dot = path.rfind('.');
  std::size_t sep = path.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && sep > dot)) return path + ext;
  return path.substr(0, dot) + ext;
}
// The name without directory and extension, as tables are compared.
std::string bare_name(std::string_view path) {
  std::size_t sep = path.find_last_of("/\\");
  std::string_view s = sep == std::string_view::npos ? path : path.substr(sep + 1);
  std::size_t dot = s.rfind('.');
  if (dot != std::string_view::npos) s = s.substr(0, dot);
  return std::string(s);
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void report(int code, const char* operation, std::string words, std::string file = {}) {
  raise(Report{"DBFIDX", code, operation, std::move(words), std::move(file)});
}

std::string field_put_words(const std::string& detail) {
  return "DBFIDX:FieldPut();" + detail + ";RTE 205 (illegal field value)";
}

// Steps may run on two threads at once (each with its own tables): the
// registry is shared.
struct Registry {
  std::mutex mutex;
  std::set<Table*> areas;                 // areas holding an open table
  std::multiset<std::string> open_names;  // bare names of open table files

  void add(Table* t, const std::string& bare, bool named) {
    std::lock_guard lock(mutex);
    areas.insert(t);
    if (named) open_names.insert(bare);
  }
  void remove(Table* t, const std::string& bare, bool named) {
    std::lock_guard lock(mutex);
    if (named) {
      auto it = open_names.find(bare);
      if (it != open_names.end()) open_names.erase(it);
    }
    areas.erase(t);
  }
};
Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

std::uint8_t next_pending(std::uint8_t pending) {
  return pending == 255 ? 2 : static_cast<std::uint8_t>(pending + 1);
}

std::uint8_t apply_pending(std::uint8_t counter, std::uint8_t pending) {
  auto r = static_cast<std::uint8_t>(counter + pending);
  if (r <= pending) r = static_cast<std::uint8_t>(r + 2);
  return r;
}

bool table_is_open(std::string_view name) {
  std::lock_guard lock(registry().mutex);
  return registry().open_names.count(bare_name(name)) > 0;
}

void close_all_tables() {
  std::vector<Table*> open;
  {
    std::lock_guard lock(registry().mutex);
    open.assign(registry().areas.begin(), registry().areas.end());
  }
  for (Table* t : open) t->close();
}

// ---------------------------------------------------------------------------
// The open file of a table: header, descriptors, records, memo and indexes.

class TableFile {
 public:
  std::string path;
  std::string bare;
  BlockFile dbf;
  BlockFile dbt;
  bool has_memo_file = false;
  std::vector<Field> fields;
  std::uint8_t version = 0x03;
  std::uint16_t header_length = 0;
  std::uint16_t record_length = 0;
  std::uint32_t count = 0;
  std::uint8_t counter = 1;
  std::uint8_t pending = 0;
  bool header_due = false;  // the header is being written at close
  std::uint32_t memo_next = 1;
  std::vector<std::unique_ptr<Index>> indexes;
  Index* order = nullptr;

  ~TableFile() { release(); }

  // Opens a table file. On failure returns nullptr and sets code and words
  // (code 0: the file is not there).
  // `shared`: read-only, without taking the table for this area alone (a
  // table that no step writes any more, read by a step on another thread).
  static std::unique_ptr<TableFile> open(const std::string& path, int& code, std::string& words,
                                         bool shared = false);

  std::uint64_t offset(std::uint32_t recno) const {
    return header_length + static_cast<std::uint64_t>(recno - 1) * record_length;
  }
  void read_record(std::uint32_t recno, char* out) { dbf.read(offset(recno), out, record_length); }
  void write_record(std::uint32_t recno, const char* in) { dbf.write(offset(recno), in, record_length); }
  // A record written back as it stands on disk counts as written, but costs
  // no write: walks that store every row again mostly change nothing.
  void write_back(std::uint32_t recno, const char* in) {
    if (!dbf.holds(offset(recno), in, record_length)) write_record(recno, in);
  }
  void count_write() { pending = next_pending(pending); }

  // Brings the header up to date (count, date, change counter) and closes.
  void close();
  // Brings the header up to date as close() does but keeps the file open,
  // for a table opened again in the area that holds it. False when only a
  // real close and open will do (indexes open, a failed write, the file
  // replaced on disk).
  bool settle_for_reopen();
  // Version, date, record count and change counter into the header; the
  // file cut after the last record.
  void write_header();
  // Closes without touching the header (the file is about to be replaced).
  void release();

  std::string memo_read(std::uint32_t block);
  std::uint32_t memo_store(std::uint32_t block, std::string_view text);

 private:
  // Bytes from the start of `block` through the block holding the first
  // terminator; sets `found` when a terminator lies within the scan limit.
  std::uint64_t memo_scan(std::uint32_t block, bool& beyond, std::uint64_t& text_end);
};

std::unique_ptr<TableFile> TableFile::open(const std::string& path, int& code, std::string& words, bool shared) {
  code = 0;
  if (!file_exists(path)) return nullptr;
  auto t = std::make_unique<TableFile>();
  t->path = path;
  t->bare = bare_name(path);
  bool writable = !shared && t->dbf.open(path, true);
  if (!writable && !t->dbf.open(path, false)) {
    code = kErrOpen;
    words = "Open error;file '" + path + "';" + std::strerror(errno);
    return nullptr;
  }
  // Tables are used exclusively.
  if (!shared && ::flock(t->dbf.fd(), LOCK_EX | LOCK_NB) != 0) {
    code = kErrOpen;
    words = "Open error;database '" + path + "' is in use";
    return nullptr;
  }
  auto corrupt = [&](const std::string& why) {
    code = kErrCorrupt;
    words = "Corruption detected;file '" + path + "';" + why;
    return nullptr;
  };
  unsigned char h[32];
  if (t->dbf.size() < 32) return corrupt("the header is cut short");
  t->dbf.read(0, h, 32);
  std::uint8_t v = h[0];
  if ((v & 0x03) != 0x03 || (v & (0x04 | 0x08 | 0x40)) != 0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "the file has 0x%x as version code", v);
    code = 326;
    words = buf;
    return nullptr;
  }
  t->version = v;
  t->count = get32(h + 4);
  t->header_length = get16(h + 8);
  t->record_length = get16(h + 10);
  t->counter = h[31];
  if (t->header_length < 65) return corrupt("header length " + std::to_string(t->header_length) + " holds no field");
  if (t->header_length > t->dbf.size()) return corrupt("the header is cut short");
  std::size_t nfields = (t->header_length - 32u) / 32u;
  std::vector<unsigned char> desc(nfields * 32);
  t->dbf.read(32, desc.data(), desc.size());
  unsigned off = 1;
  for (std::size_t i = 0; i < nfields; ++i) {
    const unsigned char* d = &desc[i * 32];
    if (d[0] == 0x0D) break;  // the terminator came early: fewer fields
    Field f;
    std::size_t n = 0;
    while (n < 11 && d[n] != 0) ++n;
    f.name = text::upper(std::string_view(reinterpret_cast<const char*>(d), n));
    f.type = static_cast<char>(text::upper_byte(d[11]));
    if (f.type == 'C') {
      f.width = d[17] * 256u + d[16];
      f.dec = 0;
    } else {
      f.width = d[16];
      f.dec = (f.type == 'N' || f.type == 'F') ? d[17] : 0;
    }
    if (f.width == 0) return corrupt("field " + f.name + " has a width of 0");
    if (f.dec > 18 || (f.dec > 0 && f.dec >= f.width))
      return corrupt("field " + f.name + " has " + std::to_string(f.dec) + " decimals in a width of " +
                     std::to_string(f.width));
    f.offset = off;
    off += f.width;
    t->fields.push_back(std::move(f));
  }
  if (t->fields.empty()) return corrupt("no field descriptor");
  if (off > t->record_length) return corrupt("record length " + std::to_string(t->record_length) + " is shorter than its fields");
  std::uint64_t room = (t->dbf.size() - t->header_length) / t->record_length;
  if (t->count > room) {
    // A record count larger than the file holds: read what is there.
    report(kErrCorrupt, "DBUSEAREA",
           "Corruption detected;file '" + path + "';record count " + std::to_string(t->count) +
               " but the file holds " + std::to_string(room),
           path);
    t->count = static_cast<std::uint32_t>(room);
  }
  if (v & 0x80) {
    std::string memo = sibling(path, ".dbt");
    if (!t->dbt.open(memo, writable) && !t->dbt.open(sibling(path, ".DBT"), writable)) {
      code = kErrOpen;
      words = "Open error;memo file '" + memo + "' is missing";
      return nullptr;
    }
    t->has_memo_file = true;
    unsigned char m[4] = {0, 0, 0, 0};
    if (t->dbt.size() >= 4) t->dbt.read(0, m, 4);
    t->memo_next = get32(m);
  }
  return t;
}

void TableFile::close() {
  if (!dbf.is_open()) return;
  if (pending != 0) {
    counter = apply_pending(counter, pending);
    for (auto& ix : indexes) ix->write_counter(counter);
    pending = 0;
    header_due = true;
  }
  if (header_due) {
    // Written again in full if a report during the flush ends the program
    // (the close then runs once more, from the abort).
    write_header();
    // After a failed write (a full disk) the file holds fewer records than
    // counted: the header gets the number of whole records on disk and the
    // file ends after the last of them.
    dbf.flush();
    if (dbf.failed()) {
      std::uint64_t on_disk = dbf.disk_size();
      std::uint64_t whole = on_disk > header_length ? (on_disk - header_length) / record_length : 0;
      if (whole < count) {
        count = static_cast<std::uint32_t>(whole);
        unsigned char c[4];
        put32(c, count);
        dbf.write(4, c, 4);
        dbf.resize(offset(count + 1));
      }
    }
    header_due = false;
  } else {
    for (auto& ix : indexes)
      if (ix->dirty()) ix->write(counter);
  }
  release();
}

bool TableFile::settle_for_reopen() {
  if (!indexes.empty() || dbf.failed() || dbt.failed() || !dbf.still_at(path)) return false;
  if (pending != 0) {
    counter = apply_pending(counter, pending);
    pending = 0;
    write_header();
  }
  return true;
}

void TableFile::write_header() {
  unsigned char h[8];
  h[0] = version;
  today(h + 1);
  put32(h + 4, count);
  dbf.write(0, h, 8);
  dbf.write(31, &counter, 1);
  // A written table ends right after its last record: bytes that another
  // program left behind it (an end-of-file byte) go.
  if (dbf.size() > offset(count + 1)) dbf.resize(offset(count + 1));
}

void TableFile::release() {
  indexes.clear();
  order = nullptr;
  dbf.close();
  dbt.close();
}

std::uint64_t TableFile::memo_scan(std::uint32_t block, bool& beyond, std::uint64_t& text_end) {
  beyond = false;
  std::uint64_t start = static_cast<std::uint64_t>(block) * kMemoBlock;
  std::uint64_t size = dbt.size();
  std::uint64_t limit = start + static_cast<std::uint64_t>(kMemoScanBlocks) * kMemoBlock;
  char buf[kMemoBlock * 8];
  for (std::uint64_t pos = start; pos < size && pos < limit;) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({sizeof buf, size - pos, limit - pos}));
    dbt.read(pos, buf, n);
    if (const void* hit = std::memchr(buf, 0x1A, n)) {
      text_end = pos + static_cast<std::uint64_t>(static_cast<const char*>(hit) - buf);
      return ((text_end - start) / kMemoBlock + 1) * kMemoBlock;
    }
    pos += n;
  }
  if (size > limit) {
    beyond = true;
    text_end = start;
    return 0;
  }
  text_end = size;
  if (size <= start) return 0;
  std::uint64_t last = (size - 1) / kMemoBlock;
  return (last - block + 1) * kMemoBlock;
}

std::string TableFile::memo_read(std::uint32_t block) {
  if (block == 0 || !has_memo_file) return {};
  bool beyond = false;
  std::uint64_t end = 0;
  memo_scan(block, beyond, end);
  if (beyond) {
    report(301, "MEMOREAD", "memo content exceeds 65536 bytes", dbt.path());
    return {};
  }
  std::uint64_t start = static_cast<std::uint64_t>(block) * kMemoBlock;
  std::string s(static_cast<std::size_t>(end > start ? end - start : 0), '\0');
  if (!s.empty()) dbt.read(start, s.data(), s.size());
  return s;
}

std::uint32_t TableFile::memo_store(std::uint32_t block, std::string_view value) {
  std::string_view text = value.substr(0, std::min(value.find('\0'), value.size()));
  if (block == 0 && value.find_first_not_of(std::string_view(" \t\0", 3)) == std::string_view::npos) return 0;
  std::uint64_t space = 0;
  if (block != 0) {
    bool beyond = false;
    std::uint64_t end = 0;
    space = memo_scan(block, beyond, end);
    if (beyond) report(301, "MEMOWRITE", "memo content exceeds 65536 bytes", dbt.path());
  }
  const char term = 0x1A;
  if (block != 0 && text.size() + 1 <= space) {
    std::uint64_t at = static_cast<std::uint64_t>(block) * kMemoBlock;
    dbt.write(at, text.data(), text.size());
    dbt.write(at + text.size(), &term, 1);
    return block;
  }
  std::uint32_t u = memo_next == 0 ? 1 : memo_next;
  memo_next = u + static_cast<std::uint32_t>((text.size() + kMemoBlock) / kMemoBlock);
  unsigned char h[4];
  put32(h, memo_next);
  dbt.write(0, h, 4);
  std::uint64_t at = static_cast<std::uint64_t>(u) * kMemoBlock;
  if (at > dbt.size()) {
    // The gap up to the new block reads as zeros; the file grows to it.
    dbt.resize(at);
  }
  dbt.write(at, text.data(), text.size());
  dbt.write(at + text.size(), &term, 1);
  return u;
}

// ---------------------------------------------------------------------------
// Creation.

namespace {

struct Prepared {
  std::vector<Field> fields;
  unsigned record_length = 1;
  bool memo = false;
};

// Examines the definitions in order; false when one stops the creation.
bool prepare(const std::vector<FieldDef>& defs, Prepared& out) {
  const char* op = "DBCREATE";
  int number = 0;
  for (const FieldDef& d : defs) {
    ++number;
    std::string no = "Field# " + std::to_string(number) + ": ";
    // The first 10 characters, without blanks around, a-z upper-cased.
    std::string name(text::alltrim(text::substr(d.name, 1, 10)));
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (name.empty()) {
      report(313, op, "Empty field name");
      return false;
    }
    for (const Field& f : out.fields)
      if (f.name == name) {
        report(313, op, no + "field '" + name + "' already available");
        break;
      }
    if (d.type.empty()) {
      report(313, op, no + "Empty field type");
      return false;
    }
    char type = d.type[0];
    if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 32);
    Field f;
    f.name = name;
    f.type = type;
    if (type != 'M' && type != 'D' && type != 'L' && d.len < 1) {
      report(313, op, no + "Size must be > 0");
      return false;
    }
    switch (type) {
      case 'C': {
        long width = d.dec * 256 + d.len;
        if (width >= 65536 || d.dec < 0) {
          report(320, op, "character field exceeds 64Kb");
          return false;
        }
        f.width = static_cast<unsigned>(width);
        break;
      }
      case 'N':
        if (d.len > 20 || d.dec > 18 || d.dec < 0) {
          report(320, op, "numeric field size exceeds 20 chars");
          return false;
        }
        f.width = static_cast<unsigned>(d.len);
        f.dec = static_cast<unsigned>(d.dec);
        break;
      case 'M':
        f.width = 10;
        out.memo = true;
        break;
      case 'D':
        f.width = 8;
        break;
      case 'L':
        f.width = 1;
        break;
      default: {
        std::string w = "unknown field type '";
        w += type;
        w += "'";
        report(317, op, w);
        return false;
      }
    }
    f.offset = out.record_length;
    out.record_length += f.width;
    if (out.record_length >= 65536) {
      report(320, op, "record size exceeds 64Kb");
      return false;
    }
    out.fields.push_back(std::move(f));
  }
  return true;
}

// Writes the header, descriptors and terminator of an empty table, and a new
// memo file when a field is a memo.
bool write_empty_table(const std::string& path, const Prepared& p) {
  const char* op = "DBCREATE";
  std::size_t n = p.fields.size();
  std::string bytes(32 * n + 33, '\0');
  auto* h = reinterpret_cast<unsigned char*>(bytes.data());
  h[0] = p.memo ? 0x83 : 0x03;
  today(h + 1);
  put16(h + 8, static_cast<std::uint32_t>(32 * n + 33));
  put16(h + 10, p.record_length);
  h[31] = 1;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char* d = h + 32 + 32 * i;
    const Field& f = p.fields[i];
    std::memcpy(d, f.name.data(), std::min<std::size_t>(f.name.size(), 10));
    d[11] = static_cast<unsigned char>(f.type);
    if (f.type == 'C') {
      d[16] = static_cast<unsigned char>(f.width % 256);
      d[17] = static_cast<unsigned char>(f.width / 256);
    } else {
      d[16] = static_cast<unsigned char>(f.width);
      d[17] = static_cast<unsigned char>(f.dec);
    }
  }
  h[32 + 32 * n] = 0x0D;
  BlockFile out;
  if (!out.create(path)) {
    report(105, op, "create file error;file '" + path + "'", path);
    return false;
  }
  out.write(0, bytes.data(), bytes.size());
  out.close();
  if (p.memo) {
    std::string memo = sibling(path, ".dbt");
    BlockFile m;
    if (!m.create(memo)) {
      report(105, op, "create file error;file '" + memo + "'", memo);
      return false;
    }
    const unsigned char first[4] = {1, 0, 0, 0};
    m.write(0, first, 4);
    m.close();
  }
  return true;
}

std::vector<FieldDef> defs_of(const std::vector<Field>& fields) {
  std::vector<FieldDef> defs;
  for (const Field& f : fields) {
    FieldDef s;
    s.name = f.name;
    s.type = std::string(1, f.type);
    // A C width goes whole as the length (decimals 0): it gives the same
    // width, and a width that is a multiple of 256 can be copied too.
    s.len = f.width;
    s.dec = f.type == 'C' ? 0 : f.dec;
    defs.push_back(std::move(s));
  }
  return defs;
}

}  // namespace

bool Table::create(std::string_view name, const std::vector<FieldDef>& defs) {
  const char* op = "DBCREATE";
  std::string path = with_default_ext(name, ".dbf");
  bool replaced = false;
  if (file_exists(path) && ::access(path.c_str(), R_OK | W_OK) == 0) {
    if (table_is_open(path)) {
      report(901, op, "Database '" + bare_name(path) + ".dbf' is already;open in current application", path);
      return false;
    }
    int code = 0;
    std::string words;
    auto probe = TableFile::open(path, code, words);
    if (!probe) {
      report(901, op, "Cannot create '" + std::string(name) +
                          "';database is already in use by others;or is an invalid database", path);
      return false;
    }
    probe->release();
    probe.reset();
    if (::unlink(path.c_str()) != 0) {
      report(901, op, "Cannot delete old '" + std::string(name) + "';probably insufficient permission", path);
      return false;
    }
    ::unlink(sibling(path, ".dbt").c_str());
    ::unlink(sibling(path, ".dbv").c_str());
    replaced = true;
  }
  Prepared p;
  if (!prepare(defs, p)) return false;
  if (!replaced && file_exists(path)) {
    int code = 0;
    std::string words;
    auto probe = TableFile::open(path, code, words);
    if (!probe) {
      report(322, op, "database '" + std::string(name) + "' exists;but cannot use it exclusively", path);
      return false;
    }
  }
  return write_empty_table(path, p);
}

// ---------------------------------------------------------------------------
// Work areas.

Table::Table(int area) : area_(area) {}
Table::~Table() { close(); }

std::string Table::name() const { return name_; }

const std::vector<Field>& Table::fields() const {
  static const std::vector<Field> none;
  return file_ ? file_->fields : none;
}

int Table::field(std::string_view name) const {
  if (!file_) return -1;
  std::string want = text::upper(text::alltrim(name));
  for (std::size_t i = 0; i < file_->fields.size(); ++i)
    if (file_->fields[i].name == want) return static_cast<int>(i);
  return -1;
}

void Table::no_table(const char* operation) {
  // Reported once per operation until the area holds a table again.
  if (!no_table_reported_.insert(operation).second) return;
  std::string words = "No database opened;";
  if (std::strcmp(operation, "COPY TO") == 0)
    words += "COPY TO:;area has no database in use";
  else
    words += "in work area " + std::to_string(area_);
  report(322, operation, words);
}

bool Table::use(std::string_view name) { return open_table(name, false); }

bool Table::use_shared(std::string_view name) { return open_table(name, true); }

bool Table::open_table(std::string_view name, bool shared) {
  std::string path = with_default_ext(name, ".dbf");
  if (file_ && file_->path == path && !shared && !shared_) {
    // The table this area holds, opened again: closed and opened in place,
    // without giving up the file (a procedure that opens its table at every
    // call would otherwise reopen it thousands of times).
    flush_record();
    if (file_->settle_for_reopen()) {
      start_at_top(name);
      return true;
    }
  }
  close();
  int code = 0;
  std::string words;
  auto f = TableFile::open(path, code, words, shared);
  if (!f) {
    if (code != 0) report(code, "DBUSEAREA", words, path);
    return false;
  }
  file_ = std::move(f);
  view_recno_ = 0;
  shared_ = shared;
  registry().add(this, file_->bare, !shared);
  start_at_top(name);
  return true;
}

// The state of an area that has just opened a table: on its first row,
// nothing changed, no report kept.
void Table::start_at_top(std::string_view name) {
  name_ = std::string(text::alltrim(name));
  no_table_reported_.clear();
  order_pos_ = 0;
  found_ = false;
  recno_ = 0;
  dirty_ = false;
  touched_ = false;
  unwritten_ = false;
  rec_.assign(file_->record_length, kBlank);
  loaded_ = true;
  go_top();
}

void Table::close() {
  if (!file_) return;
  flush_record();
  file_->close();
  registry().remove(this, file_->bare, !shared_);
  file_.reset();
  view_recno_ = 0;
  rec_.clear();
  recno_ = 1;
  order_pos_ = 0;
  dirty_ = false;
  touched_ = false;
  found_ = false;
}

bool Table::create_structure_table(std::string_view name) {
  close();
  std::vector<FieldDef> defs = {
      {"FIELD_NAME", "C", 10, 0}, {"FIELD_TYPE", "C", 1, 0}, {"FIELD_LEN", "N", 3, 0}, {"FIELD_DEC", "N", 4, 0}};
  if (!create(name, defs)) return false;
  return use(name);
}

bool Table::create_from(std::string_view name, std::string_view structure_table) {
  close();
  if (!use(structure_table)) {
    no_table("CREATE FROM");
    return false;
  }
  int fn = field("FIELD_NAME"), ft = field("FIELD_TYPE"), fl = field("FIELD_LEN"), fd = field("FIELD_DEC");
  std::vector<FieldDef> defs;
  for (go_top(); !eof(); skip()) {
    FieldDef s;
    s.name = std::string(raw(fn));
    s.type = std::string(text::trim(raw(ft)));
    s.len = static_cast<long>(num(fl));
    s.dec = static_cast<long>(num(fd));
    defs.push_back(std::move(s));
  }
  close();
  if (!create(name, defs)) return false;
  return use(name);
}

bool Table::copy_structure(std::string_view name) {
  if (!file_) {
    no_table("COPY STRUCTURE");
    return false;
  }
  return create(name, defs_of(file_->fields));
}

bool Table::copy_structure_extended(std::string_view name) {
  if (!file_) {
    no_table("COPY STRUCTURE EXTENDED");
    return false;
  }
  std::vector<Field> fields = file_->fields;
  Table st(0);
  if (!st.create_structure_table(name)) return false;
  int fn = st.field("FIELD_NAME"), ft = st.field("FIELD_TYPE"), fl = st.field("FIELD_LEN"),
      fd = st.field("FIELD_DEC");
  for (const Field& f : fields) {
    st.append_blank();
    st.put(fn, f.name);
    st.put(ft, std::string_view(&f.type, 1));
    st.put(fl, static_cast<double>(f.type == 'C' ? f.width % 256 : f.width));
    st.put(fd, static_cast<double>(f.type == 'C' ? f.width / 256 : f.dec));
  }
  st.close();
  return true;
}

// Copies the current record's values into the target's current record.
static void copy_values(Table& from, Table& to) {
  const auto& fields = from.fields();
  for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
    switch (fields[i].type) {
      case 'N':
      case 'F':
        to.put(i, from.num(i));
        break;
      case 'M':
        to.put_memo(i, from.memo(i));
        break;
      default:
        to.put(i, from.raw(i));
        break;
    }
  }
  to.set_deleted(from.deleted());
}

bool Table::copy_to(std::string_view name) {
  if (!file_) {
    no_table("COPY TO");
    return false;
  }
  flush_record();
  if (!create(name, defs_of(file_->fields))) return false;
  Table target(0);
  if (!target.use(name)) return false;
  // A table of text fields only, laid out in the copy as in the table: the
  // values stored field by field are the row's bytes as they are, so the
  // row is copied whole. (Numbers and memos are written anew, which may
  // change their bytes; dates and logicals of odd widths get the usual one.)
  const auto& to = target.file_->fields;
  bool whole_rows = target.file_->record_length == file_->record_length && to.size() == file_->fields.size();
  for (std::size_t i = 0; whole_rows && i < to.size(); ++i) {
    const Field& f = file_->fields[i];
    if (f.type == 'N' || f.type == 'F' || f.type == 'M' || to[i].type != f.type || to[i].offset != f.offset ||
        to[i].width != f.width)
      whole_rows = false;
  }
  for (go_top(); !eof(); skip()) {
    target.append_blank();
    if (whole_rows)
      target.store_row(record_bytes());
    else
      copy_values(*this, target);
  }
  target.close();
  return true;
}

// Stores every field of the current row (and its deletion mark) at once:
// `bytes` is a row of the same layout.
void Table::store_row(const char* bytes) {
  if (!file_ || eof()) return;
  if (!loaded_) load_record();
  std::memcpy(rec_.data(), bytes, file_->record_length);
  // The mark as a copy stores it: deleted or not, whatever byte was there.
  rec_[0] = bytes[0] == kDeleted ? kDeleted : kBlank;
  dirty_ = true;
}

// ---------------------------------------------------------------------------
// Position.

std::uint32_t Table::count() const { return file_ ? file_->count : 0; }
std::uint32_t Table::recno() const { return file_ ? recno_ : 0; }
bool Table::eof() const { return !file_ || recno_ > file_->count; }

// Records are read when a field of them is first needed, so that a walk that
// reads only keys the index holds never reads the table file.
void Table::load_record() const {
  loaded_ = true;
  if (!file_) return;
  if (recno_ >= 1 && recno_ <= file_->count) {
    rec_.resize(file_->record_length);
    file_->read_record(recno_, rec_.data());
  } else {
    rec_.assign(file_->record_length, kBlank);
  }
}

void Table::flush_record() {
  const bool appended = std::exchange(unwritten_, false);
  const bool changed = std::exchange(dirty_, false);
  const bool touched = std::exchange(touched_, false);
  if ((!appended && !changed && !touched) || !file_ || recno_ < 1 || recno_ > file_->count) return;
  // An appended row goes to the file whole (its append was counted); a
  // changed row costs a write only where its bytes differ, and counts; a
  // row stored into without a change counts and writes nothing.
  if (appended)
    file_->write_record(recno_, rec_.data());
  else if (changed)
    file_->write_back(recno_, rec_.data());
  if (!changed && !touched) return;
  file_->count_write();
  if (changed)
    for (auto& ix : file_->indexes) ix->update(recno_, rec_.data());
}

// A store into a row the table has not changed yet, of the bytes the row
// already holds there: it counts as a write when the table leaves the row,
// without the row being copied out and written back. (Not in a table with
// indexes, whose keys are kept up to date from the changed row.)
bool Table::store_leaves_row_as_is(std::size_t offset, const char* bytes, std::size_t n, std::size_t blanks_after) {
  if (loaded_ || dirty_ || unwritten_ || !file_->indexes.empty()) return false;
  const char* cur = record_bytes() + offset;
  if (n != 0 && std::memcmp(cur, bytes, n) != 0) return false;
  for (std::size_t i = 0; i < blanks_after; ++i)
    if (cur[n + i] != kBlank) return false;
  touched_ = true;
  return true;
}

// A changed key must reach the indexes before positions are taken from them.
// Only the in-memory keys change: the record itself is written back when the
// table leaves it, so a lookup that lands on it again writes nothing.
void Table::sync_keys() {
  if (!dirty_ || !file_ || recno_ < 1 || recno_ > file_->count) return;
  for (auto& ix : file_->indexes) ix->update(recno_, rec_.data());
}

void Table::move_to(std::uint32_t recno, std::size_t order_pos) {
  if (!file_) return;
  order_pos_ = order_pos;
  if (recno == recno_) return;  // already there: nothing moves
  flush_record();
  recno_ = recno;
  loaded_ = false;
}

void Table::go_top() {
  if (!file_) return;
  Index* ix = file_->order;
  sync_keys();
  if (ix)
    move_to(ix->size() ? ix->recno_at(0) : file_->count + 1, 0);
  else
    move_to(1, 0);
}

void Table::go_to(std::uint32_t recno) {
  if (!file_) return;
  if (recno < 1 || recno > file_->count) recno = file_->count + 1;
  Index* ix = file_->order;
  sync_keys();
  move_to(recno, ix ? ix->position_of(recno) : 0);
}

void Table::skip(long n) {
  if (!file_) return;
  Index* ix = file_->order;
  if (ix) {
    long size = static_cast<long>(ix->size());
    long pos = static_cast<long>(order_pos_);
    if (dirty_ && recno_ >= 1 && recno_ <= file_->count) {
      // A changed key moves the record within the index first.
      sync_keys();
      pos = static_cast<long>(ix->position_of(recno_));
    }
    if (recno_ > file_->count) pos = size;
    pos = std::clamp(pos + n, 0L, size);
    move_to(pos < size ? ix->recno_at(static_cast<std::size_t>(pos)) : file_->count + 1, static_cast<std::size_t>(pos));
  } else {
    long r = static_cast<long>(recno_) + n;
    r = std::clamp(r, 1L, static_cast<long>(file_->count) + 1);
    move_to(static_cast<std::uint32_t>(r), 0);
  }
}

std::size_t Table::position() const {
  if (!file_) return 0;
  if (file_->order) return recno_ > file_->count ? file_->order->size() : order_pos_;
  return recno_ - 1;
}

std::size_t Table::positions() const {
  if (!file_) return 0;
  return file_->order ? file_->order->size() : file_->count;
}

void Table::go_position(std::size_t pos) {
  if (!file_) return;
  Index* ix = file_->order;
  sync_keys();
  std::size_t size = positions();
  if (pos >= size) {
    move_to(file_->count + 1, size);
    return;
  }
  move_to(ix ? ix->recno_at(pos) : static_cast<std::uint32_t>(pos + 1), pos);
}

std::string_view Table::order_key() const {
  if (!file_ || !file_->order || recno_ < 1 || recno_ > file_->count) return {};
  return file_->order->key_for(recno_);
}

void Table::locate(const std::function<bool()>& pred) {
  if (!file_) {
    no_table("LOCATE");
    return;
  }
  for (go_top(); !eof(); skip())
    if (pred()) return;
}

void Table::eval(const std::function<void()>& action) {
  if (!file_) {
    no_table("DBEVAL");
    return;
  }
  for (go_top(); !eof(); skip()) action();
}

// ---------------------------------------------------------------------------
// Records.

void Table::append_blank() {
  if (!file_) {
    no_table("DBAPPEND");
    return;
  }
  flush_record();
  std::uint32_t r = ++file_->count;
  file_->count_write();
  rec_.assign(file_->record_length, kBlank);
  loaded_ = true;
  // The blank row counts as written now; its bytes go to the file with what
  // is stored into it, when the table leaves the row (one write, not two).
  unwritten_ = true;
  recno_ = r;
  dirty_ = false;
  touched_ = false;
  for (auto& ix : file_->indexes) ix->update(r, rec_.data());
  order_pos_ = file_->order ? file_->order->position_of(r) : 0;
}

// The current record's bytes for reading: the record as changed, or its
// bytes in the page cache without a copy when it lies within one page.
const char* Table::record_bytes() const {
  if (loaded_) return rec_.data();
  if (recno_ >= 1 && recno_ <= file_->count) {
    // The same record read again (several fields of one row) while nothing
    // touched the file: the bytes are where they were.
    BlockFile& f = file_->dbf;
    if (view_recno_ == recno_ && view_gen_ == f.generation()) return view_;
    if (const char* v = f.view(file_->offset(recno_), file_->record_length)) {
      view_ = v;
      view_recno_ = recno_;
      view_gen_ = f.generation();
      return v;
    }
  }
  load_record();
  return rec_.data();
}

bool Table::deleted() const {
  if (!file_ || eof()) return false;
  return record_bytes()[0] == kDeleted;
}

void Table::set_deleted(bool mark) {
  if (!file_ || eof()) return;
  const char flag = mark ? kDeleted : kBlank;
  if (store_leaves_row_as_is(0, &flag, 1, 0)) return;
  if (!loaded_) load_record();
  rec_[0] = flag;
  dirty_ = true;
}

void Table::pack() {
  if (!file_) {
    no_table("PACK");
    return;
  }
  flush_record();
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(::getpid() % 100000));
  std::string tmp = std::string("new") + digits;
  std::string tmp_path = tmp + ".dbf";
  std::vector<FieldDef> defs = defs_of(file_->fields);
  bool memo = file_->version & 0x80;
  if (!create(tmp, defs)) return;
  if (!memo) {
    // Live records are copied byte for byte; the new file keeps counter 1.
    BlockFile out;
    if (!out.open(tmp_path, true)) return;
    std::uint32_t kept = 0;
    std::string rec(file_->record_length, kBlank);
    for (std::uint32_t r = 1; r <= file_->count; ++r) {
      file_->read_record(r, rec.data());
      if (rec[0] == kDeleted) continue;
      out.write(file_->header_length + static_cast<std::uint64_t>(kept) * file_->record_length, rec.data(), rec.size());
      ++kept;
    }
    unsigned char c[4];
    put32(c, kept);
    out.write(4, c, 4);
    out.close();
  } else {
    Table target(0);
    if (!target.use(tmp)) return;
    for (std::uint32_t r = 1; r <= file_->count; ++r) {
      go_to(r);
      if (deleted()) continue;
      target.append_blank();
      copy_values(*this, target);
    }
    target.close();
  }
  // The new files take the table's names; open indexes are rebuilt.
  std::string path = file_->path;
  struct Kept {
    std::string file;
    std::string field;
    bool upper;
    bool controlling;
  };
  std::vector<Kept> kept_indexes;
  for (auto& ix : file_->indexes)
    kept_indexes.push_back({ix->file(), file_->fields[static_cast<std::size_t>(ix->field())].name, ix->upper(),
                            ix.get() == file_->order});
  std::string bare = file_->bare;
  file_->release();
  file_.reset();
  dirty_ = false;
  touched_ = false;
  if (std::rename(tmp_path.c_str(), path.c_str()) != 0)
    report(kErrOpen, "PACK", "Rename error;file '" + tmp_path + "'", tmp_path);
  if (memo) std::rename(sibling(tmp_path, ".dbt").c_str(), sibling(path, ".dbt").c_str());
  int code = 0;
  std::string words;
  file_ = TableFile::open(path, code, words);
  view_recno_ = 0;
  if (!file_) {
    registry().remove(this, bare, !shared_);
    report(code ? code : kErrOpen, "PACK", words, path);
    return;
  }
  recno_ = 0;
  Index* controlling = nullptr;
  for (const Kept& k : kept_indexes) {
    index_on(k.file, k.field, k.upper);
    if (k.controlling) controlling = file_->order;
  }
  file_->order = controlling;
  go_top();
}

void Table::append_lines(std::string_view textfile,
                         const std::function<void(std::string_view, char*)>& fill, unsigned writes) {
  if (!file_) {
    no_table("APPEND FROM");
    return;
  }
  int fd = ::open(std::string(textfile).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  flush_record();
  constexpr std::size_t kLineCap = 64 * 1024;
  std::string line;
  std::string rec(file_->record_length, kBlank);
  bool line_open = false;
  const std::size_t width = file_->record_length;
  auto emit_line = [&](std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == 0x1A)) --n;
    text = text.substr(0, n);
    std::uint32_t r = ++file_->count;
    // The row is built in its page where it lies within one.
    char* row = file_->dbf.span(file_->offset(r), width);
    if (!row) row = rec.data();
    std::memset(row, kBlank, width);
    fill(text, row);
    if (row == rec.data()) file_->write_record(r, row);
    for (unsigned i = 0; i < writes; ++i) file_->count_write();
    for (auto& ix : file_->indexes) ix->update(r, row);
  };
  std::vector<char> buf(1 << 20);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const char* p = buf.data();
    const char* end = p + n;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = lf ? lf : end;
      if (lf && !line_open && static_cast<std::size_t>(stop - p) <= kLineCap) {
        // A whole line within the buffer: used where it lies.
        emit_line(std::string_view(p, static_cast<std::size_t>(stop - p)));
        p = lf + 1;
        continue;
      }
      std::size_t room = line.size() < kLineCap ? kLineCap - line.size() : 0;
      line.append(p, std::min<std::size_t>(room, static_cast<std::size_t>(stop - p)));
      line_open = true;
      if (!lf) break;
      emit_line(line);
      line.clear();
      line_open = false;
      p = lf + 1;
    }
  }
  if (line_open) emit_line(line);
  ::close(fd);
  recno_ = file_->count;
  loaded_ = false;
  dirty_ = false;
  touched_ = false;
}

// ---------------------------------------------------------------------------
// Fields.

std::string_view Table::raw(int f) const {
  if (!file_ || f < 0 || static_cast<std::size_t>(f) >= file_->fields.size()) return {};
  const Field& fd = file_->fields[static_cast<std::size_t>(f)];
  if (!loaded_) {
    // The controlling index holds this field's bytes for every record.
    const Index* ix = file_->order;
    if (ix && ix->field() == f && !ix->upper() && recno_ >= 1 && recno_ <= file_->count) return ix->key_for(recno_);
  }
  return std::string_view(record_bytes() + fd.offset, fd.width);
}

double Table::num(int f) const { return text::val(raw(f)); }

std::string Table::memo(int f) {
  std::string_view b = raw(f);
  if (!file_ || b.empty()) return {};
  double block = text::val(b);
  if (!(block >= 1 && block <= 4294967295.0)) return {};
  return file_->memo_read(static_cast<std::uint32_t>(block));
}

// The field a store goes to, or nullptr (reported) when there is none.
const Field* Table::store_target(int f) {
  if (!file_) {
    no_table("FieldPut()");
    return nullptr;
  }
  if (f < 0 || static_cast<std::size_t>(f) >= file_->fields.size()) {
    no_field("FieldPut()", {});
    return nullptr;
  }
  if (eof()) return nullptr;
  return &file_->fields[static_cast<std::size_t>(f)];
}

// The field a store by name goes to; a name the open table lacks is reported
// here, where the name is still known, and gives -1.
int Table::store_field(std::string_view name) {
  int f = field(name);
  if (f < 0 && file_) no_field("FieldPut()", name);
  return f;
}

void Table::put(std::string_view name, std::string_view v) {
  int f = store_field(name);
  if (f >= 0 || !file_) put(f, v);
}

void Table::put(std::string_view name, double v) {
  int f = store_field(name);
  if (f >= 0 || !file_) put(f, v);
}

// A field the open table lacks: the report names the field (when the caller
// knows it) and the table, since tables from other programs may lack one.
void Table::no_field(const char* operation, std::string_view name) {
  std::string words = name.empty() ? std::string("field") : "field '" + std::string(name) + "'";
  words += " does not exist in work area " + std::to_string(area_) + ";table '" + file_->path + "'";
  report(kErrNoField, operation, words, file_->path);
}

void Table::put(int f, std::string_view value) {
  const Field* target = store_target(f);
  if (!target) return;
  const Field& fd = *target;
  if (fd.type == 'N' || fd.type == 'F') {
    put(f, text::val(value));
    return;
  }
  if (fd.type == 'M') {
    put_memo(f, value);
    return;
  }
  std::size_t w = fd.width;
  std::size_t n = value.size();
  if (n > w) {
    std::string_view t = text::trim(value);
    if (t.size() > w) {
      std::string detail = "Character field overflow, loosing data;'" + std::string(t.substr(0, 20)) +
                           "...' trimmed lenght=" + std::to_string(t.size()) + " > C" + std::to_string(w) +
                           ".0 field";
      report(205, "FieldPut()", field_put_words(detail));
    }
    n = w;
  }
  if (store_leaves_row_as_is(fd.offset, value.data(), n, w - n)) return;
  if (!loaded_) load_record();
  char* dst = rec_.data() + fd.offset;
  if (n != 0) std::memmove(dst, value.data(), n);
  std::memset(dst + n, kBlank, w - n);
  dirty_ = true;
}

void Table::put(int f, double value) {
  const Field* target = store_target(f);
  if (!target) return;
  const Field& fd = *target;
  if (fd.type != 'N' && fd.type != 'F') {
    // A number stored into a text field: its text, without leading blanks.
    std::string s(text::ltrim(text::str_own(value, 1, static_cast<int>(fd.dec))));
    put(f, std::string_view(s));
    return;
  }
  std::string s = text::str_own(value, 1, static_cast<int>(fd.dec));
  if (!loaded_) load_record();
  char* dst = rec_.data() + fd.offset;
  if (s.size() > fd.width) {
    char buf[160];
    int d = static_cast<int>(fd.dec);
    std::snprintf(buf, sizeof buf, ";%.*f = %.*f > N%u.%u field", d + 2, value, d, text::round_half(value, d),
                  fd.width, fd.dec);
    report(205, "FieldPut()", field_put_words(std::string("numeric field overflow in assign") + buf));
    std::memset(dst, kBlank, fd.width);
  } else {
    std::memset(dst, kBlank, fd.width - s.size());
    std::memcpy(dst + fd.width - s.size(), s.data(), s.size());
  }
  dirty_ = true;
}

void Table::put_memo(int f, std::string_view value) {
  if (!file_) {
    no_table("FieldPut()");
    return;
  }
  if (f < 0 || static_cast<std::size_t>(f) >= file_->fields.size() || eof()) return;
  const Field& fd = file_->fields[static_cast<std::size_t>(f)];
  if (fd.type != 'M') {
    put(f, value);
    return;
  }
  // A memo field of a table that has no memo file (a file from another
  // program without the memo bit) has nowhere to keep a text.
  if (!file_->has_memo_file) return;
  double b = text::val(raw(f));
  std::uint32_t block = b >= 1 && b <= 4294967295.0 ? static_cast<std::uint32_t>(b) : 0;
  std::uint32_t stored = file_->memo_store(block, value);
  if (!loaded_) load_record();
  if (stored != block) {
    std::string s = text::str(stored, 10);
    std::memcpy(rec_.data() + fd.offset, s.data(), 10);
  }
  dirty_ = true;
}

// ---------------------------------------------------------------------------
// Indexes.

void Table::index_on(std::string_view index_name, std::string_view field_name, bool upper) {
  if (!file_) {
    no_table("INDEX ON");
    return;
  }
  int f = field(field_name);
  if (f < 0) {
    no_field("INDEX ON", field_name);
    return;
  }
  flush_record();
  const Field& fd = file_->fields[static_cast<std::size_t>(f)];
  std::string file = with_default_ext(index_name, ".idx");
  std::string expr = upper ? "upper(" + fd.name + ")" : fd.name;
  auto ix = std::make_unique<Index>(file, f, upper, fd.offset, fd.width, expr);
  std::string buf(file_->record_length, kBlank);
  TableFile* tf = file_.get();
  ix->build(tf->count, [&](std::uint32_t r) -> const char* {
    // In place where the record lies within one page (or the mapped
    // window); copied out otherwise.
    if (const char* v = tf->dbf.view(tf->offset(r), tf->record_length)) return v;
    tf->read_record(r, buf.data());
    return buf.data();
  });
  if (!ix->write(file_->counter))
    report(105, "INDEX ON", "create file error;file '" + file + "'", file);
  auto& list = file_->indexes;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p->file() == file; }), list.end());
  list.push_back(std::move(ix));
  file_->order = list.back().get();
  go_top();
}

bool Table::ordered() const { return file_ && file_->order; }

void Table::clear_order() {
  if (!file_) return;
  for (auto& ix : file_->indexes)
    if (ix->dirty()) ix->write(file_->counter);
  file_->indexes.clear();
  file_->order = nullptr;
  order_pos_ = 0;
}

bool Table::seek(std::string_view key) {
  found_ = false;
  if (!file_) {
    no_table("DBSEEK");
    return false;
  }
  Index* ix = file_->order;
  if (!ix) {
    move_to(file_->count + 1, 0);
    return false;
  }
  // Pending key changes must be in the index before it is searched.
  sync_keys();
  std::size_t pos = ix->seek(key);
  if (pos < ix->size()) {
    move_to(ix->recno_at(pos), pos);
    found_ = true;
  } else {
    move_to(file_->count + 1, ix->size());
  }
  return found_;
}

}  // namespace vx
