/*
 * Git and gh operations on a task's worktree: committing chosen files, updating from the base
 * branch, checking and making a merge into the base branch in the workspace folder, pushing,
 * building a forge comparison address, and making and reading pull requests. Each function runs
 * git or gh as a child process in a folder. A failed run becomes an error string, while an
 * expected refusal (nothing to merge, conflicts, the wrong branch) comes back as an Outcome with
 * done false. Several of them need the worktree's base branch and fail when the task started from
 * a commit.
 */
#include "git/landing.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "git/run.hpp"

namespace kestrum {

namespace {

// Paths reach git as themselves, never as patterns.
std::expected<ProcessOutput, std::string> git_paths(const std::string& folder, std::vector<std::string> args) {
  // The option goes first in the argument list, before the subcommand. With it, a file named
  // "*.txt" means that one file, not every .txt file.
  args.insert(args.begin(), "--literal-pathspecs");
  return git(folder, std::move(args));
}

// A run that could not start and a run that exited non-zero both become the same kind of error.
std::expected<void, std::string> succeeded(const std::expected<ProcessOutput, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  if (!result->success()) return std::unexpected(git_message(*result));
  return {};
}

bool inside(const std::string& path) {
  // Wrapping the path in slashes catches ".." at the start, at the end or alone: "../a", "a/.."
  // and ".." are all refused.
  return !path.empty() && !path.starts_with('/') && ("/" + path + "/").find("/../") == std::string::npos;
}

std::expected<std::string, std::string> base_branch(const Worktree& worktree) {
  if (!worktree.base_branch) return std::unexpected("The task started from a commit, not a branch: it has no base branch");
  return *worktree.base_branch;
}

// Empty names, such as the piece after a trailing NUL, are skipped; the first occurrence of a name
// keeps its place.
std::vector<std::string> unique_lines(std::vector<std::string_view> names) {
  std::vector<std::string> files;
  std::set<std::string> seen;
  for (auto name : names)
    if (!name.empty() && seen.insert(std::string(name)).second) files.emplace_back(name);
  return files;
}

// The files git left with conflicts in a folder.
std::vector<std::string> conflicted_files(const std::string& folder) {
  // --diff-filter=U lists unmerged paths. A failed run gives an empty list, which callers take to
  // mean there are no conflicts.
  auto listed = git(folder, {"diff", "--name-only", "--diff-filter=U", "-z"});
  if (!listed || !listed->success()) return {};
  return unique_lines(split_nul(listed->out));
}

struct MergeTree {
  bool clean = false;
  std::string tree;
  std::vector<std::string> conflicts;
};

std::expected<MergeTree, std::string> merge_tree(const std::string& folder, const std::string& base, const std::string& branch) {
  // --write-tree computes the merge without touching any working tree or index. Its output is the
  // result tree's id first, then the names of the conflicted files.
  auto result = git(folder, {"merge-tree", "--write-tree", "--name-only", "--no-messages", "-z", base, branch});
  if (!result) return std::unexpected(result.error());
  // 0 clean, 1 conflicts; anything else is git refusing.
  if (result->exit_code != 0 && result->exit_code != 1) return std::unexpected(git_message(*result));
  auto parts = split_nul(result->out);
  if (parts.empty()) return std::unexpected("git merge-tree answered nothing");
  MergeTree merged{result->exit_code == 0, std::string(parts[0]), {}};
  parts.erase(parts.begin());
  merged.conflicts = unique_lines(parts);
  return merged;
}

// plural(1, "file") gives "1 file", and plural(3, "file") gives "3 files".
std::string plural(std::size_t count, const char* one) {
  return std::to_string(count) + " " + one + (count == 1 ? "" : "s");
}

std::expected<std::string, std::string> branch_remote(const Worktree& worktree) {
  // The branch's configured remote wins. When that lookup fails or is empty, origin is used, then
  // the only remote, and otherwise an error.
  if (auto upstream = git_line(worktree.path, {"config", "--get", "branch." + worktree.branch + ".remote"}))
    if (!upstream->empty()) return *upstream;
  auto listed = git_line(worktree.path, {"remote"});
  if (!listed) return std::unexpected(listed.error());
  std::vector<std::string> remotes;
  // The output is split on newlines, and empty pieces are skipped.
  for (std::size_t at = 0; at < listed->size();) {
    auto end = listed->find('\n', at);
    if (end == std::string::npos) end = listed->size();
    if (end > at) remotes.push_back(listed->substr(at, end - at));
    at = end + 1;
  }
  if (std::ranges::find(remotes, "origin") != remotes.end()) return std::string("origin");
  if (remotes.size() == 1) return remotes.front();
  return std::unexpected(remotes.empty() ? "The repository has no remote to push to"
                                         : "The repository has several remotes and none is named origin");
}

// Branch names in a web address: what is not plain is percent-encoded.
std::string url_part(const std::string& text) {
  std::string encoded;
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-._~/").find(static_cast<char>(c)) != std::string_view::npos) {
      encoded.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
  }
  return encoded;
}

// gh finds the repository and its forge from the folder it runs in.
std::expected<ProcessOutput, std::string> gh(const std::string& folder, std::vector<std::string> args) {
  args.insert(args.begin(), "gh");
  auto result = run_program(args, folder);
  // Only an error text holding "(os error 2)" is reported as gh not being installed; other errors
  // pass through unchanged.
  if (!result && result.error().find("(os error 2)") != std::string::npos)
    return std::unexpected("The GitHub command line (gh) is not installed");
  return result;
}

std::string gh_message(const ProcessOutput& output) {
  // Standard error is preferred, then standard output, then the exit status.
  std::string text = trim(utf8_lossy(output.err.empty() ? output.out : output.err));
  return text.empty() ? "gh failed with status " + std::to_string(output.exit_code) : text;
}

}  // namespace

