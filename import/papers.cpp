// Pass 1: one `core` row per record of the download, with the record's
// single-line fields and its paper key.
//
// A record is made of the lines after a "PT " line, up to the next "PT "
// line or the end of the line table. Each tag of the table below has a
// working value that starts every record as one blank; a line with the tag
// replaces it (so the last such line of a record wins). When the record
// ends, a `core` row is appended and every value is stored: character
// fields cut to their width, the two counts read as numbers.
#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "import/import.hpp"
#include "import/line_tags.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"
#include "platform/text.hpp"

namespace vx::import {
namespace {

enum class Kind { Text, Number };

struct SingleTag {
  std::string_view tag;    // three characters, compared byte for byte
  std::string_view field;  // `core` field
  long width;              // cut width, the field's own
  Kind kind;
};

constexpr std::array<SingleTag, 17> kSingle = {{
    {"LA ", "la", 10, Kind::Text},
    {"DT ", "dt", 50, Kind::Text},
    {"SN ", "sn", 15, Kind::Text},
    {"PU ", "pu", 50, Kind::Text},
    {"TC ", "tc", 6, Kind::Number},
    {"BP ", "bp", 10, Kind::Text},
    {"EP ", "ep", 10, Kind::Text},
    {"PG ", "pg", 3, Kind::Text},
    {"J9 ", "j9", 40, Kind::Text},
    {"PY ", "py", 10, Kind::Text},
    {"PD ", "pd", 10, Kind::Text},
    {"VL ", "vl", 10, Kind::Text},
    {"IS ", "is", 5, Kind::Text},
    {"UT ", "ut", 30, Kind::Text},
    {"RP ", "rp", 254, Kind::Text},
    {"DE ", "de", 254, Kind::Text},
    {"NR ", "nref", 5, Kind::Number},
}};

constexpr std::string_view kRecordStart = "PT ";
constexpr std::size_t kValueWidth = 210;  // width of `data` in the line table

}  // namespace

void papers() {
  ProcedureScope scope("ISI");

  Table core(2);
  open_emptied(core, "core");

  Table data(1);
  data.use("data");
  const int f_tag = data.field("fieldn");
  const int f_value = data.field("data");
  const int f_nr = core.field("nr");
  std::array<int, kSingle.size()> f_single{};
  for (std::size_t i = 0; i < kSingle.size(); ++i) f_single[i] = core.field(kSingle[i].field);

  // Working values, one per tag; their room is taken once.
  std::array<std::string, kSingle.size()> values;
  for (std::string& v : values) v.reserve(kValueWidth);

  long number = 1;

  // The first record starts at the first tag holding "PT" anywhere.
  data.locate([&] { return text::contains(data.raw(f_tag), "PT"); });
  data.skip();
  // Rows of no tag of the table are passed over.
  const TagJump onward(data, kSingle, {kRecordStart});

  while (!data.eof()) {
    for (std::string& v : values) v.assign(" ");

    while (data.raw(f_tag) != kRecordStart && !data.eof()) {
      const std::string_view tag = data.raw(f_tag);
      for (std::size_t i = 0; i < kSingle.size(); ++i) {
        if (kSingle[i].tag == tag) {
          values[i].assign(data.raw(f_value));
          break;
        }
      }
      onward.next(data);
    }

    core.append_blank();
    for (std::size_t i = 0; i < kSingle.size(); ++i) {
      if (kSingle[i].kind == Kind::Number)
        core.put(f_single[i], text::val(values[i]));
      else
        core.put(f_single[i], text::substr(values[i], 1, kSingle[i].width));
    }
    // The key: "n" and the counter's digits.
    char key[24] = {'n'};
    const auto res = std::to_chars(key + 1, key + sizeof key, number);
    core.put(f_nr, std::string_view(key, static_cast<std::size_t>(res.ptr - key)));

    if (data.raw(f_tag) != kRecordStart) break;  // the line table has ended
    ++number;
    data.skip();
  }
}

}  // namespace vx::import
