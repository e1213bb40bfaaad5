#pragma once

// Each area of the host command table keeps its entries in a file of its own.

#include "commands/args.hpp"

namespace kestrum::commands {

Entries app_commands();
Entries terminal_commands();
Entries conversation_commands();
Entries git_commands();
Entries remote_commands();
Entries prompt_commands();
Entries usage_commands();
Entries landing_commands();
Entries script_commands();
Entries store_commands();

}  // namespace kestrum::commands
