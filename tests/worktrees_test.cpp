/*
 * Exercises the git worktree helpers against real repositories built with the git command line
 * under the test root. It covers naming branches and folders, finding a repository, creating
 * worktrees in a data folder outside the repository, counting changes against the commit a
 * worktree started from, and judging and performing removal. Each test builds its own repository
 * and data folder by name, so tests share no state.
 */
#include "git/worktrees.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/process.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

// Prefixes the arguments with git -C folder so the command runs there without changing the process
// directory. On failure it records a test failure with stderr, or the error from starting the
// program, and returns an empty string so the test goes on. Otherwise it returns the trimmed
// output.
std::string git(const std::string& folder, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", folder});
  auto result = kestrum::run_program(args);
  EXPECT_TRUE(result && result->success()) << (result ? result->err : result.error());
  return result ? kestrum::trim(result->out) : "";
}

// A repository with one commit on "main": a.txt (3 lines) and old.txt.
std::string repository(const std::string& name) {
  // The static initializer sets the author and committer identity once per process so commits
  // succeed regardless of the user's git configuration; setenv's last argument overwrites existing
  // values.
  static bool identity = [] {
    for (auto [key, value] : {std::pair{"GIT_AUTHOR_NAME", "Ada"}, {"GIT_AUTHOR_EMAIL", "ada@example.com"},
                              {"GIT_COMMITTER_NAME", "Ada"}, {"GIT_COMMITTER_EMAIL", "ada@example.com"}})
      setenv(key, value, 1);
    return true;
  }();
  (void)identity;
  std::string folder = test::root() + "/repos/" + name;
  fs::create_directories(folder);
  // -b main fixes the first branch's name, which later checks compare against.
  git(folder, {"init", "-q", "-b", "main"});
  test::write_file(folder + "/a.txt", "one\ntwo\nthree\n");
  test::write_file(folder + "/old.txt", "kept\nacross\nthe\nrename\n");
  git(folder, {"add", "."});
  git(folder, {"commit", "-q", "-m", "first"});
  return folder;
}

// A separate data folder per test keeps list_app_worktrees from seeing other tests' worktrees.
std::string data_home(const std::string& name) { return test::root() + "/data-" + name; }

}  // namespace

TEST(WorktreeNames, AreSlugsOfTheTaskNameAndItsId) {
  // The cases show that slugs lowercase letters, including non-ASCII ones, and turn runs of other
  // characters into single hyphens. They also trim hyphens at the ends, fall back to task when
  // nothing is left, and cap at 40 characters, as the long name cut off after "o" shows.
  for (auto [name, slug] : std::initializer_list<std::pair<const char*, const char*>>{
           {"Fix login page", "fix-login-page"},
           {"  Überprüfung der Größe ", "überprüfung-der-größe"},
           {"feature/auth: OAuth", "feature-auth-oauth"},
           {"?!/ …", "task"},
           {"", "task"},
           {"-leading and trailing-", "leading-and-trailing"},
           {"a very long task name that goes on and on beyond forty characters", "a-very-long-task-name-that-goes-on-and-o"}})
    EXPECT_EQ(kestrum::task_slug(name), slug) << name;

  // The branch is kestrum/ plus the slug, a hyphen and the id's last six characters lowercased:
  // co_zK3m9XfQ2bRn ends in fQ2bRn, giving fq2brn.
  EXPECT_EQ(kestrum::worktree_branch("Fix login", "co_zK3m9XfQ2bRn"), "kestrum/fix-login-fq2brn");
  // Two tasks of one name differ by their ids.
  EXPECT_NE(kestrum::worktree_leaf("Same", "co_zAAAAAA111111"), kestrum::worktree_leaf("Same", "co_zAAAAAA222222"));

  // The folder is the data home, kestrum/worktrees/, the repository's last path component, a
  // hyphen and 8 more characters. A trailing slash does not change it, but another path with the
  // same last component does, so those characters depend on the whole path.
  auto folder = kestrum::worktrees_folder("/data", "/home/ada/projects/api/");
  EXPECT_TRUE(folder.starts_with("/data/kestrum/worktrees/api-")) << folder;
  EXPECT_EQ(folder.size(), std::string("/data/kestrum/worktrees/api-").size() + 8);
  EXPECT_EQ(folder, kestrum::worktrees_folder("/data", "/home/ada/projects/api"));
  EXPECT_NE(folder, kestrum::worktrees_folder("/data", "/home/ada/other/api"));
}

