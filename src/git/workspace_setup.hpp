#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace kestrum {

// What a workspace runs around its worktree tasks: setup in a new worktree,
// run on demand, teardown before a worktree is removed, and the ignored
// files copied into each new worktree (gitignore-style patterns).
struct WorkspaceScripts {
  std::optional<std::string> setup;
  std::optional<std::string> run;
  std::optional<std::string> teardown;
  std::vector<std::string> copy;

  bool operator==(const WorkspaceScripts&) const = default;
};

// The repository's own `.kestrum/config.json` under `folder`: none when the
// file is not there; a file that does not parse, or holds a key of the wrong
// type, is refused with its path and the fault, and nothing of it is used.
std::expected<std::optional<WorkspaceScripts>, std::string> read_repository_scripts(const std::string& folder);

// Reads {setup?, run?, teardown?, copy?} as the file and the settings hold them.
std::expected<WorkspaceScripts, std::string> workspace_scripts_from_json(const Json& value);
Json to_json(const WorkspaceScripts& scripts);

// Copies the files under `root` that git does not track and that match
// `patterns` into the same places in `worktree`, never over a file already
// there. Answers the paths copied.
std::expected<std::vector<std::string>, std::string> copy_ignored_files(const std::string& root, const std::string& worktree,
                                                                        const std::vector<std::string>& patterns);

}  // namespace kestrum
