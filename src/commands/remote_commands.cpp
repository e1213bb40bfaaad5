// Workspaces on other machines through the user's ssh.

#include "commands/areas.hpp"

namespace kestrum::commands {

// Each entry checks its arguments while preparing and does the ssh work only in the returned
// closure. Remote failures are converted through session_answer.
Entries remote_commands() {
  return {
      {"poll_remote_sessions",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          // Unlike the prompt and terminal commands, these entries require a host; there is no
          // local fallback.
          auto host = args.host("host");
          if (!host) return std::unexpected(host.error());
          auto names = args.strings("sessionNames");
          if (!names) return std::unexpected(names.error());
          return [host = *host, names = *names] {
            return session_answer(poll_remote_sessions(host, names), [](const auto& poll) {
              // The poll's alive value and its panes go out, with the panes converted by
              // snapshots_json, the same helper the local batch snapshot uses.
              return Json{{"alive", poll.alive}, {"panes", snapshots_json(poll.panes)}};
            });
          };
        }}},
      {"check_remote_workspace",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto host = args.host("host");
          if (!host) return std::unexpected(host.error());
          auto folder = args.string("folder");
          if (!folder) return std::unexpected(folder.error());
          return [host = *host, folder = *folder] {
            return session_answer(check_remote_workspace(host, folder), [](const auto& check) {
              // The answer reports the folder as checked on the host and its tmux version.
              return Json{{"folder", check.folder}, {"tmuxVersion", check.tmux_version}};
            });
          };
        }}},
      {"get_ssh_connect_command",
       {true,
        [](const Args& args, const HostContext&) -> Prepared {
          auto host = args.host("host");
          if (!host) return std::unexpected(host.error());
          return [host = *host] {
            auto [program, arguments] = remote_connect_command(host);
            // The pair from remote_connect_command becomes a two-element array: [program,
            // arguments].
            return ok(Json::array({program, arguments}));
          };
        }}},
      {"list_ssh_hosts",
       {false,
        [](const Args&, const HostContext&) -> Prepared { return [] { return ok(Json(ssh_config_aliases())); }; }}},
  };
}

}  // namespace kestrum::commands
