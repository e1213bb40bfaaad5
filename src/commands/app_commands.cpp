// The host's own: greeting, exit, the user's shell and its commands.

#include "commands/areas.hpp"

namespace kestrum::commands {

// The table entries for this area: greet and exit_app have sync set, so the dispatcher runs them
// inline on the calling thread, while get_shell and check_command go to the worker pool.
Entries app_commands() {
  return {
      {"greet",
       {true,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("name");
          if (!name) return std::unexpected(name.error());
          // The name is copied into the work because Args only refers to the call's JSON, which a
          // pooled run can outlive.
          return [name = *name] { return ok("Hello, " + name + "! Kestrum is at your service."); };
        }}},
      {"exit_app",
       {true,
        [](const Args&, const HostContext&) -> Prepared { return [] { return ok(nullptr); }; },
        true}},
      {"get_shell",
       {false,
        [](const Args&, const HostContext&) -> Prepared {
          return [] {
            // Any failure to read the user's shell environment becomes the error answer as it is,
            // with no wrapping.
            auto environment = get_user_shell_environment();
            return environment ? ok(environment->shell) : err(environment.error());
          };
        }}},
      {"check_command",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("name");
          if (!name) return std::unexpected(name.error());
          // Absent or null means none, so the lookup runs on this machine; a present value must
          // parse as an SSH host.
          auto host = args.optional_host("host");
          if (!host) return std::unexpected(host.error());
          return [name = *name, host = *host] {
            if (!host) return ok(is_command_available(name));
            // The remote lookup's error is a structured value, sent as JSON rather than a plain
            // string.
            auto found = remote_command_available(*host, name);
            return found ? ok(*found) : err(to_json(found.error()));
          };
        }}},
  };
}

}  // namespace kestrum::commands
