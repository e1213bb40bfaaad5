#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "base/json.hpp"

namespace kestrum {

// The app's control socket: one JSON request per line, {"id"?, "cmd", "args"?},
// each answered with one line, {"id"?, "ok": value} or
// {"id"?, "error": {"code", "message"}}. Only the app's own user may connect.

// A request line longer than this is refused; the connection carries on.
constexpr std::size_t control_request_limit = 1024 * 1024;

// $XDG_RUNTIME_DIR/kestrum: the runtime folder is the user's alone, and
// the session ends with it. An error when the variable is not set.
std::expected<std::string, std::string> control_folder();
std::string control_socket_path(const std::string& folder);

// An answer line's value for an error.
Json control_error(std::string code, std::string message);

// Called once per request, with its answer; from any thread.
using ControlReply = std::function<void(Json answer)>;
using ControlHandler = std::function<void(const std::string& cmd, const Json& args, ControlReply reply)>;

// Listens on its own thread, which reads every connection and writes every
// answer; handlers may answer later from any thread. Stops and removes the
// socket when destroyed.
class ControlServer {
 public:
  // Makes the folder (0700, owned by this user, no link) unless it is there,
  // replaces a socket no app answers on, and refuses to start beside one that does.
  static std::expected<std::unique_ptr<ControlServer>, std::string> start(const std::string& folder,
                                                                          ControlHandler handler);
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  const std::string& path() const;

  struct Impl;

 private:
  explicit ControlServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrum
