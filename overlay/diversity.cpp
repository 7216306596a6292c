// The Rao-Stirling diversity of the cited journals over the base map, and the
// closing report that shows it and writes it to "Rao.txt".
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "import/import.hpp"
#include "overlay/veltrax.hpp"
#include "platform/console.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"
#include "platform/text.hpp"

namespace vx::overlay {
namespace {

// The extent of the base map; pair distances are taken relative to its
// diagonal, so the diversity of journals inside the map lies in [0, 1].
constexpr double kXSpan = 2.3844;
constexpr double kYSpan = 1.6491;

// Addresses named in the closing report.
constexpr const char* kViewerSite = "https://www.mapviewer.example.org";
constexpr const char* kBaseMapFile = "https://maps.example.org/zidirozu11/cited_all.txt";

// The count of the current row. Most rows of a base map are not cited, so a
// field that holds no digit but zeros is taken as 0 without reading it as a
// number (no other digit, no value other than 0).
double count_of(const Table& t, int f) {
  for (char c : t.raw(f))
    if (c != ' ' && c != '0' && c != '.' && c != '-' && c != '+') return t.num(f);
  return 0;
}

}  // namespace

double diversity() {
  ProcedureScope scope("VELTRAX");
  close_all_tables();

  Table map(3);
  map.use("overlay");
  const int fn = map.field("npubl"), fx = map.field("x"), fy = map.field("y");

  double spubl = 0;
  map.eval([&] { spubl += map.num(fn); });

  // The counted journals in record order: every pair of them is visited
  // once, the outer one first, with the arithmetic in the same order as a
  // walk over the rows would do it; rows with no count take no part.
  struct Journal {
    double n, x, y;
  };
  std::vector<Journal> counted;
  for (map.go_top(); !map.eof(); map.skip()) {
    const double n = count_of(map, fn);
    if (n != 0) counted.push_back({n, map.num(fx), map.num(fy)});
  }
  const double diagonal = std::sqrt(kXSpan * kXSpan + kYSpan * kYSpan);
  double d = 0;
  for (std::size_t i = 0; i < counted.size(); ++i) {
    const double vpubl1 = counted[i].n, x1 = counted[i].x, y1 = counted[i].y;
    for (std::size_t j = i + 1; j < counted.size(); ++j) {
      const double dx = std::fabs(x1 - counted[j].x);
      const double dy = std::fabs(y1 - counted[j].y);
      const double veuclid = std::sqrt(dx * dx + dy * dy) / diagonal;
      d = d + (text::div(vpubl1, spubl) * text::div(counted[j].n, spubl)) * veuclid;
    }
  }
  return 2 * d;
}

void closing_report(double d) {
  ProcedureScope scope("VELTRAX");
  console::set_echo(true);
  console::clear();
  console::clear_row(1, 1);
  console::setpos(1, 1);

  const std::string viewer = std::string("   VOsViewer is freely available at ") + kViewerSite + " . ";
  const std::string basemap = std::string("   ") + kBaseMapFile + " .";
  console::hold_printer(true);
  console::qout("");
  console::qout("   The output is contained in a file \"cited.txt\" which can be read ");
  console::qout("   into VOSViewer. ");
  console::qout("");
  console::qout(viewer);
  console::qout("");
  console::qout("   The basemap (for all journals) can be downloaded at ");
  console::qout(basemap);
  console::qout("");
  console::hold_printer(false);

  console::clear_row(15, 1);
  console::setpos(15, 1);
  console::set_alternate_file("Rao.txt");
  console::set_alternate(true);
  console::qout(" Rao-Stirling diversity is: " + std::string(text::ltrim(text::str(d, 8, 4))));
  console::qout_bare();
  console::set_alternate(false);
  console::set_alternate_file("");
  console::qout(" (This is also written to the file 'rao.txt'.) ");
  console::qout_bare();
  console::qout(" Press any key ... > ");
  console::inkey_wait();

  close_all_tables();
  import::clear_all();
}

}  // namespace vx::overlay
