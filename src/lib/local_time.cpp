/*
 * Converts a time point to local calendar fields through the platform's `local_calendar`.
 */
#include "lib/local_time.hpp"

namespace wrenmoor {

LocalTime local_time(std::chrono::system_clock::time_point when) {
  const std::tm parts = local_calendar(std::chrono::system_clock::to_time_t(when));
  // std::tm counts years from 1900 and months from 0: 125 and 0 become 2025 and 1.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
}

}  // namespace wrenmoor
