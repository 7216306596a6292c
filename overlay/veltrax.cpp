#include "overlay/veltrax.hpp"

#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/table.hpp"

namespace vx::overlay {

void veltrax() {
  std::unique_ptr<Background> cr1 = import::isi(prepare_cr1);
  cited_overlay(cr1.get());
  closing_report(diversity());
}

}  // namespace vx::overlay

namespace vx {
int run_program() {
  overlay::veltrax();
  close_all_tables();
  console::set_echo(true);
  console::qout_bare();
  console::shutdown();
  return 0;
}
}  // namespace vx
