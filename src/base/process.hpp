#pragma once

#include <expected>
#include <string>
#include <vector>

namespace kestrum {

struct ProcessOutput {
  int exit_code = -1;  // -1 when the program ended by a signal
  std::string out;
  std::string err;

  bool success() const { return exit_code == 0; }
};

// Runs a program by argument vector, never through a shell: standard input is
// /dev/null, standard output and error are captured in full, and the call
// waits for the program to end. A bare name is looked up in this process's
// PATH. Fails with the operating-system text when the program cannot start.
std::expected<ProcessOutput, std::string> run_program(const std::vector<std::string>& argv);

// Every file that the process `root` or one of its descendants holds open,
// by path. Read from /proc; processes that end meanwhile are passed over.
std::vector<std::string> files_open_in_process_tree(int root);

// The operating-system text for an errno value, as "<description> (os error N)".
std::string os_error_text(int error);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The text without the white space at both ends.
std::string trim(std::string_view text);

}  // namespace kestrum
