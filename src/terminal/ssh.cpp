/*
 * Parses the host text the user types into an SshHost, quotes text for the remote POSIX shell, and
 * builds ssh argument vectors that share one master connection per host through a control-socket
 * folder only this account can use. run_on_host takes a permit from the host's semaphore in
 * host_runs, so at most four batch runs per host go at once. It then runs the Batch command from
 * ssh_command and sorts ssh's own exit status 255 by its error text into a host that wants a login
 * or one not reached. ssh_config_aliases walks the user's config and its Include files for
 * concrete Host names.
 */
#include "terminal/ssh.hpp"

#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>

#include "terminal/environment.hpp"

namespace kestrum {

namespace {

// Rejects empty text, a leading "-", spaces and control bytes, DEL, both quote marks, backslash
// and backtick; bytes above 0x7F pass.
bool is_plain_word(std::string_view text) {
  if (text.empty() || text.front() == '-') return false;
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7F || c == '\'' || c == '"' || c == '\\' || c == '`') return false;
  return true;
}

// from_chars must consume the whole text, so "" and "22x" fail, as do 0 and anything above 65535:
// "2222" gives 2222, "65536" gives nullopt.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// The home ssh reads its config from: the account's, not $HOME.
std::string account_home() {
  // The passwd entry's home wins over HOME; HOME is used only when there is no entry, and the
  // result is empty when neither is set.
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  const char* home = std::getenv("HOME");
  return home ? home : "";
}

// Several runs share one master; OpenSSH allows 10 sessions on it.
constexpr std::ptrdiff_t RUNS_PER_HOST = 4;

// One semaphore per host_key, made on first use under the mutex with RUNS_PER_HOST permits and
// never removed, so the reference stays valid after the lock is dropped.
std::counting_semaphore<RUNS_PER_HOST>& host_runs(const SshHost& host) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<std::counting_semaphore<RUNS_PER_HOST>>> runs;
  std::lock_guard lock(mutex);
  auto& slot = runs[host_key(host)];
  if (!slot) slot = std::make_unique<std::counting_semaphore<RUNS_PER_HOST>>(RUNS_PER_HOST);
  return *slot;
}

// Plain, case-sensitive substring search.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto needle : needles)
    if (text.find(needle) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// The user is everything before the last "@", so "me@[::1]:2222" gives user "me", name "::1" and
// port 2222. Without brackets a port is split off only when there is exactly one colon, so
// "fe80::1" stays a whole name with no port. "@host" fails on its empty user.
std::expected<SshHost, std::string> parse_ssh_host(std::string_view text) {
  const std::string_view whole = text;
  SshHost host;
  if (auto at = text.rfind('@'); at != std::string_view::npos) {
    host.user = std::string(text.substr(0, at));
    text.remove_prefix(at + 1);
    if (!is_plain_word(host.user)) return std::unexpected("\"" + std::string(whole) + "\" has no valid user name");
  }
  if (text.starts_with('[')) {
    auto close = text.find(']');
    if (close == std::string_view::npos) return std::unexpected("\"" + std::string(whole) + "\" lacks a closing bracket");
    host.name = std::string(text.substr(1, close - 1));
    text.remove_prefix(close + 1);
    if (!text.empty()) {
      // After the closing bracket only ":" and a valid port may follow; "[::1]" alone has no port.
      if (!text.starts_with(':') || !(host.port = parse_port(text.substr(1))))
        return std::unexpected("\"" + std::string(whole) + "\" has no valid port");
    }
  } else if (auto colon = text.find(':'); colon != std::string_view::npos && text.find(':', colon + 1) == std::string_view::npos) {
    host.name = std::string(text.substr(0, colon));
    if (!(host.port = parse_port(text.substr(colon + 1))))
      return std::unexpected("\"" + std::string(whole) + "\" has no valid port");
  } else {
    host.name = std::string(text);  // a name, or an IPv6 address without a port
  }
  if (!is_plain_word(host.name)) return std::unexpected("\"" + std::string(whole) + "\" is no host name");
  return host;
}

// A missing port counts as 0, so "host" and "host:22" get different keys, and an empty user gives
// "@name:0".
std::string host_key(const SshHost& host) {
  return host.user + "@" + host.name + ":" + std::to_string(host.port.value_or(0));
}

// Each single quote becomes '\'' (close, escaped quote, reopen): it's becomes 'it'\''s', and empty
// text becomes ''.
std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted.push_back(c);
  }
  return quoted + "'";
}

std::string shell_command(const std::vector<std::string>& argv) {
  std::string command;
  for (const auto& arg : argv) {
    if (!command.empty()) command.push_back(' ');
    command += shell_quote(arg);
  }
  return command;
}

// "~" and the "~/" prefix stay bare for the remote shell to expand: "~/a b" becomes ~/'a b'.
// "~user/x" is quoted whole, so it is not expanded.
std::string shell_folder(std::string_view path) {
  if (path == "~") return "~";
  if (path.starts_with("~/")) return "~/" + shell_quote(path.substr(2));
  return shell_quote(path);
}

