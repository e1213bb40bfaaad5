#include "git/landing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/process.hpp"
#include "git/workspace_setup.hpp"
#include "terminal/scripts.hpp"
#include "terminal/tmux.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

std::string git(const std::string& folder, std::vector<std::string> args) {
  args.insert(args.begin(), {"git", "-C", folder});
  auto result = kestrum::run_program(args);
  EXPECT_TRUE(result && result->success()) << (result ? result->err : result.error());
  return result ? kestrum::trim(result->out) : "";
}

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void identity() {
  for (auto [key, value] : {std::pair{"GIT_AUTHOR_NAME", "Ada"}, {"GIT_AUTHOR_EMAIL", "ada@example.com"},
                            {"GIT_COMMITTER_NAME", "Ada"}, {"GIT_COMMITTER_EMAIL", "ada@example.com"}})
    setenv(key, value, 1);
}

// A workspace on "main" with a.txt, and a worktree task on its own branch.
struct Task {
  std::string root;
  kestrum::Worktree worktree;
};

Task task(const std::string& name) {
  identity();
  std::string root = test::root() + "/landing/" + name;
  fs::create_directories(root);
  git(root, {"init", "-q", "-b", "main"});
  test::write_file(root + "/a.txt", "one\ntwo\nthree\n");
  git(root, {"add", "."});
  git(root, {"commit", "-q", "-m", "first"});
  auto made = kestrum::create_worktree(root, test::root() + "/landing-data/" + name, "Task " + name, "co_z" + name);
  EXPECT_TRUE(made) << made.error();
  return {root, *made};
}

void commit_file(const std::string& folder, const std::string& file, const std::string& text, const std::string& message) {
  test::write_file(folder + "/" + file, text);
  git(folder, {"add", "--", file});
  git(folder, {"commit", "-q", "-m", message});
}

}  // namespace

TEST(Commit, TakesAllChangesOrOnlyTheChosenFiles) {
  auto [root, worktree] = task("commit");
  test::write_file(worktree.path + "/a.txt", "one\nTWO\nthree\n");
  test::write_file(worktree.path + "/new file.txt", "new\n");
  test::write_file(worktree.path + "/*.txt", "a name that is a pattern\n");

  // Only the chosen one, though another file matches it as a pattern.
  auto chosen = kestrum::commit_changes(worktree.path, "Only the star", std::vector<std::string>{"*.txt"});
  ASSERT_TRUE(chosen) << chosen.error();
  EXPECT_EQ(git(worktree.path, {"show", "--name-only", "--format=%s", "HEAD"}), "Only the star\n\n*.txt");
  EXPECT_EQ(git(worktree.path, {"status", "--porcelain"}), "M a.txt\n?? \"new file.txt\"");

  auto all = kestrum::commit_changes(worktree.path, "The rest", std::nullopt);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(git(worktree.path, {"status", "--porcelain"}), "");
  EXPECT_EQ(git(worktree.path, {"rev-list", "--count", "main..HEAD"}), "2");

  EXPECT_EQ(kestrum::commit_changes(worktree.path, "Nothing", std::nullopt).error(), "There is nothing to commit");
  EXPECT_EQ(kestrum::commit_changes(worktree.path, "  ", std::nullopt).error(), "A commit needs a message");
  EXPECT_EQ(kestrum::commit_changes(worktree.path, "Out", std::vector<std::string>{"../escape"}).error(),
            "expected paths inside the worktree");
}

TEST(UpdateFromBase, MergesOrRebasesAndLeavesAConflictAsGitLeavesIt) {
  for (auto mode : {kestrum::UpdateMode::Merge, kestrum::UpdateMode::Rebase}) {
    const bool merge = mode == kestrum::UpdateMode::Merge;
    auto [root, worktree] = task(merge ? "update-merge" : "update-rebase");
    SCOPED_TRACE(merge ? "merge" : "rebase");
    EXPECT_EQ(kestrum::update_from_base(worktree, mode)->message, "Already up to date with main");

    commit_file(root, "base.txt", "from base\n", "base moves on");
    commit_file(worktree.path, "task.txt", "from task\n", "task works");
    auto clean = kestrum::update_from_base(worktree, mode);
    ASSERT_TRUE(clean) << clean.error();
    EXPECT_TRUE(clean->done) << clean->message;
    EXPECT_TRUE(fs::exists(worktree.path + "/base.txt"));
    EXPECT_EQ(git(worktree.path, {"rev-list", "--count", "HEAD..main"}), "0");

    commit_file(root, "a.txt", "one\nbase\nthree\n", "base edits a");
    commit_file(worktree.path, "a.txt", "one\ntask\nthree\n", "task edits a");
    auto conflict = kestrum::update_from_base(worktree, mode);
    ASSERT_TRUE(conflict) << conflict.error();
    EXPECT_FALSE(conflict->done);
    EXPECT_EQ(conflict->conflicts, std::vector<std::string>{"a.txt"});
    EXPECT_EQ(conflict->message, std::string(merge ? "The merge of main" : "The rebase onto main") + " stopped on conflicts in 1 file");
    // Left for the agent or the user to resolve, as git leaves it.
    EXPECT_NE(read(worktree.path + "/a.txt").find("<<<<<<<"), std::string::npos);
  }
}

