/*
 * Exercises backup, restore and daily snapshots through the commands of a running host, then
 * base64 on its own. Hosts started one after another in a test share a config folder and an
 * adjustable clock, so a later start sees what an earlier one left on disk. Most restore checks
 * add a company after the backup was made: whether it is still there tells a completed restore
 * from a refused one. Files are also compared directly, since a command's answer alone would not
 * show what changed on disk.
 */
#include <chrono>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "backup/backup_file.hpp"
#include "backup/snapshot_folder.hpp"
#include "composition/host.hpp"
#include "host/backup_support.hpp"
#include "host/test_support.hpp"
#include "lib/base64.hpp"
#include "lib/crypto.hpp"
#include "lib/local_time.hpp"

namespace wrenmoor {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TempDir;
using namespace std::chrono_literals;

constexpr const char* kDb = "sqlite:wrenmoor_company.db";

class BackupTest : public ::testing::Test {
 protected:
  // The clock lambda captures the fixture and reads now_ at each call, so a test can move time
  // under a running host; the host must not outlive the fixture. Failure is thrown because gtest's
  // ASSERT macros need a function returning void.
  std::unique_ptr<Host> start() {
    auto host = std::make_unique<Host>(HostSettings{
        .config_dir = testing::fixed_config_dir(config_), .clock = [this] { return now_; }});
    if (!host->preload()) throw std::runtime_error(host->preload().error());
    return host;
  }

  static CommandResult call(Host& host, std::string_view name, Json args = Json::object()) {
    return host.dispatcher().call(name, std::move(args));
  }
  static void found(Host& host, std::string_view name) {
    ASSERT_TRUE(call(host, "sql_execute",
                     {{"db", kDb},
                      {"query",
                       "INSERT INTO companies (company_id, name, owner_display_name, created_at, "
                       "updated_at) VALUES ($1, $2, 'Owner', '2027-01-01T00:00:00.000Z', "
                       "'2027-01-01T00:00:00.000Z')"},
                      {"values", {"cmp_" + std::string(name), std::string(name)}}}));
  }
  // Read through the SQL service, so a reader shows whether it was reopened on the new file.
  static std::string companies(Host& host) {
    // A failed query comes back as text, so the comparison in the test fails and prints the
    // reason.
    auto rows = call(host, "sql_select",
                     {{"db", kDb}, {"query", "SELECT name FROM companies ORDER BY name"}});
    if (!rows) return "error: " + rows.error();
    std::string names;
    for (const auto& row : *rows)
      names += (names.empty() ? "" : ",") + row["name"].get<std::string>();
    return names;
  }
  // Returns the raw file bytes, already decoded, so tests can edit them or write them to disk;
  // restore() encodes them again.
  static std::string save(Host& host, Json page_state = Json::object()) {
    auto made = call(host, "backup_create", {{"pageState", std::move(page_state)}});
    if (!made) throw std::runtime_error(made.error());
    return base64_decode((*made)["data"].get<std::string>()).value();
  }
  static CommandResult restore(Host& host, std::string_view bytes) {
    return call(host, "backup_restore", {{"data", base64_encode(bytes)}});
  }
  // Hashes the database file itself, so a change that no query would reveal still shows.
  std::string database_checksum() const {
    return crypto::sha384_hex(testing::file_bytes(database_)).value();
  }
  // The folder may not exist yet, and directory_iterator would throw on it, so that case counts as
  // no snapshots. Iteration order is unspecified; sorting the names puts them in date order,
  // because the date is written year first.
  std::vector<std::string> snapshot_files() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(config_ / "backups")) return names;
    for (const auto& entry : std::filesystem::directory_iterator(config_ / "backups")) {
      names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
  }

  // Declared before the paths, which are initialised from it, and destroyed after them.
  TempDir temp_;
  std::filesystem::path config_ = temp_.path() / "config";
  std::filesystem::path database_ = config_ / "wrenmoor_company.db";
  // Noon UTC on 3 January 2027. Adding 1h stays within that UTC day; adding 24h reaches the next
  // one.
  std::chrono::system_clock::time_point now_ =
      std::chrono::sys_days{std::chrono::year{2027} / 1 / 3} + 12h;
};

TEST_F(BackupTest, RoundTripBringsBackTheDataAndPageStateAndReopensEveryConnection) {
  auto host = start();
  found(*host, "Alpha");
  // Sent before the restore, because the app_sql_ calls further down must work on the new file
  // without a second init.
  ASSERT_EQ(call(*host, "app_sql_init").value(), 1);
  const std::string file = save(*host, {{"uiTheme.v2", "dq"}, {"wrenmoor.guided", "{\"a\":1}"}});
  // Added after the backup, so it must vanish with the restore and remain only in the replaced
  // database.
  found(*host, "Beta");

  // Anyone can read the file with sqlite: the data and one manifest row.
  const auto copy = temp_.path() / "copy.wrenmoor-backup";
  // read_manifest takes a path, so the bytes go to a file outside the config folder first.
  testing::write_bytes(copy, file);
  const auto manifest = backup::read_manifest(copy).value();
  EXPECT_EQ(manifest.schema_version, app_migrations().back().version);
  EXPECT_EQ(manifest.app_version, "0.1.3");
  EXPECT_EQ(manifest.companies.dump(), R"([{"companyId":"cmp_Alpha","name":"Alpha"}])");

  const auto restored = restore(*host, file);
  ASSERT_TRUE(restored) << restored.error();
  // The value of wrenmoor.guided is a string that happens to hold JSON; it must return as that
  // same string, not as a parsed object.
  EXPECT_EQ((*restored)["pageState"].dump(),
            R"({"uiTheme.v2":"dq","wrenmoor.guided":"{\"a\":1}"})");
  EXPECT_EQ(companies(*host), "Alpha");
  // The host's own pool writes to the new file too, with foreign keys still enforced.
  EXPECT_TRUE(call(*host, "app_sql_run_transaction",
                   {{"statements",
                     {{{"query", "UPDATE companies SET name = 'Alpha2' WHERE company_id = $1"},
                       {"values", {"cmp_Alpha"}},
                       {"expectedRowsAffected", 1}}}}}));
  EXPECT_EQ(companies(*host), "Alpha2");
  EXPECT_EQ(call(*host, "app_sql_foreign_keys").value(), 1);

  // The replaced database waits beside the new one until the next start succeeds.
  const auto before = config_ / "wrenmoor_company.db.before-restore";
  {
    // Finding Beta here proves this is the replaced database and not a copy of the restored one.
    // The block closes the connection before the next start has to delete the file.
    auto kept = sqlite::Connection::open_read_only(before, 1000).value();
    EXPECT_EQ(testing::company_names(*kept), "Alpha,Beta");
  }
  // Destroys the old host first; assigning start() directly would build the new one while the old
  // still held the database.
  host.reset();
  host = start();
  EXPECT_FALSE(std::filesystem::exists(before));
  EXPECT_EQ(companies(*host), "Alpha2");
}

// One refused file and the error it must cause. A row sets either make or edit: the test uses make
// when it is not null and otherwise passes edit to edited(), so a row with neither has no SQL to
// run. The name becomes part of the test's name and must be unique, with only letters, digits and
// underscores.
struct BadFile {
  const char* name;
  // Makes the file from a good backup of the company...
  std::string (*make)(const std::string& good, const std::filesystem::path& scratch);
  // ...or runs this on a copy of the good backup.
  const char* edit;
  const char* code;
};

// The connection closes at the end of the block, before the bytes are read back, so the file is
// complete with the edit.
std::string edited(const std::string& good, const std::filesystem::path& scratch, const char* sql) {
  const auto file = scratch / "edited.db";
  testing::write_bytes(file, good);
  {
    auto connection = sqlite::Connection::open(file, 1000).value();
    EXPECT_TRUE(connection->exec_script(sql));
  }
  return testing::file_bytes(file);
}

// A sound SQLite file that simply lacks the manifest, unlike the text file, which is no database
// at all.
std::string another_programs_database(const std::string&, const std::filesystem::path& scratch) {
  const auto file = scratch / "other.db";
  {
    auto connection = sqlite::Connection::open(file, 1000).value();
    EXPECT_TRUE(
        connection->exec_script("CREATE TABLE notes (body TEXT); "
                                "INSERT INTO notes VALUES ('hello')"));
  }
  return testing::file_bytes(file);
}

