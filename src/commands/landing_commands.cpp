// Taking a worktree task's branch home: commit, update, merge, push, pull request.

#include "commands/areas.hpp"
#include "git/landing.hpp"
#include "terminal/tmux.hpp"

namespace kestrum::commands {

namespace {

// Folds an Outcome-or-message into an Answer. A success becomes its JSON through to_json, and a
// failure passes its message on as the error, so update, check and merge all answer in one shape.
Answer outcome_answer(const std::expected<Outcome, std::string>& outcome) {
  return outcome ? ok(to_json(*outcome)) : err(outcome.error());
}

}  // namespace

// Each entry pairs a command name with a false sync flag and a prepare function. Prepare reads and
// checks every argument before any git work and returns the first failing argument's error, so a
// bad call does nothing. Otherwise it returns a closure that holds copies of the checked values
// and does the work when it is called.
Entries landing_commands() {
  return {
      {"commit_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          // The worktree comes from Args already parsed; its path is what commit_changes works in.
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          auto message = args.string("message");
          if (!message) return std::unexpected(message.error());
          // Files is optional, so a call without it still prepares, and whatever it yields is
          // handed to commit_changes as read.
          auto files = args.optional_strings("files");
          if (!files) return std::unexpected(files.error());
          // The init-captures copy the unwrapped values, so the closure no longer depends on args
          // once prepare has returned.
          return [worktree = *worktree, message = *message, files = *files] {
            auto commit = commit_changes(worktree.path, message, files);
            // On success the answer carries the commit under "commit"; a failure's message is
            // passed through unchanged.
            return commit ? ok(Json{{"commit", *commit}}) : err(commit.error());
          };
        }}},
      {"update_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          // Choice yields a position in the list, which the closure tests against 0. For example,
          // "rebase" gives 1, and 1 maps to UpdateMode::Rebase; any name outside the list is
          // refused here.
          auto mode = args.choice("mode", {"merge", "rebase"});
          if (!mode) return std::unexpected(mode.error());
          return [worktree = *worktree, mode = *mode] {
            return outcome_answer(update_from_base(worktree, mode == 0 ? UpdateMode::Merge : UpdateMode::Rebase));
          };
        }}},
      {"check_merge",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          // Only the worktree is needed; check_merge's Outcome goes through outcome_answer like
          // the other git steps.
          return [worktree = *worktree] { return outcome_answer(check_merge(worktree)); };
        }}},
      {"merge_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          // Folder is passed to merge_into_base beside the worktree.
          auto folder = args.string("folder");
          if (!folder) return std::unexpected(folder.error());
          // A different list from update_worktree's: here position 0 is "merge" and 1 is "squash".
          auto mode = args.choice("mode", {"merge", "squash"});
          if (!mode) return std::unexpected(mode.error());
          auto message = args.string("message");
          if (!message) return std::unexpected(message.error());
          return [worktree = *worktree, folder = *folder, mode = *mode, message = *message] {
            // Position 0 picks MergeMode::Commit and anything else picks Squash, so "squash" (1)
            // squashes under the given message.
            return outcome_answer(merge_into_base(worktree, folder, mode == 0 ? MergeMode::Commit : MergeMode::Squash, message));
          };
        }}},
      {"push_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          return [worktree = *worktree] {
            auto remote = push_branch(worktree);
            // On success the answer reports under "remote" what push_branch returned.
            return remote ? ok(Json{{"remote", *remote}}) : err(remote.error());
          };
        }}},
      {"compare_page",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          return [worktree = *worktree] {
            auto page = compare_page(worktree);
            // The page value is sent as it is, not wrapped in an object like the other answers.
            return page ? ok(*page) : err(page.error());
          };
        }}},
      {"pull_request_tool",
       {false,
        [](const Args&, const HostContext&) -> Prepared {
          // No arguments are read, and no error path exists. The answer always carries both flags
          // from pull_request_tool.
          return [] {
            auto tool = pull_request_tool();
            return ok(Json{{"installed", tool.installed}, {"signedIn", tool.signed_in}});
          };
        }}},
      {"create_pull_request",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          auto title = args.string("title");
          // The title is required; the body is not an argument but is built from the branch's
          // commits.
          if (!title) return std::unexpected(title.error());
          return [worktree = *worktree, title = *title] {
            // The body lists the branch's commits.
            auto commits = branch_commits(worktree);
            // If the commits cannot be listed, the pull request is not created and that error is
            // the answer.
            if (!commits) return err(commits.error());
            std::string body;
            // Each subject becomes one bullet line. For example, {"Add x", "Fix y"} gives "- Add
            // x\n- Fix y\n", and an empty list gives an empty body.
            for (const auto& subject : *commits) body += "- " + subject + "\n";
            auto request = create_pull_request(worktree, title, body);
            return request ? ok(to_json(*request)) : err(request.error());
          };
        }}},
      {"read_pull_request",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          // The number is read as unsigned and cast to int when the request is read.
          auto number = args.u32("number");
          if (!number) return std::unexpected(number.error());
          return [worktree = *worktree, number = *number] {
            auto request = read_pull_request(worktree, static_cast<int>(number));
            return request ? ok(to_json(*request)) : err(request.error());
          };
        }}},
  };
}

}  // namespace kestrum::commands
