// The start procedure: runs the import, overlays the cited journals on the
// user's base map `cited`, writes "cited.txt" and reports the Rao-Stirling
// diversity on the console and in "Rao.txt".
#pragma once

namespace vx::overlay {

void veltrax();          // the start procedure
void cited_overlay();    // `cr1`, `overlay`, counting, blanking, "cited.txt"
double diversity();      // Rao-Stirling diversity over `overlay`
void closing_report(double d);  // console report, "Rao.txt", final key wait

}  // namespace vx::overlay

namespace vx {
// Runs the program as a process: the start procedure, then every table is
// closed and one line break goes to the screen. Returns the exit code.
int run_program();
}  // namespace vx
