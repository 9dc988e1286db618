// The linear search of seekten: front to back, stopping at the first entry
// equal to the number sought.
#pragma once

#include <optional>
#include <span>

#include "console/integer.h"

namespace seekten {

// The 1-based position of the first entry equal to `n`, or none.
std::optional<int> first_location(std::span<const console::integer> list, console::integer n);

}  // namespace seekten
