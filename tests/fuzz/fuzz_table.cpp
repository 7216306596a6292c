// Opening and reading an arbitrary table file supplied from outside, with an
// optional memo file: the first input byte chooses whether the memo file
// exists and how many of the following bytes it takes.
#include <cstdint>
#include <string>

#include "platform/table.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vxf::setup();
  vxf::start_case();
  if (size < 1) return 0;
  std::size_t memo = 0;
  std::filesystem::remove("cited.dbt");
  if (data[0] & 1) {
    memo = std::min<std::size_t>(size - 1, (data[0] >> 1) * 16u);
    vxf::write_file("cited.dbt", data + 1, memo);
  }
  vxf::write_file("cited.dbf", data + 1 + memo, size - 1 - memo);
  vx::Table t(2);
  if (t.use("cited")) {
    const auto& fields = t.fields();
    for (t.go_top(); !t.eof(); t.skip()) {
      for (int f = 0; f < static_cast<int>(fields.size()); ++f) {
        (void)t.raw(f);
        (void)t.num(f);
        if (fields[f].type == 'M') (void)t.memo(f);
      }
      (void)t.deleted();
    }
    t.copy_to("overlay");
    if (t.field("citedj") >= 0) {
      t.index_on("citedj", "citedj", true);
      t.seek("NATURE");
      t.skip();
    }
  }
  t.close();
  return 0;
}
