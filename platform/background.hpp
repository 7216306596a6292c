// Steps of the program run on a second thread, ahead of their turn.
//
// A step whose tables no step before it touches can run while those steps
// do. What the user sees must not change: the step's reports wait until its
// turn comes (`finish`, called where the step would have run), so they are
// shown after every report of the steps before it, one at a time, with the
// program waiting on the answer as it would. An abort elsewhere lets the
// step under way run to its end without asking anything (steps not begun do
// not begin), and then every table closes.
//
// A Background runs one or more steps, one after the other on one thread;
// each has its own turn (the first call of `finish` is the first step's
// turn, the next call the next step's). A step must use only its own tables
// (opened by it or handed to it) and must not draw on the screen. Its line
// output (alternate and printer files) is its thread's own, starting with
// the console echo found when the steps were started and both files off.
#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace vx {

class Background {
 public:
  // Starts the steps on a thread; when no thread can be started, each step
  // runs here in its turn instead.
  explicit Background(std::function<void()> step);
  explicit Background(std::vector<std::function<void()>> steps);
  // Lets the steps not finished report and waits for them.
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The next step's turn: its reports may now be shown. Waits until it has
  // ended. An exception a step threw is thrown here (the steps after it do
  // not run).
  void finish();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

namespace background {
// On a background thread: waits until the running step's turn (or an
// abort). Elsewhere: returns at once.
void wait_turn();
// For an abort: lets the step under way on every other background thread
// run to its end (its reports are no longer asked), starts no further step
// there, and waits for them.
void stop_all();
}  // namespace background

}  // namespace vx
