#pragma once

#include <string>
#include <string_view>

namespace wrenmoor::backup {

// Why a backup could not be made or restored. The page words each kind for the owner; the
// command rejects with its code, a colon, a blank and the detail.
enum class Fault {
  kTooLarge,
  kEmpty,
  kNotDatabase,
  kDamaged,
  kNoManifest,
  kBadManifest,
  kNewerSchema,
  kForeignSchema,
  kUnknownSnapshot,
  kStorage,
};

struct BackupError {
  Fault fault;
  std::string detail;
};

std::string_view fault_code(Fault fault);

// "backup_damaged: integrity_check found …", the text a backup command rejects with.
std::string rejection_text(const BackupError& error);

}  // namespace wrenmoor::backup
