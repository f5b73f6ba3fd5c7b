#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace wrenmoor {

// File writes that survive a crash or a power cut whole. One backend file per platform.

// Writes `bytes` as the whole of `file` (created or truncated) and flushes them to the disk.
std::expected<void, std::string> write_file_durably(const std::filesystem::path& file,
                                                    std::string_view bytes);

// Moves `from` over `to` in one step: a reader of `to` finds the old file or the new one, never a
// mix and never nothing. Both lie in the same folder.
std::expected<void, std::string> replace_file(const std::filesystem::path& from,
                                              const std::filesystem::path& to);

}  // namespace wrenmoor
