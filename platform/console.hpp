// The console: a screen of rows and columns counted from 0 at the top left,
// line output that can go to the screen, the alternate file and the printer
// file at once, key waits and the one-character input field.
//
// On a terminal the screen is drawn with cursor positioning. When standard
// output is not a terminal the same output is written as plain text with no
// escape codes: positioning becomes line breaks. Keys come from standard
// input; at its end every wait goes on and the input field gives up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vx::console {

bool is_terminal();

// Screen.
void clear();                                  // `scroll()`: whole screen, cursor to 0,0
void clear_row(int row, int col);              // `scroll(r,c,r)`: from col to end of row
void setpos(int row, int col);                 // `setpos`
void devout(int row, int col, std::string_view text);   // text at a place (screen only)
int row();
int col();

// Line output (`qout`): a line break, then the text, to every place that is
// on: the screen while console echo is on, the alternate file while the
// alternate output is on, the printer file while printer output is on.
void qout(std::string_view text);
void qout_bare();                              // the line break alone
// Writes text without a line break to the places that are on (`qqout`).
void qqout(std::string_view text);

void set_echo(bool on);                        // console echo
bool echo();

// Alternate file: naming a file closes the previous one, trims blanks, adds
// ".txt" when the name has no extension and creates it anew. An empty name
// closes it and switches the alternate output off.
void set_alternate_file(std::string_view name);
void set_alternate(bool on);
// Printer file: the same with ".prn"; its line break is CR LF.
void set_printer_file(std::string_view name);
void set_printer(bool on);
// Holds printer output off while a block of fixed text lines is printed.
void hold_printer(bool hold);

// Keys. `inkey(0)`: waits for one key; nullopt at end of input.
std::optional<int> inkey_wait();
// `__wait`: while echo is on, a line break and the prompt to the screen, then
// one key. Returns at end of input too.
void wait_key(std::string_view prompt);
// One-character input field at (row, col) showing `current`. Ends with the
// first character typed, Enter or Esc (Esc keeps `current`). nullopt at end
// of input.
std::optional<char> read_char_field(int row, int col, char current);

// Shows the error box (terminal) or writes the report to standard error, and
// returns the key the user answered with (nullopt at end of input).
std::optional<int> show_report(const std::string& title, const std::string& body);
// Takes the error box away again: the screen rows under it are drawn as they
// were and the cursor goes back where it stood. Nothing in plain mode.
void end_report();

// Closes the line-output files; leaves the terminal as it found it. Called at
// the end of the process, and before an abort exit.
void shutdown();

struct Lines;
// For its lifetime, the calling thread writes its lines (console echo, the
// alternate file, the printer file) apart from every other thread: a step
// running on another thread neither writes into the files the screen's
// thread has on, nor switches them. It starts with the echo given and both
// files off; its files close with it.
class ThreadLines {
 public:
  explicit ThreadLines(bool echo);
  ~ThreadLines();
  ThreadLines(const ThreadLines&) = delete;
  ThreadLines& operator=(const ThreadLines&) = delete;

 private:
  std::unique_ptr<Lines> lines_;
  Lines* outer_;
};

// Tests: route the screen to a buffer and keys from a string.
void use_test_io(std::string* screen_out, std::string_view keys);

}  // namespace vx::console
