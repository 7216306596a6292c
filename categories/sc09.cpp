// `sc09`: the category profile of the download over the fixed list of
// subject categories (`wc10`, "wc10.vec"), then the batch citation list
// ("batch.txt"). Both halves start and end with nothing open.
#include <string>

#include "categories/categories.hpp"
#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"
#include "platform/text.hpp"

namespace vx::categories {
namespace {

// Appends `s` lower-cased to `out`.
void append_lower(std::string& out, std::string_view s) {
  for (char c : s) out += static_cast<char>(text::lower_byte(static_cast<unsigned char>(c)));
}

}  // namespace

void sc09() {
  ProcedureScope scope("SC09");
  profile();
  batch_list();
}

void profile() {
  ProcedureScope scope("SC09");
  {
    // `wc10`: one record per listed name, made from two structure rows.
    Table list(1);
    files::erase("temp.dbf");
    list.create_structure_table("temp");
    const int f_name = list.field("field_name");
    const int f_len = list.field("field_len");
    const int f_type = list.field("field_type");
    list.append_blank();
    list.put(f_name, "sc");
    list.put(f_len, 60.0);
    list.put(f_type, "c");
    list.append_blank();
    list.put(f_name, "number");
    list.put(f_len, 6.0);
    list.put(f_type, "n");
    list.create_from("wc10", "temp");

    for (std::size_t n = 1; n <= kCategoryCount; ++n) list.append_blank();
    const int f_sc = list.field("sc");
    const int f_number = list.field("number");
    list.go_top();
    for (std::size_t k = 0; k < kCategoryCount; ++k) {
      if (k > 0) list.skip();
      list.put(f_sc, kCategoryNames[k]);
    }
    list.index_on("sc", "sc");

    // Counting: every `wc` row whose text is a listed name, or the beginning
    // of one, raises the count of the first such name in list order. An
    // empty text counts for nothing (it would match every name).
    Table wc(2);
    wc.use("wc");
    const int f_wc = wc.field("wc");
    std::string vwc;
    while (!wc.eof()) {
      const std::string_view t = text::trim(wc.raw(f_wc));
      if (!t.empty()) {
        vwc.assign(t);
        text::upper_in_place(vwc.data(), vwc.size());
        list.seek(vwc);
        if (list.found()) list.put(f_number, list.num(f_number) + 1);
      }
      wc.skip();
    }

    // "wc10.vec": the counts in list order, as a Pajek vector.
    list.clear_order();
    list.go_top();
    console::set_alternate_file("wc10.vec");
    console::set_alternate(true);
    console::qout("*Vertices 224");
    for (; !list.eof(); list.skip()) {
      const std::string s = text::str_own(list.num(f_number), 6, 0);
      console::qout(text::ltrim(text::trim(s)));
    }
    console::qout_bare();
    console::set_alternate(false);
    console::set_alternate_file("");
  }
  import::clear_all();
}

void batch_list() {
  ProcedureScope scope("SC09");
  {
    Table au(2);
    au.use("au");
    au.index_on("nr", "nr");
    console::set_alternate_file("batch.txt");
    console::set_alternate(true);

    Table core(1);
    core.use("core");
    const int f_nr = core.field("nr"), f_so = core.field("so"), f_j9 = core.field("j9"), f_py = core.field("py"),
              f_vl = core.field("vl"), f_bp = core.field("bp");
    const int f_au_nr = au.field("nr"), f_au = au.field("au");
    std::string vau;
    std::string line;
    while (!core.eof()) {
      const std::string_view vnr = core.raw(f_nr);
      au.seek(vnr);
      if (text::exact(vnr, au.raw(f_au_nr)))
        vau.assign(au.raw(f_au));
      else
        vau.clear();
      if (vau.find(',') != std::string::npos) vau = text::strtran(vau, ",", "");
      std::string_view vso = text::trim(core.raw(f_so));
      if (text::contains(vso, "&")) vso = text::trim(core.raw(f_j9));

      line.clear();
      append_lower(line, text::trim(vso));
      line += '|';
      line += text::trim(core.raw(f_py));
      line += '|';
      line += text::trim(core.raw(f_vl));
      line += '|';
      line += text::trim(core.raw(f_bp));
      line += '|';
      append_lower(line, text::trim(vau));
      line += '|';
      line += text::trim(vnr);
      line += '|';
      console::qout(line);
      core.skip();
    }
    console::set_alternate(false);
    console::set_alternate_file("");
  }
  import::clear_all();
}

}  // namespace vx::categories
