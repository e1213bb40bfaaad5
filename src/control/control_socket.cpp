/*
 * Serves a Unix-domain control socket from one background thread, which polls the listener, a wake
 * pipe and every connection. Incoming bytes are split at newlines into JSON requests, and each
 * request goes to the handler with a reply callback. Replies may come from any thread: they are
 * posted into a shared Outbox, and a byte written to the wake pipe makes the poll loop move them
 * into per-connection output buffers and send them. start checks the folder, clears a stale
 * socket, binds and then launches the thread. The destructor stops the loop, joins the thread,
 * closes every descriptor and removes the socket file.
 */
#include "control/control_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrum {

namespace {

// Beyond these a client is refused or dropped: a peer of this user, but one
// that must not be able to grow the app without bound.
constexpr std::size_t connection_limit = 64;
// A connection whose unsent answers grow past 16 MiB is closed in collect_answers.
constexpr std::size_t output_limit = 16 * 1024 * 1024;

// This reads errno when it is called, so it must come right after the failing call, before
// anything else can change errno.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// The request id is merged with the answer's own fields. Any answer that is not an object holding
// ok or error is replaced by an internal error. The dump is compact, and its replace handler keeps
// invalid UTF-8 from throwing, so each answer is exactly one line.
std::string answer_line(const Json& id, Json answer) {
  Json line = Json::object();
  if (!id.is_null()) line["id"] = id;
  if (!answer.is_object() || (!answer.contains("ok") && !answer.contains("error")))
    answer = control_error("internal", "the app gave no answer");
  for (auto& [key, value] : answer.items()) line[key] = value;
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The folder is made with the user's rights alone; one that exists must be
// this user's own folder, not a link somebody else could point elsewhere.
std::expected<void, std::string> own_private_folder(const std::string& folder) {
  // An existing entry is accepted here. lstat does not follow links, so a symbolic link fails the
  // folder check below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_error("cannot make " + folder));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(system_error("cannot read " + folder));
  if (!S_ISDIR(info.st_mode)) return std::unexpected(folder + " is not a folder");
  if (info.st_uid != ::geteuid()) return std::unexpected(folder + " belongs to another user");
  // Group and other permission bits on an existing folder are removed, not refused.
  if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    return std::unexpected(system_error("cannot make " + folder + " private"));
  return {};
}

// The caller must make sure the path is shorter than sun_path. start checks this, so the zeroed
// struct always keeps a terminating nul.
sockaddr_un socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// A socket file with nobody behind it is left by an app that ended without
// cleaning up; one that answers belongs to an app still running.
std::expected<void, std::string> clear_stale_socket(const std::string& path) {
  struct stat info {};
  // When lstat fails, the path is treated as absent and there is nothing to clear.
  if (::lstat(path.c_str(), &info) != 0) return {};
  if (!S_ISSOCK(info.st_mode)) return std::unexpected(path + " is there and is not a socket");
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return std::unexpected(system_error("cannot make a socket"));
  auto address = socket_address(path);
  // connect succeeds only while some process listens on the socket. A refused connect means the
  // file is stale and can be unlinked.
  bool answered = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(probe);
  if (answered) return std::unexpected("another Kestrum already listens on " + path);
  if (::unlink(path.c_str()) != 0) return std::unexpected(system_error("cannot remove " + path));
  return {};
}

// input holds the bytes of a line not yet ended. in_flight counts requests handed to the handler
// and not yet answered. peer_done is set once recv reports end of stream or an error.
struct Connection {
  int fd = -1;
  std::string input;
  bool discarding = false;  // the rest of a line that was too long
  bool peer_done = false;
  std::size_t in_flight = 0;
};

// What replies reach from other threads; it outlives the server for replies
// that come after it stopped.
struct Outbox {
  // pending holds answer text and answered holds how many answers each connection received. post
  // always updates both together, and the loop thread swaps both out under this mutex.
  std::mutex mutex;
  bool stopped = false;
  int wake = -1;
  std::map<std::uint64_t, std::string> pending;  // by connection
  std::map<std::uint64_t, std::size_t> answered;

  // Once stopped, answers are dropped. The wake byte breaks the loop out of poll. The pipe is
  // non-blocking, so when it is full the write just fails, and the unread bytes already in it
  // still wake the loop.
  void post(std::uint64_t connection, std::string line) {
    std::lock_guard lock(mutex);
    if (stopped) return;
    pending[connection] += line;
    ++answered[connection];
    char byte = 1;
    (void)!::write(wake, &byte, 1);
  }
};

}  // namespace

// Only an absolute path is accepted as the runtime folder.
std::expected<std::string, std::string> control_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return std::unexpected("XDG_RUNTIME_DIR is not set");
  return std::string(runtime) + "/kestrum";
}

