/*
 * Names backups by local time and finds, lists and prunes them by name alone, without opening a
 * file or reading its timestamps. Zero-padded fields from year down to minute make text order
 * equal time order. snapshot_names builds on this to sort newest first, and keep_newest relies on
 * that order to know which files to remove.
 */
#include "backup/snapshot_folder.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cctype>
#include <system_error>

#include "lib/unicode_text.hpp"

namespace wrenmoor::backup {
namespace {

constexpr std::string_view kPrefix = "wrenmoor-";
constexpr std::string_view kExtension = ".wrenmoor-backup";

// 7 March 2025 gives "wrenmoor-20250307-", the start shared by all names of that day.
std::string day_prefix(const LocalTime& time) {
  return fmt::format("{}{:04}{:02}{:02}-", kPrefix, time.year, time.month, time.day);
}

}  // namespace

// Minutes are the finest unit, so two backups made within one minute get the same name.
std::string backup_file_name(const LocalTime& time) {
  return fmt::format("{}{:02}{:02}{}", day_prefix(time), time.hour, time.minute, kExtension);
}

bool is_backup_file_name(std::string_view name) {
  // wrenmoor-YYYYMMDD-HHMM.wrenmoor-backup
  if (name.size() != kPrefix.size() + 13 + kExtension.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kExtension)) {
    return false;
  }
  // The size check above ensures that these 13 characters exist: 8 for the date, a dash, 4 for the
  // time.
  const std::string_view stamp = name.substr(kPrefix.size(), 13);
  for (std::size_t i = 0; i < stamp.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(stamp[i])) != 0;
    // Position 8 must be the dash and the others digits. Ranges are not checked, so month 99
    // passes.
    if (i == 8 ? stamp[i] != '-' : !digit) return false;
  }
  return true;
}

std::expected<std::vector<std::string>, std::string> snapshot_names(
    const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error == std::errc::no_such_file_or_directory) return names;
  if (error) return std::unexpected(fmt::format("list {}: {}", path_text(folder), error.message()));
  for (const auto& entry : entries) {
    std::string name = path_text(entry.path().filename());
    // Folders, and entries whose type cannot be read, are left out.
    if (is_backup_file_name(name) && entry.is_regular_file(error)) names.push_back(std::move(name));
  }
  std::ranges::sort(names, std::greater<>());
  return names;
}

bool has_snapshot_of_day(const std::vector<std::string>& names, const LocalTime& time) {
  const std::string prefix = day_prefix(time);
  return std::ranges::any_of(names,
                             [&](const std::string& name) { return name.starts_with(prefix); });
}

std::expected<void, std::string> keep_newest(const std::filesystem::path& folder,
                                             std::size_t count) {
  auto names = snapshot_names(folder);
  if (!names) return std::unexpected(names.error());
  // The list is newest first, so with 5 names and a count of 3, indexes 3 and 4 go. A count of 0
  // removes all.
  for (std::size_t i = count; i < names->size(); ++i) {
    std::error_code error;
    std::filesystem::remove(folder / (*names)[i], error);
    // The first failure ends the pruning; the older files after it stay.
    if (error) return std::unexpected(fmt::format("remove {}: {}", (*names)[i], error.message()));
  }
  return {};
}

}  // namespace wrenmoor::backup
