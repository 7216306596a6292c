// Low-level files by handle and the buffered output files.
//
// A handle is an index into a table of open files. Each open file keeps one
// user-space buffer: reads fill it 64 KiB at a time, writes collect up to
// 256 KiB before they go to disk. A handle has one file position, so
// switching between reading and writing first settles the buffer (written
// out, or the unread part given back with a seek).
//
// A write the disk does not take in full raises the I/O report 104 once per
// file; whatever is written to that file afterwards is dropped.
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/report.hpp"

namespace vx::files {
namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteBuffer = 256 * 1024;

// --- the write fault hook -----------------------------------------------

struct FaultHook {
  std::mutex mutex;         // writes may come from several threads
  std::string suffix;       // empty: no hook
  std::uint64_t budget = 0;
};
// The registries below live until the very end of the process (never
// destroyed), since output files held in other static objects close
// themselves during exit.
FaultHook& fault() {
  static FaultHook* h = new FaultHook;
  return *h;
}

// Writes all of `data` to `fd`, going on after interruptions and partial
// writes. False when the disk (or the fault hook) refused part of it.
bool write_all(int fd, const std::string& path, const char* data, std::size_t size) {
  if (size == 0) return true;
  if (!write_allowed(path, size)) return false;
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void report_write_error(const std::string& op, const std::string& name) {
  vx::raise({"IO", 104, op, "Write error;file '" + name + "'", name});
}

// --- the handle table -----------------------------------------------------

struct Handle {
  int fd = -1;
  std::string name;
  bool writable = false;
  bool failed = false;       // a write failed: the rest is dropped
  std::string rbuf;          // bytes read ahead
  std::size_t rpos = 0;      // next unread byte of rbuf
  std::string wbuf;          // bytes not yet written
};

std::vector<std::unique_ptr<Handle>>& handles() {
  static auto* table = new std::vector<std::unique_ptr<Handle>>;
  return *table;
}
// Steps on other threads open and close handles too: the table (not a
// handle, which only the thread that opened it uses) takes a lock.
std::mutex& handles_mutex() {
  static auto* m = new std::mutex;
  return *m;
}

Handle* lookup(int handle) {
  std::lock_guard lock(handles_mutex());
  auto& t = handles();
  if (handle < 0 || static_cast<std::size_t>(handle) >= t.size()) return nullptr;
  return t[static_cast<std::size_t>(handle)].get();
}

int add_handle(int fd, std::string name, bool writable) {
  auto h = std::make_unique<Handle>();
  h->fd = fd;
  h->name = std::move(name);
  h->writable = writable;
  std::lock_guard lock(handles_mutex());
  auto& t = handles();
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!t[i]) {
      t[i] = std::move(h);
      return static_cast<int>(i);
    }
  }
  t.push_back(std::move(h));
  return static_cast<int>(t.size() - 1);
}

void flush_handle(Handle& h) {
  if (h.wbuf.empty()) return;
  bool ok = h.failed || write_all(h.fd, h.name, h.wbuf.data(), h.wbuf.size());
  h.wbuf.clear();
  if (!ok) {
    h.failed = true;
    report_write_error("FWRITE", h.name);
  }
}

// Gives back the bytes read ahead, so the file position is where the caller
// has read to.
void drop_read_ahead(Handle& h) {
  std::size_t unread = h.rbuf.size() - h.rpos;
  if (unread > 0) ::lseek(h.fd, -static_cast<off_t>(unread), SEEK_CUR);
  h.rbuf.clear();
  h.rpos = 0;
}

// Output files open anywhere (an index file may be written by a step on
// another thread): the set is shared.
std::mutex& out_files_mutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::set<OutFile*>& out_files() {
  static std::set<OutFile*>* open = new std::set<OutFile*>;
  return *open;
}
bool out_file_open(OutFile* f) {
  std::lock_guard lock(out_files_mutex());
  return out_files().count(f) > 0;
}

int open_fd(const std::string& path, int flags) {
  for (;;) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

void close_fd(int fd) {
  // The descriptor is gone after close even when it reports EINTR.
  ::close(fd);
}

}  // namespace

