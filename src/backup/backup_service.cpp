/*
 * Carries backups between the page's commands, the live database and the folder of daily
 * snapshots. Both kinds of restore write their bytes to one staged file beside the database;
 * restore_staged has it checked and migrated, and swap_in exchanges it for the live file while the
 * SQL services are disconnected, going back to the former file if the new one will not open. As
 * they share that staged name, one restore has to end before the next begins. At start-up the
 * leftovers of a restore are cleared and the day's snapshot is made. The command handlers turn
 * each BackupError into a rejection text.
 */
#include "backup/backup_service.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "backup/backup_file.hpp"
#include "backup/durable_file.hpp"
#include "backup/snapshot_folder.hpp"
#include "lib/app_config.hpp"
#include "lib/base64.hpp"
#include "lib/command_args.hpp"
#include "lib/local_time.hpp"
#include "lib/unicode_text.hpp"

namespace wrenmoor {
namespace {

using backup::BackupError;
using backup::Fault;

BackupError storage(std::string detail) {
  return {Fault::kStorage, std::move(detail)};
}

std::expected<std::string, BackupError> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(storage("open " + path_text(file)));
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected(storage("read " + path_text(file)));
  return bytes;
}

// Used for clean-up where the file may not exist; the outcome is dropped so that it cannot replace
// the error the caller is about to report.
void remove_quietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

std::expected<bool, BackupError> holds_a_company(const std::filesystem::path& database) {
  auto connection = sqlite::Connection::open_read_only(database, 5000);
  if (!connection) return std::unexpected(storage("open the database: " + connection.error()));
  // EXISTS answers 1 or 0 and stops at the first row, so the number of companies does not matter.
  auto count = (*connection)->query_integer("SELECT EXISTS (SELECT 1 FROM companies)");
  if (!count) return std::unexpected(storage("read companies: " + count.error()));
  return *count == 1;
}

}  // namespace

// Worked out afresh on each call. The staged and the kept file lie in the database's own folder,
// because replace_file needs both its paths in one folder.
std::expected<BackupService::Paths, BackupError> BackupService::paths() const {
  auto directory = config_dir_();
  if (!directory) return std::unexpected(storage("app config dir: " + directory.error()));
  const std::string file(app_config::kDatabaseFileName);
  return Paths{*directory / file, *directory / (file + ".restore"),
               *directory / (file + ".before-restore"), *directory / "backups"};
}

std::expected<BackupService::MadeFile, BackupError> BackupService::create(const Json& page_state) {
  auto where = paths();
  if (!where) return std::unexpected(where.error());
  // One reading of the clock serves both the manifest, which stores it as UTC, and the file name,
  // which uses local time.
  const auto now = clock_();
  auto bytes = backup::make_backup(where->database, page_state, now);
  if (!bytes) return std::unexpected(bytes.error());
  // The size is known only once the backup is built, so the limit of 67,108,864 bytes is applied
  // afterwards.
  if (bytes->size() > kMaxFileBytes) {
    return std::unexpected(BackupError{
        Fault::kTooLarge,
        fmt::format("the backup would hold {} bytes, more than {}", bytes->size(), kMaxFileBytes)});
  }
  return MadeFile{backup::backup_file_name(local_time(now)), std::move(*bytes)};
}

std::expected<Json, BackupError> BackupService::restore_file(std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) {
    return std::unexpected(BackupError{
        Fault::kTooLarge,
        fmt::format("the file holds {} bytes, more than {}", bytes.size(), kMaxFileBytes)});
  }
  auto where = paths();
  if (!where) return std::unexpected(where.error());
  // A failed write can leave part of the file behind, so the staged name is cleared before the
  // error goes out.
  if (auto written = write_file_durably(where->staged, bytes); !written) {
    remove_quietly(where->staged);
    return std::unexpected(storage(written.error()));
  }
  return restore_staged(*where);
}

std::expected<Json, BackupError> BackupService::restore_snapshot(std::string_view name) {
  auto where = paths();
  if (!where) return std::unexpected(where.error());
  auto names = backup::snapshot_names(where->snapshots);
  if (!names) return std::unexpected(storage(names.error()));
  // Only a name from the list is taken, so nothing the page sends can reach another file.
  if (std::ranges::find(*names, name) == names->end()) {
    return std::unexpected(
        BackupError{Fault::kUnknownSnapshot, fmt::format("no snapshot is named {}", name)});
  }
  // The snapshot is copied to the staged name instead of being used directly: a restore drops the
  // manifest, migrates the file and then moves it away, and the snapshot itself has to stay
  // restorable.
  auto bytes = read_file(where->snapshots / std::string(name));
  if (!bytes) return std::unexpected(bytes.error());
  if (auto written = write_file_durably(where->staged, *bytes); !written) {
    remove_quietly(where->staged);
    return std::unexpected(storage(written.error()));
  }
  return restore_staged(*where);
}

