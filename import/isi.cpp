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
  {
    // Pass 4 reads the line table and writes only `cr`: it runs while
    // passes 2 and 3 do, and its turn comes after them.
    ReferenceInput refs = prepare_references();
    Background pass4([&refs] { run_references(refs); });
    multiline_fields();
    addresses();
    clear_all();
    console::clear();
    pass4.finish();
  }
  std::unique_ptr<Background> next;
  if (then) next = std::make_unique<Background>(std::move(then));
  lists();
  export_abstracts();
  clear_all();
  categories::sc09();
  return next;
}

}  // namespace vx::import
