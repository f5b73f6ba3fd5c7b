/*
 * Checks a service that opens SQLite databases named by a "sqlite:" address, migrates them on load
 * and runs statements whose parameters come as a JSON array. The first suite covers only the step
 * from address to file path. The fixture tests then call load before execute or select, because an
 * address that is not loaded is refused. Failures come back as error texts in the result, and each
 * test has its own temporary folder, so no rows carry over between tests.
 */
#include <gtest/gtest.h>

#include "host/test_support.hpp"
#include "sql_service/sql_service.hpp"

namespace wrenmoor {
namespace {

using testing::TempDir;

struct UrlCase {
  const char* name;
  const char* url;
  bool accepted;
};
class DatabasePathTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(DatabasePathTest, OnlyAPlainFileNameInTheConfigDirectoryIsAccepted) {
  // A refused address gives an empty result, so the folder is compared only when there is a path;
  // an equal parent shows that the name added no folder level.
  const auto path = database_path(GetParam().url, "/cfg/app");
  EXPECT_EQ(path.has_value(), GetParam().accepted);
  if (path) {
    EXPECT_EQ(path->parent_path(), "/cfg/app");
  }
}

// The part after "sqlite:" must be a bare name. Single dots are fine, but "a..b" is refused even
// without a separator, and a backslash is refused also where the system would allow it in a name.
// "sqlite::memory:" leaves ":memory:", which SQLite takes as a database in memory, not a file.
INSTANTIATE_TEST_SUITE_P(Urls, DatabasePathTest,
                         ::testing::Values(UrlCase{"plain_file", "sqlite:wrenmoor_company.db",
                                                   true},
                                           UrlCase{"dotted_name", "sqlite:my.data.db", true},
                                           UrlCase{"absolute_path", "sqlite:/etc/passwd", false},
                                           UrlCase{"parent_folder", "sqlite:../x.db", false},
                                           UrlCase{"double_dot_inside", "sqlite:a..b", false},
                                           UrlCase{"subfolder", "sqlite:sub/x.db", false},
                                           UrlCase{"backslash", "sqlite:sub\\x.db", false},
                                           UrlCase{"memory", "sqlite::memory:", false},
                                           UrlCase{"empty_name", "sqlite:", false},
                                           UrlCase{"other_scheme", "postgres://x", false}),
                         [](const auto& info) { return std::string(info.param.name); });

class SqlServiceTest : public ::testing::Test {
 protected:
  // The order of these members matters: config_ is built from temp_, and service_ from config_ and
  // migrations_. Destruction runs in reverse, so the service is gone before temp_ removes the
  // folder holding its database.
  TempDir temp_;
  // Neither of these two levels exists yet, so load has to create both.
  std::filesystem::path config_ = temp_.path() / "missing" / "config";
  std::vector<Migration> migrations_{
      {1, "create_things", "CREATE TABLE things (id INTEGER PRIMARY KEY, name TEXT, score REAL);"}};
  SqlService service_{testing::fixed_config_dir(config_), {{"sqlite:app.db", migrations_}}};
};

TEST_F(SqlServiceTest, LoadCreatesTheFolderAndMigratesBeforeAnswering) {
  EXPECT_EQ(service_.load("sqlite:app.db").value(), "sqlite:app.db");
  EXPECT_TRUE(std::filesystem::exists(config_ / "app.db"));
  // The table is empty, but the query can succeed only if the migration has already created it.
  EXPECT_TRUE(service_.select("sqlite:app.db", "SELECT * FROM things", Json::array()).has_value());
  // Loading again reuses the open database.
  EXPECT_EQ(service_.load("sqlite:app.db").value(), "sqlite:app.db");
}

TEST_F(SqlServiceTest, ExecuteAnswersRowsAffectedAndLastIdAndSelectTypesColumns) {
  ASSERT_TRUE(service_.load("sqlite:app.db"));
  auto inserted = service_.execute(
      "sqlite:app.db", "INSERT INTO things (name, score) VALUES ($1, $2)", Json::array({"a", 1.5}));
  // The pair is rows affected, then last inserted id: one row, which gets id 1 in the new table.
  EXPECT_EQ(inserted.value(), Json::array({1, 1}));
  // A JSON null is bound as SQL NULL, and score is left out, so row 2 has null in both columns.
  ASSERT_TRUE(service_.execute("sqlite:app.db", "INSERT INTO things (name) VALUES ($1)",
                               Json::array({nullptr})));
  auto rows = service_.select("sqlite:app.db",
                              "SELECT id, name, score FROM things WHERE id >= $1 ORDER BY id",
                              Json::array({1}));
  EXPECT_EQ(rows.value(),
            Json::parse(R"([{"id":1,"name":"a","score":1.5},{"id":2,"name":null,"score":null}])"));
  // Values go by the number in the placeholder, not by order of appearance: $2 comes first in the
  // text but takes the second value, 2. Taken in order, the statement would look for a name of 2
  // and change no row. IS is needed because "= NULL" matches nothing; here it finds row 2 only.
  auto updated = service_.execute("sqlite:app.db", "UPDATE things SET score = $2 WHERE name IS $1",
                                  Json::array({nullptr, 2}));
  EXPECT_EQ(updated.value()[0], 1);
}

TEST_F(SqlServiceTest, RefusesMisuseWithoutTouchingTheData) {
  ASSERT_TRUE(service_.load("sqlite:app.db"));
  EXPECT_EQ(service_.select("sqlite:other.db", "SELECT 1", Json::array()).error(),
            "database sqlite:other.db is not loaded");
  // One placeholder and no values: the call must fail, whereas SQLite by itself would treat the
  // unbound parameter as NULL and insert a row.
  EXPECT_FALSE(
      service_.execute("sqlite:app.db", "INSERT INTO things (name) VALUES ($1)", Json::array()));
  EXPECT_FALSE(service_.execute("sqlite:app.db",
                                "INSERT INTO things (name) VALUES ($1); DELETE FROM things",
                                Json::array({"x"})));
  // The table itself is counted, since an error alone would not show that nothing had been written
  // before the refusal.
  EXPECT_EQ(service_.select("sqlite:app.db", "SELECT count(*) AS n FROM things", Json::array())
                .value()[0]["n"],
            0);
}

TEST_F(SqlServiceTest, AttachAndVacuumIntoCreateNoFileOutsideTheFolder) {
  ASSERT_TRUE(service_.load("sqlite:app.db"));
  // Outside the configuration folder but still under temp_, so a file created here would be
  // removed with the test's folder.
  const auto elsewhere = temp_.path() / "elsewhere.db";
  for (const std::string query : {"ATTACH DATABASE '" + elsewhere.string() + "' AS other",
                                  "VACUUM INTO '" + elsewhere.string() + "'"}) {
    auto result = service_.execute("sqlite:app.db", query, Json::array());
    ASSERT_FALSE(result) << query;
    EXPECT_EQ(result.error(),
              "ATTACH and VACUUM INTO are not allowed: they would open another file");
    // Checked besides the error, because the statement must be stopped before SQLite creates the
    // file.
    EXPECT_FALSE(std::filesystem::exists(elsewhere)) << query;
  }
  // A plain VACUUM, and transactions outside a batch, are still the service's to run.
  EXPECT_TRUE(service_.execute("sqlite:app.db", "VACUUM", Json::array()));
  // A transaction belongs to one connection, and COMMIT fails when none is open, so this pair
  // passes only if both calls reach the same connection. VACUUM has to come before it, as it
  // cannot run inside a transaction.
  EXPECT_TRUE(service_.execute("sqlite:app.db", "BEGIN", Json::array()));
  EXPECT_TRUE(service_.execute("sqlite:app.db", "COMMIT", Json::array()));
}

TEST_F(SqlServiceTest, CloseForgetsTheDatabaseUntilLoadedAgain) {
  ASSERT_TRUE(service_.load("sqlite:app.db"));
  EXPECT_EQ(service_.close("sqlite:app.db").value(), true);
  EXPECT_FALSE(service_.select("sqlite:app.db", "SELECT 1", Json::array()));
  // The file still holds the table, and the migration's CREATE TABLE has no IF NOT EXISTS, so this
  // load succeeds only if migration 1 is not run a second time.
  EXPECT_TRUE(service_.load("sqlite:app.db"));
}

TEST(SqlServiceLoad, AFailingMigrationFailsTheLoad) {
  TempDir temp;
  std::vector<Migration> broken{{1, "broken", "CREATE TABLE x (;"}};
  SqlService service(testing::fixed_config_dir(temp.path()), {{"sqlite:app.db", broken}});
  auto loaded = service.load("sqlite:app.db");
  ASSERT_FALSE(loaded);
  // The prefix names the address, the version and the migration's name; the reason that follows is
  // not compared.
  EXPECT_TRUE(loaded.error().starts_with("migrate sqlite:app.db: migration 1 (broken) failed: "))
      << loaded.error();
}

}  // namespace
}  // namespace wrenmoor
