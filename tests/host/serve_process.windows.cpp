#include <windows.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "host/serve_process.hpp"
#include "lib/app_dirs.hpp"
#include "lib/wide_text.hpp"

namespace wrenmoor::testing {
namespace {

constexpr DWORD kStartLimitMs = 20000;
constexpr DWORD kStopLimitMs = 10000;

// The test's own texts are UTF-8.
std::wstring wide(const std::string& utf8) {
  return wide_from_utf8(utf8).value();
}

// One argument quoted the way the C runtime splits a command line.
std::wstring quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring command_line(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& argument : argv) line += (line.empty() ? L"" : L" ") + quoted(wide(argument));
  return line;
}

// This process's environment with `changes` set, as a block for CreateProcessW.
std::wstring environment_block(const Environment& changes) {
  std::vector<std::wstring> variables;
  wchar_t* strings = ::GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const std::wstring variable = entry;
    const std::wstring name = variable.substr(0, variable.find(L'=', 1));
    const bool replaced = std::ranges::any_of(
        changes, [&](const auto& c) { return _wcsicmp(wide(c.first).c_str(), name.c_str()) == 0; });
    if (!replaced) variables.push_back(variable);
  }
  ::FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : changes) variables.push_back(wide(name) + L"=" + wide(value));
  std::wstring block;
  for (const auto& variable : variables) block += variable + L'\0';
  return block + L'\0';
}

struct Pipe {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
};

// A pipe whose write end the child inherits.
Pipe make_pipe() {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe pipe;
  if (!::CreatePipe(&pipe.read_end, &pipe.write_end, &inheritable, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  ::SetHandleInformation(pipe.read_end, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Starts `argv` on a hidden console of its own (so a Ctrl+C sent there reaches it alone) with
// standard output or standard error on `output`, when given.
HANDLE spawn(const std::vector<std::string>& argv, const Environment& environment, HANDLE stdout_to,
             HANDLE stderr_to) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = stdout_to != nullptr ? stdout_to : ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = stderr_to != nullptr ? stderr_to : ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line = command_line(argv);
  std::wstring block = environment_block(environment);
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(), nullptr,
                        &startup, &process)) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
  ::CloseHandle(process.hThread);
  return process.hProcess;
}

int exit_code_of(HANDLE process) {
  DWORD code = 0;
  ::GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

// Reads one line (without its end) from `pipe` within `limit_ms`; empty on end or time-out.
// Anonymous pipes cannot be waited on, so it peeks until bytes arrive.
std::string read_line(HANDLE pipe, DWORD limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  std::string line;
  while (std::chrono::steady_clock::now() < deadline) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return {};
    if (available == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    char c = 0;
    DWORD n = 0;
    if (!::ReadFile(pipe, &c, 1, &n, nullptr) || n != 1) return {};
    if (c == '\n') return line;
    if (c != '\r') line += c;
  }
  return {};
}

// Asks `process` to stop as Ctrl+C does. A console event can only be sent on one's own console, so
// this process joins the child's for the moment, ignoring the event itself. (Ctrl+Break to a
// process group of its own never arrives under Wine.)
void send_ctrl_c(HANDLE process) {
  ::FreeConsole();
  if (::AttachConsole(::GetProcessId(process))) {
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  }
}

// Back on the console this process started with, once the event can no longer reach it.
void leave_child_console() {
  ::FreeConsole();
  ::AttachConsole(ATTACH_PARENT_PROCESS);
  ::SetConsoleCtrlHandler(nullptr, FALSE);
}

}  // namespace

ProgramOutcome run_program(const std::vector<std::string>& argv, const Environment& environment) {
  const Pipe errors = make_pipe();
  const HANDLE process = spawn(argv, environment, nullptr, errors.write_end);
  ::CloseHandle(errors.write_end);
  ProgramOutcome outcome;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(errors.read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    outcome.stderr_text.append(buffer, n);
  }
  ::CloseHandle(errors.read_end);
  ::WaitForSingleObject(process, INFINITE);
  outcome.exit_code = exit_code_of(process);
  ::CloseHandle(process);
  return outcome;
}

ServeProcess::ServeProcess(const std::filesystem::path& executable, const std::filesystem::path&,
                           const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {reinterpret_cast<const char*>(executable.u8string().c_str()),
                                   "--port", "0"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const Pipe output = make_pipe();
  const HANDLE process = spawn(argv, {}, output.write_end, nullptr);
  files_ = app_config_dir().value();
  ::CloseHandle(output.write_end);
  process_ = reinterpret_cast<std::intptr_t>(process);
  output_ = reinterpret_cast<std::intptr_t>(output.read_end);
  take_page_url(read_line(output.read_end, kStartLimitMs));
}

int ServeProcess::stop() {
  if (process_ < 0) return exit_code_;
  const auto process = reinterpret_cast<HANDLE>(process_);
  send_ctrl_c(process);
  if (::WaitForSingleObject(process, kStopLimitMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process, 137);
    ::WaitForSingleObject(process, INFINITE);
  }
  leave_child_console();
  exit_code_ = exit_code_of(process);
  ::CloseHandle(process);
  ::CloseHandle(reinterpret_cast<HANDLE>(output_));
  process_ = -1;
  return exit_code_;
}

}  // namespace wrenmoor::testing
