// Pass 5: the author keywords, Keywords Plus and subject categories of every
// paper split into one row per item, in the tables `de`, `id` and `wc`.
//
// Each list table is made from the structure of the author table `au` and
// filled before the next one is made. Items are separated by ";" and the
// character after it (normally a blank), which the split skips; items are not
// trimmed and are cut to the item field's width before they are stored.
#include "import/import.hpp"
#include "platform/files.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"
#include "platform/text.hpp"

namespace vx::import {
namespace {

// Appends one list row: key, item cut to the item width, position.
void add_item(Table& list, int f_nr, int f_item, int f_pos, std::size_t width, std::string_view key,
              std::string_view item, long pos) {
  list.append_blank();
  list.put(f_nr, key);
  const std::string_view cut = text::substr(item, 1, static_cast<long>(width));
  list.put(f_item, cut.empty() ? std::string_view("") : cut);  // an empty item is the empty text
  list.put(f_pos, static_cast<double>(pos));
}

// Splits the `core` field `source` of every paper into rows of the table
// open in `list` (item field `item_field`, position field `pos_field`).
void split_field(Table& list, Table& core, std::string_view source, std::string_view item_field,
                 std::string_view pos_field, std::size_t width) {
  core.use_shared("core");
  const int f_key = core.field("nr");
  const int f_src = core.field(source);
  const int f_nr = list.field("nr");
  const int f_item = list.field(item_field);
  const int f_pos = list.field(pos_field);
  while (!core.eof()) {
    // Views into the current `core` record: it stays put while rows go to
    // the list table in the other area.
    const std::string_view key = core.raw(f_key);
    std::string_view v = core.raw(f_src);
    long pos = 0;
    const bool has_item = text::non_empty(text::trim(v));
    if (has_item && !text::contains(v, ";")) {
      add_item(list, f_nr, f_item, f_pos, width, key, text::trim(v), 1);
    }
    if (has_item && text::contains(v, ";")) {
      while (text::contains(v, ";")) {
        ++pos;
        const long semi = static_cast<long>(text::at(";", v));
        const std::string_view item = text::substr(v, 1, semi - 1);
        v = text::substr(v, semi + 2);
        add_item(list, f_nr, f_item, f_pos, width, key, item, pos);
      }
      if (text::non_empty(text::trim(v))) {
        ++pos;
        add_item(list, f_nr, f_item, f_pos, width, key, v, pos);
      }
    }
    core.skip();
  }
}

}  // namespace

void lists() {
  ProcedureScope scope("ISI");
  Table list(1);
  Table core(2);

  // `de`: an empty copy of the structure of `au`.
  list.use_shared("au");
  files::erase("de.dbf");
  list.copy_structure("de");
  list.use("de");
  split_field(list, core, "de", "au", "aunr", 80);

  // `id`: the same.
  list.use_shared("au");
  files::erase("id.dbf");
  list.copy_structure("id");
  list.use("id");
  split_field(list, core, "id", "au", "aunr", 80);

  // `wc`: the structure of `au` as rows of `temp`, the item field renamed
  // and narrowed, the position field renamed.
  list.use_shared("au");
  files::erase("temp.dbf");
  list.copy_structure_extended("temp");
  list.use("temp");
  const int f_name = list.field("field_name");
  const int f_len = list.field("field_len");
  list.go_to(2);
  list.put(f_name, "WC");
  list.put(f_len, 60.0);
  list.skip();
  list.put(f_name, "WCNR");
  list.create_from("wc", "temp");
  split_field(list, core, "wc", "wc", "wcnr", 60);
}

}  // namespace vx::import
