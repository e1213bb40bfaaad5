#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/process.hpp"

namespace kestrum {

// `git -C folder args…`, by argument vector; "git is not installed" when it cannot start.
std::expected<ProcessOutput, std::string> git(const std::string& folder, std::vector<std::string> args);

// git's own words for a failure, without its "fatal: " prefix.
std::string git_message(const ProcessOutput& output);

// The trimmed output of a git run that must succeed, or git's words.
std::expected<std::string, std::string> git_line(const std::string& folder, std::vector<std::string> args);

std::vector<std::string_view> split_nul(std::string_view text);

}  // namespace kestrum
