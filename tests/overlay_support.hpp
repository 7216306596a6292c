// Small input tables for the overlay tests: a base map `cited` (or a table
// of any name with its fields) and a cited-reference table `cr`, written
// through the table runtime in the current directory.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.hpp"
#include "platform/table.hpp"
#include "tests/support.hpp"

namespace vxt {

struct MapRow {
  double id = 0;
  std::string citedj;
  std::string title;
  double x = 0, y = 0;
  double blondel = 0;
  double npubl = 0;
  bool deleted = false;
};

// A base map with these widths: id N5, citedj C20, title C60, x, y and
// weight N8.4, npubl N6, cluster and blondel N4, red, green and blue N3.
// Colours and cluster get values of their own so that a matched row can be
// seen to keep them.
inline std::vector<vx::FieldDef> base_map_fields() {
  return {{"id", "N", 5, 0},      {"citedj", "C", 20, 0}, {"title", "C", 60, 0},
          {"x", "N", 8, 4},       {"y", "N", 8, 4},       {"weight", "N", 8, 4},
          {"npubl", "N", 6, 0},   {"cluster", "N", 4, 0}, {"blondel", "N", 4, 0},
          {"red", "N", 3, 0},     {"green", "N", 3, 0},   {"blue", "N", 3, 0}};
}

inline void write_base_map(const std::string& name, const std::vector<MapRow>& rows,
                           const std::vector<vx::FieldDef>& fields = base_map_fields()) {
  vx::Table::create(name, fields);
  vx::Table t(9);
  t.use(name);
  auto put = [&t](const char* field, auto value) {
    if (t.field(field) >= 0) t.put(field, value);
  };
  for (const MapRow& r : rows) {
    t.append_blank();
    put("id", r.id);
    put("citedj", std::string_view(r.citedj));
    put("title", std::string_view(r.title));
    put("x", r.x);
    put("y", r.y);
    put("weight", 0.0);
    put("npubl", r.npubl);
    put("cluster", 3.0);
    put("blondel", r.blondel);
    put("red", 10.0);
    put("green", 20.0);
    put("blue", 30.0);
    if (r.deleted) t.set_deleted(true);
  }
  t.close();
}

// `cr` with its import structure (nr C8, cr C90, journalcr C40, doi C90),
// one row per journal given; rows whose 0-based place is in `deleted` are
// marked deleted.
inline void write_cr(const std::vector<std::string>& journals, const std::vector<int>& deleted = {}) {
  vx::Table::create("cr", {{"nr", "C", 8, 0}, {"cr", "C", 90, 0}, {"journalcr", "C", 40, 0}, {"doi", "C", 90, 0}});
  vx::Table t(9);
  t.use("cr");
  int f = t.field("journalcr");
  for (std::size_t i = 0; i < journals.size(); ++i) {
    t.append_blank();
    t.put(f, std::string_view(journals[i]));
    for (int d : deleted)
      if (static_cast<std::size_t>(d) == i) t.set_deleted(true);
  }
  t.close();
}

// A scratch directory, reports answered with "go on", the screen in a
// buffer and console echo off, as the import leaves it.
class OverlayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::console::use_test_io(&screen, "");
    vx::console::set_echo(false);
  }
  void TearDown() override {
    vx::console::set_alternate_file("");
    vx::console::set_echo(true);
    vx::console::use_test_io(nullptr, "");
  }
  ScratchDir dir;
  ReportLog log;
  std::string screen;
};

}  // namespace vxt