std::expected<std::string, std::string> commit_changes(const std::string& worktree, const std::string& message,
                                                       const std::optional<std::vector<std::string>>& files) {
  // No files means commit everything, while an empty list is refused rather than taken to mean
  // everything.
  if (trim(message).empty()) return std::unexpected("A commit needs a message");
  if (files) {
    if (files->empty()) return std::unexpected("No files were chosen");
    for (const auto& file : *files)
      if (!inside(file)) return std::unexpected("expected paths inside the worktree");
  }
  std::vector<std::string> add{"add", "-A", "--"};
  if (files) add.insert(add.end(), files->begin(), files->end());
  // add -A stages additions, changes and deletions under the given paths, or across the whole tree
  // when none are given.
  if (auto added = succeeded(git_paths(worktree, add)); !added) return std::unexpected(added.error());
  std::vector<std::string> staged{"diff", "--cached", "--quiet", "--"};
  if (files) staged.insert(staged.end(), files->begin(), files->end());
  // --quiet exits 0 when nothing staged differs from HEAD. If the check cannot run, the code goes
  // on to commit, which reports its own error.
  if (auto same = git_paths(worktree, staged); same && same->success()) return std::unexpected("There is nothing to commit");
  std::vector<std::string> commit{"commit", "-q", "--no-edit", "-m", message};
  // Only the chosen files, whatever else was staged before.
  if (files) {
    // --only commits the current contents of just these paths, and leaves anything else staged
    // untouched.
    commit.insert(commit.end(), {"--only", "--"});
    commit.insert(commit.end(), files->begin(), files->end());
  }
  if (auto made = succeeded(git_paths(worktree, commit)); !made) return std::unexpected(made.error());
  // The result is the new commit's id.
  return git_line(worktree, {"rev-parse", "HEAD"});
}

std::expected<Outcome, std::string> update_from_base(const Worktree& worktree, UpdateMode mode) {
  auto base = base_branch(worktree);
  if (!base) return std::unexpected(base.error());
  const std::string ref = "refs/heads/" + *base;
  // Counts commits on the local base branch that HEAD lacks; zero means done with nothing run. If
  // the count fails, the merge or rebase is tried anyway.
  if (auto behind = git_line(worktree.path, {"rev-list", "--count", "HEAD.." + ref}); behind && *behind == "0")
    return Outcome{true, {}, "Already up to date with " + *base};
  auto result = mode == UpdateMode::Merge ? git(worktree.path, {"merge", "--no-edit", "-m", "Merge " + *base + " into " + worktree.branch, ref})
                                          : git(worktree.path, {"rebase", ref});
  if (!result) return std::unexpected(result.error());
  if (result->success())
    return Outcome{true, {}, (mode == UpdateMode::Merge ? "Merged " : "Rebased onto ") + *base};
  auto conflicts = conflicted_files(worktree.path);
  // A failure without unmerged files is a plain error. With conflicts, git leaves the worktree in
  // the stopped merge or rebase, and the files are listed.
  if (conflicts.empty()) return std::unexpected(git_message(*result));
  std::string message = (mode == UpdateMode::Merge ? "The merge of " + *base + " stopped on conflicts in "
                                                   : "The rebase onto " + *base + " stopped on conflicts in ") +
                        plural(conflicts.size(), "file");
  return Outcome{false, std::move(conflicts), std::move(message)};
}

