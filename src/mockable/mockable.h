// Clock values that tests may replace.
#pragma once

#include <chrono>

namespace zelo::mockable {

// The latest instant the clock's time type can hold.
inline constexpr std::chrono::system_clock::time_point MaxTime = std::chrono::system_clock::time_point::max();

}  // namespace zelo::mockable
