#include "overlay/veltrax.hpp"

#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/table.hpp"

namespace vx::overlay {

void veltrax() {
  import::isi();
  cited_overlay();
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