std::expected<Outcome, std::string> check_merge(const Worktree& worktree) {
  auto base = base_branch(worktree);
  if (!base) return std::unexpected(base.error());
  const std::string ref = "refs/heads/" + *base;
  // When the branch is already an ancestor of the base, there is nothing to merge.
  if (git(worktree.path, {"merge-base", "--is-ancestor", "refs/heads/" + worktree.branch, ref}).value_or(ProcessOutput{}).success())
    return Outcome{false, {}, "Nothing to merge: " + *base + " has every commit of " + worktree.branch};
  // Only a trial merge of the two refs; neither branch nor the worktree changes.
  auto merged = merge_tree(worktree.path, ref, "refs/heads/" + worktree.branch);
  if (!merged) return std::unexpected(merged.error());
  if (!merged->clean)
    return Outcome{false, merged->conflicts,
                   "Merging into " + *base + " would conflict in " + plural(merged->conflicts.size(), "file")};
  return Outcome{true, {}, worktree.branch + " merges cleanly into " + *base};
}

std::expected<Outcome, std::string> merge_into_base(const Worktree& worktree, const std::string& workspace_folder,
                                                    MergeMode mode, const std::string& message) {
  auto base = base_branch(worktree);
  if (!base) return std::unexpected(base.error());
  if (trim(message).empty()) return std::unexpected("A merge needs a message");
  // symbolic-ref prints the branch name, and fails when HEAD is detached.
  auto on = git_line(workspace_folder, {"symbolic-ref", "-q", "--short", "HEAD"});
  if (!on || *on != *base)
    return Outcome{false, {}, "The workspace folder is on " + (on ? *on : std::string("a detached HEAD")) + ", not on " + *base +
                                  ": check out " + *base + " there to merge"};
  // Only tracked changes block the merge. Untracked files are left to the fast-forward below,
  // which refuses to overwrite them.
  auto status = git(workspace_folder, {"status", "--porcelain=v1", "-z", "--untracked-files=no"});
  if (!status) return std::unexpected(status.error());
  if (!status->success()) return std::unexpected(git_message(*status));
  if (!status->out.empty())
    return Outcome{false, {}, "The workspace folder has uncommitted changes: commit or stash them there to merge"};

  const std::string ref = "refs/heads/" + *base;
  // Both refs are resolved to ids once, so the checks and the commit all use the same two commits.
  auto head = git_line(workspace_folder, {"rev-parse", ref});
  if (!head) return std::unexpected(head.error());
  auto tip = git_line(workspace_folder, {"rev-parse", "refs/heads/" + worktree.branch});
  if (!tip) return std::unexpected(tip.error());
  if (git(workspace_folder, {"merge-base", "--is-ancestor", *tip, *head}).value_or(ProcessOutput{}).success())
    return Outcome{false, {}, "Nothing to merge: " + *base + " has every commit of " + worktree.branch};
  auto merged = merge_tree(workspace_folder, *head, *tip);
  if (!merged) return std::unexpected(merged.error());
  if (!merged->clean)
    return Outcome{false, merged->conflicts,
                   "Merging into " + *base + " would conflict in " + plural(merged->conflicts.size(), "file")};

  // The checked tree becomes the commit, and the folder moves to it only by
  // a fast-forward, which git refuses rather than overwrite a file.
  std::vector<std::string> commit{"commit-tree", merged->tree, "-p", *head};
  // Commit mode adds the branch tip as a second parent, which makes a merge commit. Squash keeps
  // the base as the only parent, so the new commit carries the branch's changes as one commit.
  if (mode == MergeMode::Commit) commit.insert(commit.end(), {"-p", *tip});
  commit.insert(commit.end(), {"-m", message});
  auto made = git_line(workspace_folder, commit);
  if (!made) return std::unexpected(made.error());
  // The new commit's first parent is the base tip read above, so the fast-forward succeeds unless
  // the base moved in between.
  if (auto moved = succeeded(git(workspace_folder, {"merge", "-q", "--ff-only", *made})); !moved)
    return std::unexpected(moved.error());
  return Outcome{true, {},
                 (mode == MergeMode::Squash ? "Squashed " : "Merged ") + worktree.branch + " into " + *base};
}

