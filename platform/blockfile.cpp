#include "platform/blockfile.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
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
    errno = EISDIR;
    return false;
  }
  fd_ = channel_.fd = fd;
  dev_ = static_cast<std::uint64_t>(st.st_dev);
  ino_ = static_cast<std::uint64_t>(st.st_ino);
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
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = channel_.fd = fd;
  dev_ = static_cast<std::uint64_t>(st.st_dev);
  ino_ = static_cast<std::uint64_t>(st.st_ino);
  writable_ = true;
  failed_ = false;
  path_ = path;
  size_ = disk_size_ = 0;
  return true;
}

bool BlockFile::still_at(const std::string& path) const {
  struct stat st;
  if (fd_ < 0 || ::stat(path.c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == dev_ && static_cast<std::uint64_t>(st.st_ino) == ino_;
}

void BlockFile::unlink(Page& p) {
  if (p.older) p.older->newer = p.newer;
  if (p.newer) p.newer->older = p.older;
  if (oldest_ == &p) oldest_ = p.newer;
  if (newest_ == &p) newest_ = p.older;
  p.older = p.newer = nullptr;
}

void BlockFile::touch(Page& p) {
  if (newest_ == &p) return;
  unlink(p);
  p.older = newest_;
  if (newest_) newest_->newer = &p;
  newest_ = &p;
  if (!oldest_) oldest_ = &p;
}

// A page to fill: a free one (its run went to the write-behind thread), a
// new one while the cache may grow, else the least recently used one,
// written back first when it is dirty.
BlockFile::Page& BlockFile::victim() {
  for (;;) {
    if (!free_.empty()) {
      Page& p = *free_.back();
      free_.pop_back();
      if (!p.data) p.data = WriteBack::page_buffer();
      return p;
    }
    if (pages_.size() < kMaxPages) {
      pages_.push_back(std::make_unique<Page>());
      Page& p = *pages_.back();
      p.data = WriteBack::page_buffer();
      return p;
    }
    Page& v = *oldest_;
    if (v.dirty) {
      // Written back, the run may have left free pages (this one among
      // them); otherwise it is clean now and goes next time round.
      write_run(v.index, true);
      continue;
    }
    map_.erase(v.index);
    v.index = UINT64_MAX;
    unlink(v);
    if (last_ == &v) last_ = nullptr;
    return v;
  }
}

// Reads `count` pages from `first` on with one system call.
void BlockFile::load(std::uint64_t first, std::size_t count) {
  ++gen_;
  Page* slots[kReadAhead];
  struct iovec iov[kReadAhead];
  for (std::size_t i = 0; i < count; ++i) {
    Page& p = victim();
    p.index = first + i;
    p.dirty = false;
    touch(p);
    map_[p.index] = &p;
    cached_lo_ = std::min(cached_lo_, p.index);
    cached_hi_ = std::max(cached_hi_, p.index);
    slots[i] = &p;
    iov[i].iov_base = p.data.get();
    iov[i].iov_len = kPageSize;
  }
  std::uint64_t off = first * kPageSize;
  std::size_t have = 0;
  std::size_t want = 0;
  if (off < disk_size_) want = static_cast<std::size_t>(std::min<std::uint64_t>(count * kPageSize, disk_size_ - off));
  if (want > 0) WriteBack::wait_range(channel_, off, want);
  while (have < want) {
    // Skip the iovecs already filled.
    std::size_t first_iov = have / kPageSize;
    iov[first_iov].iov_base = slots[first_iov]->data.get() + have % kPageSize;
    iov[first_iov].iov_len = kPageSize - have % kPageSize;
    ssize_t n = ::preadv(fd_, iov + first_iov, static_cast<int>(count - first_iov), static_cast<off_t>(off + have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  // What the file does not hold reads as zero.
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t start = i * kPageSize;
    if (have <= start)
      std::memset(slots[i]->data.get(), 0, kPageSize);
    else if (have < start + kPageSize)
      std::memset(slots[i]->data.get() + (have - start), 0, start + kPageSize - have);
  }
}

BlockFile::Page& BlockFile::page(std::uint64_t index) {
  if (last_ && last_->index == index) return *last_;
  auto it = map_.find(index);
  if (it != map_.end()) {
    last_ = it->second;
    touch(*last_);
    return *last_;
  }
  // A miss right after the previous one is a walk: read ahead.
  std::size_t count = 1;
  if (index == last_miss_ + 1) {
    std::uint64_t on_disk = (disk_size_ + kPageSize - 1) / kPageSize;
    while (count < kReadAhead && index + count < on_disk && !map_.count(index + count)) ++count;
  }
  last_miss_ = index + count - 1;
  load(index, count);
  last_ = map_[index];
  touch(*last_);
  return *last_;
}

void BlockFile::write_out(std::uint64_t off, const struct iovec* iov_in, int count, std::size_t bytes) {
  if (channel_.pending.load(std::memory_order_acquire) > 0) {
    // Writes stay in order: once one is in flight, the next go behind it.
    WriteBack::submit(channel_, off, iov_in, count, bytes);
    if (off + bytes > disk_size_) disk_size_ = off + bytes;
    take_write_failure();
    return;
  }
  // A small write with nothing in flight: handing it over would cost more
  // than writing it (a small table closes and waits for its writes).
  struct iovec iov[kMaxPages];
  std::copy(iov_in, iov_in + count, iov);
  const std::size_t done = WriteBack::write_now(fd_, off, iov, count);
  if (done > 0 && off + done > disk_size_) disk_size_ = off + done;
  if (done < bytes) write_failed();
}

// Reported once; later writes are still tried (a rewrite in place works on
// a full disk), and those that fail too are dropped without a word.
void BlockFile::write_failed() {
  if (failed_) return;
  failed_ = true;
  raise(Report{"DBFIDX", 104, "WRITE", "Write error;file '" + path_ + "'", path_});
}

// A write that failed on the write-behind thread: the file holds what the
// disk took, and the failure is reported once, as one here would be.
void BlockFile::take_write_failure() {
  if (!WriteBack::take_failure(channel_)) return;
  WriteBack::wait_all(channel_);
  struct stat st;
  if (::fstat(fd_, &st) == 0) disk_size_ = static_cast<std::uint64_t>(st.st_size);
  write_failed();
}

// Writes back the dirty page `index` together with the dirty pages next to
// it, in one system call. A long run goes to the write-behind thread with
// the pages' own buffers: those pages leave the cache (a walk or an append
// has left them behind). On eviction (`keep_current`) the run stops short
// of the page in use, which stays dirty in the cache.
void BlockFile::write_run(std::uint64_t index, bool keep_current) {
  std::uint64_t first = index;
  const std::uint64_t current = keep_current && last_ ? last_->index : UINT64_MAX;
  while (first > 0 && first - 1 != current) {
    auto it = map_.find(first - 1);
    if (it == map_.end() || !it->second->dirty) break;
    --first;
  }
  Page* run[kMaxPages];
  struct iovec iov[kMaxPages];
  int n = 0;
  std::size_t bytes = 0;
  std::uint64_t off = first * kPageSize;
  for (std::uint64_t i = first; n < static_cast<int>(kMaxPages); ++i) {
    if (i == current && i != index) break;
    auto it = map_.find(i);
    if (it == map_.end() || !it->second->dirty) break;
    Page& p = *it->second;
    p.dirty = false;
    std::uint64_t start = i * kPageSize;
    if (start >= size_) break;
    std::size_t len = static_cast<std::size_t>(std::min<std::uint64_t>(kPageSize, size_ - start));
    run[n] = &p;
    iov[n].iov_base = p.data.get();
    iov[n].iov_len = len;
    ++n;
    bytes += len;
    if (len < kPageSize) break;
  }
  if (n == 0) return;
  if (!files::write_allowed(path_, bytes)) {
    write_failed();
    return;
  }
  if (bytes < kBehindMin) {
    write_out(off, iov, n, bytes);
    return;
  }
  // The file counts as holding the bytes from now on. A failure of an
  // earlier write is taken up after these bytes are on their way (a report
  // may end the program).
  std::vector<std::unique_ptr<char[]>> buffers;
  std::vector<std::size_t> sizes;
  buffers.reserve(static_cast<std::size_t>(n));
  sizes.reserve(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    Page& p = *run[k];
    buffers.push_back(std::move(p.data));
    sizes.push_back(iov[k].iov_len);
    map_.erase(p.index);
    p.index = UINT64_MAX;
    unlink(p);
    if (last_ == &p) last_ = nullptr;
    free_.push_back(&p);
  }
  ++gen_;
  WriteBack::submit_pages(channel_, off, buffers, sizes);
  if (off + bytes > disk_size_) disk_size_ = off + bytes;
  take_write_failure();
}

// Bytes on disk that the cache does not hold, read in place from a mapped
// window of the file; nullptr when they cannot be. The window follows walks
// (a read that starts where the last one ended, or a little after it); a
// lookup elsewhere goes through the cache. Only large files are mapped: the
// window costs little against the copies it saves there.
const char* BlockFile::mapped(std::uint64_t off, std::size_t n) {
  if (disk_size_ < kWindowMinFile || off + n > disk_size_ || n == 0) return nullptr;
  const std::uint64_t first = off / kPageSize, last = (off + n - 1) / kPageSize;
  if (last >= cached_lo_ && first <= cached_hi_)
    for (std::uint64_t i = first; i <= last; ++i)
      if (map_.count(i)) return nullptr;
  const bool walk = off >= read_end_ && off - read_end_ <= 64 * kPageSize;
  read_end_ = off + n;
  if (window_ && off >= window_off_ && off + n <= window_off_ + window_len_) {
    WriteBack::wait_range(channel_, off, n);
    prefetch_after(off, n);
    return window_ + (off - window_off_);
  }
  if (!walk) return nullptr;
  unmap();
  const std::uint64_t start = first * kPageSize;
  const std::uint64_t page_align = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t at = start - start % page_align;
  const std::uint64_t len = std::min<std::uint64_t>(kWindow, disk_size_ - at);
  if (off + n > at + len) return nullptr;
  // Mapped in full at once: a walk through it takes no page fault.
  void* m = ::mmap(nullptr, len, PROT_READ, MAP_SHARED | MAP_POPULATE, fd_, static_cast<off_t>(at));
  if (m == MAP_FAILED) return nullptr;
  ::madvise(m, len, MADV_SEQUENTIAL);
  window_ = static_cast<char*>(m);
  window_off_ = at;
  window_len_ = len;
  WriteBack::wait_range(channel_, off, n);
  prefetch_after(off, n);
  return window_ + (off - window_off_);
}

// A walk reads record after record: the bytes of the one some records on
// are asked for now, so that they have come from memory when the walk gets
// there (each record's first bytes would otherwise stall it).
void BlockFile::prefetch_after(std::uint64_t off, std::size_t n) const {
  const std::uint64_t ahead = off - window_off_ + kPrefetchRecords * n;
  if (ahead < window_len_) __builtin_prefetch(window_ + ahead);
}

void BlockFile::unmap() {
  if (!window_) return;
  ++gen_;
  ::munmap(window_, window_len_);
  window_ = nullptr;
  window_len_ = 0;
}

void BlockFile::read(std::uint64_t off, void* dst, std::size_t n) {
  char* out = static_cast<char*>(dst);
  if (off >= size_) {
    std::memset(out, 0, n);
    return;
  }
  if (off + n <= size_ && !(last_ && last_->index == off / kPageSize)) {
    if (const char* m = mapped(off, n)) {
      std::memcpy(out, m, n);
      return;
    }
  }
  while (n > 0) {
    std::uint64_t index = off / kPageSize;
    std::size_t in = static_cast<std::size_t>(off % kPageSize);
    std::size_t take = std::min(n, kPageSize - in);
    Page& p = page(index);
    std::memcpy(out, p.data.get() + in, take);
    out += take;
    off += take;
    n -= take;
  }
}

void BlockFile::write(std::uint64_t off, const void* src, std::size_t n) {
  ++gen_;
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

char* BlockFile::span(std::uint64_t off, std::size_t n) {
  const std::size_t in = static_cast<std::size_t>(off % kPageSize);
  if (n == 0 || in + n > kPageSize) return nullptr;
  ++gen_;
  Page& p = page(off / kPageSize);
  if (off + n > size_) size_ = off + n;
  p.dirty = true;
  return p.data.get() + in;
}

const char* BlockFile::view(std::uint64_t off, std::size_t n) {
  if (off + n > size_) return nullptr;
  if (!(last_ && last_->index == off / kPageSize))
    if (const char* m = mapped(off, n)) return m;
  std::size_t in = static_cast<std::size_t>(off % kPageSize);
  if (in + n > kPageSize) return nullptr;
  return page(off / kPageSize).data.get() + in;
}

bool BlockFile::holds(std::uint64_t off, const void* src, std::size_t n) {
  if (off + n > size_) return false;
  const char* in_bytes = static_cast<const char*>(src);
  while (n > 0) {
    std::uint64_t index = off / kPageSize;
    std::size_t in = static_cast<std::size_t>(off % kPageSize);
    std::size_t take = std::min(n, kPageSize - in);
    Page& p = page(index);
    if (std::memcmp(p.data.get() + in, in_bytes, take) != 0) return false;
    in_bytes += take;
    off += take;
    n -= take;
  }
  return true;
}

void BlockFile::resize(std::uint64_t n) {
  ++gen_;
  if (n < size_) {
    unmap();
    // Forget cached bytes past the new end so that they read as zero later.
    for (auto& pp : pages_) {
      Page& p = *pp;
      if (p.index == UINT64_MAX) continue;
      std::uint64_t start = p.index * kPageSize;
      if (start >= n) {
        map_.erase(p.index);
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
  std::vector<std::uint64_t> dirty;
  for (auto& p : pages_)
    if (p->index != UINT64_MAX && p->dirty) dirty.push_back(p->index);
  std::sort(dirty.begin(), dirty.end());
  for (std::uint64_t i : dirty) {
    auto it = map_.find(i);
    if (it != map_.end() && it->second->dirty) write_run(i, false);
  }
  WriteBack::wait_all(channel_);
  take_write_failure();
  if (disk_size_ != size_ && (!failed_ || size_ < disk_size_)) {
    if (size_ < disk_size_) unmap();
    if (::ftruncate(fd_, static_cast<off_t>(size_)) == 0) disk_size_ = size_;
  }
}

void BlockFile::forget_all() {
  ++gen_;
  unmap();
  read_end_ = 0;
  pages_.clear();
  free_.clear();
  map_.clear();
  cached_lo_ = UINT64_MAX;
  cached_hi_ = 0;
  oldest_ = newest_ = nullptr;
  last_ = nullptr;
  last_miss_ = UINT64_MAX - 1;
}

void BlockFile::close() {
  if (fd_ < 0) return;
  flush();
  ::close(fd_);
  fd_ = -1;
  forget_all();
  size_ = disk_size_ = 0;
}

}  // namespace vx
