#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Every test process gets its own world: a tmux server under a fresh
// TMUX_TMPDIR, a HOME whose login-shell start-up file puts HOME/bin on PATH,
// and SHELL=/bin/bash. The tmux server is killed and the folder removed at exit.
namespace test {

const std::string& root();      // the temporary folder of this process
std::string home();             // HOME
std::string home_bin();         // on the login shell's PATH, not on this process's

void write_file(const std::string& path, const std::string& text);
void make_executable(const std::string& path, const std::string& script);

// Overwrites the first page of a table of a closed SQLite file with garbage,
// leaving the header and the schema sound: damage only a read of that table finds.
void damage_table(const std::string& path, const std::string& table);

// Runs tmux with the given arguments (the same tmux the host uses).
std::string tmux(const std::vector<std::string>& args);
void start_session(const std::string& name, const std::string& cwd = "/tmp");

// Waits for a condition; gives up after a generous bound so a broken build
// fails instead of hanging.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(20));

// A program in a real pseudo-terminal, its output drained in the background.
class Pty {
 public:
  Pty(const std::string& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
      const std::string& cwd = "/");
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void write(const std::string& text);
  std::string output();
  int wait();  // exit code, or -1 when ended by a signal
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::mutex mutex_;
  std::string output_;
  std::atomic<bool> stopping_ = false;
  std::thread reader_;
  int status_ = -1;
  bool waited_ = false;
};

// A program started with the given environment, fed lines on stdin.
struct Run {
  int exit_code;
  std::string out;
};
Run run_with_input(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::string& input);
std::map<std::string, std::string> current_environment();

// A program's exit code with its output and its error output apart; stdin is empty.
struct Captured {
  int exit_code;
  std::string out;
  std::string err;
};
Captured run_captured(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);

}  // namespace test
