// Shared set-up of the fuzz targets: a private working directory, reports
// answered with "go on", and the console on a buffer with no keys.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/console.hpp"
#include "platform/report.hpp"

namespace vxf {

inline std::string& screen() {
  static std::string s;
  return s;
}

// The working directory "vxfuzz-<pid>" in the temporary folder, the current
// directory while the target runs. It is removed when the process ends by
// exit(): libFuzzer ends that way at its time limit (-max_total_time, -runs)
// and after running single inputs. On a crash libFuzzer writes the input to
// its artifact prefix and ends with _Exit(), which runs no destructor, so the
// tables of the crashing run stay for a look.
class WorkDir {
 public:
  WorkDir() : dir_(std::filesystem::temp_directory_path() / ("vxfuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::current_path(dir_.parent_path(), ec);
    std::filesystem::remove_all(dir_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

 private:
  std::filesystem::path dir_;
};

inline void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  static WorkDir dir;
  vx::set_report_handler([](const vx::Report&) { return vx::Choice::GoOn; });
}

inline void start_case() {
  screen().clear();
  vx::console::use_test_io(&screen(), "");
}

inline void write_file(const char* name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace vxf
