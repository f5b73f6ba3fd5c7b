#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wrenmoor {

using Json = nlohmann::ordered_json;

// A command resolves with one JSON value or rejects with one text; nothing else crosses the bridge.
using CommandResult = std::expected<Json, std::string>;
using CommandReply = std::function<void(CommandResult)>;

enum class CommandMode {
  // Answered on the thread that delivered the call, before dispatch returns.
  kInline,
  // Run on the worker pool; the reply is sent from a worker thread.
  kAsync,
};

struct Command {
  std::string name;
  CommandMode mode;
  // Takes the arguments over, so a handler can move large values (a batch's statements) out of
  // them instead of copying.
  std::function<CommandResult(Json args)> run;
  // Optional, for a command whose arguments are large and of one shape: the same command run
  // from the arguments' JSON text, decoded straight into its records without the general tree.
  // It refuses what parse_arguments and `run` together refuse, with the same texts.
  std::function<CommandResult(std::string_view args_text)> run_text = nullptr;
};

}  // namespace wrenmoor
