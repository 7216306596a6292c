/*
 * Queues file writes for one detached background thread, or writes them on the calling thread when
 * that thread cannot be started. A write's bytes are either copied into kPage buffers or handed
 * over as page buffers, queued as a Job and written in FIFO order with pwritev. Written buffers go
 * back to a shared pool. One mutex guards the queue, the pool, the pages-in-flight count and every
 * Channel's lo, hi and failed fields. One condition variable wakes the thread; a second wakes
 * submitters waiting for room and readers waiting on a byte range.
 */
#include "platform/writeback.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vx {
namespace {

constexpr std::size_t kPage = WriteBack::kPage;
// Buffers kept for reuse at most; more are freed.
constexpr std::size_t kPoolMax = WriteBack::kMaxPagesInFlight;

// One queued write: `sizes[i]` bytes of `pages[i]`, laid end to end in the file from `off` on.
struct Job {
  WriteBack::Channel* channel;
  std::uint64_t off;
  std::vector<std::unique_ptr<char[]>> pages;
  std::vector<std::size_t> sizes;
};

// Succeeds only when write_now reports every byte of every page written; a short write counts as a
// failure.
bool write_job(const Job& job) {
  std::vector<::iovec> iov(job.pages.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < iov.size(); ++i) {
    iov[i].iov_base = job.pages[i].get();
    iov[i].iov_len = job.sizes[i];
    total += job.sizes[i];
  }
  return WriteBack::write_now(job.channel->fd, job.off, iov.data(), static_cast<int>(iov.size())) == total;
}

class State {
 public:
  std::unique_ptr<char[]> page_buffer() {
    {
      std::lock_guard lock(mutex_);
      if (!pool_.empty()) {
        std::unique_ptr<char[]> b = std::move(pool_.back());
        pool_.pop_back();
        return b;
      }
    }
    // The pool was empty, so a fresh buffer is allocated outside the lock.
    return std::unique_ptr<char[]>(new char[kPage]);
  }

  void submit(Job job) {
    WriteBack::Channel& c = *job.channel;
    std::unique_lock lock(mutex_);
    // Written synchronously, the job never touches in_flight_ or pending, so waiters on this
    // channel return at once.
    if (!start()) {
      // No thread to hand over to: write here and now.
      lock.unlock();
      bool ok = write_job(job);
      lock.lock();
      if (!ok) c.failed = true;
      recycle(job.pages);
      return;
    }
    const std::size_t n = job.pages.size();
    // The `in_flight_ == 0` case lets a job larger than kMaxPagesInFlight pages run alone rather
    // than wait forever.
    done_.wait(lock, [&] { return in_flight_ == 0 || in_flight_ + n <= WriteBack::kMaxPagesInFlight; });
    std::uint64_t bytes = 0;
    for (std::size_t s : job.sizes) bytes += s;
    // With nothing pending, the old lo and hi describe finished writes, so the range starts afresh
    // from this job.
    if (c.pending.load(std::memory_order_relaxed) == 0) {
      c.lo = job.off;
      c.hi = job.off + bytes;
    } else {
      c.lo = std::min(c.lo, job.off);
      c.hi = std::max(c.hi, job.off + bytes);
    }
    c.pending.fetch_add(1, std::memory_order_release);
    in_flight_ += n;
    jobs_.push_back(std::move(job));
    work_.notify_one();
  }

  void wait(WriteBack::Channel& c, std::uint64_t off, std::uint64_t n) {
    const std::uint64_t end = n > UINT64_MAX - off ? UINT64_MAX : off + n;
    std::unique_lock lock(mutex_);
    // lo and hi span every pending job of the channel together, so a range in a gap between two
    // jobs still waits.
    done_.wait(lock, [&] { return c.pending.load(std::memory_order_relaxed) == 0 || off >= c.hi || end <= c.lo; });
  }

  bool take_failure(WriteBack::Channel& c) {
    std::lock_guard lock(mutex_);
    bool f = c.failed;
    c.failed = false;
    return f;
  }

