// Pass 2: the fields of a paper that may go on over continuation lines, and
// the three author lists.
//
// The line table is walked a second time in step with `core` (one `core` row
// per record, moved on at every "PT " line). A joined field is stored after
// its tagged line and stored again after each continuation line, each time
// with the longer text; an author-list line (the tagged one and each
// continuation line under it) becomes one row of `au`, `af` or `em`. The
// two kinds of line go to different tables, so two walks do them side by
// side, the author lists with the paper keys of `core` taken beforehand.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

namespace {

// The author lists: each list-tag line and each continuation line under it
// becomes one row of its list, keyed by the paper the walk stands in (the
// keys of `core` in record order, one paper per "PT " line). Reads the line
// table only, so it runs beside the joined fields.
void author_lists(const std::vector<std::string>& keys, const std::string& past_end,
                  std::array<Table, kLists.size()>& lists) {
  ProcedureScope scope("ISI");
  Table data(1);
  data.use_shared("data");
  const int f_tag = data.field("fieldn");
  const int f_value = data.field("data");
  struct ListFields {
    int nr, au, aunr;
  };
  std::array<ListFields, kLists.size()> f_list{};
  for (std::size_t i = 0; i < kLists.size(); ++i)
    f_list[i] = {lists[i].field("nr"), lists[i].field("au"), lists[i].field("aunr")};

  data.locate([&] { return text::contains(data.raw(f_tag), "PT"); });
  data.skip();
  std::vector<std::string_view> handled = {"PT "};
  for (const ListTag& lt : kLists) handled.push_back(lt.tag);
  const TagJump onward(data, handled);

  std::size_t row = 0;
  auto key_at = [&](std::size_t r) -> const std::string& { return r < keys.size() ? keys[r] : past_end; };
  std::string vnr(key_at(row));

  while (!data.eof()) {
    const std::string_view tag = data.raw(f_tag);
    if (tag == "PT ") {
      if (row < keys.size()) ++row;
      vnr.assign(key_at(row));
      data.skip();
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
  for (Table& list : lists) list.close();
}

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

  // The paper keys, as a walk moving through `core` one row per record
  // reads them, for the author lists.
  std::vector<std::string> keys;
  keys.reserve(core.count());
  for (core.go_top(); !core.eof(); core.skip()) keys.emplace_back(core.raw(f_core_nr));
  const std::string past_end(core.raw(f_core_nr));
  core.go_top();

  // The author lists touch none of the tables of the joined fields: they
  // are made on another thread while the joined fields are made here, and
  // their reports come after the joined fields' ones.
  Background list_step([&keys, &past_end, &lists] { author_lists(keys, past_end, lists); });

  data.locate([&] { return text::contains(data.raw(f_tag), "PT"); });
  data.skip();
  // Rows of no tag handled here (the continuation lines of other tags among
  // them) are passed over.
  std::vector<std::string_view> handled = {"PT "};
  for (const JoinedTag& jt : kJoined) handled.push_back(jt.tag);
  const TagJump onward(data, handled);

  std::string joined;
  joined.reserve(4096);

  while (!data.eof()) {
    const std::string_view tag = data.raw(f_tag);
    if (tag == "PT ") {
      core.skip();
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

    onward.next(data);
  }

  list_step.finish();
}

}  // namespace vx::import
