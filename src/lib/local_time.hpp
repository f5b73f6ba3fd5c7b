#pragma once

#include <chrono>

namespace wrenmoor {

struct LocalTime {
  int year;
  int month;  // 1–12
  int day;
  int hour;
  int minute;
};

// The wall-clock time of the user's time zone at `when`. One backend file per platform.
LocalTime local_time(std::chrono::system_clock::time_point when);

}  // namespace wrenmoor
