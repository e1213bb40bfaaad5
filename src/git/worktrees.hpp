#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace kestrum {

// A task of type "worktree" works in a git worktree of its own, made by the
// user's git from the workspace's HEAD, on a branch of its own, in a folder
// the app keeps outside the user's repository. Everything here runs git by
// argument vector; nothing copies git's logic or deletes a folder by hand.

// What a workspace folder offers for worktrees, or why it offers none.
struct RepositoryInfo {
  std::string top;                 // the work tree's top folder
  std::string head;                // the commit HEAD names
  std::optional<std::string> branch;  // HEAD's branch, unless detached
};
std::expected<RepositoryInfo, std::string> find_repository(const std::string& folder);

// Lowercase letters and digits of any script, the rest as single hyphens, at
// most 40 characters; "task" when nothing is left.
std::string task_slug(std::string_view name);

// The last 6 characters of the task's id keep two tasks of one name apart.
std::string worktree_leaf(std::string_view task_name, std::string_view task_id);
std::string worktree_branch(std::string_view task_name, std::string_view task_id);

// Where the app keeps the worktrees of one workspace folder:
// <data home>/kestrum/worktrees/<folder name>-<8 hex digits of its path's hash>.
std::string worktrees_folder(const std::string& data_home, const std::string& workspace_folder);

struct Worktree {
  std::string path;
  std::string branch;
  std::string base_commit;                // where it started
  std::optional<std::string> base_branch;  // the branch it started from, if HEAD was on one
};

// `git worktree add -b`; fails with git's own message, leaving no branch and no folder behind.
std::expected<Worktree, std::string> create_worktree(const std::string& workspace_folder, const std::string& data_home,
                                                     std::string_view task_name, std::string_view task_id);

struct ChangedFile {
  std::string path;
  std::optional<std::string> from;  // a renamed file's old path
  char status = 'M';                // A added, M modified, D deleted, R renamed, ? untracked
  bool binary = false;
  std::int64_t added = 0;
  std::int64_t removed = 0;
};

// The worktree's files against where it started, committed, staged, unstaged
// and untracked alike: one `git status` run, one `git diff --numstat` run.
std::expected<std::vector<ChangedFile>, std::string> worktree_changes(const std::string& path, const std::string& base);

struct FileDiff {
  std::string text;  // unified diff, cut at `limit` bytes
  bool truncated = false;
  bool binary = false;
};
std::expected<FileDiff, std::string> worktree_file_diff(const std::string& path, const std::string& base,
                                                        const ChangedFile& file, std::size_t limit);

// What removing the worktree would lose.
struct RemovalRisk {
  bool exists = false;
  int uncommitted_files = 0;
  int unmerged_commits = 0;  // commits on its branch not in where it started
};
std::expected<RemovalRisk, std::string> removal_risk(const Worktree& worktree);

// `git worktree remove` (forced only when `force`, after the user agreed to
// lose what `removal_risk` named); the branch goes only when merged into where it started.
struct Removal {
  bool branch_deleted = false;
};
std::expected<Removal, std::string> remove_worktree(const Worktree& worktree, bool force);

// The worktree folders the app made, with their size in bytes and their
// branch. Whether a task still holds one is for the caller to say.
struct KeptWorktree {
  std::string path;
  std::uint64_t bytes = 0;
  std::optional<std::string> branch;
};
std::vector<KeptWorktree> list_app_worktrees(const std::string& data_home);

// A worktree no task holds has no record of where it started: what its
// removal would lose is its uncommitted files and the commits on its branch
// that no other branch has, and its branch goes only when it has none.
std::expected<RemovalRisk, std::string> unheld_removal_risk(const std::string& path);
std::expected<Removal, std::string> remove_unheld_worktree(const std::string& path, bool force);

// $XDG_DATA_HOME, or ~/.local/share.
std::string user_data_home();

// Wire forms: {path, branch, baseCommit, baseBranch}, {path, from, status, binary, added, removed}.
Json to_json(const Worktree& worktree);
Json to_json(const ChangedFile& file);
std::expected<Worktree, std::string> worktree_from_json(const Json& value);
std::expected<ChangedFile, std::string> changed_file_from_json(const Json& value);

}  // namespace kestrum
