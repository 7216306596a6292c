#include "platform/writeback.hpp"

#include <unistd.h>

#include <algorithm>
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

struct Job {
  WriteBack::Channel* channel;
  std::uint64_t off;
  std::unique_ptr<char[]> data;
  std::size_t size;
};

// Writes all of `size` bytes at `off`, going on after interruptions and
// partial writes. False when the file refused some of them.
bool write_fully(int fd, std::uint64_t off, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(off));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    off += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class State {
 public:
  void submit(WriteBack::Channel& c, std::uint64_t off, const ::iovec* iov, int count, std::size_t bytes) {
    std::unique_lock lock(mutex_);
    if (!start(lock)) {
      // No thread to hand over to: write here and now.
      lock.unlock();
      std::unique_ptr<char[]> data = gather(iov, count, bytes);
      if (!write_fully(c.fd, off, data.get(), bytes)) {
        lock.lock();
        c.failed = true;
      }
      return;
    }
    std::unique_ptr<char[]> data = take_buffer(lock);
    lock.unlock();
    char* at = data.get();
    for (int i = 0; i < count; ++i) {
      std::memcpy(at, iov[i].iov_base, iov[i].iov_len);
      at += iov[i].iov_len;
    }
    lock.lock();
    if (c.pending.load(std::memory_order_relaxed) == 0) {
      c.lo = off;
      c.hi = off + bytes;
    } else {
      c.lo = std::min(c.lo, off);
      c.hi = std::max(c.hi, off + bytes);
    }
    c.pending.fetch_add(1, std::memory_order_release);
    jobs_.push_back(Job{&c, off, std::move(data), bytes});
    work_.notify_one();
  }

  void wait(WriteBack::Channel& c, std::uint64_t off, std::uint64_t n) {
    const std::uint64_t end = n > UINT64_MAX - off ? UINT64_MAX : off + n;
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return c.pending.load(std::memory_order_relaxed) == 0 || off >= c.hi || end <= c.lo; });
  }

  bool take_failure(WriteBack::Channel& c) {
    std::lock_guard lock(mutex_);
    bool f = c.failed;
    c.failed = false;
    return f;
  }

 private:
  static std::unique_ptr<char[]> gather(const ::iovec* iov, int count, std::size_t bytes) {
    std::unique_ptr<char[]> data(new char[std::max<std::size_t>(bytes, 1)]);
    char* at = data.get();
    for (int i = 0; i < count; ++i) {
      std::memcpy(at, iov[i].iov_base, iov[i].iov_len);
      at += iov[i].iov_len;
    }
    return data;
  }

  // Starts the thread on first use. False when it cannot run.
  bool start(std::unique_lock<std::mutex>&) {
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

  std::unique_ptr<char[]> take_buffer(std::unique_lock<std::mutex>& lock) {
    if (free_.empty() && made_ < WriteBack::kBuffers) {
      ++made_;
      return std::unique_ptr<char[]>(new char[WriteBack::kBufferSize]);
    }
    done_.wait(lock, [&] { return !free_.empty(); });
    std::unique_ptr<char[]> b = std::move(free_.back());
    free_.pop_back();
    return b;
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return !jobs_.empty(); });
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      bool ok = write_fully(job.channel->fd, job.off, job.data.get(), job.size);
      lock.lock();
      if (!ok) job.channel->failed = true;
      free_.push_back(std::move(job.data));
      job.channel->pending.fetch_sub(1, std::memory_order_release);
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;  // a job was queued
  std::condition_variable done_;  // a job finished (a buffer is free)
  std::deque<Job> jobs_;
  std::vector<std::unique_ptr<char[]>> free_;
  std::size_t made_ = 0;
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
  state().submit(c, off, iov, count, bytes);
}

void WriteBack::wait_range_slow(Channel& c, std::uint64_t off, std::uint64_t n) { state().wait(c, off, n); }

bool WriteBack::take_failure(Channel& c) { return state().take_failure(c); }

}  // namespace vx
