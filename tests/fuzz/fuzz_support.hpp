// Shared set-up of the fuzz targets: a private working directory, reports
// answered with "go on", and the console on a buffer with no keys.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/console.hpp"
#include "platform/report.hpp"

namespace vxf {

inline std::string& screen() {
  static std::string s;
  return s;
}

inline void setup() {
  static bool done = false;
  if (done) return;
  done = true;
  auto dir = std::filesystem::temp_directory_path() / ("vxfuzz-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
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
