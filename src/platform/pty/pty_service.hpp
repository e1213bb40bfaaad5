#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

// Programs running in pseudo-terminals, driven from the GLib main loop of the
// thread that owns the service. Output is read only while a read is pending,
// so a slow reader makes the program wait instead of growing a buffer.
class PtyService {
 public:
  struct SpawnRequest {
    std::string file;  // a path, or a name looked up in the environment's PATH
    std::vector<std::string> args;
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    std::optional<std::string> cwd;
    // The program's whole environment; the host's own when absent.
    std::optional<std::map<std::string, std::string>> env;
  };

  // The next output as valid UTF-8 text (never empty), or the error "EOF"
  // once the output has ended.
  using ReadDone = std::function<void(std::expected<std::string, std::string>)>;
  // The exit code; 128 + the signal number when a signal ended the program.
  using ExitDone = std::function<void(std::expected<int, std::string>)>;

  PtyService();
  ~PtyService();
  PtyService(const PtyService&) = delete;
  PtyService& operator=(const PtyService&) = delete;

  std::expected<std::uint32_t, std::string> spawn(const SpawnRequest& request);
  void read(std::uint32_t id, ReadDone done);
  std::expected<void, std::string> write(std::uint32_t id, std::string_view data);
  std::expected<void, std::string> resize(std::uint32_t id, std::uint16_t cols, std::uint16_t rows);
  // Ends the program's whole process group.
  std::expected<void, std::string> kill(std::uint32_t id);
  void exit_status(std::uint32_t id, ExitDone done);
  // Ends every program and forgets them all, as when the page that started
  // them has gone. Pending reads end with "EOF".
  void kill_all();

 private:
  struct Process;
  Process* find(std::uint32_t id);
  void forget_if_done(Process& process);

  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, std::unique_ptr<Process>> processes_;
};

}  // namespace kestrum
