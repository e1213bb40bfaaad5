#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/json.hpp"
#include "base/worker_pool.hpp"
#include "store/store.hpp"
#include "terminal/commands.hpp"

namespace kestrum {

// The answer to one host command: its result, or its error value
// (a SessionError object, or a plain string for argument and shell errors).
struct Answer {
  bool ok;
  Json value;
};

// Called exactly once per dispatched call, on the calling thread for
// synchronous commands and argument errors, on a worker thread otherwise.
using Reply = std::function<void(Answer)>;

// What the shell supplies to commands besides their arguments.
struct HostContext {
  std::shared_ptr<TerminalState> state;
  std::function<void()> exit_app;  // ends the process with status 0; called after exit_app is answered
  // The records; null when their file could not be opened, with the reason in store_error.
  std::shared_ptr<Store> store = {};
  std::string store_error = {};
  // Told, with a message naming the file, when the open records turn out damaged.
  std::function<void(const std::string&)> records_damaged = {};
};

// The host command table: looks a command up by its exact name, extracts its
// arguments by key and runs it inline (greet, exit_app), on the pool, or in
// call order on a thread of its own (the records).
class Dispatcher {
 public:
  Dispatcher(HostContext context, WorkerPool& pool);

  // Returns false, without calling reply, when no host command has this name,
  // so the caller can try its own facility commands before rejecting.
  bool dispatch(const std::string& name, const Json& args, Reply reply);

 private:
  HostContext context_;
  WorkerPool& pool_;
  WorkerPool ordered_{1};
};

}  // namespace kestrum
