/*
 * Drives the command dispatcher with small handlers that count, echo or dump their arguments, so a
 * refusal can be told apart from a run. Arguments go in as a parsed tree through call and
 * dispatch, or as raw text through call_text, and the error strings are compared exactly. Further
 * tests check grants of the main window's capability and the limits of the argument parser. The
 * last ones block a worker pool's threads on a promise to see when it adds a thread and when it
 * queues.
 */
#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "lib/capability.hpp"
#include "lib/command_args.hpp"
#include "lib/command_dispatcher.hpp"

namespace wrenmoor {
namespace {

// Registers two commands but grants only granted_echo, so the same dispatcher shows a permitted
// call and a refused one. Both handlers raise runs_, which makes a refused call visible as a count
// that did not move.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : dispatcher_(capability_, workers_) {
    dispatcher_.add(
        {"granted_echo", CommandMode::kAsync, [this](const Json& args) -> CommandResult {
           ++runs_;
           auto text = string_arg(args, "granted_echo", "text");
           if (!text) return std::unexpected(text.error());
           return *text;
         }});
    dispatcher_.add({"ungranted", CommandMode::kInline, [this](const Json&) -> CommandResult {
                       ++runs_;
                       return nullptr;
                     }});
  }

  // The capability and the pool are declared before dispatcher_ because it is constructed from
  // both; they are also destroyed after it.
  Capability capability_{{{"test-set", {"granted_echo"}}}};
  WorkerPool workers_{2, 2};
  CommandDispatcher dispatcher_;
  // Atomic because an async handler need not run on the test's own thread.
  std::atomic<int> runs_ = 0;
};

TEST_F(DispatcherTest, RefusesUnknownAndUngrantedCommandsBeforeAnyHandlerRuns) {
  EXPECT_EQ(dispatcher_.call("no_such_command", Json::object()).error(),
            "command no_such_command not found");
  EXPECT_EQ(dispatcher_.call("ungranted", Json::object()).error(),
            "command ungranted not allowed by the window's permissions");
  // The two refusals have different causes: the first name was never registered, the second is
  // registered but absent from the capability. Neither may reach a handler.
  EXPECT_EQ(runs_, 0);
}

TEST_F(DispatcherTest, AnswersGrantedCommandExactlyOnce) {
  std::atomic<int> answers = 0;
  std::promise<void> done;
  dispatcher_.dispatch("granted_echo", Json{{"text", "hi"}}, [&](CommandResult result) {
    EXPECT_EQ(result.value(), "hi");
    // Only the first answer fulfils the promise, since a second set_value would throw; a repeated
    // answer raises the counter instead.
    if (++answers == 1) done.set_value();
  });
  done.get_future().wait();
  EXPECT_EQ(answers, 1);
}

TEST_F(DispatcherTest, MistypedArgumentIsRefusedWithTheBridgeText) {
  // This call does reach the handler: string_arg finds the number 3 and its error is handed back
  // as the command's result. The next call misspells the key, so the same helper reports it as
  // missing.
  EXPECT_EQ(dispatcher_.call("granted_echo", Json{{"text", 3}}).error(),
            "invalid args `text` for command `granted_echo`: expected a string");
  EXPECT_EQ(dispatcher_.call("granted_echo", Json{{"txt", "x"}}).error(),
            "invalid args `text` for command `granted_echo`: missing required argument");
}

// A transport holding the arguments' text: a command with its own reader gets the text (once
// granted); any other gets the tree, and a text that is no arguments is refused before the lookup.
TEST(DispatcherTextCall, GoesToACommandsOwnReaderOrThroughTheArgumentsTree) {
  Capability capability{{{"test-set", {"reads_text", "reads_tree"}}}};
  WorkerPool workers{1, 1};
  CommandDispatcher dispatcher(capability, workers);
  // Dumping the tree gives compact JSON, while the text reader returns its input with the spaces
  // kept. The result therefore shows which of the two handlers ran.
  const auto tree = [](Json args) -> CommandResult { return args.dump(); };
  const auto text = [](std::string_view args_text) -> CommandResult {
    return "text " + std::string(args_text);
  };
  dispatcher.add({"reads_text", CommandMode::kAsync, tree, text});
  dispatcher.add({"reads_tree", CommandMode::kAsync, tree});
  dispatcher.add({"ungranted_text", CommandMode::kAsync, tree, text});

  EXPECT_EQ(dispatcher.call_text("reads_text", R"({ "a": 1 })").value(), R"(text { "a": 1 })");
  EXPECT_EQ(dispatcher.call_text("reads_tree", R"({ "a": 1 })").value(), R"({"a":1})");
  // An empty text counts as no arguments and reaches the handler as an empty object.
  EXPECT_EQ(dispatcher.call_text("reads_tree", "").value(), "{}");
  EXPECT_EQ(dispatcher.call_text("reads_tree", "[1]").error(),
            "invalid args: the arguments must be a JSON object");
  // Broken text wins over the unknown name because the tree is parsed before the lookup. With the
  // valid text of the next call, the lookup is reached and reports the name.
  EXPECT_EQ(dispatcher.call_text("no_such_command", "{").error(), "invalid args: not valid JSON");
  EXPECT_EQ(dispatcher.call_text("no_such_command", "{}").error(),
            "command no_such_command not found");
  // The same broken text gives a permission error here: a command with its own reader is checked
  // for its grant first, and its text is not parsed into a tree.
  EXPECT_EQ(dispatcher.call_text("ungranted_text", "{").error(),
            "command ungranted_text not allowed by the window's permissions");
}

