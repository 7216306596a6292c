#include "platform/report.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/background.hpp"

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/table.hpp"

namespace vx {
namespace {

ReportHandler& handler() {
  static ReportHandler h;
  return h;
}
// Each thread runs its own procedure (a step ahead of its turn runs on one).
thread_local const char* g_procedure = "VELTRAX";
std::atomic<bool> g_aborting{false};

[[noreturn]] void abort_run() {
  g_aborting = true;
  // Steps running ahead end first (asking nothing more), so that every
  // table is closed with all of its rows.
  background::stop_all();
  close_all_tables();
  files::flush_all();
  console::shutdown();
  std::fflush(nullptr);
  std::exit(2);
}

}  // namespace

ProcedureScope::ProcedureScope(const char* name) : previous_(g_procedure) { g_procedure = name; }
ProcedureScope::~ProcedureScope() { g_procedure = previous_; }
const char* current_procedure() { return g_procedure; }

void set_report_handler(ReportHandler h) { handler() = std::move(h); }

void raise(const Report& r) {
  // While the program is already ending after an abort, nothing more is asked.
  if (g_aborting) return;
  // A step running ahead of its turn reports in its turn.
  background::wait_turn();
  if (g_aborting) return;
  if (handler()) {
    if (handler()(r) == Choice::Abort) abort_run();
    return;
  }
  std::string title = "Error " + r.subsystem + "/" + std::to_string(r.code) + "  " + r.operation +
                      "  (procedure " + current_procedure() + ")";
  std::optional<int> key = console::show_report(title, r.words);
  for (;;) {
    if (!key) break;  // end of input: go on
    int k = *key;
    if (k == 'a' || k == 'A') {
      console::end_report();
      abort_run();
    }
    if (k == 'c' || k == 'C' || k == 13 || k == 27) break;
    key = console::inkey_wait();
  }
  console::end_report();
}

}  // namespace vx
