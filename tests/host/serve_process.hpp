#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace wrenmoor::testing {

// Variables set (or replaced) in a child's copy of this process's environment.
using Environment = std::vector<std::pair<std::string, std::string>>;

struct ProgramOutcome {
  // The exit status, or 128 + the signal that ended the program (Linux).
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
  // Starts `executable --port 0 <arguments…>` and waits for the first line it prints. On Linux its
  // configuration lives under `config_home` (XDG_CONFIG_HOME); Windows offers no such switch, so
  // there it uses the profile's own roaming folder (a test prefix of Wine's). Throws
  // std::runtime_error when it ends or stays silent first.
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
  // The folder holding everything the child keeps on disk.
  const std::filesystem::path& files() const { return files_; }
  // For the X-Wrenmoor-Token header.
  const std::string& token() const { return token_; }

  // Asks it to stop (SIGTERM to its process group; Ctrl+C on its own console on Windows) and
  // waits until it and whatever it started have ended, killing them after 10 s; the exit code as
  // in ProgramOutcome (-1 when it would not end). Later calls return the same code.
  int stop();

 private:
  // Keeps the page URL the child printed; stops it and throws when `line` is not one.
  void take_page_url(std::string line);

  // The child and the read end of its standard output: a pid and a file descriptor on Linux, a
  // process handle and a pipe handle on Windows.
  std::intptr_t process_ = -1;
  std::intptr_t output_ = -1;
  int exit_code_ = -1;
  std::string page_url_;
  std::string origin_;
  int port_ = 0;
  std::string token_;
  std::filesystem::path files_;
};

}  // namespace wrenmoor::testing
