// The host command surface over standard input and output, for tests,
// benchmarks and fuzzing: one JSON call per input line, one JSON answer per
// output line, in the order the calls finish.

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>

#include "commands/dispatcher.hpp"
#include "git/worktrees.hpp"

namespace {

std::mutex output_mutex;

void write_answer(const kestrum::Json& id, const kestrum::Answer& answer) {
  kestrum::Json line = kestrum::Json::object();
  line["id"] = id;
  line[answer.ok ? "ok" : "err"] = answer.value;
  std::string text = line.dump(-1, ' ', false, kestrum::Json::error_handler_t::replace) + "\n";
  std::lock_guard lock(output_mutex);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  auto state = std::make_shared<kestrum::TerminalState>();
  auto exit_now = [] {
    std::lock_guard lock(output_mutex);
    std::fflush(stdout);
    ::_exit(0);
  };
  {
    kestrum::WorkerPool pool(8);
    // The records of $XDG_DATA_HOME, as the app opens them.
    auto store = kestrum::Store::open(kestrum::Store::path_in(kestrum::user_data_home()));
    kestrum::Dispatcher dispatcher(
        {state, exit_now, store ? std::shared_ptr<kestrum::Store>(std::move(*store)) : nullptr, store ? "" : store.error()},
        pool);
    std::string line;
    while (std::getline(std::cin, line)) {
      auto call = kestrum::parse_json_strict(line);
      if (!call) {
        write_answer(nullptr, {false, "invalid JSON: " + call.error()});
        continue;
      }
      if (!call->is_object() || !call->contains("cmd") || !(*call)["cmd"].is_string()) {
        write_answer(nullptr, {false, "expected an object {\"id\": …, \"cmd\": \"<command>\", \"args\": {…}}"});
        continue;
      }
      kestrum::Json id = call->value("id", kestrum::Json(nullptr));
      kestrum::Json args = call->value("args", kestrum::Json::object());
      std::string name = (*call)["cmd"].get<std::string>();
      bool handled = dispatcher.dispatch(name, args, [id](kestrum::Answer answer) { write_answer(id, answer); });
      if (!handled) write_answer(id, {false, "command " + name + " not found"});
    }
  }  // the pool finishes every pending call before it goes
  return 0;
}
