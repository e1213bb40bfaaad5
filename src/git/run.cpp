/*
 * Runs git for the rest of the program and reads its answers. `git` puts `git -C folder` in front
 * of each argument list, `git_message` turns a failed run into git's own text, and `git_line`
 * joins the two for runs whose trimmed output is the answer; `split_nul` cuts the `-z` output
 * these callers ask for.
 */
#include "git/run.hpp"

#include <cstring>

namespace kestrum {

std::expected<ProcessOutput, std::string> git(const std::string& folder, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", folder});
  auto result = run_program(args);
  // Only a start error carrying "(os error 2)" is read as git being absent; any other start
  // failure passes through with its own text.
  if (!result && result.error().find("(os error 2)") != std::string::npos) return std::unexpected("git is not installed");
  return result;
}

std::string git_message(const ProcessOutput& output) {
  std::string text = trim(utf8_lossy(output.err.empty() ? output.out : output.err));
  for (const char* prefix : {"fatal: ", "error: "})
    if (text.starts_with(prefix)) text.erase(0, std::strlen(prefix));
  return text.empty() ? "git failed with status " + std::to_string(output.exit_code) : text;
}

std::expected<std::string, std::string> git_line(const std::string& folder, std::vector<std::string> args) {
  auto result = git(folder, std::move(args));
  if (!result) return std::unexpected(result.error());
  if (!result->success()) return std::unexpected(git_message(*result));
  return trim(utf8_lossy(result->out));
}

// A trailing NUL adds no empty last part, but an empty part between two NULs is kept: "a\0b\0"
// gives "a", "b", while "a\0\0b" gives "a", "", "b".
std::vector<std::string_view> split_nul(std::string_view text) {
  std::vector<std::string_view> parts;
  while (!text.empty()) {
    auto end = text.find('\0');
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return parts;
}

}  // namespace kestrum
