#include "platform/blockfile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.hpp"
#include "platform/report.hpp"

namespace vx {

BlockFile::~BlockFile() { close(); }

bool BlockFile::open(const std::string& path, bool writable) {
  close();
  int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  writable_ = writable;
  failed_ = false;
  path_ = path;
  size_ = disk_size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool BlockFile::create(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  fd_ = fd;
  writable_ = true;
  failed_ = false;
  path_ = path;
  size_ = disk_size_ = 0;
  return true;
}

BlockFile::Page& BlockFile::page(std::uint64_t index) {
  if (last_ && last_->index == index) {
    last_->used = ++clock_;
    return *last_;
  }
  Page* victim = nullptr;
  for (auto& p : pages_) {
    if (p.index == index) {
      p.used = ++clock_;
      last_ = &p;
      return p;
    }
    if (!victim || p.used < victim->used) victim = &p;
  }
  if (pages_.size() < kMaxPages) {
    if (pages_.capacity() < kMaxPages) {
      // Reserve once so that pointers to pages stay valid.
      pages_.reserve(kMaxPages);
      last_ = nullptr;
    }
    pages_.emplace_back();
    victim = &pages_.back();
    victim->data = std::make_unique<char[]>(kPageSize);
  } else {
    write_back(*victim);
  }
  victim->index = index;
  victim->dirty = false;
  victim->used = ++clock_;
  // Fill from disk what the file holds there; the rest reads as zero.
  std::uint64_t off = index * kPageSize;
  std::size_t have = 0;
  if (off < disk_size_) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, disk_size_ - off));
    while (have < want) {
      ssize_t n = ::pread(fd_, victim->data.get() + have, want - have, static_cast<off_t>(off + have));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
    }
  }
  std::memset(victim->data.get() + have, 0, kPageSize - have);
  last_ = victim;
  return *victim;
}

void BlockFile::write_out(std::uint64_t off, const char* src, std::size_t n) {
  if (failed_) return;
  if (!files::write_allowed(path_, n)) {
    errno = ENOSPC;
  } else {
    std::size_t done = 0;
    while (done < n) {
      ssize_t w = ::pwrite(fd_, src + done, n - done, static_cast<off_t>(off + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    if (done == n) {
      if (off + n > disk_size_) disk_size_ = off + n;
      return;
    }
  }
  failed_ = true;
  raise(Report{"DBFIDX", 104, "WRITE", "Write error;file '" + path_ + "'", path_});
}

void BlockFile::write_back(Page& p) {
  if (!p.dirty || p.index == UINT64_MAX) return;
  p.dirty = false;
  std::uint64_t off = p.index * kPageSize;
  if (off >= size_) return;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, size_ - off));
  write_out(off, p.data.get(), n);
}

void BlockFile::read(std::uint64_t off, void* dst, std::size_t n) {
  char* out = static_cast<char*>(dst);
  while (n > 0) {
    std::uint64_t index = off / kPageSize;
    std::size_t in = static_cast<std::size_t>(off % kPageSize);
    std::size_t take = std::min(n, kPageSize - in);
    if (off >= size_) {
      std::memset(out, 0, n);
      return;
    }
    Page& p = page(index);
    std::memcpy(out, p.data.get() + in, take);
    out += take;
    off += take;
    n -= take;
  }
}

void BlockFile::write(std::uint64_t off, const void* src, std::size_t n) {
  const char* in_bytes = static_cast<const char*>(src);
  if (off + n > size_) size_ = off + n;
  while (n > 0) {
    std::uint64_t index = off / kPageSize;
    std::size_t in = static_cast<std::size_t>(off % kPageSize);
    std::size_t take = std::min(n, kPageSize - in);
    Page& p = page(index);
    std::memcpy(p.data.get() + in, in_bytes, take);
    p.dirty = true;
    in_bytes += take;
    off += take;
    n -= take;
  }
}

void BlockFile::resize(std::uint64_t n) {
  if (n < size_) {
    // Forget cached bytes past the new end so that they read as zero later.
    for (auto& p : pages_) {
      if (p.index == UINT64_MAX) continue;
      std::uint64_t start = p.index * kPageSize;
      if (start >= n) {
        p.index = UINT64_MAX;
        p.dirty = false;
      } else if (start + kPageSize > n) {
        std::memset(p.data.get() + (n - start), 0, static_cast<std::size_t>(start + kPageSize - n));
      }
    }
    last_ = nullptr;
  }
  size_ = n;
}

void BlockFile::flush() {
  if (fd_ < 0 || !writable_) return;
  for (auto& p : pages_) write_back(p);
  if (disk_size_ != size_ && !failed_) {
    if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0) disk_size_ = size_;
  }
}

void BlockFile::close() {
  if (fd_ < 0) return;
  flush();
  ::close(fd_);
  fd_ = -1;
  pages_.clear();
  last_ = nullptr;
  size_ = disk_size_ = 0;
}

}  // namespace vx
