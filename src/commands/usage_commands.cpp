// What each agent used, read from its program's own files.

#include "commands/areas.hpp"
#include "terminal/usage.hpp"

namespace kestrum::commands {

Entries usage_commands() {
  return {
      {"agent_usage",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto queries = args.conversation_queries("agents");
          if (!queries) return std::unexpected(queries.error());
          return [queries = *queries] {
            Json usages = Json::object();
            for (const auto& [agent, usage] : user_usage_book().refresh(queries)) usages[agent] = to_json(usage);
            return ok(std::move(usages));
          };
        }}},
  };
}

}  // namespace kestrum::commands
