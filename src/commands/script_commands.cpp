// A workspace's setup, run and teardown scripts around its worktree tasks.

#include <algorithm>
#include <cctype>

#include "commands/areas.hpp"
#include "git/workspace_setup.hpp"
#include "terminal/scripts.hpp"
#include "terminal/tmux.hpp"

namespace kestrum::commands {

namespace {

// A teardown that hangs does not hold up the removal the user asked for for long.
constexpr auto TEARDOWN_LIMIT = std::chrono::seconds(120);

// The task a script runs for, as the page names it.
struct ScriptTask {
  // Also exported to the scripts as KESTRUM_ROOT_PATH and read for the repository's own script
  // file.
  std::string folder;  // the workspace's own folder
  Worktree worktree;
  // Checked by task_id; it prefixes every session name built by session_of.
  std::string id;
  std::string name;
  // Defaults to 0 but is always set from the required "port" argument; it reaches scripts as the
  // text of KESTRUM_PORT.
  std::uint32_t port = 0;
  // Scripts from the page's settings, used only when the repository has no file of its own.
  WorkspaceScripts settings;
};

// Task ids name tmux sessions: only letters, digits, "_" and "-".
std::expected<std::string, std::string> task_id(const Args& args) {
  auto id = args.string("taskId");
  // A read failure is returned as it is, since it already has the return type.
  if (!id) return id;
  // An empty id is refused as well. The cast to unsigned char keeps isalnum defined for bytes
  // above 127. For example, "fix-42" passes and "fix 42" fails.
  if (id->empty() || !std::ranges::all_of(*id, [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; }))
    return std::unexpected("invalid args `taskId`: expected letters, digits, _ and -");
  return id;
}

// Reads the arguments in a fixed order, and the first one missing or malformed is the error. On
// success every field is set.
std::expected<ScriptTask, std::string> script_task(const Args& args) {
  ScriptTask task;
  auto folder = args.string("folder");
  if (!folder) return std::unexpected(folder.error());
  auto worktree = args.worktree("worktree");
  if (!worktree) return std::unexpected(worktree.error());
  auto id = task_id(args);
  if (!id) return std::unexpected(id.error());
  auto name = args.string("taskName");
  if (!name) return std::unexpected(name.error());
  auto port = args.u32("port");
  if (!port) return std::unexpected(port.error());
  auto settings = args.scripts("settings");
  if (!settings) return std::unexpected(settings.error());
  return ScriptTask{*folder, *worktree, *id, *name, *port, *settings};
}

// The repository's own file where it has one, else the workspace's settings.
std::expected<WorkspaceScripts, std::string> scripts_of(const ScriptTask& task) {
  // The read gives an error, no file, or a file's scripts. An unreadable file stops the caller
  // rather than falling back.
  auto repository = read_repository_scripts(task.folder);
  if (!repository) return std::unexpected(repository.error());
  // When there is no file, value_or returns the settings from the arguments.
  return repository->value_or(task.settings);
}

// Task "t1" and kind "run" give session "t1-run". Starting, stopping and state checks all find a
// script by this name.
std::string session_of(const std::string& task, const std::string& kind) { return task + "-" + kind; }

ScriptStart start_of(const ScriptTask& task, const std::string& kind, const std::string& command) {
  // The script runs in the worktree under its task's session, with the five KESTRUM_ variables
  // describing the task.
  return {session_of(task.id, kind), task.worktree.path, command,
          EnvMap{{"KESTRUM_ROOT_PATH", task.folder},
                 {"KESTRUM_WORKTREE_PATH", task.worktree.path},
                 {"KESTRUM_TASK_NAME", task.name},
                 {"KESTRUM_BRANCH", task.worktree.branch},
                 {"KESTRUM_PORT", std::to_string(task.port)}}};
}

// Positions 0 and 1 are setup and run, and anything else is teardown, matching KINDS. The result
// refers into scripts, which must outlive it.
const std::optional<std::string>& command_of(const WorkspaceScripts& scripts, std::size_t kind) {
  return kind == 0 ? scripts.setup : kind == 1 ? scripts.run : scripts.teardown;
}

// Its order must match command_of and the choice lists {"setup", "run"} so a position names the
// right script.
constexpr const char* KINDS[] = {"setup", "run", "teardown"};

}  // namespace

Entries script_commands() {
  return {
      {"workspace_scripts",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto folder = args.string("folder");
          if (!folder) return std::unexpected(folder.error());
          return [folder = *folder] {
            auto read = read_repository_scripts(folder);
            // Always answers ok. A read failure fills "error", a present file fills "scripts", and
            // with no file both stay null while "file" still names the path looked for.
            Json answer{{"file", folder + "/.kestrum/config.json"}, {"scripts", nullptr}, {"error", nullptr}};
            if (!read) answer["error"] = read.error();
            else if (*read) answer["scripts"] = to_json(**read);
            return ok(std::move(answer));
          };
        }}},
      {"setup_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto task = script_task(args);
          if (!task) return std::unexpected(task.error());
          return [task = *task] {
            auto scripts = scripts_of(task);
            if (!scripts) return err(scripts.error());
            // Ignored files are copied whether or not there is a setup script; a copy failure
            // stops before any script starts.
            auto copied = copy_ignored_files(task.folder, task.worktree.path, scripts->copy);
            if (!copied) return err(copied.error());
            // With no setup script the copy still counts, and "started" is false.
            if (!scripts->setup) return ok(Json{{"copied", *copied}, {"started", false}});
            auto started = start_script(start_of(task, "setup", *scripts->setup));
            if (!started) return err(started.error());
            return ok(Json{{"copied", *copied}, {"started", true}});
          };
        }}},
      {"start_task_script",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto task = script_task(args);
          if (!task) return std::unexpected(task.error());
          // Teardown cannot be chosen here, so the position indexes KINDS and command_of within
          // setup and run.
          auto kind = args.choice("kind", {"setup", "run"});
          if (!kind) return std::unexpected(kind.error());
          return [task = *task, kind = *kind] {
            auto scripts = scripts_of(task);
            if (!scripts) return err(scripts.error());
            const auto& command = command_of(*scripts, kind);
            // For example, kind 1 with no run script answers "The workspace has no run script".
            if (!command) return err(std::string("The workspace has no ") + KINDS[kind] + " script");
            auto started = start_script(start_of(task, KINDS[kind], *command));
            return started ? ok(nullptr) : err(started.error());
          };
        }}},
      {"task_scripts",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto id = task_id(args);
          if (!id) return std::unexpected(id.error());
          return [id = *id] {
            // Only the setup and run sessions are reported, found by name alone, so no folder or
            // settings are needed.
            return ok(Json{{"setup", to_json(script_state(session_of(id, "setup")))},
                           {"run", to_json(script_state(session_of(id, "run")))}});
          };
        }}},
      {"stop_task_script",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto id = task_id(args);
          if (!id) return std::unexpected(id.error());
          auto kind = args.choice("kind", {"setup", "run"});
          if (!kind) return std::unexpected(kind.error());
          return [id = *id, kind = *kind] {
            // Whatever stop_script returns is ignored, and the answer is always null.
            stop_script(session_of(id, KINDS[kind]));
            return ok(nullptr);
          };
        }}},
      {"teardown_worktree",
       {false,
        [](const Args& args, const HostContext&) -> Prepared {
          auto task = script_task(args);
          if (!task) return std::unexpected(task.error());
          return [task = *task] {
            // The task's scripts end with it.
            stop_script(session_of(task.id, "run"));
            stop_script(session_of(task.id, "setup"));
            auto scripts = scripts_of(task);
            // A failed script read is reported inside an ok answer, so the removal the page asked
            // for is not blocked.
            if (!scripts) return ok(Json{{"ran", false}, {"exitCode", nullptr}, {"error", scripts.error()}});
            if (!scripts->teardown) return ok(Json{{"ran", false}, {"exitCode", nullptr}, {"error", nullptr}});
            auto start = start_of(task, "teardown", *scripts->teardown);
            // Waits for the script to finish, but for no longer than TEARDOWN_LIMIT.
            auto ended = run_script_to_end(start, TEARDOWN_LIMIT);
            // What it printed goes with its status: its session ends here.
            std::string output = ended ? trim(capture_pane(start.session).value_or("")) : "";
            stop_script(start.session);
            // A run that did not end cleanly still reports ran true, with no exit code and empty
            // output.
            if (!ended) return ok(Json{{"ran", true}, {"exitCode", nullptr}, {"error", ended.error()}, {"output", ""}});
            return ok(Json{{"ran", true},
                           {"exitCode", ended->exit_code ? Json(*ended->exit_code) : Json(nullptr)},
                           {"error", nullptr},
                           {"output", output}});
          };
        }}},
  };
}

}  // namespace kestrum::commands
