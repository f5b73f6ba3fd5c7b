/*
 * Starts programs with posix_spawn and reads what they print through a pipe. One path collects a
 * program's standard error until it ends; the other keeps a server running, reads its first output
 * line and ends it later. The server leads its own process group, so its pid is also the group id
 * by which stop() signals and awaits whatever it started. The constructor stores the pid and the
 * read end before it looks at the line, because a line that is no page URL makes take_page_url()
 * stop the child through those members.
 */
#include "host/serve_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace wrenmoor::testing {
namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr auto kStopLimit = std::chrono::seconds(10);

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

// Close-on-exec keeps both ends out of every program started, apart from the copies adddup2 makes.
// A stray write end in another child would hold back the end of file.
Pipe make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {fds[0], fds[1]};
}

std::vector<std::string> child_environment(const Environment& changes) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    // An entry without '=' counts as a name in full, since substr accepts npos as a length.
    const std::string name = variable.substr(0, variable.find('='));
    const bool replaced =
        std::ranges::any_of(changes, [&](const auto& c) { return c.first == name; });
    if (!replaced) variables.push_back(variable);
  }
  for (const auto& [name, value] : changes) variables.push_back(name + "=" + value);
  return variables;
}

// The pointers lead into `texts`, so the strings must stay alive and unchanged until posix_spawn
// has returned. The closing null marks the end of the array.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `argv` with its standard output (and, if `stderr_fd` is given, its standard error) on
// the given write ends; with `own_group`, as the leader of a process group of its own.
pid_t spawn(std::vector<std::string> argv, const Environment& environment, int stdout_fd,
            int stderr_fd, bool own_group = false) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid becomes the group id.
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
  auto variables = child_environment(environment);
  auto argv_pointers = c_strings(argv);
  auto env_pointers = c_strings(variables);
  pid_t pid = -1;
  // The result is an error number; errno is not used. argv[0] is taken as a path, without a search
  // of PATH.
  const int failed = posix_spawn(&pid, argv_pointers[0], &actions, &attributes,
                                 argv_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program ended by SIGKILL (9) gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads one line (without its end) from `fd`, waiting until `deadline`; empty on end or time-out.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string line;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd ready{fd, POLLIN, 0};
    // A time-out or an interrupting signal goes back to the top, where the clock decides.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char c = 0;
    // One byte at a time leaves everything after the newline in the pipe.
    if (read(fd, &c, 1) != 1) return {};
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

ProgramOutcome run_program(const std::vector<std::string>& argv, const Environment& environment) {
  const Pipe errors = make_pipe();
  const pid_t pid = spawn(argv, environment, -1, errors.write_end);
  // While this process holds a write end, the read loop below would never see the end of file.
  close(errors.write_end);
  ProgramOutcome outcome;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = read(errors.read_end, buffer, sizeof buffer)) > 0)
    outcome.stderr_text.append(buffer, n);
  close(errors.read_end);
  int status = 0;
  // Waiting comes after reading: a child that has filled the pipe blocks in its write and could
  // not exit.
  waitpid(pid, &status, 0);
  outcome.exit_code = exit_code_of(status);
  return outcome;
}

ServeProcess::ServeProcess(const std::filesystem::path& executable,
                           const std::filesystem::path& config_home,
                           const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {executable.string(), "--port", "0"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const Pipe output = make_pipe();
  process_ = spawn(argv, {{"XDG_CONFIG_HOME", config_home.string()}}, output.write_end, -1,
                   /*own_group=*/true);
  files_ = config_home;
  // With this copy closed, a child that dies early ends read_line at once instead of after 20 s.
  close(output.write_end);
  output_ = output.read_end;

  take_page_url(
      read_line(static_cast<int>(output_), std::chrono::steady_clock::now() + kStartLimit));
}

int ServeProcess::stop() {
  if (process_ < 0) return exit_code_;
  // The child leads its process group: whatever it started ends with it, and the group is gone
  // before the caller removes the files they used.
  const auto pid = static_cast<pid_t>(process_);
  kill(-pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kStopLimit;
  int status = 0;
  bool reaped = false;
  bool killed = false;
  // Signal 0 only asks whether the group still has a member. An unreaped leader counts as one, so
  // both conditions are needed.
  while (!reaped || kill(-pid, 0) == 0) {
    if (!reaped) reaped = waitpid(pid, &status, WNOHANG) == pid;
    if (std::chrono::steady_clock::now() > deadline) {
      if (killed) {
        std::fprintf(stderr, "warning: processes of group %d did not end\n", static_cast<int>(pid));
        break;
      }
      // The first deadline brings SIGKILL and another 10 s; the second gives up, about 20 s after
      // the call.
      kill(-pid, SIGKILL);
      killed = true;
      deadline = std::chrono::steady_clock::now() + kStopLimit;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(static_cast<int>(output_));
  process_ = -1;
  exit_code_ = reaped ? exit_code_of(status) : -1;
  return exit_code_;
}

}  // namespace wrenmoor::testing
