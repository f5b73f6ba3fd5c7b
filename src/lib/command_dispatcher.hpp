#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/capability.hpp"
#include "lib/command.hpp"
#include "lib/worker_pool.hpp"

namespace wrenmoor {

class CommandDispatcher {
 public:
  CommandDispatcher(const Capability& capability, WorkerPool& workers)
      : capability_(capability), workers_(workers) {}

  void add(Command command);

  // Answers every call exactly once through `reply`: inline commands before returning, async
  // commands later from a worker thread.
  void dispatch(std::string_view name, Json args, CommandReply reply) const;

  // Runs the command on the calling thread and returns its answer; for transports that answer
  // on their own thread.
  CommandResult call(std::string_view name, Json args) const;
  // `call` with the arguments still as the JSON text the transport received: read by the
  // command's own reader where it has one, else by parse_arguments.
  CommandResult call_text(std::string_view name, std::string_view args_text) const;

 private:
  std::expected<const Command*, std::string> permitted(std::string_view name) const;

  const Capability& capability_;
  WorkerPool& workers_;
  std::unordered_map<std::string, Command> commands_;
};

}  // namespace wrenmoor