TEST(MainWindowCapability, GrantsExactlyTheTableOfHostCommands) {
  const auto& capability = main_window_capability();
  for (const char* command :
       {"sql_load", "sql_execute", "sql_select", "sql_close", "app_sql_init",
        "app_sql_run_transaction", "app_sql_foreign_keys", "app_sql_db_identity",
        "provider_secret_set", "provider_secret_delete", "provider_secret_status",
        "openai_chat_completions", "openai_connection_test"}) {
    EXPECT_TRUE(capability.permits(command)) << command;
  }
  // Setting, deleting and asking for the status of a secret are granted, but a command by this
  // name is not.
  EXPECT_FALSE(capability.permits("provider_secret_get"));
}

struct ArgumentsCase {
  const char* name;
  const char* text;
  const char* error;  // nullptr: accepted
};

// {"v": [[…[]…]]} with `arrays` arrays: the object and the arrays make arrays + 1 levels.
std::string nested_arguments(int arrays) {
  return R"({"v":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}
// 255 arrays inside the object make 256 levels, the deepest text accepted; one more array makes
// 257 and is refused. These strings live at namespace scope because the cases below keep only
// their c_str() pointers.
const std::string kDeepest = nested_arguments(255);
const std::string kTooDeep = nested_arguments(256);
const std::string kFarTooDeep = nested_arguments(100000);

class ParseArgumentsTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(ParseArgumentsTest, AcceptsOnlyAnObjectWithoutRepeatedKeys) {
  const auto& c = GetParam();
  auto parsed = parse_arguments(c.text);
  if (c.error == nullptr) {
    // The streamed text is evaluated only when the check fails, so error() is not read while a
    // value is held.
    EXPECT_TRUE(parsed.has_value()) << parsed.error();
  } else {
    // Stops the test here on a wrongly accepted text, since the next line needs an error to read.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

// Repeated keys are judged per object: two sibling objects may both hold `query`, but one object
// may not hold it twice, however deep it sits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgumentsTest,
    ::testing::Values(
        ArgumentsCase{"empty_body_is_no_arguments", "", nullptr},
        ArgumentsCase{"object", R"({"a":{"b":1},"c":[{"b":2}]})", nullptr},
        ArgumentsCase{"same_key_in_sibling_objects", R"({"s":[{"query":"x"},{"query":"y"}]})",
                      nullptr},
        ArgumentsCase{"repeated_top_level_key", R"({"a":1,"a":2})",
                      "invalid args: repeated key `a`"},
        ArgumentsCase{"repeated_nested_key", R"({"statements":[{"query":"x","query":"y"}]})",
                      "invalid args: repeated key `query`"},
        ArgumentsCase{"array", "[1]", "invalid args: the arguments must be a JSON object"},
        ArgumentsCase{"broken", "{", "invalid args: not valid JSON"},
        ArgumentsCase{"nested_to_the_limit", kDeepest.c_str(), nullptr},
        // Parsed whole, this depth would overflow the stack of any recursive walk of the tree.
        ArgumentsCase{"nested_past_the_limit", kTooDeep.c_str(),
                      "invalid args: nested more than 256 levels deep"},
        ArgumentsCase{"nested_far_past_the_limit", kFarTooDeep.c_str(),
                      "invalid args: nested more than 256 levels deep"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wrenmoor

namespace wrenmoor {
namespace {

// The pool starts with one thread and may grow to four. The first task occupies that thread until
// released, so the second can finish only if the pool adds another.
TEST(WorkerPool, ASlowTaskDoesNotHoldBackTheNextOne) {
  WorkerPool pool(1, 4);
  std::promise<void> release_slow;
  std::promise<void> quick_done;
  pool.submit([gate = release_slow.get_future().share()] { gate.wait(); });
  pool.submit([&] { quick_done.set_value(); });
  // Waits before the gate opens; opening it first would let a single thread run both tasks in turn
  // and prove nothing. The ten seconds are only a bound for failure.
  EXPECT_EQ(quick_done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  release_slow.set_value();
  EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(WorkerPool, GrowsNoFurtherThanItsCapAndStillRunsEveryTask) {
  std::atomic<int> ran = 0;
  {
    // The inner scope ends the pool before ran is read, so the count of 5 relies on its destructor
    // finishing the queued tasks. Each task holds its own copy of the shared future, which stays
    // usable after release and gate are gone.
    WorkerPool pool(1, 2);
    std::promise<void> release;
    auto gate = release.get_future().share();
    for (int i = 0; i < 5; ++i) {
      pool.submit([&ran, gate] {
        gate.wait();
        ++ran;
      });
    }
    // With the gate closed, two tasks hold the two threads and the other three have to wait in the
    // queue.
    EXPECT_EQ(pool.thread_count(), 2u);
    release.set_value();
  }
  EXPECT_EQ(ran, 5);
}

}  // namespace
}  // namespace wrenmoor
