#pragma once

#include "platform/facilities.hpp"

namespace kestrum {

// clipboard.read_text, clipboard.write_text: plain text only.
void add_clipboard_commands(FacilityTable& table);

}  // namespace kestrum
