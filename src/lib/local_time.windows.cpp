/*
 * Fills the calendar fields with Microsoft's localtime_s, which takes the result first, unlike
 * localtime_r.
 */
#include "lib/local_time.hpp"

namespace wrenmoor {

std::tm local_calendar(std::time_t seconds) {
  std::tm parts{};
  localtime_s(&parts, &seconds);
  return parts;
}

}  // namespace wrenmoor
