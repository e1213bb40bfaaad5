#include "platform/pty/pty_service.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/process.hpp"
#include "platform/pty/utf8_stream.hpp"

extern char** environ;

namespace kestrum {

namespace {

// Large enough that a fast program's output arrives in few round trips,
// small enough that one chunk stays a moment's work for the page.
constexpr std::size_t max_chunk_bytes = 256 * 1024;

// The terminal's controlling side, at the program's size, and the name of
// its other side; never inherited by another child, whatever thread starts one.
struct Master {
  int fd = -1;
  std::string name;
  explicit Master(int descriptor) : fd(descriptor) {}
  Master(Master&& other) noexcept : fd(std::exchange(other.fd, -1)), name(std::move(other.name)) {}
  Master(const Master&) = delete;
  ~Master() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

std::expected<Master, std::string> open_terminal(std::uint16_t cols, std::uint16_t rows) {
  Master master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (master.fd < 0) return std::unexpected(os_error_text(errno));
  struct winsize size {};
  size.ws_col = cols;
  size.ws_row = rows;
  if (::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0 || ::ioctl(master.fd, TIOCSWINSZ, &size) != 0)
    return std::unexpected(os_error_text(errno));
  char name[128] = {};
  if (int error = ::ptsname_r(master.fd, name, sizeof name); error != 0) return std::unexpected(os_error_text(error));
  master.name = name;
  return master;
}

// posix_spawn, not fork: the app's process is large, and a fork copies its
// page tables and then every page it writes until the child has exec'd, tens
// of milliseconds on the loop the page's answers wait on. The child leads a
// session of its own and opens the terminal's other side as its first
// descriptor, which makes that terminal its controlling one.
std::expected<pid_t, std::string> spawn_in_terminal(const std::string& path, std::vector<char*>& argv,
                                                    std::vector<char*>& envp, const std::optional<std::string>& cwd,
                                                    const std::string& terminal) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, terminal.c_str(), O_RDWR, 0);
  ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (cwd) ::posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &all);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (error != 0) return std::unexpected(os_error_text(error));
  return pid;
}

std::string unknown_id(std::uint32_t id) { return "No pseudo-terminal with id " + std::to_string(id); }

