// The start procedure: runs the import, overlays the cited journals on the
// user's base map `cited`, writes "cited.txt" and reports the Rao-Stirling
// diversity on the console and in "Rao.txt".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/background.hpp"

namespace vx::overlay {

void veltrax();          // the start procedure
// `cr1`: `cr` without deletion marks, its journals upper-cased. Needs only
// `cr`, so it may run ahead of its turn while the import ends.
void prepare_cr1();
// The cited journals of `cr1` grouped by their first 20 characters
// upper-cased, in key order, with the number of references in each group.
struct CitedGroups {
  std::string keys;               // the group keys one after another
  std::vector<std::size_t> ends;  // where each group's key ends in `keys`
  std::vector<long> sizes;
};
// Indexes `cr1` on the cited journal ("jcr") and counts its groups. Needs
// only `cr1`, so it may run ahead of its turn with `prepare_cr1`.
void count_cited(CitedGroups& groups);
// `overlay`, counting, blanking, "cited.txt". When `ahead` is given, the
// steps it runs are finished first; `counted`, when given, holds the count
// they made. Without it `cr1` is counted here (made first, without `ahead`).
void cited_overlay(Background* ahead = nullptr, const CitedGroups* counted = nullptr);
double diversity();      // Rao-Stirling diversity over `overlay`
void closing_report(double d);  // console report, "Rao.txt", final key wait

}  // namespace vx::overlay

namespace vx {
// Runs the program as a process: the start procedure, then every table is
// closed and one line break goes to the screen. Returns the exit code.
int run_program();
}  // namespace vx
