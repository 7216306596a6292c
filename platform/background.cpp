#include "platform/background.hpp"

#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace vx {

struct Background::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool turn = false;      // the step's reports may be shown
  bool ended = false;
  std::exception_ptr error;
  std::function<void()> step;
  std::thread thread;
  bool joined = false;
  bool inline_run = false;  // no thread: the step runs in its turn
};

namespace {

// The steps running on other threads, for an abort to wait for.
struct Running {
  std::mutex mutex;
  std::set<std::shared_ptr<Background::State>> steps;
};
Running& running() {
  static Running* r = new Running;
  return *r;
}

// The state of the step this thread runs (none on the main thread).
thread_local Background::State* t_step = nullptr;

void join(const std::shared_ptr<Background::State>& s) {
  {
    std::lock_guard lock(s->mutex);
    if (s->joined) return;
    s->joined = true;
  }
  if (s->thread.joinable()) s->thread.join();
  std::lock_guard lock(running().mutex);
  running().steps.erase(s);
}

}  // namespace

Background::Background(std::function<void()> step) : state_(std::make_shared<State>()) {
  std::shared_ptr<State> s = state_;
  s->step = std::move(step);
  {
    std::lock_guard lock(running().mutex);
    running().steps.insert(s);
  }
  try {
    s->thread = std::thread([s] {
      t_step = s.get();
      try {
        s->step();
      } catch (...) {
        s->error = std::current_exception();
      }
      std::lock_guard lock(s->mutex);
      s->ended = true;
      s->changed.notify_all();
    });
  } catch (const std::system_error&) {
    std::lock_guard lock(running().mutex);
    running().steps.erase(s);
    s->joined = true;
    s->inline_run = true;
  }
}

Background::~Background() {
  if (!state_->inline_run) {
    // Not finished (the program is unwinding): the step may report now.
    {
      std::lock_guard lock(state_->mutex);
      state_->turn = true;
      state_->changed.notify_all();
    }
    join(state_);
  }
}

void Background::finish() {
  if (state_->inline_run) {
    std::function<void()> step = std::move(state_->step);
    state_->step = nullptr;
    if (step) step();
    return;
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->turn = true;
    state_->changed.notify_all();
  }
  join(state_);
  if (state_->error) {
    std::exception_ptr e = state_->error;
    state_->error = nullptr;
    std::rethrow_exception(e);
  }
}

namespace background {

void wait_turn() {
  Background::State* s = t_step;
  if (!s) return;
  std::unique_lock lock(s->mutex);
  s->changed.wait(lock, [s] { return s->turn; });
}

void stop_all() {
  std::set<std::shared_ptr<Background::State>> steps;
  {
    std::lock_guard lock(running().mutex);
    steps = running().steps;
  }
  for (const auto& s : steps) {
    if (s.get() == t_step) continue;
    {
      std::lock_guard lock(s->mutex);
      s->turn = true;
      s->changed.notify_all();
    }
    join(s);
  }
}

}  // namespace background

}  // namespace vx
