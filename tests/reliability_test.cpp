// Bad input, end to end: the built program is run in a scratch directory with
// a hostile download, a damaged base map or a hostile file system, with
// standard input holding at most two keys: the first answers the opening
// "Any key >", the second the first error report; at the end of input every
// wait goes on and every report is answered with "go on". A full disk is
// played by a file size limit, with SIGXFSZ ignored so that the write that
// crosses it fails with EFBIG. Every run must end by
// itself, without a crash, with the expected exit code and reports, and must
// leave data.txt and cited.dbf exactly as they were. Every table it leaves
// must be whole: header length + record count x record length = file size.
//
// Outcomes (exit code; reports on standard error, "-" for none; "closing" is
// the closing report on standard output):
//
// downloads (base map: two journals, both cited)
//   empty                       0, -, closing; data2.txt = 100 blanks "|||" CR LF
//   random binary, 1 MB         0, -, closing
//   UTF-16 with byte-order mark 0, -, closing; NULs kept, no record found
//   one line of 10 MB           0, -, closing; no line of data2.txt > 202
//   no line end at the end      0, -, closing; the last line is loaded
//   header lines only           0, -, closing; no record
//   staples.txt (tab-separated) 0, -, closing; no record
//   200,000 empty records       0, -, closing; 200,000 rows in core
//   NR 1234567                  0, 205 "numeric field overflow in assign";
//                               nref left blank; closing
//   CR-only line ends           0, -, closing; one long line, cut in pieces
//   abstract of 3 MB            0, one 301 "memo content exceeds 65536 bytes";
//                               abstract cut to 65,535 bytes; core.dbt ~4 MB
// base maps (every one: exit 0 and the closing report)
//   intact (control)            -, diversity 0.1871
//   missing                     322 "No database opened;COPY TO:;area has no
//                               database in use", then 322 on area 3
//   0 bytes, header cut short,  1012 "Corruption detected" naming cited.dbf,
//   descriptors cut short,      then the 322 reports of a missing map
//   a field width of 0
//   record count too large      1012 naming cited.dbf; the rows that are there
//                               are used: diversity 0.1871
//   header length with a pad    -, diversity 0.1871 (records begin at the
//   byte after the terminator   header length)
//   header length of 3 fields   1001 "field 'weight' does not exist" (weight
//                               and the others are not seen)
//   version byte 0x30           326 "the file has 0x30 as version code", 322
//   memo flag without .dbt      1003 "memo file 'cited.dbt' is missing", 322
//   no field `weight`           1001 "field 'weight' does not exist in work
//                               area 3;table 'overlay.dbf'"; every journal
//                               blanked, diversity 0.0000
//   no field `npubl`, `cluster`, one 1001 naming the field and overlay.dbf;
//   `blondel`, `red`, `green`    the other fields are still stored (without
//   or `blue`, one journal      `blondel` the map file's last column is
//   cited                       empty)
//   `citedj` numeric            -, nothing matches, diversity 0.0000
// file system
//   directory "Rao.txt"         0, 101 "Open error;file 'Rao.txt'", closing
//   directory "cited.txt"       0, -, closing (cannot be created: silent)
//   directory "cr1.dbf"         0, 105 "create file error;file 'cr1.dbf'",
//                               322 on area 1, closing
//   read-only batch.txt,        0, 101 naming the file, closing; the file is
//   read-only wc10.vec          unchanged (skipped as root)
//   file size limit in          0, 104 "Write error;file 'data2.txt'";
//   data2.txt                   what was written is a prefix of the copy
//   ... with "A" at the report  2; tables whole
//   file size limit in          0, 104 "Write error;file 'data.dbf'";
//   data.dbf                    data2.txt complete; data.dbf keeps the
//                               whole records that reached the disk
//   ... with "A" at the report  2; data2.txt complete, tables whole
//   file size limit in core.dbf 0, 104 "Write error;file 'core.dbf'";
//                               data2.txt and data.dbf complete
// abort
//   "A" at the NR overflow      2; no closing report; tables whole
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/support.hpp"

