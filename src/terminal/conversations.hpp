#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/types.hpp"

namespace kestrum {

// The agent programs keep every conversation on disk under an id of their
// own. Claude Code takes the id on its command line, so an agent's ids are
// derived from the agent's id; Codex names its conversations itself, so the
// id is read from the file the running program holds open.

// Where the programs keep their conversations, from the environment they run in.
struct ConversationStores {
  std::string claude_projects;  // $CLAUDE_CONFIG_DIR/projects, or ~/.claude/projects
  std::string codex_sessions;   // $CODEX_HOME/sessions, or ~/.codex/sessions
};

ConversationStores conversation_stores(const EnvMap& environment);

// The stores of the user's login shell, read at first use.
const ConversationStores& user_conversation_stores();

// 36 characters: hexadecimal digits in groups of 8-4-4-4-12 with hyphens.
bool is_uuid(std::string_view text);

// A name-based (version 5) UUID: the agent's first conversation is derived
// from its id alone, each later one from its id and the conversation before.
std::string derive_conversation_id(std::string_view agent_id, const std::optional<std::string>& after);

// Whether the program of `agent_type` keeps the conversation `id`.
bool conversation_exists(const ConversationStores& stores, std::string_view agent_type, std::string_view id);

// The file that keeps the conversation `id` of the program of `agent_type`.
std::optional<std::string> conversation_file(const ConversationStores& stores, std::string_view agent_type, std::string_view id);

// The session variable that holds an agent's first prompt.
inline constexpr const char* FIRST_PROMPT_VARIABLE = "KESTRUM_FIRST_PROMPT";

// The command typed into a new session of the agent, if its type has a
// program; with a first prompt, the program's last argument names it.
std::optional<std::string> launch_command(const ConversationStores& stores, const std::optional<std::string>& agent_type,
                                          std::string_view agent_id, const ConversationStart& start);

// Claude Code: the newest conversation of the agent's chain after `known`
// that the program keeps. Codex: the conversation whose file a process of the
// agent's pane holds open (`pane_open_files`, empty when no session runs).
ConversationFinding find_conversation(const ConversationStores& stores, const ConversationQuery& query,
                                      const std::vector<std::string>& pane_open_files);

// The conversation id in a Codex conversation file's path, if it is one.
std::optional<std::string> codex_conversation_of(const ConversationStores& stores, std::string_view path);

}  // namespace kestrum