std::string control_socket_path(const std::string& folder) { return folder + "/control.sock"; }

Json control_error(std::string code, std::string message) {
  return Json{{"error", Json{{"code", std::move(code)}, {"message", std::move(message)}}}};
}

// Owned by ControlServer. The thread receives a raw pointer to it, which stays valid because the
// destructor joins the thread before Impl goes away.
struct ControlServer::Impl {
  std::string path;
  ControlHandler handler;
  int listener = -1;
  int wake_read = -1;
  // The outbox is shared because reply callbacks keep only a weak_ptr to it. Once the server is
  // gone, their lock fails and the answer is dropped.
  std::shared_ptr<Outbox> outbox = std::make_shared<Outbox>();
  std::map<std::uint64_t, Connection> connections;
  // Unsent bytes per connection. An entry exists only while there is something to send, because
  // write_to erases it once it is drained, and that is what turns on POLLOUT.
  std::map<std::uint64_t, std::string> output;
  std::uint64_t next_id = 1;
  // Atomic because the destructor sets it from another thread.
  std::atomic<bool> stopping = false;
  std::thread thread;

  void run() {
    while (!stopping) {
      // fds[0] is the listener and fds[1] the wake pipe. Connections follow in the order of ids,
      // so fds[i + 2] belongs to ids[i].
      std::vector<pollfd> fds{{listener, POLLIN, 0}, {wake_read, POLLIN, 0}};
      std::vector<std::uint64_t> ids;
      for (auto& [id, connection] : connections) {
        // Once the peer is done, the loop stops reading from it but keeps writing any answers
        // still owed.
        short events = connection.peer_done ? 0 : POLLIN;
        if (output.contains(id)) events |= POLLOUT;
        fds.push_back({connection.fd, events, 0});
        ids.push_back(id);
      }
      // poll waits without limit; only the wake pipe or socket activity ends the wait. Any error
      // other than EINTR ends the thread.
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents & POLLIN) collect_answers();
      for (std::size_t i = 0; i < ids.size(); ++i) {
        // A connection may already have been closed earlier in this pass, for example by
        // collect_answers or by the read just before, so each step checks that it still exists.
        if (connections.contains(ids[i]) && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) read_from(ids[i]);
        if (connections.contains(ids[i]) && (fds[i + 2].revents & POLLOUT)) write_to(ids[i]);
      }
      // Accepting comes last, so a new connection joins the poll set on the next pass.
      if (fds[0].revents & POLLIN) accept_one();
    }
  }

  // The pipe is drained until the non-blocking read stops returning bytes. The maps are swapped
  // out under the lock, so a thread posting an answer never waits while sockets are written.
  void collect_answers() {
    char drain[256];
    while (::read(wake_read, drain, sizeof drain) > 0) {
    }
    std::map<std::uint64_t, std::string> pending;
    std::map<std::uint64_t, std::size_t> answered;
    {
      std::lock_guard lock(outbox->mutex);
      pending.swap(outbox->pending);
      answered.swap(outbox->answered);
    }
    for (auto& [id, count] : answered) {
      auto connection = connections.find(id);
      // Answers for a connection that is already closed are dropped.
      if (connection == connections.end()) continue;
      // std::min keeps the count from wrapping below zero.
      connection->second.in_flight -= std::min(count, connection->second.in_flight);
      output[id] += pending[id];
      if (output[id].size() > output_limit) close_connection(id);
      else write_to(id);
    }
  }

  // Failures of accept are ignored; the listener stays readable and is tried again on a later
  // pass.
  void accept_one() {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    ucred peer{};
    socklen_t size = sizeof peer;
    std::string refusal;
    // SO_PEERCRED gives the uid of the connecting process, which must match this process's
    // effective uid.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid())
      refusal = answer_line(nullptr, control_error("forbidden", "only the user running Kestrum may control it"));
    else if (connections.size() >= connection_limit)
      refusal = answer_line(nullptr, control_error("busy", "too many connections"));
    // The refusal is sent once, without blocking, and the socket is closed whether or not it
    // arrived.
    if (!refusal.empty()) {
      (void)!::send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      ::close(fd);
      return;
    }
    // Ids only increase and are never reused, so a late answer for a closed connection can never
    // reach a newer one.
    connections[next_id++].fd = fd;
  }

  void read_from(std::uint64_t id) {
    Connection& connection = connections[id];
    char chunk[64 * 1024];
    // Each wake-up reads at most 64 KiB; anything left is read on the next pass of poll.
    ssize_t got = ::recv(connection.fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero means end of stream. Any other error is also treated as the peer being done.
    if (got <= 0) {
      connection.peer_done = true;
      finish_if_done(id);
      return;
    }
    connection.input.append(chunk, static_cast<std::size_t>(got));
    std::size_t start = 0;
    // Each complete line is handled in turn. While discarding, the first newline only ends the
    // oversized line, and that fragment is skipped.
    for (std::size_t end; (end = connection.input.find('\n', start)) != std::string::npos; start = end + 1) {
      if (connection.discarding) {
        connection.discarding = false;
        continue;
      }
      take_request(id, connection, std::string_view(connection.input).substr(start, end - start));
    }
    // Consumed lines are removed; what remains is the start of an unfinished line.
    connection.input.erase(0, start);
    // Example: a 1.5 MiB line arriving in 64 KiB chunks. Once the buffer passes 1 MiB, one
    // too_large answer is queued and the buffer is cleared. The rest of the line is then dropped
    // up to its newline.
    if (connection.input.size() > control_request_limit) {
      if (!connection.discarding) refuse(id, nullptr, "too_large", "the request is longer than " + std::to_string(control_request_limit) + " bytes");
      connection.discarding = true;
      connection.input.clear();
    }
  }

  void take_request(std::uint64_t id, Connection& connection, std::string_view line) {
    // A line can still be too long here, because one recv can add up to 64 KiB to a buffer that is
    // already near the limit.
    if (line.size() > control_request_limit)
      return refuse(id, nullptr, "too_large", "the request is longer than " + std::to_string(control_request_limit) + " bytes");
    // Blank lines get no answer at all.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    auto request = parse_json_strict(line);
    if (!request) return refuse(id, nullptr, "malformed", "the request is not JSON: " + request.error());
    Json request_id = request->is_object() ? request->value("id", Json(nullptr)) : Json(nullptr);
    // The id is echoed only when it is a string or an integer; any other id is left out of the
    // answer.
    if (!request_id.is_null() && !request_id.is_string() && !request_id.is_number_integer()) request_id = nullptr;
    if (!request->is_object() || !request->contains("cmd") || !(*request)["cmd"].is_string())
      return refuse(id, request_id, "malformed", "expected {\"cmd\": \"<command>\", \"args\": {…}}");
    Json args = request->value("args", Json::object());
    if (!args.is_object()) return refuse(id, request_id, "malformed", "`args` must be an object");
    // The count is raised before the handler runs. Even an immediate reply only reaches
    // collect_answers on a later pass, so finish_if_done cannot close the connection in between.
    ++connection.in_flight;
    std::weak_ptr<Outbox> outbox_ref = outbox;
    // The callback captures the connection id and a weak_ptr rather than Impl, so calling it after
    // the server stopped does nothing.
    handler((*request)["cmd"].get<std::string>(), args, [outbox_ref, id, request_id](Json answer) {
      if (auto target = outbox_ref.lock()) target->post(id, answer_line(request_id, std::move(answer)));
    });
  }

  // Refusals come from the loop thread itself. They are written straight into output, and they do
  // not count toward in_flight.
  void refuse(std::uint64_t id, const Json& request_id, std::string code, std::string message) {
    output[id] += answer_line(request_id, control_error(std::move(code), std::move(message)));
  }

  void write_to(std::uint64_t id) {
    auto pending = output.find(id);
    if (pending == output.end()) return finish_if_done(id);
    // The loop sends until the buffer is empty or the socket would block. Any other send error
    // closes the connection.
    while (!pending->second.empty()) {
      ssize_t sent = ::send(connections[id].fd, pending->second.data(), pending->second.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && errno == EAGAIN) return;
      if (sent < 0) return close_connection(id);
      pending->second.erase(0, static_cast<std::size_t>(sent));
    }
    output.erase(pending);
    finish_if_done(id);
  }

  // A client that has hung up still gets its answers written, then the connection goes.
  void finish_if_done(std::uint64_t id) {
    auto connection = connections.find(id);
    if (connection != connections.end() && connection->second.peer_done && connection->second.in_flight == 0 &&
        !output.contains(id))
      close_connection(id);
  }

  // Removing the output entry as well drops any answers still owed to this connection.
  void close_connection(std::uint64_t id) {
    auto connection = connections.find(id);
    if (connection == connections.end()) return;
    ::close(connection->second.fd);
    connections.erase(connection);
    output.erase(id);
  }
};

