#include "categories/categories.hpp"
#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/report.hpp"

namespace vx::import {

void clear_all() {
  console::set_alternate(false);
  console::set_alternate_file("");
}

void isi() {
  ProcedureScope scope("ISI");
  if (!opening_dialogue()) return;
  normalise_lines();
  generate();
  load_lines();
  papers();
  multiline_fields();
  addresses();
  references();
  lists();
  export_abstracts();
  clear_all();
  categories::sc09();
}

}  // namespace vx::import
