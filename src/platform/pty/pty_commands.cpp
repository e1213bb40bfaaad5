/*
 * Registers the terminal commands in the facility table. Each handler parses its JSON arguments,
 * replies with an error when one is bad, and otherwise calls the PtyService and turns its result
 * into an answer. Reads and exit statuses reply later through the service's callbacks, while the
 * other commands reply before returning. pty.spawn_session splits its work across threads: the
 * request is parsed on the calling thread, the client is prepared on a worker, and the spawn
 * itself is posted back to the main loop, where the service is used.
 */
#include "platform/pty/pty_commands.hpp"

#include <glib.h>

namespace kestrum {

namespace {

// Ids are accepted up to the largest 32-bit value, so the casts to std::uint32_t below never wrap;
// cols and rows likewise fit std::uint16_t, and their lower bound of 1 rejects a zero size.
constexpr std::int64_t max_id = 0xFFFFFFFF;
constexpr std::int64_t max_cells = 0xFFFF;

template <typename T>
Answer to_answer(const std::expected<T, std::string>& result) {
  // A failed result becomes an error answer carrying its text; a void success answers ok with no
  // value, and any other success answers with the value itself.
  if (!result) return answer_error(result.error());
  if constexpr (std::is_void_v<T>)
    return answer_ok();
  else
    return answer_ok(*result);
}

// Runs `task` on the main loop, where the service lives.
void on_main_loop(std::function<void()> task) {
  // The task is moved to the heap and deleted by the destroy callback after its single run, so it
  // is freed whether the source runs or is dropped.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

void add_session_client_command(FacilityTable& table, PtyService& service, std::shared_ptr<TerminalState> state,
                                WorkerPool& workers) {
  // service and workers are captured by reference and must outlive the table; state is a shared
  // pointer so that the worker and main-loop steps keep it alive.
  table["pty.spawn_session"] = [&service, &workers, state](const Json& json, Reply reply) {
    const Json* value = FacilityArgs("pty.spawn_session", json).value("request");
    if (!value) return reply(answer_error("invalid args `request` for command `pty.spawn_session`: missing required key"));
    auto request = create_session_request_from_json(*value);
    if (!request)
      return reply(answer_error("invalid args `request` for command `pty.spawn_session`: " + request.error()));
    // The request and the reply are copied into the task, and the reply is answered either from
    // the worker when preparation fails or from the main loop after the spawn.
    workers.submit([&service, state, request = *request, reply = std::move(reply)] {
      auto client = prepare_terminal_client(*state, request);
      // A preparation failure answers with its error as JSON rather than as plain text.
      if (!client) return reply(Answer{false, to_json(client.error())});
      on_main_loop([&service, state, request, client = std::move(*client), reply] {
        auto id = service.spawn({.file = client.program,
                                 .args = client.args,
                                 .cols = request.cols,
                                 .rows = request.rows,
                                 .cwd = client.cwd,
                                 .env = client.env});
        if (!id) return reply(answer_error(id.error()));
        // The session record gets its pty id before the page does.
        update_session_pty_handler(*state, client.session.session_id, *id);
        reply(answer_ok(Json(*id)));
      });
    });
  };
}

void add_pty_commands(FacilityTable& table, PtyService& service) {
  table["pty.spawn"] = [&service](const Json& json, Reply reply) {
    FacilityArgs args("pty.spawn", json);
    auto file = args.string("file");
    auto argv = args.strings("args");
    auto cols = args.integer("cols", 1, max_cells);
    auto rows = args.integer("rows", 1, max_cells);
    auto cwd = args.optional_string("cwd");
    auto env = args.optional_string_map("env");
    // Nothing is spawned unless every argument parsed; an absent env or cwd stays absent, so the
    // program gets the host's environment and directory.
    if (auto error = first_error(file, argv, cols, rows, cwd, env)) return reply(answer_error(*error));
    reply(to_answer(service.spawn({.file = *file,
                                   .args = *argv,
                                   .cols = static_cast<std::uint16_t>(*cols),
                                   .rows = static_cast<std::uint16_t>(*rows),
                                   .cwd = *cwd,
                                   .env = *env})));
  };
  table["pty.read"] = [&service](const Json& json, Reply reply) {
    auto id = FacilityArgs("pty.read", json).integer("id", 0, max_id);
    if (!id) return reply(answer_error(id.error()));
    // Replies only when output arrives or has ended, and the service answers a second read on the
    // same id made before then with an error.
    service.read(static_cast<std::uint32_t>(*id),
                 [reply](std::expected<std::string, std::string> chunk) { reply(to_answer(chunk)); });
  };
  table["pty.write"] = [&service](const Json& json, Reply reply) {
    FacilityArgs args("pty.write", json);
    auto id = args.integer("id", 0, max_id);
    auto data = args.string("data");
    if (auto error = first_error(id, data)) return reply(answer_error(*error));
    // The service queues whatever the terminal cannot take yet, so an ok reply means the data was
    // accepted, not delivered.
    reply(to_answer(service.write(static_cast<std::uint32_t>(*id), *data)));
  };
  table["pty.resize"] = [&service](const Json& json, Reply reply) {
    FacilityArgs args("pty.resize", json);
    auto id = args.integer("id", 0, max_id);
    auto cols = args.integer("cols", 1, max_cells);
    auto rows = args.integer("rows", 1, max_cells);
    if (auto error = first_error(id, cols, rows)) return reply(answer_error(*error));
    reply(to_answer(service.resize(static_cast<std::uint32_t>(*id), static_cast<std::uint16_t>(*cols),
                                   static_cast<std::uint16_t>(*rows))));
  };
  table["pty.kill"] = [&service](const Json& json, Reply reply) {
    auto id = FacilityArgs("pty.kill", json).integer("id", 0, max_id);
    if (!id) return reply(answer_error(id.error()));
    reply(to_answer(service.kill(static_cast<std::uint32_t>(*id))));
  };
  table["pty.exitstatus"] = [&service](const Json& json, Reply reply) {
    auto id = FacilityArgs("pty.exitstatus", json).integer("id", 0, max_id);
    if (!id) return reply(answer_error(id.error()));
    // If the program is still running, the reply waits until it exits.
    service.exit_status(static_cast<std::uint32_t>(*id),
                        [reply](std::expected<int, std::string> code) { reply(to_answer(code)); });
  };
}

}  // namespace kestrum
