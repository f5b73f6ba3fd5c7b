#pragma once

#include <chrono>
#include <ctime>

namespace wrenmoor {

struct LocalTime {
  int year;
  int month;  // 1–12
  int day;
  int hour;
  int minute;
};

// The wall-clock time of the user's time zone at `when`.
LocalTime local_time(std::chrono::system_clock::time_point when);

// The C library's broken-down local time, which each platform fills in its own thread-safe way.
// One backend file per platform.
std::tm local_calendar(std::time_t seconds);

}  // namespace wrenmoor
