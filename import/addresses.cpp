// Pass 3: the addresses of every paper into `cs`, with their countries, and
// the author-address links into `csau`.
//
// Each "C1 " line and each continuation line under it is one address,
// numbered from 1 within the group; the "RP " line with its continuation
// lines is the reprint address, numbered 999. Lines that the line
// normalisation cut (ending in "|||") are joined back first. An address whose
// author bracket names two or more authors goes to `csau`. Afterwards every
// row gets its country, and a reprint address that repeats one of the
// paper's numbered addresses (same city part, same country) is removed.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "import/csau.hpp"
#include "import/import.hpp"
#include "import/line_tags.hpp"
#include "platform/background.hpp"
#include "platform/console.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"
#include "platform/text.hpp"

namespace vx::import {
namespace {

constexpr std::string_view kContinuation = "   ";
constexpr std::string_view kSplit = "|||";
constexpr double kReprint = 999;


bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Removes every split marker, in place.
void drop_markers(std::string& s) {
  if (s.find(kSplit) == std::string::npos) return;
  s = text::strtran(s, kSplit, "");
}

// How many continuation bytes (0x80-0xBF) follow a UTF-8 lead byte; 0 for
// an ASCII byte and for bytes that cannot begin a character.
std::size_t utf8_continuations(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF4) return 3;
  return 0;
}

// Drops the reprint author and its note, "Berg, A (reprint author), ": all
// up to the first ")" and the two bytes after it. Those two bytes are
// normally ", ", but downloads made in the Chinese interface follow the note
// with a full-width comma (three bytes, EF BC 8C): a character cut there
// would leave its last byte at the start of the address, so the rest of a
// character begun by the dropped bytes goes with them.
void cut_reprint_author(std::string& s) {
  const std::size_t p = text::at(")", s);
  if (p == 0) return;
  std::size_t cut = std::min(p + 2, s.size());
  // Continuation bytes still owed by a character whose lead byte was dropped.
  std::size_t owed = 0;
  for (std::size_t i = p; i < cut; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80 && b <= 0xBF) {
      if (owed > 0) --owed;
    } else {
      owed = utf8_continuations(b);
    }
  }
  while (owed > 0 && cut < s.size() && static_cast<unsigned char>(s[cut]) >= 0x80 &&
         static_cast<unsigned char>(s[cut]) <= 0xBF) {
    ++cut;
    --owed;
  }
  s.erase(0, cut);
}

// Newer downloads put every corresponding author's address on the one "RP "
// line, joined by ".; " ("Univ X, Lund, Sweden.; Berg, B (reprint author),
// Tech Univ, Berlin, Germany."). Kept whole, the row would hold the later
// authors and their notes, overflow its field and take a fragment as its
// country; the paper's one reprint row keeps the first address, up to and
// including its ".".
void keep_first_reprint_address(std::string& s) {
  const std::size_t end = s.find(".; ");
  if (end != std::string::npos) s.resize(end + 1);
}

// A doubled last part of a reprint address is kept once: "..., Singapore,
// Singapore" becomes "..., Singapore". Luxembourg, city and country alike,
// keeps both.
void undouble_country(std::string& s) {
  const std::size_t q = text::rat(",", s);
  if (q == 0) return;
  const std::string_view c = text::ltrim(text::substr(s, static_cast<long>(q) + 1));
  const std::size_t len = c.size();
  if (q - 1 < len) return;
  if (text::substr(s, static_cast<long>(q - len), static_cast<long>(len)) != c) return;
  if (text::contains(text::upper(c), "LUXEMB")) return;
  std::string out(text::trim(text::substr(s, 1, static_cast<long>(q - len - 1))));
  out += ' ';
  out.append(c);
  s = std::move(out);
}

}  // namespace

