// A random-access file behind a cache of pages.
//
// Tables are read and written a record or a field at a time; this class turns
// that into few, large system calls. Pages are small, so that a lookup that
// jumps around a large file reads little; a miss right after the previous
// one reads a whole run of pages ahead in one call, so that a walk through a
// file reads it in large blocks. Dirty pages are written back when evicted
// and on flush/close, neighbouring dirty pages together in one call; long
// runs go to the write-behind thread (reads, size changes and closing wait
// for the writes they depend on). The
// logical size grows with writes past the end; bytes never written read as
// zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <sys/uio.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/writeback.hpp"

namespace vx {

class BlockFile {
 public:
  static constexpr std::size_t kPageSize = WriteBack::kPage;
  static constexpr std::size_t kMaxPages = 512;     // at most 2 MiB of cache per file
  static constexpr std::size_t kReadAhead = 64;     // pages read by one sequential miss
  // Walks through large files read through a mapped window of the file.
  static constexpr std::uint64_t kWindow = 8u << 20;
  static constexpr std::uint64_t kWindowMinFile = 16u << 20;
  // How far ahead of a walk through the window its records are fetched.
  static constexpr std::size_t kPrefetchRecords = 8;
  // Writes of this size and more go to the write-behind thread.
  static constexpr std::size_t kBehindMin = 64u << 10;

  BlockFile() = default;
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  // Opens an existing file (read-only or read-write). False on failure.
  bool open(const std::string& path, bool writable);
  // Creates the file, or empties an existing one. False on failure.
  bool create(const std::string& path);
  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  std::uint64_t size() const { return size_; }
  void read(std::uint64_t off, void* dst, std::size_t n);
  void write(std::uint64_t off, const void* src, std::size_t n);
  // Room for n bytes at off to be written in place, when they lie within
  // one page: the caller fills all n bytes before the next call on this
  // file. nullptr otherwise (then write() them).
  char* span(std::uint64_t off, std::size_t n);
  // The bytes at off in the cache, without copying, when they lie within one
  // page; nullptr otherwise. Valid until the page is evicted or written.
  const char* view(std::uint64_t off, std::size_t n);
  // Changes whenever a pointer from view() may have gone stale (a write, a
  // page read in or dropped, the mapped window moved).
  std::uint64_t generation() const { return gen_; }
  // True when the file already holds these bytes there.
  bool holds(std::uint64_t off, const void* src, std::size_t n);
  // Sets the logical size (the file is cut or extended with zeros at flush).
  void resize(std::uint64_t n);
  void flush();
  void close();
  // True once a write to this file has failed (it was reported).
  bool failed() const { return failed_; }
  // True while `path` still names the file this object has open.
  bool still_at(const std::string& path) const;
  // Bytes of the file on disk (what the writes so far have put there).
  std::uint64_t disk_size() const { return disk_size_; }

 private:
  struct Page {
    std::uint64_t index = UINT64_MAX;
    std::unique_ptr<char[]> data;
    bool dirty = false;
    Page* older = nullptr;   // least recently used list
    Page* newer = nullptr;
  };
  void touch(Page& p);
  void unlink(Page& p);
  Page& page(std::uint64_t index);
  Page& victim();
  void load(std::uint64_t first, std::size_t count);
  void write_run(std::uint64_t index, bool keep_current);
  void write_failed();
  void write_out(std::uint64_t off, const ::iovec* iov, int count, std::size_t bytes);
  void forget_all();
  void take_write_failure();
  const char* mapped(std::uint64_t off, std::size_t n);
  void prefetch_after(std::uint64_t off, std::size_t n) const;
  void unmap();

  int fd_ = -1;
  std::uint64_t gen_ = 0;
  std::uint64_t dev_ = 0, ino_ = 0;  // identity of the open file
  WriteBack::Channel channel_;
  bool writable_ = false;
  bool failed_ = false;
  std::string path_;
  std::uint64_t size_ = 0;       // logical size
  std::uint64_t disk_size_ = 0;  // size of the file on disk
  std::uint64_t last_miss_ = UINT64_MAX - 1;
  std::vector<std::unique_ptr<Page>> pages_;
  std::vector<Page*> free_;  // pages holding nothing (their buffer may be gone)
  Page* oldest_ = nullptr;
  Page* newest_ = nullptr;
  std::unordered_map<std::uint64_t, Page*> map_;
  // Bounds of the page numbers ever cached since the last forget_all: a
  // read outside them needs no lookup to know the cache holds none of it.
  std::uint64_t cached_lo_ = UINT64_MAX, cached_hi_ = 0;
  Page* last_ = nullptr;
  // The mapped window and where the last read ended (to tell a walk).
  char* window_ = nullptr;
  std::uint64_t window_off_ = 0;
  std::uint64_t window_len_ = 0;
  std::uint64_t read_end_ = 0;
};

}  // namespace vx