TEST(MergeIntoBase, IsCheckedFirstAndDoneOnlyInACleanFolderOnTheBase) {
  auto [root, worktree] = task("merge");
  EXPECT_EQ(kestrum::check_merge(worktree)->message, "Nothing to merge: main has every commit of " + worktree.branch);

  commit_file(worktree.path, "feature.txt", "feature\n", "add feature");
  auto checked = kestrum::check_merge(worktree);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_TRUE(checked->done) << checked->message;

  // A dirty folder: refused, and nothing moves.
  const std::string before = git(root, {"rev-parse", "HEAD"});
  test::write_file(root + "/a.txt", "the user's draft\n");
  auto dirty = kestrum::merge_into_base(worktree, root, kestrum::MergeMode::Commit, "Merge");
  ASSERT_TRUE(dirty) << dirty.error();
  EXPECT_FALSE(dirty->done);
  EXPECT_EQ(dirty->message, "The workspace folder has uncommitted changes: commit or stash them there to merge");
  EXPECT_EQ(git(root, {"rev-parse", "HEAD"}), before);
  EXPECT_EQ(read(root + "/a.txt"), "the user's draft\n");
  git(root, {"checkout", "-q", "--", "a.txt"});

  // On another branch: refused.
  git(root, {"checkout", "-q", "-b", "elsewhere"});
  auto elsewhere = kestrum::merge_into_base(worktree, root, kestrum::MergeMode::Commit, "Merge");
  EXPECT_EQ(elsewhere->message, "The workspace folder is on elsewhere, not on main: check out main there to merge");
  git(root, {"checkout", "-q", "main"});

  // An untracked file of the user's where the merge would write one: git refuses, the file stays.
  test::write_file(root + "/feature.txt", "the user's own\n");
  auto untracked = kestrum::merge_into_base(worktree, root, kestrum::MergeMode::Commit, "Merge");
  EXPECT_FALSE(untracked);
  EXPECT_EQ(read(root + "/feature.txt"), "the user's own\n");
  EXPECT_EQ(git(root, {"rev-parse", "HEAD"}), before);
  fs::remove(root + "/feature.txt");

  auto merged = kestrum::merge_into_base(worktree, root, kestrum::MergeMode::Commit, "Merge the feature");
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_TRUE(merged->done) << merged->message;
  EXPECT_EQ(read(root + "/feature.txt"), "feature\n");
  EXPECT_EQ(git(root, {"log", "-1", "--format=%s %p", "HEAD"}).size(), std::string("Merge the feature ").size() + 7 + 1 + 7);

  // Squash: one commit with one parent.
  commit_file(worktree.path, "second.txt", "more\n", "more work");
  commit_file(worktree.path, "third.txt", "more\n", "even more");
  auto squashed = kestrum::merge_into_base(worktree, root, kestrum::MergeMode::Squash, "Squash the rest");
  ASSERT_TRUE(squashed) << squashed.error();
  EXPECT_TRUE(squashed->done);
  EXPECT_EQ(git(root, {"log", "-1", "--format=%P", "HEAD"}).find(' '), std::string::npos);
  EXPECT_TRUE(fs::exists(root + "/third.txt"));
  EXPECT_EQ(git(root, {"status", "--porcelain"}), "");
}

