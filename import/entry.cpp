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

namespace {

// One block of the download, normalised into `out` (room for 2 * kBlock + 8
// bytes); returns the bytes written. The bytes 0xFF and 0xFE go; a block of
// the full size loses a CR at its end; every LF becomes CR LF and then each
// CR CR becomes one CR, from left to right without overlap; a block that
// holds no line end gets the split marker and a line break.
//
// The CR rules are applied in one walk: a CR waits until the next byte shows
// whether it pairs with another CR. A LF always comes out as CR LF, and a
// waiting CR before it pairs with the CR the LF brings.
std::size_t normalise_block(const char* in, std::size_t n, char* out) {
  char kept[kBlock];
  if (std::memchr(in, '\xFF', n) || std::memchr(in, '\xFE', n)) {
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (in[i] != '\xFF' && in[i] != '\xFE') kept[k++] = in[i];
    in = kept;
    n = k;
  }
  if (n == kBlock && in[kBlock - 1] == '\r') --n;
  std::size_t m = 0;
  bool has_lf = false;
  if (!std::memchr(in, '\r', n)) {
    // Without CR (the usual download): the text between line ends as it is.
    const char* p = in;
    const char* const end = in + n;
    while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) {
      std::memcpy(out + m, p, static_cast<std::size_t>(lf - p));
      m += static_cast<std::size_t>(lf - p);
      out[m++] = '\r';
      out[m++] = '\n';
      has_lf = true;
      p = lf + 1;
    }
    std::memcpy(out + m, p, static_cast<std::size_t>(end - p));
    m += static_cast<std::size_t>(end - p);
  } else {
    bool waiting = false;
    for (std::size_t i = 0; i < n; ++i) {
      const char c = in[i];
      if (c == '\n') {
        has_lf = true;
        waiting = false;
        out[m++] = '\r';
        out[m++] = '\n';
      } else if (c == '\r') {
        if (waiting) out[m++] = '\r';
        waiting = !waiting;
      } else {
        if (waiting) out[m++] = '\r';
        waiting = false;
        out[m++] = c;
      }
    }
    if (waiting) out[m++] = '\r';
  }
  if (!has_lf) {
    std::memcpy(out + m, "|||\r\n   ", 8);
    m += 8;
  }
  return m;
}

}  // namespace

// Copies "data.txt" to "data2.txt" in blocks of 100 bytes (see
// `normalise_block`), so the rest of a long line continues on a line of its
// own that begins with three blanks. The last block, the first read short of
// 100 bytes, is filled up with blanks and written without trailing blanks.
// The download is read many blocks at a time; each block is written on its
// own, as the output buffer then fills and fails as block writes do.
void normalise_lines() {
  int in = files::open_read("data.txt");
  files::erase("data2.txt");
  int out = files::create("data2.txt");
  constexpr std::size_t kBlocksPerRead = 10000;
  std::string chunk(kBlock * kBlocksPerRead, ' ');
  char result[2 * kBlock + 8];
  for (;;) {
    const long got = std::max(0L, files::read(in, chunk, chunk.size()));
    const std::size_t whole = static_cast<std::size_t>(got) / kBlock;
    for (std::size_t b = 0; b < whole; ++b)
      files::write(out, std::string_view(result, normalise_block(chunk.data() + b * kBlock, kBlock, result)));
    if (whole == kBlocksPerRead) continue;
    // The last block: what is left, filled up with blanks.
    char last[kBlock];
    const std::size_t rest = static_cast<std::size_t>(got) - whole * kBlock;
    std::memcpy(last, chunk.data() + whole * kBlock, rest);
    std::memset(last + rest, ' ', kBlock - rest);
    files::write(out, text::trim(std::string_view(result, normalise_block(last, kBlock, result))));
    break;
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
