// What each agent used, read from its program's own files.

#include "commands/areas.hpp"
#include "terminal/remote.hpp"
#include "terminal/usage.hpp"

namespace kestrum::commands {

// Each entry pairs a command name with a flag and a preparing function. The preparing function
// checks the arguments at once and returns a closure that does the reading later, so a bad
// argument is answered with an error before any usage is read.
Entries usage_commands() {
  return {
      {"agent_usage",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto queries = args.conversation_queries("agents");
          if (!queries) return std::unexpected(queries.error());
          return [queries = *queries] {
            Json usages = Json::object();
            // Each agent becomes one key of the answer object, with its usage as the value; if an
            // agent came back twice, its later usage would replace the earlier one.
            for (const auto& [agent, usage] : user_usage_book().refresh(queries)) usages[agent] = to_json(usage);
            return ok(std::move(usages));
          };
        }}},
      {"remote_agent_usage",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto host = args.host("host");
          if (!host) return std::unexpected(host.error());
          auto queries = args.conversation_queries("agents");
          if (!queries) return std::unexpected(queries.error());
          return [host = *host, queries = *queries] {
            // The usage book calls this with the conversation ids it needs and a map from each id
            // to a number, and it reads those conversations on the remote host.
            auto fetch = [&host](const std::vector<std::string>& ids, const std::map<std::string, std::uint64_t>& from) {
              return read_remote_conversations(host, ids, from);
            };
            // The book's remote entries are kept under host_key(host). A failed read is answered
            // as a single error, and no partial usage is returned.
            auto read = user_usage_book().refresh_remote(host_key(host), queries, fetch);
            if (!read) return err(to_json(read.error()));
            Json usages = Json::object();
            for (const auto& [agent, usage] : *read) usages[agent] = to_json(usage);
            return ok(std::move(usages));
          };
        }}},
  };
}

}  // namespace kestrum::commands
