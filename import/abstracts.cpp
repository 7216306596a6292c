// The abstract export: one line per paper with an abstract, "nr| abstract",
// printed to "temp.txt" and then copied to "abstract.txt" without the line
// break that printed output begins with.
#include <string>

#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"
#include "platform/text.hpp"

namespace vx::import {
namespace {

constexpr std::size_t kBlock = 512;

// "temp.txt" -> "abstract.txt" in blocks of 512 bytes; the first block loses
// its first two bytes (the leading CR LF), a short block ends the copy.
void copy_without_leading_break() {
  const int infile = files::open_read("temp.txt");
  files::erase("abstract.txt");
  const int outfile = files::create("abstract.txt");
  std::string buffer(kBlock, ' ');
  long count = 0;
  for (;;) {
    const long n = files::read(infile, buffer, kBlock);
    if (n <= 0) break;
    if (count == 0) {
      if (n > 2) files::write(outfile, std::string_view(buffer).substr(2), static_cast<std::size_t>(n - 2));
    } else {
      files::write(outfile, buffer, static_cast<std::size_t>(n));
    }
    ++count;
    if (static_cast<std::size_t>(n) < kBlock) break;
  }
  files::close(infile);
  files::close(outfile);
}

}  // namespace

void export_abstracts() {
  ProcedureScope scope("ISI");
  Table core(1);
  core.use_shared("core");
  core.go_top();

  files::erase("temp.txt");
  console::set_printer_file("temp.txt");
  console::set_printer(true);
  const int f_nr = core.field("nr");
  const int f_ab = core.field("ab");
  std::string line;
  while (!core.eof()) {
    const std::string vab = core.memo(f_ab);
    const std::string_view ab = text::trim(vab);
    if (text::non_empty(ab)) {
      line.assign(core.raw(f_nr));
      line += "| ";
      line += ab;
      console::qout(line);
    }
    core.skip();
  }
  console::set_printer(false);
  console::set_printer_file("");
  core.close();

  copy_without_leading_break();
}

}  // namespace vx::import
