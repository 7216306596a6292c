// Pass 2: the fields of a paper that may go on over continuation lines, and
// the three author lists.
//
// The line table is walked a second time in step with `core` (one `core` row
// per record, moved on at every "PT " line). A joined field is stored after
// its tagged line and stored again after each continuation line, each time
// with the longer text; an author-list line (the tagged one and each
// continuation line under it) becomes one row of `au`, `af` or `em`.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "import/import.hpp"
#include "import/line_tags.hpp"
#include "platform/console.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"
#include "platform/text.hpp"

namespace vx::import {
namespace {

constexpr std::string_view kContinuation = "   ";

// Tags whose groups are joined into one `core` field.
struct JoinedTag {
  std::string_view tag;
  std::string_view field;
  std::size_t width;  // cut width of a character field; 0 for the memo
};
constexpr std::array<JoinedTag, 8> kJoined = {{
    {"TI ", "ti", 254},
    {"SC ", "sc", 254},
    {"WC ", "wc", 254},
    {"ID ", "id", 254},
    {"FU ", "fu", 254},
    {"FX ", "fx", 254},
    {"AB ", "ab", 0},
    {"SO ", "so", 154},
}};

// Tags whose lines become rows of an author list, and the list's area.
struct ListTag {
  std::string_view tag;
  std::string_view table;
  int area;
};
constexpr std::array<ListTag, 3> kLists = {{
    {"AU ", "au", 3},
    {"AF ", "af", 4},
    {"EM ", "em", 5},
}};

// Width of the name kept in a list row.
constexpr long kListWidth = 80;

// The abstract never grows beyond this many bytes: rewriting it after every
// line would otherwise let one huge abstract fill the disk.
constexpr std::size_t kMemoLimit = 65535;

}  // namespace

void multiline_fields() {
  ProcedureScope scope("ISI");
  clear_all();
  console::clear();

  Table data(1);
  Table core(2);
  std::array<Table, 3> lists = {Table(kLists[0].area), Table(kLists[1].area), Table(kLists[2].area)};
  data.use("data");
  core.use("core");
  for (std::size_t i = 0; i < kLists.size(); ++i) open_emptied(lists[i], kLists[i].table);

  const int f_tag = data.field("fieldn");
  const int f_value = data.field("data");
  const int f_core_nr = core.field("nr");
  std::array<int, kJoined.size()> f_joined{};
  for (std::size_t i = 0; i < kJoined.size(); ++i) f_joined[i] = core.field(kJoined[i].field);
  struct ListFields {
    int nr, au, aunr;
  };
  std::array<ListFields, kLists.size()> f_list{};
  for (std::size_t i = 0; i < kLists.size(); ++i)
    f_list[i] = {lists[i].field("nr"), lists[i].field("au"), lists[i].field("aunr")};

  data.locate([&] { return text::contains(data.raw(f_tag), "PT"); });
  data.skip();
  // Rows of no tag handled here (the continuation lines of other tags among
  // them) are passed over.
  std::vector<std::string_view> handled = {"PT "};
  for (const JoinedTag& jt : kJoined) handled.push_back(jt.tag);
  for (const ListTag& lt : kLists) handled.push_back(lt.tag);
  const TagJump onward(data, handled);

  // The current paper key, copied: `core` moves while it is in use.
  std::string vnr(core.raw(f_core_nr));
  std::string joined;
  joined.reserve(4096);

  while (!data.eof()) {
    const std::string_view tag = data.raw(f_tag);
    if (tag == "PT ") {
      core.skip();
      vnr.assign(core.raw(f_core_nr));
      data.skip();
      continue;
    }

    std::size_t j = 0;
    while (j < kJoined.size() && kJoined[j].tag != tag) ++j;
    if (j < kJoined.size()) {
      const JoinedTag& jt = kJoined[j];
      const int f = f_joined[j];
      const bool memo = jt.width == 0;
      auto store = [&] {
        if (memo)
          core.put_memo(f, joined);
        else
          core.put(f, text::substr(joined, 1, static_cast<long>(jt.width)));
      };
      joined.assign(data.raw(f_value));
      store();
      data.skip();
      bool full = false;  // the abstract reached its limit: the rest adds nothing
      while (data.raw(f_tag) == kContinuation && !data.eof()) {
        if (!full) {
          joined.resize(text::trim(joined).size());
          joined += ' ';
          joined.append(data.raw(f_value));
          if (memo && joined.size() > kMemoLimit) {
            joined.resize(kMemoLimit);
            full = true;
          }
          store();
          if (full) raise(Report{"DBFIDX", 301, "FieldPut()", "memo content exceeds 65536 bytes", ""});
        }
        data.skip();
      }
      continue;
    }

    std::size_t l = 0;
    while (l < kLists.size() && kLists[l].tag != tag) ++l;
    if (l < kLists.size()) {
      Table& list = lists[l];
      const ListFields& fl = f_list[l];
      long position = 1;
      do {
        list.append_blank();
        list.put(fl.au, text::trim(text::substr(data.raw(f_value), 1, kListWidth)));
        list.put(fl.nr, vnr);
        list.put(fl.aunr, static_cast<double>(position));
        ++position;
        data.skip();
      } while (data.raw(f_tag) == kContinuation && !data.eof());
      continue;
    }

    onward.next(data);
  }

  lists[1].index_on("au", "au");
}

}  // namespace vx::import