// The rows go from files that cannot be read as a database, through missing or malformed
// manifests, to well-formed manifests whose schema does not fit. The last two differ in where the
// mismatch lies: 999 is a version in the manifest, while the edited checksum sits in the migration
// history of the data.
const BadFile kBadFiles[] = {
    {"text_file", [](const std::string&, const auto&) { return std::string("会社のメモ\n"); },
     nullptr, "backup_not_database"},
    {"empty_file", [](const std::string&, const auto&) { return std::string(); }, nullptr,
     "backup_empty"},
    {"truncated_backup",
     [](const std::string& good, const auto&) { return good.substr(0, good.size() / 2); }, nullptr,
     "backup_damaged"},
    {"damaged_page",
     [](const std::string& good, const auto&) {
       // With pages of 4096 bytes, offsets 4096 to 4103 start page two. Page one keeps its file
       // header, so the file still looks like a database and the damage has to be found deeper in.
       std::string bad = good;
       // The b-tree header of the second page.
       for (std::size_t i = 4096; i < 4096 + 8; ++i) bad[i] = '\x5a';
       return bad;
     },
     nullptr, "backup_damaged"},
    {"another_programs_database", another_programs_database, nullptr, "backup_no_manifest"},
    {"manifest_missing", nullptr, "DROP TABLE wrenmoor_backup_manifest", "backup_no_manifest"},
    {"manifest_of_unknown_format", nullptr,
     "UPDATE wrenmoor_backup_manifest SET format_version = 2", "backup_bad_manifest"},
    {"manifest_with_broken_json", nullptr,
     "UPDATE wrenmoor_backup_manifest SET page_state_json = '{oops'", "backup_bad_manifest"},
    {"manifest_with_two_rows", nullptr,
     "INSERT INTO wrenmoor_backup_manifest SELECT * FROM wrenmoor_backup_manifest",
     "backup_bad_manifest"},
    {"manifest_without_a_column", nullptr,
     "ALTER TABLE wrenmoor_backup_manifest DROP COLUMN created_at", "backup_bad_manifest"},
    {"newer_schema", nullptr, "UPDATE wrenmoor_backup_manifest SET schema_version = 999",
     "backup_newer_schema"},
    {"edited_migration_history", nullptr,
     "UPDATE _wrenmoor_migrations SET checksum = 'x' WHERE version = 1", "backup_foreign_schema"},
};

// BackupTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BadBackupTest : public BackupTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadBackupTest, IsRefusedAndChangesNothing) {
  auto host = start();
  found(*host, "Alpha");
  const std::string good = save(*host);
  found(*host, "Beta");
  const std::string bad = GetParam().make ? GetParam().make(good, temp_.path())
                                          : edited(good, temp_.path(), GetParam().edit);
  // Taken after Beta is written and the bad file is made, so the refused restore is the only step
  // between the two checksums.
  const std::string checksum = database_checksum();

  const auto refused = restore(*host, bad);
  ASSERT_FALSE(refused);
  // Including the colon and space pins the whole code, not just the beginning of a longer one.
  EXPECT_THAT(refused.error(), StartsWith(std::string(GetParam().code) + ": "));
  EXPECT_EQ(database_checksum(), checksum);
  // The unchanged file is not enough: the host must still be able to query it after refusing.
  EXPECT_EQ(companies(*host), "Alpha,Beta");
  EXPECT_FALSE(std::filesystem::exists(config_ / "wrenmoor_company.db.restore"));
  EXPECT_FALSE(std::filesystem::exists(config_ / "wrenmoor_company.db.before-restore"));
}

// Names each case after its row, as in Files/BadBackupTest.IsRefusedAndChangesNothing/empty_file.
INSTANTIATE_TEST_SUITE_P(Files, BadBackupTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The text length is worked out to pass the limit whatever the remainder of the division. With a
// limit of 100, it would be 100 / 3 * 4 + 8 = 140 characters, which stand for 105 bytes.
TEST_F(BackupTest, AFileOverTheLimitIsRefusedFromItsLengthAlone) {
  auto host = start();
  found(*host, "Alpha");
  const std::string checksum = database_checksum();
  // Not base64 past its length: refused before any of it is decoded.
  const std::string text(BackupService::kMaxFileBytes / 3 * 4 + 8, '*');
  const auto refused = call(*host, "backup_restore", {{"data", text}});
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), StartsWith("backup_too_large: "));
  EXPECT_EQ(database_checksum(), checksum);
}

TEST_F(BackupTest, ABackupOfAnOlderSchemaIsMigratedForward) {
  const auto& all = app_migrations();
  // first(8) needs at least eight entries, and a ninth is needed for the restore to have something
  // to migrate.
  ASSERT_GE(all.size(), 9u);
  // Made before provider_settings (version 9) existed.
  const auto older = std::span(all).first(8);
  const std::string file = testing::backup_of_company(temp_.path() / "old", "Elder", older);

  auto host = start();
  ASSERT_TRUE(restore(*host, file));
  EXPECT_EQ(companies(*host), "Elder");
  auto rows = call(*host, "sql_select",
                   {{"db", kDb}, {"query", "SELECT MAX(version) AS v FROM _wrenmoor_migrations"}});
  EXPECT_EQ((*rows)[0]["v"], all.back().version);
  rows =
      call(*host, "sql_select", {{"db", kDb}, {"query", "SELECT model_id FROM provider_settings"}});
  // The backup has no provider_settings table, so both the table and its row must have been added
  // after the file was taken in.
  EXPECT_EQ(rows->dump(), R"([{"model_id":"gpt-4o-mini"}])");
}