std::expected<std::unique_ptr<ControlServer>, std::string> ControlServer::start(const std::string& folder,
                                                                                ControlHandler handler) {
  if (auto made = own_private_folder(folder); !made) return std::unexpected(made.error());
  auto impl = std::make_unique<Impl>();
  impl->path = control_socket_path(folder);
  impl->handler = std::move(handler);
  // This check must come before socket_address, which copies the path without bounds.
  if (impl->path.size() >= sizeof(sockaddr_un::sun_path)) return std::unexpected(impl->path + " is too long for a socket");
  if (auto cleared = clear_stale_socket(impl->path); !cleared) return std::unexpected(cleared.error());

  impl->listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (impl->listener < 0) return std::unexpected(system_error("cannot make a socket"));
  auto address = socket_address(impl->path);
  // The folder is private already; the socket's own mode says so as well.
  if (::bind(impl->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(impl->path.c_str(), 0600) != 0 || ::listen(impl->listener, 16) != 0) {
    std::string error = system_error("cannot listen on " + impl->path);
    ::close(impl->listener);
    ::unlink(impl->path.c_str());
    return std::unexpected(error);
  }
  int wake[2];
  // Reply threads write the wake byte, and the loop thread reads it. Both ends are non-blocking,
  // so neither side ever stalls on the pipe.
  if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    std::string error = system_error("cannot make a pipe");
    ::close(impl->listener);
    ::unlink(impl->path.c_str());
    return std::unexpected(error);
  }
  impl->wake_read = wake[0];
  impl->outbox->wake = wake[1];
  // The thread starts last, once every descriptor it polls is in place.
  impl->thread = std::thread([raw = impl.get()] { raw->run(); });
  return std::unique_ptr<ControlServer>(new ControlServer(std::move(impl)));
}

ControlServer::ControlServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ControlServer::~ControlServer() {
  // stopping is set before the wake byte, so the loop sees it at the top of the pass that the byte
  // wakes.
  impl_->stopping = true;
  {
    std::lock_guard lock(impl_->outbox->mutex);
    impl_->outbox->stopped = true;
    char byte = 1;
    (void)!::write(impl_->outbox->wake, &byte, 1);
  }
  impl_->thread.join();
  for (auto& [id, connection] : impl_->connections) ::close(connection.fd);
  ::close(impl_->listener);
  ::unlink(impl_->path.c_str());
  ::close(impl_->wake_read);
  // Taking the mutex means no post can be writing to the wake pipe while it is closed.
  std::lock_guard lock(impl_->outbox->mutex);
  ::close(impl_->outbox->wake);
}

const std::string& ControlServer::path() const { return impl_->path; }

}  // namespace kestrum