void addresses() {
  ProcedureScope scope("ISI");
  clear_all();
  console::clear();

  Table data(1);
  Table core(2);
  Table links(3);
  Table cs(5);
  Table af(8);
  Table au(9);
  data.use("data");
  core.use("core");
  open_emptied(cs, "cs");
  open_emptied(links, "csau");
  af.use("af");
  // The short names are read and indexed on another thread while the full
  // names are here: the two touch no file of each other.
  std::optional<AuthorRows> short_rows;
  Background short_names([&au, &short_rows] {
    ProcedureScope step_scope("ISI");
    au.use("au");
    short_rows.emplace(au);
    au.index_on("au9", "au", true);
  });
  AuthorRows af_rows(af);
  af.index_on("au8", "au");
  short_names.finish();
  AuthorRows& au_rows = *short_rows;

  const int f_tag = data.field("fieldn");
  const int f_value = data.field("data");
  const int f_core_nr = core.field("nr");
  const int f_nr = cs.field("nr");
  const int f_csnr = cs.field("csnr");
  const int f_cs = cs.field("cs");
  const int f_country = cs.field("country");

  auto tag = [&] { return data.raw(f_tag); };
  auto value = [&] { return text::trim(data.raw(f_value)); };
  auto add_row = [&](std::string_view address, double number, std::string_view key) {
    cs.append_blank();
    cs.put(f_cs, address);
    cs.put(f_csnr, number);
    cs.put(f_nr, key);
  };

  data.locate([&] { return text::contains(tag(), "PT "); });
  std::string vnr(core.raw(f_core_nr));
  data.skip();
  // Rows of other tags (and the continuation lines under them) are passed
  // over.
  const TagJump onward(data, {"PT ", "C1 ", "RP "});

  std::string datav;
  datav.reserve(1024);
  std::string vcsau;
  int n = 0;

  while (!data.eof()) {
    const std::string_view t = tag();
    if (t == "PT ") {
      core.skip();
      n = 0;
      vnr.assign(core.raw(f_core_nr));
      data.skip();
    } else if (t == "C1 ") {
      n = 1;
      for (;;) {
        datav.assign(value());
        std::string_view address;
        // Set when the join stopped on the line after the address: the walk
        // goes on with that line instead of moving past it.
        bool on_next = false;
        if (text::contains(datav, "[")) {
          if (text::contains(datav, kSplit)) {
            data.skip();
            while (text::contains(data.raw(f_value), kSplit) && tag() == kContinuation && !data.eof()) {
              datav.append(value());
              data.skip();
            }
            // The last piece, unless the line opens another address.
            if (!text::contains(data.raw(f_value), "[") && tag() == kContinuation)
              datav.append(value());
            else
              on_next = true;
            drop_markers(datav);
          }
          const std::size_t close = text::at("]", datav);
          vcsau.assign(text::substr(datav, 1, static_cast<long>(close) - 1));
          if (text::contains(vcsau, ";")) csau(vcsau, vnr, n, af_rows, au_rows, links);
          address = text::alltrim(text::substr(datav, static_cast<long>(close) + 1));
        } else {
          if (text::contains(datav, kSplit)) {
            // The pieces are continuation lines; any other line ends the join.
            data.skip();
            for (;;) {
              if (tag() != kContinuation || data.eof()) {
                on_next = true;
                break;
              }
              const std::string_view piece = value();
              datav.append(piece);
              if (!text::contains(piece, kSplit)) break;
              data.skip();
            }
            drop_markers(datav);
          }
          address = datav;
        }
        add_row(text::ltrim(address), n, vnr);
        if (!on_next && tag() != "RP ") data.skip();
        if (data.eof() || tag() != kContinuation) break;
        ++n;
      }
    } else if (t == "RP ") {
      datav.assign(value());
      data.skip();
      while (text::eq(tag(), "  ") && !data.eof()) {
        if (!ends_with(datav, kSplit)) datav += ' ';
        datav.append(value());
        data.skip();
      }
      drop_markers(datav);
      cut_reprint_author(datav);
      keep_first_reprint_address(datav);
      if (text::contains(datav, ",")) undouble_country(datav);
      if (text::non_empty(text::trim(datav))) add_row(datav, kReprint, vnr);
    } else {
      onward.next(data);
    }
  }

  // Countries: the last comma-separated part of every address.
  cs.go_top();
  while (!cs.eof()) {
    const std::string_view a = text::trim(cs.raw(f_cs));
    cs.put(f_country, text::ltrim(text::substr(a, static_cast<long>(text::rat(",", a)) + 1)));
    cs.skip();
  }
  // A final "." goes from country and address; United States addresses
  // (containing "USA", or a two-letter state code and a ZIP code) get "USA".
  std::string country, address;
  cs.go_top();
  while (!cs.eof()) {
    country.assign(text::trim(cs.raw(f_country)));
    if (ends_with(country, ".")) {
      country.pop_back();
      cs.put(f_country, country);
    }
    address.assign(text::trim(cs.raw(f_cs)));
    if (ends_with(address, ".")) {
      address.pop_back();
      cs.put(f_cs, address);
    }
    if (text::contains(cs.raw(f_country), "USA")) cs.put(f_country, "USA");
    const std::string_view c = cs.raw(f_country);
    if (text::substr(c, 3, 1) == " " && text::val(text::substr(c, 4, 5)) > 0) cs.put(f_country, "USA");
    cs.skip();
  }

  // A reprint address that repeats a numbered address of its paper goes.
  cs.index_on("nr", "nr");
  std::string kept_nr, city, kept_country;
  while (!cs.eof()) {
    if (cs.num(f_csnr) == kReprint) {
      cs.skip();
      continue;
    }
    kept_nr.assign(cs.raw(f_nr));
    const std::string_view a = cs.raw(f_cs);
    const std::string_view before = text::substr(a, 1, static_cast<long>(text::rat(",", a)) - 1);
    city.assign(text::substr(before, static_cast<long>(text::rat(",", before)) + 1));
    kept_country.assign(text::trim(cs.raw(f_country)));
    cs.skip();
    const std::uint32_t vrecno = cs.recno();
    while (cs.raw(f_nr) == kept_nr && !cs.eof()) {
      if (cs.num(f_csnr) == kReprint && text::contains(cs.raw(f_cs), city) &&
          text::trim(cs.raw(f_country)) == kept_country)
        cs.set_deleted(true);
      cs.skip();
    }
    cs.go_to(vrecno);
  }
  cs.pack();
}

}  // namespace vx::import