// Expects the staged file to be written in full. On failure it is removed; on success it has
// become the live database, so there is nothing left to remove.
std::expected<Json, BackupError> BackupService::restore_staged(const Paths& paths) {
  auto manifest = backup::ready_for_restore(paths.staged, migrations_);
  if (!manifest) {
    remove_quietly(paths.staged);
    return std::unexpected(manifest.error());
  }
  if (auto swapped = swap_in(paths); !swapped) {
    remove_quietly(paths.staged);
    return std::unexpected(swapped.error());
  }
  // Null for a backup made without page state, such as a daily snapshot.
  return manifest->page_state;
}

// Success means the new file is in place and open. The kept copy then stays beside it until
// on_start removes it after a later start.
std::expected<void, BackupError> BackupService::swap_in(const Paths& paths) {
  const std::string url(app_config::kDatabaseUrl);
  // Tells the two failures apart: while false, the live file has not been touched; once true, the
  // exchange is done and what failed is opening the new file.
  bool replaced = false;
  // The live file is kept whole beside the new one before the new one takes its name in one step,
  // so a crash at any point leaves the old database or the new one in place.
  const auto swap = [&]() -> std::expected<void, std::string> {
    auto current = read_file(paths.database);
    if (!current) return std::unexpected(current.error().detail);
    // The kept copy must be on the disk before the next line gives up the old file, since it is
    // the only way back from there.
    if (auto kept = write_file_durably(paths.before_restore, *current); !kept) return kept;
    if (auto moved = replace_file(paths.staged, paths.database); !moved) return moved;
    replaced = true;
    return {};
  };
  // The calls are nested so that both services are disconnected for the whole exchange; either one
  // still holding the file could see it change underneath.
  auto done = app_sql_.run_disconnected([&] { return sql_.run_disconnected(url, swap); });
  if (done) return {};
  if (!replaced) {
    return std::unexpected(
        storage(fmt::format("{}; the previous database is in place", done.error())));
  }
  // The new file would not open: the kept one goes back.
  auto back = app_sql_.run_disconnected([&] {
    // Takes the same nested route as the exchange, so both services reopen on the former file.
    // This moves the kept copy and uses it up.
    return sql_.run_disconnected(
        url, [&] { return replace_file(paths.before_restore, paths.database); });
  });
  // An error even when the way back worked, because the restore itself did not happen; the text
  // says which database the owner is left with.
  return std::unexpected(storage(
      fmt::format("reopen the restored database: {}; {}", done.error(),
                  back ? "the previous database is back in place"
                       : "putting the previous database back failed too: " + back.error())));
}

std::expected<Json, BackupError> BackupService::snapshots() {
  auto where = paths();
  if (!where) return std::unexpected(where.error());
  auto names = backup::snapshot_names(where->snapshots);
  if (!names) return std::unexpected(storage(names.error()));
  Json list = Json::array();
  for (const auto& name : *names) {
    const auto file = where->snapshots / name;
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A file whose size cannot be read is listed with 0 instead of failing the whole list.
    Json entry = {{"name", name}, {"sizeBytes", error ? 0 : size}};
    // An unreadable snapshot is still listed: restoring it says what is wrong with it.
    if (auto manifest = backup::read_manifest(file)) {
      entry["createdAt"] = manifest->created_at;
      Json companies = Json::array();
      for (const auto& company : manifest->companies) {
        // manifest_of does not check the entries of the list, so one without a name is left out
        // here.
        if (company.contains("name")) companies.push_back(company["name"]);
      }
      entry["companies"] = std::move(companies);
    } else {
      // Gives an unreadable snapshot the same fields as the others, with null for the time and no
      // companies.
      entry["createdAt"] = nullptr;
      entry["companies"] = Json::array();
    }
    list.push_back(std::move(entry));
  }
  return list;
}

