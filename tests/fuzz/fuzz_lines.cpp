// Line normalisation and the load of the line table on arbitrary bytes.
#include <cstdint>
#include <cstdlib>

#include "import/import.hpp"
#include "tests/fuzz/fuzz_support.hpp"
#include "tests/support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vxf::setup();
  vxf::start_case();
  vxf::write_file("data.txt", data, size);
  vx::import::normalise_lines();
  vx::import::generate();
  vx::import::load_lines();
  // No line of the normalised copy is longer than 202 characters, and the
  // line table holds exactly its records.
  std::string copy = vxt::read_file("data2.txt");
  std::size_t start = 0;
  while (start < copy.size()) {
    std::size_t lf = copy.find('\n', start);
    std::size_t end = lf == std::string::npos ? copy.size() : lf;
    std::size_t len = end - start;
    while (len > 0 && (copy[start + len - 1] == '\r')) --len;
    if (len > 202) std::abort();
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  vxt::Dbf d = vxt::read_dbf("data.dbf");
  if (!d.ok || d.bytes.size() != d.header_length + static_cast<std::size_t>(d.count) * d.record_length) std::abort();
  return 0;
}
