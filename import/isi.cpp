#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "categories/categories.hpp"
#include "import/import.hpp"
#include "platform/background.hpp"
#include "platform/console.hpp"
#include "platform/report.hpp"

namespace vx::import {

void clear_all() {
  console::set_alternate(false);
  console::set_alternate_file("");
}

std::unique_ptr<Background> isi(std::function<void()> then) {
  ProcedureScope scope("ISI");
  if (!opening_dialogue()) return nullptr;
  normalise_lines();
  generate();
  load_lines();
  papers();
  // Pass 4 reads the line table and writes only `cr`: it runs while passes
  // 2 and 3 do, and its turn comes after them. The step given to go on from
  // `cr` follows it on the same thread while the import ends.
  auto refs = std::make_shared<ReferenceInput>(prepare_references());
  std::vector<std::function<void()>> steps{[refs] { run_references(*refs); }};
  const bool chained = static_cast<bool>(then);
  if (chained) steps.push_back(std::move(then));
  auto ahead = std::make_unique<Background>(std::move(steps));
  multiline_fields();
  // The keyword and category lists, the abstracts and the category
  // profile read only `core` and `au`, which no later pass writes, and
  // write no file the address pass writes: they run while the addresses
  // are read, each step in its turn after pass 4's. The batch list waits
  // for its turn here: its index "nr" has the name of the one the address
  // pass makes on `cs`.
  Background profile({[] { lists(); }, [] { export_abstracts(); },
                      [] {
                        clear_all();
                        categories::profile();
                      }});
  addresses();
  clear_all();
  console::clear();
  ahead->finish();
  profile.finish();
  profile.finish();
  profile.finish();
  categories::batch_list();
  if (!chained) return nullptr;
  return ahead;
}

}  // namespace vx::import
