// Helpers shared by the tests: scratch directories, whole-file reads and
// writes, running the program, and capturing the runtime's reports.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/report.hpp"

namespace vxt {

namespace fs = std::filesystem;

// A fresh directory under the system's temp dir; the process works inside it
// while the object lives, and it is removed afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
 private:
  fs::path path_;
  fs::path previous_;
};

std::string read_file(const fs::path& p);
void write_file(const fs::path& p, const std::string& bytes);
std::string hex(const std::string& bytes);
// Table file bytes with the date bytes 1-3 of the header set to zero.
std::string masked_table(const fs::path& p);

// Collects reports and answers them with "go on".
class ReportLog {
 public:
  ReportLog();
  ~ReportLog();
  std::vector<vx::Report> reports;
};

struct RunResult {
  int exit_code = -1;
  std::string out;   // standard output
  std::string err;   // standard error
};
// Runs the program in `dir` with `input` on standard input (closed after it).
RunResult run_program(const fs::path& dir, const std::string& input = "",
                      int timeout_seconds = 300);

// Writes "data.txt" (in the current directory) and builds the line table from
// it: normalisation, the empty import tables and the load. `lines` are joined
// with line feeds, each followed by one.
void load_download(const std::string& bytes);
std::string lf_lines(const std::vector<std::string>& lines);

// Path of the shared material, or empty when it is not there.
fs::path shared_dir();

}  // namespace vxt

namespace vxt {

// An independent reader of table files for checking results: it parses the
// bytes directly, so tests do not depend on the runtime they check.
struct DbfField {
  std::string name;
  char type;
  unsigned width;
  unsigned dec;
  unsigned offset;
};
struct Dbf {
  bool ok = false;
  std::string bytes;
  unsigned char version = 0;
  std::uint32_t count = 0;
  unsigned header_length = 0;
  unsigned record_length = 0;
  unsigned counter = 0;  // byte 31
  std::vector<DbfField> fields;
  int field(const std::string& name) const;
  // Raw field bytes of record r (1-based); the field value with trailing
  // blanks removed; the deletion flag.
  std::string raw(std::uint32_t r, const std::string& field) const;
  std::string get(std::uint32_t r, const std::string& field) const;
  bool deleted(std::uint32_t r) const;
  // A memo text of record r read through the memo file beside the table.
  std::string memo(std::uint32_t r, const std::string& field, const std::string& dbt_bytes) const;
};
Dbf read_dbf(const fs::path& p);

}  // namespace vxt