TEST(Repository, IsFoundOrTheReasonGiven) {
  std::string repo = repository("found");
  // A trailing slash on the input still yields top without it, and head is a full 40-character
  // commit hash.
  auto found = kestrum::find_repository(repo + "/");
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->top, repo);
  EXPECT_EQ(found->branch, "main");
  EXPECT_EQ(found->head.size(), 40u);

  fs::create_directories(test::root() + "/plain");
  // Failures come back as readable messages that tell a plain folder apart from a repository
  // without commits.
  EXPECT_EQ(kestrum::find_repository(test::root() + "/plain").error(), "Not a git repository");
  std::string empty = test::root() + "/repos/empty";
  fs::create_directories(empty);
  git(empty, {"init", "-q"});
  EXPECT_EQ(kestrum::find_repository(empty).error(), "The repository has no commits yet");
}

TEST(CreateWorktree, MakesABranchAndAFolderOutsideTheRepository) {
  std::string repo = repository("create");
  auto made = kestrum::create_worktree(repo, data_home("create"), "Fix login", "co_zTask01abcdef");
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->branch, "kestrum/fix-login-abcdef");
  EXPECT_TRUE(made->path.starts_with(data_home("create") + "/kestrum/worktrees/create-")) << made->path;
  EXPECT_EQ(made->base_branch, "main");
  EXPECT_TRUE(fs::exists(made->path + "/a.txt"));
  EXPECT_NE(git(repo, {"worktree", "list", "--porcelain"}).find("branch refs/heads/kestrum/fix-login-abcdef"), std::string::npos);
  // The repository's own status stays empty, so the new worktree folder lies outside it.
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");

  // The same task again fails on its folder; a name whose branch is taken fails with git's message; neither leaves anything.
  auto again = kestrum::create_worktree(repo, data_home("create"), "Fix login", "co_zTask01abcdef");
  EXPECT_FALSE(again);
  git(repo, {"branch", "kestrum/taken-zzzzzz"});
  auto taken = kestrum::create_worktree(repo, data_home("create"), "Taken", "co_zTaskzzzzzz");
  ASSERT_FALSE(taken);
  EXPECT_NE(taken.error().find("already exists"), std::string::npos) << taken.error();
  // No folder is left for the failed task, and the branch listing holds only the first task's
  // branch and the one made by hand.
  EXPECT_FALSE(fs::exists(fs::path(made->path).parent_path() / "taken-zzzzzz"));
  EXPECT_EQ(git(repo, {"for-each-ref", "--format=%(refname:short)", "refs/heads/kestrum"}),
            "kestrum/fix-login-abcdef\nkestrum/taken-zzzzzz");

  // A failure in a workspace whose worktree folder did not exist yet leaves no folder at all.
  std::string other = repository("create-other");
  git(other, {"branch", "kestrum/task-000000"});
  // An empty name slugs to task and co_z000000 ends in 000000, so the branch collides with the one
  // made just before.
  ASSERT_FALSE(kestrum::create_worktree(other, data_home("create"), "", "co_z000000"));
  EXPECT_FALSE(fs::exists(kestrum::worktrees_folder(data_home("create"), other)));
}

