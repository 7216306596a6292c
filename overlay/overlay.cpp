// The cited-journal overlay: counts the cited journals of `cr` on a copy of
// the base map `cited`, weighs the matched journals, blanks the others and
// writes the map file "cited.txt" for VOSviewer.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "import/import.hpp"
#include "overlay/veltrax.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/report.hpp"
#include "platform/table.hpp"
#include "platform/text.hpp"

namespace vx::overlay {
namespace {

constexpr std::size_t kKeyLength = 20;   // characters of a journal that group it
constexpr double kUnmatched = 0.01;      // weight of a journal nobody cites
constexpr double kBlankLimit = 0.011;    // below this a row was not matched
constexpr double kNoCluster = 1000;
constexpr double kGrey = 235;

// A field the steps store into. The base map is the user's: a field it lacks
// is reported by the table runtime, with its name, on the first store only,
// and left out afterwards, so a large map does not bring one report per row.
struct Target {
  int f = -1;
  std::string_view name;
  bool told = false;

  Target(const Table& t, std::string_view field_name) : f(t.field(field_name)), name(field_name) {}

  template <typename V>
  void put(Table& t, V value) {
    if (f >= 0) {
      t.put(f, value);
    } else if (!told) {
      told = true;
      t.put(name, value);
    }
  }
};

// A numeric field as the map file shows it: the field's own width and
// decimals, without leading blanks. A field of another type shows its bytes
// without the blanks around them; a missing one shows nothing.
void append_number(std::string& line, const Table& t, int f) {
  if (f < 0) return;
  const Field& fd = t.fields()[static_cast<std::size_t>(f)];
  if (fd.type == 'N' || fd.type == 'F')
    line += text::ltrim(text::str_own(t.num(f), static_cast<int>(fd.width), static_cast<int>(fd.dec)));
  else
    line += text::alltrim(t.raw(f));
}

// The group key of the current `cr1` row: its first 20 characters upper-cased.
void group_key(const Table& t, int f, std::string& key) {
  key.assign(text::substr(t.raw(f), 1, kKeyLength));
  text::upper_in_place(key.data(), key.size());
}

// "temp.txt" -> "cited.txt": the first 10 bytes lose their line ends, the
// rest goes in blocks of 512 bytes without end-of-file bytes; the last block
// loses its trailing blanks.
void copy_map_file() {
  constexpr std::size_t kFirst = 10;
  constexpr std::size_t kBlock = 512;
  int infile = files::open_read("temp.txt");
  files::erase("cited.txt");
  int outfile = files::create("cited.txt");
  std::string buffer(kFirst, ' ');
  files::read(infile, buffer, kFirst);
  buffer = text::strtran(buffer, "\r\n", "");
  buffer = text::strtran(buffer, "\n", "");
  files::write(outfile, text::trim(buffer));
  buffer.reserve(kBlock);
  for (;;) {
    buffer.assign(kBlock, ' ');
    long got = files::read(infile, buffer, kBlock);
    if (buffer.find('\x1A') != std::string::npos) buffer = text::strtran(buffer, "\x1A", "");
    if (got < static_cast<long>(kBlock)) {
      files::write(outfile, text::trim(buffer));
      break;
    }
    files::write(outfile, buffer);
  }
  files::close(infile);
  files::close(outfile);
}

}  // namespace

void prepare_cr1() {
  ProcedureScope scope("VELTRAX");
  // Working copy of the cited references, upper-cased.
  Table refs(1);
  refs.use("cr");
  refs.eval([&refs] { refs.set_deleted(false); });
  refs.copy_to("cr1");
  refs.use("cr1");
  Target journal(refs, "journalcr");
  std::string upper;
  refs.eval([&] {
    upper.assign(refs.raw(journal.f));
    text::upper_in_place(upper.data(), upper.size());
    journal.put(refs, std::string_view(upper));
  });
}

void count_cited(CitedGroups& groups) {
  ProcedureScope scope("VELTRAX");
  groups = CitedGroups{};
  Table refs(1);
  refs.use("cr1");
  refs.index_on("jcr", "journalcr");
  const int fj = refs.field("journalcr");
  std::string vso, key;
  vso.reserve(kKeyLength);
  key.reserve(kKeyLength);
  while (!refs.eof()) {
    group_key(refs, fj, vso);
    long n = 1;
    refs.skip();
    for (;;) {
      if (refs.eof()) break;
      group_key(refs, fj, key);
      if (!text::exact(key, vso)) break;
      ++n;
      refs.skip();
    }
    groups.keys += vso;
    groups.ends.push_back(groups.keys.size());
    groups.sizes.push_back(n);
  }
}

void cited_overlay(Background* ahead, const CitedGroups* counted) {
  ProcedureScope scope("VELTRAX");
  // The steps made ahead of their turn end first: their tables are their
  // own until then.
  if (ahead) ahead->finish();
  close_all_tables();
  import::clear_all();
  CitedGroups own;
  if (!counted) {
    if (!ahead) prepare_cr1();
    count_cited(own);
    counted = &own;
  }

  // Working copy of the base map, every journal weighted as unmatched.
  Table cited(2);
  cited.use("cited");
  cited.copy_to("overlay");
  Table map(3);
  map.use("overlay");
  Target weight(map, "weight"), npubl(map, "npubl");
  map.eval([&] { weight.put(map, kUnmatched); });
  map.index_on("citedj", "citedj", true);

  // Each group of size n gives the first matching journal the weight
  // log4(n + 1) and the count n.
  for (std::size_t g = 0, from = 0; g < counted->sizes.size(); from = counted->ends[g], ++g) {
    const std::string_view vso = std::string_view(counted->keys).substr(from, counted->ends[g] - from);
    const long n = counted->sizes[g];
    if (map.seek(vso)) {
      weight.put(map, std::log(static_cast<double>(n) + 1) / std::log(4.0));
      npubl.put(map, static_cast<double>(n));
    }
  }

  // Blanking: reopened in record order, without the index. The structure is
  // the same, so the field numbers taken above still hold.
  map.use("overlay");
  Target citedj(map, "citedj"), cluster(map, "cluster"), blondel(map, "blondel"),
      red(map, "red"), green(map, "green"), blue(map, "blue");
  map.eval([&] {
    if (map.num(weight.f) >= kBlankLimit) return;
    citedj.put(map, std::string_view());
    cluster.put(map, kNoCluster);
    blondel.put(map, kNoCluster);
    weight.put(map, kUnmatched);
    npubl.put(map, 0.0);
    red.put(map, kGrey);
    blue.put(map, kGrey);
    green.put(map, kGrey);
  });

  // Map lines, one per journal in record order, through "temp.txt".
  const int fid = map.field("id"), flabel = map.field("citedj"), ftitle = map.field("title"),
            fx = map.field("x"), fy = map.field("y"), fweight = map.field("weight"),
            fblondel = map.field("blondel");
  map.go_top();
  console::set_alternate_file("temp.txt");
  console::set_alternate(true);
  console::qout("id,label,description,x,y,normalized weight,cluster");
  std::string line;
  line.reserve(256);
  while (!map.eof()) {
    line.clear();
    append_number(line, map, fid);
    line += ',';
    line += text::trim(map.raw(flabel));
    line += ',';
    line += text::trim(map.raw(ftitle));
    line += ',';
    append_number(line, map, fx);
    line += ',';
    append_number(line, map, fy);
    line += ',';
    append_number(line, map, fweight);
    line += ',';
    append_number(line, map, fblondel);
    console::qout(line);
    map.skip();
  }
  console::set_alternate_file("");
  console::set_alternate(false);

  copy_map_file();
}

}  // namespace vx::overlay
