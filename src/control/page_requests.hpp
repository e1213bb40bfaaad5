#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/json.hpp"
#include "control/control_socket.hpp"

namespace kestrum {

// Requests the host puts to the page, which holds the records and every
// agent's status: each goes out as one host event {id, cmd, args} and comes
// back through `answer` with the same id, or is answered with a time-out.
// The id is a fresh UUID, so an answer can only match a request still open.
class PageRequests {
 public:
  // Delivers one request to the page; false when the page cannot hear it now.
  using Deliver = std::function<bool(const Json& request)>;

  explicit PageRequests(Deliver deliver);
  ~PageRequests();  // answers every open request with an error
  PageRequests(const PageRequests&) = delete;
  PageRequests& operator=(const PageRequests&) = delete;

  void ask(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout, ControlReply reply);

  // The page's answer: {ok: value} or {error: {code, message}}. False when no
  // open request has this id (answered already, timed out, or never asked).
  bool answer(const std::string& id, const Json& answer);

 private:
  struct Open {
    ControlReply reply;
    std::chrono::steady_clock::time_point deadline;
  };
  void expire();

  Deliver deliver_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Open> open_;
  bool stopping_ = false;
  std::thread timer_;
};

}  // namespace kestrum
