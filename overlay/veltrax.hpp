// The start procedure: runs the import, overlays the cited journals on the
// user's base map `cited`, writes "cited.txt" and reports the Rao-Stirling
// diversity on the console and in "Rao.txt".
#pragma once

#include "platform/background.hpp"

namespace vx::overlay {

void veltrax();          // the start procedure
// `cr1`: `cr` without deletion marks, its journals upper-cased. Needs only
// `cr`, so it may run ahead of its turn while the import ends.
void prepare_cr1();
// `overlay`, counting, blanking, "cited.txt". `cr1` is made first, or, when
// `cr1_ahead` is given, that step is finished first.
void cited_overlay(Background* cr1_ahead = nullptr);
double diversity();      // Rao-Stirling diversity over `overlay`
void closing_report(double d);  // console report, "Rao.txt", final key wait

}  // namespace vx::overlay

namespace vx {
// Runs the program as a process: the start procedure, then every table is
// closed and one line break goes to the screen. Returns the exit code.
int run_program();
}  // namespace vx
