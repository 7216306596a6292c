// Work done on other threads: writes handed to the write-behind thread, a
// table opened again in its own area, and steps run ahead of their turn,
// whose reports still come in the order of the steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "import/import.hpp"
#include "platform/background.hpp"
#include "platform/blockfile.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"
#include "tests/support.hpp"

namespace {

namespace fs = std::filesystem;
using vxt::read_file;

// Bytes that differ at every offset and from one pass to the next.
std::string pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u ^ seed;
  for (std::size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s[i] = static_cast<char>(x);
  }
  return s;
}

// --- write-behind -----------------------------------------------------------

TEST(WriteBehind, ReadsSeeEveryWriteHandedOver) {
  vxt::ScratchDir dir;
  // Far more than the cache holds: most of it leaves through the
  // write-behind thread while later pages are still being written.
  const std::size_t size = 24u << 20;
  const std::string a = pattern(size, 1), b = pattern(size, 2);
  vx::BlockFile f;
  ASSERT_TRUE(f.create("wb.bin"));
  for (std::size_t off = 0; off < size; off += 100000)
    f.write(off, a.data() + off, std::min<std::size_t>(100000, size - off));
  // Rewritten at once, in another order: the later bytes must win even
  // though the first ones may still be in flight.
  for (std::size_t off = size; off > 0;) {
    std::size_t n = std::min<std::size_t>(77777, off);
    off -= n;
    f.write(off, b.data() + off, n);
  }
  // Read back through the same file (pages evicted long ago come from disk)
  // in a walk and at scattered places.
  std::string back(size, '\0');
  for (std::size_t off = 0; off < size; off += 65536)
    f.read(off, back.data() + off, std::min<std::size_t>(65536, size - off));
  EXPECT_TRUE(back == b) << "the walk read stale bytes";
  for (std::size_t off : {std::size_t{0}, std::size_t{4095}, size / 3, size / 2 + 7, size - 10}) {
    char c[10];
    f.read(off, c, std::min<std::size_t>(10, size - off));
    EXPECT_EQ(std::string(c, std::min<std::size_t>(10, size - off)), b.substr(off, 10)) << "at " << off;
  }
  f.close();
  EXPECT_TRUE(read_file("wb.bin") == b) << "the file differs";
}

TEST(WriteBehind, ShrinkingWaitsForWritesInFlight) {
  vxt::ScratchDir dir;
  const std::string a = pattern(8u << 20, 3);
  vx::BlockFile f;
  ASSERT_TRUE(f.create("cut.bin"));
  f.write(0, a.data(), a.size());
  f.flush();  // everything handed over
  f.resize(1000);
  f.close();
  EXPECT_TRUE(read_file("cut.bin") == a.substr(0, 1000));
}

TEST(WriteBehind, RefusedWriteIsReportedOnceAndTheRestIsKept) {
  vxt::ScratchDir dir;
  vxt::ReportLog log;
  vx::files::inject_write_fault("full.bin", 4u << 20);
  const std::string a = pattern(12u << 20, 4);
  {
    vx::BlockFile f;
    ASSERT_TRUE(f.create("full.bin"));
    f.write(0, a.data(), a.size());
    f.close();
  }
  vx::files::inject_write_fault("", 0);
  ASSERT_EQ(log.reports.size(), 1u);
  EXPECT_EQ(log.reports[0].code, 104);
  EXPECT_EQ(log.reports[0].words, "Write error;file 'full.bin'");
  const std::string on_disk = read_file("full.bin");
  ASSERT_GE(on_disk.size(), 2u << 20);
  EXPECT_TRUE(on_disk == a.substr(0, on_disk.size())) << "the bytes the disk took differ";
}

// --- a table opened again in its own area ------------------------------------

// The same appends and stores, once reopening the table in its area and once
// closing it and opening it again: the same file.
TEST(ReopenInPlace, SameBytesAsCloseAndOpen) {
  vxt::ScratchDir dir;
  vxt::ReportLog log;
  auto run = [](const std::string& name, bool explicit_close) {
    ASSERT_TRUE(vx::Table::create(name, {{"nr", "c", 8, 0}, {"n", "n", 4, 0}}));
    vx::Table t(3);
    for (int round = 0; round < 40; ++round) {
      if (explicit_close) t.close();
      ASSERT_TRUE(t.use(name));
      EXPECT_EQ(t.recno(), 1u);
      for (int i = 0; i <= round % 3; ++i) {
        t.append_blank();
        t.put("nr", "n" + std::to_string(round));
        t.put("n", static_cast<double>(i));
      }
      t.go_top();
      t.put("n", static_cast<double>(round));  // a store on the first row
    }
    t.close();
  };
  run("kept", false);
  run("fresh", true);
  EXPECT_EQ(vxt::masked_table("kept.dbf"), vxt::masked_table("fresh.dbf"));
  EXPECT_TRUE(log.reports.empty());
}

