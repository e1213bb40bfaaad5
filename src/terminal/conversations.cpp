#include "terminal/conversations.hpp"

#include <uuid/uuid.h>

#include <filesystem>
#include <system_error>

#include "terminal/environment.hpp"

namespace kestrum {

namespace {

namespace fs = std::filesystem;

// Fixed for this app: every derived id is a name in this namespace.
constexpr const char* ID_NAMESPACE = "5f0c6d2e-8a4b-4c1e-9b7d-3e2a1f0c9d8b";

// A chain longer than this would mean thousands of abandoned conversations;
// the walk stops rather than stat without end.
constexpr int CHAIN_LIMIT = 256;

std::string variable(const EnvMap& environment, const char* name) {
  auto it = environment.find(name);
  return it == environment.end() ? "" : it->second;
}

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// Claude Code keeps a conversation as <projects>/<folder slug>/<id>.jsonl;
// looking in every project folder spares copying how it spells the slug.
std::optional<std::string> claude_file(const ConversationStores& stores, std::string_view id) {
  const std::string file = std::string(id) + ".jsonl";
  std::error_code error;
  for (fs::directory_iterator it(stores.claude_projects, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error))
    if (is_file(it->path() / file)) return (it->path() / file).string();
  return std::nullopt;
}

bool claude_keeps(const ConversationStores& stores, std::string_view id) { return claude_file(stores, id).has_value(); }

// Codex keeps a conversation as <sessions>/YYYY/MM/DD/rollout-<time>-<id>.jsonl.
std::optional<std::string> codex_file(const ConversationStores& stores, std::string_view id) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(stores.codex_sessions, fs::directory_options::skip_permission_denied, error),
       end;
       !error && it != end; it.increment(error))
    if (codex_conversation_of(stores, it->path().string()) == id) return it->path().string();
  return std::nullopt;
}

bool codex_keeps(const ConversationStores& stores, std::string_view id) { return codex_file(stores, id).has_value(); }

std::optional<std::string> begun_in_chain(const ConversationStores& stores, std::string_view agent_id,
                                          std::optional<std::string> known) {
  std::optional<std::string> latest;
  std::string next = derive_conversation_id(agent_id, known);
  for (int step = 0; step < CHAIN_LIMIT && claude_keeps(stores, next); ++step) {
    latest = next;
    next = derive_conversation_id(agent_id, next);
  }
  return latest;
}

}  // namespace

ConversationStores conversation_stores(const EnvMap& environment) {
  const std::string home = variable(environment, "HOME");
  std::string claude = variable(environment, "CLAUDE_CONFIG_DIR");
  std::string codex = variable(environment, "CODEX_HOME");
  if (claude.empty()) claude = home + "/.claude";
  if (codex.empty()) codex = home + "/.codex";
  return {claude + "/projects", codex + "/sessions"};
}

const ConversationStores& user_conversation_stores() {
  static const ConversationStores stores = [] {
    auto environment = get_user_shell_environment();
    return conversation_stores(environment ? environment->variables : EnvMap{});
  }();
  return stores;
}

bool is_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    char c = text[i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (hyphen ? c != '-' : !hex) return false;
  }
  return true;
}

std::string derive_conversation_id(std::string_view agent_id, const std::optional<std::string>& after) {
  uuid_t space;
  uuid_parse(ID_NAMESPACE, space);
  // A newline never occurs in an agent id or a UUID, so no two inputs meet.
  std::string name(agent_id);
  if (after) name += "\n" + *after;
  uuid_t id;
  uuid_generate_sha1(id, space, name.data(), name.size());
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

bool conversation_exists(const ConversationStores& stores, std::string_view agent_type, std::string_view id) {
  if (!is_uuid(id)) return false;
  if (agent_type == "claude-code-cli") return claude_keeps(stores, id);
  if (agent_type == "codex-cli") return codex_keeps(stores, id);
  return false;
}

std::optional<std::string> conversation_file(const ConversationStores& stores, std::string_view agent_type,
                                             std::string_view id) {
  if (!is_uuid(id)) return std::nullopt;
  if (agent_type == "claude-code-cli") return claude_file(stores, id);
  if (agent_type == "codex-cli") return codex_file(stores, id);
  return std::nullopt;
}

std::optional<std::string> launch_command(const ConversationStores& stores, const std::optional<std::string>& agent_type,
                                          std::string_view agent_id, const ConversationStart& start) {
  // Only ids checked here reach the shell the command is typed into.
  auto resume = start.resume && is_uuid(*start.resume) ? start.resume : std::nullopt;
  auto after = start.after && is_uuid(*start.after) ? start.after : std::nullopt;
  // The prompt itself never enters the typed line: the session holds it in a
  // variable the program's last argument names.
  const std::string prompt = start.first_prompt ? " \"$" + std::string(FIRST_PROMPT_VARIABLE) + "\"" : "";
  if (agent_type == "claude-code-cli") {
    if (resume) return "claude --resume " + *resume + prompt;
    // A conversation of the chain that began unseen is skipped, never reused.
    auto begun = begun_in_chain(stores, agent_id, after);
    return "claude --session-id " + derive_conversation_id(agent_id, begun ? begun : after) + prompt;
  }
  // Without its shared background server the program holds its own
  // conversation file open, which is how the app learns the conversation's id.
  if (agent_type == "codex-cli") return (resume ? "codex resume --no-daemon " + *resume : "codex --no-daemon") + prompt;
  return std::nullopt;
}

ConversationFinding find_conversation(const ConversationStores& stores, const ConversationQuery& query,
                                      const std::vector<std::string>& pane_open_files) {
  auto known = query.known && is_uuid(*query.known) ? query.known : std::nullopt;
  std::optional<std::string> newer;
  if (query.agent_type == "claude-code-cli") newer = begun_in_chain(stores, query.agent_id, known);
  if (query.agent_type == "codex-cli")
    for (const auto& path : pane_open_files)
      if ((newer = codex_conversation_of(stores, path))) break;
  if (newer) return {newer, true};
  if (!known) return {};
  return {known, conversation_exists(stores, query.agent_type, *known)};
}

std::optional<std::string> codex_conversation_of(const ConversationStores& stores, std::string_view path) {
  const std::string_view root = stores.codex_sessions;
  if (!path.starts_with(root) || path.size() <= root.size() || path[root.size()] != '/') return std::nullopt;
  auto slash = path.rfind('/');
  std::string_view name = path.substr(slash + 1);
  constexpr std::string_view prefix = "rollout-", suffix = ".jsonl";
  if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() < prefix.size() + 36 + suffix.size())
    return std::nullopt;
  std::string_view id = name.substr(name.size() - suffix.size() - 36, 36);
  if (!is_uuid(id)) return std::nullopt;
  return std::string(id);
}

}  // namespace kestrum
