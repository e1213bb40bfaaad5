/*
 * Merges every area's entries into one name-keyed table and routes each call through it. A call's
 * arguments are read on the calling thread by the command's prepare step, and a refusal is
 * answered there at once. Sound work then goes to the single-thread ordered pool when in_order is
 * set. Otherwise it runs inline when sync is set, or goes to the shared pool. Names missing from
 * the table return false untouched, leaving the caller to try its own commands.
 */
#include "commands/dispatcher.hpp"

#include <stdexcept>
#include <unordered_map>

#include "commands/areas.hpp"

namespace kestrum {

namespace {

using commands::Command;

// The areas' entries in one table; two areas naming the same command is a
// build fault, caught at the first call.
const std::unordered_map<std::string, Command> &command_table() {
  // The function-local static is built once and its initialization is thread-safe. If a duplicate
  // throws, the initialization counts as unfinished, so the next call tries again and throws
  // again.
  static const auto table = [] {
    std::unordered_map<std::string, Command> table;
    for (auto area : {commands::app_commands, commands::terminal_commands,
                      commands::conversation_commands, commands::git_commands,
                      commands::remote_commands, commands::store_commands,
                      commands::landing_commands, commands::script_commands,
                      commands::prompt_commands, commands::usage_commands})
      for (auto &[name, command] : area())
        if (!table.emplace(name, command).second)
          throw std::logic_error("host command named twice: " + name);
    return table;
  }();
  return table;
}

} // namespace

Dispatcher::Dispatcher(HostContext context, WorkerPool &pool)
    : context_(std::move(context)), pool_(pool) {}

bool Dispatcher::dispatch(const std::string &name, const Json &args,
                          Reply reply) {
  const auto &table = command_table();
  auto command = table.find(name);
  if (command == table.end())
    return false;

  // Args holds references to name and args, so prepare must finish before dispatch returns. The
  // work it hands back carries its own copies.
  auto work = command->second.prepare(commands::Args(name, args), context_);
  if (!work) {
    reply(commands::err(work.error()));
  } else if (command->second.in_order) {
    ordered_.submit(
        [work = std::move(*work), reply = std::move(reply)] { reply(work()); });
  } else if (command->second.sync) {
    reply((*work)());
    // The exit is reached only on the inline path and only after the reply is sent. An empty
    // exit_app skips it.
    if (command->second.exits && context_.exit_app)
      context_.exit_app();
  } else {
    pool_.submit(
        [work = std::move(*work), reply = std::move(reply)] { reply(work()); });
  }
  return true;
}

} // namespace kestrum
