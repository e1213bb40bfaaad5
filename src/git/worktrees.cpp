/*
 * Makes, inspects and removes the git worktrees that tasks run in, under a folder per workspace in
 * the user's data home. `create_worktree` derives the folder and a "kestrum/" branch from the
 * task's name and id and branches off the repository's HEAD. `worktree_changes` and
 * `worktree_file_diff` compare a worktree with its base. `removal_risk` and `remove_worktree`
 * handle a worktree the program holds a record of, while the unheld variants judge a folder by its
 * own branch alone. `Worktree` and `ChangedFile` travel as JSON, and the readers refuse names git
 * could take as options or ranges.
 */
#include "git/worktrees.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/process.hpp"
#include "git/run.hpp"

namespace kestrum {

namespace {

namespace fs = std::filesystem;

// Cap on a slug's length in code points, hyphens included, after which task_slug takes nothing
// more.
constexpr std::size_t SLUG_LIMIT = 40;
// Untracked files are counted by their lines only up to this size; larger ones count as binary.
constexpr std::uintmax_t COUNTED_FILE_LIMIT = 8u << 20;

// Encodes one code point as 1 to 4 UTF-8 bytes according to its range: U+00E9 is below 0x800 and
// becomes C3 A9.
void append_utf8(std::string& text, char32_t code_point) {
  if (code_point < 0x80) {
    text.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// 32-bit FNV-1a: short, stable across runs and machines.
std::string path_hash(std::string_view path) {
  // The result is always eight lowercase hex digits, so two workspace folders with the same name
  // in different places get different suffixes.
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : path) hash = (hash ^ c) * 16777619u;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", hash);
  return text;
}

// Lines of an untracked file, or nothing when it is binary (a NUL early on) or large.
std::optional<std::int64_t> text_lines(const fs::path& file) {
  std::error_code error;
  // A non-regular file never reaches file_size; a failing file_size sets error and answers the
  // largest uintmax_t, so either test refuses it.
  if (!fs::is_regular_file(file, error) || fs::file_size(file, error) > COUNTED_FILE_LIMIT || error) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the first 8000 bytes are searched for a NUL, so a NUL later in the file still leaves the
  // file counted as text.
  if (text.substr(0, 8000).find('\0') != std::string::npos) return std::nullopt;
  std::int64_t lines = std::count(text.begin(), text.end(), '\n');
  // A last line without a newline still counts: "a\nb" gives 2.
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

// Prefers the base branch as it is now, so work merged into it since the worktree was made counts
// as merged; when there is no base branch or it is gone, the commit the worktree started from is
// used.
std::string base_ref(const Worktree& worktree, const std::string& folder) {
  if (worktree.base_branch && git_line(folder, {"rev-parse", "--verify", "-q", "refs/heads/" + *worktree.base_branch}))
    return "refs/heads/" + *worktree.base_branch;
  return worktree.base_commit;
}

bool branch_exists(const std::string& folder, const std::string& branch) {
  return git_line(folder, {"rev-parse", "--verify", "-q", "refs/heads/" + branch}).has_value();
}

}  // namespace

// Needs a work tree and at least one commit; the branch is left empty when HEAD is detached, since
// symbolic-ref then fails.
std::expected<RepositoryInfo, std::string> find_repository(const std::string& folder) {
  auto top = git(folder, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(top.error());
  if (!top->success()) return std::unexpected("Not a git repository");
  auto head = git_line(folder, {"rev-parse", "--verify", "-q", "HEAD^{commit}"});
  if (!head) return std::unexpected("The repository has no commits yet");
  auto branch = git_line(folder, {"symbolic-ref", "-q", "--short", "HEAD"});
  return RepositoryInfo{trim(utf8_lossy(top->out)), *head, branch ? std::optional(*branch) : std::nullopt};
}

// Lowercases alphanumeric code points and turns each run of other ones into a single hyphen, never
// leading or trailing: "Fix the  Bug!" gives "fix-the-bug". Input stops being taken once
// SLUG_LIMIT points are in, and an empty result becomes "task".
std::string task_slug(std::string_view name) {
  std::string slug;
  std::size_t points = 0;
  bool hyphen = false;
  for_each_code_point(utf8_lossy(name), [&](char32_t point, std::string_view) {
    if (points >= SLUG_LIMIT) return;
    if (!is_alphanumeric(point)) {
      hyphen = true;
      return;
    }
    if (hyphen && !slug.empty()) {
      slug.push_back('-');
      ++points;
    }
    hyphen = false;
    append_utf8(slug, to_lower(point));
    ++points;
  });
  return slug.empty() ? "task" : slug;
}

std::string worktree_leaf(std::string_view task_name, std::string_view task_id) {
  // Only the id's last six characters go in, themselves slugged: name "Fix bug" with id "ab12CD34"
  // gives "fix-bug-12cd34".
  std::string_view tail = task_id.size() > 6 ? task_id.substr(task_id.size() - 6) : task_id;
  return task_slug(task_name) + "-" + task_slug(tail);
}

std::string worktree_branch(std::string_view task_name, std::string_view task_id) {
  return "kestrum/" + worktree_leaf(task_name, task_id);
}

std::string worktrees_folder(const std::string& data_home, const std::string& workspace_folder) {
  // Trailing slashes are dropped first so "/src/app/" and "/src/app" give the same name and hash;
  // "/" keeps its slash, has no file name, and so is named "task".
  std::string folder = workspace_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::string name = task_slug(fs::path(folder).filename().string());
  return data_home + "/kestrum/worktrees/" + name + "-" + path_hash(folder);
}

std::expected<Worktree, std::string> create_worktree(const std::string& workspace_folder, const std::string& data_home,
                                                     std::string_view task_name, std::string_view task_id) {
  auto repository = find_repository(workspace_folder);
  if (!repository) return std::unexpected(repository.error());
  // Keyed by the repository's top folder, not the folder passed in, so every folder inside one
  // repository shares a worktrees folder.
  const std::string parent = worktrees_folder(data_home, repository->top);
  const std::string path = parent + "/" + worktree_leaf(task_name, task_id);
  const std::string branch = worktree_branch(task_name, task_id);
  std::error_code error;
  // An existing path is refused before anything is made, so whatever is already there is never
  // touched.
  if (fs::exists(path, error)) return std::unexpected("'" + path + "' already exists");
  // Noted before the folder is created, so the cleanup below removes the parent only when this
  // call made it.
  const bool made_parent = !fs::exists(parent, error);
  fs::create_directories(parent, error);
  if (error) return std::unexpected("cannot create " + parent + ": " + error.message());

  // Noted before the add, so the cleanup never deletes a branch that already existed.
  const bool branch_was_there = branch_exists(repository->top, branch);
  auto added = git(repository->top, {"worktree", "add", "-b", branch, path, repository->head});
  // The new branch starts at the repository's HEAD commit, which becomes base_commit; the base
  // branch is the branch HEAD was on, if any.
  if (added && added->success()) return Worktree{path, branch, repository->head, repository->branch};

  // Nothing half made stays: a branch this call made goes, and so does an empty folder it made.
  if (!branch_was_there && branch_exists(repository->top, branch))
    (void)git(repository->top, {"branch", "-D", branch});
  if (made_parent) fs::remove(parent, error);  // only when empty
  // A git that could not start answers the start error; a git that ran and failed answers its own
  // message.
  return std::unexpected(added ? git_message(*added) : added.error());
}

// Compares the worktree's files, staged or not, with base, then adds untracked files with status
// '?' and all of their lines as added.
std::expected<std::vector<ChangedFile>, std::string> worktree_changes(const std::string& path, const std::string& base) {
  // --raw names each file's status, --numstat its line counts, in that order.
  auto diff = git(path, {"diff", "-z", "-M", "--raw", "--numstat", base, "--"});
  if (!diff) return std::unexpected(diff.error());
  if (!diff->success()) return std::unexpected(git_message(*diff));
  std::vector<ChangedFile> files;
  // With -z every field is its own token: first each file's raw record followed by its path
  // tokens, then each file's numstat record; counted pairs the numstat records with the raw files
  // in the same order.
  auto tokens = split_nul(diff->out);
  std::size_t counted = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    std::string_view token = tokens[i];
    if (token.empty()) continue;
    if (token.front() == ':') {
      ChangedFile file;
      // The status letter follows the raw record's last space; a score after it, as in R100, is
      // not read. Copies are shown as added and type changes as modified.
      char status = token[token.rfind(' ') + 1];
      file.status = status == 'C' ? 'A' : status == 'T' ? 'M' : status;
      // A rename or copy is followed by its old path and then its new path; only a rename keeps
      // the old one as from.
      if ((status == 'R' || status == 'C') && i + 2 < tokens.size()) {
        if (status == 'R') file.from = utf8_lossy(tokens[i + 1]);
        file.path = utf8_lossy(tokens[i + 2]);
        i += 2;
      } else if (i + 1 < tokens.size()) {
        file.path = utf8_lossy(tokens[++i]);
      }
      files.push_back(std::move(file));
      continue;
    }
    // "<added>\t<removed>\t<path>", or with an empty path for a rename whose two paths follow.
    auto tab = token.find('\t');
    auto second = token.find('\t', tab + 1);
    // Tokens that are not numstat records, and numstat records beyond the number of raw files, are
    // skipped.
    if (tab == std::string_view::npos || second == std::string_view::npos || counted >= files.size()) continue;
    ChangedFile& file = files[counted++];
    // git prints "-" as both counts of a binary file, so no line counts are set for it.
    if (token.substr(0, tab) == "-") {
      file.binary = true;
    } else {
      file.added = std::stoll(std::string(token.substr(0, tab)));
      file.removed = std::stoll(std::string(token.substr(tab + 1, second - tab - 1)));
    }
    // In a rename's numstat record the path field is empty and the two paths follow as their own
    // tokens, which are skipped: "3\t1\t", then "old", then "new".
    if (second + 1 == token.size()) i += 2;
  }

  // --exclude-standard keeps ignored files out, so only files git would show as untracked are
  // listed.
  auto untracked = git(path, {"ls-files", "-z", "--others", "--exclude-standard"});
  if (!untracked) return std::unexpected(untracked.error());
  if (!untracked->success()) return std::unexpected(git_message(*untracked));
  for (auto name : split_nul(untracked->out)) {
    if (name.empty()) continue;
    ChangedFile file{utf8_lossy(name), std::nullopt, '?'};
    // A binary or oversized untracked file counts as binary with 0 lines added.
    auto lines = text_lines(fs::path(path) / std::string(name));
    file.binary = !lines;
    file.added = lines.value_or(0);
    files.push_back(std::move(file));
  }
  return files;
}

std::expected<FileDiff, std::string> worktree_file_diff(const std::string& path, const std::string& base,
                                                        const ChangedFile& file, std::size_t limit) {
  // A binary file answers an empty diff without running git.
  if (file.binary) return FileDiff{"", false, true};
  // Only a file of the worktree is ever read, also with --no-index.
  if (file.path.starts_with('/') || ("/" + file.path + "/").find("/../") != std::string::npos)
    return std::unexpected("expected a path inside the worktree");
  std::expected<ProcessOutput, std::string> diff;
  // An untracked file has nothing in base to compare with, so it is diffed against /dev/null and
  // every line shows as added.
  if (file.status == '?') {
    // Exits 1 when the files differ, which they always do here.
    diff = git(path, {"diff", "--no-index", "--", "/dev/null", file.path});
    if (diff && diff->exit_code > 1) return std::unexpected(git_message(*diff));
  } else {
    std::vector<std::string> args{"diff", "-M", base, "--"};
    // For a rename both paths are given, so -M can pair them into one rename diff.
    if (file.from) args.push_back(*file.from);
    args.push_back(file.path);
    diff = git(path, args);
    if (diff && !diff->success()) return std::unexpected(git_message(*diff));
  }
  if (!diff) return std::unexpected(diff.error());
  FileDiff answer;
  std::string text = utf8_lossy(diff->out);
  // Cuts after the last newline at or before position limit so no line is split: limit 10 on
  // "abcd\nefghijkl\n" keeps "abcd\n". With no newline in that range the cut falls at limit
  // itself.
  if (text.size() > limit) {
    auto cut = text.rfind('\n', limit);
    text.resize(cut == std::string::npos ? limit : cut + 1);
    answer.truncated = true;
  }
  answer.text = std::move(text);
  return answer;
}

namespace {

// Files with changes not committed yet, untracked ones included.
std::expected<int, std::string> uncommitted_files(const std::string& path) {
  // Each entry is "XY path", NUL-ended, so one shorter than three bytes cannot be a file's status.
  auto status = git(path, {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  if (!status) return std::unexpected(status.error());
  if (!status->success()) return std::unexpected(git_message(*status));
  auto entries = split_nul(status->out);
  int files = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].size() < 3) continue;
    ++files;
    if (entries[i][0] == 'R' || entries[i][0] == 'C') ++i;  // the old path follows
  }
  return files;
}

// `git worktree remove`, run from the repository the worktree belongs to
// (the folder that holds git's common directory), which it answers.
std::expected<std::string, std::string> remove_folder(const std::string& path, bool force) {
  // The common directory is the main repository's git directory, so its parent is the repository's
  // folder, from which the remove is run.
  auto common = git_line(path, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
  if (!common) return std::unexpected(common.error());
  const std::string repository = fs::path(*common).parent_path().string();
  std::vector<std::string> args{"worktree", "remove"};
  // --force lets git remove a worktree that has changes, which it refuses otherwise.
  if (force) args.push_back("--force");
  args.push_back(path);
  auto removed = git(repository, args);
  if (!removed) return std::unexpected(removed.error());
  if (!removed->success()) return std::unexpected(git_message(*removed));
  return repository;
}

bool delete_branch(const std::string& repository, const std::string& branch) {
  auto deleted = git(repository, {"branch", "-D", branch});
  return deleted && deleted->success();
}

}  // namespace

// A missing folder answers exists false with the counts left as they are; otherwise
// unmerged_commits counts the branch's commits that base_ref does not reach, e.g. 3 after three
// commits on an unchanged base.
std::expected<RemovalRisk, std::string> removal_risk(const Worktree& worktree) {
  RemovalRisk risk;
  std::error_code error;
  risk.exists = fs::is_directory(worktree.path, error);
  if (!risk.exists) return risk;
  auto uncommitted = uncommitted_files(worktree.path);
  if (!uncommitted) return std::unexpected(uncommitted.error());
  risk.uncommitted_files = *uncommitted;
  auto unmerged = git_line(worktree.path, {"rev-list", "--count", base_ref(worktree, worktree.path) + ".." + worktree.branch});
  if (!unmerged) return std::unexpected(unmerged.error());
  risk.unmerged_commits = std::stoi(*unmerged);
  return risk;
}

// Removes the folder first and stops if that fails; the branch is then deleted only when it is an
// ancestor of base_ref, so even with force a branch with unmerged commits stays.
std::expected<Removal, std::string> remove_worktree(const Worktree& worktree, bool force) {
  auto repository = remove_folder(worktree.path, force);
  if (!repository) return std::unexpected(repository.error());
  Removal removal;
  if (branch_exists(*repository, worktree.branch)) {
    auto merged = git(*repository, {"merge-base", "--is-ancestor", worktree.branch, base_ref(worktree, *repository)});
    removal.branch_deleted = merged && merged->success() && delete_branch(*repository, worktree.branch);
  }
  return removal;
}

// Walks data_home/kestrum/worktrees two levels deep, one folder per workspace and then one per
// worktree, adding up the sizes of the regular files under each, links left out. A directory error
// ends that level's walk without an error, so a missing root answers an empty list.
std::vector<KeptWorktree> list_app_worktrees(const std::string& data_home) {
  std::vector<KeptWorktree> kept;
  std::error_code error;
  const fs::path root = fs::path(data_home) / "kestrum/worktrees";
  for (fs::directory_iterator workspace(root, error), end; !error && workspace != end; workspace.increment(error)) {
    std::error_code inner;
    for (fs::directory_iterator tree(workspace->path(), inner); !inner && tree != end; tree.increment(inner)) {
      if (!tree->is_directory(inner)) continue;
      KeptWorktree worktree{tree->path().string(), 0, std::nullopt};
      // The branch stays empty when HEAD is detached or the folder is not a git worktree.
      if (auto branch = git_line(worktree.path, {"symbolic-ref", "-q", "--short", "HEAD"})) worktree.branch = *branch;
      std::error_code walk;
      for (fs::recursive_directory_iterator file(tree->path(), fs::directory_options::skip_permission_denied, walk), last;
           !walk && file != last; file.increment(walk))
        if (file->is_regular_file(walk) && !file->is_symlink(walk)) worktree.bytes += file->file_size(walk);
      kept.push_back(std::move(worktree));
    }
  }
  return kept;
}

namespace {

// Commits of the worktree's branch that no other branch has.
std::expected<int, std::string> unique_commits(const std::string& path, const std::string& branch) {
  // --exclude names a branch without refs/heads/ when --branches follows.
  auto count = git_line(path, {"rev-list", "--count", "refs/heads/" + branch, "--not", "--exclude=" + branch, "--branches"});
  if (!count) return std::unexpected(count.error());
  return std::stoi(*count);
}


}  // namespace

// For a folder the program holds no record of: with no base known, unmerged work is judged by
// commits no other branch has.
std::expected<RemovalRisk, std::string> unheld_removal_risk(const std::string& path) {
  RemovalRisk risk;
  std::error_code error;
  risk.exists = fs::is_directory(path, error);
  if (!risk.exists) return risk;
  auto branch = git_line(path, {"symbolic-ref", "-q", "--short", "HEAD"});
  // A detached HEAD is refused, since there is no branch whose commits could be counted.
  if (!branch) return std::unexpected("the worktree is on no branch");
  auto uncommitted = uncommitted_files(path);
  if (!uncommitted) return std::unexpected(uncommitted.error());
  auto unique = unique_commits(path, *branch);
  if (!unique) return std::unexpected(unique.error());
  risk.uncommitted_files = *uncommitted;
  risk.unmerged_commits = *unique;
  return risk;
}

std::expected<Removal, std::string> remove_unheld_worktree(const std::string& path, bool force) {
  auto branch = git_line(path, {"symbolic-ref", "-q", "--short", "HEAD"});
  if (!branch) return std::unexpected("the worktree is on no branch");
  // Counted before the removal, while git can still run inside the worktree's folder.
  auto unique = unique_commits(path, *branch);
  if (!unique) return std::unexpected(unique.error());
  auto repository = remove_folder(path, force);
  if (!repository) return std::unexpected(repository.error());
  // With commits of its own the branch stays, whatever else goes.
  return Removal{*unique == 0 && delete_branch(*repository, *branch)};
}

// XDG_DATA_HOME is used only when it is an absolute path, else $HOME/.local/share; with HOME unset
// the answer is "/.local/share".
std::string user_data_home() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return data;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/share";
}

// Writes the keys worktree_from_json reads, with baseBranch null when HEAD was detached at
// creation.
Json to_json(const Worktree& worktree) {
  Json json = Json::object();
  json["path"] = worktree.path;
  json["branch"] = worktree.branch;
  json["baseCommit"] = worktree.base_commit;
  json["baseBranch"] = worktree.base_branch ? Json(*worktree.base_branch) : Json(nullptr);
  return json;
}

Json to_json(const ChangedFile& file) {
  Json json = Json::object();
  json["path"] = file.path;
  json["from"] = file.from ? Json(*file.from) : Json(nullptr);
  // status goes out as a one-letter string, the form changed_file_from_json expects.
  json["status"] = std::string(1, file.status);
  json["binary"] = file.binary;
  json["added"] = file.added;
  json["removed"] = file.removed;
  return json;
}

namespace {

// A name git could read as an option or a revision range is never handed to it.
bool plain_name(const std::string& text) { return !text.empty() && text.front() != '-' && text.find("..") == std::string::npos; }

}  // namespace

// Only an absolute path is accepted, and the branch and commit names must pass plain_name before
// any of them reaches git.
std::expected<Worktree, std::string> worktree_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected("expected an object");
  auto path = string_field(value, "path");
  if (!path) return std::unexpected(path.error());
  auto branch = string_field(value, "branch");
  if (!branch) return std::unexpected(branch.error());
  auto base = string_field(value, "baseCommit");
  if (!base) return std::unexpected(base.error());
  auto base_branch = optional_string_field(value, "baseBranch");
  if (!base_branch) return std::unexpected(base_branch.error());
  if (!path->starts_with("/")) return std::unexpected("expected an absolute `path`");
  if (!plain_name(*branch) || !plain_name(*base) || (*base_branch && !plain_name(**base_branch)))
    return std::unexpected("expected branch and commit names");
  return Worktree{*path, *branch, *base, *base_branch};
}

std::expected<ChangedFile, std::string> changed_file_from_json(const Json& value) {
  if (!value.is_object()) return std::unexpected("expected an object");
  auto path = string_field(value, "path");
  if (!path) return std::unexpected(path.error());
  auto from = optional_string_field(value, "from");
  if (!from) return std::unexpected(from.error());
  auto status = string_field(value, "status");
  if (!status) return std::unexpected(status.error());
  if (status->size() != 1 || std::string("AMDR?").find((*status)[0]) == std::string::npos)
    return std::unexpected("expected a status of A, M, D, R or ?");
  // binary reads as false when it is absent or not a boolean, and added and removed are not read
  // back.
  auto binary = value.find("binary");
  ChangedFile file{*path, *from, (*status)[0], binary != value.end() && binary->is_boolean() && binary->get<bool>()};
  return file;
}

}  // namespace kestrum