std::expected<std::string, std::string> push_branch(const Worktree& worktree) {
  auto remote = branch_remote(worktree);
  if (!remote) return std::unexpected(remote.error());
  // The branch is pushed under the same name. -u records the upstream, which branch_remote then
  // finds first on later calls.
  auto pushed = git(worktree.path, {"push", "-u", "--porcelain", *remote, "refs/heads/" + worktree.branch + ":refs/heads/" + worktree.branch});
  if (!pushed) return std::unexpected(pushed.error());
  // git's refusal comes on standard error, the remote's on standard output with --porcelain.
  if (!pushed->success()) {
    std::string words = trim(utf8_lossy(pushed->err));
    if (words.empty()) words = trim(utf8_lossy(pushed->out));
    return std::unexpected(words.empty() ? "git push failed with status " + std::to_string(pushed->exit_code) : words);
  }
  // The result is the name of the remote that was pushed to.
  return *remote;
}

std::optional<std::string> forge_address(const std::string& remote_url) {
  std::string url = remote_url;
  std::string host, path;
  if (auto scheme = url.find("://"); scheme != std::string::npos) {
    std::string rest = url.substr(scheme + 3);
    auto slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    host = rest.substr(0, slash);
    path = rest.substr(slash + 1);
    if (auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
    if (auto colon = host.find(':'); colon != std::string::npos) host.erase(colon);
  } else if (auto colon = url.find(':'); colon != std::string::npos && url.find('/') > colon) {
    // scp-like: user@host:owner/name.git
    host = url.substr(0, colon);
    path = url.substr(colon + 1);
    if (auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  } else {
    return std::nullopt;
  }
  if (path.ends_with(".git")) path.resize(path.size() - 4);
  while (path.ends_with('/')) path.pop_back();
  // Only three hosts are accepted. The path needs at least owner and name, no ".." part, and only
  // plain characters, so it cannot carry a query or fragment.
  if (host != "github.com" && host != "gitlab.com" && host != "bitbucket.org") return std::nullopt;
  if (path.find('/') == std::string::npos || ("/" + path + "/").find("/../") != std::string::npos) return std::nullopt;
  for (unsigned char c : path)
    if (!std::isalnum(c) && std::string_view("-._/").find(static_cast<char>(c)) == std::string_view::npos) return std::nullopt;
  return "https://" + host + "/" + path;
}

std::expected<std::string, std::string> compare_page(const Worktree& worktree) {
  auto base = base_branch(worktree);
  if (!base) return std::unexpected(base.error());
  auto remote = branch_remote(worktree);
  if (!remote) return std::unexpected(remote.error());
  auto url = git_line(worktree.path, {"remote", "get-url", *remote});
  if (!url) return std::unexpected(url.error());
  auto address = forge_address(*url);
  if (!address) return std::unexpected("The remote " + *remote + " is not on GitHub, GitLab or Bitbucket");
  const std::string from = url_part(worktree.branch), to = url_part(*base);
  // GitHub compares base...branch; GitLab's new merge request uses percent-encoded brackets in its
  // query; any other accepted host is Bitbucket.
  if (address->starts_with("https://github.com/")) return *address + "/compare/" + to + "..." + from + "?expand=1";
  if (address->starts_with("https://gitlab.com/"))
    return *address + "/-/merge_requests/new?merge_request%5Bsource_branch%5D=" + from + "&merge_request%5Btarget_branch%5D=" + to;
  return *address + "/pull-requests/new?source=" + from + "&dest=" + to;
}

PullRequestTool pull_request_tool() {
  // The result is default when gh cannot run at all. Otherwise the first value is true, and the
  // second is whether gh reports a login for github.com.
  auto status = run_program({"gh", "auth", "status", "--hostname", "github.com"});
  if (!status) return {};
  return {true, status->success()};
}

std::expected<PullRequest, std::string> pull_request_from_gh(const Json& view) {
  if (!view.is_object()) return std::unexpected("gh answered no pull request");
  auto number = view.find("number");
  auto url = view.find("url");
  auto state = view.find("state");
  if (number == view.end() || !number->is_number_integer() || url == view.end() || !url->is_string() ||
      state == view.end() || !state->is_string())
    return std::unexpected("gh answered no pull request");
  // The PullRequest starts with an empty state and checks of "none", and both are filled in below.
  PullRequest request{number->get<int>(), url->get<std::string>(), "", "none"};
  std::string upper = state->get<std::string>();
  auto draft = view.find("isDraft");
  bool is_draft = draft != view.end() && draft->is_boolean() && draft->get<bool>();
  // Merged and closed come before draft, so a draft only shows while it is open. OPEN with isDraft
  // true gives "draft".
  request.state = upper == "MERGED" ? "merged" : upper == "CLOSED" ? "closed" : is_draft ? "draft" : "open";
  bool failing = false, running = false, passing = false;
  if (auto rollup = view.find("statusCheckRollup"); rollup != view.end() && rollup->is_array()) {
    for (const auto& check : *rollup) {
      if (!check.is_object()) continue;
      // A check run has a status and a conclusion; a commit status has a state.
      std::string status = check.value("status", ""), conclusion = check.value("conclusion", ""), value = check.value("state", "");
      if (!value.empty()) {
        if (value == "SUCCESS") passing = true;
        else if (value == "PENDING" || value == "EXPECTED") running = true;
        else failing = true;
      } else if (!status.empty() && status != "COMPLETED") {
        running = true;
      } else if (conclusion == "SUCCESS" || conclusion == "NEUTRAL" || conclusion == "SKIPPED") {
        passing = true;
      } else {
        failing = true;
      }
    }
  }
  // Failing outranks running, which outranks passing. One SUCCESS with one IN_PROGRESS run gives
  // "running".
  request.checks = failing ? "failing" : running ? "running" : passing ? "passing" : "none";
  return request;
}

std::expected<PullRequest, std::string> read_pull_request(const Worktree& worktree, int number) {
  auto viewed = gh(worktree.path, {"pr", "view", std::to_string(number), "--json", "number,url,state,isDraft,statusCheckRollup"});
  if (!viewed) return std::unexpected(viewed.error());
  if (!viewed->success()) return std::unexpected(gh_message(*viewed));
  // Parsing without exceptions, so bad output becomes an error string.
  auto json = Json::parse(viewed->out, nullptr, false);
  if (json.is_discarded()) return std::unexpected("gh answered something other than JSON");
  return pull_request_from_gh(json);
}

std::expected<std::vector<std::string>, std::string> branch_commits(const Worktree& worktree) {
  auto base = base_branch(worktree);
  // Without a base branch, the commit the task started from is the lower bound.
  const std::string from = base ? "refs/heads/" + *base : worktree.base_commit;
  // --reverse lists the oldest commit first; %s gives each commit's subject, NUL-separated with
  // -z.
  auto log = git(worktree.path, {"log", "-z", "--reverse", "--format=%s", from + "..refs/heads/" + worktree.branch});
  if (!log) return std::unexpected(log.error());
  if (!log->success()) return std::unexpected(git_message(*log));
  std::vector<std::string> subjects;
  for (auto subject : split_nul(log->out))
    if (!subject.empty()) subjects.push_back(utf8_lossy(subject));
  return subjects;
}

std::expected<PullRequest, std::string> create_pull_request(const Worktree& worktree, const std::string& title,
                                                            const std::string& body) {
  auto base = base_branch(worktree);
  if (!base) return std::unexpected(base.error());
  if (trim(title).empty()) return std::unexpected("A pull request needs a title");
  auto made = gh(worktree.path, {"pr", "create", "--title", title, "--body", body, "--base", *base, "--head", worktree.branch});
  if (!made) return std::unexpected(made.error());
  if (!made->success()) return std::unexpected(gh_message(*made));
  // gh prints the new pull request's address last: …/pull/<number>.
  std::string url = trim(utf8_lossy(made->out));
  // Only the last line is kept. ".../pull/42" gives 42, while a line without "/pull/" gives 0 and
  // is refused.
  if (auto line = url.rfind('\n'); line != std::string::npos) url.erase(0, line + 1);
  auto slash = url.rfind("/pull/");
  int number = slash == std::string::npos ? 0 : std::atoi(url.c_str() + slash + 6);
  if (number <= 0) return std::unexpected("gh did not say which pull request it made: " + url);
  // The new pull request is read back for its state and checks. If that fails, it is reported as
  // open with no checks, using gh's printed address.
  auto read = read_pull_request(worktree, number);
  if (read) return read;
  return PullRequest{number, url, "open", "none"};
}

Json to_json(const Outcome& outcome) {
  return Json{{"done", outcome.done}, {"conflicts", outcome.conflicts}, {"message", outcome.message}};
}

Json to_json(const PullRequest& request) {
  return Json{{"number", request.number}, {"url", request.url}, {"state", request.state}, {"checks", request.checks}};
}

}  // namespace kestrum
