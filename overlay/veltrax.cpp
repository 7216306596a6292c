#include "overlay/veltrax.hpp"

#include "import/import.hpp"
#include "platform/console.hpp"
#include "platform/table.hpp"

namespace vx::overlay {

void veltrax() {
  // The working copy of the cited references is made and counted while the
  // import ends: it needs nothing the import's last steps write.
  CitedGroups groups;
  std::unique_ptr<Background> ahead = import::isi([&groups] {
    prepare_cr1();
    count_cited(groups);
  });
  // (No handle: the import ended before the step was started.)
  cited_overlay(ahead.get(), ahead ? &groups : nullptr);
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
