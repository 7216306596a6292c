#include "import/import.hpp"

namespace vx::import {

void addresses() {}

}  // namespace vx::import
