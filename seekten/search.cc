/*
 * Scans the span once; an empty one gives nullopt.
 */
#include "seekten/search.h"

#include <cstddef>

namespace seekten {

std::optional<int> first_location(std::span<const console::integer> list, console::integer n) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Seeking 4 in 7, 4, 4 returns 2.
    if (list[i] == n) return static_cast<int>(i) + 1;
  }
  return std::nullopt;
}

}  // namespace seekten
