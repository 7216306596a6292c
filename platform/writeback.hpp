// Write-behind: file writes handed to one background thread.
//
// Copying bytes into the operating system's file cache is most of the cost
// of writing a large table. Handing each write to a background thread lets
// the program go on with its work while the copy runs. Writes run in the
// order they were handed over, so that a later write to the same bytes wins
// as it would have. A file that hands over writes keeps a `Channel`; before
// it reads its file, changes its size or closes it, it waits for the writes
// that touch those bytes.
//
// A write either hands over the page buffers that hold its bytes (the
// caller lets go of them) or has its bytes copied into buffers of the
// write-behind's own. Written buffers go back to a pool that the callers
// take their page buffers from. At most kMaxPagesInFlight pages are in
// flight; handing over more waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sys/uio.h>

namespace vx {

class WriteBack {
 public:
  static constexpr std::size_t kPage = 4096;               // bytes of one buffer
  static constexpr std::size_t kMaxPagesInFlight = 4096;   // 16 MiB

  // What one file has in flight. Owned by the file; must not be destroyed
  // while writes are in flight (wait_all first).
  struct Channel {
    int fd = -1;
    std::atomic<std::size_t> pending{0};  // writes handed over and not done
    // Bytes that the writes in flight cover (valid while pending > 0).
    std::uint64_t lo = 0, hi = 0;
    // Set by the thread when a write failed; cleared by take_failure.
    bool failed = false;
  };

  // Hands over the bytes of `iov` (copied) to be written to the channel's
  // file at `off`.
  static void submit(Channel& c, std::uint64_t off, const ::iovec* iov, int count, std::size_t bytes);
  // Hands over whole page buffers (from page_buffer() or new char[kPage]):
  // `sizes[i]` bytes of `pages[i]`, one after the other from `off` on.
  static void submit_pages(Channel& c, std::uint64_t off, std::vector<std::unique_ptr<char[]>>& pages,
                           const std::vector<std::size_t>& sizes);
  // Writes `iov` at `off` here and now, going on after interruptions and
  // partial writes (the iovecs are used up). Returns the bytes written: all
  // of them unless the file refused the rest.
  static std::size_t write_now(int fd, std::uint64_t off, ::iovec* iov, int count);
  // A buffer of kPage bytes (contents undefined), from the pool when it
  // holds one.
  static std::unique_ptr<char[]> page_buffer();
  // Waits until no write in flight on `c` touches [off, off + n).
  static void wait_range(Channel& c, std::uint64_t off, std::uint64_t n) {
    if (c.pending.load(std::memory_order_acquire) == 0) return;
    wait_range_slow(c, off, n);
  }
  // Waits until every write of `c` is done.
  static void wait_all(Channel& c) {
    if (c.pending.load(std::memory_order_acquire) == 0) return;
    wait_range_slow(c, 0, UINT64_MAX);
  }
  // True (once) when a write of `c` has failed since the last call.
  static bool take_failure(Channel& c);

 private:
  static void wait_range_slow(Channel& c, std::uint64_t off, std::uint64_t n);
};

}  // namespace vx
