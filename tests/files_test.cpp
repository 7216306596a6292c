// Low-level files by handle and the buffered output files.
#include "platform/files.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support.hpp"

namespace {

using vxt::read_file;
using vxt::write_file;

// Builds deterministic letters from the index, so neighbouring 100-byte blocks differ and a
// misplaced byte changes the result. For example, i = 26 gives (182 + 1) % 26 = 1, which is 'B'.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
  return s;
}

class FilesTest : public ::testing::Test {
 protected:
  // Clears any injected fault so that it cannot spread into later tests.
  void TearDown() override { vx::files::inject_write_fault("", 0); }
  vxt::ScratchDir dir;
  vxt::ReportLog log;
};

// read fills the block from its front and returns the count read. A short read leaves the rest of
// the block unchanged, and at the end it returns 0 without touching the block.
TEST_F(FilesTest, ReadsHundredByteBlocksInPlace) {
  const std::string data = pattern(250);
  write_file("data.txt", data);
  int h = vx::files::open_read("data.txt");
  ASSERT_GE(h, 0);
  std::string block(100, ' ');

  EXPECT_EQ(vx::files::read(h, block, 100), 100);
  EXPECT_EQ(block, data.substr(0, 100));
  EXPECT_EQ(vx::files::read(h, block, 100), 100);
  EXPECT_EQ(block, data.substr(100, 100));
  // The last 50 bytes overwrite the front of the block; the rest stays.
  EXPECT_EQ(vx::files::read(h, block, 100), 50);
  EXPECT_EQ(block, data.substr(200, 50) + data.substr(150, 50));
  const std::string before = block;
  EXPECT_EQ(vx::files::read(h, block, 100), 0);
  EXPECT_EQ(block, before);
  vx::files::close(h);

  // An invalid or closed handle returns -1 and leaves the block as it was.
  EXPECT_EQ(vx::files::read(-1, block, 100), -1);
  EXPECT_EQ(vx::files::read(h, block, 100), -1);  // closed
  EXPECT_EQ(block, before);
  EXPECT_TRUE(log.reports.empty());
}

// The count read is the smaller of the count asked and the block size. Traced: asking for 2 reads
// "01"; asking for 100 with a block of 6 reads "234567"; then only "89" is left, which overwrites
// the front, giving "894567".
TEST_F(FilesTest, ReadCountIsBoundByCountAndBlock) {
  write_file("d.txt", "0123456789");
  int h = vx::files::open_read("d.txt");
  ASSERT_GE(h, 0);
  std::string block(6, '.');
  EXPECT_EQ(vx::files::read(h, block, 2), 2);
  EXPECT_EQ(block, "01....");
  EXPECT_EQ(vx::files::read(h, block, 100), 6);
  EXPECT_EQ(block, "234567");
  EXPECT_EQ(vx::files::read(h, block, 100), 2);
  EXPECT_EQ(block, "894567");
  vx::files::close(h);
}

// Since 700001 = 1367 × 512 + 97, the last read returns 97 bytes, and the read after it returns 0,
// which ends the loop.
TEST_F(FilesTest, LargeCopyInSmallBlocksIsExact) {
  // Crosses both the read-ahead and the write buffer size several times.
  const std::string data = pattern(700001);
  write_file("in.bin", data);
  int in = vx::files::open_read("in.bin");
  int out = vx::files::create("out.bin");
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  EXPECT_NE(in, out);
  std::string block(512, ' ');
  long n;
  while ((n = vx::files::read(in, block, 512)) > 0)
    EXPECT_EQ(vx::files::write(out, block, static_cast<std::size_t>(n)), n);
  EXPECT_EQ(n, 0);
  vx::files::close(in);
  vx::files::close(out);
  EXPECT_EQ(read_file("out.bin"), data);
}

