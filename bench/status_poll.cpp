// The background status poll: check which agents' sessions live, then
// snapshot the live ones. Compares the batched host commands with the
// per-session steps (one list, then two tmux runs per live session) on a
// real tmux server with N sessions: wall time, CPU time of this process and
// its tmux clients, CPU time of the tmux server, and tmux runs per poll.
//
// Usage: bench_status_poll            (runs everything)
//        bench_status_poll --count    (internal: counts tmux runs of one poll)

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "terminal/commands.hpp"
#include "terminal/environment.hpp"
#include "terminal/tmux.hpp"

namespace fs = std::filesystem;
using namespace kestrum;

namespace {

using Snapshots = std::map<std::string, TmuxPaneSnapshot>;

// Builds the session names co_zBench0 through co_zBench<n-1>, the same names main creates with
// tmux new-session, so both polls and the setup refer to the same sessions.
std::vector<std::string> names_of(int n) {
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("co_zBench" + std::to_string(i));
  return names;
}

// What the monitor asks for: every agent on screen, some of them gone.
std::vector<std::string> watched(int n) {
  auto names = names_of(n);
  names.push_back("co_zGone");
  return names;
}

// Follows the per-session steps: list sessions, keep the watched names that are live, list again,
// then make two separate calls per live session. A pane whose capture or command cannot be read
// gets an empty string, so its entry still exists.
Snapshots per_session_poll(const std::vector<std::string>& names) {
  auto live = list_active_sessions();  // check_tmux_sessions_batch
  std::vector<std::string> alive;
  for (const auto& name : names)
    if (live->contains(name)) alive.push_back(name);
  // The second listing drops a session that ended after the filter, so no snapshot is attempted
  // for it.
  live = list_active_sessions();
  Snapshots snapshots;
  for (const auto& name : alive)
    if (live->contains(name))
      snapshots[name] = {capture_pane(name).value_or(""), read_pane_command(name).value_or("")};
  return snapshots;
}

// Makes one liveness check for all names, then snapshots only the live ones; main compares the
// resulting map with per_session_poll's for equality.
Snapshots batched_poll(const std::vector<std::string>& names) {
  auto alive = check_tmux_sessions_batch(names);
  return *get_tmux_pane_snapshots_batch(*alive);
}

// User plus system time of who, in milliseconds: for example, 1 s and 250000 µs of user time with
// no system time gives 1250. RUSAGE_CHILDREN counts only children already waited for, such as
// finished tmux clients.
double cpu_ms(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Fields are read after the last ')', so a command name holding spaces or parentheses cannot shift
// them. The first field after ") " is field 3, which is why i starts at 3. Fields 14 and 15 are
// user and system ticks; 150 ticks at 100 ticks per second gives 1500 ms.
double server_cpu_ms(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  return (utime + stime) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Per-poll averages in milliseconds.
struct Figures {
  double wall_ms, cpu_ms, server_ms;
};

// One unmeasured warm-up poll comes first, then rounds polls are timed. All three deltas are
// divided by rounds, so 300 ms of wall time over 30 rounds reports 10.
template <typename Poll>
Figures measure(Poll poll, const std::vector<std::string>& names, int rounds, const std::string& server_pid) {
  poll(names);  // warm up
  double cpu0 = cpu_ms(RUSAGE_SELF) + cpu_ms(RUSAGE_CHILDREN), server0 = server_cpu_ms(server_pid);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) poll(names);
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  double cpu = cpu_ms(RUSAGE_SELF) + cpu_ms(RUSAGE_CHILDREN) - cpu0, server = server_cpu_ms(server_pid) - server0;
  return {wall / rounds, cpu / rounds, server / rounds};
}

// Runs this program again with a tmux that counts its runs, for one poll of each kind.
std::pair<int, int> count_tmux_runs(const std::string& self, const fs::path& dir, int n) {
  // HOME points at the counting home, whose .bash_profile puts the counting tmux wrapper first on
  // PATH. The child prints the per-session and the batched count.
  fs::path counter = dir / "count";
  std::string command = "HOME=" + (dir / "counting-home").string() + " KESTRUM_BENCH_COUNTER=" + counter.string() +
                        " " + self + " --count " + std::to_string(n);
  std::FILE* pipe = ::popen(command.c_str(), "r");
  int per_session = -1, batched = -1;
  // If the child's output does not hold two numbers, both counts become -1.
  if (pipe && std::fscanf(pipe, "%d %d", &per_session, &batched) != 2) per_session = batched = -1;
  if (pipe) ::pclose(pipe);
  return {per_session, batched};
}

int lines_in(const std::string& path) {
  std::ifstream file(path);
  int lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  return lines;
}

// The wrapper appends one line per tmux run to the counter file, so its line count is the number
// of runs. The file is removed before each poll so the two counts stay apart.
int count_mode(int n) {
  std::string counter = std::getenv("KESTRUM_BENCH_COUNTER");
  auto names = watched(n);
  fs::remove(counter);
  (void)tmux_program();  // locating tmux starts no tmux
  per_session_poll(names);
  int per_session = lines_in(counter);
  fs::remove(counter);
  batched_poll(names);
  std::printf("%d %d\n", per_session, lines_in(counter));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The child started by count_tmux_runs takes this path and skips all setup.
  if (argc == 3 && std::string(argv[1]) == "--count") return count_mode(std::atoi(argv[2]));

  char pattern[] = "/tmp/kestrum-bench-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  // This directory becomes TMUX_TMPDIR, so the server started here has a socket of its own, and
  // kill-server at the end reaches only that server.
  fs::create_directories(dir / "tmux");
  fs::create_directories(dir / "counting-home" / "bin");
  ::setenv("TMUX_TMPDIR", (dir / "tmux").c_str(), 1);
  ::unsetenv("TMUX");
  // Resolved before the wrapper exists; the wrapper then execs this path.
  const std::string real_tmux = tmux_program();
  {
    // The wrapper logs one "run" line to the counter file, then execs the real tmux with the same
    // arguments.
    std::ofstream wrapper(dir / "counting-home" / "bin" / "tmux");
    wrapper << "#!/bin/sh\necho run >> \"$KESTRUM_BENCH_COUNTER\"\nexec " << real_tmux << " \"$@\"\n";
  }
  // Adds owner permissions, including execute, so the script can run as tmux.
  fs::permissions(dir / "counting-home" / "bin" / "tmux", fs::perms::owner_all, fs::perm_options::add);
  std::ofstream(dir / "counting-home" / ".bash_profile") << "export PATH=\"$HOME/bin:$PATH\"\n";

  std::printf("status poll: check_tmux_sessions_batch + get_tmux_pane_snapshots_batch (one name always gone)\n");
  std::printf("%4s | %-11s | %9s %9s %10s %10s | %s\n", "N", "kind", "wall ms", "cpu ms", "server ms", "tmux runs",
              "same answer");
  // started persists across sizes, so sessions are added as needed: 1, then 9 more, then 40 more.
  int started = 0;
  bool all_same = true;
  for (int n : {1, 10, 50}) {
    for (; started < n; ++started) {
      auto name = "co_zBench" + std::to_string(started);
      // Each detached session prints the numbers 1 to 60, which is why the wait below looks for
      // "\n60\n".
      run_program({real_tmux, "new-session", "-d", "-x", "200", "-y", "50", "-s", name});
      run_program({real_tmux, "send-keys", "-t", "=" + name + ":", "seq 1 60", "Enter"});
    }
    // Compare settled screens only: wait until every shell has printed.
    for (const auto& name : names_of(n))
      while (capture_pane(name).value_or("").find("\n60\n") == std::string::npos) ::usleep(20000);
    // The server's pid comes back with a trailing newline, which the next line strips before it is
    // used in the /proc path.
    std::string server_pid = run_program({real_tmux, "display-message", "-p", "#{pid}"})->out;
    server_pid.erase(server_pid.find_last_not_of('\n') + 1);

    auto names = watched(n);
    bool same = per_session_poll(names) == batched_poll(names);
    all_same = all_same && same;
    // Fewer rounds at 50 sessions, where each poll takes longer.
    int rounds = n >= 50 ? 10 : 30;
    auto reference = measure(per_session_poll, names, rounds, server_pid);
    auto batched = measure(batched_poll, names, rounds, server_pid);
    auto [reference_runs, batched_runs] = count_tmux_runs(argv[0], dir, n);
    std::printf("%4d | %-11s | %9.2f %9.2f %10.2f %10d |\n", n, "per-session", reference.wall_ms, reference.cpu_ms,
                reference.server_ms, reference_runs);
    std::printf("%4d | %-11s | %9.2f %9.2f %10.2f %10d | %s\n", n, "batched", batched.wall_ms, batched.cpu_ms,
                batched.server_ms, batched_runs, same ? "yes" : "NO");
    // The server-time divisor is floored at 0.01 so a batched server time of zero still gives a
    // finite ratio.
    std::printf("%4d | %-11s | %8.1fx %8.1fx %9.1fx %9.1fx |\n", n, "ratio", reference.wall_ms / batched.wall_ms,
                reference.cpu_ms / batched.cpu_ms, reference.server_ms / std::max(batched.server_ms, 0.01),
                static_cast<double>(reference_runs) / batched_runs);
  }
  // Ends every benchmark session with the server, then removes the socket directory and the
  // wrapper.
  run_program({real_tmux, "kill-server"});
  fs::remove_all(dir);
  // Exit status 1 if any size gave different answers from the two polls.
  return all_same ? 0 : 1;
}
