// Author-address links: the names in the bracket of one address looked up
// among the paper's authors, one `csau` row per author row found.
//
// A name is looked up by its full form in `af`; only when no key there even
// begins with it is its short form (surname, ", " and two more characters,
// upper-cased) looked up in `au`. The lookup is a prefix lookup, but the rows
// walked afterwards must carry exactly the name, so a name that is only the
// beginning of a longer full name finds nothing and does not fall back.
#include "import/csau.hpp"

#include <algorithm>
#include <string>

#include "platform/report.hpp"
#include "platform/text.hpp"

namespace vx::import {
namespace {

// Appends one link row for the author row the walk stands on.
void add_link(Table& links, std::string_view vnr, int n, double position) {
  links.append_blank();
  links.put(links.field("csnr"), static_cast<double>(n));
  links.put(links.field("afnr"), position);
  links.put(links.field("nr"), vnr);
}

}  // namespace

void csau(std::string_view bracket, std::string_view vnr, int n, Table& af, Table& au, Table& links) {
  ProcedureScope scope("CSAU");
  // The table is opened anew at every call; the one open there is closed.
  links.use("csau");

  const int f_af_nr = af.field("nr"), f_af_au = af.field("au"), f_af_aunr = af.field("aunr");
  const int f_au_nr = au.field("nr"), f_au_au = au.field("au"), f_au_aunr = au.field("aunr");
  const std::string_view key = text::trim(vnr);

  // The names still to do: the bracket without its "[", closed by ";".
  std::string list(text::substr(bracket, 2));
  list += ';';
  std::string_view rest = list;
  std::string shortname;
  std::string row_name;

  while (text::contains(rest, ";")) {
    const std::size_t semi = text::at(";", rest);
    std::string_view vau = rest.substr(0, semi - 1);
    vau.remove_prefix(std::min(vau.find_first_not_of(' '), vau.size()));  // leading blanks
    rest.remove_prefix(semi);

    if (af.seek(vau)) {
      const std::string_view name = text::trim(vau);
      while (!af.eof() && text::trim(af.raw(f_af_au)) == name) {
        if (text::trim(af.raw(f_af_nr)) == key) add_link(links, vnr, n, af.num(f_af_aunr));
        af.skip();
      }
      continue;
    }

    // Not in the full names: the short form among the short names.
    shortname = text::upper(text::trim(vau));
    const std::size_t p = text::at(", ", shortname);
    const std::size_t cut = p > 0 ? p + 3 : 3;
    if (shortname.size() > cut) shortname.resize(cut);
    au.seek(shortname);
    const std::string_view wanted = text::trim(shortname);
    while (!au.eof()) {
      row_name.assign(text::trim(au.raw(f_au_au)));
      text::upper_in_place(row_name.data(), row_name.size());
      if (row_name != wanted) break;
      if (text::trim(au.raw(f_au_nr)) == key) add_link(links, vnr, n, au.num(f_au_aunr));
      au.skip();
    }
  }
}

}  // namespace vx::import
