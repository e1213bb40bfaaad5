#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "git/worktrees.hpp"

namespace kestrum {

// Taking a worktree task's branch home: commit, update from its base, merge
// into its base, push, and the forge's pull request. Every step is the user's
// git (or gh) by argument vector, and each failure is git's own words.

// Commits the worktree's uncommitted changes, all of them or only `files`
// (paths inside the worktree, untracked ones too). Answers the new commit.
std::expected<std::string, std::string> commit_changes(const std::string& worktree, const std::string& message,
                                                       const std::optional<std::vector<std::string>>& files);

enum class UpdateMode { Merge, Rebase };
enum class MergeMode { Commit, Squash };

// What a step that can stop on conflicts left behind.
struct Outcome {
  bool done = false;
  std::vector<std::string> conflicts;  // files git left conflicting, or found would conflict
  std::string message;                 // what happened, in git's words where git said it
};

// Merges (or rebases onto) the base branch in the worktree. A conflict is
// left as git leaves it, its files listed.
std::expected<Outcome, std::string> update_from_base(const Worktree& worktree, UpdateMode mode);

// Whether the branch merges into its base cleanly, found without touching a
// folder: `done` is a clean merge with something to merge.
std::expected<Outcome, std::string> check_merge(const Worktree& worktree);

// Merges the branch into its base in the workspace's own folder, only when
// that folder is on the base branch with no uncommitted changes and the merge
// is clean; otherwise it says why and changes nothing.
std::expected<Outcome, std::string> merge_into_base(const Worktree& worktree, const std::string& workspace_folder,
                                                    MergeMode mode, const std::string& message);

// `git push -u` of the branch to its remote (its upstream's, else "origin",
// else the only one). Answers the remote's name.
std::expected<std::string, std::string> push_branch(const Worktree& worktree);

// The forge's page that compares the branch with its base, for GitHub,
// GitLab and Bitbucket remotes; why there is none otherwise.
std::expected<std::string, std::string> compare_page(const Worktree& worktree);
// The https address of a forge repository from a remote's URL, or nothing.
std::optional<std::string> forge_address(const std::string& remote_url);

// The GitHub command line: usable when installed and signed in.
struct PullRequestTool {
  bool installed = false;
  bool signed_in = false;
};
PullRequestTool pull_request_tool();

struct PullRequest {
  int number = 0;
  std::string url;
  std::string state;   // open, draft, merged, closed
  std::string checks;  // passing, failing, running, none
};
// `gh pr create` with the title, the body and the base; answers its number and address.
std::expected<PullRequest, std::string> create_pull_request(const Worktree& worktree, const std::string& title,
                                                            const std::string& body);
std::expected<PullRequest, std::string> read_pull_request(const Worktree& worktree, int number);
// Reads `gh pr view --json number,url,state,isDraft,statusCheckRollup`.
std::expected<PullRequest, std::string> pull_request_from_gh(const Json& view);

// The one-line subjects of the branch's commits since its base, oldest first.
std::expected<std::vector<std::string>, std::string> branch_commits(const Worktree& worktree);

Json to_json(const Outcome& outcome);
Json to_json(const PullRequest& request);

}  // namespace kestrum
