/*
 * Host process helpers: running a program to completion with captured output, text cleanup,
 * locale-aware character tests, and listing files held open by a process tree. run_program creates
 * two close-on-exec pipes and spawns the program in its own session, with standard input from
 * /dev/null. The parent closes the write ends, drains both pipes together, then reaps the child.
 * files_open_in_process_tree builds a parent-to-children map from /proc before walking down from
 * the root.
 */
#include "base/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <cwctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

extern char** environ;

namespace kestrum {

// For example, ENOENT gives "No such file or directory (os error 2)".
std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

// Resetting to -1 makes a second call on the same descriptor do nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Drains both pipes together so a child filling one of them never stalls.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&out, &err};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    // poll waits with no timeout. An interruption retries; any other failure returns with whatever
    // was read so far.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

std::expected<ProcessOutput, std::string> run_program(const std::vector<std::string>& argv, const std::string& cwd,
                                                      const std::optional<std::map<std::string, std::string>>& env) {
  // An empty argv is reported as EINVAL.
  if (argv.empty()) return std::unexpected(os_error_text(EINVAL));
  Pipe out, err;
  int fds[2];
  // Close-on-exec keeps these ends out of the program, except the two that dup2 places on
  // descriptors 1 and 2.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
  out = {fds[0], fds[1]};
  // If the second pipe fails, the first pipe's ends are closed before returning.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    int error = errno;
    close_fd(out.read);
    close_fd(out.write);
    return std::unexpected(os_error_text(error));
  }
  err = {fds[0], fds[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a program that reads input sees end of file at once.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // A descriptor opened without close-on-exec would live on in what the
  // program leaves running: the tmux server it starts keeps every one.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // entries owns the strings that environment points into, so it must outlive the spawn. Without
  // env, the parent's own environment is passed.
  std::vector<std::string> entries;
  std::vector<char*> environment;
  if (env) {
    for (const auto& [name, value] : *env) entries.push_back(name + "=" + value);
    for (auto& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
  }

  // A session of its own: an interactive login shell must not take over the
  // terminal this process may have been started from.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  int spawn_error = ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                                    env ? environment.data() : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or drain would never see end of file.
  close_fd(out.write);
  close_fd(err.write);
  if (spawn_error != 0) {
    close_fd(out.read);
    close_fd(err.read);
    return std::unexpected(os_error_text(spawn_error));
  }

  ProcessOutput result;
  // The child is reaped only after both of its pipes reach end of file.
  drain(out.read, err.read, result.out, result.err);
  close_fd(out.read);
  close_fd(err.read);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(os_error_text(errno));
  }
  // A child ended by a signal reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Strips ASCII whitespace from both ends: "  a b \n" gives "a b", and all-whitespace input gives
// "".
std::string trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return "";
  auto last = text.find_last_not_of(" \t\r\n\v\f");
  return std::string(text.substr(first, last - first + 1));
}

// Well-formed UTF-8 is copied. Each byte that cannot start a sequence, such as 0xC0 or 0xFF,
// becomes one U+FFFD. A truncated sequence such as E2 82 at the end becomes one U+FFFD covering
// both bytes.
std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (byte < 0x80) {
      text.push_back(static_cast<char>(byte));
      ++i;
      continue;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      length = 2;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      length = 3;
      // E0 needs a second byte of at least A0 and F0 at least 90, which excludes overlong forms.
      // F4 needs at most 8F, which keeps code points at or below U+10FFFF.
      if (byte == 0xE0) low = 0xA0;
      if (byte == 0xED) high = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
      if (byte == 0xF0) low = 0x90;
      if (byte == 0xF4) high = 0x8F;
    }
    // Consume the longest valid prefix of the sequence as one replacement.
    std::size_t valid = 1;
    while (length && valid < length && i + valid < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[i + valid]);
      unsigned char lo = valid == 1 ? low : 0x80, hi = valid == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++valid;
    }
    if (length && valid == length) {
      text.append(bytes.substr(i, length));
    } else {
      text.append(replacement);
    }
    i += valid;
  }
  return text;
}

namespace {

// Created once; if C.UTF-8 is unavailable it is null, and callers fall back to the global-locale
// functions.
locale_t utf8_locale() {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return utf8;
}

}  // namespace

bool is_alphanumeric(char32_t code_point) {
  auto wide = static_cast<wint_t>(code_point);
  return utf8_locale() ? iswalnum_l(wide, utf8_locale()) : std::iswalnum(wide);
}

char32_t to_lower(char32_t code_point) {
  auto wide = static_cast<wint_t>(code_point);
  return static_cast<char32_t>(utf8_locale() ? towlower_l(wide, utf8_locale()) : std::towlower(wide));
}

namespace {

// The parent of a process, from the field after the command name in
// /proc/<pid>/stat (the name may hold spaces and parentheses).
int parent_of(const std::filesystem::path& stat) {
  std::string text;
  // A process that ends between the open and the read fails the read
  // (ESRCH), and the stream's buffer reports that by throwing.
  try {
    std::ifstream file(stat);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return -1;
  }
  // The last ')' is used because the command name may contain ')'. The state character and the
  // parent pid follow it.
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  int parent = -1;
  // If parsing fails, parent stays -1.
  std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent);
  return parent;
}

}  // namespace

std::vector<std::string> files_open_in_process_tree(int root) {
  namespace fs = std::filesystem;
  std::error_code error;
  std::multimap<int, int> children;
  // Incremented with an error code: a process may end while it is listed.
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Only all-digit entries of /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    children.emplace(parent_of(it->path() / "stat"), std::stoi(name));
  }
  std::vector<std::string> files;
  std::vector<int> pending{root};
  error.clear();
  // Depth-first walk over a stack that starts with root, so the root's own descriptors are listed
  // too.
  while (!pending.empty()) {
    int pid = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(pid);
    for (auto it = first; it != last; ++it) pending.push_back(it->second);
    fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
      std::error_code unreadable;
      auto target = fs::read_symlink(it->path(), unreadable);
      // Only absolute targets are kept, which skips entries such as pipe:[…] and socket:[…].
      if (!unreadable && target.is_absolute()) files.push_back(target.string());
    }
    // Cleared so that one process vanishing or being unreadable does not stop the listing of the
    // next.
    error.clear();
  }
  return files;
}

}  // namespace kestrum
