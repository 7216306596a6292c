/*
 * Helpers for the tests: a working directory for each test, whole-file reads and writes, a way to
 * run the built program as a child process with files for its standard streams, a way to capture
 * the runtime's reports, and a reader that parses table files straight from their bytes. While a
 * ScratchDir lives it is the process's current directory, so relative names such as "data.txt" in
 * load_download and in the tests land inside it. read_dbf works out each field's offset from the
 * descriptors, and raw, get and memo find record bytes through those offsets.
 */
#include "tests/support.hpp"

#include "import/import.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vxt {

// The name joins the process id, a counter shared by every ScratchDir in this process, and a
// random number. This keeps the directories of parallel test processes and of successive tests
// apart.
ScratchDir::ScratchDir() {
  static std::atomic<int> serial{0};
  std::random_device rd;
  path_ = fs::temp_directory_path() /
          ("vxtest-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "-" +
           std::to_string(rd() % 100000));
  fs::create_directories(path_);
  previous_ = fs::current_path();
  fs::current_path(path_);
}

// Each step takes an error code, so a failure leaves files behind rather than throwing from the
// destructor.
ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
  // Make everything writable again so that read-only fixtures can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator(); ++it)
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string hex(const std::string& bytes) {
  // Each byte becomes two lowercase hex digits, with one space between bytes, so a failed
  // comparison shows which byte differs.
  static const char* d = "0123456789abcdef";
  std::string h;
  for (unsigned char c : bytes) {
    if (!h.empty()) h += ' ';
    h += d[c >> 4];
    h += d[c & 15];
  }
  return h;
}

std::string masked_table(const fs::path& p) {
  std::string b = read_file(p);
  // Bytes 1 to 3 are set to zero so that files written on different dates compare equal. The size
  // check keeps a file shorter than four bytes from being indexed past its end.
  for (int i = 1; i <= 3 && i < static_cast<int>(b.size()); ++i) b[i] = 0;
  return b;
}

void load_download(const std::string& bytes) {
  write_file("data.txt", bytes);
  // The three import steps run in this order on the file just written to the current directory.
  vx::import::normalise_lines();
  vx::import::generate();
  vx::import::load_lines();
}

std::string lf_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& l : lines) bytes += l + "\n";
  return bytes;
}

ReportLog::ReportLog() {
  // The handler captures this, so the destructor removes it before the object goes away.
  vx::set_report_handler([this](const vx::Report& r) {
    reports.push_back(r);
    return vx::Choice::GoOn;
  });
}
ReportLog::~ReportLog() { vx::set_report_handler(nullptr); }

static std::string slurp_fd(int fd) {
  std::string s;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    s.append(buf, static_cast<size_t>(n));
  }
  return s;
}