// With XDG_RUNTIME_DIR "/run/user/1000" the folder is 26 bytes and 26 + 58 = 84 fits. Any folder
// longer than 42 bytes falls back to /tmp. A failing mkdir is ignored; the check below decides.
std::string ssh_control_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string folder = runtime && *runtime ? std::string(runtime) + "/kestrum-ssh" : "";
  // A socket's path holds at most 107 bytes, and ssh adds "/" + 40 for %C and
  // 17 while it binds.
  if (folder.empty() || folder.size() + 1 + 40 + 17 > 100) folder = "/tmp/kestrum-ssh-" + std::to_string(::getuid());
  ::mkdir(folder.c_str(), 0700);
  // Another account could have made the folder first, in /tmp: its sockets would not be ours.
  struct stat info{};
  // lstat does not follow a symlink, so a link fails S_ISDIR. The folder must belong to this uid
  // and grant nothing to group or others.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 077) != 0)
    return "";
  return folder;
}

// A silent server ends the connection after two missed keepalives, five seconds apart. The master
// options are added only with a usable folder, and the master stays 600 s after its last client.
// Batch and Terminal set BatchMode so they never prompt; Prompt drops it and waits 15 s to
// connect.
std::pair<std::string, std::vector<std::string>> ssh_command(const SshHost& host, SshUse use, const std::string& script) {
  std::vector<std::string> argv{"-o", "ServerAliveInterval=5", "-o", "ServerAliveCountMax=2"};
  if (auto folder = ssh_control_folder(); !folder.empty())
    argv.insert(argv.end(), {"-o", "ControlMaster=auto", "-o", "ControlPath=" + folder + "/%C", "-o", "ControlPersist=600"});
  switch (use) {
    case SshUse::Batch:
      argv.insert(argv.end(), {"-T", "-o", "BatchMode=yes", "-o", "ConnectTimeout=5"});
      break;
    case SshUse::Terminal:
      argv.insert(argv.end(), {"-tt", "-o", "BatchMode=yes", "-o", "ConnectTimeout=5"});
      break;
    case SshUse::Prompt:
      argv.insert(argv.end(), {"-tt", "-o", "ConnectTimeout=15"});
      break;
  }
  if (!host.user.empty()) argv.insert(argv.end(), {"-l", host.user});
  if (host.port) argv.insert(argv.end(), {"-p", std::to_string(*host.port)});
  // The remote login may use any shell; the script is for sh.
  argv.insert(argv.end(), {"--", host.name, "exec /bin/sh -c " + shell_quote(script)});
  return {ssh_program(), argv};
}

// The permit is held only around the ssh process. A failure to start ssh is never a login failure.
// Any exit status but 255 is the script's own and returns the output.
std::expected<ProcessOutput, SshFailure> run_on_host(const SshHost& host, const std::string& script) {
  auto& runs = host_runs(host);
  runs.acquire();
  auto [program, args] = ssh_command(host, SshUse::Batch, script);
  args.insert(args.begin(), program);
  auto result = run_program(args);
  runs.release();
  if (!result) return std::unexpected(SshFailure{false, "cannot start ssh: " + result.error()});
  if (result->exit_code != 255) return *result;
  std::string message = trim(utf8_lossy(result->err));
  // These phrases mean the host answered but wants a login; any other 255 is taken as not reached.
  bool needs_login = contains_any(message, {"Permission denied", "Host key verification failed", "passphrase",
                                            "No ED25519 host key", "host key for"});
  if (message.empty()) message = "ssh ended with status 255";
  return std::unexpected(SshFailure{needs_login, message});
}

std::vector<std::string> ssh_config_aliases() { return ssh_config_aliases(account_home() + "/.ssh/config"); }

// The lambda passes itself along to recurse into Include files, at most 8 levels deep. A file that
// cannot be opened adds nothing. Keywords match in any case, and a repeated alias keeps its first
// place.
std::vector<std::string> ssh_config_aliases(const std::string& config_file) {
  std::vector<std::string> aliases;
  auto read = [&](auto& self, const std::string& file, int depth) -> void {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      std::string_view rest = line;
      // Skips spaces, tabs and "=" before each word, so "Host=a b" reads as "host", "a", "b".
      auto word = [&]() {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '=')) rest.remove_prefix(1);
        auto end = rest.find_first_of(" \t=");
        std::string found(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        return found;
      };
      std::string keyword = word();
      for (auto& c : keyword) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (keyword == "host") {
        // Names with "*", "?" or "!" are patterns and are skipped: "Host web *.corp !x" adds only
        // "web".
        for (std::string name = word(); !name.empty(); name = word())
          if (name.find_first_of("*?!") == std::string::npos &&
              std::find(aliases.begin(), aliases.end(), name) == aliases.end())
            aliases.push_back(name);
      } else if (keyword == "include" && depth < 8) {
        for (std::string pattern = word(); !pattern.empty(); pattern = word()) {
          // "~/" resolves to the account's home, and a relative path to its .ssh folder. Each
          // pattern is globbed, and its matches are read in the order glob returns; a pattern with
          // no match is skipped.
          if (pattern.starts_with("~/")) pattern = account_home() + pattern.substr(1);
          else if (!pattern.starts_with('/')) pattern = account_home() + "/.ssh/" + pattern;
          glob_t matches{};
          if (::glob(pattern.c_str(), 0, nullptr, &matches) == 0)
            for (std::size_t i = 0; i < matches.gl_pathc; ++i) self(self, matches.gl_pathv[i], depth + 1);
          ::globfree(&matches);
        }
      }
    }
  };
  read(read, config_file, 0);
  return aliases;
}

}  // namespace kestrum
