// Prompts sent to agents from outside their terminal: the screen the send is
// judged by, and the paste with the program's submit key.

#include "commands/areas.hpp"
#include "terminal/prompt.hpp"

namespace kestrum::commands {

Entries prompt_commands() {
  return {
      {"read_agent_screen",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          return [name = *name] {
            auto screen = read_agent_screen(name);
            if (!screen) return err(screen.error());
            return ok(Json{{"alive", screen->alive}, {"currentCommand", screen->current_command}, {"screen", screen->screen}});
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
          if (!is_submit_key(*key))
            return std::unexpected("invalid args `submitKey` for command `paste_to_agent`: expected Enter, C-m or C-j");
          return [name = *name, text = *text, key = *key] {
            auto pasted = paste_and_submit(name, text, key);
            return pasted ? ok(Json(nullptr)) : err(pasted.error());
          };
        }}},
  };
}

}  // namespace kestrum::commands
