// Error reports of the runtime. Every failure the runtime detects is shown to
// the user with its kind, number, operation and words; the user then aborts
// the program (exit code 2) or goes on, and the operation continues the way
// its caller documents (cut text stored, field left blank, nothing written).
#pragma once

#include <functional>
#include <string>

namespace vx {

struct Report {
  std::string subsystem;    // "DBFIDX", "DBFNTX", "TERM", "IO", ...
  int code = 0;             // error number
  std::string operation;    // "FieldPut()", "COPY TO", "dbCreate()", ...
  std::string words;        // description; ';' separates the lines of the box
  std::string file;         // file involved, if any
};

enum class Choice { Abort, GoOn };

// Shows the report and returns only when the user goes on. When the user
// aborts, every open table and file is flushed and closed and the process ends
// with exit code 2. At end of input the choice is to go on.
void raise(const Report& r);

// The procedure being run, named in reports ("ISI", "GENERATE", ...).
class ProcedureScope {
 public:
  explicit ProcedureScope(const char* name);
  ~ProcedureScope();
  ProcedureScope(const ProcedureScope&) = delete;
  ProcedureScope& operator=(const ProcedureScope&) = delete;
 private:
  const char* previous_;
};
const char* current_procedure();

// Replaces the interactive choice (tests). The handler sees every report and
// returns the choice; nullptr restores the console dialogue.
using ReportHandler = std::function<Choice(const Report&)>;
void set_report_handler(ReportHandler h);


}  // namespace vx
