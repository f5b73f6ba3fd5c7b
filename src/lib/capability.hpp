#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wrenmoor {

struct PermissionSet {
  std::string name;
  std::vector<std::string> commands;
};

// The grants of the window `main`, compiled in. A command outside them is refused by the
// dispatcher even when a handler for it is registered.
class Capability {
 public:
  explicit Capability(std::vector<PermissionSet> sets) : sets_(std::move(sets)) {}
  bool permits(std::string_view command) const;

 private:
  std::vector<PermissionSet> sets_;
};

const Capability& main_window_capability();

}  // namespace wrenmoor
