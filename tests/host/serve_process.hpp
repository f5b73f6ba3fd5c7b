#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace wrenmoor::testing {

// Variables set (or replaced) in a child's copy of this process's environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct ProgramOutcome {
  // The exit status, or 128 + the signal that ended the program.
  int exit_code = 0;
  std::string stderr_text;
};

// Runs `argv` (argv[0] a path) to its end, collecting its standard error; its standard output
// goes to this process's.
ProgramOutcome run_program(const std::vector<std::string>& argv,
                           const Environment& environment = {});

// A running `wrenmoor-serve` on a free port of 127.0.0.1, stopped with the object. Its standard
// error goes to this process's.
class ServeProcess {
 public:
  // Starts `executable --port 0 <arguments…>` with XDG_CONFIG_HOME set to `config_home` and waits
  // for the first line it prints. Throws std::runtime_error when it ends or stays silent first.
  ServeProcess(const std::filesystem::path& executable, const std::filesystem::path& config_home,
               const std::vector<std::string>& arguments = {});
  ~ServeProcess();
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  // The first line: "http://127.0.0.1:<port>/?token=<token>".
  const std::string& page_url() const { return page_url_; }
  // "http://127.0.0.1:<port>", for an httplib::Client.
  const std::string& origin() const { return origin_; }
  int port() const { return port_; }
  // For the X-Wrenmoor-Token header.
  const std::string& token() const { return token_; }

  // Sends SIGTERM and waits for the end (SIGKILL after 10 s); the exit code as in ProgramOutcome.
  // Later calls return the same code.
  int stop();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  int exit_code_ = -1;
  std::string page_url_;
  std::string origin_;
  int port_ = 0;
  std::string token_;
};

}  // namespace wrenmoor::testing
