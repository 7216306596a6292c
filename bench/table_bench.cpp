// Throughput of the table runtime on the line table's shape (data C 210,
// fieldn C 3): appending records filled by two field stores, and walking them
// back. A plain sequential write of the same number of bytes gives the
// yardstick of the disk.
//
// Run from a directory on the disk to be measured (files go to a scratch
// directory under the system's temp dir unless VX_BENCH_DIR is set).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/table.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRecords = 1000000;
constexpr unsigned kHeader = 97;
constexpr unsigned kRecord = 214;

// The scratch directory, removed at exit unless it was given.
struct BenchDir {
  fs::path path;
  bool given = false;
  BenchDir() {
    const char* env = std::getenv("VX_BENCH_DIR");
    given = env != nullptr;
    path = given ? fs::path(env) : fs::temp_directory_path() / ("vxbench-" + std::to_string(::getpid()));
    fs::create_directories(path);
  }
  ~BenchDir() {
    std::error_code ec;
    if (!given) fs::remove_all(path, ec);
  }
};
const fs::path& bench_dir() {
  static BenchDir dir;
  return dir.path;
}

// Fills the line table with kRecords rows; each row gets a tag and a value.
void fill_table(const std::string& path) {
  vx::Table::create(path, {{"data", "c", 210, 0}, {"fieldn", "c", 3, 0}});
  vx::Table t(1);
  t.use(path);
  const int fdata = t.field("data"), ftag = t.field("fieldn");
  std::string value(200, 'v');
  char digits[16];
  static const char* const tags[] = {"PT ", "AU ", "TI ", "   "};
  for (std::uint32_t i = 0; i < kRecords; ++i) {
    int n = std::snprintf(digits, sizeof digits, "%u", i);
    std::memcpy(value.data(), digits, static_cast<std::size_t>(n));
    t.append_blank();
    t.put(fdata, std::string_view(value));
    t.put(ftag, std::string_view(tags[i & 3], 3));
  }
  t.close();
}

void BM_AppendWithTwoStores(benchmark::State& state) {
  const std::string path = (bench_dir() / "data.dbf").string();
  for (auto _ : state) fill_table(path);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_AppendWithTwoStores)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WalkBack(benchmark::State& state) {
  const std::string path = (bench_dir() / "walk.dbf").string();
  fill_table(path);
  std::size_t tags = 0;
  for (auto _ : state) {
    vx::Table t(1);
    t.use(path);
    const int fdata = t.field("data"), ftag = t.field("fieldn");
    for (t.go_top(); !t.eof(); t.skip()) {
      std::string_view v = t.raw(fdata);
      benchmark::DoNotOptimize(v.data());
      tags += t.raw(ftag)[0] == 'P';
    }
    t.close();
  }
  benchmark::DoNotOptimize(tags);
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WalkBack)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same number of bytes written in 1 MiB blocks, as `dd bs=1M` does.
void BM_PlainWriteSameBytes(benchmark::State& state) {
  const std::string path = (bench_dir() / "plain.bin").string();
  const std::size_t total = kHeader + static_cast<std::size_t>(kRecords) * kRecord;
  std::vector<char> block(1 << 20, '\0');
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (std::size_t done = 0; done < total;) {
      std::size_t n = std::min(block.size(), total - done);
      ssize_t w = ::write(fd, block.data(), n);
      if (w <= 0) break;
      done += static_cast<std::size_t>(w);
    }
    ::close(fd);
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainWriteSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
