// Low-level files by handle, and the buffered output files behind line output.
// Handles follow the runtime's rules: a failed open or create gives -1 without
// a message, and every read or write on -1 does nothing. Reads and writes are
// buffered in user space, so a caller may work in small blocks without a
// system call per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::files {

bool exists(std::string_view name);                 // `file`
void erase(std::string_view name);                  // `ferase`: missing is no error
int open_read(std::string_view name);               // `fopen`: handle or -1
int create(std::string_view name);                  // `fcreate`: created or emptied; handle or -1
// `fread`: overwrites the first n bytes of `block` (n <= count, n <= block size)
// with the next bytes of the file and returns n; 0 at the end, -1 on handle -1.
long read(int handle, std::string& block, std::size_t count);
// `fwrite`: writes the first min(count, size) bytes; a short write raises the
// I/O report 104 "Write error" naming the file. Returns the bytes written.
long write(int handle, std::string_view data, std::size_t count = SIZE_MAX);
void close(int handle);                             // `fclose`; flushes

// Test hook: makes every write to a file whose name ends with `suffix` fail
// once `budget` more bytes have gone to disk (the disk is "full"). An empty
// suffix removes the hook. Applies to handles, line output and tables alike.
void inject_write_fault(std::string_view suffix, std::uint64_t budget);
// Returns false when the hook says this write must fail.
bool write_allowed(std::string_view path, std::uint64_t bytes);

// Flushes every buffered handle (run before an abort exit).
void flush_all();

// A write-only file with a large buffer; used for line output and copies.
class OutFile {
 public:
  OutFile() = default;
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  // Creates the file anew (emptying an existing one). False on failure.
  bool create(std::string_view name);
  // The operation named in the write error report ("FWRITE" unless set, for
  // example "SET ALTERNATE" for the alternate file).
  void set_operation(std::string_view op) { op_ = op; }
  bool is_open() const { return fd_ >= 0; }
  void write(std::string_view data);
  void close();              // flushes; a failed write raises report 104 once
  const std::string& name() const { return name_; }
 private:
  friend void flush_all();
  void flush();
  int fd_ = -1;
  bool failed_ = false;
  std::string name_;
  std::string op_ = "FWRITE";
  std::string buf_;
};

}  // namespace vx::files
