// Line output to the screen, the alternate file and the printer file; the
// plain screen transcript, keys and the one-character field.
#include "platform/console.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "tests/support.hpp"

namespace {

namespace con = vx::console;
using vxt::read_file;

// Every test gets a fresh ScratchDir and a ReportLog for its whole run; log.reports collects the
// reports the console raises, and the tests count and inspect them.
class ConsoleTest : public ::testing::Test {
 protected:
  // Calling reset("") gives each test the same start: an empty transcript, no queued keys, both
  // files unnamed, both outputs off, echo on and the printer not held.
  void SetUp() override { reset(""); }
  // The console keeps its state between tests, so this closes both files, restores echo and hold,
  // detaches the test input and output and clears any injected write fault. A test that fails
  // partway then leaves nothing open or armed for the next one.
  void TearDown() override {
    con::set_alternate_file("");
    con::set_printer_file("");
    con::set_echo(true);
    con::hold_printer(false);
    con::use_test_io(nullptr, "");
    vx::files::inject_write_fault("", 0);
  }
  // Tests that loop over cases call this again between cases. The transcript is cleared and handed
  // over with the new keys, and the keys are queued as input in the order given.
  void reset(std::string_view keys) {
    screen.clear();
    con::use_test_io(&screen, keys);
    con::set_alternate_file("");
    con::set_printer_file("");
    con::set_alternate(false);
    con::set_printer(false);
    con::hold_printer(false);
    con::set_echo(true);
  }
  vxt::ScratchDir dir;
  vxt::ReportLog log;
  // With test input and output on, this holds everything that reaches the screen, and tests
  // compare it byte for byte.
  std::string screen;
};

// Each printed line writes its break first: LF in the alternate file, CR LF
// in the printer file; only a bare print leaves a break at the end.
TEST_F(ConsoleTest, LineOutputToEachFile) {
  struct Case {
    const char* what;
    std::function<void()> print;
    std::string alt, prn;
  };
  // In "two lines", each qout writes its break before its text, so the alternate file gets "\n"
  // "one" "\n" "two", with no break at the end. Only qout_bare leaves a trailing break ("bare
  // last"), and qqout adds to the current line with no break.
  std::vector<Case> cases = {
      {"two lines", [] { con::qout("one"); con::qout("two"); }, "\none\ntwo", "\r\none\r\ntwo"},
      {"bare last", [] { con::qout("a"); con::qout_bare(); }, "\na\n", "\r\na\r\n"},
      {"qqout appends", [] { con::qout("a"); con::qqout("b c"); }, "\nab c", "\r\nab c"},
      {"empty line", [] { con::qout(""); con::qout("x"); }, "\n\nx", "\r\n\r\nx"},
      {"nothing", [] {}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset("");
    // Each case runs twice: first with only the alternate file open, then with only the printer
    // file. Setting a name to "" closes the file, so read_file then sees everything written. A
    // bare name gains ".txt" or ".prn".
    con::set_alternate_file("alt");
    con::set_alternate(true);
    c.print();
    con::set_alternate_file("");
    con::set_printer_file("prn");
    con::set_printer(true);
    c.print();
    con::set_printer_file("");
    EXPECT_EQ(read_file("alt.txt"), c.alt);
    EXPECT_EQ(read_file("prn.prn"), c.prn);
    // Screen (echo on): the same as the alternate file, twice.
    EXPECT_EQ(screen, c.alt + c.alt);
  }
  EXPECT_TRUE(log.reports.empty());
}

// Both files are named "both", yet they stay separate as both.txt and both.prn. Echo is off, so
// the screen stays empty. While the printer is held, "held" reaches the alternate file but not the
// printer file. After the alternate is switched off, "printer only" goes to the printer file
// alone.
TEST_F(ConsoleTest, BothFilesAtOnceWithEchoOffAndHeldPrinter) {
  con::set_echo(false);
  con::set_alternate_file("both");
  con::set_printer_file("both");
  con::set_alternate(true);
  con::set_printer(true);
  con::qout("first");
  con::hold_printer(true);
  con::qout("held");
  con::hold_printer(false);
  con::qout("last");
  con::set_alternate(false);
  con::qout("printer only");
  con::set_alternate_file("");
  con::set_printer_file("");
  // Closing writes nothing more, and output after it goes nowhere.
  con::set_alternate(true);
  con::set_printer(true);
  con::qout("after close");
  EXPECT_EQ(read_file("both.txt"), "\nfirst\nheld\nlast");
  EXPECT_EQ(read_file("both.prn"), "\r\nfirst\r\nlast\r\nprinter only");
  EXPECT_EQ(screen, "");
}

// Surrounding blanks are trimmed, and the extension is added only when the name has none. The dot
// in the directory "sub.d" does not count as one, so "sub.d/name" becomes "sub.d/name.txt".
TEST_F(ConsoleTest, FileNaming) {
  // The directory must exist, or the "sub.d/name" case would fail to open.
  std::filesystem::create_directory("sub.d");
  struct Case {
    std::string given, alt_file, prn_file;
  };
  std::vector<Case> cases = {
      {"rep", "rep.txt", "rep.prn"},
      {"  rep  ", "rep.txt", "rep.prn"},
      {" Rao.txt ", "Rao.txt", "Rao.txt"},
      {"wc10.vec", "wc10.vec", "wc10.vec"},
      {"sub.d/name", "sub.d/name.txt", "sub.d/name.prn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    con::set_echo(false);
    con::set_alternate_file(c.given);
    con::set_alternate(true);
    con::qout("A");
    con::set_alternate_file("");
    EXPECT_EQ(read_file(c.alt_file), "\nA");
    // The file is removed so the next case cannot read output left over from this one.
    std::filesystem::remove(c.alt_file);
    con::set_printer_file(c.given);
    con::set_printer(true);
    con::qout("P");
    // A name of blanks only closes the printer file just as "" does, since the name is trimmed
    // first.
    con::set_printer_file("   ");
    EXPECT_EQ(read_file(c.prn_file), "\r\nP");
    std::filesystem::remove(c.prn_file);
  }
  EXPECT_TRUE(log.reports.empty());
}

// Naming a file creates it at once and empties it, before anything is written to it.
TEST_F(ConsoleTest, NamingAFileClosesThePreviousAndEmptiesTheNew) {
  vxt::write_file("again.txt", "old content of an earlier run");
  con::set_alternate_file("again");
  con::set_alternate_file("");
  EXPECT_EQ(read_file("again.txt"), "");

  con::set_echo(false);
  con::set_alternate_file("a");
  con::set_alternate(true);
  con::qout("x");
  con::set_alternate_file("b");   // alternate output stays on
  con::qout("y");
  con::set_alternate_file("");    // and this switches it off
  // The alternate output is off here, so c.txt is created empty and "not written" never reaches
  // it.
  con::set_alternate_file("c");
  con::qout("not written");
  con::set_alternate_file("");
  EXPECT_EQ(read_file("a.txt"), "\nx");
  EXPECT_EQ(read_file("b.txt"), "\ny");
  EXPECT_EQ(read_file("c.txt"), "");
}

// The directory "nodir" does not exist, so both opens fail. Each failure raises one report whose
// operation names the command and whose file carries the trimmed name with its extension. Later
// output to the failed file raises nothing more, and echo still puts it on the screen.
TEST_F(ConsoleTest, OpenFailureRaises101AndDropsOutput) {
  con::set_alternate_file("nodir/x");
  con::set_alternate(true);
  con::qout("dropped");
  con::set_printer_file(" nodir/p ");
  con::set_printer(true);
  con::qout("dropped");
  ASSERT_EQ(log.reports.size(), 2u);
  const vx::Report& a = log.reports[0];
  EXPECT_EQ(a.subsystem, "IO");
  EXPECT_EQ(a.code, 101);
  EXPECT_EQ(a.operation, "SET ALTERNATE");
  EXPECT_EQ(a.words, "Open error;file 'nodir/x.txt'");
  EXPECT_EQ(a.file, "nodir/x.txt");
  EXPECT_EQ(log.reports[1].code, 101);
  EXPECT_EQ(log.reports[1].operation, "SET PRINTER");
  EXPECT_EQ(log.reports[1].words, "Open error;file 'nodir/p.prn'");
  EXPECT_EQ(screen, "\ndropped\ndropped");
}

// The injected fault gives big.txt a budget of 10 bytes. The first line needs 21 bytes ("\n" plus
// 20), so it is refused and reported with 104. "more" is dropped without a second report.
// Reopening the file counts as a new file, so it gets one report of its own.
TEST_F(ConsoleTest, FullDiskOnTheAlternateFileReportsOnce) {
  vx::files::inject_write_fault("big.txt", 10);
  con::set_echo(false);
  con::set_alternate_file("big");
  con::set_alternate(true);
  con::qout("twenty bytes of text");
  con::qout("more");
  con::set_alternate_file("");
  con::set_alternate_file("big");  // a new file: its own report
  con::set_alternate(true);
  con::qout("again");
  con::set_alternate_file("");
  ASSERT_EQ(log.reports.size(), 2u);
  for (const vx::Report& r : log.reports) {
    EXPECT_EQ(r.code, 104);
    EXPECT_EQ(r.operation, "SET ALTERNATE");
    EXPECT_EQ(r.words, "Write error;file 'big.txt'");
  }
}

// The opening dialogue with "data.txt" missing, answered by a key, a "y",
// an Esc and an "n", as a plain transcript.
TEST_F(ConsoleTest, PlainTranscriptOfADialogue) {
  // The keys are taken in order. wait_key uses "k", and the field reads "y". Esc keeps the
  // previous answer "y", and "n" ends the loop, which gives the answers y, y, n.
  reset("k" "y" "\x1b" "n");
  con::clear();
  con::qout("");
  con::qout("Line one.");
  con::wait_key("Any key >");
  con::clear();
  char answer = ' ';
  std::vector<char> answers;
  for (;;) {
    con::devout(10, 10, " There is no file data.txt");
    con::devout(11, 10, " Retry? (Y/N) ");
    std::optional<char> a = con::read_char_field(11, 25, answer);
    ASSERT_TRUE(a.has_value());
    answer = *a;
    answers.push_back(answer);
    if (answer == 'n' || answer == 'N') break;
  }
  EXPECT_EQ(answers, (std::vector<char>{'y', 'y', 'n'}));
  // Each devout at row 10 or 11 starts a new transcript line. Going back up to row 10 also breaks
  // the line, so the question appears three times. clear and the field's own input add nothing to
  // the transcript.
  const std::string ask = "\n There is no file data.txt\n Retry? (Y/N) ";
  EXPECT_EQ(screen, "\n\nLine one.\nAny key >" + ask + ask + ask);
  // The Esc key is read but never echoed.
  EXPECT_EQ(screen.find('\x1b'), std::string::npos);
}

// In the plain transcript, any change of position to the left or to another row becomes a single
// "\n", while moving right on the same row appends directly.
TEST_F(ConsoleTest, PlainPositioningBecomesOneLineBreak) {
  con::clear();
  con::devout(2, 0, "ab");
  con::devout(2, 5, "cd");   // further right on the same row: no break
  con::devout(2, 0, "x");    // back to the left: a new line
  con::setpos(7, 0);
  con::qout("q");
  con::setpos(5, 0);
  con::devout(5, 0, "z");    // the output line holds row 8's "q"
  EXPECT_EQ(screen, "\nabcd\nx\nq\nz");
  // After "z" is written at column 0 of row 5, the cursor stands at row 5, column 1.
  EXPECT_EQ(con::row(), 5);
  EXPECT_EQ(con::col(), 1);
}

// The closing report: where its lines land, what reaches "Rao.txt", and
// that the block printed with the printer held stays off the printer file.
TEST_F(ConsoleTest, ClosingReportRowsAndFile) {
  // The printer is held while the nine lines are printed, then switched off, so temp.txt stays
  // empty. clear_row(1, 1) leaves the cursor on row 1, and each qout moves down one row: 1 + 9 =
  // 10.
  reset(" ");
  con::set_printer_file("temp.txt");
  con::set_printer(true);
  con::set_echo(true);
  con::clear();
  con::clear_row(1, 1);
  con::hold_printer(true);
  for (int i = 0; i < 9; ++i) con::qout(i == 1 ? "   into VOSViewer. " : "");
  con::hold_printer(false);
  con::set_printer(false);
  EXPECT_EQ(con::row(), 10);
  con::clear_row(15, 1);
  // "Rao.txt" already has an extension, so it is used as given.
  con::set_alternate_file("Rao.txt");
  con::set_alternate(true);
  con::qout(" Rao-Stirling diversity is: 0.0000");
  EXPECT_EQ(con::row(), 16);
  // qout_bare adds the trailing "\n", so the file gets 1 + 34 + 1 = 36 bytes. The alternate output
  // is then switched off before the note line, which goes to the screen only.
  con::qout_bare();
  con::set_alternate(false);
  con::set_alternate_file("");
  con::qout(" (This is also written to the file 'rao.txt'.) ");
  EXPECT_EQ(con::row(), 18);
  con::qout_bare();
  con::qout(" Press any key ... > ");
  // Rows 16 to 20 follow one per qout and qout_bare. The prompt " Press any key ... > " is 21
  // characters long, so the column ends at 21.
  EXPECT_EQ(con::row(), 20);
  EXPECT_EQ(con::col(), 21);
  EXPECT_EQ(con::inkey_wait(), std::optional<int>(' '));
  con::set_printer_file("");
  EXPECT_EQ(read_file("Rao.txt"), "\n Rao-Stirling diversity is: 0.0000\n");
  EXPECT_EQ(read_file("Rao.txt").size(), 36u);
  EXPECT_EQ(read_file("temp.txt"), "");
}

// The wait prompt starts a new screen line but never reaches the alternate file. With echo off it
// is not shown at all, yet the key is still taken.
TEST_F(ConsoleTest, WaitPromptGoesToTheScreenOnly) {
  reset("ab");
  con::set_alternate_file("alt");
  con::set_alternate(true);
  con::qout("text");
  con::wait_key("Any key >");
  con::set_echo(false);
  con::wait_key("Not shown >");
  con::set_alternate_file("");
  EXPECT_EQ(read_file("alt.txt"), "\ntext");
  EXPECT_EQ(screen, "\ntext\nAny key >");
  EXPECT_EQ(con::inkey_wait(), std::nullopt);  // both keys were taken
}

TEST_F(ConsoleTest, KeysAndTheEndOfInput) {
  // The string is split after "\x1b" so that the hex escape does not absorb the "a". Both CR and
  // LF read as 13.
  reset("\r\n\x1b" "a");
  EXPECT_EQ(con::inkey_wait(), std::optional<int>(13));
  EXPECT_EQ(con::inkey_wait(), std::optional<int>(13));
  EXPECT_EQ(con::inkey_wait(), std::optional<int>(27));
  EXPECT_EQ(con::inkey_wait(), std::optional<int>('a'));
  // Once input has run out, each wait returns at once: the field gives nullopt, wait_key returns,
  // and show_report gives no answer.
  EXPECT_EQ(con::inkey_wait(), std::nullopt);
  EXPECT_EQ(con::read_char_field(11, 25, 'y'), std::nullopt);
  con::wait_key("Any key >");  // returns at the end of input
  EXPECT_EQ(con::show_report("Error IO/104  FWRITE", "Write error;file 'x'"), std::nullopt);

  // The field: Enter and Esc keep the answer, control keys are passed over.
  reset("\r" "\x1b" "\t" "N");
  EXPECT_EQ(con::read_char_field(11, 25, 'y'), std::optional<char>('y'));
  EXPECT_EQ(con::read_char_field(11, 25, 'y'), std::optional<char>('y'));
  EXPECT_EQ(con::read_char_field(11, 25, ' '), std::optional<char>('N'));
  // The transcript was cleared by reset, and the field reads since then have written nothing to
  // it.
  EXPECT_EQ(screen, "");
}

TEST_F(ConsoleTest, PlainReportAndItsAnswer) {
  // The report shows its title and words joined by ": ", then the Abort/Continue line. The key
  // pressed comes back as the answer, and end_report closes the report with a line break.
  reset("c");
  EXPECT_EQ(con::show_report("Error IO/101  SET ALTERNATE", "Open error;file 'x.txt'"),
            std::optional<int>('c'));
  con::end_report();
  EXPECT_EQ(screen,
            "\nError IO/101  SET ALTERNATE: Open error;file 'x.txt'\n"
            "A = Abort    C = Continue\n");
}

// Real standard input at its end: every wait returns at once, for good.
TEST_F(ConsoleTest, RealInputAtEndNeverBlocks) {
  // Standard input is saved and replaced by /dev/null. Passing nullptr to use_test_io then makes
  // the console read real input, which is already at its end.
  int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  int null_fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(null_fd, 0);
  ::dup2(null_fd, 0);
  ::close(null_fd);
  con::use_test_io(nullptr, "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(con::inkey_wait(), std::nullopt);
  EXPECT_EQ(con::inkey_wait(), std::nullopt);
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(con::inkey_wait(), std::nullopt);  // remembered, stdin not read again
  // The time bound shows that none of the three waits blocked.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
