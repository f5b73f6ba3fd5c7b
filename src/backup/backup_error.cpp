/*
 * Turns a backup failure into the text a command rejects with: a code picked by the kind of fault,
 * then the detail of that one failure.
 */
#include "backup/backup_error.hpp"

#include <fmt/format.h>

namespace wrenmoor::backup {

std::string_view fault_code(Fault fault) {
  switch (fault) {
    case Fault::kTooLarge:
      return "backup_too_large";
    case Fault::kEmpty:
      return "backup_empty";
    case Fault::kNotDatabase:
      return "backup_not_database";
    case Fault::kDamaged:
      return "backup_damaged";
    case Fault::kNoManifest:
      return "backup_no_manifest";
    case Fault::kBadManifest:
      return "backup_bad_manifest";
    case Fault::kNewerSchema:
      return "backup_newer_schema";
    case Fault::kForeignSchema:
      return "backup_foreign_schema";
    case Fault::kUnknownSnapshot:
      return "backup_unknown_snapshot";
    // kStorage shares the final return with any value outside the enumerators, so a code comes
    // back either way.
    case Fault::kStorage:
      break;
  }
  return "backup_storage";
}

std::string rejection_text(const BackupError& error) {
  return fmt::format("{}: {}", fault_code(error.fault), error.detail);
}

}  // namespace wrenmoor::backup