 private:
  // Starts the thread on first use (the lock held). False when it cannot run.
  bool start() {
    if (started_) return running_;
    started_ = true;
    try {
      std::thread(&State::run, this).detach();
      running_ = true;
    } catch (const std::system_error&) {
      running_ = false;
    }
    return running_;
  }

  // Written buffers back to the pool (the lock held).
  void recycle(std::vector<std::unique_ptr<char[]>>& pages) {
    // Buffers beyond kPoolMax are freed by clear() when their unique_ptrs are destroyed.
    for (auto& p : pages)
      if (pool_.size() < kPoolMax) pool_.push_back(std::move(p));
    pages.clear();
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return !jobs_.empty(); });
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      bool ok = write_job(job);
      lock.lock();
      // Once a write fails, the flag stays set until take_failure reads it, however many later
      // writes succeed.
      if (!ok) job.channel->failed = true;
      in_flight_ -= job.pages.size();
      recycle(job.pages);
      job.channel->pending.fetch_sub(1, std::memory_order_release);
      // notify_all wakes both submitters waiting for room and readers waiting on a range, since
      // they share done_.
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;  // a job was queued
  std::condition_variable done_;  // a job finished
  std::deque<Job> jobs_;
  std::vector<std::unique_ptr<char[]>> pool_;
  std::size_t in_flight_ = 0;  // pages
  bool started_ = false;
  bool running_ = false;
};

// The thread lives until the process ends; the state is never destroyed so
// that it outlives every file that may still wait on it during exit.
State& state() {
  static State* s = new State;
  return *s;
}

}  // namespace

void WriteBack::submit(Channel& c, std::uint64_t off, const ::iovec* iov, int count, std::size_t bytes) {
  Job job{&c, off, {}, {}};
  job.pages.reserve(bytes / kPage + 1);
  job.sizes.reserve(bytes / kPage + 1);
  std::size_t room = 0;
  for (int i = 0; i < count; ++i) {
    const char* src = static_cast<const char*>(iov[i].iov_base);
    std::size_t len = iov[i].iov_len;
    while (len > 0) {
      // Bytes are packed across iovec seams. For example, iovecs of 3000 and 2000 bytes give page
      // 1 with 3000 + 1096 bytes and page 2 with 904 bytes.
      if (room == 0) {
        job.pages.push_back(state().page_buffer());
        job.sizes.push_back(0);
        room = kPage;
      }
      std::size_t take = std::min(len, room);
      std::memcpy(job.pages.back().get() + job.sizes.back(), src, take);
      job.sizes.back() += take;
      room -= take;
      src += take;
      len -= take;
    }
  }
  state().submit(std::move(job));
}

void WriteBack::submit_pages(Channel& c, std::uint64_t off, std::vector<std::unique_ptr<char[]>>& pages,
                             const std::vector<std::size_t>& sizes) {
  Job job{&c, off, std::move(pages), sizes};
  // After the move, the caller's vector is left in an unspecified state; clear() makes it empty.
  pages.clear();
  state().submit(std::move(job));
}

std::size_t WriteBack::write_now(int fd, std::uint64_t off, ::iovec* iov, int count) {
  std::size_t done = 0;
  int first = 0;
  while (first < count) {
    // At most IOV_MAX iovecs go to one call. The file offset advances by the bytes written so far.
    ssize_t n = ::pwritev(fd, iov + first, std::min(count - first, IOV_MAX), static_cast<off_t>(off + done));
    if (n < 0 && errno == EINTR) continue;
    // A zero return or an error other than EINTR ends the loop, and the short count is returned.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
    // Advance the iovecs past what was written.
    std::size_t left = static_cast<std::size_t>(n);
    while (first < count && left >= iov[first].iov_len) left -= iov[first++].iov_len;
    if (first < count) {
      iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
      iov[first].iov_len -= left;
    }
  }
  return done;
}

std::unique_ptr<char[]> WriteBack::page_buffer() { return state().page_buffer(); }

void WriteBack::wait_range_slow(Channel& c, std::uint64_t off, std::uint64_t n) { state().wait(c, off, n); }

bool WriteBack::take_failure(Channel& c) { return state().take_failure(c); }

}  // namespace vx
