// Reference for the pseudo-terminal throughput benchmark: runs a program in a
// pseudo-terminal and drains its output as fast as a plain C++ loop can.
// Prints {"seconds": …, "bytes": …} on one line.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_pty_reader <program> [args…]\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  int master = -1;
  struct winsize size {};
  size.ws_col = 120;
  size.ws_row = 40;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  long long bytes = 0;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      bytes += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the program and everything holding its terminal are gone
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("{\"seconds\": %.6f, \"bytes\": %lld}\n", seconds, bytes);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
