/*
 * Runs apply_migrations against a real SQLite file and migrations_from_files against a single file
 * held in memory. The fixture owns a directory and one connection; a typical test applies a list,
 * reopens the same file as a later start would, applies another list, and compares the error text,
 * the table names and the rows of _wrenmoor_migrations. State passes between the two runs through
 * the file alone, because reopen replaces the connection.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/test_support.hpp"
#include "lib/embedded_file.hpp"
#include "sql_service/migration.hpp"
#include "sqlite/sqlite_db.hpp"

namespace wrenmoor {
namespace {

using sqlite::Json;

// Without IF NOT EXISTS, so running any of them twice fails.
const Migration kOne{1, "one", "CREATE TABLE one (x INTEGER);"};
// The INSERT makes a repeated or partial run visible as a row count other than 1.
const Migration kTwo{2, "two", "CREATE TABLE two (y INTEGER); INSERT INTO two VALUES (2);"};
const Migration kThree{3, "three", "CREATE TABLE three (z INTEGER);"};

class MigrationRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  // Closes the old connection before opening the new one, so the new one sees only what reached
  // the file. A failed open leaves db_ null; when that happens in SetUp, GoogleTest skips the test
  // body.
  void reopen() {
    db_.reset();
    auto opened = sqlite::Connection::open(dir_.path() / "runner.db", 5000);
    ASSERT_TRUE(opened) << opened.error();
    db_ = std::move(*opened);
  }

  std::expected<void, std::string> apply(const std::vector<Migration>& migrations) {
    return apply_migrations(*db_, migrations);
  }

  // Lists the tables the migrations made, leaving out names that start with an underscore, such as
  // the bookkeeping table. In LIKE a bare _ matches any character, so without the escape every
  // name would be filtered out. Sorting by name puts "three" before "two" in the expected lists.
  Json tables() {
    return db_
        ->select(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE '\\_%' "
            "ESCAPE '\\' ORDER BY name",
            Json::array())
        .value();
  }

  // Reads only the columns whose values a test can write down by hand; the checksum is left out.
  Json recorded() {
    return db_
        ->select("SELECT version, description, success FROM _wrenmoor_migrations ORDER BY version",
                 Json::array())
        .value();
  }

  testing::TempDir dir_;
  // Declared after dir_, so it is destroyed first and the database file is closed before the
  // directory object goes away.
  std::unique_ptr<sqlite::Connection> db_;
};

TEST_F(MigrationRunnerTest, ReopeningAMigratedFileAppliesNothingAgain) {
  ASSERT_TRUE(apply({kOne, kTwo}));
  // SELECT * takes in every bookkeeping column, so a row that was rewritten with the same version
  // would still show up as a difference.
  const Json history = db_->select("SELECT * FROM _wrenmoor_migrations", Json::array()).value();
  reopen();

  const auto again = apply({kOne, kTwo});

  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(db_->select("SELECT * FROM _wrenmoor_migrations", Json::array()).value(), history);
  EXPECT_EQ(db_->query_integer("SELECT COUNT(*) FROM two").value(), 1);
}

TEST_F(MigrationRunnerTest, UpgradeAppliesOnlyTheNewVersions) {
  ASSERT_TRUE(apply({kOne}));
  // kOne fails if it runs twice, so success here already shows that version 1 was skipped.
  const auto upgraded = apply({kOne, kTwo, kThree});
  ASSERT_TRUE(upgraded) << upgraded.error();
  EXPECT_EQ(recorded(), Json::parse(R"([{"version": 1, "description": "one", "success": 1},
                                        {"version": 2, "description": "two", "success": 1},
                                        {"version": 3, "description": "three", "success": 1}])"));
}

// A database whose history does not match the build is refused before anything is applied.
struct Refusal {
  // Also becomes the test's name suffix, so it may hold only letters, digits and underscores.
  std::string rule;
  std::vector<Migration> applied;
  std::string tamper;  // SQL run on the bookkeeping between the two opens
  std::vector<Migration> reopened_with;
  std::string error;
};

// GoogleTest finds this by argument-dependent lookup and prints the rule instead of the object's
// raw bytes.
void PrintTo(const Refusal& param, std::ostream* out) {
  *out << param.rule;
}

// WithParamInterface rather than TestWithParam, because the base fixture already derives from
// ::testing::Test and a second copy of it would be ambiguous.
class MigrationRunnerRefusalTest : public MigrationRunnerTest,
                                   public ::testing::WithParamInterface<Refusal> {};

TEST_P(MigrationRunnerRefusalTest, RefusesTheDatabaseAndAppliesNothing) {
  const auto& refusal = GetParam();
  ASSERT_TRUE(apply(refusal.applied));
  if (!refusal.tamper.empty()) {
    ASSERT_TRUE(db_->exec_script(refusal.tamper));
  }
  // Taken after the tampering, which changes bookkeeping rows but no table listed by tables(), so
  // any later difference comes from the refused run.
  const Json before = tables();
  reopen();

  const auto result = apply(refusal.reopened_with);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), refusal.error);
  EXPECT_EQ(tables(), before);
}

// Several lists carry a valid migration that has not run yet, such as kThree, or kTwo in
// RepeatedVersionInTheList. Its table would appear if the runner applied anything before checking
// the whole list and history. The two AnotherType cases rely on SQLite storing text or a blob in a
// column meant for something else: neither may pass as a success flag or a matching checksum.
INSTANTIATE_TEST_SUITE_P(
    MigrationRunner, MigrationRunnerRefusalTest,
    ::testing::Values(
        Refusal{"ChangedText",
                {kOne},
                "",
                {Migration{1, "one", "CREATE TABLE one (x INTEGER, w TEXT);"}, kThree},
                "migration 1 was previously applied but has been modified"},
        Refusal{"VersionMissingFromTheBuild",
                {kOne, kTwo},
                "",
                {kOne, kThree},
                "migration 2 was previously applied but is missing from this build"},
        Refusal{"VersionRecordedAsFailed",
                {kOne},
                "UPDATE _wrenmoor_migrations SET success = 0 WHERE version = 1",
                {kOne, kThree},
                "migration 1 was previously applied but failed"},
        Refusal{"SuccessFlagOfAnotherType",
                {kOne},
                "UPDATE _wrenmoor_migrations SET success = 'yes' WHERE version = 1",
                {kOne},
                "migration 1 was previously applied but failed"},
        Refusal{"ChecksumOfAnotherType",
                {kOne},
                "UPDATE _wrenmoor_migrations SET checksum = x'00' WHERE version = 1",
                {kOne},
                "migration 1 was previously applied but has been modified"},
        Refusal{"RepeatedVersionInTheList",
                {kOne},
                "",
                {kOne, kTwo, Migration{2, "two_again", "CREATE TABLE other (y INTEGER);"}},
                "migration 2 (two_again) follows migration 2: versions must ascend"},
        Refusal{"DescendingList",
                {},
                "",
                {kTwo, kOne},
                "migration 1 (one) follows migration 2: versions must ascend"}),
    [](const auto& info) { return info.param.rule; });

// Each migration stands or falls alone: version 1 stays, the CREATE TABLE of version 2 is undone
// when its INSERT fails, and version 3 is not tried. No row is kept for the failure, so version 2
// can come back with different text; a leftover row would bring the "previously applied but
// failed" refusal, and a leftover table would make kTwo's CREATE TABLE fail.
TEST_F(MigrationRunnerTest, FailingMigrationLeavesNoTraceAndRunsAgainOnTheNextOpen) {
  const Migration broken{2, "two", "CREATE TABLE two (y INTEGER); INSERT INTO missing VALUES (1);"};

  const auto failed = apply({kOne, broken, kThree});

  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "migration 2 (two) failed: no such table: missing");
  EXPECT_EQ(tables(), Json::parse(R"([{"name": "one"}])"));
  EXPECT_EQ(recorded(), Json::parse(R"([{"version": 1, "description": "one", "success": 1}])"));

  reopen();
  const auto fixed = apply({kOne, kTwo, kThree});
  ASSERT_TRUE(fixed) << fixed.error();
  EXPECT_EQ(tables(), Json::parse(R"([{"name": "one"}, {"name": "three"}, {"name": "two"}])"));
}

struct FileName {
  std::string rule;
  std::string path;
  bool accepted;
};

void PrintTo(const FileName& param, std::ostream* out) {
  *out << param.rule;
}

class MigrationFileNameTest : public ::testing::TestWithParam<FileName> {};

TEST_P(MigrationFileNameTest, IsParsedAsVersionAndDescription) {
  const unsigned char text[] = "SELECT 1;";
  // sizeof counts the terminating NUL, so one byte is taken off; otherwise the parsed SQL would be
  // one character longer than "SELECT 1;".
  const EmbeddedFile file{GetParam().path.c_str(), {text, sizeof text - 1}};
  const auto parsed = migrations_from_files(std::span(&file, 1));
  ASSERT_EQ(parsed.has_value(), GetParam().accepted) << GetParam().path;
  if (parsed) {
    // "0012" is read as decimal despite its leading zeros. The description runs from the first
    // underscore to ".sql", so the underscore inside "add_things" stays.
    EXPECT_EQ(parsed->front().version, 12);
    EXPECT_EQ(parsed->front().description, "add_things");
    EXPECT_EQ(parsed->front().sql, "SELECT 1;");
  }
}

// Each refused path spoils one part of the accepted one: the description, the digits, the form of
// the version or the extension.
INSTANTIATE_TEST_SUITE_P(
    MigrationFiles, MigrationFileNameTest,
    ::testing::Values(FileName{"VersionAndDescription", "/0012_add_things.sql", true},
                      FileName{"NoUnderscore", "/0012.sql", false},
                      FileName{"NoVersion", "/_add_things.sql", false},
                      FileName{"VersionNotANumber", "/v12_add_things.sql", false},
                      FileName{"NotSql", "/0012_add_things.txt", false}),
    [](const auto& info) { return info.param.rule; });

}  // namespace
}  // namespace wrenmoor
