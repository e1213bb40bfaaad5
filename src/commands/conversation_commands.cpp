// The agent programs' conversations, found on disk.

#include "commands/areas.hpp"

namespace kestrum::commands {

// The one entry runs on the pool, since it searches the disk.
Entries conversation_commands() {
  return {
      {"find_conversations",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto queries = args.conversation_queries("agents");
          if (!queries) return std::unexpected(queries.error());
          // The queries are copied into the work so it can outlive the arguments. The findings
          // become one JSON object keyed by agent name; if the same name came back twice, the
          // later finding would replace the earlier one.
          return [queries = *queries] {
            Json findings = Json::object();
            for (const auto& [agent, finding] : find_conversations(queries)) findings[agent] = to_json(finding);
            return ok(std::move(findings));
          };
        }}},
  };
}

}  // namespace kestrum::commands
