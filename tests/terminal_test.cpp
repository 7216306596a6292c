// The program on a real terminal: the retry dialogue when "data.txt" is
// missing and the screen of the closing report, read back through tmux.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.hpp"
#include "tests/overlay_support.hpp"
#include "tests/support.hpp"

namespace {

using vxt::read_file;

// Runs the shell's `command -v`, which exits 0 only when tmux is found on the PATH; SetUp skips
// every test otherwise.
bool have_tmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

// The exit status is dropped on purpose, so a failed tmux call surfaces later as a `wait_text`,
// `wait_for` or `wait_rc` that times out.
void sh(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  (void)rc;
}

// Returns the command's standard output read in 4096-byte chunks until end of file. Standard error
// is not captured, and the result is empty if `popen` fails.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// One tmux server of our own (its own socket), running the program in an
// 80 x 25 window; the server goes when the object does.
class Terminal {
 public:
  // The socket name joins the process id with a per-process serial. Test processes running at
  // once, or several Terminals in one process, therefore never share a server. The session starts
  // in `dir`, so the `rc.txt` written by `echo $?` lands there for `wait_rc` to read.
  explicit Terminal(const vxt::fs::path& dir) {
    static int serial = 0;
    sock_ = (vxt::fs::temp_directory_path() /
             ("vx-overlay-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + ".sock"))
                .string();
    std::string cmd = "'" + std::string(VX_BINARY) + "'; echo $? > rc.txt";
    sh(tmux() + " new-session -d -x 80 -y 25 -c '" + dir.string() + "' \"" + cmd + "\"");
  }
  // Killing the server also ends the program if it is still waiting for a key. The `error_code`
  // overload of `remove` keeps a missing socket file from throwing inside the destructor.
  ~Terminal() {
    sh(tmux() + " kill-server >/dev/null 2>&1");
    std::error_code ec;
    vxt::fs::remove(sock_, ec);
  }

  // Splits the captured pane on newlines, dropping any text after the last one. It then resizes to
  // exactly 25 rows, so `rows[0]` to `rows[24]` can always be indexed even when tmux printed fewer
  // rows or nothing at all.
  std::vector<std::string> screen() {
    std::string all = run(tmux() + " capture-pane -p 2>/dev/null");
    std::vector<std::string> rows;
    std::size_t from = 0;
    for (std::size_t nl; (nl = all.find('\n', from)) != std::string::npos; from = nl + 1)
      rows.push_back(all.substr(from, nl - from));
    rows.resize(25);
    // `trim` strips trailing blanks only. Empty rows therefore compare equal to "", while the
    // leading indentation the row checks rely on is kept.
    for (auto& r : rows) r = std::string(vx::text::trim(r));
    return rows;
  }
  // Gives the zero-based column and row of the cursor, or -1, -1 when the tmux output cannot be
  // parsed.
  std::pair<int, int> cursor() {
    int x = -1, y = -1;
    std::sscanf(run(tmux() + " display -p '#{cursor_x} #{cursor_y}'").c_str(), "%d %d", &x, &y);
    return {x, y};
  }
  // `-l` sends the characters literally rather than as tmux key names. The text is wrapped in
  // single quotes for the shell.
  void keys(const std::string& k) { sh(tmux() + " send-keys -l '" + k + "'"); }

  // Waits until the screen satisfies `ok`; false after ten seconds.
  bool wait_for(const std::function<bool(const std::vector<std::string>&)>& ok) {
    // Polls the screen about every 50 ms against a steady-clock deadline, so changes to the wall
    // clock cannot stretch or cut the ten seconds.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      if (ok(screen())) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Succeeds as soon as any trimmed row contains `text` anywhere within it.
  bool wait_text(const std::string& text) {
    return wait_for([&](const std::vector<std::string>& rows) {
      for (const auto& r : rows)
        if (r.find(text) != std::string::npos) return true;
      return false;
    });
  }

 private:
  // `-f /dev/null` keeps any user tmux configuration from changing the window or keys. `-S` points
  // every call at this object's private server.
  std::string tmux() const { return "tmux -f /dev/null -S '" + sock_ + "'"; }
  std::string sock_;
};

// The file only counts once it ends in the newline that `echo` writes after the digits, so a
// partly written `rc.txt` is never taken as the status. The string "timeout" can never equal a
// number, so a stuck program fails the comparison with a readable value.
std::string wait_rc(const vxt::fs::path& dir) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    std::string rc = read_file(dir / "rc.txt");
    if (!rc.empty() && rc.back() == '\n') return rc.substr(0, rc.size() - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "timeout";
}

// `compare` clamps the count to the length of `s`, so a prefix longer than `s` fails instead of
// overrunning.
bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
// The size guard is needed: otherwise `s.size() - p.size()` would wrap around as an unsigned
// value.
bool ends_with(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    // Two journals cited once each, at opposite corners of the map: 0.5.
    vxt::write_base_map("cited", {{1, "J Appl Widgets", "Journal of Applied Widgets", 0, 0, 7},
                                  {2, "Gadget Lett", "Gadget Letters", 2.3844, 1.6491, 2}});
    // The cited names are upper-case forms of the two abbreviations written to the map just above.
    vxt::write_cr({"J APPL WIDGETS", "GADGET LETT"});
  }
  vxt::ScratchDir dir;
};

// No "data.txt": the user declines the retry, the overlay runs on the
// tables in the directory and the closing report fills the screen.
TEST_F(TerminalTest, ClosingReportScreen) {
  Terminal term(dir.path());
  ASSERT_TRUE(term.wait_text("Any key >"));
  term.keys("x");
  ASSERT_TRUE(term.wait_text("Retry? (Y/N)"));
  term.keys("n");
  // Capturing only after the final prompt appears ensures the whole report has been drawn.
  ASSERT_TRUE(term.wait_text(" Press any key ... >"));

  std::vector<std::string> rows = term.screen();
  EXPECT_EQ(rows[3], "   The output is contained in a file \"cited.txt\" which can be read");
  EXPECT_EQ(rows[4], "   into VOSViewer.");
  EXPECT_TRUE(starts_with(rows[6], "   VOsViewer is freely available at ")) << rows[6];
  EXPECT_TRUE(ends_with(rows[6], " .")) << rows[6];
  EXPECT_EQ(rows[8], "   The basemap (for all journals) can be downloaded at");
  EXPECT_TRUE(starts_with(rows[9], "   ")) << rows[9];
  EXPECT_TRUE(ends_with(rows[9], "/zidirozu11/cited_all.txt .")) << rows[9];
  EXPECT_EQ(rows[16], " Rao-Stirling diversity is: 0.5000");
  EXPECT_EQ(rows[18], " (This is also written to the file 'rao.txt'.)");
  EXPECT_EQ(rows[20], " Press any key ... >");
  // Every row the checks above do not name must be blank once trailing blanks are trimmed.
  for (int r : {0, 1, 2, 5, 7, 10, 11, 12, 13, 14, 15, 17, 19, 21, 22, 23, 24})
    EXPECT_EQ(rows[static_cast<std::size_t>(r)], "") << "row " << r;
  // " Press any key ... >" is 20 characters wide, filling columns 0 to 19. Column 21 puts the
  // cursor one blank past the `>`, on row 20.
  EXPECT_EQ(term.cursor(), std::make_pair(21, 20));

  term.keys("x");
  // The key press ends the program, and its exit status must be 0.
  EXPECT_EQ(wait_rc(dir.path()), "0");
  EXPECT_EQ(read_file(dir / "Rao.txt"), "\n Rao-Stirling diversity is: 0.5000\n");
  // Only the header line is pinned; the rows after it are not checked.
  EXPECT_TRUE(starts_with(read_file(dir / "cited.txt"), "id,label,description,x,y,normalized weight,cluster\n"));
}

// "y" while "data.txt" is still missing asks again, showing the answer in
// the field; "n" then gives up at once.
TEST_F(TerminalTest, RetryAsksAgainWhileDataIsMissing) {
  Terminal term(dir.path());
  ASSERT_TRUE(term.wait_text("Any key >"));
  term.keys("x");
  ASSERT_TRUE(term.wait_text("Retry? (Y/N)"));
  term.keys("y");
  // Row 11 must be longer than 25 characters before it is indexed. The wait ends when the echoed
  // answer appears in column 25.
  ASSERT_TRUE(term.wait_for([](const std::vector<std::string>& rows) {
    return rows[11].size() > 25 && rows[11][25] == 'y';
  }));
  std::vector<std::string> rows = term.screen();
  EXPECT_EQ(rows[10], std::string(10, ' ') + " There is no file data.txt");
  // Ten blanks plus " Retry? (Y/N) " make up the first 24 columns.
  EXPECT_EQ(rows[11].substr(0, 24), std::string(10, ' ') + " Retry? (Y/N) ");
  // The cursor stays on the retry line while the program waits for the next answer.
  EXPECT_EQ(term.cursor().second, 11);
  // The overlay has not run yet, so no output file can exist.
  EXPECT_FALSE(vxt::fs::exists(dir / "cited.txt"));

  // Even after a repeated retry, "n" still leads straight to the closing report.
  term.keys("n");
  ASSERT_TRUE(term.wait_text(" Press any key ... >"));
  term.keys("x");
  EXPECT_EQ(wait_rc(dir.path()), "0");
}

}  // namespace
