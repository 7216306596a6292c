// A random-access file behind a small cache of large pages.
//
// Tables are read and written a record or a field at a time; this class turns
// that into page-sized system calls. Pages are written back when evicted and
// on flush/close. The logical size grows with writes past the end; bytes that
// were never written read as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class BlockFile {
 public:
  static constexpr std::size_t kPageSize = 256 * 1024;
  static constexpr std::size_t kMaxPages = 8;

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
  // Sets the logical size (the file is cut or extended with zeros at flush).
  void resize(std::uint64_t n);
  void flush();
  void close();
  // True once a write to this file has failed (it was reported).
  bool failed() const { return failed_; }

 private:
  struct Page {
    std::uint64_t index = UINT64_MAX;
    std::unique_ptr<char[]> data;
    bool dirty = false;
    std::uint64_t used = 0;
  };
  Page& page(std::uint64_t index);
  void write_back(Page& p);
  void write_out(std::uint64_t off, const char* src, std::size_t n);

  int fd_ = -1;
  bool writable_ = false;
  bool failed_ = false;
  std::string path_;
  std::uint64_t size_ = 0;       // logical size
  std::uint64_t disk_size_ = 0;  // size of the file on disk
  std::uint64_t clock_ = 0;
  std::vector<Page> pages_;
  Page* last_ = nullptr;
};

}  // namespace vx
