#pragma once

#include <array>
#include <string>
#include <string_view>

namespace wrenmoor {

// The page in an app window of a Chromium-based browser: the window `main` where no webview of
// the app's own can be had.

// The browsers tried, in order, by their names under the registry's App Paths.
inline constexpr std::array<std::string_view, 2> kAppBrowsers{"msedge.exe", "chrome.exe"};

// One argument quoted for a Windows command line, so that the program's parser
// (CommandLineToArgvW and the C runtime's) reads it back unchanged.
std::string quoted_argument(std::string_view argument);

// The command line that opens `url` in an app window of `browser` at 1280 × 800, with the app's
// own browser profile `profile_dir` (its page storage, apart from the owner's browsing).
std::string app_window_command_line(std::string_view browser, std::string_view url,
                                    std::string_view profile_dir);

}  // namespace wrenmoor
