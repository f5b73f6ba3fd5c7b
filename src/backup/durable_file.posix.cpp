/*
 * Writes a whole file, or renames one over another, and reports success only after fsync has
 * accepted the data and the folder entry. Both public functions end in sync_folder, because a new
 * or changed name is stored in the folder and not in the file. A failed step ends the call with a
 * text naming the step, the path and the errno message.
 */
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "backup/durable_file.hpp"
#include "lib/unicode_text.hpp"

namespace wrenmoor {
namespace {

std::string failure(std::string_view step, const std::filesystem::path& file) {
  return fmt::format("{} {}: {}", step, path_text(file), std::strerror(errno));
}

// A rename is durable only once the folder's own entry list is on the disk.
std::expected<void, std::string> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("open folder", folder));
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) return std::unexpected(failure("sync folder", folder));
  return {};
}

}  // namespace

std::expected<void, std::string> write_file_durably(const std::filesystem::path& file,
                                                    std::string_view bytes) {
  // An existing file is emptied at once, so a later failure leaves it cut short. Mode 0600 applies
  // only when the file is created.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(failure("create", file));
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
    // The signal came before a byte was written, so the same range is tried again.
    if (step < 0 && errno == EINTR) continue;
    if (step < 0) {
      // The text is built before close, which may overwrite errno.
      auto error = failure("write", file);
      ::close(fd);
      return std::unexpected(error);
    }
    // write may take fewer bytes than asked; the next round starts after them.
    written += static_cast<std::size_t>(step);
  }
  if (::fsync(fd) != 0) {
    auto error = failure("sync", file);
    ::close(fd);
    return std::unexpected(error);
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return std::unexpected(failure("close", file));
  return sync_folder(file.parent_path());
}

std::expected<void, std::string> replace_file(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(failure("rename", from));
  return sync_folder(to.parent_path());
}

}  // namespace wrenmoor
