/*
 * Tracks requests sent to the page by a fresh id, each with its reply callback and deadline, in a
 * map guarded by one mutex. ask registers a request before delivering it. answer removes the entry
 * and replies with the page's answer reshaped. A timer thread running expire sleeps until the
 * earliest deadline and answers overdue requests with timeout. Whichever of answer, timeout or
 * shutdown removes an entry first makes the one reply; the others find nothing. Destruction stops
 * the timer and answers every request still open with stopped.
 */
#include "control/page_requests.hpp"

#include <vector>

#include "terminal/commands.hpp"

namespace kestrum {

namespace {

// What the page may answer: a value, or an error value with a code and a message.
Json checked_answer(const Json& answer) {
  // An answer must be an object with exactly one key. An error is rebuilt from its code and
  // message alone, and any other field is dropped.
  if (answer.is_object() && answer.size() == 1 && answer.contains("ok")) return answer;
  if (answer.is_object() && answer.size() == 1 && answer.contains("error")) {
    const Json& error = answer["error"];
    if (error.is_object() && error.value("code", Json()).is_string() && error.value("message", Json()).is_string())
      return control_error(error["code"], error["message"]);
  }
  return control_error("internal", "the window gave an answer of the wrong shape");
}

}  // namespace

// timer_ is declared last, so every member it uses is built before the thread starts.
PageRequests::PageRequests(Deliver deliver) : deliver_(std::move(deliver)), timer_([this] { expire(); }) {}

PageRequests::~PageRequests() {
  std::map<std::string, Open> left;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    left.swap(open_);
  }
  changed_.notify_all();
  timer_.join();
  // Replies are called after the lock is released and the timer is joined.
  for (auto& [id, open] : left) open.reply(control_error("stopped", "the app is closing"));
}

void PageRequests::ask(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout, ControlReply reply) {
  std::string id = new_uuid();
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return reply(control_error("stopped", "the app is closing"));
    // The request is registered before delivery, so an answer that comes back at once still finds
    // it.
    open_[id] = {std::move(reply), std::chrono::steady_clock::now() + timeout};
  }
  changed_.notify_all();
  if (deliver_(Json{{"id", id}, {"cmd", cmd}, {"args", args}})) return;
  std::unique_lock lock(mutex_);
  // The entry may already be gone, answered or timed out, and then there is no second reply.
  auto open = open_.extract(id);
  lock.unlock();
  if (open) open.mapped().reply(control_error("not_ready", "the window is not ready yet"));
}

bool PageRequests::answer(const std::string& id, const Json& answer) {
  std::unique_lock lock(mutex_);
  auto open = open_.extract(id);
  // The reply runs outside the lock, so a reply that calls ask cannot deadlock.
  lock.unlock();
  if (!open) return false;
  open.mapped().reply(checked_answer(answer));
  return true;
}

void PageRequests::expire() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto now = std::chrono::steady_clock::now();
    std::vector<ControlReply> late;
    auto next = std::chrono::steady_clock::time_point::max();
    for (auto it = open_.begin(); it != open_.end();) {
      if (it->second.deadline <= now) {
        late.push_back(std::move(it->second.reply));
        it = open_.erase(it);
      } else {
        next = std::min(next, it->second.deadline);
        ++it;
      }
    }
    if (!late.empty()) {
      lock.unlock();
      // Replies run without the lock. The map is scanned again afterwards, because it may have
      // changed meanwhile.
      for (auto& reply : late) reply(control_error("timeout", "the window did not answer in time"));
      lock.lock();
      continue;
    }
    // With nothing open, the thread waits until ask or the destructor notifies it.
    if (next == std::chrono::steady_clock::time_point::max()) changed_.wait(lock);
    else changed_.wait_until(lock, next);
  }
}

}  // namespace kestrum
