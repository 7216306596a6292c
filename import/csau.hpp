// Links the authors named in the bracket of one address to that address.
#pragma once

#include <string_view>

#include "platform/table.hpp"

namespace vx::import {

// `csau`: for each name of the bracket text ("[" followed by names separated
// by ";"), finds the author rows of the paper `vnr` (as stored, blank padded)
// in `af` (work area 8, ordered on `au`) or, failing that, in `au` (work
// area 9, ordered on the upper-cased `au`), and appends one row to `csau` per
// row found: paper key, the author's position, the address number `n`.
// The table `csau` is opened anew in `links` (work area 3) at every call.
void csau(std::string_view bracket, std::string_view vnr, int n, Table& af, Table& au, Table& links);

}  // namespace vx::import