TEST(WorktreeChanges, CountEveryKindOfChangeAgainstWhereItStarted) {
  std::string repo = repository("changes");
  // base_commit records where the worktree started, so commits made on its branch still count as
  // changes below.
  auto tree = *kestrum::create_worktree(repo, data_home("changes"), "Work", "co_zchanges1");
  test::write_file(tree.path + "/a.txt", "one\n2\nthree\nfour\n");       // 1 removed, 2 added
  git(tree.path, {"mv", "old.txt", "new.txt"});                        // renamed, unchanged
  test::write_file(tree.path + "/committed.txt", "x\ny\n");
  git(tree.path, {"add", "committed.txt"});
  git(tree.path, {"commit", "-q", "-m", "work"});                      // committed on the branch
  test::write_file(tree.path + "/notes.md", "untracked\nlines\nthree\n");  // untracked, counted
  // The NUL bytes in this file are expected to get it reported as binary.
  test::write_file(tree.path + "/image.bin", std::string("\x89PNG\0\0\x01", 7));
  git(tree.path, {"add", "a.txt"});  // staged as well

  auto changes = kestrum::worktree_changes(tree.path, tree.base_commit);
  ASSERT_TRUE(changes) << changes.error();
  std::map<std::string, kestrum::ChangedFile> by_path;
  for (const auto& file : *changes) by_path[file.path] = file;
  // Five entries: a.txt, new.txt, committed.txt, notes.md and image.bin; the rename appears once
  // under its new path, with from naming the old one.
  ASSERT_EQ(by_path.size(), 5u);
  EXPECT_EQ(by_path["a.txt"].status, 'M');
  EXPECT_EQ(by_path["a.txt"].added, 2);
  EXPECT_EQ(by_path["a.txt"].removed, 1);
  EXPECT_EQ(by_path["new.txt"].status, 'R');
  EXPECT_EQ(by_path["new.txt"].from, "old.txt");
  EXPECT_EQ(by_path["new.txt"].added + by_path["new.txt"].removed, 0);
  EXPECT_EQ(by_path["committed.txt"].status, 'A');
  EXPECT_EQ(by_path["committed.txt"].added, 2);
  EXPECT_EQ(by_path["notes.md"].status, '?');
  EXPECT_EQ(by_path["notes.md"].added, 3);
  EXPECT_TRUE(by_path["image.bin"].binary);

  // 1 << 20 is a 1 MiB cap, far above this diff. The 40-byte cap further down forces truncated,
  // and the cut text must still fit within it.
  auto diff = kestrum::worktree_file_diff(tree.path, tree.base_commit, by_path["a.txt"], 1 << 20);
  ASSERT_TRUE(diff) << diff.error();
  EXPECT_NE(diff->text.find("-two\n+2\n"), std::string::npos) << diff->text;
  // Untracked files get a diff too, with every line shown as added.
  auto untracked = kestrum::worktree_file_diff(tree.path, tree.base_commit, by_path["notes.md"], 1 << 20);
  ASSERT_TRUE(untracked) << untracked.error();
  EXPECT_NE(untracked->text.find("+untracked\n"), std::string::npos) << untracked->text;
  auto cut = kestrum::worktree_file_diff(tree.path, tree.base_commit, by_path["a.txt"], 40);
  EXPECT_TRUE(cut->truncated);
  EXPECT_LE(cut->text.size(), 40u);
  EXPECT_TRUE(kestrum::worktree_file_diff(tree.path, tree.base_commit, by_path["image.bin"], 1 << 20)->binary);
  // The workspace folder itself stays clean.
  EXPECT_EQ(git(repo, {"status", "--porcelain"}), "");
}