bool exists(std::string_view name) {
  if (name.empty()) return false;
  struct stat st;
  if (::stat(std::string(name).c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode);
}

void erase(std::string_view name) {
  if (name.empty()) return;
  ::unlink(std::string(name).c_str());
}

int open_read(std::string_view name) {
  std::string path(name);
  if (path.empty()) return -1;
  int fd = open_fd(path, O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close_fd(fd);
    return -1;
  }
  return add_handle(fd, std::move(path), false);
}

int create(std::string_view name) {
  std::string path(name);
  if (path.empty()) return -1;
  int fd = open_fd(path, O_RDWR | O_CREAT | O_TRUNC);
  if (fd < 0) return -1;
  return add_handle(fd, std::move(path), true);
}

long read(int handle, std::string& block, std::size_t count) {
  Handle* h = lookup(handle);
  if (!h) return -1;
  if (!h->wbuf.empty()) flush_handle(*h);
  std::size_t want = std::min(count, block.size());
  std::size_t done = 0;
  while (done < want) {
    if (h->rpos == h->rbuf.size()) {
      h->rbuf.resize(kReadChunk);
      h->rpos = 0;
      ssize_t n;
      do {
        n = ::read(h->fd, h->rbuf.data(), kReadChunk);
      } while (n < 0 && errno == EINTR);
      h->rbuf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      if (n <= 0) break;  // end of file, or unreadable: reads as the end
    }
    std::size_t take = std::min(want - done, h->rbuf.size() - h->rpos);
    std::memcpy(block.data() + done, h->rbuf.data() + h->rpos, take);
    h->rpos += take;
    done += take;
  }
  return static_cast<long>(done);
}

long write(int handle, std::string_view data, std::size_t count) {
  Handle* h = lookup(handle);
  if (!h || !h->writable) return 0;
  std::size_t n = std::min(count, data.size());
  if (!h->rbuf.empty()) drop_read_ahead(*h);
  if (h->failed) return 0;
  if (h->wbuf.size() + n > kWriteBuffer) {
    flush_handle(*h);
    if (h->failed) return 0;
    if (n >= kWriteBuffer) {
      // A large block goes straight to disk.
      if (!write_all(h->fd, h->name, data.data(), n)) {
        h->failed = true;
        report_write_error("FWRITE", h->name);
        return 0;
      }
      return static_cast<long>(n);
    }
  }
  if (h->wbuf.capacity() < kWriteBuffer) h->wbuf.reserve(kWriteBuffer);
  h->wbuf.append(data.data(), n);
  return static_cast<long>(n);
}

void close(int handle) {
  Handle* h = lookup(handle);
  if (!h) return;
  flush_handle(*h);
  close_fd(h->fd);
  std::lock_guard lock(handles_mutex());
  handles()[static_cast<std::size_t>(handle)].reset();
}

void inject_write_fault(std::string_view suffix, std::uint64_t budget) {
  std::lock_guard lock(fault().mutex);
  fault().suffix = std::string(suffix);
  fault().budget = budget;
}

bool write_allowed(std::string_view path, std::uint64_t bytes) {
  FaultHook& f = fault();
  std::lock_guard lock(f.mutex);
  if (f.suffix.empty()) return true;
  if (path.size() < f.suffix.size() || path.substr(path.size() - f.suffix.size()) != f.suffix)
    return true;
  if (bytes <= f.budget) {
    f.budget -= bytes;
    return true;
  }
  f.budget = 0;  // the disk is full from here on
  return false;
}

void flush_all() {
  std::vector<Handle*> handles_open;
  {
    std::lock_guard lock(handles_mutex());
    for (auto& h : handles())
      if (h) handles_open.push_back(h.get());
  }
  for (Handle* h : handles_open) flush_handle(*h);
  // Flushing may report, and a report may close files: walk a copy.
  std::vector<OutFile*> open;
  {
    std::lock_guard lock(out_files_mutex());
    open.assign(out_files().begin(), out_files().end());
  }
  for (OutFile* f : open)
    if (out_file_open(f)) f->flush();
}

// --- OutFile ------------------------------------------------------------------

OutFile::~OutFile() { close(); }

bool OutFile::create(std::string_view name) {
  close();
  std::string path(name);
  if (path.empty()) return false;
  int fd = open_fd(path, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return false;
  fd_ = fd;
  failed_ = false;
  name_ = std::move(path);
  buf_.clear();
  std::lock_guard lock(out_files_mutex());
  out_files().insert(this);
  return true;
}

void OutFile::write(std::string_view data) {
  if (fd_ < 0 || failed_) return;
  if (buf_.size() + data.size() > kWriteBuffer) {
    flush();
    if (failed_) return;
    if (data.size() >= kWriteBuffer) {
      if (!write_all(fd_, name_, data.data(), data.size())) {
        failed_ = true;
        report_write_error(op_, name_);
      }
      return;
    }
  }
  if (buf_.capacity() < kWriteBuffer) buf_.reserve(kWriteBuffer);
  buf_.append(data);
}

void OutFile::flush() {
  if (fd_ < 0 || buf_.empty()) return;
  bool ok = failed_ || write_all(fd_, name_, buf_.data(), buf_.size());
  buf_.clear();
  if (!ok) {
    failed_ = true;
    report_write_error(op_, name_);
  }
}

void OutFile::close() {
  if (fd_ < 0) return;
  flush();
  close_fd(fd_);
  fd_ = -1;
  {
    std::lock_guard lock(out_files_mutex());
    out_files().erase(this);
  }
  buf_.clear();
  buf_.shrink_to_fit();
}

}  // namespace vx::files
