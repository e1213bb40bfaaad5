// Prompts sent to agents from outside their terminal: the screen the send is
// judged by, and the paste with the program's submit key, here or on the
// agent's ssh host.

#include "commands/areas.hpp"
#include "terminal/prompt.hpp"
#include "terminal/remote.hpp"

namespace kestrum::commands {

namespace {

// Maps the AgentScreen fields to the camelCase keys the page reads: alive, currentCommand and
// screen.
Json screen_json(const AgentScreen& screen) {
  return Json{{"alive", screen.alive}, {"currentCommand", screen.current_command}, {"screen", screen.screen}};
}

}  // namespace

Entries prompt_commands() {
  return {
      {"read_agent_screen",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          // Host is optional: with none the screen is read locally, otherwise over ssh on that
          // host.
          auto host = args.optional_host("host");
          if (!host) return std::unexpected(host.error());
          return [name = *name, host = *host] {
            // The remote read goes through session_answer with screen_json as its converter, while
            // the local read below checks its own error.
            if (host) return session_answer(read_remote_agent_screen(*host, name), screen_json);
            auto screen = read_agent_screen(name);
            if (!screen) return err(screen.error());
            return ok(screen_json(*screen));
          };
        }}},
      {"paste_to_agent",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          auto text = args.string("text");
          if (!text) return std::unexpected(text.error());
          auto key = args.string("submitKey");
          if (!key) return std::unexpected(key.error());
          // The submit key is checked while preparing, so a wrong key is refused before any text
          // is pasted. The message lists Enter, C-m and C-j.
          if (!is_submit_key(*key))
            return std::unexpected("invalid args `submitKey` for command `paste_to_agent`: expected Enter, C-m or C-j");
          auto host = args.optional_host("host");
          if (!host) return std::unexpected(host.error());
          return [name = *name, text = *text, key = *key, host = *host] {
            if (host) {
              auto pasted = paste_to_remote_agent(*host, name, text, key);
              // The remote error is a structured value and is turned into JSON, while the local
              // error below is passed on as it is.
              return pasted ? ok(Json(nullptr)) : err(to_json(pasted.error()));
            }
            auto pasted = paste_and_submit(name, text, key);
            // A successful paste answers null in both paths.
            return pasted ? ok(Json(nullptr)) : err(pasted.error());
          };
        }}},
  };
}

}  // namespace kestrum::commands
