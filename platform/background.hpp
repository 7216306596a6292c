// A step of the program run on a second thread, ahead of its turn.
//
// A step whose tables no step before it touches can run while those steps
// do. What the user sees must not change: the step's reports wait until its
// turn comes (`finish`, called where the step would have run), so they are
// shown after every report of the steps before it, one at a time, with the
// program waiting on the answer as it would. An abort elsewhere lets the
// step run to its end without asking anything, and then every table closes.
//
// The step must use only its own tables (opened by it or handed to it) and
// must not draw on the screen before its turn.
#pragma once

#include <functional>
#include <memory>

namespace vx {

class Background {
 public:
  // Starts `step` on a thread; runs it here and now when no thread can be
  // started (it then reports in its turn anyway, being in its turn).
  explicit Background(std::function<void()> step);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The step's turn: its reports may now be shown. Waits until it has ended;
  // an exception it threw is thrown here.
  void finish();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

namespace background {
// On a background thread: waits until the step's turn (or an abort).
// Elsewhere: returns at once.
void wait_turn();
// Lets every background step but the calling one run to its end (its
// reports are no longer asked) and waits for them.
void stop_all();
}  // namespace background

}  // namespace vx
