/*
 * Finds a command by name, checks the capability and runs it, either on the calling thread or on a
 * worker. The entry points share `permitted` for refusals and `run_guarded` for execution, so both
 * come back as a CommandResult. `commands_` has no lock, and queued work points into it, so
 * commands must be added before calls start and the dispatcher must outlive its queued tasks.
 */
#include "lib/command_dispatcher.hpp"

#include <fmt/format.h>
#include <exception>

#include "lib/command_args.hpp"

namespace wrenmoor {
namespace {

// `Args` is Json for `run` and std::string_view for `run_text`. A std::exception from the command
// becomes an error result carrying the command's name, so the caller still gets an answer.
template <typename Args>
CommandResult run_guarded(const Command& command, const std::function<CommandResult(Args)>& run,
                          Args args) {
  try {
    return run(std::move(args));
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("{}: internal error: {}", command.name, error.what()));
  }
}

CommandResult run_guarded(const Command& command, Json args) {
  return run_guarded(command, command.run, std::move(args));
}

}  // namespace

void CommandDispatcher::add(Command command) {
  // The key is copied out first because `command` itself is moved in the next call.
  auto name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

std::expected<const Command*, std::string> CommandDispatcher::permitted(
    std::string_view name) const {
  const auto it = commands_.find(std::string(name));
  if (it == commands_.end()) return std::unexpected(fmt::format("command {} not found", name));
  if (!capability_.permits(name)) {
    return std::unexpected(fmt::format("command {} not allowed by the window's permissions", name));
  }
  // Points into the map: growth of an unordered_map leaves its elements in place, but adding the
  // same name again overwrites this one.
  return &it->second;
}

void CommandDispatcher::dispatch(std::string_view name, Json args, CommandReply reply) const {
  auto command = permitted(name);
  if (!command) {
    reply(std::unexpected(std::move(command.error())));
    return;
  }
  if ((*command)->mode == CommandMode::kInline) {
    reply(run_guarded(**command, std::move(args)));
    return;
  }
  // The task owns `args` and `reply` but only refers to the command; `mutable` lets it move the
  // arguments out when it runs.
  workers_.submit(
      [&command = **command, args = std::move(args), reply = std::move(reply)]() mutable {
        reply(run_guarded(command, std::move(args)));
      });
}

CommandResult CommandDispatcher::call(std::string_view name, Json args) const {
  // The caller waits on its own thread anyway, so handing the work to a worker and back would
  // only add two thread switches to every call.
  auto command = permitted(name);
  if (!command) return std::unexpected(std::move(command.error()));
  return run_guarded(**command, std::move(args));
}

CommandResult CommandDispatcher::call_text(std::string_view name,
                                           std::string_view args_text) const {
  const auto it = commands_.find(std::string(name));
  // An unknown name takes this branch too, so `call` reports it, but only once the text has
  // parsed.
  if (it == commands_.end() || !it->second.run_text) {
    auto args = parse_arguments(args_text);
    if (!args) return std::unexpected(std::move(args.error()));
    return call(name, std::move(*args));
  }
  auto command = permitted(name);
  if (!command) return std::unexpected(std::move(command.error()));
  return run_guarded(**command, (*command)->run_text, args_text);
}

}  // namespace wrenmoor
