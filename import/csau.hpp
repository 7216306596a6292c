// Links the authors named in the bracket of one address to that address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table.hpp"

namespace vx::import {

// An author table (`af` or `au`) for the links: the table, to be ordered on
// its name, and the paper key, paper number and author position of every
// row read once beforehand, so that the lookups read no row of the table
// (they land anywhere in it). Made before the index is set (the rows are
// read in record order).
struct AuthorRows {
  explicit AuthorRows(Table& table);
  Table& t;
  int f_nr, f_aunr;
  std::size_t nr_width = 0;
  std::vector<std::uint64_t> papers;  // by record number - 1
  std::string nrs;                    // the keys as stored, nr_width each
  std::vector<double> positions;      // `aunr` as read
  // Of the row the table stands on; read from it past the last row.
  std::uint64_t paper_of_current() const;
  std::string_view nr_of_current() const;
  double position_of_current() const;
};

// `csau`: for each name of the bracket text ("[" followed by names separated
// by ";"), finds the author rows of the paper `vnr` (as stored, blank padded)
// in `af` (work area 8, ordered on `au`) or, failing that, in `au` (work
// area 9, ordered on the upper-cased `au`), and appends one row to `csau` per
// row found: paper key, the author's position, the address number `n`.
// The table `csau` is opened anew in `links` (work area 3) at every call.
void csau(std::string_view bracket, std::string_view vnr, int n, AuthorRows& af, AuthorRows& au, Table& links);

}  // namespace vx::import
