/*
 * Registers process.exit and process.restart; both answer the call first and then ask the shell to
 * exit, which ends the loop only after that answer has gone out.
 */
#include "platform/gtk/process.hpp"

#include <glib.h>

#include "platform/gtk/os_info.hpp"
#include "platform/gtk/shell.hpp"

namespace kestrum {

void add_process_commands(FacilityTable& table, Shell& shell) {
  table["process.exit"] = [&shell](const Json& json, Reply reply) {
    // A missing or out-of-range code, outside 0 to 255, is answered as an error and nothing exits.
    auto code = FacilityArgs("process.exit", json).integer("code", 0, 255);
    if (!code) return reply(answer_error(code.error()));
    reply(answer_ok());
    shell.exit(static_cast<int>(*code));
  };
  table["process.restart"] = [&shell](const Json&, Reply reply) {
    auto path = own_executable();
    if (!path) return reply(answer_error("Failed to restart: " + path.error()));
    // The new instance gets only its executable path and no arguments; argv ends with null as
    // g_spawn_async requires.
    char* argv[] = {path->data(), nullptr};
    g_autoptr(GError) error = nullptr;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error))
      return reply(answer_error("Failed to restart: " + std::string(error->message)));
    reply(answer_ok());
    shell.exit(0);
  };
}

}  // namespace kestrum
