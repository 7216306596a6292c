#include "platform/background.hpp"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "platform/console.hpp"

namespace vx {

struct Background::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::function<void()>> steps;
  std::size_t turns = 0;    // steps whose turn has come (may report)
  std::size_t ended = 0;    // steps run to their end
  std::size_t running = 0;  // the step the thread runs
  bool stopped = false;     // the thread has left (all done, or a throw)
  bool stopping = false;    // an abort: steps not begun do not begin
  std::exception_ptr error;
  std::thread thread;
  bool joined = false;
  bool inline_run = false;  // no thread: each step runs in its turn
  bool echo = false;        // console echo where the steps were started
};

namespace {

constexpr std::size_t kAll = static_cast<std::size_t>(-1);

// The steps running on other threads, for an abort to wait for.
struct Running {
  std::mutex mutex;
  std::set<std::shared_ptr<Background::State>> states;
};
Running& running() {
  static Running* r = new Running;
  return *r;
}

// The state this thread runs steps of (none on the main thread).
thread_local Background::State* t_state = nullptr;

void give_turns(Background::State& s, std::size_t turns) {
  std::lock_guard lock(s.mutex);
  if (turns > s.turns) s.turns = turns;
  s.changed.notify_all();
}

void join(const std::shared_ptr<Background::State>& s) {
  {
    std::lock_guard lock(s->mutex);
    if (s->joined) return;
    s->joined = true;
  }
  if (s->thread.joinable()) s->thread.join();
  std::lock_guard lock(running().mutex);
  running().states.erase(s);
}

void run_steps(const std::shared_ptr<Background::State>& s) {
  t_state = s.get();
  // The steps' lines go to files of their own, never to the ones the
  // screen's thread has on.
  console::ThreadLines lines(s->echo);
  for (std::size_t i = 0; i < s->steps.size(); ++i) {
    {
      std::lock_guard lock(s->mutex);
      if (s->stopping) break;
      s->running = i;
    }
    try {
      s->steps[i]();
    } catch (...) {
      std::lock_guard lock(s->mutex);
      s->error = std::current_exception();
      break;
    }
    std::lock_guard lock(s->mutex);
    s->ended = i + 1;
    s->changed.notify_all();
  }
  std::lock_guard lock(s->mutex);
  s->stopped = true;
  s->changed.notify_all();
}

}  // namespace

Background::Background(std::function<void()> step)
    : Background(std::vector<std::function<void()>>{std::move(step)}) {}

Background::Background(std::vector<std::function<void()>> steps) : state_(std::make_shared<State>()) {
  std::shared_ptr<State> s = state_;
  s->steps = std::move(steps);
  s->echo = console::echo();
  {
    std::lock_guard lock(running().mutex);
    running().states.insert(s);
  }
  try {
    s->thread = std::thread([s] { run_steps(s); });
  } catch (const std::system_error&) {
    std::lock_guard lock(running().mutex);
    running().states.erase(s);
    s->joined = true;
    s->inline_run = true;
  }
}

Background::~Background() {
  if (state_->inline_run) return;
  // Not all finished (the program is unwinding): the steps may report now.
  give_turns(*state_, kAll);
  join(state_);
}

void Background::finish() {
  State& s = *state_;
  if (s.inline_run) {
    if (s.ended < s.steps.size() && !s.error) {
      std::size_t i = s.ended++;
      s.steps[i]();
    }
    return;
  }
  std::size_t turn;
  {
    std::lock_guard lock(s.mutex);
    turn = s.turns < s.steps.size() ? s.turns + 1 : s.steps.size();
  }
  give_turns(s, turn);
  {
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.ended >= turn || s.stopped; });
    if (s.ended >= s.steps.size() || s.stopped) {
      lock.unlock();
      join(state_);
      lock.lock();
    }
    if (s.error) {
      std::exception_ptr e = s.error;
      s.error = nullptr;
      std::rethrow_exception(e);
    }
  }
}

namespace background {

void wait_turn() {
  Background::State* s = t_state;
  if (!s) return;
  std::unique_lock lock(s->mutex);
  s->changed.wait(lock, [s] { return s->turns > s->running; });
}

void stop_all() {
  std::set<std::shared_ptr<Background::State>> states;
  {
    std::lock_guard lock(running().mutex);
    states = running().states;
  }
  for (const auto& s : states) {
    if (s.get() == t_state) continue;
    {
      std::lock_guard lock(s->mutex);
      s->stopping = true;
    }
    give_turns(*s, kAll);
    join(s);
  }
}

}  // namespace background

}  // namespace vx