namespace {

namespace fs = std::filesystem;
using vxt::read_file;
using vxt::write_file;

const bool kSanitized = std::getenv("VX_SANITIZED") != nullptr;
const std::string kClosing = " Rao-Stirling diversity is: ";

// --- running with a file size limit ------------------------------------------

// Runs the program like vxt::run_program, with RLIMIT_FSIZE set to `fsize`
// bytes (0: no limit) and SIGXFSZ ignored, so that a write past the limit
// fails with EFBIG as on a full disk. Standard output and error go through
// pipes, which the limit does not touch.
vxt::RunResult run_limited(const fs::path& dir, const std::string& input, std::uint64_t fsize,
                           int timeout_seconds) {
  vxt::RunResult r;
  char in_name[] = "/tmp/vxrelinXXXXXX";
  int in_fd = ::mkstemp(in_name);
  int out_pipe[2], err_pipe[2];
  if (in_fd < 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
    ADD_FAILURE() << "cannot set up the run";
    return r;
  }
  ::unlink(in_name);
  if (::write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) ADD_FAILURE();
  ::lseek(in_fd, 0, SEEK_SET);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    if (fsize != 0) {
      struct rlimit lim;
      lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(fsize);
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ::signal(SIGXFSZ, SIG_IGN);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl(VX_BINARY, "veltrax", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in_fd);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_pipes = 2;
  bool timed_out = false;
  while (open_pipes > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  int status = 0;
  if (timed_out) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    r.exit_code = -9;
  } else {
    ::waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  return r;
}

// --- downloads ------------------------------------------------------------------

// One record citing HUSSERL STUDIES twice and J PHILOS once, and a second
// one with no reference; every line is short.
std::string small_download() {
  return "FN Clarivate Analytics Web of Science\nVR 1.0\n"
         "PT J\nAU Brennik, E\nAF Brennik, Elisabeth\nTI Phenomenology and crisis\n"
         "SO HUSSERL STUDIES\nCR Tessaly E, 1913, HUSSERL STUDIES, V1, P1\n"
         "   Vorn I, 1964, HUSSERL STUDIES, V2, P20\n   Lisk E, 1933, J PHILOS, V30, P321\n"
         "NR 3\nPY 1988\nVL 5\nBP 197\nWC Philosophy\nER\n\n"
         "PT J\nAU Pellan, CW\nTI Theory and practice\nSO J PHILOS\nNR 0\nPY 1988\nER\n\nEF\n";
}

// `records` records of typical lines, none longer than 50 bytes with its
// line end, so every 100-byte block holds a line end and nothing is cut:
// data2.txt is the download with LF made CR LF.
std::string synthetic_download(int records, int lines_per_record = 20) {
  std::string s = "FN Clarivate Analytics Web of Science\nVR 1.0\n";
  for (int i = 1; i <= records; ++i) {
    std::string n = std::to_string(i);
    s += "PT J\nAU Author" + n + ", A\n   Second, B\nAF Author" + n + ", Anna\n";
    s += "TI Title of paper " + n + "\nSO HUSSERL STUDIES\nDE keyword; other word\n";
    s += "C1 [Author" + n + ", A] Univ X, Dept Y, Paris, France.\n";
    for (int k = 0; k < lines_per_record; ++k)
      s += std::string(k == 0 ? "CR" : "  ") + " Ref" + std::to_string(k) + " A, 1990, J PHILOS, V1, P" +
           std::to_string(k) + "\n";
    s += "NR " + std::to_string(lines_per_record) + "\nPY 1999\nVL 3\nBP 1\nWC Philosophy\nER\n\n";
  }
  s += "EF\n";
  if (s.size() % 100 == 0) s += "\n";  // a full last block would add a line
  return s;
}

// The normalised copy of a download whose 100-byte blocks all hold a line end
// and which does not end on a block boundary.
std::string crlf(const std::string& download) {
  std::string s;
  s.reserve(download.size() + download.size() / 8);
  for (char c : download) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

// --- base maps -----------------------------------------------------------------

struct MapField {
  const char* name;
  char type;
  unsigned width;
  unsigned dec;
};

std::vector<MapField> map_fields() {
  return {{"ID", 'N', 5, 0},     {"CITEDJ", 'C', 20, 0}, {"TITLE", 'C', 60, 0}, {"X", 'N', 8, 4},
          {"Y", 'N', 8, 4},      {"WEIGHT", 'N', 8, 4},  {"NPUBL", 'N', 6, 0},  {"CLUSTER", 'N', 4, 0},
          {"BLONDEL", 'N', 4, 0}, {"RED", 'N', 3, 0},    {"GREEN", 'N', 3, 0},  {"BLUE", 'N', 3, 0}};
}

// Field values of the two journals, as written into the record (numbers
// already formatted).
std::vector<std::vector<std::string>> map_rows() {
  return {{"1", "HUSSERL STUDIES", "Husserl Studies", "0.1000", "0.2000", "0.0000", "0", "3", "7", "10", "20", "30"},
          {"2", "J PHILOS", "Journal of Philosophy", "1.1000", "-0.5000", "0.0000", "0", "3", "2", "10", "20", "30"}};
}

void put16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A dBASE III table written byte by byte; `pad` extra bytes stand between
// the terminator and the first record (and count in the header length).
std::string make_table(const std::vector<MapField>& fields, const std::vector<std::vector<std::string>>& rows,
                       unsigned pad = 0) {
  unsigned header_length = 32 * static_cast<unsigned>(fields.size()) + 33 + pad;
  unsigned record_length = 1;
  for (const MapField& f : fields) record_length += f.width;
  std::string b(32, '\0');
  b[0] = 0x03;
  b[1] = 124;
  b[2] = 1;
  b[3] = 1;
  put32(b, 4, static_cast<std::uint32_t>(rows.size()));
  put16(b, 8, header_length);
  put16(b, 10, record_length);
  b[31] = 1;
  for (const MapField& f : fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f.name, std::strlen(f.name));
    d[11] = f.type;
    d[16] = static_cast<char>(f.type == 'C' ? f.width % 256 : f.width);
    d[17] = static_cast<char>(f.type == 'C' ? f.width / 256 : f.dec);
    b += d;
  }
  b += '\r';
  b += std::string(pad, '\0');
  for (const auto& row : rows) {
    b += ' ';
    for (std::size_t i = 0; i < fields.size(); ++i) {
      std::string v = row[i].substr(0, fields[i].width);
      std::string blanks(fields[i].width - v.size(), ' ');
      b += fields[i].type == 'C' ? v + blanks : blanks + v;
    }
  }
  return b;
}

std::string good_map() { return make_table(map_fields(), map_rows()); }

// The same map without one field, or with one field of another shape.
std::string map_without(const std::string& name) {
  std::vector<MapField> fields;
  std::vector<std::vector<std::string>> rows(2);
  auto all = map_fields();
  auto values = map_rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (name == all[i].name) continue;
    fields.push_back(all[i]);
    for (int r = 0; r < 2; ++r) rows[r].push_back(values[r][i]);
  }
  return make_table(fields, rows);
}

std::string map_with_numeric_citedj() {
  auto fields = map_fields();
  auto rows = map_rows();
  fields[1] = {"CITEDJ", 'N', 20, 0};
  rows[0][1] = "17";
  rows[1][1] = "18";
  return make_table(fields, rows);
}

std::string patched(std::string b, std::size_t at, const std::string& bytes) {
  b.replace(at, bytes.size(), bytes);
  return b;
}

// --- checks ----------------------------------------------------------------------

// Every table in the directory but the given base map is whole.
void expect_tables_whole(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().extension() != ".dbf" || e.path().filename() == "cited.dbf") continue;
    vxt::Dbf t = vxt::read_dbf(e.path());
    ASSERT_TRUE(t.ok) << e.path().filename() << " is not even a header";
    EXPECT_EQ(t.bytes.size(), t.header_length + static_cast<std::uint64_t>(t.count) * t.record_length)
        << e.path().filename() << ": header says " << t.count << " records of " << t.record_length
        << " bytes after " << t.header_length << ", the file holds " << t.bytes.size() << " bytes";
  }
}

