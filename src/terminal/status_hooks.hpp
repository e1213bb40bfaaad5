#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrum {

// The options that make an agent's program tell the app of its own events
// (a question asked, a turn ended, a prompt submitted) for this run only,
// through `reporter` (kestrum-ctl): Claude Code's hooks in a --settings
// string, Codex's hooks in -c overrides. Only the event names each version
// knows, each hook short-lived, silent and exiting 0 (an unknown name or a
// failing Stop hook would stop the program). Each option is quoted for the
// login shell the command is typed into. None for other types, or for a
// reporter path or agent id with characters that would need more quoting.
std::optional<std::string> status_hook_options(const std::optional<std::string>& agent_type, std::string_view reporter,
                                               std::string_view agent_id);

// The launch command with the options put right after its program's name.
std::string with_status_hooks(const std::string& command, const std::optional<std::string>& agent_type,
                              std::string_view reporter, std::string_view agent_id);

}  // namespace kestrum
