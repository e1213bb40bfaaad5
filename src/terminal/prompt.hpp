#pragma once

#include <expected>
#include <string>

namespace kestrum {

// What a prompt sent from outside is judged by: whether the session runs, its
// foreground program, and its screen with each cell's attributes as SGR
// sequences (a program's placeholder text is drawn faint, a draft is not).
struct AgentScreen {
  bool alive = false;
  std::string current_command;
  std::string screen;
};

std::expected<AgentScreen, std::string> read_agent_screen(const std::string& name);

// The keys a program submits its composer with, as tmux names them.
bool is_submit_key(const std::string& key);

// The text as one bracketed paste, then the submit key, in one tmux run, so
// nothing typed meanwhile comes between them. The text goes through a
// private file, since a command line to tmux is limited to a few kilobytes.
std::expected<void, std::string> paste_and_submit(const std::string& name, const std::string& text,
                                                  const std::string& submit_key);

}  // namespace kestrum
