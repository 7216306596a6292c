#include "import/import.hpp"

namespace vx::import {

void multiline_fields() {}

}  // namespace vx::import
