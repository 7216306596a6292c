#include "import/import.hpp"

namespace vx::import {

void references() {}

}  // namespace vx::import