TEST_F(BackupTest, TheFirstStartOfADayWithACompanyWritesASnapshotKeepingTheNewestSeven) {
  // The returned host is a temporary destroyed at the end of the statement, so each bare start()
  // is a full start and stop.
  start();
  EXPECT_TRUE(snapshot_files().empty()) << "no company yet: nothing to keep";
  {
    auto host = start();
    found(*host, "Alpha");
  }
  EXPECT_TRUE(snapshot_files().empty()) << "the start that found no company does not count";

  start();
  const auto today = backup::backup_file_name(local_time(now_));
  EXPECT_THAT(snapshot_files(), ::testing::ElementsAre(today));
  // An hour later the file name would differ, so a single file shows that the day decides and not
  // a clash of names.
  now_ += 1h;
  start();
  EXPECT_EQ(snapshot_files().size(), 1u) << "one a day";

  // A week and more of older ones: the new day's snapshot and the six newest stay.
  const auto first = config_ / "backups" / today;
  // Eight copies, 20 to 27 December, join today's file to make nine. The next day's start adds a
  // tenth, and keeping seven drops the 20th, 21st and 22nd.
  for (int day = 20; day <= 27; ++day) {
    std::filesystem::copy_file(
        first, config_ / "backups" / fmt::format("wrenmoor-202612{}-0900.wrenmoor-backup", day));
  }
  now_ += 24h;
  start();
  const auto tomorrow = backup::backup_file_name(local_time(now_));
  EXPECT_THAT(snapshot_files(),
              ::testing::ElementsAre("wrenmoor-20261223-0900.wrenmoor-backup",
                                     "wrenmoor-20261224-0900.wrenmoor-backup",
                                     "wrenmoor-20261225-0900.wrenmoor-backup",
                                     "wrenmoor-20261226-0900.wrenmoor-backup",
                                     "wrenmoor-20261227-0900.wrenmoor-backup", today, tomorrow));
}

// The first host only founds Alpha; the second start writes the snapshot, before Beta exists.
// Restoring it must therefore leave Alpha alone.
TEST_F(BackupTest, ASnapshotFromTheListIsRestoredAndNoOtherFileIsReached) {
  {
    auto host = start();
    found(*host, "Alpha");
  }
  auto host = start();
  found(*host, "Beta");
  const auto list = call(*host, "backup_list_snapshots").value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["companies"].dump(), R"(["Alpha"])");
  EXPECT_THAT(list[0]["createdAt"].get<std::string>(), StartsWith("2027-01-03T12:00:00"));

  // Three ways out of the list: climbing to the live database, naming it without a path, and
  // starting with a plausible snapshot name before climbing.
  for (const char* name : {"../wrenmoor_company.db", "wrenmoor_company.db",
                           "wrenmoor-20270103-1200.wrenmoor-backup/../../x"}) {
    const auto refused = call(*host, "backup_restore_snapshot", {{"name", name}});
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), StartsWith("backup_unknown_snapshot: "));
  }
  ASSERT_TRUE(call(*host, "backup_restore_snapshot", {{"name", list[0]["name"]}}));
  EXPECT_EQ(companies(*host), "Alpha");
  // Snapshots carry no page state: the page keeps its own.
  EXPECT_TRUE(call(*host, "backup_restore_snapshot", {{"name", list[0]["name"]}})
                  .value()["pageState"]
                  .is_null());
}

// Lengths 0 to 4 cover each padding case: one leftover byte gives two '=' and two give one. Length
// 256 carries all byte values, including zero. The size check must subtract the padding: one byte
// encodes to four characters, yet the size is 1 and not 3.
TEST(Base64Test, RoundTripsEveryByteAndRefusesWhatIsNotBase64) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 256u}) {
    const auto part = bytes.substr(0, length);
    EXPECT_EQ(base64_decode(base64_encode(part)).value(), part);
    EXPECT_EQ(base64_decoded_size(base64_encode(part)), length);
  }
  EXPECT_EQ(base64_encode("foob"), "Zm9vYg==");
  // In turn: a length that is no multiple of four, padding before data, a character outside the
  // alphabet, too much padding, and data after the padding.
  for (const char* bad : {"Zm9", "Zm=v", "Zm9*", "Z===", "Zg==Zg=="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace wrenmoor