// Splits data2.txt into its lines (CR LF ends them; a last piece without a
// line end counts when it is not empty).
std::vector<std::string> lines_of(const std::string& data2) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = data2.find("\r\n", start);
    if (at == std::string::npos) break;
    lines.push_back(data2.substr(start, at - start));
    start = at + 2;
  }
  if (start < data2.size()) lines.push_back(data2.substr(start));
  return lines;
}

// The line table holds one row per line of data2.txt.
void expect_line_table_matches(const fs::path& dir) {
  std::string data2 = read_file(dir / "data2.txt");
  std::vector<std::string> lines = lines_of(data2);
  vxt::Dbf data = vxt::read_dbf(dir / "data.dbf");
  EXPECT_EQ(data.count, lines.size());
  std::size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, l.size());
  EXPECT_LE(longest, 202u);
}

std::string diversity_text(const std::string& out) {
  std::size_t at = out.find(kClosing);
  if (at == std::string::npos) return {};
  std::size_t end = out.find('\n', at);
  return out.substr(at + kClosing.size(), end == std::string::npos ? std::string::npos : end - at - kClosing.size());
}

std::size_t occurrences(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// --- the table of cases ----------------------------------------------------------

struct Env {
  fs::path dir;
  fs::path reference;  // a directory where the same input ran without a limit (or empty)
};

struct Case {
  std::string name{};
  std::function<void(const fs::path&)> setup{};  // fills the working directory
  std::string input{};                           // keys on standard input
  int exit_code = 0;
  std::vector<std::string> reports{};            // each appears on standard error
  bool quiet = false;                            // standard error stays empty
  std::uint64_t fsize = 0;                       // file size limit in bytes
  bool needs_reference = false;                  // run once without the limit first
  bool not_as_root = false;                      // permissions do not bind root
  bool needs_shared = false;
  std::function<void(const Env&, const vxt::RunResult&)> check{};
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// Typical setups.
std::function<void(const fs::path&)> with(std::string download, std::string map = good_map()) {
  return [download = std::move(download), map = std::move(map)](const fs::path& d) {
    write_file(d / "data.txt", download);
    write_file(d / "cited.dbf", map);
  };
}

std::function<void(const fs::path&)> with_map(std::string map) { return with(small_download(), std::move(map)); }

std::function<void(const fs::path&)> with_directory(const std::string& name) {
  return [name](const fs::path& d) {
    with(small_download())(d);
    fs::create_directory(d / name);
  };
}

std::function<void(const fs::path&)> with_read_only(const std::string& name) {
  return [name](const fs::path& d) {
    with(small_download())(d);
    write_file(d / name, "left by an earlier run\n");
    fs::permissions(d / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  };
}

void expect_diversity(const vxt::RunResult& r, const std::string& value) {
  EXPECT_EQ(diversity_text(r.out), value);
}

std::uint32_t core_rows(const Env& e) { return vxt::read_dbf(e.dir / "core.dbf").count; }

std::vector<Case> cases() {
  std::vector<Case> v;
  const int empty_records = kSanitized ? 20000 : 200000;
  const std::size_t long_line = kSanitized ? (1u << 20) : (10u << 20);

  // --- downloads ---
  v.push_back({.name = "EmptyDownload", .setup = with(""), .quiet = true,
               .check = [](const Env& e, const vxt::RunResult&) {
                 EXPECT_EQ(read_file(e.dir / "data2.txt"), std::string(100, ' ') + "|||\r\n");
                 EXPECT_EQ(core_rows(e), 0u);
               }});
  v.push_back({.name = "RandomBinary", .setup = [](const fs::path& d) {
                 std::mt19937 rng(20240501);
                 std::string bytes(1u << 20, '\0');
                 for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
                 with(bytes)(d);
               },
               .quiet = true,
               .check = [](const Env& e, const vxt::RunResult&) { expect_line_table_matches(e.dir); }});
  {
    // UTF-16 little-endian with its byte-order mark: every other byte is NUL.
    std::string text = "FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nAU Smith, J\n"
                       "SO HUSSERL STUDIES\nER\n\nEF\n";
    std::string utf16 = "\xFF\xFE";
    for (char c : text) {
      utf16 += c;
      utf16 += '\0';
    }
    v.push_back({.name = "Utf16WithByteOrderMark", .setup = with(utf16), .quiet = true,
                 .check = [utf16](const Env& e, const vxt::RunResult&) {
                   ASSERT_NE(utf16.size() % 100, 0u);
                   // Only FF and FE go; the NULs stay, and LF becomes CR LF.
                   std::string expected = crlf(utf16.substr(2));
                   EXPECT_EQ(read_file(e.dir / "data2.txt"), expected);
                   vxt::Dbf data = vxt::read_dbf(e.dir / "data.dbf");
                   // One row per LF, and the NUL after the last one.
                   ASSERT_EQ(data.count, 9u);
                   EXPECT_EQ(data.get(1, "FIELDN"), std::string("F\0N", 3));
                   std::string first;
                   for (char c : std::string(" Clarivate")) first += std::string(1, '\0') + c;
                   EXPECT_EQ(data.get(1, "DATA").substr(0, first.size()), first);
                   EXPECT_EQ(data.get(9, "FIELDN"), std::string("\0", 1));
                   EXPECT_EQ(core_rows(e), 0u);
                 }});
  }
  v.push_back({.name = "OneLineOfTenMegabytes",
               .setup = [long_line](const fs::path& d) {
                 with("PT J\nTI " + std::string(long_line, 'x') + "\nSO HUSSERL STUDIES\nER\n")(d);
               },
               .quiet = true,
               .check = [](const Env& e, const vxt::RunResult&) {
                 expect_line_table_matches(e.dir);
                 EXPECT_EQ(core_rows(e), 1u);
               }});
  v.push_back({.name = "NoLineEndAtTheEnd",
               .setup = with("PT J\nAU Smith, J\nSO HUSSERL STUDIES\nCR Smith J, 1990, HUSSERL STUDIES, V1, P1\n"
                             "NR 1\nPY 1990\nER"),
               .quiet = true,
               .check = [](const Env& e, const vxt::RunResult& r) {
                 std::string data2 = read_file(e.dir / "data2.txt");
                 EXPECT_EQ(data2.substr(data2.size() - 4), "\r\nER");
                 vxt::Dbf data = vxt::read_dbf(e.dir / "data.dbf");
                 ASSERT_EQ(data.count, 7u);
                 EXPECT_EQ(data.get(7, "FIELDN"), "ER");
                 EXPECT_EQ(core_rows(e), 1u);
                 expect_diversity(r, "0.0000");
               }});
  v.push_back({.name = "HeaderLinesOnly", .setup = with("FN Clarivate Analytics Web of Science\nVR 1.0\nEF\n"),
               .quiet = true,
               .check = [](const Env& e, const vxt::RunResult& r) {
                 EXPECT_EQ(vxt::read_dbf(e.dir / "data.dbf").count, 3u);
                 EXPECT_EQ(core_rows(e), 0u);
                 expect_diversity(r, "0.0000");
               }});
  v.push_back({.name = "TabSeparatedStaples",
               .setup = [](const fs::path& d) { with(read_file(vxt::shared_dir() / "wos" / "staples.txt"))(d); },
               .quiet = true, .needs_shared = true,
               .check = [](const Env& e, const vxt::RunResult&) { expect_line_table_matches(e.dir); }});
  v.push_back({.name = "ManyEmptyRecords",
               .setup = [empty_records](const fs::path& d) {
                 std::string s;
                 s.reserve(static_cast<std::size_t>(empty_records) * 5);
                 for (int i = 0; i < empty_records; ++i) s += "PT J\n";
                 with(s)(d);
               },
               .quiet = true,
               .check = [empty_records](const Env& e, const vxt::RunResult&) {
                 vxt::Dbf core = vxt::read_dbf(e.dir / "core.dbf");
                 ASSERT_EQ(core.count, static_cast<std::uint32_t>(empty_records));
                 EXPECT_EQ(core.get(core.count, "NR"), "n" + std::to_string(empty_records));
               }});
  v.push_back({.name = "ReferenceCountOverflow",
               .setup = with("PT J\nAU Smith, J\nSO HUSSERL STUDIES\nCR Smith J, 1990, HUSSERL STUDIES, V1, P1\n"
                             "NR 1234567\nER\n"),
               .reports = {"Error DBFIDX/205  FieldPut()", "numeric field overflow in assign",
                           "1234567.00 = 1234567 > N5.0 field"},
               .check = [](const Env& e, const vxt::RunResult& r) {
                 EXPECT_EQ(occurrences(r.err, "Error "), 1u) << r.err;
                 vxt::Dbf core = vxt::read_dbf(e.dir / "core.dbf");
                 ASSERT_EQ(core.count, 1u);
                 EXPECT_EQ(core.raw(1, "NREF"), "     ");  // left blank
               }});
  {
    std::string s = "FN Clarivate\rVR 1.0\r";
    for (int i = 0; i < 20; ++i)
      s += "PT J\rAU Smith, J\rSO HUSSERL STUDIES\rCR Smith J, 1990, HUSSERL STUDIES, V1, P1\rNR 1\rER\r\r";
    s += "EF\r";
    v.push_back({.name = "CarriageReturnLineEnds", .setup = with(s), .quiet = true,
                 .check = [](const Env& e, const vxt::RunResult&) {
                   // No LF: one line, cut at every 100-byte block; it begins
                   // with "FN", so no record starts.
                   std::vector<std::string> lines = lines_of(read_file(e.dir / "data2.txt"));
                   ASSERT_GT(lines.size(), 10u);
                   EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "|||");
                   expect_line_table_matches(e.dir);
                   EXPECT_EQ(core_rows(e), 0u);
                 }});
  }
  v.push_back({.name = "AbstractOfThreeMegabytes",
               .setup = [](const fs::path& d) {
                 std::string ab;
                 ab.reserve(3u << 20);
                 while (ab.size() < (3u << 20)) ab += "word ";
                 with("PT J\nAU Smith, J\nSO HUSSERL STUDIES\nAB " + ab + "\nER\n")(d);
               },
               .reports = {"Error DBFIDX/301", "memo content exceeds 65536 bytes"},
               .check = [](const Env& e, const vxt::RunResult& r) {
                 EXPECT_EQ(occurrences(r.err, "Error "), 1u) << r.err;
                 std::string dbt = read_file(e.dir / "core.dbt");
                 // Each move to the end of the memo file leaves a copy behind:
                 // about 128 copies averaging 32 KiB.
                 EXPECT_LT(dbt.size(), 8u << 20);
                 vxt::Dbf core = vxt::read_dbf(e.dir / "core.dbf");
                 ASSERT_EQ(core.count, 1u);
                 std::string ab = core.memo(1, "AB", dbt);
                 EXPECT_EQ(ab.size(), 65535u);
                 EXPECT_EQ(ab.substr(0, 10), "word word ");
               }});

  // --- base maps ---
  const std::string copy_to = "Error DBFIDX/322  COPY TO  (procedure VELTRAX): No database opened;COPY TO:;area has no database in use";
  auto diversity = [](std::string value) {
    return [value](const Env&, const vxt::RunResult& r) { expect_diversity(r, value); };
  };
  v.push_back({.name = "MapIntact", .setup = with_map(good_map()), .quiet = true, .check = diversity("0.1871")});
  v.push_back({.name = "MapMissing", .setup = [](const fs::path& d) { write_file(d / "data.txt", small_download()); },
               .reports = {copy_to, "No database opened;in work area 3"},
               .check = [](const Env& e, const vxt::RunResult& r) {
                 EXPECT_FALSE(fs::exists(e.dir / "cited.dbf"));
                 expect_diversity(r, "0.0000");
               }});
  v.push_back({.name = "MapOfZeroBytes", .setup = with_map(""),
               .reports = {"Corruption detected;file 'cited.dbf'", copy_to}, .check = diversity("0.0000")});
  v.push_back({.name = "MapHeaderCutShort", .setup = with_map(good_map().substr(0, 20)),
               .reports = {"Corruption detected;file 'cited.dbf'", copy_to}, .check = diversity("0.0000")});
  v.push_back({.name = "MapDescriptorsCutShort", .setup = with_map(good_map().substr(0, 100)),
               .reports = {"Corruption detected;file 'cited.dbf'", copy_to}, .check = diversity("0.0000")});
  v.push_back({.name = "MapRecordCountTooLarge", .setup = with_map(patched(good_map(), 4, std::string("\xE8\x03\0\0", 4))),
               .reports = {"Corruption detected;file 'cited.dbf';record count 1000 but the file holds 2"},
               .check = [](const Env& e, const vxt::RunResult& r) {
                 EXPECT_EQ(vxt::read_dbf(e.dir / "overlay.dbf").count, 2u);
                 expect_diversity(r, "0.1871");
               }});
  v.push_back({.name = "MapHeaderLengthWithPadByte", .setup = with_map(make_table(map_fields(), map_rows(), 1)),
               .quiet = true, .check = diversity("0.1871")});
  v.push_back({.name = "MapHeaderLengthOfThreeFields",
               .setup = with_map(patched(good_map(), 8, std::string("\x81\0", 2))),
               .reports = {"field 'weight' does not exist in work area 3;table 'overlay.dbf'"},
               .check = diversity("0.0000")});
  v.push_back({.name = "MapFieldWidthZero",
               .setup = with_map(patched(good_map(), 32 + 32 + 16, std::string("\0\0", 2))),
               .reports = {"Corruption detected;file 'cited.dbf';field CITEDJ has a width of 0", copy_to},
               .check = diversity("0.0000")});
  v.push_back({.name = "MapUnknownVersion", .setup = with_map(patched(good_map(), 0, "\x30")),
               .reports = {"Error DBFIDX/326", "the file has 0x30 as version code", copy_to},
               .check = diversity("0.0000")});
  v.push_back({.name = "MapMemoFlagWithoutMemoFile", .setup = with_map(patched(good_map(), 0, "\x83")),
               .reports = {"memo file 'cited.dbt' is missing", copy_to}, .check = diversity("0.0000")});
  v.push_back({.name = "MapWithoutWeight", .setup = with_map(map_without("WEIGHT")),
               .reports = {"Error DBFIDX/1001  FieldPut()  (procedure VELTRAX): field 'weight' does not exist in "
                           "work area 3;table 'overlay.dbf'"},
               .check = [](const Env& e, const vxt::RunResult& r) {
                 // Every journal reads weight 0 and is blanked.
                 std::string cited = read_file(e.dir / "cited.txt");
                 EXPECT_EQ(cited.substr(cited.find('\n') + 1, 3), "1,,");
                 expect_diversity(r, "0.0000");
               }});
  {
    // Only HUSSERL STUDIES is cited, so J PHILOS is blanked: every field the
    // overlay writes is stored into. A missing one is reported once, by name,
    // and the others are stored as ever.
    const std::string one_journal = "FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nAU Brennik, E\n"
                                    "SO HUSSERL STUDIES\nCR Tessaly E, 1913, HUSSERL STUDIES, V1, P1\n"
                                    "   Vorn I, 1964, HUSSERL STUDIES, V2, P20\nNR 2\nER\n\nEF\n";
    for (std::string name : {"NPUBL", "CLUSTER", "BLONDEL", "RED", "GREEN", "BLUE"}) {
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The last column is `blondel`: empty for every line when it is missing.
      const bool no_last = name == "BLONDEL";
      std::string cited = "id,label,description,x,y,normalized weight,cluster\n"
                          "1,HUSSERL STUDIES,Husserl Studies,0.1000,0.2000,0.7925," + std::string(no_last ? "" : "7") +
                          "\n2,,Journal of Philosophy,1.1000,-0.5000,0.0100," + (no_last ? "" : "1000");
      v.push_back({.name = "MapWithout" + name.substr(0, 1) + lower.substr(1),
                   .setup = with(one_journal, map_without(name)),
                   .reports = {"Error DBFIDX/1001  FieldPut()  (procedure VELTRAX): field '" + lower +
                               "' does not exist in work area 3;table 'overlay.dbf'"},
                   .check = [cited, name](const Env& e, const vxt::RunResult& r) {
                     EXPECT_EQ(occurrences(r.err, "Error "), 1u) << r.err;
                     EXPECT_EQ(read_file(e.dir / "cited.txt"), cited);
                     // The journal nobody cites is blanked in the other fields.
                     vxt::Dbf overlay = vxt::read_dbf(e.dir / "overlay.dbf");
                     ASSERT_EQ(overlay.count, 2u);
                     EXPECT_EQ(overlay.raw(2, "CITEDJ"), std::string(20, ' '));
                     if (name != "GREEN") {
                       EXPECT_EQ(overlay.get(2, "GREEN"), "235");
                     }
                     if (name != "NPUBL") {
                       EXPECT_EQ(overlay.raw(1, "NPUBL"), "     2");
                     }
                   }});
    }
  }
  v.push_back({.name = "MapWithNumericCitedj", .setup = with_map(map_with_numeric_citedj()), .quiet = true,
               .check = diversity("0.0000")});

  // --- the file system ---
  v.push_back({.name = "DirectoryNamedRao", .setup = with_directory("Rao.txt"),
               .reports = {"Error IO/101  SET ALTERNATE  (procedure VELTRAX): Open error;file 'Rao.txt'"},
               .check = [](const Env& e, const vxt::RunResult& r) {
                 EXPECT_TRUE(fs::is_directory(e.dir / "Rao.txt"));
                 expect_diversity(r, "0.1871");
               }});
  v.push_back({.name = "DirectoryNamedCited", .setup = with_directory("cited.txt"), .quiet = true,
               .check = [](const Env& e, const vxt::RunResult& r) {
                 EXPECT_TRUE(fs::is_directory(e.dir / "cited.txt"));
                 EXPECT_NE(read_file(e.dir / "temp.txt").find("\n1,HUSSERL STUDIES,Husserl Studies,"), std::string::npos);
                 expect_diversity(r, "0.1871");
               }});
  v.push_back({.name = "DirectoryNamedCr1", .setup = with_directory("cr1.dbf"),
               .reports = {"Error DBFIDX/105", "create file error;file 'cr1.dbf'", "No database opened;in work area 1"},
               .check = [](const Env& e, const vxt::RunResult&) { EXPECT_TRUE(fs::is_directory(e.dir / "cr1.dbf")); }});
  for (const char* name : {"batch.txt", "wc10.vec"}) {
    v.push_back({.name = std::string("ReadOnly") + (name[0] == 'b' ? "Batch" : "Wc10Vec"), .setup = with_read_only(name),
                 .reports = {"Error IO/101", std::string("Open error;file '") + name + "'"}, .not_as_root = true,
                 .check = [name](const Env& e, const vxt::RunResult&) {
                   EXPECT_EQ(read_file(e.dir / name), "left by an earlier run\n");
                 }});
  }

  // --- a full disk: writes past the file size limit fail ---
  const std::string download = synthetic_download(300);
  const std::string data2 = crlf(download);
  // data2.txt: about 300 KiB; data.dbf: about 9,000 rows of 214 bytes.
  v.push_back({.name = "FullDiskInData2", .setup = with(download), .reports = {"Error IO/104  FWRITE", "Write error;file 'data2.txt'"},
               .fsize = 64 * 1024,
               .check = [data2](const Env& e, const vxt::RunResult&) {
                 std::string written = read_file(e.dir / "data2.txt");
                 EXPECT_EQ(written.size(), 64u * 1024);
                 EXPECT_TRUE(written == data2.substr(0, written.size())) << "data2.txt differs";
               }});
  v.push_back({.name = "FullDiskInData2Abort", .setup = with(download), .input = "\rA", .exit_code = 2,
               .reports = {"Write error;file 'data2.txt'"}, .fsize = 64 * 1024,
               .check = [data2](const Env& e, const vxt::RunResult& r) {
                 EXPECT_EQ(occurrences(r.err, "Error "), 1u) << r.err;
                 std::string written = read_file(e.dir / "data2.txt");
                 EXPECT_TRUE(written == data2.substr(0, written.size())) << "data2.txt differs";
               }});
  v.push_back({.name = "FullDiskInDataTable", .setup = with(download), .reports = {"Write error;file 'data.dbf'"},
               .fsize = 1024 * 1024,
               .check = [data2](const Env& e, const vxt::RunResult& r) {
                 EXPECT_TRUE(read_file(e.dir / "data2.txt") == data2) << "data2.txt is not complete";
                 EXPECT_EQ(r.err.find("'data2.txt'"), std::string::npos);
               }});
  v.push_back({.name = "FullDiskInDataTableAbort", .setup = with(download), .input = "\rA", .exit_code = 2,
               .reports = {"Write error;file 'data.dbf'"}, .fsize = 1024 * 1024,
               .check = [data2](const Env& e, const vxt::RunResult& r) {
                 EXPECT_EQ(occurrences(r.err, "Error "), 1u) << r.err;
                 EXPECT_TRUE(read_file(e.dir / "data2.txt") == data2) << "data2.txt is not complete";
               }});
  {
    // Short records: `core` (2489 bytes a row) outgrows `data` (214 a line).
    std::string s = "FN Clarivate Analytics Web of Science\nVR 1.0\n";
    for (int i = 1; i <= 300; ++i) s += "PT J\nAU Smith, J\nSO HUSSERL STUDIES\nNR 1\nER\n\n";
    v.push_back({.name = "FullDiskInCoreTable", .setup = with(s), .reports = {"Write error;file 'core.dbf'"},
                 .fsize = 512 * 1024, .needs_reference = true,
                 .check = [s](const Env& e, const vxt::RunResult& r) {
                   EXPECT_TRUE(read_file(e.dir / "data2.txt") == crlf(s)) << "data2.txt is not complete";
                   EXPECT_EQ(r.err.find("'data.dbf'"), std::string::npos);
                   // The line table is complete: the same bytes as without a
                   // limit, but for the date of the header.
                   EXPECT_TRUE(vxt::masked_table(e.dir / "data.dbf") == vxt::masked_table(e.reference / "data.dbf"))
                       << "data.dbf differs";
                 }});
  }

  // --- abort at the first report ---
  v.push_back({.name = "AbortAtNumericOverflow",
               .setup = with("PT J\nAU Smith, J\nSO HUSSERL STUDIES\nNR 1234567\nER\n\nPT J\nAU Doe, J\nER\n"),
               .input = "\rA", .exit_code = 2, .reports = {"numeric field overflow in assign"},
               .check = [](const Env& e, const vxt::RunResult& r) {
                 EXPECT_EQ(occurrences(r.err, "Error "), 1u) << r.err;
                 EXPECT_EQ(r.out.find(kClosing), std::string::npos);
                 EXPECT_FALSE(fs::exists(e.dir / "Rao.txt"));
                 EXPECT_EQ(vxt::read_dbf(e.dir / "data.dbf").count, 9u);
               }});
  {
    // The cited references are read on a second thread while the addresses
    // are: an abort at an address report leaves `cr` either as pass 4 left
    // it (all rows) or as it was emptied, whole either way.
    std::string s = "PT J\nAU Smith, J\nC1 [Smith, J] " + std::string(300, 'x') + ", Leiden, Netherlands.\n";
    s += "CR Doe J, 2001, J TESTS, V1, P1\n";
    for (int i = 0; i < 500; ++i) s += "   Roe R, " + std::to_string(1500 + i) + ", ANN TESTS, V2, P3\n";
    s += "ER\n\n";
    v.push_back({.name = "AbortAtAddressOverflowWhileReferencesAreRead", .setup = with(s), .input = "\rA",
                 .exit_code = 2, .reports = {"DBFIDX:FieldPut()"},
                 .check = [](const Env& e, const vxt::RunResult& r) {
                   EXPECT_EQ(occurrences(r.err, "Error "), 1u) << r.err;
                   EXPECT_FALSE(fs::exists(e.dir / "Rao.txt"));
                   const std::uint32_t rows = vxt::read_dbf(e.dir / "cr.dbf").count;
                   EXPECT_TRUE(rows == 0 || rows == 501) << rows << " rows in cr.dbf";
                 }});
  }
  return v;
}

class Reliability : public ::testing::TestWithParam<Case> {};

TEST_P(Reliability, EndsCleanly) {
  const Case& c = GetParam();
  if (c.not_as_root && ::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  if (c.needs_shared && vxt::shared_dir().empty()) GTEST_SKIP() << "no shared downloads";
  const int timeout = kSanitized ? 600 : 120;

  vxt::ScratchDir scratch;
  Env env;
  env.dir = scratch / "work";
  fs::create_directory(env.dir);
  c.setup(env.dir);
  if (c.needs_reference) {
    env.reference = scratch / "reference";
    fs::create_directory(env.reference);
    c.setup(env.reference);
    vxt::RunResult ref = vxt::run_program(env.reference, "", timeout);
    ASSERT_EQ(ref.exit_code, 0) << ref.err;
  }
  const bool had_download = fs::exists(env.dir / "data.txt");
  const bool had_map = fs::exists(env.dir / "cited.dbf");
  const std::string download = read_file(env.dir / "data.txt");
  const std::string map = read_file(env.dir / "cited.dbf");

  vxt::RunResult r = c.fsize ? run_limited(env.dir, c.input, c.fsize, timeout) : vxt::run_program(env.dir, c.input, timeout);

  ASSERT_NE(r.exit_code, -9) << "no end within " << timeout << " s";
  ASSERT_LT(r.exit_code, 128) << "crashed with signal " << r.exit_code - 128 << "\n" << r.err;
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  for (const std::string& words : c.reports) {
    EXPECT_NE(r.err.find(words), std::string::npos) << words << "\n--\n" << r.err;
  }
  if (c.quiet) {
    EXPECT_EQ(r.err, "");
  }
  if (c.exit_code == 0) {
    EXPECT_NE(r.out.find(kClosing), std::string::npos) << r.out;
  }

  // The inputs are never changed.
  EXPECT_EQ(fs::exists(env.dir / "data.txt"), had_download);
  EXPECT_EQ(fs::exists(env.dir / "cited.dbf"), had_map);
  EXPECT_TRUE(read_file(env.dir / "data.txt") == download) << "data.txt changed";
  EXPECT_TRUE(read_file(env.dir / "cited.dbf") == map) << "cited.dbf changed";

  expect_tables_whole(env.dir);
  if (c.check) c.check(env, r);
}

INSTANTIATE_TEST_SUITE_P(BadInput, Reliability, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
