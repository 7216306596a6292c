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
#include <cstdint>
#include <string>

#include "platform/report.hpp"
#include "platform/text.hpp"

namespace vx::import {
namespace {

// Appends one link row for the author row the walk stands on.
void add_link(Table& links, std::string_view vnr, int n, double position) {
  links.append_blank();
  links.put("csnr", static_cast<double>(n));
  links.put("afnr", position);
  links.put("nr", vnr);
}

// The paper's number in its key "n<number>"; anything else sorts last (the
// author rows of such keys, if any, are appended after all numbered ones).
std::uint64_t paper_number(std::string_view nr) {
  nr = text::trim(nr);
  if (nr.size() < 2 || nr[0] != 'n' || nr.size() > 20) return UINT64_MAX;
  std::uint64_t v = 0;
  for (char c : nr.substr(1)) {
    if (c < '0' || c > '9') return UINT64_MAX;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

// The author rows that carry exactly the name looked up form one run of
// equal keys in the index, from where the lookup stands, in record order;
// the author lists are appended paper by paper, so the rows of one paper
// lie together within the run. They are found by binary search over the run
// (the keys come from the index, only the few rows probed are read) instead
// of a walk over the name's rows in every paper; the links written are the
// same, in the same order.
void link_rows(const AuthorRows& rows, std::string_view name, std::string_view vnr, int n, Table& links) {
  Table& t = rows.t;
  // A row carries exactly the name when its key is the name padded with
  // blanks; a name longer than the key is carried by no row.
  const std::size_t width = t.order_key().size();
  if (t.eof() || name.size() > width) return;
  std::string exact_key(name);
  exact_key.resize(width, ' ');
  if (t.order_key() != exact_key) return;
  const std::size_t first = t.position();
  // End of the run: the first position after it whose key differs. Runs
  // are short (the rows of one name), so the search steps out from the
  // run's start, doubling, before it halves the stretch it found.
  const std::size_t count = t.positions();
  std::size_t lo = first + 1, hi = lo, step = 1;
  for (;;) {
    if (hi >= count) {
      hi = count;
      break;
    }
    t.go_position(hi);
    if (t.order_key() != exact_key) break;
    lo = hi + 1;
    hi += step;
    step *= 2;
  }
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    t.go_position(mid);
    if (t.order_key() == exact_key)
      lo = mid + 1;
    else
      hi = mid;
  }
  const std::size_t end = lo;
  const std::string_view key = text::trim(vnr);
  const std::uint64_t paper = paper_number(vnr);
  // Keys cut to their width (more than 9,999,999 papers) break the order of
  // paper numbers at the end of the run: then every row of it is looked at.
  t.go_position(end - 1);
  const std::uint64_t last = rows.paper_of_current();
  t.go_position(first);
  if (last < rows.paper_of_current()) {
    for (std::size_t pos = first; pos < end; ++pos) {
      t.go_position(pos);
      if (text::trim(rows.nr_of_current()) == key) add_link(links, vnr, n, rows.position_of_current());
    }
    return;
  }
  // The first row of the run whose paper is not before the paper at hand.
  lo = first;
  hi = end;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    t.go_position(mid);
    if (rows.paper_of_current() < paper)
      lo = mid + 1;
    else
      hi = mid;
  }
  for (std::size_t pos = lo; pos < end; ++pos) {
    t.go_position(pos);
    if (rows.paper_of_current() != paper) break;
    if (text::trim(rows.nr_of_current()) == key) add_link(links, vnr, n, rows.position_of_current());
  }
}

}  // namespace

AuthorRows::AuthorRows(Table& table) : t(table), f_nr(table.field("nr")), f_aunr(table.field("aunr")) {
  const std::size_t count = table.count();
  table.go_top();
  nr_width = table.raw(f_nr).size();
  papers.reserve(count);
  nrs.reserve(count * nr_width);
  positions.reserve(count);
  for (; !table.eof(); table.skip()) {
    const std::string_view nr = table.raw(f_nr);
    papers.push_back(paper_number(nr));
    nrs.append(nr.substr(0, nr_width));
    nrs.append(nr_width - std::min(nr_width, nr.size()), ' ');
    positions.push_back(table.num(f_aunr));
  }
  table.go_top();
}

std::uint64_t AuthorRows::paper_of_current() const {
  const std::uint32_t r = t.recno();
  return r >= 1 && r <= papers.size() ? papers[r - 1] : paper_number(t.raw(f_nr));
}

std::string_view AuthorRows::nr_of_current() const {
  const std::uint32_t r = t.recno();
  if (r >= 1 && r <= papers.size()) return std::string_view(nrs).substr((r - 1) * nr_width, nr_width);
  return t.raw(f_nr);
}

double AuthorRows::position_of_current() const {
  const std::uint32_t r = t.recno();
  return r >= 1 && r <= positions.size() ? positions[r - 1] : t.num(f_aunr);
}

void csau(std::string_view bracket, std::string_view vnr, int n, AuthorRows& af, AuthorRows& au, Table& links) {
  ProcedureScope scope("CSAU");
  // The table is opened anew at every call; the one open there is closed.
  links.use("csau");

  // The names still to do: the bracket without its "[", closed by ";".
  std::string list(text::substr(bracket, 2));
  list += ';';
  std::string_view rest = list;
  std::string shortname;

  while (text::contains(rest, ";")) {
    const std::size_t semi = text::at(";", rest);
    std::string_view vau = rest.substr(0, semi - 1);
    vau.remove_prefix(std::min(vau.find_first_not_of(' '), vau.size()));  // leading blanks
    rest.remove_prefix(semi);

    if (af.t.seek(vau)) {
      link_rows(af, text::trim(vau), vnr, n, links);
      continue;
    }

    // Not in the full names: the short form among the short names.
    shortname = text::upper(text::trim(vau));
    const std::size_t p = text::at(", ", shortname);
    const std::size_t cut = p > 0 ? p + 3 : 3;
    if (shortname.size() > cut) shortname.resize(cut);
    if (!au.t.seek(shortname)) continue;
    link_rows(au, text::trim(shortname), vnr, n, links);
  }
}

}  // namespace vx::import
