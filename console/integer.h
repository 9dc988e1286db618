// The one number type of both programs: a signed 16-bit integer, typed and
// shown in decimal. Roll numbers, positions, menu choices and the numbers
// of the search all have this type.
#pragma once

#include <cstdint>
#include <limits>

namespace console {

using integer = std::int16_t;

inline constexpr int integer_min = std::numeric_limits<integer>::min();
inline constexpr int integer_max = std::numeric_limits<integer>::max();

}  // namespace console