TEST(MergeIntoBase, NamesTheFilesThatWouldConflictAndChangesNothing) {
  auto [root, worktree] = task("merge-conflict");
  commit_file(root, "a.txt", "base\n", "base edits a");
  commit_file(worktree.path, "a.txt", "task\n", "task edits a");
  auto checked = kestrum::check_merge(worktree);
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_FALSE(checked->done);
  EXPECT_EQ(checked->conflicts, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(checked->message, "Merging into main would conflict in 1 file");

  const std::string before = git(root, {"rev-parse", "HEAD"});
  auto refused = kestrum::merge_into_base(worktree, root, kestrum::MergeMode::Commit, "Merge");
  EXPECT_EQ(refused->conflicts, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(git(root, {"rev-parse", "HEAD"}), before);
  EXPECT_EQ(git(root, {"status", "--porcelain"}), "");
}

TEST(Push, SetsTheUpstreamAndShowsGitsRefusal) {
  auto [root, worktree] = task("push");
  EXPECT_EQ(kestrum::push_branch(worktree).error(), "The repository has no remote to push to");
  const std::string bare = test::root() + "/landing/push-remote.git";
  git(test::root(), {"init", "-q", "--bare", bare});
  git(root, {"remote", "add", "origin", bare});
  commit_file(worktree.path, "pushed.txt", "x\n", "to push");

  auto pushed = kestrum::push_branch(worktree);
  ASSERT_TRUE(pushed) << pushed.error();
  EXPECT_EQ(*pushed, "origin");
  EXPECT_EQ(git(bare, {"rev-parse", worktree.branch}), git(worktree.path, {"rev-parse", "HEAD"}));
  EXPECT_EQ(git(worktree.path, {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/" + worktree.branch);

  // Someone else moved the branch on the remote: git's refusal, as it comes.
  commit_file(root, "theirs.txt", "theirs\n", "someone else's");
  git(root, {"push", "-q", "-f", "origin", "refs/heads/main:refs/heads/" + worktree.branch});
  commit_file(worktree.path, "mine.txt", "mine\n", "mine");
  auto refused = kestrum::push_branch(worktree);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("rejected"), std::string::npos) << refused.error();
}

TEST(ComparePage, IsTheForgesAddressForGitHubGitLabAndBitbucket) {
  for (auto [url, address] : std::initializer_list<std::pair<const char*, const char*>>{
           {"git@github.com:ada/engine.git", "https://github.com/ada/engine"},
           {"https://github.com/ada/engine", "https://github.com/ada/engine"},
           {"ssh://git@github.com/ada/engine.git", "https://github.com/ada/engine"},
           {"https://ada:token@gitlab.com/group/sub/engine.git", "https://gitlab.com/group/sub/engine"},
           {"git@bitbucket.org:ada/engine.git", "https://bitbucket.org/ada/engine"}})
    EXPECT_EQ(kestrum::forge_address(url), address) << url;
  for (const char* url : {"/srv/git/engine.git", "git@example.com:ada/engine.git", "https://github.com/ada",
                          "https://github.com/ada/../x", "https://github.com/ada/en\"gine"})
    EXPECT_EQ(kestrum::forge_address(url), std::nullopt) << url;

  auto [root, worktree] = task("compare");
  git(root, {"remote", "add", "origin", "git@github.com:ada/engine.git"});
  EXPECT_EQ(*kestrum::compare_page(worktree),
            "https://github.com/ada/engine/compare/main..." + worktree.branch + "?expand=1");
  git(root, {"remote", "set-url", "origin", "/srv/git/engine.git"});
  EXPECT_EQ(kestrum::compare_page(worktree).error(), "The remote origin is not on GitHub, GitLab or Bitbucket");
}

TEST(PullRequest, IsCreatedAndReadThroughGh) {
  auto [root, worktree] = task("pr");
  commit_file(worktree.path, "one.txt", "1\n", "First change");
  commit_file(worktree.path, "two.txt", "2\n", "Second change");
  EXPECT_EQ(*kestrum::branch_commits(worktree), (std::vector<std::string>{"First change", "Second change"}));

  // A stand-in gh on this process's PATH: it records its arguments and folder and answers as gh does.
  const std::string bin = test::root() + "/gh-bin", log = test::root() + "/gh.log";
  fs::create_directories(bin);
  test::make_executable(bin + "/gh", "#!/bin/sh\n"
                                     "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; } >> '" + log + "'\n"
                                     "case \"$1 $2\" in\n"
                                     "  'auth status') exit 0 ;;\n"
                                     "  'pr create') echo 'https://github.com/ada/engine/pull/7' ;;\n"
                                     "  'pr view') echo '{\"number\":7,\"url\":\"https://github.com/ada/engine/pull/7\",\"state\":\"OPEN\",\"isDraft\":false,"
                                     "\"statusCheckRollup\":[{\"__typename\":\"CheckRun\",\"status\":\"IN_PROGRESS\",\"conclusion\":\"\"}]}' ;;\n"
                                     "esac\n");
  const std::string path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  EXPECT_TRUE(kestrum::pull_request_tool().signed_in);
  auto made = kestrum::create_pull_request(worktree, "Task pr", "- First change\n- Second change");
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(made->number, 7);
  EXPECT_EQ(made->state, "open");
  EXPECT_EQ(made->checks, "running");
  EXPECT_NE(read(log).find(worktree.path + "\npr\ncreate\n--title\nTask pr\n--body\n- First change\n- Second change\n--base\nmain\n--head\n" +
                           worktree.branch + "\n--"),
            std::string::npos)
      << read(log);
}

TEST(PullRequest, StateAndChecksAreReadFromGhsAnswer) {
  auto read_view = [](const char* text) { return *kestrum::pull_request_from_gh(kestrum::Json::parse(text)); };
  auto base = [](std::string rest) {
    return "{\"number\":3,\"url\":\"u\",\"state\":" + rest + "}";
  };
  for (auto [view, state, checks] : std::initializer_list<std::tuple<std::string, const char*, const char*>>{
           {base("\"OPEN\",\"isDraft\":true"), "draft", "none"},
           {base("\"MERGED\",\"statusCheckRollup\":[{\"status\":\"COMPLETED\",\"conclusion\":\"SUCCESS\"}]"), "merged", "passing"},
           {base("\"CLOSED\",\"statusCheckRollup\":[{\"status\":\"COMPLETED\",\"conclusion\":\"SUCCESS\"},{\"status\":\"COMPLETED\",\"conclusion\":\"FAILURE\"}]"), "closed", "failing"},
           {base("\"OPEN\",\"statusCheckRollup\":[{\"state\":\"SUCCESS\"},{\"state\":\"PENDING\"}]"), "open", "running"},
           {base("\"OPEN\",\"statusCheckRollup\":[{\"state\":\"ERROR\"},{\"state\":\"PENDING\"}]"), "open", "failing"}}) {
    auto request = read_view(view.c_str());
    EXPECT_EQ(request.state, state) << view;
    EXPECT_EQ(request.checks, checks) << view;
  }
  EXPECT_FALSE(kestrum::pull_request_from_gh(kestrum::Json::parse("{\"state\":\"OPEN\"}")));
}

TEST(RepositoryScripts, AreReadOrRefusedWithTheFileAndTheFault) {
  const std::string folder = test::root() + "/scripts-config";
  fs::create_directories(folder + "/.kestrum");
  EXPECT_EQ(*kestrum::read_repository_scripts(test::root() + "/nowhere"), std::nullopt);
  const std::string file = folder + "/.kestrum/config.json";
  for (auto [text, fault] : std::initializer_list<std::pair<const char*, const char*>>{
           {"{\"setup\": 3}", "`setup` must be a string"},
           {"{\"copy\": \".env\"}", "`copy` must be a list of patterns"},
           {"{\"copy\": [\".env\", 1]}", "`copy` must be a list of patterns"},
           {"[\"setup\"]", "expected an object"},
           {"{\"run\": \"a\", \"run\": \"b\"}", nullptr},
           {"{\"setup\": ", nullptr}}) {
    test::write_file(file, text);
    auto read = kestrum::read_repository_scripts(folder);
    ASSERT_FALSE(read) << text;
    EXPECT_TRUE(read.error().starts_with(file + ": ")) << read.error();
    if (fault) {
      EXPECT_EQ(read.error(), file + ": " + fault);
    }
  }
  test::write_file(file, "{\"setup\": \"npm ci\", \"teardown\": \"\", \"copy\": [\".env*\"]}");
  auto read = kestrum::read_repository_scripts(folder);
  ASSERT_TRUE(read && *read) << (read ? "none" : read.error());
  EXPECT_EQ(**read, (kestrum::WorkspaceScripts{"npm ci", std::nullopt, std::nullopt, {".env*"}}));
}

TEST(CopyIgnoredFiles, CopiesWhatThePatternsPickAndNeverOverwrites) {
  auto [root, worktree] = task("copy");
  test::write_file(root + "/.gitignore", ".env*\nsecrets/\nbuild/\n");
  git(root, {"add", ".gitignore"});
  git(root, {"commit", "-q", "-m", "ignore"});
  test::write_file(root + "/.env", "KEY=1\n");
  test::write_file(root + "/.env.local", "LOCAL=1\n");
  fs::create_directories(root + "/secrets/deep");
  fs::create_directories(root + "/build");
  test::write_file(root + "/secrets/deep/key.pem", "pem\n");
  test::write_file(root + "/build/out.o", "binary\n");
  test::write_file(worktree.path + "/.env.local", "the worktree's own\n");

  auto copied = kestrum::copy_ignored_files(root, worktree.path, {".env*", "secrets/", "--all"});
  ASSERT_TRUE(copied) << copied.error();
  std::sort(copied->begin(), copied->end());
  EXPECT_EQ(*copied, (std::vector<std::string>{".env", "secrets/deep/key.pem"}));
  EXPECT_EQ(read(worktree.path + "/.env"), "KEY=1\n");
  EXPECT_EQ(read(worktree.path + "/.env.local"), "the worktree's own\n");
  EXPECT_FALSE(fs::exists(worktree.path + "/build/out.o"));
}

TEST(PasteToSession, ReachesTheProgramWholeAndPressesEnter) {
  const std::string folder = test::root() + "/pasted";
  fs::create_directories(folder);
  test::start_session("paste-target", folder);
  ASSERT_TRUE(test::eventually([] { return kestrum::trim(*kestrum::capture_pane("paste-target")) != ""; }));
  // Two lines and a ";" at the end arrive as typed text, not as commands of tmux or the shell.
  ASSERT_TRUE(kestrum::paste_into_session("paste-target", "cat > got <<'EOF'\nfix a.txt; b.txt;\nEOF"));
  ASSERT_TRUE(test::eventually([&] { return read(folder + "/got") == "fix a.txt; b.txt;\n"; }));
  EXPECT_FALSE(kestrum::paste_into_session("no-such-session", "x"));
  (void)kestrum::kill_tmux_session("paste-target");
}

TEST(Scripts, RunInTmuxThroughTheLoginShellWithTheirVariables) {
  const std::string cwd = test::root() + "/script folder";
  fs::create_directories(cwd);
  // The command ends in ";", which tmux would read as the end of a command.
  kestrum::ScriptStart setup{"co_zScript-setup", cwd, "echo \"$KESTRUM_PORT $KESTRUM_TASK_NAME\" > marker; pwd >> marker; exit 3;",
                             {{"KESTRUM_PORT", "3100"}, {"KESTRUM_TASK_NAME", "Fix #1; now"}}};
  auto ended = kestrum::run_script_to_end(setup, std::chrono::seconds(30));
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_TRUE(ended->exists);
  EXPECT_FALSE(ended->running);
  EXPECT_EQ(ended->exit_code, 3);
  EXPECT_EQ(read(cwd + "/marker"), "3100 Fix #1; now\n" + cwd + "\n");
  // The pane stays with the script's status until the session is ended.
  EXPECT_EQ(kestrum::script_state("co_zScript-setup").exit_code, 3);
  // Run again in the session still there: its pane runs the script anew.
  ASSERT_TRUE(kestrum::start_script({"co_zScript-setup", cwd, "echo \"again $KESTRUM_PORT\" > again", {{"KESTRUM_PORT", "3110"}}}));
  ASSERT_TRUE(test::eventually([] { return kestrum::script_state("co_zScript-setup").exit_code == 0; }));
  EXPECT_EQ(read(cwd + "/again"), "again 3110\n");

  kestrum::ScriptStart run{"co_zScript-run", cwd, "exec sleep 600", {}};
  ASSERT_TRUE(kestrum::start_script(run));
  EXPECT_TRUE(kestrum::script_state("co_zScript-run").running);
  kestrum::stop_script("co_zScript-run");
  EXPECT_FALSE(kestrum::script_state("co_zScript-run").exists);

  auto cut = kestrum::run_script_to_end({"co_zScript-hang", cwd, "exec sleep 600", {}}, std::chrono::milliseconds(300));
  ASSERT_FALSE(cut);
  EXPECT_FALSE(kestrum::script_state("co_zScript-hang").exists);
  kestrum::stop_script("co_zScript-setup");
}
