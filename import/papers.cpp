#include "import/import.hpp"

namespace vx::import {

void papers() {}

}  // namespace vx::import
