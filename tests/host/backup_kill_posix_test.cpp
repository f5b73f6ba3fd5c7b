// A host killed outright while it swaps restored databases in leaves one of them whole.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "composition/host.hpp"
#include "host/backup_support.hpp"
#include "host/test_support.hpp"
#include "lib/base64.hpp"

namespace wrenmoor {
namespace {

TEST(BackupKillTest, AKillDuringTheSwapLeavesTheOldOrTheNewDatabaseWhole) {
  testing::TempDir temp;
  const auto config = temp.path() / "config";
  // Made before any thread exists, so the children start from a plain copy of this process.
  const std::string first =
      base64_encode(testing::backup_of_company(temp.path() / "a", "First", app_migrations()));
  const std::string second =
      base64_encode(testing::backup_of_company(temp.path() / "b", "Second", app_migrations()));
  // The first start creates and migrates the database; a kill during that would be no restore's.
  const pid_t first_start = fork();
  ASSERT_GE(first_start, 0);
  if (first_start == 0) {
    Host host({.config_dir = testing::fixed_config_dir(config)});
    _exit(0);
  }
  int started = 0;
  ASSERT_EQ(waitpid(first_start, &started, 0), first_start);
  ASSERT_TRUE(WIFEXITED(started) && WEXITSTATUS(started) == 0);
  std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<int> delay_ms(20, 400);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Host host({.config_dir = testing::fixed_config_dir(config)});
      for (bool turn = false;; turn = !turn) {
        (void)host.dispatcher().call("backup_restore", {{"data", turn ? first : second}});
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    auto connection = sqlite::Connection::open_read_only(config / "wrenmoor_company.db", 1000);
    ASSERT_TRUE(connection) << connection.error();
    // Before the first restore lands the file is the fresh one the first start made: no company.
    const std::string names = testing::company_names(**connection);
    EXPECT_TRUE(names.empty() || names == "First" || names == "Second") << names;
    EXPECT_EQ((*connection)->select("PRAGMA integrity_check", sqlite::Json::array())->dump(),
              R"([{"integrity_check":"ok"}])");
  }
}

}  // namespace
}  // namespace wrenmoor