// write stores the smaller of the count and the text length, so ("z", 10) writes 1 byte. A count
// of 0 writes nothing, and handle -1 returns 0 without a report.
TEST_F(FilesTest, WriteTakesTheFirstCountBytes) {
  int h = vx::files::create("w.txt");
  ASSERT_GE(h, 0);
  EXPECT_EQ(vx::files::write(h, "abcdef", 3), 3);
  EXPECT_EQ(vx::files::write(h, "xy"), 2);
  EXPECT_EQ(vx::files::write(h, "z", 10), 1);
  EXPECT_EQ(vx::files::write(h, "ignored", 0), 0);
  EXPECT_EQ(vx::files::write(-1, "nothing"), 0);
  vx::files::close(h);
  EXPECT_EQ(read_file("w.txt"), "abcxyz");
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(FilesTest, CreateEmptiesAnExistingFile) {
  write_file("e.txt", "old content");
  int h = vx::files::create("e.txt");
  ASSERT_GE(h, 0);
  vx::files::close(h);
  EXPECT_TRUE(vx::files::exists("e.txt"));
  EXPECT_EQ(read_file("e.txt"), "");

  vx::files::OutFile f;
  write_file("o.txt", "old content");
  ASSERT_TRUE(f.create("o.txt"));
  f.write("new");
  f.close();
  EXPECT_EQ(read_file("o.txt"), "new");
}

// A failed open returns -1 or false and raises no report. Writing to and closing an OutFile that
// is not open does nothing.
TEST_F(FilesTest, FailuresToOpenAreSilent) {
  EXPECT_EQ(vx::files::open_read("missing.txt"), -1);
  EXPECT_EQ(vx::files::create("no/such/dir/x.txt"), -1);
  vx::files::OutFile f;
  EXPECT_FALSE(f.create("no/such/dir/y.txt"));
  EXPECT_FALSE(f.is_open());
  f.write("dropped");
  f.close();
  EXPECT_TRUE(log.reports.empty());
}

TEST_F(FilesTest, ExistsAndErase) {
  write_file("f.txt", "x");
  std::filesystem::create_directory("sub");
  EXPECT_TRUE(vx::files::exists("f.txt"));
  // exists is false for a directory.
  EXPECT_FALSE(vx::files::exists("sub"));
  EXPECT_FALSE(vx::files::exists("missing.txt"));

  vx::files::erase("f.txt");
  EXPECT_FALSE(vx::files::exists("f.txt"));
  vx::files::erase("f.txt");        // missing: no error
  vx::files::erase("missing.txt");
  EXPECT_TRUE(log.reports.empty());
}

// The fault also matches a path that ends in the name ("dir/x.dbf"). After 6 of the 10 bytes are
// used, 5 is refused; then even 1 is refused, although 4 bytes were left. An empty name removes
// the fault.
TEST_F(FilesTest, WriteAllowedCountsDownTheBudget) {
  vx::files::inject_write_fault("x.dbf", 10);
  EXPECT_TRUE(vx::files::write_allowed("a.txt", 100));   // other names untouched
  EXPECT_TRUE(vx::files::write_allowed("dir/x.dbf", 6));
  EXPECT_FALSE(vx::files::write_allowed("x.dbf", 5));
  EXPECT_FALSE(vx::files::write_allowed("x.dbf", 1));
  vx::files::inject_write_fault("", 0);
  EXPECT_TRUE(vx::files::write_allowed("x.dbf", 1000));
}

TEST_F(FilesTest, FullDiskReportsOncePerFileAndDropsTheRest) {
  vx::files::inject_write_fault("full.txt", 1000);
  int h = vx::files::create("full.txt");
  ASSERT_GE(h, 0);
  // More than the write buffer holds, so the disk is met before the close.
  std::string block(512, 'b');
  // 1200 × 512 = 614400 bytes, far past the 1000-byte budget. Only the first refusal is reported,
  // and the file holds at most the budget.
  for (int i = 0; i < 1200; ++i) vx::files::write(h, block);
  vx::files::close(h);
  ASSERT_EQ(log.reports.size(), 1u);
  const vx::Report& r = log.reports[0];
  EXPECT_EQ(r.subsystem, "IO");
  EXPECT_EQ(r.code, 104);
  EXPECT_EQ(r.operation, "FWRITE");
  EXPECT_EQ(r.words, "Write error;file 'full.txt'");
  EXPECT_EQ(r.file, "full.txt");
  EXPECT_LE(read_file("full.txt").size(), 1000u);

  // A buffered output file names its own operation.
  vx::files::inject_write_fault("full.prn", 5);
  vx::files::OutFile f;
  ASSERT_TRUE(f.create("full.prn"));
  // The operation set here replaces "FWRITE" in this file's report.
  f.set_operation("SET PRINTER");
  f.write("more than five bytes");
  f.close();
  ASSERT_EQ(log.reports.size(), 2u);
  EXPECT_EQ(log.reports[1].code, 104);
  EXPECT_EQ(log.reports[1].operation, "SET PRINTER");
  EXPECT_EQ(log.reports[1].words, "Write error;file 'full.prn'");
}

// Bytes written through a handle and through an OutFile stay in memory until flush_all writes both
// to disk, before either is closed.
TEST_F(FilesTest, FlushAllPutsBufferedBytesOnDisk) {
  int h = vx::files::create("h.txt");
  vx::files::OutFile f;
  ASSERT_TRUE(f.create("o.txt"));
  vx::files::write(h, "handle");
  f.write("outfile");
  EXPECT_EQ(read_file("h.txt"), "");  // still in the buffers
  vx::files::flush_all();
  EXPECT_EQ(read_file("h.txt"), "handle");
  EXPECT_EQ(read_file("o.txt"), "outfile");
  vx::files::close(h);
  f.close();
}

}  // namespace
