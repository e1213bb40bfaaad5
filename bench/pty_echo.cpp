// Reference for the terminal benchmark: a plain tmux client in a
// pseudo-terminal, typing into the shell of its session and timing what comes
// back. The program (a tmux command) must show a shell whose prompt is "$ ".
//
//   bench_pty_echo COLSxROWS keys COUNT PROGRAM [ARGS…]
//     types "x" COUNT times, each once the previous one is erased again, and
//     times each until its echo arrives: {"samples_ms": […]}
//   bench_pty_echo COLSxROWS flood COMMAND LAST PROGRAM [ARGS…]
//     types COMMAND and Enter, and times until the line LAST arrives:
//     {"seconds": …, "bytes": …}
//   bench_pty_echo COLSxROWS prompt PROGRAM [ARGS…]
//     times from starting the client until the shell's prompt arrives:
//     {"seconds": …}
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Guards against a hang, never a measure of speed.
constexpr int kReadLimitMs = 60'000;
constexpr std::string_view kPrompt = "$ ";
constexpr char kKey = 'x';
constexpr char kErase = '\x7f';

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "bench_pty_echo: %s\n", what);
  std::exit(1);
}

// Appends what the client has ready (waiting for at least one byte); the
// number of bytes read.
std::size_t read_some(int master, std::string& into) {
  struct pollfd ready {master, POLLIN, 0};
  for (;;) {
    int polled = poll(&ready, 1, kReadLimitMs);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) fail("no output from the tmux client");
    char buffer[65536];
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("the tmux client ended");
    into.append(buffer, static_cast<std::size_t>(n));
    return static_cast<std::size_t>(n);
  }
}

void write_all(int master, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(master, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write to the tmux client");
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void wait_for_prompt(int master) {
  std::string seen;
  while (seen.find(kPrompt) == std::string::npos) read_some(master, seen);
}

// The escapes tmux sends never hold "x", so the first chunk that does is the echo.
std::vector<double> time_keys(int master, int count) {
  std::vector<double> samples;
  for (int i = 0; i < count; ++i) {
    auto start = Clock::now();
    write_all(master, std::string_view(&kKey, 1));
    std::string chunk;
    while (chunk.find(kKey) == std::string::npos) {
      chunk.clear();
      read_some(master, chunk);
    }
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // The erase comes back as a cursor move and a line clear, in one chunk.
    write_all(master, std::string_view(&kErase, 1));
    std::string erased;
    read_some(master, erased);
  }
  return samples;
}

// The typed command shows LAST after a space; the output line is led by a
// line break or a cursor move.
bool shows_line(const std::string& seen, std::size_t from, std::string_view last) {
  for (auto at = seen.find(last, from); at != std::string::npos; at = seen.find(last, at + 1))
    if (at > 0 && seen[at - 1] != ' ') return true;
  return false;
}

std::pair<double, long long> time_flood(int master, std::string_view command, std::string_view last) {
  auto start = Clock::now();
  write_all(master, std::string(command) + "\r");
  long long bytes = 0;
  // Only the tail is kept: enough to find LAST split across two reads.
  std::string seen;
  for (;;) {
    std::size_t from = seen.size();
    bytes += static_cast<long long>(read_some(master, seen));
    if (shows_line(seen, from >= last.size() ? from - last.size() : 0, last)) break;
    if (seen.size() > last.size() + 1) seen.erase(0, seen.size() - last.size() - 1);
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), bytes};
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = argc > 2 ? argv[2] : "";
  int program = mode == "keys" ? 4 : mode == "flood" ? 5 : mode == "prompt" ? 3 : argc;
  struct winsize size {};
  if (argc <= program || std::sscanf(argv[1], "%hux%hu", &size.ws_col, &size.ws_row) != 2) {
    std::fprintf(stderr,
                 "usage: bench_pty_echo COLSxROWS keys COUNT PROGRAM [ARGS…]\n"
                 "       bench_pty_echo COLSxROWS flood COMMAND LAST PROGRAM [ARGS…]\n"
                 "       bench_pty_echo COLSxROWS prompt PROGRAM [ARGS…]\n");
    return 2;
  }
  auto start = Clock::now();
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) fail("forkpty failed");
  if (pid == 0) {
    execvp(argv[program], argv + program);
    _exit(127);
  }
  wait_for_prompt(master);

  if (mode == "prompt") {
    std::printf("{\"seconds\": %.6f}\n", std::chrono::duration<double>(Clock::now() - start).count());
  } else if (mode == "keys") {
    auto samples = time_keys(master, std::atoi(argv[3]));
    std::printf("{\"samples_ms\": [");
    for (std::size_t i = 0; i < samples.size(); ++i) std::printf("%s%.4f", i ? ", " : "", samples[i]);
    std::printf("]}\n");
  } else {
    auto [seconds, bytes] = time_flood(master, argv[3], argv[4]);
    std::printf("{\"seconds\": %.6f, \"bytes\": %lld}\n", seconds, bytes);
  }

  // Only the client ends: the session stays for whoever started it to end.
  kill(pid, SIGHUP);
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  return 0;
}
