// What the page needs to carry out the control socket's requests.

#include "commands/areas.hpp"
#include "terminal/tmux.hpp"

namespace kestrum::commands {

namespace {

// Text sent to an agent goes to tmux as one argument.
constexpr std::size_t send_limit = 64 * 1024;

}  // namespace

Entries control_commands() {
  return {
      {"send_to_session",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          auto text = args.string("text");
          if (!text) return std::unexpected(text.error());
          if (text->empty() || text->size() > send_limit)
            return std::unexpected("invalid args `text` for command `send_to_session`: expected 1 to 65536 bytes");
          return [name = *name, text = *text] {
            auto sent = paste_into_session(name, text);
            return sent ? ok(nullptr) : err(sent.error());
          };
        }}},
  };
}

}  // namespace kestrum::commands
