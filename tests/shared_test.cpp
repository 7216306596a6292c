// Every real download in ../shared/wos, with the shared base map, runs to
// its end with standard input closed; the inputs stay as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support.hpp"

namespace {

namespace fs = std::filesystem;

// Lists the .txt downloads in the shared wos directory, sorted by name so that the test order and
// the test names stay the same from run to run. With no shared material it yields the single
// parameter "(none)", so the suite still exists and each test skips itself.
std::vector<std::string> downloads() {
  std::vector<std::string> names;
  fs::path shared = vxt::shared_dir();
  if (shared.empty()) return {"(none)"};
  for (const auto& e : fs::directory_iterator(shared / "wos"))
    if (e.path().extension() == ".txt") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class SharedDownload : public ::testing::TestWithParam<std::string> {};

// Counts records as lines that start with "PT ". Each "\nPT " adds one, and one more is added when
// the download itself begins with "PT ", because that line has no line feed before it; "PT
// J\n..\nPT B" gives 2. Moving pos one past each match lets the search go on without finding the
// same match again.
std::size_t count_records(const std::string& download) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while ((pos = download.find("\nPT ", pos)) != std::string::npos) {
    ++n;
    ++pos;
  }
  if (download.rfind("PT ", 0) == 0) ++n;
  return n;
}

TEST_P(SharedDownload, RunsToTheEndWithInputClosed) {
  fs::path shared = vxt::shared_dir();
  if (shared.empty()) GTEST_SKIP() << "no shared downloads here";
  vxt::ScratchDir dir;
  const std::string download = vxt::read_file(shared / "wos" / GetParam());
  const std::string basemap = vxt::read_file(shared / "basemap" / "cited.dbf");
  vxt::write_file(dir / "data.txt", download);
  vxt::write_file(dir / "cited.dbf", basemap);

  // Empty input means standard input reaches end of file at once, and the 600-second timeout
  // leaves room for large downloads.
  vxt::RunResult r = vxt::run_program(dir.path(), "", 600);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Plain text on a standard output that is no terminal: the opening screen
  // and the closing report, no escape codes, one line break at the end.
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find(" Rao-Stirling diversity is: "), std::string::npos);
  EXPECT_EQ(r.out.back(), '\n');

  EXPECT_EQ(vxt::read_file(dir / "data.txt"), download);
  EXPECT_EQ(vxt::read_file(dir / "cited.dbf"), basemap);

  std::string rao = vxt::read_file(dir / "Rao.txt");
  // The file holds the 29-character prefix checked on the next line plus 7 more bytes.
  ASSERT_EQ(rao.size(), 36u) << rao;
  EXPECT_EQ(rao.substr(0, 29), "\n Rao-Stirling diversity is: ");
  std::string cited = vxt::read_file(dir / "cited.txt");
  EXPECT_EQ(cited.substr(0, 51), "id,label,description,x,y,normalized weight,cluster\n");
  EXPECT_EQ(std::count(cited.begin(), cited.end(), '\n'), 9000);

  vxt::Dbf core = vxt::read_dbf(dir / "core.dbf");
  // The record count of core is compared with the download's "PT " lines for every download except
  // staples.txt.
  if (GetParam() != "staples.txt") {
    EXPECT_EQ(core.count, count_records(download));
  }
  for (const char* table : {"data", "core", "au", "af", "em", "cs", "csau", "cr", "de", "id", "wc", "wc10", "cr1", "overlay"}) {
    std::string bytes = vxt::read_file(dir / (std::string(table) + ".dbf"));
    ASSERT_FALSE(bytes.empty()) << table;
    vxt::Dbf d = vxt::read_dbf(dir / (std::string(table) + ".dbf"));
    // A table file is exactly its header plus count full records, so any extra or missing bytes
    // fail here.
    EXPECT_EQ(bytes.size(), d.header_length + static_cast<std::size_t>(d.count) * d.record_length) << table;
  }
}

INSTANTIATE_TEST_SUITE_P(Wos, SharedDownload, ::testing::ValuesIn(downloads()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // "staples.txt" becomes "staples_txt".
                           std::string n = info.param;
                           std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return n;
                         });

}  // namespace
