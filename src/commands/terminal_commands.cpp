// Local tmux sessions and the clients the page attaches to them.

#include "commands/areas.hpp"

namespace kestrum::commands {

namespace {

// Keeps the order list_terminal_sessions gives, converting each entry with to_json.
Json sessions_json(const std::vector<SessionInfo>& sessions) {
  Json json = Json::array();
  for (const auto& info : sessions) json.push_back(to_json(info));
  return json;
}

}  // namespace

Entries terminal_commands() {
  return {
      {"get_terminal_env",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto cwd = args.string("cwd");
          if (!cwd) return std::unexpected(cwd.error());
          auto additional = args.optional_env("additionalEnv");
          if (!additional) return std::unexpected(additional.error());
          return [cwd = *cwd, additional = *additional] {
            auto env = build_pty_environment(cwd, additional);
            // The built environment is sent as JSON; a build failure's message is passed through.
            return env ? ok(Json(*env)) : err(env.error());
          };
        }}},
      {"create_terminal_session",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto request = args.request("request");
          if (!request) return std::unexpected(request.error());
          // The closure keeps context.state and dereferences it when run, so the state must still
          // be valid then.
          return [state = context.state, request = *request] {
            return session_answer(create_terminal_session(*state, request),
                                  [](const auto& response) { return to_json(response); });
          };
        }}},
      {"get_terminal_session",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto id = args.string("sessionId");
          if (!id) return std::unexpected(id.error());
          return [state = context.state, id = *id] {
            auto info = get_terminal_session(*state, id);
            // An unknown session id answers null rather than an error.
            return ok(info ? to_json(*info) : Json(nullptr));
          };
        }}},
      {"list_terminal_sessions",
       {false,
        [](const Args&, const HostContext& context) -> Prepared {
          return [state = context.state] { return ok(sessions_json(list_terminal_sessions(*state))); };
        }}},
      {"update_session_pty_handler",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto id = args.string("sessionId");
          if (!id) return std::unexpected(id.error());
          auto handler = args.u32("ptyHandler");
          if (!handler) return std::unexpected(handler.error());
          return [state = context.state, id = *id, handler = *handler] {
            // The answer is null whatever the update finds.
            update_session_pty_handler(*state, id, handler);
            return ok(nullptr);
          };
        }}},
      {"terminate_terminal_session",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto id = args.string("sessionId");
          if (!id) return std::unexpected(id.error());
          return [state = context.state, id = *id] {
            auto result = terminate_terminal_session(*state, id);
            // A failure is structured and turned into JSON rather than sent as text.
            return result ? ok(nullptr) : err(to_json(result.error()));
          };
        }}},
      {"terminate_all_terminal_sessions",
       {false,
        [](const Args&, const HostContext& context) -> Prepared {
          // Whatever terminate_all_terminal_sessions returns is the answer, with no error path.
          return [state = context.state] { return ok(terminate_all_terminal_sessions(*state)); };
        }}},
      {"remove_session_by_name",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          return [state = context.state, name = *name] {
            // Always answers null, whether or not a session had that name.
            remove_session_by_name(*state, name);
            return ok(nullptr);
          };
        }}},
      {"get_tmux_spawn_command",
       {false,
        [](const Args& args, const HostContext& context) -> Prepared {
          auto id = args.string("sessionId");
          if (!id) return std::unexpected(id.error());
          auto detached = args.optional_flag("detached");
          if (!detached) return std::unexpected(detached.error());
          return [state = context.state, id = *id, detached = *detached] {
            return session_answer(get_tmux_spawn_command(*state, id, detached),
                                  [](const auto& command) { return Json::array({command.first, command.second}); });
          };
        }}},
      {"check_tmux_session_exists",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          auto host = args.optional_host("host");
          if (!host) return std::unexpected(host.error());
          return [name = *name, host = *host] {
            // Without a host the local check answers directly. With one, a remote poll of the
            // single name answers true when its alive list is not empty.
            if (!host) return ok(check_tmux_session_exists(name));
            auto poll = poll_remote_sessions(*host, {name}, false);
            return poll ? ok(!poll->alive.empty()) : err(to_json(poll.error()));
          };
        }}},
      {"check_tmux_sessions_batch",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto names = args.strings("sessionNames");
          if (!names) return std::unexpected(names.error());
          auto host = args.optional_host("host");
          if (!host) return std::unexpected(host.error());
          return [names = *names, host = *host] {
            if (!host) return session_answer(check_tmux_sessions_batch(names), [](const auto& found) { return Json(found); });
            // A remote batch answers the poll's alive list in the place of the local result.
            return session_answer(poll_remote_sessions(*host, names, false), [](const auto& poll) { return Json(poll.alive); });
          };
        }}},
      {"kill_tmux_sessions_batch",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto names = args.strings("sessionNames");
          if (!names) return std::unexpected(names.error());
          auto host = args.optional_host("host");
          if (!host) return std::unexpected(host.error());
          return [names = *names, host = *host] {
            // The local kill's result is sent as it is, while the remote kill goes through
            // session_answer for its errors.
            if (!host) return ok(kill_tmux_sessions_batch(names));
            return session_answer(kill_remote_sessions(*host, names), [](auto killed) { return Json(killed); });
          };
        }}},
      {"get_tmux_pane_snapshot",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          return [name = *name] {
            return session_answer(get_tmux_pane_snapshot(name), [](const auto& snapshot) { return to_json(snapshot); });
          };
        }}},
      {"get_tmux_pane_snapshots_batch",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto names = args.strings("sessionNames");
          if (!names) return std::unexpected(names.error());
          // snapshots_json is shared with remote polling, so local and remote snapshots take one
          // shape.
          return [names = *names] { return session_answer(get_tmux_pane_snapshots_batch(names), snapshots_json); };
        }}},
      {"get_tmux_pane_history",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto name = args.string("sessionName");
          if (!name) return std::unexpected(name.error());
          // The line count is read as unsigned and handed to get_tmux_pane_history unchanged.
          auto lines = args.u32("lines");
          if (!lines) return std::unexpected(lines.error());
          return [name = *name, lines = *lines] {
            return session_answer(get_tmux_pane_history(name, lines), [](const auto& history) { return Json(history); });
          };
        }}},
  };
}

}  // namespace kestrum::commands