bool is_executable_file(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// A bare program name is looked up in the PATH the program will get.
std::optional<std::string> resolve_program(const PtyService::SpawnRequest& request) {
  if (request.file.find('/') != std::string::npos)
    return is_executable_file(request.file) ? std::optional(request.file) : std::nullopt;
  std::string path;
  if (request.env) {
    if (auto it = request.env->find("PATH"); it != request.env->end()) path = it->second;
  } else if (const char* own = std::getenv("PATH")) {
    path = own;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty() && dir.front() == '/' && is_executable_file(dir + "/" + request.file))
      return dir + "/" + request.file;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

struct PtyService::Process {
  Process(PtyService* service, std::uint32_t id, pid_t pid, int master)
      : service(service), id(id), pid(pid), master(master) {}

  PtyService* service;
  std::uint32_t id;
  pid_t pid;
  int master;
  Utf8Stream decoder;
  std::string unwritten;  // input the program has not taken yet, in order
  guint read_source = 0;
  guint write_source = 0;
  guint child_source = 0;
  ReadDone pending_read;
  bool output_ended = false;
  std::optional<int> exit_code;
  std::vector<ExitDone> exit_waiters;
  bool exit_reported = false;

  // Whether all queued input has been written.
  bool flush_input() {
    while (!unwritten.empty()) {
      ssize_t n = ::write(master, unwritten.data(), unwritten.size());
      if (n > 0) {
        unwritten.erase(0, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // On any error but a full buffer the terminal is gone; its reader sees the end.
        if (n < 0 && errno != EAGAIN) unwritten.clear();
        break;
      }
    }
    return unwritten.empty();
  }

  void close_master() {
    if (read_source) g_source_remove(read_source);
    if (write_source) g_source_remove(write_source);
    read_source = write_source = 0;
    if (master >= 0) ::close(master);
    master = -1;
    unwritten.clear();
  }
};

PtyService::PtyService() = default;

PtyService::~PtyService() {
  for (auto& [id, process] : processes_) {
    if (process->child_source) g_source_remove(process->child_source);
    // Closing the master hangs the terminal up, which ends what runs in it.
    process->close_master();
  }
}

PtyService::Process* PtyService::find(std::uint32_t id) {
  auto it = processes_.find(id);
  return it == processes_.end() ? nullptr : it->second.get();
}

void PtyService::forget_if_done(Process& process) {
  if (process.output_ended && process.exit_reported && !process.pending_read && process.exit_waiters.empty())
    processes_.erase(process.id);
}

std::expected<std::uint32_t, std::string> PtyService::spawn(const SpawnRequest& request) {
  auto program = resolve_program(request);
  if (!program) return std::unexpected("Program not found: " + request.file);
  if (request.cwd) {
    struct stat info {};
    if (::stat(request.cwd->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
      return std::unexpected("Not a directory: " + *request.cwd);
  }

  std::vector<std::string> argv_storage{request.file};
  argv_storage.insert(argv_storage.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_storage;
  std::vector<char*> envp;
  if (request.env) {
    for (const auto& [key, value] : *request.env)
      if (!key.empty() && key.find('=') == std::string::npos) env_storage.push_back(key + "=" + value);
    for (auto& entry : env_storage) envp.push_back(entry.data());
  } else {
    for (char** entry = environ; *entry; ++entry) envp.push_back(*entry);
  }
  envp.push_back(nullptr);

  auto master = open_terminal(request.cols, request.rows);
  if (!master) return std::unexpected("Failed to open a pseudo-terminal: " + master.error());
  auto pid = spawn_in_terminal(*program, argv, envp, request.cwd, master->name);
  if (!pid) return std::unexpected("Failed to start " + request.file + ": " + pid.error());
  int fd = master->release();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  auto id = next_id_++;
  auto& process = processes_[id];
  process = std::make_unique<Process>(this, id, *pid, fd);
  process->child_source = g_child_watch_add(
      *pid,
      [](GPid, gint status, gpointer data) {
        auto* p = static_cast<Process*>(data);
        p->child_source = 0;
        p->exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        auto waiters = std::move(p->exit_waiters);
        p->exit_waiters.clear();
        p->exit_reported = p->exit_reported || !waiters.empty();
        int code = *p->exit_code;
        p->service->forget_if_done(*p);
        for (auto& done : waiters) done(code);
      },
      process.get());
  return id;
}

void PtyService::kill_all() {
  auto processes = std::move(processes_);
  processes_.clear();
  for (auto& [id, process] : processes) {
    if (!process->exit_code) ::kill(-process->pid, SIGKILL);
    process->close_master();
    if (process->child_source) {
      // Still reaped when it ends, with nobody left to tell.
      g_source_remove(process->child_source);
      g_child_watch_add(process->pid, [](GPid, gint, gpointer) {}, nullptr);
    }
    if (process->pending_read) process->pending_read(std::unexpected(std::string("EOF")));
    for (auto& done : process->exit_waiters) done(std::unexpected(std::string("The pseudo-terminal was closed")));
  }
}

void PtyService::read(std::uint32_t id, ReadDone done) {
  Process* process = find(id);
  if (!process) return done(std::unexpected(unknown_id(id)));
  if (process->pending_read) return done(std::unexpected("A read is already pending"));
  if (process->output_ended) return done(std::unexpected(std::string("EOF")));
  process->pending_read = std::move(done);
  process->read_source = g_unix_fd_add(
      process->master, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
      [](gint fd, GIOCondition, gpointer data) -> gboolean {
        auto* p = static_cast<Process*>(data);
        constexpr std::size_t step = 65536;
        std::string bytes;
        bool ended = false;
        while (bytes.size() < max_chunk_bytes) {
          std::size_t had = bytes.size();
          bytes.resize(had + step);
          ssize_t n = ::read(fd, bytes.data() + had, step);
          int error = errno;
          bytes.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
          if (n > 0 || (n < 0 && error == EINTR)) continue;
          // Linux answers EIO once the last holder of the terminal's other side is gone.
          ended = n == 0 || error != EAGAIN;
          break;
        }
        std::string text = p->decoder.decode(bytes);
        if (ended) text += p->decoder.finish();
        if (text.empty() && !ended) return G_SOURCE_CONTINUE;  // half a character so far

        p->read_source = 0;
        auto done = std::move(p->pending_read);
        p->pending_read = nullptr;
        if (ended) {
          p->output_ended = true;
          p->close_master();
        }
        p->service->forget_if_done(*p);
        if (text.empty())
          done(std::unexpected(std::string("EOF")));
        else
          done(std::move(text));
        return G_SOURCE_REMOVE;
      },
      process);
}

std::expected<void, std::string> PtyService::write(std::uint32_t id, std::string_view data) {
  Process* process = find(id);
  if (!process) return std::unexpected(unknown_id(id));
  if (process->output_ended) return std::unexpected(std::string("The pseudo-terminal is closed"));
  process->unwritten.append(data);
  // Write what the terminal takes now and the rest when it has room again;
  // while a remainder waits, later input queues behind it.
  if (process->write_source || process->flush_input()) return {};
  process->write_source = g_unix_fd_add(
      process->master, G_IO_OUT,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        auto* p = static_cast<Process*>(data);
        if (!p->flush_input()) return G_SOURCE_CONTINUE;
        p->write_source = 0;
        return G_SOURCE_REMOVE;
      },
      process);
  return {};
}

std::expected<void, std::string> PtyService::resize(std::uint32_t id, std::uint16_t cols, std::uint16_t rows) {
  Process* process = find(id);
  if (!process) return std::unexpected(unknown_id(id));
  if (process->output_ended) return std::unexpected(std::string("The pseudo-terminal is closed"));
  struct winsize size {};
  size.ws_col = cols;
  size.ws_row = rows;
  if (::ioctl(process->master, TIOCSWINSZ, &size) != 0)
    return std::unexpected("Failed to resize the pseudo-terminal: " + os_error_text(errno));
  return {};
}

std::expected<void, std::string> PtyService::kill(std::uint32_t id) {
  Process* process = find(id);
  if (!process) return std::unexpected(unknown_id(id));
  // Once reaped, the id may belong to someone else.
  if (process->exit_code) return {};
  // The program leads its own session and process group (see spawn_in_terminal), so this
  // reaches everything it started in the terminal.
  if (::kill(-process->pid, SIGKILL) != 0 && errno != ESRCH)
    return std::unexpected("Failed to kill the process: " + os_error_text(errno));
  return {};
}

void PtyService::exit_status(std::uint32_t id, ExitDone done) {
  Process* process = find(id);
  if (!process) return done(std::unexpected(unknown_id(id)));
  if (!process->exit_code) {
    process->exit_waiters.push_back(std::move(done));
    return;
  }
  int code = *process->exit_code;
  process->exit_reported = true;
  forget_if_done(*process);
  done(code);
}

}  // namespace kestrum
