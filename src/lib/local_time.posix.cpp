/*
 * Fills the calendar fields with localtime_r, which writes to the caller's buffer, not shared
 * storage.
 */
#include "lib/local_time.hpp"

namespace wrenmoor {

std::tm local_calendar(std::time_t seconds) {
  std::tm parts{};
  localtime_r(&seconds, &parts);
  return parts;
}

}  // namespace wrenmoor
