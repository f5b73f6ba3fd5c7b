/*
 * Routes a named command to its handler and delivers one result through the reply callback. Lookup
 * and permission checks come first, on the calling thread; the handler then runs there or on the
 * worker pool, according to its mode.
 */
#include "lib/command_dispatcher.hpp"

#include <fmt/format.h>
#include <exception>
#include <future>
#include <memory>

namespace wrenmoor {
namespace {

// Turns a standard exception from a handler into a rejection, so the caller still gets its answer.
CommandResult run_guarded(const Command& command, Json args) {
  try {
    return command.run(std::move(args));
  } catch (const std::exception& error) {
    return std::unexpected(fmt::format("{}: internal error: {}", command.name, error.what()));
  }
}

}  // namespace

void CommandDispatcher::add(Command command) {
  // Copied first, because the command itself is moved from in the next statement.
  auto name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

void CommandDispatcher::dispatch(std::string_view name, Json args, CommandReply reply) const {
  const auto it = commands_.find(std::string(name));
  if (it == commands_.end()) {
    reply(std::unexpected(fmt::format("command {} not found", name)));
    return;
  }
  if (!capability_.permits(name)) {
    reply(std::unexpected(fmt::format("command {} not allowed by the window's permissions", name)));
    return;
  }
  const Command& command = it->second;
  if (command.mode == CommandMode::kInline) {
    reply(run_guarded(command, std::move(args)));
    return;
  }
  // The job refers to the map's entry instead of copying it, so that command must not be replaced
  // while jobs are pending.
  workers_.submit([&command, args = std::move(args), reply = std::move(reply)]() mutable {
    reply(run_guarded(command, std::move(args)));
  });
}

CommandResult CommandDispatcher::call(std::string_view name, Json args) const {
  // std::function needs a copyable callable and a promise can only be moved, hence the shared
  // pointer.
  auto answer = std::make_shared<std::promise<CommandResult>>();
  auto future = answer->get_future();
  dispatch(name, std::move(args),
           [answer](CommandResult result) { answer->set_value(std::move(result)); });
  // Blocks until the reply arrives; called from a worker, it would occupy that worker while
  // waiting.
  return future.get();
}

}  // namespace wrenmoor
