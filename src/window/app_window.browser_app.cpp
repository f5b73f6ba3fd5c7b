// The window `main` on Windows until the WebView2 one exists (docs/windows-window.md): the host
// serves the page on 127.0.0.1 with this launch's token, and the page opens in an app window of
// the system's Edge or Chrome; without either, in a tab of the default browser. The browser
// sends the page's policy as the server gives it; keeping the page on its origin is the
// browser's to do.
// winsock2.h first, as the HTTP server's header needs it before windows.h,
#include <winsock2.h>
// then windows.h,
#include <windows.h>
// then the shell header, which needs its types.
#include <shellapi.h>

#include <fmt/format.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/app_config.hpp"
#include "lib/app_dirs.hpp"
#include "lib/wide_text.hpp"
#include "serve/loopback_socket.hpp"
#include "serve/serve_server.hpp"
#include "serve/stop_request.hpp"
#include "window/app_browser.hpp"
#include "window/app_window.hpp"

namespace wrenmoor {
namespace {

// The hidden window that stands for the running app: a second launch finds it by its class and
// asks it for another app window; a stop request (taskkill, logging off) closes it.
constexpr wchar_t kWindowClass[] = L"local.wrenmoor.companyos";
constexpr wchar_t kInstanceMutex[] = L"Local\\local.wrenmoor.companyos";
constexpr UINT kWmOpenWindow = WM_APP + 1;
constexpr UINT kWmBrowserEnded = WM_APP + 2;
constexpr UINT_PTR kLastWindowTimer = 1;
// A browser started while its profile is open elsewhere hands the window to that one and ends
// at once; the host ends only when no started browser is left after this long.
constexpr UINT kLastWindowGraceMs = 2000;

constexpr wchar_t kTitle[] = L"Wrenmoor";

struct Shell {
  const WindowOptions& options;
  std::string url{};
  std::string profile_dir{};
  std::optional<std::wstring> browser{};
  int running_browsers = 0;
  bool in_tab = false;
  HWND hwnd = nullptr;
  std::string fatal{};
};

// What the owner is told: a dialog, or stderr for the tests that watch the window.
void tell_owner(const Shell& shell, std::string_view text, UINT icon) {
  if (shell.options.automation) {
    std::cerr << "wrenmoor: " << text << '\n';
    return;
  }
  const auto wide = wide_from_utf8(text);
  MessageBoxW(nullptr, wide ? wide->c_str() : L"", kTitle, MB_OK | MB_SETFOREGROUND | icon);
}

std::optional<std::wstring> registered_app_path(HKEY root, std::string_view exe) {
  const std::wstring key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + *wide_from_utf8(exe);
  wchar_t path[MAX_PATH * 2];
  DWORD size = sizeof path;
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring found(path);
  // Some installers register the path quoted.
  if (found.size() >= 2 && found.front() == L'"' && found.back() == L'"')
    found = found.substr(1, found.size() - 2);
  if (GetFileAttributesW(found.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return found;
}

// Edge, else Chrome, as the registry's App Paths name them (the user's own entries first).
std::optional<std::wstring> find_app_browser() {
  for (const std::string_view exe : kAppBrowsers) {
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      if (auto path = registered_app_path(root, exe)) return path;
    }
  }
  return std::nullopt;
}

// Tells the hidden window when the browser process ends; the window then decides whether that
// was the last app window.
void watch_browser(HWND hwnd, HANDLE process) {
  std::thread([hwnd, process] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    PostMessageW(hwnd, kWmBrowserEnded, 0, 0);
  }).detach();
}

bool start_app_browser(Shell& shell) {
  if (!shell.browser) return false;
  const auto command_line = wide_from_utf8(
      app_window_command_line(utf8_from_wide(*shell.browser), shell.url, shell.profile_dir));
  if (!command_line) return false;
  std::vector<wchar_t> writable(command_line->begin(), command_line->end());
  writable.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(shell.browser->c_str(), writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::cerr << "wrenmoor: the browser " << utf8_from_wide(*shell.browser)
              << " did not start (error " << GetLastError() << ")\n";
    return false;
  }
  CloseHandle(process.hThread);
  ++shell.running_browsers;
  KillTimer(shell.hwnd, kLastWindowTimer);
  watch_browser(shell.hwnd, process.hProcess);
  return true;
}

bool open_in_default_browser(const Shell& shell) {
  const auto url = wide_from_utf8(shell.url);
  const auto done = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", url->c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return done > 32;
}

// One more window on the page: an app window when a browser for one was found (and starts),
// otherwise a tab of the default browser.
void open_window(Shell& shell) {
  if (!shell.in_tab && start_app_browser(shell)) return;
  const bool first_tab = !shell.in_tab;
  shell.in_tab = true;
  if (!open_in_default_browser(shell)) {
    shell.fatal = "no browser opened the page";
    tell_owner(shell,
               "Wrenmoor の画面を開けるブラウザーが見つかりませんでした。Microsoft Edge を"
               "インストールしてから、もう一度 Wrenmoor を開いてください。",
               MB_ICONERROR);
    DestroyWindow(shell.hwnd);
    return;
  }
  if (!first_tab) return;
  // A tab is the browser's: its closing is not seen, so the owner ends Wrenmoor here.
  tell_owner(shell,
             "Microsoft Edge も Google Chrome も見つからないため、Wrenmoor を既定のブラウザーの"
             "タブで開きました。\n\nタブを閉じても Wrenmoor は終わりません。使い終わったら、"
             "この画面の［OK］を押して Wrenmoor を終了してください。",
             MB_ICONINFORMATION);
  if (!shell.options.automation) DestroyWindow(shell.hwnd);
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* shell = reinterpret_cast<Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_NCCREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case kWmOpenWindow:
      open_window(*shell);
      return 0;
    case kWmBrowserEnded:
      if (--shell->running_browsers == 0)
        SetTimer(hwnd, kLastWindowTimer, kLastWindowGraceMs, nullptr);
      return 0;
    case WM_TIMER:
      if (wparam == kLastWindowTimer) {
        KillTimer(hwnd, kLastWindowTimer);
        if (shell->running_browsers == 0) DestroyWindow(hwnd);
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ENDSESSION:
      if (wparam) DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A launch while Wrenmoor runs: the running one opens another window on its host, so two hosts
// never share the database. It may still be starting, so its window is waited for a little.
std::expected<void, std::string> hand_over_to_running_app() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (HWND running = FindWindowW(kWindowClass, nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(running, &process);
      // The window it opens may come to the front: this launch holds that right and passes it on.
      AllowSetForegroundWindow(process);
      PostMessageW(running, kWmOpenWindow, 0, 0);
      return {};
    }
    Sleep(100);
  }
  return std::unexpected("another Wrenmoor is running but does not answer");
}

std::string start_failure_text(int port, std::string_view detail) {
  if (loopback_port_taken(port)) {
    return fmt::format(
        "Wrenmoor を開けませんでした。ポート {} を別のプログラム（ブラウザーモードの "
        "wrenmoor-serve など）が使っています。そのプログラムを終了してから、もう一度 Wrenmoor を"
        "開いてください。",
        port);
  }
  return fmt::format(
      "Wrenmoor を開けませんでした（{}）。パソコンを再起動してから、もう一度開いてください。",
      detail);
}

}  // namespace

std::expected<void, std::string> run_main_window(const HostFactory& make_host,
                                                 const WindowOptions& options) {
  // Held for the life of the process, per user session.
  HANDLE instance = CreateMutexW(nullptr, FALSE, kInstanceMutex);
  if (instance != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(instance);
    return hand_over_to_running_app();
  }
  const std::unique_ptr<void, decltype(&CloseHandle)> held(instance, &CloseHandle);

  Shell shell{.options = options};
  auto cache_dir = app_cache_dir();
  if (!cache_dir) return std::unexpected(fmt::format("app cache dir: {}", cache_dir.error()));
  shell.profile_dir = utf8_from_wide((*cache_dir / "browser").wstring());

  const std::unique_ptr<Host> host = make_host();
  ServeServer server(*host, random_token());
  if (auto bound = server.bind(app_config::kPagePort); !bound) {
    tell_owner(shell, start_failure_text(app_config::kPagePort, bound.error()), MB_ICONERROR);
    return std::unexpected(bound.error());
  }
  shell.url = server.page_url();
  std::thread serving([&server] { server.listen(); });
  const auto stop_serving = [&] {
    stop_within_grace(server, "wrenmoor");
    serving.join();
  };

  const HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = module;
  window_class.lpszClassName = kWindowClass;
  HWND hwnd = RegisterClassExW(&window_class) != 0
                  ? CreateWindowExW(0, kWindowClass, kTitle, WS_OVERLAPPED, CW_USEDEFAULT,
                                    CW_USEDEFAULT, 0, 0, nullptr, nullptr, module, &shell)
                  : nullptr;
  if (hwnd == nullptr) {
    const std::string error =
        fmt::format("cannot create the app's window (error {})", GetLastError());
    tell_owner(shell, start_failure_text(app_config::kPagePort, error), MB_ICONERROR);
    stop_serving();
    return std::unexpected(error);
  }
  shell.hwnd = hwnd;
  // A console the program was started from may ask it to stop, too.
  (void)on_stop_request([hwnd] { PostMessageW(hwnd, WM_CLOSE, 0, 0); });

  shell.browser = find_app_browser();
  open_window(shell);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  stop_serving();
  if (!shell.fatal.empty()) return std::unexpected(shell.fatal);
  return {};
}

}  // namespace wrenmoor