TEST(ReopenInPlace, AFileReplacedOnDiskIsOpenedAnew) {
  vxt::ScratchDir dir;
  vxt::ReportLog log;
  ASSERT_TRUE(vx::Table::create("a", {{"nr", "c", 8, 0}}));
  ASSERT_TRUE(vx::Table::create("b", {{"other", "c", 3, 0}}));
  vx::Table t(1);
  ASSERT_TRUE(t.use("a"));
  t.append_blank();
  t.put("nr", "x");
  // Another file takes the name while the table is open.
  fs::rename("b.dbf", "a.dbf");
  ASSERT_TRUE(t.use("a"));
  EXPECT_GE(t.field("other"), 0);
  EXPECT_EQ(t.field("nr"), -1);
  t.close();
  EXPECT_TRUE(log.reports.size() <= 1u);  // the missing field's report
}

// --- steps ahead of their turn -----------------------------------------------

TEST(Background, ReportsWaitForTheTurnAndComeAfterEarlierOnes) {
  vxt::ReportLog log;
  std::atomic<bool> raised{false};
  vx::Background step([&] {
    vx::ProcedureScope scope("AHEAD");
    raised = true;
    vx::raise(vx::Report{"IO", 2, "AHEAD", "from the step", ""});
    vx::raise(vx::Report{"IO", 3, "AHEAD", "again", ""});
  });
  while (!raised) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(log.reports.empty()) << "a report came before its turn";
  vx::raise(vx::Report{"IO", 1, "HERE", "from the steps before", ""});
  step.finish();
  ASSERT_EQ(log.reports.size(), 3u);
  EXPECT_EQ(log.reports[0].code, 1);
  EXPECT_EQ(log.reports[1].code, 2);
  EXPECT_EQ(log.reports[2].code, 3);
  EXPECT_STREQ(vx::current_procedure(), "VELTRAX");  // the step's name stayed on its thread
}

