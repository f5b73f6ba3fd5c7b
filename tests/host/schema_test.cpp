/*
 * Applies the shipped migrations to a new SQLite file for each database test and checks what they
 * leave behind: tables, indexes, seeded rows, data kept through upgrades, and the writes that
 * triggers and constraints refuse or let through. A base fixture opens the database and offers
 * helpers to run SQL and read results; a derived one applies the full list and then loads the rows
 * of kWorld. Most rules are tables of cases, each a name, some SQL and often an expected error,
 * run by one short parameterised test. Those cases refer to kWorld rows by id, such as agt_a or
 * run_failed, so a change to that script can change what a case proves.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/test_support.hpp"
#include "sql_service/migration.hpp"
#include "sqlite/sqlite_db.hpp"

namespace wrenmoor {
namespace {

using sqlite::Json;

// A company with two active agents, an active workflow with its pins, and one run per status
// the triggers treat differently.
constexpr std::string_view kWorld = R"(
INSERT INTO companies (company_id, name, owner_display_name, created_at, updated_at) VALUES
  ('cmp_a', 'A', 'Owner', 't0', 't0'),
  ('cmp_b', 'B', 'Owner', 't0', 't0');
INSERT INTO agents (agent_id, company_id, display_name, department, role_key, lifecycle_status,
                    created_at, updated_at) VALUES
  ('agt_a', 'cmp_a', 'Writer', 'content', 'article_writer', 'draft', 't0', 't0'),
  ('agt_b', 'cmp_a', 'Editor', 'content', 'editor', 'draft', 't0', 't0'),
  ('agt_c', 'cmp_a', 'Trainee', 'content', 'editor', 'draft', 't0', 't0');
INSERT INTO agent_versions (agent_version_id, agent_id, semantic_version, definition_json,
                            version_status, created_at, definition_hash) VALUES
  ('agv_a1', 'agt_a', '1.0.0', '{}', 'active', 't0', 'ha1'),
  ('agv_a2', 'agt_a', '1.0.1', '{}', 'draft', 't1', 'ha2'),
  ('agv_b1', 'agt_b', '1.0.0', '{}', 'active', 't0', 'hb1');
UPDATE agents SET lifecycle_status = 'active', active_version_id = 'agv_a1' WHERE agent_id = 'agt_a';
UPDATE agents SET lifecycle_status = 'active', active_version_id = 'agv_b1' WHERE agent_id = 'agt_b';
INSERT INTO workflows (workflow_id, company_id, name, lifecycle_status, created_at, updated_at)
  VALUES ('wf_a', 'cmp_a', 'Article', 'draft', 't0', 't0');
INSERT INTO workflow_versions (workflow_version_id, workflow_id, semantic_version, definition_json,
                               version_status, definition_hash, created_at) VALUES
  ('wfv_a1', 'wf_a', '1.0.0', '{}', 'draft', 'hw1', 't0'),
  ('wfv_a2', 'wf_a', '1.0.1', '{}', 'draft', 'hw2', 't1');
INSERT INTO workflow_agent_dependencies VALUES
  ('wfv_a1', 'write', 'agt_a', 'agv_a1'),
  ('wfv_a2', 'write', 'agt_a', 'agv_a2');
UPDATE workflow_versions SET version_status = 'active', activated_at = 't2'
  WHERE workflow_version_id = 'wfv_a1';
UPDATE workflows SET lifecycle_status = 'active', active_version_id = 'wfv_a1'
  WHERE workflow_id = 'wf_a';
INSERT INTO work_orders (work_order_id, company_id, instruction, workflow_id, workflow_version_id,
                         created_at) VALUES ('wo_a', 'cmp_a', 'Write', 'wf_a', 'wfv_a1', 't3');
INSERT INTO workflow_runs (workflow_run_id, company_id, workflow_id, workflow_version_id,
                           work_order_id, status, execution_snapshot_json, idempotency_key,
                           created_at, output_json, failure_code, failure_message) VALUES
  ('run_queued', 'cmp_a', 'wf_a', 'wfv_a1', 'wo_a', 'queued', '{}', 'k_queued', 't3',
   NULL, NULL, NULL),
  ('run_running', 'cmp_a', 'wf_a', 'wfv_a1', NULL, 'running', '{}', 'k_running', 't3',
   NULL, NULL, NULL),
  ('run_completed', 'cmp_a', 'wf_a', 'wfv_a1', NULL, 'completed', '{}', 'k_completed', 't3',
   '{"text":"done"}', NULL, NULL),
  ('run_cancelled', 'cmp_a', 'wf_a', 'wfv_a1', NULL, 'cancelled', '{}', 'k_cancelled', 't3',
   NULL, NULL, NULL),
  ('run_failed', 'cmp_a', 'wf_a', 'wfv_a1', NULL, 'failed', '{}', 'k_failed', 't3',
   NULL, 'agent_failed', 'boom');
INSERT INTO node_runs (node_run_id, workflow_run_id, node_id, node_type, status, created_at) VALUES
  ('nr_a', 'run_running', 'approve', 'human_approval', 'waiting_approval', 't3');
INSERT INTO node_run_attempts (attempt_id, node_run_id, attempt_number, status, started_at) VALUES
  ('att_a', 'nr_a', 1, 'failed', 't3');
INSERT INTO approval_requests (approval_request_id, workflow_run_id, node_run_id, title, status,
                               created_at) VALUES
  ('apr_a', 'run_running', 'nr_a', 'Check the draft', 'pending', 't3');
INSERT INTO run_events (event_id, workflow_run_id, sequence, event_type, created_at) VALUES
  ('evt_1', 'run_running', 1, 'RUN_CREATED', 't3');
INSERT INTO hr_diagnoses (diagnosis_id, company_id, design_id, handoff_version, generated_at,
                          created_at) VALUES ('hrd_a', 'cmp_a', 'bd_x', 1, 't0', 't0');
)";

// Leaves out the two suggested field list columns, which a database at version 5 does not have
// yet, so the same insert works before and after that upgrade. The trailing space lets VALUES
// follow directly.
constexpr std::string_view kRecommendationColumns =
    "INSERT INTO hr_recommendations (recommendation_id, diagnosis_id, company_id, role_key, "
    "suggested_name, department, role, recommendation_reason, required_because, priority, "
    "suggested_inputs_json, suggested_outputs_json, suggested_skills_json, "
    "suggested_quality_rules_json, source_evidence_json, unresolved_dependencies_json, status, "
    "hiring_advice, created_at, updated_at) ";

// Builds an insert in which only the id, the company and the three values with a fixed list of
// choices vary. The arguments are pasted between single quotes without escaping, so they must not
// contain a quote. The row refers to diagnosis hrd_a, which has to exist first, from kWorld or
// from the test itself.
std::string recommendation(std::string_view id, std::string_view company, std::string_view priority,
                           std::string_view status, std::string_view advice) {
  return fmt::format(
      "{}VALUES ('{}', 'hrd_a', '{}', 'editor', 'Ed', 'content', 'Editor', 'r', 'b', '{}', '[]', "
      "'[]', '[]', '[]', '[]', '[]', '{}', '{}', 't0', 't0')",
      kRecommendationColumns, id, company, priority, status, advice);
}

// The argument fills four columns in this order: timeout_ms, max_output_tokens, daily_budget_usd,
// enabled. For example "0, 2048, 5.0, 0" is wrong in the timeout alone. The provider id is 'other'
// because the migrations already seed a row for 'openai', and a second one would fail on the
// primary key before showing anything about the bounds.
std::string provider_row(std::string_view values) {
  return fmt::format(
      "INSERT INTO provider_settings (provider_id, timeout_ms, max_output_tokens, "
      "daily_budget_usd, enabled, updated_at) VALUES ('other', {}, 't0')",
      values);
}

// The argument fills six columns: attempt number, provider, model, then prompt, completion and
// total tokens. kWorld gives node run nr_a a single attempt with number 1, so a row starting with
// 1 finds its attempt, while one starting with 2 breaks the foreign key.
std::string usage_row(std::string_view values) {
  return fmt::format(
      "INSERT INTO attempt_usage (workflow_run_id, node_run_id, attempt_number, provider_id, "
      "model_id, prompt_tokens, completion_tokens, total_tokens, recorded_at) "
      "VALUES ('run_running', 'nr_a', {}, 't5')",
      values);
}

// Gives each test its own empty database; nothing is migrated yet, so a test can stop at an older
// version first. SQLite normally leaves foreign keys off on a new connection, and the setting
// cannot change inside a transaction, so SetUp turns it on before any other SQL. Without it the
// cases that expect a foreign key error would see their writes accepted.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sqlite::Connection::open(dir_.path() / "schema.db", 5000);
    ASSERT_TRUE(opened) << opened.error();
    db_ = std::move(*opened);
    // The tests need no durability; skipping the syncs makes each fresh migration cheap.
    ASSERT_TRUE(db_->exec_script("PRAGMA foreign_keys = ON; PRAGMA synchronous = OFF"));
  }

  // Can be called twice in one test, first with the start of the list and then with all of it, to
  // play an upgrade. This relies on apply_migrations passing over the versions the database
  // already has.
  void migrate(std::span<const Migration> migrations) {
    auto applied = apply_migrations(*db_, migrations);
    ASSERT_TRUE(applied) << applied.error();
  }

  // Accepts several statements in one text. A failure prints the SQL beside the error, as the
  // parameterised cases share one call site and the line number alone would not tell them apart.
  // The ASSERT returns from this helper only; the calling test goes on, already marked as failed.
  void run_ok(std::string_view sql) {
    auto ran = db_->exec_script(sql);
    ASSERT_TRUE(ran) << ran.error() << "\n" << sql;
  }

  // Returns a fixed text instead of an empty string when the SQL goes through, so an unexpected
  // success shows up as a readable mismatch. There is no transaction around the script: when its
  // second statement fails, the effect of the first one stays.
  std::string error_of(std::string_view sql) {
    auto ran = db_->exec_script(sql);
    return ran ? "(succeeded)" : ran.error();
  }

  // Runs the statements as one transaction, as the host's batches do.
  std::expected<void, std::string> run_batch(const std::vector<std::string>& statements) {
    // Either all statements take effect or none does. The first failure ends the batch, so the
    // statements after it are not tried, and the rollback leaves the rows as they were for a
    // following batch in the same test.
    if (auto begun = db_->exec_script("BEGIN"); !begun) return begun;
    for (const auto& statement : statements) {
      if (auto ran = db_->exec_script(statement); !ran) {
        (void)db_->exec_script("ROLLBACK");
        // Hands back the error of the statement itself. The result of the rollback is ignored so
        // that it cannot take the place of the message the tests compare.
        return ran;
      }
    }
    return db_->exec_script("COMMIT");
  }

  // Yields an array with one object per row, keyed by column name, which is why queries with
  // expressions or long names use aliases. A failing query records a test failure and yields an
  // empty array, so loops over the result simply end.
  Json rows(std::string_view query) {
    auto selected = db_->select(query, Json::array());
    EXPECT_TRUE(selected) << selected.error();
    return selected ? *selected : Json::array();
  }

  // On an error the test is marked as failed and the result is -1, a value no COUNT can give, so a
  // comparison with an expected count of 0 does not pass by accident.
  long long count(std::string_view query) {
    auto value = db_->query_integer(query);
    EXPECT_TRUE(value) << value.error();
    return value.value_or(-1);
  }

  // Members are destroyed in reverse order, so the connection closes before the folder object goes
  // away. Keep the folder first: on Windows a file that is still open cannot normally be deleted.
  testing::TempDir dir_;
  std::unique_ptr<sqlite::Connection> db_;
};

// Starts each test from the newest schema filled with kWorld. The rows pass through the live
// triggers, which explains the order in that script: agents are inserted as drafts, then their
// versions, and only then are the agents activated, because an active agent needs a version and a
// version needs its agent. In the same way the pins go in while their workflow version is still a
// draft.
class SchemaWorldTest : public SchemaTest {
 protected:
  void SetUp() override {
    SchemaTest::SetUp();
    migrate(app_migrations());
    run_ok(kWorld);
  }
};

// --- the shipped migration list ----------------------------------------------------------------

TEST(MigrationFiles, AreTheShippedVersionsWithTheirDescriptions) {
  // Adding a migration means adding a line here. The vectors are compared whole, so a missing,
  // extra, renamed or reordered entry fails. The upgrade tests below depend on this order, since
  // they take the first five or seven entries to mean versions 1 to 5 or 1 to 7.
  const std::vector<std::pair<int, std::string>> expected = {
      {1, "create_companies"},          {2, "create_business_design"},
      {3, "create_agents_hr"},          {4, "agent_integrity_hardening"},
      {5, "create_workflows"},          {6, "workflow_integrity_hardening"},
      {7, "create_task_engine"},        {8, "approval_cancelled_status"},
      {9, "provider_settings"},         {10, "guided_records"},
      {11, "attempt_usage_and_prices"}, {12, "local_ai_connection"}};
  std::vector<std::pair<int, std::string>> shipped;
  for (const auto& migration : app_migrations()) {
    shipped.emplace_back(migration.version, migration.description);
  }
  EXPECT_EQ(shipped, expected);
}

// Looks a migration up by its version number, not by its position. An unknown number throws, which
// GoogleTest reports as a failure of the calling test, instead of dereferencing the end iterator.
const Migration& shipped_migration(int version) {
  const auto& migrations = app_migrations();
  const auto found = std::ranges::find(migrations, version, &Migration::version);
  if (found == migrations.end()) throw std::logic_error(fmt::format("no migration {}", version));
  return *found;
}

// Counts matches that may overlap, since each search resumes one character after the last hit:
// "aa" is found twice in "aaa". For the line endings counted below this makes no difference, as a
// CR LF pair cannot overlap itself.
std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t found = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) {
    ++found;
  }
  return found;
}

// Checksums compare the bytes, so every build must ship the same CR LF text.
TEST(MigrationFiles, EndEveryLineWithCrLf) {
  for (const auto& migration : app_migrations()) {
    const std::string_view sql = migration.sql;
    EXPECT_TRUE(sql.ends_with("\r\n")) << migration.description;
    // Equal counts mean that no LF stands without a CR before it, and the next check does the same
    // for a lone CR. A text such as "a\r\nb\n" has two LF but one pair, 2 against 1, and fails.
    EXPECT_EQ(occurrences(sql, "\n"), occurrences(sql, "\r\n")) << migration.description;
    EXPECT_EQ(occurrences(sql, "\r"), occurrences(sql, "\r\n")) << migration.description;
  }
}

// --- a fresh database ---------------------------------------------------------------------------

TEST_F(SchemaTest, FreshDatabaseHoldsTheDisabledOpenAiSettingsRow) {
  migrate(app_migrations());
  // Selecting all columns makes the comparison cover the whole row, so a column that a later
  // migration adds to this table has to be added here with its default. The settings start
  // disabled, with enabled at 0.
  EXPECT_EQ(rows("SELECT * FROM provider_settings"),
            Json::parse(R"([{"provider_id": "openai", "model_id": "gpt-4o-mini",
                             "timeout_ms": 120000, "max_output_tokens": 2048,
                             "daily_budget_usd": 5.0, "enabled": 0,
                             "updated_at": "1970-01-01T00:00:00.000Z", "connection": "openai",
                             "local_base_url": "http://127.0.0.1:11434",
                             "local_model_id": ""}])"));
}

TEST_F(SchemaTest, ProviderSeedNeverOverwritesSavedSettings) {
  migrate(app_migrations());
  run_ok("UPDATE provider_settings SET model_id = 'gpt-4o', enabled = 1");
  // Runs the migration's SQL directly a second time, on a database that already has it. To pass,
  // the script must cope with the table being there and must leave the changed row alone; an
  // insert that replaced the row would bring back gpt-4o-mini and 0.
  run_ok(shipped_migration(9).sql);
  EXPECT_EQ(rows("SELECT model_id, enabled FROM provider_settings"),
            Json::parse(R"([{"model_id": "gpt-4o", "enabled": 1}])"));
}

TEST_F(SchemaTest, FreshDatabaseHoldsAPriceForEveryOfferedModel) {
  migrate(app_migrations());
  // The order is fixed by model_id because SQLite promises none without ORDER BY, and the JSON
  // arrays are compared element by element. A shorter name sorts before a longer one that begins
  // with it, so gpt-4.1 precedes gpt-4.1-mini.
  EXPECT_EQ(rows("SELECT provider_id, model_id, input_usd_per_million AS input, "
                 "output_usd_per_million AS output FROM model_prices ORDER BY model_id"),
            Json::parse(R"([
              {"provider_id": "openai", "model_id": "gpt-4.1", "input": 2.0, "output": 8.0},
              {"provider_id": "openai", "model_id": "gpt-4.1-mini", "input": 0.4, "output": 1.6},
              {"provider_id": "openai", "model_id": "gpt-4o", "input": 2.5, "output": 10.0},
              {"provider_id": "openai", "model_id": "gpt-4o-mini", "input": 0.15, "output": 0.6}
            ])"));
}

TEST_F(SchemaTest, PriceSeedNeverOverwritesTheOwnersPrices) {
  migrate(app_migrations());
  run_ok("UPDATE model_prices SET input_usd_per_million = 9 WHERE model_id = 'gpt-4o'");
  run_ok(shipped_migration(11).sql);
  // Four rows, as on a fresh database, show that the repeated seed added no duplicates; the next
  // check shows that it also kept the edited price. That price was written as the integer 9 and
  // reads back as 9.0 because the column is REAL.
  EXPECT_EQ(count("SELECT COUNT(*) FROM model_prices"), 4);
  EXPECT_EQ(
      rows("SELECT input_usd_per_million AS input FROM model_prices WHERE model_id = 'gpt-4o'"),
      Json::parse(R"([{"input": 9.0}])"));
}

// One table's expected layout, with each column written in the same short form that the test
// builds from the catalog. A required text column in the primary key is "provider_id TEXT NN PK",
// and an optional one is just "decided_at TEXT".
struct TableShape {
  std::string table;
  std::vector<std::string> columns;  // "name TYPE [NN] [DEF value] [PK]"
};

// GoogleTest finds this function through the namespace of its argument and uses it to print the
// parameter. Without it, a failing case would be shown as a dump of the object's bytes. The other
// parameter types below have one for the same reason.
void PrintTo(const TableShape& param, std::ostream* out) {
  *out << param.table;
}

class TableShapeTest : public SchemaTest, public ::testing::WithParamInterface<TableShape> {};

TEST_P(TableShapeTest, HasItsColumnsInOrder) {
  migrate(app_migrations());
  std::vector<std::string> columns;
  for (const auto& column : rows(fmt::format("PRAGMA table_info({})", GetParam().table))) {
    std::string shape =
        fmt::format("{} {}", column["name"].get<std::string>(), column["type"].get<std::string>());
    if (column["notnull"] == 1) shape += " NN";
    // The catalog keeps a default as the SQL text of its expression, so a string default still has
    // its quotes. The connection column therefore reads "connection TEXT NN DEF 'openai'", while a
    // number such as 2048 has none. A null here means that the column has no default.
    if (!column["dflt_value"].is_null()) {
      shape += " DEF " + column["dflt_value"].get<std::string>();
    }
    // The value is the column's place in the primary key counted from 1, or 0 outside it. In a key
    // of two columns, as in model_prices, the second one has 2, so testing for 1 would miss it.
    // The place itself is not compared.
    if (column["pk"] != 0) shape += " PK";
    columns.push_back(shape);
  }
  EXPECT_EQ(columns, GetParam().columns);
}

// Columns added to an existing table by a later migration come last, like the two field lists at
// the end of hr_recommendations, so their position here is not free to tidy up. Each table name
// also serves as a test name and must consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Schema, TableShapeTest,
    ::testing::Values(
        TableShape{"hr_recommendations",
                   {"recommendation_id TEXT NN PK",
                    "diagnosis_id TEXT NN",
                    "company_id TEXT NN",
                    "role_key TEXT NN",
                    "suggested_name TEXT NN",
                    "department TEXT NN",
                    "role TEXT NN",
                    "recommendation_reason TEXT NN",
                    "required_because TEXT NN",
                    "priority TEXT NN",
                    "suggested_inputs_json TEXT NN",
                    "suggested_outputs_json TEXT NN",
                    "suggested_skills_json TEXT NN",
                    "suggested_quality_rules_json TEXT NN",
                    "source_evidence_json TEXT NN",
                    "unresolved_dependencies_json TEXT NN",
                    "status TEXT NN",
                    "hiring_advice TEXT NN",
                    "existing_agent_id TEXT",
                    "created_agent_id TEXT",
                    "created_at TEXT NN",
                    "updated_at TEXT NN",
                    "suggested_input_fields_json TEXT NN DEF '[]'",
                    "suggested_output_fields_json TEXT NN DEF '[]'"}},
        TableShape{
            "approval_requests",
            {"approval_request_id TEXT NN PK", "workflow_run_id TEXT NN", "node_run_id TEXT NN",
             "title TEXT NN", "description TEXT NN DEF ''", "payload_json TEXT NN DEF 'null'",
             "status TEXT NN", "created_at TEXT NN", "decided_at TEXT", "comment TEXT"}},
        TableShape{"provider_settings",
                   {"provider_id TEXT NN PK", "model_id TEXT NN DEF 'gpt-4o-mini'",
                    "timeout_ms INTEGER NN DEF 120000", "max_output_tokens INTEGER NN DEF 2048",
                    "daily_budget_usd REAL NN DEF 5.0", "enabled INTEGER NN DEF 0",
                    "updated_at TEXT NN", "connection TEXT NN DEF 'openai'",
                    "local_base_url TEXT NN DEF 'http://127.0.0.1:11434'",
                    "local_model_id TEXT NN DEF ''"}},
        TableShape{
            "attempt_usage",
            {"workflow_run_id TEXT NN", "node_run_id TEXT NN PK", "attempt_number INTEGER NN PK",
             "provider_id TEXT NN", "model_id TEXT NN", "prompt_tokens INTEGER NN",
             "completion_tokens INTEGER NN", "total_tokens INTEGER NN", "recorded_at TEXT NN"}},
        TableShape{
            "model_prices",
            {"provider_id TEXT NN PK", "model_id TEXT NN PK", "input_usd_per_million REAL NN",
             "output_usd_per_million REAL NN", "updated_at TEXT NN"}},
        TableShape{"workflow_runs",
                   {"workflow_run_id TEXT NN PK", "company_id TEXT NN", "workflow_id TEXT NN",
                    "workflow_version_id TEXT NN", "work_order_id TEXT", "status TEXT NN",
                    "requested_by TEXT NN DEF 'owner'", "instruction TEXT NN DEF ''",
                    "input_json TEXT NN DEF '{}'", "output_json TEXT",
                    "execution_snapshot_json TEXT NN", "idempotency_key TEXT NN",
                    "created_at TEXT NN", "started_at TEXT", "completed_at TEXT",
                    "cancelled_at TEXT", "failure_code TEXT", "failure_message TEXT"}}),
    [](const auto& info) { return info.param.table; });

// Indexes are invisible to every write test, so their names, uniqueness and partiality are
// checked against the catalog.
TEST_F(SchemaTest, CatalogHoldsEveryIndexAndTrigger) {
  migrate(app_migrations());
  std::vector<std::string> indexes;
  // sqlite_master lists the indexes but has no column for uniqueness or partiality, so each one is
  // joined with the index list of its own table. Indexes that SQLite creates by itself for PRIMARY
  // KEY and UNIQUE constraints have no SQL text, and the IS NOT NULL condition leaves them out.
  for (const auto& row :
       rows("SELECT m.name AS name, l.\"unique\" AS is_unique, l.partial AS partial "
            "FROM sqlite_master m JOIN pragma_index_list(m.tbl_name) l ON l.name = m.name "
            "WHERE m.type = 'index' AND m.sql IS NOT NULL ORDER BY m.name")) {
    indexes.push_back(fmt::format("{}{}{}", row["name"].get<std::string>(),
                                  row["is_unique"] == 1 ? " unique" : "",
                                  row["partial"] == 1 ? " partial" : ""));
  }
  // The query sorts by name, so a new index goes into its alphabetical place. The suffixes follow
  // the catalog: "unique partial" marks the two that allow one active version per owner, where a
  // plain unique index would also limit the versions that are not active.
  EXPECT_EQ(indexes, (std::vector<std::string>{"idx_agent_versions_agent",
                                               "idx_agent_versions_one_active unique partial",
                                               "idx_agent_versions_status",
                                               "idx_agents_company",
                                               "idx_agents_lifecycle",
                                               "idx_agents_role_key",
                                               "idx_approvals_pending partial",
                                               "idx_approvals_run_status",
                                               "idx_attempt_usage_recorded",
                                               "idx_attempt_usage_run",
                                               "idx_bd_funnel_design_order",
                                               "idx_bd_roadmap_design_order",
                                               "idx_bd_unresolved_design",
                                               "idx_business_designs_company",
                                               "idx_companies_updated_at",
                                               "idx_guided_deliverables_company",
                                               "idx_hr_diagnoses_company",
                                               "idx_hr_recommendations_company",
                                               "idx_hr_recommendations_diagnosis",
                                               "idx_hr_recommendations_role",
                                               "idx_node_attempts_node",
                                               "idx_node_runs_run_status",
                                               "idx_run_events_run",
                                               "idx_wf_deps_agent",
                                               "idx_wf_deps_agent_version",
                                               "idx_work_orders_company",
                                               "idx_workflow_runs_company_status",
                                               "idx_workflow_runs_idempotency unique",
                                               "idx_workflow_runs_workflow",
                                               "idx_workflow_versions_one_active unique partial",
                                               "idx_workflow_versions_status",
                                               "idx_workflow_versions_workflow",
                                               "idx_workflows_company",
                                               "idx_workflows_lifecycle"}));
  // Triggers are only counted here, because the refused writes below show what they do and quote
  // their messages. A migration that adds or drops one has to change this number.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger'"), 21);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'approval_requests_new'"), 0);
}

// --- upgrades of databases written by earlier versions -----------------------------------------

TEST_F(SchemaTest, RecommendationsWrittenBeforeVersionSixReadEmptyFieldLists) {
  // Stops at version 5 to get a database as it was before the field list columns existed.
  migrate(std::span(app_migrations()).first(5));
  // kWorld cannot be loaded at this version, as it also fills tables that later migrations create.
  // The recommendation needs just a company and a diagnosis to refer to, so these two are inserted
  // by hand.
  run_ok(
      "INSERT INTO companies (company_id, name, owner_display_name, created_at, updated_at) "
      "VALUES ('cmp_a', 'A', 'Owner', 't0', 't0');"
      "INSERT INTO hr_diagnoses (diagnosis_id, company_id, design_id, handoff_version, "
      "generated_at, created_at) VALUES ('hrd_a', 'cmp_a', 'bd_x', 1, 't0', 't0')");
  run_ok(recommendation("hrr_a", "cmp_a", "high", "proposed", "hire_new"));
  // Receives the whole list, although five entries are already applied, so the row written above
  // goes through the remaining migrations as real data would.
  migrate(app_migrations());
  // The row was written without the two columns, so the values come from the '[]' default. Code
  // that reads them as JSON thus finds an empty list, not a null.
  EXPECT_EQ(rows("SELECT suggested_input_fields_json AS i, suggested_output_fields_json AS o "
                 "FROM hr_recommendations"),
            Json::parse(R"([{"i": "[]", "o": "[]"}])"));
}

TEST_F(SchemaTest, ApprovalRebuildKeepsRowsAndAcceptsCancelledOnlyAfterVersionEight) {
  // Version 7 is the last one whose status list lacks 'cancelled', and it already has all the
  // tables kWorld fills.
  migrate(std::span(app_migrations()).first(7));
  run_ok(kWorld);
  // Fills the columns that kWorld leaves null or at their default. Otherwise a rebuild that lost
  // or swapped one of them could still give an equal row.
  run_ok(
      "UPDATE approval_requests SET description = 'why', payload_json = '{\"a\":1}', "
      "decided_at = 't4', comment = 'ok'");
  // Shows that the old schema really refuses the value. Without this check, the success after the
  // upgrade would not prove that the migration made the difference. The refused update leaves the
  // row unchanged for the copy taken next.
  EXPECT_TRUE(error_of("UPDATE approval_requests SET status = 'cancelled'")
                  .starts_with("CHECK constraint failed"));
  const Json before = rows("SELECT * FROM approval_requests");

  migrate(app_migrations());

  // The row must come through the table rebuild with the same values in all of its columns. As
  // both sides select everything, a column added to this table by a later migration would make
  // them differ.
  EXPECT_EQ(rows("SELECT * FROM approval_requests"), before);
  run_ok("UPDATE approval_requests SET status = 'cancelled'");
  EXPECT_EQ(rows("PRAGMA foreign_key_check"), Json::array());
}

// --- rules the schema enforces on a populated database -----------------------------------------

struct RefusedWrite {
  // Becomes the test's name through case_name, so it must be unique within its group and made of
  // letters, digits and underscores.
  std::string rule;
  std::string sql;
  std::string error;  // trigger messages in full; constraint failures by their leading text
};

void PrintTo(const RefusedWrite& param, std::ostream* out) {
  *out << param.rule;
}

std::string case_name(const ::testing::TestParamInfo<RefusedWrite>& info) {
  return info.param.rule;
}

// Each case runs on a database of its own, so its SQL may delete or change anything in kWorld
// without affecting the next case.
class RefusedWriteTest : public SchemaWorldTest,
                         public ::testing::WithParamInterface<RefusedWrite> {};

TEST_P(RefusedWriteTest, FailsWithItsMessage) {
  // A write that goes through yields "(succeeded)", which begins with none of the expected texts.
  // Comparing only the start lets a case say "CHECK constraint failed" without repeating the
  // constraint that SQLite appends. The price is that such a case does not tell which check fired,
  // so its SQL should break one rule only.
  const auto error = error_of(GetParam().sql);
  EXPECT_TRUE(error.starts_with(GetParam().error)) << error;
}

// Version agv_a1 is the active one of agt_a in kWorld, so the agent version triggers apply to it.
// The argument is a whole SET list and may change several columns at once, which the cases about
// rule order need.
std::string active_agent_version_update(std::string_view set) {
  return fmt::format("UPDATE agent_versions SET {} WHERE agent_version_id = 'agv_a1'", set);
}

// The same for wfv_a1, the active version of wf_a.
std::string active_workflow_version_update(std::string_view set) {
  return fmt::format("UPDATE workflow_versions SET {} WHERE workflow_version_id = 'wfv_a1'", set);
}

// Takes the run id first and the SET list second, though the statement uses them the other way
// round; both are text, so swapped arguments would compile. kWorld names each run after its
// status, as in run_queued or run_failed.
std::string run_update(std::string_view run, std::string_view set) {
  return fmt::format("UPDATE workflow_runs SET {} WHERE workflow_run_id = '{}'", set, run);
}

// The insert texts end in "VALUES " so that a case appends just its row. The active_version_id
// column is listed so that a row can give either NULL or a version that belongs to someone else.
constexpr std::string_view kAgentInsert =
    "INSERT INTO agents (agent_id, company_id, display_name, department, role_key, "
    "lifecycle_status, active_version_id, created_at, updated_at) VALUES ";
constexpr std::string_view kWorkflowInsert =
    "INSERT INTO workflows (workflow_id, company_id, name, lifecycle_status, active_version_id, "
    "created_at, updated_at) VALUES ";
// Names no work order, input or output, so a run inserted this way takes the table's defaults for
// them. The idempotency key comes next to last in the row, before the creation time.
constexpr std::string_view kRunInsert =
    "INSERT INTO workflow_runs (workflow_run_id, company_id, workflow_id, workflow_version_id, "
    "status, execution_snapshot_json, idempotency_key, created_at) VALUES ";

// Trigger messages that more than one case expects. They repeat the wording in the migrations, so
// a migration that rewords a message needs the same change here.
const std::string kAgentPointer = "active_version_id must reference this agent's active version";
const std::string kWorkflowPointer =
    "active_version_id must reference this workflow's active version";
const std::string kNeedsVersion = "lifecycle active requires active_version_id";
const std::string kTerminal = "cannot change status of terminal workflow run";
const std::string kAppendOnly = "run_events are append-only";
const std::string kOwnership = "workflow dependency agent_version_id must belong to agent_id";

// Agent agt_c has no versions at all, which makes it the one to activate without a pointer. The
// stale pointer case takes two steps: superseding agv_a1 is allowed and leaves agt_a pointing at a
// version that is no longer active, then pausing the agent is refused because a lifecycle change
// checks the pointer again. FirstBrokenAgentVersionRuleWins breaks three rules in one update and
// expects the hash message, which fixes the order in which the trigger tests them.
INSTANTIATE_TEST_SUITE_P(
    SchemaAgentTriggers, RefusedWriteTest,
    ::testing::Values(
        RefusedWrite{"ActiveAgentNeedsVersion",
                     "UPDATE agents SET active_version_id = NULL WHERE agent_id = 'agt_a'",
                     kNeedsVersion},
        RefusedWrite{"DraftAgentCannotGoActiveWithoutVersion",
                     "UPDATE agents SET lifecycle_status = 'active' WHERE agent_id = 'agt_c'",
                     kNeedsVersion},
        RefusedWrite{"InsertedActiveAgentNeedsVersion",
                     std::string(kAgentInsert) +
                         "('agt_x', 'cmp_a', 'X', 'd', 'r', 'active', NULL, 't0', 't0')",
                     kNeedsVersion},
        RefusedWrite{"AgentCannotPointAtItsDraftVersion",
                     "UPDATE agents SET active_version_id = 'agv_a2' WHERE agent_id = 'agt_a'",
                     kAgentPointer},
        RefusedWrite{"AgentCannotPointAtAnotherAgentsVersion",
                     "UPDATE agents SET active_version_id = 'agv_b1' WHERE agent_id = 'agt_a'",
                     kAgentPointer},
        RefusedWrite{"InsertedAgentCannotPointAtAnotherAgentsVersion",
                     std::string(kAgentInsert) +
                         "('agt_x', 'cmp_a', 'X', 'd', 'r', 'active', 'agv_b1', 't0', 't0')",
                     kAgentPointer},
        RefusedWrite{"LifecycleChangeRechecksAStalePointer",
                     "UPDATE agent_versions SET version_status = 'superseded' "
                     "WHERE agent_version_id = 'agv_a1';"
                     "UPDATE agents SET lifecycle_status = 'paused' WHERE agent_id = 'agt_a'",
                     kAgentPointer},
        RefusedWrite{"ActiveAgentVersionKeepsDefinitionJson",
                     active_agent_version_update("definition_json = '{\"x\":1}'"),
                     "cannot mutate definition_json of active agent version"},
        RefusedWrite{"ActiveAgentVersionKeepsDefinitionHash",
                     active_agent_version_update("definition_hash = 'other'"),
                     "cannot mutate definition_hash of active agent version"},
        RefusedWrite{"ActiveAgentVersionKeepsSemanticVersion",
                     active_agent_version_update("semantic_version = '2.0.0'"),
                     "cannot mutate semantic_version of active agent version"},
        RefusedWrite{"ActiveAgentVersionKeepsCreatedAt",
                     active_agent_version_update("created_at = 't9'"),
                     "cannot mutate created_at of active agent version"},
        RefusedWrite{"ActiveAgentVersionKeepsAgentId",
                     active_agent_version_update("agent_id = 'agt_c'"),
                     "cannot mutate agent_id of active agent version"},
        RefusedWrite{"ActiveAgentVersionKeepsItsId",
                     active_agent_version_update("agent_version_id = 'agv_new'"),
                     "cannot mutate agent_version_id of active agent version"},
        RefusedWrite{"ActiveAgentVersionMayOnlyBeSuperseded",
                     active_agent_version_update("version_status = 'candidate'"),
                     "active version may only transition to superseded"},
        RefusedWrite{"FirstBrokenAgentVersionRuleWins",
                     active_agent_version_update(
                         "version_status = 'draft', created_at = 't9', definition_hash = 'x'"),
                     "cannot mutate definition_hash of active agent version"},
        RefusedWrite{"ActiveAgentVersionCannotBeDeleted",
                     "DELETE FROM agent_versions WHERE agent_version_id = 'agv_a1'",
                     "cannot delete active agent version"}),
    case_name);

// Version wfv_a1 is active and wfv_a2 a draft. Moving the draft's pin into wfv_a1 must fail
// although the pin starts in a writable version, so the update rule has to look at the new row as
// well as the old one. That case also renames the node, which keeps it apart from the pin 'write'
// that wfv_a1 already has. The ownership cases use the draft, since on the active version the
// frozen pin rule would apply too.
INSTANTIATE_TEST_SUITE_P(
    SchemaWorkflowTriggers, RefusedWriteTest,
    ::testing::Values(
        RefusedWrite{"ActiveWorkflowNeedsVersion",
                     "UPDATE workflows SET active_version_id = NULL WHERE workflow_id = 'wf_a'",
                     kNeedsVersion},
        RefusedWrite{
            "InsertedActiveWorkflowNeedsVersion",
            std::string(kWorkflowInsert) + "('wf_x', 'cmp_a', 'X', 'active', NULL, 't0', 't0')",
            kNeedsVersion},
        RefusedWrite{"WorkflowCannotPointAtItsDraftVersion",
                     "UPDATE workflows SET active_version_id = 'wfv_a2' WHERE workflow_id = 'wf_a'",
                     kWorkflowPointer},
        RefusedWrite{
            "InsertedWorkflowCannotPointAtAnotherWorkflowsVersion",
            std::string(kWorkflowInsert) + "('wf_x', 'cmp_a', 'X', 'active', 'wfv_a1', 't0', 't0')",
            kWorkflowPointer},
        RefusedWrite{"ActiveWorkflowVersionKeepsDefinitionJson",
                     active_workflow_version_update("definition_json = '{\"x\":1}'"),
                     "cannot mutate definition_json of active workflow version"},
        RefusedWrite{"ActiveWorkflowVersionKeepsDefinitionHash",
                     active_workflow_version_update("definition_hash = 'other'"),
                     "cannot mutate definition_hash of active workflow version"},
        RefusedWrite{"ActiveWorkflowVersionKeepsSemanticVersion",
                     active_workflow_version_update("semantic_version = '2.0.0'"),
                     "cannot mutate semantic_version of active workflow version"},
        RefusedWrite{"ActiveWorkflowVersionKeepsCreatedAt",
                     active_workflow_version_update("created_at = 't9'"),
                     "cannot mutate created_at of active workflow version"},
        RefusedWrite{"ActiveWorkflowVersionKeepsWorkflowId",
                     active_workflow_version_update("workflow_id = 'wf_x'"),
                     "cannot mutate workflow_id of active workflow version"},
        RefusedWrite{"ActiveWorkflowVersionKeepsItsId",
                     active_workflow_version_update("workflow_version_id = 'wfv_new'"),
                     "cannot mutate workflow_version_id of active workflow version"},
        // NULL to a value is a change too.
        RefusedWrite{"ActiveWorkflowVersionKeepsTemplateSource",
                     active_workflow_version_update("template_source = 'article'"),
                     "cannot mutate template_source of active workflow version"},
        RefusedWrite{"ActiveWorkflowVersionMayOnlyBeSuperseded",
                     active_workflow_version_update("version_status = 'draft'"),
                     "active workflow version may only transition to superseded"},
        RefusedWrite{"ActiveWorkflowVersionCannotBeDeleted",
                     "DELETE FROM workflow_versions WHERE workflow_version_id = 'wfv_a1'",
                     "cannot delete active workflow version"},
        RefusedWrite{"NoPinAddedToActiveVersion",
                     "INSERT INTO workflow_agent_dependencies VALUES "
                     "('wfv_a1', 'edit', 'agt_b', 'agv_b1')",
                     "cannot insert dependency for active workflow version"},
        RefusedWrite{"PinOfActiveVersionIsFrozen",
                     "UPDATE workflow_agent_dependencies SET node_id = 'w2' "
                     "WHERE workflow_version_id = 'wfv_a1'",
                     "cannot update dependency for active workflow version"},
        RefusedWrite{"NoPinMovedIntoActiveVersion",
                     "UPDATE workflow_agent_dependencies SET workflow_version_id = 'wfv_a1', "
                     "node_id = 'w2' WHERE workflow_version_id = 'wfv_a2'",
                     "cannot update dependency for active workflow version"},
        RefusedWrite{"PinOfActiveVersionCannotBeDeleted",
                     "DELETE FROM workflow_agent_dependencies WHERE workflow_version_id = 'wfv_a1'",
                     "cannot delete dependency for active workflow version"},
        RefusedWrite{"InsertedPinMustUseItsAgentsVersion",
                     "INSERT INTO workflow_agent_dependencies VALUES "
                     "('wfv_a2', 'edit', 'agt_a', 'agv_b1')",
                     kOwnership},
        RefusedWrite{"UpdatedPinMustUseItsAgentsVersion",
                     "UPDATE workflow_agent_dependencies SET agent_version_id = 'agv_b1' "
                     "WHERE workflow_version_id = 'wfv_a2'",
                     kOwnership}),
    case_name);

// Three groups of rules show here: some columns are fixed from creation, the input is fixed once
// the run leaves the queue, and results are fixed when it ends. Completed and cancelled runs keep
// their status, while a failed one may go back to running. RunKeepsWorkflow names a workflow that
// does not exist, yet the trigger's message is expected, because SQLite checks foreign keys only
// at the end of the statement. The event cases need the event in kWorld, as a row trigger does not
// fire on an empty table.
INSTANTIATE_TEST_SUITE_P(
    SchemaRunTriggers, RefusedWriteTest,
    ::testing::Values(
        RefusedWrite{"RunKeepsSnapshot",
                     run_update("run_running", "execution_snapshot_json = '[]'"),
                     "cannot mutate execution_snapshot_json of workflow run"},
        RefusedWrite{"RunKeepsWorkflowVersion",
                     run_update("run_running", "workflow_version_id = 'wfv_a2'"),
                     "cannot mutate workflow_version_id of workflow run"},
        RefusedWrite{"RunKeepsWorkflow", run_update("run_running", "workflow_id = 'wf_x'"),
                     "cannot mutate workflow_id of workflow run"},
        RefusedWrite{"RunKeepsCompany", run_update("run_running", "company_id = 'cmp_b'"),
                     "cannot mutate company_id of workflow run"},
        RefusedWrite{"RunKeepsIdempotencyKey", run_update("run_running", "idempotency_key = 'k2'"),
                     "cannot mutate idempotency_key of workflow run"},
        RefusedWrite{"StartedRunKeepsInput", run_update("run_running", "input_json = '{\"a\":1}'"),
                     "cannot mutate input_json after run has started"},
        RefusedWrite{"RunKeepsCreatedAt", run_update("run_queued", "created_at = 't9'"),
                     "cannot mutate created_at of workflow run"},
        RefusedWrite{"FirstBrokenRunRuleWins",
                     run_update("run_queued", "created_at = 't9', idempotency_key = 'k2'"),
                     "cannot mutate idempotency_key of workflow run"},
        RefusedWrite{"CompletedRunKeepsStatus", run_update("run_completed", "status = 'failed'"),
                     kTerminal},
        RefusedWrite{"CancelledRunKeepsStatus", run_update("run_cancelled", "status = 'running'"),
                     kTerminal},
        RefusedWrite{
            "FailedRunOnlyReopensToRunning", run_update("run_failed", "status = 'completed'"),
            "cannot change status of failed workflow run except to running (manual retry)"},
        RefusedWrite{"CompletedRunKeepsOutput", run_update("run_completed", "output_json = NULL"),
                     "cannot mutate output_json of terminal workflow run"},
        RefusedWrite{"CompletedRunKeepsFailureCode",
                     run_update("run_completed", "failure_code = 'x'"),
                     "cannot mutate failure_code of terminal workflow run"},
        RefusedWrite{"CancelledRunKeepsFailureMessage",
                     run_update("run_cancelled", "failure_message = 'x'"),
                     "cannot mutate failure_message of terminal workflow run"},
        RefusedWrite{"TerminalStatusRuleComesBeforeOutputRule",
                     run_update("run_completed", "output_json = '{}', status = 'running'"),
                     kTerminal},
        RefusedWrite{"FailedRunKeepsOutput", run_update("run_failed", "output_json = '{}'"),
                     "cannot mutate output_json of failed workflow run"},
        RefusedWrite{"FailedRunKeepsFailureCode", run_update("run_failed", "failure_code = NULL"),
                     "cannot mutate failure_code of failed workflow run"},
        RefusedWrite{"FailedRunKeepsFailureMessage",
                     run_update("run_failed", "failure_message = 'other'"),
                     "cannot mutate failure_message of failed workflow run"},
        RefusedWrite{"RunEventsCannotBeUpdated",
                     "UPDATE run_events SET metadata_json = '{\"a\":1}'", kAppendOnly},
        RefusedWrite{"RunEventsCannotBeDeleted", "DELETE FROM run_events", kAppendOnly}),
    case_name);

// The numeric cases sit just outside their limits, such as 600001 and 16001; the accepted case
// uses 600000 and 16000. Status list cases pick rows that no trigger guards: the draft agv_a2
// instead of agv_a1, and the queued run instead of a finished one, or a trigger could answer
// before the check. Repeated keys come with a new id, so that the intended index fails and not the
// primary key. The last usage cases insert a usage row first, because they are about what that row
// then prevents.
INSTANTIATE_TEST_SUITE_P(
    SchemaConstraints, RefusedWriteTest,
    ::testing::Values(
        RefusedWrite{"OneActiveVersionPerAgent",
                     "UPDATE agent_versions SET version_status = 'active' "
                     "WHERE agent_version_id = 'agv_a2'",
                     "UNIQUE constraint failed: agent_versions.agent_id"},
        RefusedWrite{"OneActiveVersionPerWorkflow",
                     "UPDATE workflow_versions SET version_status = 'active' "
                     "WHERE workflow_version_id = 'wfv_a2'",
                     "UNIQUE constraint failed: workflow_versions.workflow_id"},
        RefusedWrite{
            "IdempotencyKeyIsUniquePerCompany",
            std::string(kRunInsert) +
                "('run_x', 'cmp_a', 'wf_a', 'wfv_a1', 'queued', '{}', 'k_running', 't5')",
            "UNIQUE constraint failed: workflow_runs.company_id, workflow_runs.idempotency_key"},
        RefusedWrite{"EventSequenceIsUniquePerRun",
                     "INSERT INTO run_events (event_id, workflow_run_id, sequence, event_type, "
                     "created_at) VALUES ('evt_2', 'run_running', 1, 'RUN_STARTED', 't5')",
                     "UNIQUE constraint failed: run_events.workflow_run_id, run_events.sequence"},
        RefusedWrite{"NodeIsUniquePerRun",
                     "INSERT INTO node_runs (node_run_id, workflow_run_id, node_id, node_type, "
                     "status, created_at) VALUES ('nr_x', 'run_running', 'approve', 'end', "
                     "'pending', 't5')",
                     "UNIQUE constraint failed: node_runs.workflow_run_id, node_runs.node_id"},
        RefusedWrite{"AttemptNumberIsUniquePerNodeRun",
                     "INSERT INTO node_run_attempts (attempt_id, node_run_id, attempt_number, "
                     "status, started_at) VALUES ('att_x', 'nr_a', 1, 'running', 't5')",
                     "UNIQUE constraint failed: node_run_attempts.node_run_id, "
                     "node_run_attempts.attempt_number"},
        RefusedWrite{"TimeoutAboveZero", provider_row("0, 2048, 5.0, 0"),
                     "CHECK constraint failed"},
        RefusedWrite{"TimeoutAtMostTenMinutes", provider_row("600001, 2048, 5.0, 0"),
                     "CHECK constraint failed"},
        RefusedWrite{"OutputTokensAboveZero", provider_row("120000, 0, 5.0, 0"),
                     "CHECK constraint failed"},
        RefusedWrite{"OutputTokensAtMost16000", provider_row("120000, 16001, 5.0, 0"),
                     "CHECK constraint failed"},
        RefusedWrite{"BudgetNotNegative", provider_row("120000, 2048, -0.01, 0"),
                     "CHECK constraint failed"},
        RefusedWrite{"EnabledIsZeroOrOne", provider_row("120000, 2048, 5.0, 2"),
                     "CHECK constraint failed"},
        RefusedWrite{"ConnectionIsOpenAiOrLocal",
                     "UPDATE provider_settings SET connection = 'cloud'",
                     "CHECK constraint failed"},
        RefusedWrite{"AgentLifecycleList",
                     "UPDATE agents SET lifecycle_status = 'deleted' WHERE agent_id = 'agt_c'",
                     "CHECK constraint failed"},
        RefusedWrite{"AgentVersionStatusList",
                     "UPDATE agent_versions SET version_status = 'retired' "
                     "WHERE agent_version_id = 'agv_a2'",
                     "CHECK constraint failed"},
        RefusedWrite{"WorkflowLifecycleList", "UPDATE workflows SET lifecycle_status = 'deleted'",
                     "CHECK constraint failed"},
        RefusedWrite{"WorkflowVersionStatusList",
                     "UPDATE workflow_versions SET version_status = 'retired' "
                     "WHERE workflow_version_id = 'wfv_a2'",
                     "CHECK constraint failed"},
        RefusedWrite{"RunStatusList", run_update("run_queued", "status = 'done'"),
                     "CHECK constraint failed"},
        RefusedWrite{"NodeRunStatusList", "UPDATE node_runs SET status = 'done'",
                     "CHECK constraint failed"},
        RefusedWrite{"NodeTypeList", "UPDATE node_runs SET node_type = 'loop'",
                     "CHECK constraint failed"},
        RefusedWrite{"AttemptStatusList", "UPDATE node_run_attempts SET status = 'done'",
                     "CHECK constraint failed"},
        RefusedWrite{"ApprovalStatusList", "UPDATE approval_requests SET status = 'expired'",
                     "CHECK constraint failed"},
        RefusedWrite{"RecommendationPriorityList",
                     recommendation("hrr_x", "cmp_a", "urgent", "proposed", "hire_new"),
                     "CHECK constraint failed"},
        RefusedWrite{"RecommendationStatusList",
                     recommendation("hrr_x", "cmp_a", "high", "hired", "hire_new"),
                     "CHECK constraint failed"},
        RefusedWrite{"RecommendationAdviceList",
                     recommendation("hrr_x", "cmp_a", "high", "proposed", "fire"),
                     "CHECK constraint failed"},
        RefusedWrite{"RebuiltApprovalsStillNeedTheirRun",
                     "INSERT INTO approval_requests (approval_request_id, workflow_run_id, "
                     "node_run_id, title, status, created_at) "
                     "VALUES ('apr_x', 'run_none', 'nr_a', 'T', 'pending', 't5')",
                     "FOREIGN KEY constraint failed"},
        RefusedWrite{"RebuiltApprovalsStillNeedTheirNodeRun",
                     "INSERT INTO approval_requests (approval_request_id, workflow_run_id, "
                     "node_run_id, title, status, created_at) "
                     "VALUES ('apr_x', 'run_running', 'nr_none', 'T', 'pending', 't5')",
                     "FOREIGN KEY constraint failed"},
        RefusedWrite{"AgentWithVersionsIsNotDeleted", "DELETE FROM agents WHERE agent_id = 'agt_b'",
                     "FOREIGN KEY constraint failed"},
        RefusedWrite{"VersionWithPinsIsNotDeleted",
                     "DELETE FROM workflow_versions WHERE workflow_version_id = 'wfv_a2'",
                     "FOREIGN KEY constraint failed"},
        RefusedWrite{"NodeRunWithAttemptsIsNotDeleted", "DELETE FROM node_runs",
                     "FOREIGN KEY constraint failed"},
        RefusedWrite{"UsageNeedsItsAttempt", usage_row("2, 'openai', 'gpt-4o', 1, 1, 2"),
                     "FOREIGN KEY constraint failed"},
        RefusedWrite{"UsageAttemptCountsFromOne", usage_row("0, 'openai', 'gpt-4o', 1, 1, 2"),
                     "CHECK constraint failed"},
        RefusedWrite{"PromptTokensNotNegative", usage_row("1, 'openai', 'gpt-4o', -1, 1, 0"),
                     "CHECK constraint failed"},
        RefusedWrite{"CompletionTokensNotNegative", usage_row("1, 'openai', 'gpt-4o', 1, -1, 0"),
                     "CHECK constraint failed"},
        RefusedWrite{"TotalTokensNotNegative", usage_row("1, 'openai', 'gpt-4o', 1, 1, -2"),
                     "CHECK constraint failed"},
        RefusedWrite{"OneUsagePerAttempt",
                     usage_row("1, 'openai', 'gpt-4o', 1, 1, 2") + ";" +
                         usage_row("1, 'openai', 'gpt-4o', 3, 3, 6"),
                     "UNIQUE constraint failed: attempt_usage.node_run_id"},
        RefusedWrite{
            "AttemptWithUsageIsNotDeleted",
            usage_row("1, 'openai', 'gpt-4o', 1, 1, 2") + "; DELETE FROM node_run_attempts",
            "FOREIGN KEY constraint failed"},
        RefusedWrite{"InputPriceNotNegative",
                     "UPDATE model_prices SET input_usd_per_million = -0.01",
                     "CHECK constraint failed"},
        RefusedWrite{"OutputPriceNotNegative",
                     "UPDATE model_prices SET output_usd_per_million = -1",
                     "CHECK constraint failed"}),
    case_name);

// The counterpart of the refused writes: a harmless change near one of the rules, to show that the
// rule does not reach too far.
struct AcceptedWrite {
  std::string rule;
  std::string sql;
};

void PrintTo(const AcceptedWrite& param, std::ostream* out) {
  *out << param.rule;
}

class AcceptedWriteTest : public SchemaWorldTest,
                          public ::testing::WithParamInterface<AcceptedWrite> {};

// Passing means only that no statement raised an error; the resulting values are not read back.
TEST_P(AcceptedWriteTest, Succeeds) {
  run_ok(GetParam().sql);
}

// Rewriting a column with its own value must work, so the triggers have to compare old and new
// values and not just react to a column being named. The draft pin case changes the agent and its
// version in one update, since changing either alone would break the ownership rule, and then
// deletes both pins. The terminal run case shows that a completed run still takes new times,
// though its status, output and failure fields are fixed.
INSTANTIATE_TEST_SUITE_P(
    Schema, AcceptedWriteTest,
    ::testing::Values(
        AcceptedWrite{"UsageOfAnAttemptThatGotAReply", usage_row("1, 'openai', 'gpt-4o', 0, 0, 0")},
        AcceptedWrite{"ActiveAgentVersionMayRecordActivation",
                      active_agent_version_update("activated_at = 't9'")},
        AcceptedWrite{"ActiveAgentVersionMayBeRewrittenUnchanged",
                      active_agent_version_update(
                          "definition_json = definition_json, version_status = 'active'")},
        AcceptedWrite{
            "ActiveWorkflowVersionMayRecordActivation",
            active_workflow_version_update("activated_at = 't9', template_source = NULL")},
        AcceptedWrite{"AgentWithValidPointerMayPause",
                      "UPDATE agents SET lifecycle_status = 'paused' WHERE agent_id = 'agt_a'"},
        AcceptedWrite{
            "DraftVersionPinsAreWritable",
            "INSERT INTO workflow_agent_dependencies VALUES "
            "('wfv_a2', 'edit', 'agt_b', 'agv_b1');"
            "UPDATE workflow_agent_dependencies SET agent_id = 'agt_b', "
            "agent_version_id = 'agv_b1' WHERE workflow_version_id = 'wfv_a2' "
            "AND node_id = 'write';"
            "DELETE FROM workflow_agent_dependencies WHERE workflow_version_id = 'wfv_a2'"},
        AcceptedWrite{"QueuedRunInputMayChange",
                      run_update("run_queued", "input_json = '{\"topic\":\"tea\"}'")},
        AcceptedWrite{"RunningRunMayComplete",
                      run_update("run_running",
                                 "status = 'completed', output_json = '{}', completed_at = 't9'")},
        AcceptedWrite{"FailedRunMayReopenForRetry",
                      run_update("run_failed",
                                 "status = 'running', failure_code = NULL, "
                                 "failure_message = NULL")},
        AcceptedWrite{"TerminalRunTimesStayWritable",
                      run_update("run_completed",
                                 "started_at = 't8', completed_at = 't9', cancelled_at = 't9'")},
        AcceptedWrite{
            "IdempotencyKeyMayRepeatUnderAnotherCompany",
            std::string(kRunInsert) +
                "('run_x', 'cmp_b', 'wf_a', 'wfv_a1', 'queued', '{}', 'k_running', 't5')"},
        AcceptedWrite{"ApprovalMayBeCancelled",
                      "UPDATE approval_requests SET status = 'cancelled', decided_at = 't9'"},
        AcceptedWrite{"ProviderSettingsAtTheirBounds", provider_row("600000, 16000, 0, 1")}),
    [](const auto& info) { return info.param.rule; });

// Activation supersedes the old version first, in the same batch, as the page does.
struct Activation {
  std::string entity;
  // The three steps are kept as separate statements so that the test can run them in a wrong and a
  // right order.
  std::string supersede_old;
  std::string activate_new;
  std::string point_at_new;
  // Compared in full, unlike the refused writes, which match only the start of a message.
  std::string unique_error;
};

void PrintTo(const Activation& param, std::ostream* out) {
  *out << param.entity;
}

class ActivationTest : public SchemaWorldTest, public ::testing::WithParamInterface<Activation> {};

TEST_P(ActivationTest, SecondActiveVersionFailsUntilTheOldOneIsSuperseded) {
  const auto& activation = GetParam();
  // Activating first would leave two active versions at once, agv_a1 and agv_a2 in the agent case.
  // SQLite checks a unique index as each row is written and not at COMMIT, so the batch fails on
  // its first statement, even though the second would have put things right.
  const auto refused = run_batch({activation.activate_new, activation.supersede_old});
  // Has to be an ASSERT, because reading error() of a result that holds no error is undefined.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), activation.unique_error);

  // Starts from the same rows as the refused batch, which was rolled back. The pointer moves last
  // because it may only name a version that is already active. Until then it names the superseded
  // one, which is tolerated because the check runs on writes to the owner's row and not on writes
  // to its versions.
  const auto accepted =
      run_batch({activation.supersede_old, activation.activate_new, activation.point_at_new});
  EXPECT_TRUE(accepted) << accepted.error();
}

// Agents and workflows have separate tables, indexes and triggers for the same rule, so both are
// run through the same order of steps.
INSTANTIATE_TEST_SUITE_P(
    Schema, ActivationTest,
    ::testing::Values(
        Activation{"Agent",
                   "UPDATE agent_versions SET version_status = 'superseded' "
                   "WHERE agent_version_id = 'agv_a1'",
                   "UPDATE agent_versions SET version_status = 'active', activated_at = 't9' "
                   "WHERE agent_version_id = 'agv_a2'",
                   "UPDATE agents SET active_version_id = 'agv_a2' WHERE agent_id = 'agt_a'",
                   "UNIQUE constraint failed: agent_versions.agent_id"},
        Activation{"Workflow",
                   "UPDATE workflow_versions SET version_status = 'superseded' "
                   "WHERE workflow_version_id = 'wfv_a1'",
                   "UPDATE workflow_versions SET version_status = 'active', activated_at = 't9' "
                   "WHERE workflow_version_id = 'wfv_a2'",
                   "UPDATE workflows SET active_version_id = 'wfv_a2' WHERE workflow_id = 'wf_a'",
                   "UNIQUE constraint failed: workflow_versions.workflow_id"}),
    [](const auto& info) { return info.param.entity; });

// --- deletion ------------------------------------------------------------------------------------

// Two designs with a row in every child table; deleting one must take all of its rows and none
// of the other's.
TEST_F(SchemaWorldTest, DeletingADesignRemovesOnlyItsOwnChildRows) {
  // Each {0} becomes the design's id, also inside the row ids, so bd_a gets the steps bd_a_s1 and
  // bd_a_s2 and the two designs do not clash. Several inserts name no columns and so depend on the
  // column order of their table. A new child table of a design needs an insert here and its name
  // in the list further down.
  for (const std::string design : {"bd_a", "bd_b"}) {
    run_ok(fmt::format(
        "INSERT INTO business_designs (design_id, company_id, status, created_at, updated_at) "
        "VALUES ('{0}', 'cmp_a', 'draft', 't0', 't0');"
        "INSERT INTO bd_current_state (design_id, experience) VALUES ('{0}', 'x');"
        "INSERT INTO bd_theme (design_id, theme) VALUES ('{0}', 'x');"
        "INSERT INTO bd_target (design_id, audience) VALUES ('{0}', 'x');"
        "INSERT INTO bd_concept (design_id, who_for) VALUES ('{0}', 'x');"
        "INSERT INTO bd_offer (design_id, free_content) VALUES ('{0}', 'x');"
        "INSERT INTO bd_acquisition (design_id, seo) VALUES ('{0}', 'x');"
        "INSERT INTO bd_media VALUES ('{0}', 'blog', 'posts');"
        "INSERT INTO bd_funnel_nodes VALUES ('{0}_n1', '{0}', 0, 'blog', 'Blog');"
        "INSERT INTO bd_roadmap_steps (step_id, design_id, title, order_index, status) VALUES "
        "  ('{0}_s1', '{0}', 'One', 0, 'todo'), ('{0}_s2', '{0}', 'Two', 1, 'todo');"
        "INSERT INTO bd_roadmap_deps VALUES ('{0}_s2', '{0}_s1');"
        "INSERT INTO bd_field_certainty VALUES ('{0}', 'theme', 'theme', 'confirmed');"
        "INSERT INTO bd_unresolved VALUES ('{0}_q1', '{0}', 'Who?', NULL, 't0');",
        design));
  }
  // Only the parent row is deleted by hand; its children have to go through the foreign keys,
  // which the fixture has switched on.
  run_ok("DELETE FROM business_designs WHERE design_id = 'bd_a'");

  for (const std::string table :
       {"bd_current_state", "bd_theme", "bd_target", "bd_concept", "bd_offer", "bd_acquisition",
        "bd_media", "bd_funnel_nodes", "bd_roadmap_steps", "bd_field_certainty", "bd_unresolved"}) {
    // One query checks both halves of the claim: a leftover row of bd_a would add a second id, and
    // a table emptied completely would give an empty array instead of bd_b.
    EXPECT_EQ(rows(fmt::format("SELECT DISTINCT design_id FROM {}", table)),
              Json::parse(R"([{"design_id": "bd_b"}])"))
        << table;
  }
  // This table has no design_id, so it is compared row by row. Its rows refer to the steps, which
  // makes this a deletion over two levels: the design takes its steps with it, and the steps take
  // their dependencies.
  EXPECT_EQ(rows("SELECT * FROM bd_roadmap_deps"),
            Json::parse(R"([{"step_id": "bd_b_s2", "depends_on_step_id": "bd_b_s1"}])"));
}

// One kind of row that can refer to a company; the kind also names the test.
struct CompanyChild {
  std::string kind;
  std::string insert;  // one row referencing company cmp_lone
};

void PrintTo(const CompanyChild& param, std::ostream* out) {
  *out << param.kind;
}

// Adds a company that nothing in kWorld refers to. With cmp_a, the agents, workflows and runs
// already there would block the deletion whatever row a case inserted.
class SchemaCompanyDeletionTest : public SchemaWorldTest,
                                  public ::testing::WithParamInterface<CompanyChild> {
 protected:
  void SetUp() override {
    SchemaWorldTest::SetUp();
    run_ok(
        "INSERT INTO companies (company_id, name, owner_display_name, created_at, updated_at) "
        "VALUES ('cmp_lone', 'Lone', 'Owner', 't0', 't0')");
  }
};

// The control for the cases below: with nothing attached, the deletion works, so a refusal there
// must come from the inserted row. It runs once without a parameter and therefore must not call
// GetParam.
TEST_F(SchemaCompanyDeletionTest, CompanyWithoutRowsIsDeleted) {
  run_ok("DELETE FROM companies WHERE company_id = 'cmp_lone'");
}

TEST_P(SchemaCompanyDeletionTest, IsBlockedByAnyRowThatNamesTheCompany) {
  run_ok(GetParam().insert);
  EXPECT_EQ(error_of("DELETE FROM companies WHERE company_id = 'cmp_lone'"),
            "FOREIGN KEY constraint failed");
  // Makes sure that the refusal left the company in place, and did not just report an error.
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE company_id = 'cmp_lone'"), 1);
}

// Where a row needs other parents, it borrows them from cmp_a, such as workflow wf_a or diagnosis
// hrd_a, so its company_id is the only link to cmp_lone. The diagnosis names a design bd_x that
// does not exist and is still accepted with foreign keys on, so that column is not enforced as a
// reference. A new table that refers to companies should get a case here.
INSTANTIATE_TEST_SUITE_P(
    Schema, SchemaCompanyDeletionTest,
    ::testing::Values(
        CompanyChild{"Design",
                     "INSERT INTO business_designs (design_id, company_id, status, created_at, "
                     "updated_at) VALUES ('bd_x', 'cmp_lone', 'draft', 't0', 't0')"},
        CompanyChild{"Agent",
                     std::string(kAgentInsert) +
                         "('agt_x', 'cmp_lone', 'X', 'd', 'r', 'draft', NULL, 't0', 't0')"},
        CompanyChild{"Workflow", std::string(kWorkflowInsert) +
                                     "('wf_x', 'cmp_lone', 'X', 'draft', NULL, 't0', 't0')"},
        CompanyChild{"WorkOrder",
                     "INSERT INTO work_orders (work_order_id, company_id, instruction, "
                     "workflow_id, workflow_version_id, created_at) "
                     "VALUES ('wo_x', 'cmp_lone', 'Write', 'wf_a', 'wfv_a1', 't5')"},
        CompanyChild{"Run", std::string(kRunInsert) + "('run_x', 'cmp_lone', 'wf_a', 'wfv_a1', "
                                                      "'queued', '{}', 'k_x', 't5')"},
        CompanyChild{"Diagnosis",
                     "INSERT INTO hr_diagnoses (diagnosis_id, company_id, design_id, "
                     "handoff_version, generated_at, created_at) "
                     "VALUES ('hrd_x', 'cmp_lone', 'bd_x', 1, 't0', 't0')"},
        CompanyChild{"Recommendation",
                     recommendation("hrr_x", "cmp_lone", "high", "proposed", "hire_new")}),
    [](const auto& info) { return info.param.kind; });

}  // namespace
}  // namespace wrenmoor
