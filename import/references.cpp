// Pass 4: every cited reference becomes one row of `cr`: the reference text
// without its DOI part, the cited journal derived from it, the citing
// paper's key and the DOI part.
//
// The line table is walked from the first "PT " line on, in step with
// `core`: each further "PT " line moves `core` on by one row and takes that
// row's key. A "CR " line and each continuation line right under it are one
// reference each. At the end every `journalcr` is cut before its first run
// of three blanks.
#include <string>
#include <string_view>

#include "import/import.hpp"
#include "import/line_tags.hpp"
#include "platform/console.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"
#include "platform/text.hpp"

namespace vx::import {
namespace {

constexpr std::string_view kRecordStart = "PT ";
constexpr std::string_view kReference = "CR ";
constexpr std::string_view kContinuation = "   ";
constexpr std::string_view kDoiMark = ", DOI";
constexpr std::string_view kPatent = "PATENT";
constexpr std::string_view kThreeBlanks = "   ";

constexpr long kCrWidth = 90;
constexpr long kJournalWidth = 40;
constexpr long kDoiWidth = 90;

// The comma part of a reference that names the cited journal.
//
// The rest is what follows the first comma and the character after it. The
// journal is the rest's second comma part (after its first comma and the
// character after that, up to the next comma). A reference that begins with
// a year has no author: then the rest's first comma part is the journal,
// when it does not begin with a blank. A journal that ends in a number loses
// that number, unless it is a number as a whole: then the reference is a
// patent.
std::string_view derive_journal(std::string_view ref) {
  std::string_view journal;
  const std::size_t comma = text::at(",", ref);
  if (comma != 0) {
    const std::string_view rest = text::substr(ref, static_cast<long>(comma) + 2);
    const std::size_t rest_comma = text::at(",", rest);

    std::string_view year_first;
    const bool begins_with_year = text::eq(ref, "19") || text::eq(ref, "20");
    if (begins_with_year)
      year_first = rest_comma != 0 ? text::substr(rest, 1, static_cast<long>(rest_comma) - 1) : rest;

    if (rest_comma != 0) {
      const std::string_view after = text::substr(rest, static_cast<long>(rest_comma) + 2);
      const std::size_t next = text::at(",", after);
      journal = next != 0 ? text::substr(after, 1, static_cast<long>(next) - 1) : after;
    }
    if (begins_with_year && text::non_empty(year_first)) journal = year_first;
  }
  journal = text::trim(journal);

  if (text::val(text::substr(journal, -4)) > 0) {
    if (text::val(journal) > 0)
      journal = kPatent;
    else
      journal = text::trim(text::substr(journal, 1, static_cast<long>(journal.size()) - 4));
  }
  return journal;
}

// The 1-based position of the ", DOI" that begins the DOI part, or 0. The
// mark stands before a blank and the DOI, or ends the text (the DOI is on
// the next line); a title such as ", DOING PHENOMENOLOGY" is no DOI part.
std::size_t doi_mark(std::string_view ref) {
  for (std::size_t from = 0;;) {
    const std::size_t at = ref.find(kDoiMark, from);
    if (at == std::string_view::npos) return 0;
    const std::size_t after = at + kDoiMark.size();
    if (after == ref.size() || ref[after] == ' ') return at + 1;
    from = at + 1;
  }
}

}  // namespace

ReferenceInput prepare_references() {
  ProcedureScope scope("ISI");
  ReferenceInput in;
  {
    // The paper keys in the order of `core`, as the walk would read them
    // moving through `core` one row per record.
    Table core(2);
    core.use("core");
    const int f_core_nr = core.field("nr");
    for (; !core.eof(); core.skip()) in.keys.emplace_back(core.raw(f_core_nr));
    core.skip();
    in.blank_key.assign(core.raw(f_core_nr));  // past the last row
  }
  in.cr = std::make_unique<Table>(6);
  open_emptied(*in.cr, "cr");
  return in;
}

void run_references(ReferenceInput& in) {
  ProcedureScope scope("ISI");
  {
    Table data(1);
    data.use_shared("data");
    Table& cr = *in.cr;
    std::size_t row = 0;  // the row of `core` the walk stands on
    auto key_at = [&in](std::size_t r) -> const std::string& {
      return r < in.keys.size() ? in.keys[r] : in.blank_key;
    };

    const int f_tag = data.field("fieldn");
    const int f_value = data.field("data");
    const int f_nr = cr.field("nr");
    const int f_cr = cr.field("cr");
    const int f_journal = cr.field("journalcr");
    const int f_doi = cr.field("doi");

    data.locate([&] { return data.raw(f_tag) == kRecordStart; });
    std::string vnr(key_at(row));
    data.skip();
    // Rows of other tags (and the continuation lines under them) are passed
    // over.
    const TagJump onward(data, {kRecordStart, kReference});

    std::string datav;  // the current reference, joined with its DOI line
    datav.reserve(512);

    // Handles the reference on the current line. Returns true when `data`
    // already stands on the next line to be looked at: a reference ending
    // in ", DOI" steps on to see whether a continuation line holds the DOI,
    // and when the next line is none, that line is not used up.
    auto reference = [&]() -> bool {
      bool moved_on = false;
      datav.assign(text::trim(data.raw(f_value)));
      std::string_view ref = datav;
      std::string_view doi = " ";
      // The join adds text only after the mark that ends the line, so the
      // first mark stands where it was found.
      const std::size_t mark = doi_mark(ref);
      if (mark != 0) {
        if (ref.ends_with(kDoiMark)) {
          data.skip();
          if (data.raw(f_tag) == kContinuation && !data.eof()) {
            datav += ' ';
            datav.append(text::alltrim(data.raw(f_value)));
          } else {
            moved_on = true;
          }
          ref = datav;
        }
        doi = text::substr(ref, static_cast<long>(mark) + 2);
        ref = text::substr(ref, 1, static_cast<long>(mark) - 1);
      }

      cr.append_blank();
      const std::string_view journal = derive_journal(ref);
      cr.put(f_cr, text::substr(ref, 1, kCrWidth));
      cr.put(f_journal, text::substr(journal, 1, kJournalWidth));
      cr.put(f_nr, vnr);
      cr.put(f_doi, text::substr(doi, 1, kDoiWidth));
      return moved_on;
    };

    while (!data.eof()) {
      const std::string_view tag = data.raw(f_tag);
      if (tag == kRecordStart) {
        if (row < in.keys.size()) ++row;
        vnr.assign(key_at(row));
        data.skip();
      } else if (tag == kReference) {
        if (!reference()) data.skip();
        while (data.raw(f_tag) == kContinuation && !data.eof())
          if (!reference()) data.skip();
      } else {
        onward.next(data);
      }
    }
    in.cr.reset();
  }

  // The cited journal ends before its first run of three blanks.
  Table cr(6);
  cr.use("cr");
  const int f_journal = cr.field("journalcr");
  std::string kept;  // the part stored back, copied out of the record first
  kept.reserve(kJournalWidth);
  cr.eval([&] {
    const std::string_view journal = cr.raw(f_journal);
    const std::size_t run = text::at(kThreeBlanks, journal);
    if (run != 0) {
      kept.assign(text::substr(journal, 1, static_cast<long>(run)));
      cr.put(f_journal, kept);
    }
  });
}

void references() {
  {
    ProcedureScope scope("ISI");
    clear_all();
    console::clear();
  }
  ReferenceInput in = prepare_references();
  run_references(in);
}

}  // namespace vx::import
