// The whole program on an arbitrary small download, with a small base map.
#include <cstdint>

#include "overlay/veltrax.hpp"
#include "platform/table.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {
// Five rows with ids 1 to 5, counted up from 0. Each label goes into both citedj and title, x is
// 0.1 times the id and y is -0.2 times it, so row 3 sits at (0.3, -0.6). The fifth label is empty,
// which gives one row with blank names.
void make_basemap() {
  vx::Table::create("cited", {{"id", "N", 6, 0},
                              {"citedj", "C", 20, 0},
                              {"title", "C", 40, 0},
                              {"x", "N", 10, 4},
                              {"y", "N", 10, 4},
                              {"weight", "N", 8, 4},
                              {"npubl", "N", 8, 0},
                              {"cluster", "N", 4, 0},
                              {"blondel", "N", 4, 0},
                              {"red", "N", 3, 0},
                              {"green", "N", 3, 0},
                              {"blue", "N", 3, 0}});
  vx::Table t(1);
  t.use("cited");
  const char* labels[] = {"J APPL STUD", "Gadget Lett", "NATURE", "SCIENCE", ""};
  int i = 0;
  for (const char* l : labels) {
    t.append_blank();
    t.put("id", static_cast<double>(++i));
    t.put("citedj", l);
    t.put("title", l);
    t.put("x", 0.1 * i);
    t.put("y", -0.2 * i);
  }
  t.close();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vxf::setup();
  // The map is made only at the first input; later inputs reuse the map left in the working
  // directory that setup() keeps for the whole process.
  static bool made = false;
  if (!made) {
    make_basemap();
    made = true;
  }
  // Inputs over 65536 bytes are ignored before anything is written.
  if (size > 1 << 16) return 0;
  vxf::start_case();
  vxf::write_file("data.txt", data, size);
  vx::overlay::veltrax();
  vx::close_all_tables();
  return 0;
}
