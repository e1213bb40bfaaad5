#pragma once

#include <algorithm>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrum {

struct ProcessOutput {
  int exit_code = -1;  // -1 when the program ended by a signal
  std::string out;
  std::string err;

  bool success() const { return exit_code == 0; }
};

// Runs a program by argument vector, never through a shell: standard input is
// /dev/null, standard output and error are captured in full, no other
// descriptor of this process is handed on, and the call
// waits for the program to end. A bare name is looked up in this process's
// PATH. Fails with the operating-system text when the program cannot start
// (or `cwd`, when given, cannot be entered: the program then never runs).
// The program gets `env` in place of this process's environment when given.
std::expected<ProcessOutput, std::string> run_program(const std::vector<std::string>& argv, const std::string& cwd = {},
                                                      const std::optional<std::map<std::string, std::string>>& env = {});

// Every file that the process `root` or one of its descendants holds open,
// by path. Read from /proc; processes that end meanwhile are passed over.
std::vector<std::string> files_open_in_process_tree(int root);

// The operating-system text for an errno value, as "<description> (os error N)".
std::string os_error_text(int error);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Calls `visit(code_point, its bytes)` for each code point of valid UTF-8
// text (as utf8_lossy makes it), in order.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - i);
    char32_t code_point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) code_point = (code_point << 6) | (text[i + k] & 0x3F);
    visit(code_point, text.substr(i, length));
    i += length;
  }
}

// Letters and digits of any script, and their lower case, by the C.UTF-8 classification.
bool is_alphanumeric(char32_t code_point);
char32_t to_lower(char32_t code_point);

// The text without the white space at both ends.
std::string trim(std::string_view text);

}  // namespace kestrum
