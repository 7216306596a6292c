// The category profile over a fixed list of subject categories, and the
// batch citation list (`sc09`, the last step of the import).
#pragma once

#include <array>
#include <string_view>

namespace vx::categories {

inline constexpr std::size_t kCategoryCount = 224;
// The category names in list order (upper case, ascending byte order).
extern const std::array<std::string_view, kCategoryCount> kCategoryNames;

void sc09();            // profile ("wc10", "wc10.vec"), then batch list
void profile();         // first half: `wc10` and "wc10.vec"
void batch_list();      // second half: "batch.txt"

}  // namespace vx::categories