// Needs the database to have opened already, because its first act is to delete the copy that a
// restore kept for going back.
std::expected<void, BackupError> BackupService::on_start() {
  auto where = paths();
  if (!where) return std::unexpected(where.error());
  // The database opened, so what the last restore kept or left half-made is no longer needed.
  remove_quietly(where->before_restore);
  remove_quietly(where->staged);

  // A single reading decides the day, the manifest's time and the file name. With two, a start
  // just before midnight could check one day and name the snapshot after the next.
  const auto now = clock_();
  const LocalTime today = local_time(now);
  auto names = backup::snapshot_names(where->snapshots);
  if (!names) return std::unexpected(storage(names.error()));
  if (backup::has_snapshot_of_day(*names, today)) return {};
  auto company = holds_a_company(where->database);
  if (!company) return std::unexpected(company.error());
  // Nothing is written while there is no company, so a later start on the same day can still make
  // the snapshot once one exists.
  if (!*company) return {};

  auto bytes = backup::make_backup(where->database, nullptr, now);
  if (!bytes) return std::unexpected(bytes.error());
  std::error_code error;
  // Reports no error when the folder is already there.
  std::filesystem::create_directories(where->snapshots, error);
  if (error) return std::unexpected(storage("create backups folder: " + error.message()));
  // Written under a name the list ignores, then renamed: a listed snapshot is always whole.
  const auto partial = where->snapshots / "making.wrenmoor-backup.partial";
  if (auto written = write_file_durably(partial, *bytes); !written) {
    remove_quietly(partial);
    return std::unexpected(storage(written.error()));
  }
  // The partial file sits in the snapshots folder itself, so this is a rename within one folder,
  // done in one step.
  if (auto moved = replace_file(partial, where->snapshots / backup::backup_file_name(today));
      !moved) {
    remove_quietly(partial);
    return std::unexpected(storage(moved.error()));
  }
  // Pruned only after the new snapshot has its name, so a failed backup costs no older one. With
  // seven present, today's makes eight and the oldest goes. If pruning fails, the new snapshot
  // stays.
  if (auto pruned = backup::keep_newest(where->snapshots, kSnapshotsKept); !pruned) {
    return std::unexpected(storage(pruned.error()));
  }
  return {};
}

// The handlers hold this service by pointer, so it must live for as long as the dispatcher can
// call them.
void BackupService::register_commands(CommandDispatcher& dispatcher) {
  using backup::rejection_text;
  dispatcher.add(
      {"backup_create", CommandMode::kAsync, [this](const Json& args) -> CommandResult {
         auto state = object_arg(args, "backup_create", "pageState");
         if (!state) return std::unexpected(state.error());
         // The same condition manifest_of sets when reading, so a page state accepted here is not
         // refused at restore. An empty object passes.
         if (!std::ranges::all_of(**state, &Json::is_string)) {
           return std::unexpected(
               invalid_arg("backup_create", "pageState", "every entry must be a text"));
         }
         auto made = create(**state);
         if (!made) return std::unexpected(rejection_text(made.error()));
         return Json{{"fileName", made->file_name}, {"data", base64_encode(made->bytes)}};
       }});
  // Shared by both restore commands, so the page gets one form of answer; a null state is passed
  // on as null.
  const auto restored = [](std::expected<Json, BackupError> state) -> CommandResult {
    if (!state) return std::unexpected(rejection_text(state.error()));
    return Json{{"pageState", std::move(*state)}};
  };
  dispatcher.add(
      {"backup_restore", CommandMode::kAsync, [this, restored](const Json& args) -> CommandResult {
         auto data = string_arg(args, "backup_restore", "data");
         if (!data) return std::unexpected(data.error());
         // Judged by its length before any of it is decoded.
         if (base64_decoded_size(*data) > kMaxFileBytes) {
           return std::unexpected(
               rejection_text({Fault::kTooLarge,
                               fmt::format("the file holds more than {} bytes", kMaxFileBytes)}));
         }
         auto bytes = base64_decode(*data);
         // Text that is not base64 is reported as a bad argument and not under a backup code, as
         // no file was received.
         if (!bytes) return std::unexpected(invalid_arg("backup_restore", "data", bytes.error()));
         // Caught before restore_file, which would otherwise write an empty staged file only for
         // check_shape to refuse it.
         if (bytes->empty()) {
           return std::unexpected(rejection_text({Fault::kEmpty, "the file is empty"}));
         }
         return restored(restore_file(*bytes));
       }});
  dispatcher.add({"backup_restore_snapshot", CommandMode::kAsync,
                  [this, restored](const Json& args) -> CommandResult {
                    auto name = string_arg(args, "backup_restore_snapshot", "name");
                    if (!name) return std::unexpected(name.error());
                    return restored(restore_snapshot(*name));
                  }});
  dispatcher.add(
      {"backup_list_snapshots", CommandMode::kAsync, [this](const Json&) -> CommandResult {
         auto list = snapshots();
         if (!list) return std::unexpected(rejection_text(list.error()));
         return std::move(*list);
       }});
}

}  // namespace wrenmoor
