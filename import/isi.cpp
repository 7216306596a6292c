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
  addresses();
  clear_all();
  console::clear();
  ahead->finish();
  lists();
  export_abstracts();
  clear_all();
  categories::sc09();
  if (!chained) return nullptr;
  return ahead;
}

}  // namespace vx::import