TEST(RemoveWorktree, NamesWhatWouldBeLostAndDeletesOnlyMergedBranches) {
  std::string repo = repository("remove");
  auto clean = *kestrum::create_worktree(repo, data_home("remove"), "Clean", "co_zclean1");
  auto dirty = *kestrum::create_worktree(repo, data_home("remove"), "Dirty", "co_zdirty1");
  auto ahead = *kestrum::create_worktree(repo, data_home("remove"), "Ahead", "co_zahead1");
  auto merged = *kestrum::create_worktree(repo, data_home("remove"), "Merged", "co_zmerge1");
  test::write_file(dirty.path + "/a.txt", "changed\n");
  test::write_file(dirty.path + "/new.txt", "new\n");
  // substr(8) drops the eight-character kestrum/ prefix, so each branch commits its own file:
  // Ahead with id co_zahead1 gets ahead-ahead1.txt.
  for (const auto* tree : {&ahead, &merged}) {
    test::write_file(tree->path + "/" + tree->branch.substr(8) + ".txt", "work\n");
    git(tree->path, {"add", "."});
    git(tree->path, {"commit", "-q", "-m", "work"});
  }
  // Fast-forwarding main makes the merged branch's commit reachable from main, so its branch may
  // be deleted while ahead's may not.
  git(repo, {"merge", "-q", "--ff-only", merged.branch});

  struct Case {
    const kestrum::Worktree* tree;
    int uncommitted;
    int unmerged;
    bool force;
    bool branch_deleted;
  };
  // dirty has two uncommitted files, the modified a.txt and the untracked new.txt, and needs
  // force. ahead has one commit not on main, so its branch survives; the other branches are
  // deleted.
  for (const auto& c : std::initializer_list<Case>{{&clean, 0, 0, false, true},
                                                   {&dirty, 2, 0, true, true},
                                                   {&ahead, 0, 1, false, false},
                                                   {&merged, 0, 0, false, true}}) {
    auto risk = kestrum::removal_risk(*c.tree);
    ASSERT_TRUE(risk) << risk.error();
    EXPECT_TRUE(risk->exists);
    EXPECT_EQ(risk->uncommitted_files, c.uncommitted) << c.tree->branch;
    EXPECT_EQ(risk->unmerged_commits, c.unmerged) << c.tree->branch;
    auto removed = kestrum::remove_worktree(*c.tree, c.force);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_FALSE(fs::exists(c.tree->path)) << c.tree->branch;
    EXPECT_EQ(removed->branch_deleted, c.branch_deleted) << c.tree->branch;
  }
  // Unforced, uncommitted work is refused by git, and the worktree stays.
  auto kept = *kestrum::create_worktree(repo, data_home("remove"), "Kept", "co_zkept01");
  test::write_file(kept.path + "/wip.txt", "wip\n");
  EXPECT_FALSE(kestrum::remove_worktree(kept, false));
  EXPECT_TRUE(fs::exists(kept.path + "/wip.txt"));
  // Only kept remains listed for this data home, and its bytes field is non-zero because the
  // folder holds files.
  EXPECT_EQ(kestrum::list_app_worktrees(data_home("remove")).size(), 1u);
  EXPECT_GT(kestrum::list_app_worktrees(data_home("remove"))[0].bytes, 0u);

  // A folder deleted by hand is no longer there to lose.
  fs::remove_all(kept.path);
  // The dereference expects removal_risk to succeed on a vanished folder, reporting exists as
  // false instead of an error.
  EXPECT_FALSE(kestrum::removal_risk(kept)->exists);
}

TEST(RemoveUnheldWorktree, KeepsABranchWithCommitsNoOtherBranchHas) {
  std::string repo = repository("unheld");
  auto plain = *kestrum::create_worktree(repo, data_home("unheld"), "Plain", "co_zplain1");
  auto own = *kestrum::create_worktree(repo, data_home("unheld"), "Own", "co_zown001");
  test::write_file(own.path + "/own.txt", "own\n");
  git(own.path, {"add", "."});
  git(own.path, {"commit", "-q", "-m", "own"});

  // The listing needs only the data home, not the repository path, and finds both worktrees.
  auto listed = kestrum::list_app_worktrees(data_home("unheld"));
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& worktree : listed) EXPECT_TRUE(worktree.branch == plain.branch || worktree.branch == own.branch);

  // unheld_removal_risk takes just a path and counts the worktree branch's commits that no other
  // branch has: one for own, none for plain.
  EXPECT_EQ(kestrum::unheld_removal_risk(own.path)->unmerged_commits, 1);
  EXPECT_EQ(kestrum::unheld_removal_risk(plain.path)->unmerged_commits, 0);
  // Without force, plain's branch is deleted and own's kept, leaving own's as the only kestrum
  // branch. Both worktrees are gone from the listing afterwards.
  EXPECT_TRUE(kestrum::remove_unheld_worktree(plain.path, false)->branch_deleted);
  EXPECT_FALSE(kestrum::remove_unheld_worktree(own.path, false)->branch_deleted);
  EXPECT_EQ(git(repo, {"for-each-ref", "--format=%(refname:short)", "refs/heads/kestrum"}), own.branch);
  EXPECT_TRUE(kestrum::list_app_worktrees(data_home("unheld")).empty());
}
