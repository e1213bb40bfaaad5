// Repositories and the tasks' worktrees.

#include "commands/areas.hpp"

namespace kestrum::commands {

Entries git_commands() {
  return {
      {"git_repository",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto folder = args.string("folder");
          if (!folder) return std::unexpected(folder.error());
          return [folder = *folder] {
            auto found = find_repository(folder);
            if (!found) return err(found.error());
            // A missing branch is sent as JSON null, so the key is always present.
            return ok(Json{{"top", found->top}, {"head", found->head}, {"branch", found->branch ? Json(*found->branch) : Json(nullptr)}});
          };
        }}},
      {"create_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto folder = args.string("folder");
          if (!folder) return std::unexpected(folder.error());
          auto name = args.string("taskName");
          if (!name) return std::unexpected(name.error());
          auto id = args.string("taskId");
          if (!id) return std::unexpected(id.error());
          return [folder = *folder, name = *name, id = *id] {
            // The worktree is made under user_data_home(), the same base that list_app_worktrees
            // scans and that Args::app_worktree checks against.
            auto made = create_worktree(folder, user_data_home(), name, id);
            return made ? ok(to_json(*made)) : err(made.error());
          };
        }}},
      {"worktree_changes",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          return [worktree = *worktree] {
            // A folder deleted by hand is news for the task, not a failure.
            std::error_code error;
            // The error_code overload keeps a failed check from throwing. Any failure, or a path
            // that is not a folder, answers exists false with an empty file list instead of an
            // error.
            if (!std::filesystem::is_directory(worktree.path, error)) return ok(Json{{"exists", false}, {"files", Json::array()}});
            // Changes are measured against the worktree's recorded base commit, not its current
            // head.
            auto changes = worktree_changes(worktree.path, worktree.base_commit);
            if (!changes) return err(changes.error());
            Json files = Json::array();
            for (const auto& file : *changes) files.push_back(to_json(file));
            return ok(Json{{"exists", true}, {"files", std::move(files)}});
          };
        }}},
      {"worktree_file_diff",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          auto file = args.changed_file("file");
          if (!file) return std::unexpected(file.error());
          return [worktree = *worktree, file = *file] {
            // The diff is capped at 524288 bytes (512 KiB); the answer's truncated flag tells the
            // page when the text was cut.
            constexpr std::size_t DIFF_LIMIT = 512 * 1024;
            auto diff = worktree_file_diff(worktree.path, worktree.base_commit, file, DIFF_LIMIT);
            if (!diff) return err(diff.error());
            return ok(Json{{"text", diff->text}, {"truncated", diff->truncated}, {"binary", diff->binary}});
          };
        }}},
      {"worktree_removal_risk",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          return [worktree = *worktree] {
            // This reports what removing this worktree would lose, using the same exists,
            // uncommittedFiles and unmergedCommits fields as unheld_worktree_risk.
            auto risk = removal_risk(worktree);
            if (!risk) return err(risk.error());
            return ok(Json{{"exists", risk->exists},
                           {"uncommittedFiles", risk->uncommitted_files},
                           {"unmergedCommits", risk->unmerged_commits}});
          };
        }}},
      {"remove_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto worktree = args.worktree("worktree");
          if (!worktree) return std::unexpected(worktree.error());
          // An absent or null force reads as false.
          auto force = args.optional_flag("force");
          if (!force) return std::unexpected(force.error());
          return [worktree = *worktree, force = *force] {
            auto removed = remove_worktree(worktree, force);
            // The answer says whether the worktree's branch was deleted along with the folder.
            return removed ? ok(Json{{"branchDeleted", removed->branch_deleted}}) : err(removed.error());
          };
        }}},
      {"list_app_worktrees",
       {false,
        [](const Args&, const HostContext&) -> Prepared {
          return [] {
            Json kept = Json::array();
            // Each worktree found under the user data home is listed with its size in bytes and
            // its branch, or null when it has none.
            for (const auto& worktree : list_app_worktrees(user_data_home()))
              kept.push_back(Json{{"path", worktree.path},
                                  {"bytes", worktree.bytes},
                                  {"branch", worktree.branch ? Json(*worktree.branch) : Json(nullptr)}});
            return ok(std::move(kept));
          };
        }}},
      {"unheld_worktree_risk",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          // Only paths inside the app's worktree root pass this check. For example,
          // "<home>/kestrum/worktrees/t1" is accepted. The root itself,
          // "<home>/kestrum/worktrees/", is refused on length, and
          // "<home>/kestrum/worktrees/a/../b" is refused for its "/../".
          auto path = args.app_worktree("path");
          if (!path) return std::unexpected(path.error());
          return [path = *path] {
            // The path is checked by itself here, with no Worktree record naming a base commit.
            auto risk = unheld_removal_risk(path);
            if (!risk) return err(risk.error());
            return ok(Json{{"exists", risk->exists},
                           {"uncommittedFiles", risk->uncommitted_files},
                           {"unmergedCommits", risk->unmerged_commits}});
          };
        }}},
      {"remove_unheld_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          // The same root check as above guards the removal, so a call cannot name any folder
          // outside the app's worktrees.
          auto path = args.app_worktree("path");
          if (!path) return std::unexpected(path.error());
          auto force = args.optional_flag("force");
          if (!force) return std::unexpected(force.error());
          return [path = *path, force = *force] {
            // The force flag is passed through unchanged. The reply has the same branchDeleted
            // shape as remove_worktree.
            auto removed = remove_unheld_worktree(path, force);
            return removed ? ok(Json{{"branchDeleted", removed->branch_deleted}}) : err(removed.error());
          };
        }}},
  };
}

}  // namespace kestrum::commands
