/*
 * Test helpers for a program that drives tmux, built around one scratch root under /tmp for the
 * whole test process. root() creates that tree on first use: a tmux socket directory and a fake
 * home whose login profile can be held on a gate file. It also points HOME, TMUX_TMPDIR and SHELL
 * at the tree. A global gtest environment forces this at setup, and at teardown it kills the tmux
 * server and deletes the tree. Pty runs a program on a 120x30 pseudo-terminal and collects its
 * output on a thread. run_with_input and run_captured run a program over pipes and return its exit
 * code and what it wrote.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "base/process.hpp"
#include "terminal/environment.hpp"

extern char** environ;

namespace test {

namespace fs = std::filesystem;

namespace {

// SetUp calls root() so the environment is redirected before any test runs. TearDown stops the
// tmux server, whose socket lives inside the root, before removing the tree, and ignores removal
// errors.
class HostWorld : public ::testing::Environment {
 public:
  void SetUp() override { (void)root(); }
  void TearDown() override {
    kestrum::run_program({kestrum::tmux_program(), "kill-server"});
    std::error_code ignored;
    fs::remove_all(root(), ignored);
  }
};

// Registered during static initialisation; gtest takes ownership of the environment object.
[[maybe_unused]] auto* const world = ::testing::AddGlobalTestEnvironment(new HostWorld);

std::string make_root() {
  char pattern[] = "/tmp/kestrum-test-XXXXXX";
  // mkdtemp rewrites the XXXXXX in place, so pattern then names the created directory.
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  std::string dir = pattern;
  fs::create_directories(dir + "/tmux");
  fs::create_directories(dir + "/home/bin");
  // $HOME/bin goes first on PATH so scripts placed there by make_executable shadow system
  // programs. .profile_extra lets a test add commands, and the closing true makes the profile end
  // with status 0 even when the last test fails.
  write_file(dir + "/home/.bash_profile",
             "export PATH=\"$HOME/bin:$PATH\"\n"
             // A test holds a login shell here until it creates the gate file
             // (for at most 30 s, so no shell outlives a failed test for long),
             // saying so in a file beside it.
             "[ -n \"$KESTRUM_TEST_GATE\" ] && : > \"$KESTRUM_TEST_GATE.held\"\n"
             "i=0; while [ -n \"$KESTRUM_TEST_GATE\" ] && [ ! -e \"$KESTRUM_TEST_GATE\" ] && [ $i -lt 3000 ];"
             " do sleep 0.01; i=$((i+1)); done\n"
             "[ -f \"$HOME/.profile_extra\" ] && . \"$HOME/.profile_extra\"\n"
             "true\n");
  ::setenv("TMUX_TMPDIR", (dir + "/tmux").c_str(), 1);
  ::setenv("HOME", (dir + "/home").c_str(), 1);
  ::setenv("SHELL", "/bin/bash", 1);
  ::unsetenv("TMUX");
  ::unsetenv("KESTRUM_TEST_GATE");
  // These environment changes apply to this process and to children that inherit environ
  // afterwards. TMUX is unset so tmux does not treat the tests as running inside an enclosing
  // session.
  return dir;
}

}  // namespace

// A function-local static, so the tree is made once however many callers ask for it.
const std::string& root() {
  static const std::string dir = make_root();
  return dir;
}

std::string home() { return root() + "/home"; }
std::string home_bin() { return root() + "/home/bin"; }

void write_file(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
}

// Overwrites the table's root b-tree page with 0xA5 bytes so later reads of that table fail. For
// example, with page_size 4096 and rootpage 3 the write starts at offset 8192. The root must
// exceed 1 because page 1 holds the schema, and an unknown table yields 0, which fails the
// assertion. The database is closed before the raw write.
void damage_table(const std::string& path, const std::string& table) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Returns the first column of the first row, or 0 if preparing or stepping fails.
  auto number = [&](const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_int64 value = 0;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
  };
  auto page_size = number("PRAGMA page_size");
  auto root = number("SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'");
  sqlite3_close(db);
  ASSERT_GT(root, 1) << table;
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(static_cast<std::streamoff>((root - 1) * page_size));
  std::string garbage(static_cast<std::size_t>(page_size), '\xa5');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
}

void make_executable(const std::string& path, const std::string& script) {
  write_file(path, script);
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// Returns the command's stdout, or an empty string when run_program yields no result.
std::string tmux(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kestrum::tmux_program()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = kestrum::run_program(argv);
  return result ? result->out : "";
}

void start_session(const std::string& name, const std::string& cwd) {
  tmux({"new-session", "-d", "-x", "120", "-y", "30", "-s", name, "-c", cwd});
}

// Checks the condition at least once, sleeping 20 ms between tries. It returns true as soon as the
// condition holds, and false on the first failed check after the deadline.
bool eventually(const std::function<bool()>& condition, std::chrono::seconds bound) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Splits each entry at its first '=', so values may contain '='; entries without one are skipped.
std::map<std::string, std::string> current_environment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) env[text.substr(0, equals)] = text.substr(equals + 1);
  }
  return env;
}

namespace {
std::vector<std::string> env_strings(const std::map<std::string, std::string>& env) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : env) entries.push_back(key + "=" + value);
  return entries;
}
// The pointers aim into the strings, so they stay valid only while that vector is alive and
// unchanged. The trailing nullptr ends the array as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}
}  // namespace

// Both arrays are built before forking, so the child only calls chdir, execve and _exit. It exits
// 126 if the directory change fails and 127 if exec fails.
Pty::Pty(const std::string& program, const std::vector<std::string>& args,
         const std::map<std::string, std::string>& env, const std::string& cwd) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto envs = env_strings(env);
  auto argv_ptrs = pointers(argv);
  auto env_ptrs = pointers(envs);
  winsize size{30, 120, 0, 0};
  pid_ = ::forkpty(&fd_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv_ptrs.data(), env_ptrs.data());
    ::_exit(127);
  }
  // The 50 ms poll timeout lets the thread notice stopping_. It ends on EOF or a read error, such
  // as after the child has exited.
  reader_ = std::thread([this] {
    char buffer[4096];
    while (!stopping_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 50) == 0) continue;
      ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) return;
      std::lock_guard lock(mutex_);
      output_.append(buffer, static_cast<std::size_t>(n));
    }
  });
}

// The child is killed and reaped first, then the reader is stopped, and only then is the
// descriptor it polls closed.
Pty::~Pty() {
  if (!waited_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  stopping_ = true;
  reader_.join();
  ::close(fd_);
}

void Pty::write(const std::string& text) { (void)!::write(fd_, text.data(), text.size()); }

std::string Pty::output() {
  std::lock_guard lock(mutex_);
  return output_;
}

// Reaps the child once and caches the status; returns -1 if it ended by a signal.
int Pty::wait() {
  if (!waited_) {
    ::waitpid(pid_, &status_, 0);
    waited_ = true;
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

// argv[0] must be a path because execve does not search PATH. O_CLOEXEC keeps stray pipe ends out
// of the child, while the dup2 copies stay open across exec.
Run run_with_input(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::string& input) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  auto args = argv;
  auto envs = env_strings(env);
  auto argv_ptrs = pointers(args);
  auto env_ptrs = pointers(envs);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // Input is written on its own thread while this one reads, so neither side stalls on a full
  // pipe. Closing the descriptor gives the child EOF.
  std::thread feeder([fd = in[1], input] {
    (void)!::write(fd, input.data(), input.size());
    ::close(fd);
  });
  Run run{-1, ""};
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  feeder.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Captured run_captured(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  auto args = argv;
  auto envs = env_strings(env);
  auto argv_ptrs = pointers(args);
  auto env_ptrs = pointers(envs);
  pid_t pid = ::fork();
  if (pid == 0) {
    // stdin comes from /dev/null, so the program sees EOF at once instead of waiting for input.
    int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Captured run{-1, "", ""};
  auto drain = [](int fd, std::string& into) {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) into.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
  };
  // stderr drains on a thread while stdout drains here, so a child filling either pipe cannot
  // block the other.
  std::thread errors([&] { drain(err[0], run.err); });
  drain(out[0], run.out);
  errors.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace test