TEST(Background, EachStepReportsInItsOwnTurn) {
  vxt::ReportLog log;
  std::atomic<int> ended{0};
  vx::Background steps({[&] {
                          vx::raise(vx::Report{"IO", 2, "FIRST", "", ""});
                          ++ended;
                        },
                        [&] {
                          vx::raise(vx::Report{"IO", 4, "SECOND", "", ""});
                          ++ended;
                        }});
  vx::raise(vx::Report{"IO", 1, "HERE", "", ""});
  steps.finish();
  EXPECT_EQ(ended, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  vx::raise(vx::Report{"IO", 3, "HERE", "", ""});
  steps.finish();
  EXPECT_EQ(ended, 2);
  std::vector<int> codes;
  for (const auto& r : log.reports) codes.push_back(r.code);
  EXPECT_EQ(codes, (std::vector<int>{1, 2, 3, 4}));
}

TEST(Background, AStepThatThrowsEndsTheSteps) {
  bool second = false;
  vx::Background steps({[] { throw std::runtime_error("broken"); }, [&] { second = true; }});
  EXPECT_THROW(steps.finish(), std::runtime_error);
  EXPECT_NO_THROW(steps.finish());
  EXPECT_FALSE(second);
}

TEST(Background, ExceptionComesBackAtTheTurn) {
  vx::Background step([] { throw std::runtime_error("out of memory, say"); });
  EXPECT_THROW(step.finish(), std::runtime_error);
}

TEST(Background, LeftWithoutItsTurnStillEnds) {
  vxt::ReportLog log;
  std::atomic<bool> ended{false};
  {
    vx::Background step([&] {
      vx::raise(vx::Report{"IO", 9, "AHEAD", "asked while unwinding", ""});
      ended = true;
    });
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(log.reports.size(), 1u);
}

// The whole import of a download (records between the usual first and last
// lines) in a scratch directory, the screen in a buffer, with the disk full
// under `file` after `bytes` bytes; the reports are kept.
struct FullDiskImport {
  vxt::ScratchDir dir;
  vxt::ReportLog log;

  FullDiskImport(const std::string& records, const char* file, std::uint64_t bytes) {
    std::string screen;
    vx::console::use_test_io(&screen, "");
    vx::console::set_echo(false);
    vxt::write_file("data.txt", "FN Clarivate Analytics Web of Science\nVR 1.0\n" + records + "EF\n");
    vx::files::inject_write_fault(file, bytes);
    auto next = vx::import::isi();
    vx::files::inject_write_fault("", 0);
    vx::console::set_echo(true);
    vx::console::use_test_io(nullptr, "");
    EXPECT_EQ(next, nullptr);
  }
  // Where the first report that `pred` picks stands; size() when none.
  template <class Pred>
  std::size_t first(Pred pred) const {
    for (std::size_t i = 0; i < log.reports.size(); ++i)
      if (pred(log.reports[i])) return i;
    return log.reports.size();
  }
  std::size_t none() const { return log.reports.size(); }
};

// The cited references, the keyword lists, the abstracts and the profile
// are made while the addresses are read: a report of theirs (a full disk
// under one of their files) still comes after the reports of the address
// pass (an address too long for its field).
TEST(Background, ImportReportsKeepTheOrderOfThePasses) {
  struct Case {
    const char* file;     // the file the disk fills under
    std::uint64_t bytes;  // after so many bytes
  };
  const std::vector<Case> cases = {
      {"cr.dbf", 1024},       // pass 4, on the thread that reads ahead
      {"de.dbf", 200},        // pass 5, on the thread of the later passes
      {"abstract.txt", 1000}, // the abstract export
      {"batch.txt", 40},      // the batch list
  };
  std::string records;
  for (int r = 0; r < 3; ++r) {
    records += "PT J\nAU Smith, J\n   Doe, J\nAF Smith, John\n   Doe, Jane\nSO JOURNAL OF TESTS\nDE widgets; gadgets\n";
    records += "AB " + std::string(700, 'a') + "\n";
    records += "C1 [Smith, John; Doe, Jane] " + std::string(300, 'x') + ", Leiden, Netherlands.\n";
    records += "   [Doe, Jane; Smith, John] Univ Leiden, Leiden, Netherlands.\n";
    records += "CR Smith J, 2001, J TESTS, V1, P1\n";
    for (int i = 0; i < 60; ++i) records += "   Doe J, 19" + std::to_string(10 + i) + ", ANN TESTS, V2, P3\n";
    records += "NR 61\nPY 2001\nER\n\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FullDiskImport run(records, c.file, c.bytes);
    std::size_t last_cs = 0;
    for (std::size_t i = 0; i < run.none(); ++i)
      if (run.log.reports[i].code == 205) last_cs = i;
    const std::size_t first_cs = run.first([](const vx::Report& r) { return r.code == 205; });
    const std::size_t first_fault = run.first([&](const vx::Report& r) { return r.file == c.file; });
    ASSERT_LT(first_cs, run.none()) << "no overflow report for the long address";
    ASSERT_LT(first_fault, run.none()) << "no write error for " << c.file;
    EXPECT_LT(last_cs, first_fault);
    // The addresses are all there.
    EXPECT_EQ(vxt::read_dbf("cs.dbf").count, 6u);
    // Nothing of another thread's lines went into the line files.
    const std::string batch = read_file("batch.txt");
    EXPECT_EQ(batch.find("| a"), std::string::npos);
    EXPECT_EQ(read_file("wc10.vec").find("n1|"), std::string::npos);
  }
}

// A thread with lines of its own writes its alternate and printer files
// while the screen's thread writes its own alternate file: each file gets
// the lines of its thread only, and switching files on one thread leaves
// the other's alone.
TEST(ThreadLines, EachThreadWritesItsOwnLineFiles) {
  vxt::ScratchDir dir;
  std::string screen;
  vx::console::use_test_io(&screen, "");
  vx::console::set_echo(false);
  vx::console::set_alternate_file("main.txt");
  vx::console::set_alternate(true);
  std::atomic<bool> go{false};
  std::thread other([&] {
    vx::console::ThreadLines own(false);
    EXPECT_FALSE(vx::console::echo());
    vx::console::qout("not written anywhere");
    vx::console::set_alternate_file("other.txt");
    vx::console::set_alternate(true);
    vx::console::set_printer_file("other.prn");
    vx::console::set_printer(true);
    go = true;
    for (int i = 0; i < 2000; ++i) vx::console::qout("other " + std::to_string(i));
    vx::console::set_alternate(false);
    vx::console::set_alternate_file("");
    // The printer file is left on: it closes with the thread's lines.
  });
  while (!go) std::this_thread::yield();
  for (int i = 0; i < 2000; ++i) vx::console::qout("main " + std::to_string(i));
  other.join();
  vx::console::qout("main end");
  vx::console::set_alternate(false);
  vx::console::set_alternate_file("");
  vx::console::set_echo(true);
  vx::console::use_test_io(nullptr, "");

  std::string want_main, want_other, want_prn;
  for (int i = 0; i < 2000; ++i) {
    want_main += "\nmain " + std::to_string(i);
    want_other += "\nother " + std::to_string(i);
    want_prn += "\r\nother " + std::to_string(i);
  }
  EXPECT_EQ(read_file("main.txt"), want_main + "\nmain end");
  EXPECT_EQ(read_file("other.txt"), want_other);
  EXPECT_EQ(read_file("other.prn"), want_prn);
  EXPECT_EQ(screen, "");
}

}  // namespace
