// The import's entry: the opening dialogue, the line normalisation of
// "data.txt" into "data2.txt", and the load of the line table `data`.
#include <cstring>
#include <string>

#include "import/import.hpp"
#include "import/line_tags.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/table.hpp"
#include "platform/text.hpp"

namespace vx::import {
namespace {

constexpr const char* kExplanation[] = {
    "",
    "The data are from ISI's Web-of-Science in the format \"Plain text\".",
    "The program assumes a file with input and with the name \"data.txt\".",
    "",
    "Note that the default name for the saved file is \"savedrecs.txt\". ",
    "This is too long a filename for this program to handle. ",
    "Rename it into \"data.txt\", please.",
    "",
    "The output is the organization of this information in files which allow for ",
    "relational database management (e.g., MS Access) or separate analysis as ",
    "spreadsheets. These files are in the dBASE-format.",
    "",
    "The program uses a lot of diskspace which is given free thereafter.",
    "Without sufficient diskspace an error is generated and the routine stops.",
    "",
};

constexpr std::size_t kBlock = 100;

}  // namespace

bool opening_dialogue() {
  clear_all();
  console::clear();
  console::hold_printer(true);
  for (const char* line : kExplanation) console::qout(line);
  console::hold_printer(false);
  console::wait_key("Any key >");
  if (!files::exists("data.txt")) {
    char answer = ' ';
    console::clear();
    for (;;) {
      console::devout(10, 10, " There is no file data.txt");
      console::devout(11, 10, " Retry? (Y/N) ");
      std::optional<char> typed = console::read_char_field(11, 25, answer);
      // At the end of input the user can answer nothing more: give up.
      answer = typed ? *typed : 'N';
      if (answer == 'n' || answer == 'N') {
        clear_all();
        return false;
      }
      if (files::exists("data.txt")) break;
    }
  }
  console::set_echo(false);
  return true;
}

// Copies "data.txt" to "data2.txt" in blocks of 100 bytes: the bytes 0xFF
// and 0xFE go, line ends become CR LF, and a block that holds no line end
// is followed by the split marker and a line break, so the rest of a long
// line continues on a line of its own that begins with three blanks.
void normalise_lines() {
  int in = files::open_read("data.txt");
  files::erase("data2.txt");
  int out = files::create("data2.txt");
  std::string block;
  block.reserve(kBlock);
  // The expanded block: every LF may become CR LF, and the marker may follow.
  char result[2 * kBlock + 16];
  for (;;) {
    block.assign(kBlock, ' ');
    long got = files::read(in, block, kBlock);
    if (std::memchr(block.data(), '\xFF', block.size())) std::erase(block, '\xFF');
    if (std::memchr(block.data(), '\xFE', block.size())) std::erase(block, '\xFE');
    if (block.size() == kBlock && block[kBlock - 1] == '\r') block.pop_back();
    // LF -> CR LF.
    std::size_t m = 0;
    bool has_lf = false;
    const char* p = block.data();
    const char* end = p + block.size();
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* stop = lf ? lf : end;
      std::memcpy(result + m, p, static_cast<std::size_t>(stop - p));
      m += static_cast<std::size_t>(stop - p);
      if (!lf) break;
      has_lf = true;
      result[m++] = '\r';
      result[m++] = '\n';
      p = lf + 1;
    }
    // CR CR -> CR, from left to right without overlap; the text between
    // the CRs moves in spans.
    {
      std::size_t w = 0, r = 0;
      while (r < m) {
        const char* cr = static_cast<const char*>(std::memchr(result + r, '\r', m - r));
        const std::size_t stop = cr ? static_cast<std::size_t>(cr - result) : m;
        if (w != r) std::memmove(result + w, result + r, stop - r);
        w += stop - r;
        r = stop;
        if (r == m) break;
        result[w++] = '\r';
        r += (r + 1 < m && result[r + 1] == '\r') ? 2 : 1;
      }
      m = w;
    }
    if (!has_lf) {
      std::memcpy(result + m, "|||\r\n   ", 8);
      m += 8;
    }
    std::string_view text(result, m);
    if (got < static_cast<long>(kBlock)) {
      files::write(out, text::trim(text));
      break;
    }
    files::write(out, text);
  }
  files::close(in);
  files::close(out);
}

void open_emptied(Table& t, std::string_view name) {
  t.use(name);
  t.eval([&t] { t.set_deleted(true); });
  t.pack();
}

// Loads "data2.txt" into `data`: one row per line, the first three
// characters the tag `fieldn`, the rest the value `data`.
//
// The load stores each line into `data` (two record writes: the append and
// the write-back of the filled record); two walks then set `fieldn` to the
// first three characters of every row and `data` to its characters 4 to 210
// (one write-back each). The rows are built in their final form in one pass
// and counted as those four writes. No line of "data2.txt" is longer than
// 202 characters, so the value never outgrows the field.
void load_lines() {
  Table data(1);
  open_emptied(data, "data");
  const auto& fields = data.fields();
  const int value = data.field("data"), tag = data.field("fieldn");
  if (value < 0 || tag < 0) return;
  const Field value_field = fields[static_cast<std::size_t>(value)];
  const Field tag_field = fields[static_cast<std::size_t>(tag)];
  LineTags& tags = LineTags::loaded();
  tags.start();
  data.append_lines(
      "data2.txt",
      [&](std::string_view line, char* record) {
        // The line as the load stores it: cut to the field's width.
        line = line.substr(0, std::min<std::size_t>(line.size(), value_field.width));
        std::string_view head = line.substr(0, std::min<std::size_t>(line.size(), 3));
        std::memcpy(record + tag_field.offset, head.data(), std::min<std::size_t>(head.size(), tag_field.width));
        if (line.size() > 3) std::memcpy(record + value_field.offset, line.data() + 3, line.size() - 3);
        tags.add(std::string_view(record + tag_field.offset, tag_field.width));
      },
      4);
  data.close();
  tags.finish("data.dbf", tag_field.offset, tag_field.width);
  clear_all();
}

}  // namespace vx::import