RunResult run_program(const fs::path& dir, const std::string& input, int timeout_seconds) {
  RunResult r;
  char in_name[] = "/tmp/vxinXXXXXX";
  char out_name[] = "/tmp/vxoutXXXXXX";
  char err_name[] = "/tmp/vxerrXXXXXX";
  int in_fd = ::mkstemp(in_name), out_fd = ::mkstemp(out_name), err_fd = ::mkstemp(err_name);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp");
  // The input goes to a temporary file, so the child reads all of it and then end of file. The
  // write leaves the shared offset at the end, so it is moved back to 0 before the fork.
  if (::write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("write input");
  ::lseek(in_fd, 0, SEEK_SET);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execl(VX_BINARY, "veltrax", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // Polls every 5 ms instead of blocking, so a program that hangs is killed at the deadline and
  // reported as exit code -9.
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.exit_code = -9;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child ended by a signal gets 128 plus the signal number, the way shells report it: SIGSEGV
  // (11) gives 139.
  if (r.exit_code != -9) r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::lseek(out_fd, 0, SEEK_SET);
  ::lseek(err_fd, 0, SEEK_SET);
  // The child wrote through the same file offsets, which is why both files are rewound to 0 before
  // they are read.
  r.out = slurp_fd(out_fd);
  r.err = slurp_fd(err_fd);
  ::close(in_fd);
  ::close(out_fd);
  ::close(err_fd);
  ::unlink(in_name);
  ::unlink(out_name);
  ::unlink(err_name);
  return r;
}

fs::path shared_dir() {
  fs::path p = VX_SHARED;
  std::error_code ec;
  // Both the download directory and the base map must exist; otherwise the empty path tells
  // callers to skip.
  if (fs::exists(p / "wos", ec) && fs::exists(p / "basemap" / "cited.dbf", ec)) return fs::canonical(p);
  return {};
}


}  // namespace vxt

namespace vxt {

// A missing file, or one shorter than 33 bytes, gives ok false with only the bytes set. The count,
// header length and record length are little-endian, taken from bytes 4-7, 8-9 and 10-11.
Dbf read_dbf(const fs::path& p) {
  Dbf d;
  d.bytes = read_file(p);
  const std::string& b = d.bytes;
  if (b.size() < 33) return d;
  auto u = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
  d.version = static_cast<unsigned char>(b[0]);
  d.count = u(4) | (u(5) << 8) | (u(6) << 16) | (u(7) << 24);
  d.header_length = u(8) | (u(9) << 8);
  d.record_length = u(10) | (u(11) << 8);
  d.counter = u(31);
  unsigned off = 1;
  // Descriptors are 32 bytes each from offset 32, read until the 0x0D byte or the header length. A
  // character field's width takes byte 17 as its high byte, so 44 and 1 give 300, and it has no
  // decimals. Offsets start at 1 because the first byte of each record is the deletion flag.
  for (std::size_t i = 32; i + 32 <= d.header_length && b[i] != 0x0D; i += 32) {
    DbfField f;
    std::size_t n = 0;
    while (n < 11 && b[i + n] != 0) ++n;
    f.name = b.substr(i, n);
    f.type = b[i + 11];
    f.width = f.type == 'C' ? u(i + 17) * 256 + u(i + 16) : u(i + 16);
    f.dec = f.type == 'C' ? 0 : u(i + 17);
    f.offset = off;
    off += f.width;
    d.fields.push_back(f);
  }
  d.ok = true;
  return d;
}

int Dbf::field(const std::string& name) const {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return static_cast<int>(i);
  return -1;
}

std::string Dbf::raw(std::uint32_t r, const std::string& name) const {
  int f = field(name);
  // Records are numbered from 1. An unknown field, a record number out of range, or a record cut
  // short by the end of the file gives an empty string.
  if (f < 0 || r < 1 || r > count) return {};
  std::size_t at = header_length + static_cast<std::size_t>(r - 1) * record_length + fields[f].offset;
  if (at + fields[f].width > bytes.size()) return {};
  return bytes.substr(at, fields[f].width);
}

std::string Dbf::get(std::uint32_t r, const std::string& name) const {
  std::string s = raw(r, name);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool Dbf::deleted(std::uint32_t r) const {
  // Unlike raw, this does not check r against count; an offset at or past the end of the bytes
  // reads as not deleted.
  std::size_t at = header_length + static_cast<std::size_t>(r - 1) * record_length;
  return at < bytes.size() && bytes[at] == '*';
}

std::string Dbf::memo(std::uint32_t r, const std::string& name, const std::string& dbt) const {
  std::string s = raw(r, name);
  std::size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return {};
  // The field holds a block number as text after leading blanks. The memo starts at that block
  // times 512 bytes and runs to the first 0x1A or to the end of the memo bytes; a block at or past
  // the end gives an empty string.
  std::size_t block = std::stoul(s.substr(i));
  std::size_t start = block * 512;
  if (start >= dbt.size()) return {};
  std::size_t end = dbt.find('\x1a', start);
  return dbt.substr(start, (end == std::string::npos ? dbt.size() : end) - start);
}

}  // namespace vxt
