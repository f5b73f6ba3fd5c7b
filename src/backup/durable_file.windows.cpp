/*
 * Writes a whole file, or moves one over another, through the Win32 API, and flushes before
 * reporting success. A failed step ends the call with a text holding the step, the path and the
 * GetLastError number. No folder is synced here: the move itself is asked to write through.
 */
#include <windows.h>

#include <fmt/format.h>

#include "backup/durable_file.hpp"
#include "lib/unicode_text.hpp"

namespace wrenmoor {
namespace {

std::string failure(std::string_view step, const std::filesystem::path& file) {
  return fmt::format("{} {}: Windows error {}", step, path_text(file), GetLastError());
}

}  // namespace

std::expected<void, std::string> write_file_durably(const std::filesystem::path& file,
                                                    std::string_view bytes) {
  // Share mode 0 keeps others from opening the file while it is being written. CREATE_ALWAYS
  // empties an existing one.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(failure("create", file));
  std::size_t written = 0;
  while (written < bytes.size()) {
    // WriteFile counts in 32 bits, so the size is capped at 16 MiB before the cast and cannot be
    // cut off. 40 MiB goes out as 16, 16 and 8.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1 << 24));
    DWORD step = 0;
    if (!WriteFile(handle, bytes.data() + written, chunk, &step, nullptr)) {
      // Taken before CloseHandle, which may change the last error.
      auto error = failure("write", file);
      CloseHandle(handle);
      return std::unexpected(error);
    }
    written += step;
  }
  if (!FlushFileBuffers(handle)) {
    auto error = failure("flush", file);
    CloseHandle(handle);
    return std::unexpected(error);
  }
  CloseHandle(handle);
  return {};
}

std::expected<void, std::string> replace_file(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists;
  // MOVEFILE_WRITE_THROUGH makes the call wait until the move is on the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return std::unexpected(failure("move", from));
  }
  return {};
}

}  // namespace wrenmoor
