/*
 * Reads an agent's tmux pane and types text into it. Each of the two is one tmux invocation whose
 * commands are joined by ";", so they act at the same moment. Pasting first writes the text to a
 * temporary file, which PrivateFile removes when it goes out of scope. The file is loaded into a
 * uniquely named tmux buffer, which is pasted and dropped, and then the submit key is sent.
 */
#include "terminal/prompt.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>

#include "base/process.hpp"
#include "terminal/commands.hpp"
#include "terminal/environment.hpp"
#include "terminal/tmux.hpp"

namespace kestrum {

namespace {

// The program is put first, so callers pass only tmux's own arguments.
std::expected<ProcessOutput, std::string> run_tmux(std::vector<std::string> args) {
  args.insert(args.begin(), tmux_program());
  return run_program(args);
}

// A file only this user can read, removed when it goes out of scope.
class PrivateFile {
 public:
  // mkstemp replaces the X's with a unique suffix and creates the file readable only by its owner.
  // The object is made before writing, so any failure below still removes the file. Interrupted
  // writes are retried, and short writes continue from `at`.
  static std::expected<PrivateFile, std::string> with(const std::string& text) {
    std::string path = (std::filesystem::temp_directory_path() / "kestrum-paste-XXXXXX").string();
    int fd = mkstemp(path.data());
    if (fd < 0) return std::unexpected("Failed to make the paste's file: " + os_error_text(errno));
    PrivateFile file(path);
    for (std::size_t at = 0; at < text.size();) {
      ssize_t written = ::write(fd, text.data() + at, text.size() - at);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) {
        int error = errno;
        ::close(fd);
        return std::unexpected("Failed to write the paste's file: " + os_error_text(error));
      }
      at += static_cast<std::size_t>(written);
    }
    ::close(fd);
    return file;
  }
  // The moved-from object is emptied, so only one destructor unlinks the path.
  PrivateFile(PrivateFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  PrivateFile& operator=(PrivateFile&&) = delete;
  ~PrivateFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  explicit PrivateFile(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

}  // namespace

std::expected<AgentScreen, std::string> read_agent_screen(const std::string& name) {
  // One run, so the command and the screen are of the same moment.
  auto result = run_tmux({"display-message", "-p", "-t", pane_target(name), "#{pane_current_command}", ";",
                          "capture-pane", "-p", "-e", "-J", "-t", pane_target(name)});
  if (!result) return std::unexpected("Failed to read the agent's screen: " + result.error());
  // A failed run whose session no longer exists is not an error; it answers a screen with alive
  // set to false.
  if (!result->success()) {
    if (!session_exists(name)) return AgentScreen{};
    return std::unexpected("Failed to read the agent's screen: " + utf8_lossy(result->err));
  }
  std::string out = utf8_lossy(result->out);
  auto end = out.find('\n');
  // The first line is the pane's command, for example "claude", and everything after it is the
  // captured screen. With no newline, the screen is empty.
  AgentScreen screen{true, trim(out.substr(0, end)), end == std::string::npos ? "" : out.substr(end + 1)};
  return screen;
}

bool is_submit_key(const std::string& key) {
  static const std::array<std::string, 3> keys{"Enter", "C-m", "C-j"};
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::expected<void, std::string> paste_and_submit(const std::string& name, const std::string& text,
                                                  const std::string& submit_key) {
  // Checked before the file is made, so a bad key leaves nothing behind.
  if (!is_submit_key(submit_key)) return std::unexpected("Not a submit key: " + submit_key);
  auto file = PrivateFile::with(text);
  if (!file) return std::unexpected(file.error());
  const std::string buffer = "kestrum-paste-" + new_uuid();
  // -p brackets the paste when the program asked for that; -d drops the buffer after it.
  auto result = run_tmux({"load-buffer", "-b", buffer, file->path(), ";",
                          "paste-buffer", "-p", "-d", "-b", buffer, "-t", pane_target(name), ";",
                          "send-keys", "-t", pane_target(name), submit_key});
  if (!result) return std::unexpected("Failed to paste to the agent: " + result.error());
  if (!result->success()) {
    // The buffer is deleted here because -d drops it only once the paste has run. The result of
    // this cleanup is ignored.
    run_tmux({"delete-buffer", "-b", buffer});
    return std::unexpected("Failed to paste to the agent: " + trim(utf8_lossy(result->err)));
  }
  return {};
}

}  // namespace kestrum
