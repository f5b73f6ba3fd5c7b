#include "window/app_browser.hpp"

#include <fmt/format.h>

namespace wrenmoor {

std::string quoted_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  // Backslashes are literal except before a quote, where each pair stands for one; so those
  // before an inner quote or the closing one are doubled.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string app_window_command_line(std::string_view browser, std::string_view url,
                                    std::string_view profile_dir) {
  return fmt::format("{} {} {} --no-first-run --window-size=1280,800", quoted_argument(browser),
                     quoted_argument(fmt::format("--app={}", url)),
                     quoted_argument(fmt::format("--user-data-dir={}", profile_dir)));
}

}  // namespace wrenmoor
