#pragma once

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

  // Dispatches and waits for the answer; for transports that answer on their own thread.
  CommandResult call(std::string_view name, Json args) const;

 private:
  const Capability& capability_;
  WorkerPool& workers_;
  std::unordered_map<std::string, Command> commands_;
};

}  // namespace wrenmoor
