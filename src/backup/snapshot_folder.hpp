#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/local_time.hpp"

namespace wrenmoor::backup {

// "wrenmoor-YYYYMMDD-HHMM.wrenmoor-backup": the name of a backup made at that local time, for the
// owner's saved files and the daily snapshots alike.
std::string backup_file_name(const LocalTime& time);

bool is_backup_file_name(std::string_view name);

// The backups in `folder`, newest first (their names sort by time); none when it is missing.
std::expected<std::vector<std::string>, std::string> snapshot_names(
    const std::filesystem::path& folder);

// Whether one of `names` was made on the local day of `time`.
bool has_snapshot_of_day(const std::vector<std::string>& names, const LocalTime& time);

// Removes all but the `count` newest backups of `folder`.
std::expected<void, std::string> keep_newest(const std::filesystem::path& folder,
                                             std::size_t count);

}  // namespace wrenmoor::backup
