/*
 * Checks Store against real SQLite files. The tests cover the file's permissions, WAL mode and
 * schema version, tree order across reopening with a change event for each write, and text kept
 * exactly as written. They also cover refusals that write nothing, ids chosen by the caller with
 * an origin, a one-time import, the id format, refusal of files the store cannot use, deep
 * integrity checks, a lock against a second process, full disks, kills during writes, and
 * migration from earlier schema steps. Helpers give each test a fresh folder, read file bytes raw,
 * query SQLite on a connection of their own, build a small tree, and run code in forked children.
 */
#include "store/store.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "test_support.hpp"

namespace fs = std::filesystem;
using kestrum::Json;
using kestrum::RecordKind;
using kestrum::Store;

namespace {

// Incremented by each fresh_path, so every test in a run gets its own folder.
int counter = 0;

// A database path in a folder of its own, not yet made.
std::string fresh_path() { return test::root() + "/store-" + std::to_string(++counter) + "/kestrum/kestrum.db"; }

// A failed open is recorded as a test failure, and the caller receives null.
std::unique_ptr<Store> open_store(const std::string& path) {
  auto store = Store::open(path);
  EXPECT_TRUE(store) << (store ? "" : store.error());
  return store ? std::move(*store) : nullptr;
}

// Reads the whole file as bytes, so tests can check that a refused or checked file is left
// unchanged.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Asks SQLite itself, on a connection of the test's own.
std::string query_one(const std::string& path, const std::string& sql) {
  // Opens read-only, apart from the store's own connection, and returns the first column of the
  // first row. It gives "<error>" when the statement fails or returns no row, and "" for NULL.
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string answer = "<error>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    auto text = sqlite3_column_text(statement, 0);
    answer = text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return answer;
}

// Creates the file if it is absent. Because the ASSERTs are in a void function, a failure returns
// from this helper only, not from the calling test.
void raw_exec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The initials are the first character of the name. For "api" they are "a", as the first change
// event below expects.
Json workspace(const std::string& name) { return {{"name", name}, {"initials", name.substr(0, 1)}, {"path", "/p/" + name}}; }

// A workspace with one task of one terminal agent; answers the three ids.
struct Made {
  std::string workspace, task, agent;
};
// create_task makes the task and its first agent in one call, so all three ids come from two
// answers.
Made make_tree(Store& store, const std::string& name = "api") {
  auto ws = store.append_workspace(workspace(name));
  EXPECT_TRUE(ws);
  auto task = store.create_task((*ws)["id"], {{"name", "Fix"}, {"type", "local"}}, {{"type", "terminal"}});
  EXPECT_TRUE(task);
  return {(*ws)["id"], (*task)["id"], (*task)["agents"][0]["id"]};
}

// Runs `child` in a forked process, which ends with its answer as status.
int in_child(const std::function<int()>& child) {
  pid_t pid = fork();
  if (pid == 0) _exit(child());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(Store, MakesItsFilePrivateInWalModeWithEveryFieldAsAColumn) {
  auto path = fresh_path();
  auto store = open_store(path);
  ASSERT_TRUE(store);
  // The file must be readable and writable by its owner only (0600), and the folder must be 0700.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(query_one(path, "PRAGMA journal_mode"), "wal");
  // A user_version equal to the number of migrations means every migration has run.
  EXPECT_EQ(query_one(path, "PRAGMA user_version"), std::to_string(kestrum::migrations().size()));
  // Every field the store reads and writes has its column.
  for (auto [kind, table] : {std::pair{RecordKind::workspace, "workspaces"}, {RecordKind::task, "tasks"},
                             {RecordKind::agent, "agents"}})
    for (const auto& field : kestrum::fields_of(kind))
      EXPECT_EQ(query_one(path, "SELECT count(*) FROM pragma_table_info('" + std::string(table) + "') WHERE name = '" +
                                    std::string(field.name) + "'"),
                "1")
          << table << "." << field.name;
  auto tree = store->tree();
  ASSERT_TRUE(tree);
  EXPECT_EQ((*tree)["workspaces"], Json::array());
  // A new file already has an installation id and no workspaces.
  EXPECT_TRUE(kestrum::valid_record_id((*tree)["installationId"].get<std::string>()));
}

TEST(Store, KeepsTheTreeInListOrderAcrossReopeningAndReportsEachChange) {
  auto path = fresh_path();
  std::string installation;
  Made first, second;
  std::vector<Json> changes;
  {
    auto store = open_store(path);
    ASSERT_TRUE(store);
    store->set_listener([&](const Json& change) { changes.push_back(change); });
    first = make_tree(*store, "api");
    second = make_tree(*store, "web");
    auto agent = store->append_agent(first.task, {{"name", "Reviewer"}, {"type", "claude-code-cli"},
                                                  {"firstPrompt", "Review the diff"}});
    ASSERT_TRUE(agent);
    ASSERT_TRUE(store->rename_workspace(second.workspace, "Website", "W"));
    ASSERT_TRUE(store->archive(RecordKind::task, second.task));
    ASSERT_TRUE(store->archive(RecordKind::agent, first.agent));
    ASSERT_TRUE(store->restore(RecordKind::agent, first.agent));
    ASSERT_TRUE(store->set_fields(RecordKind::agent, (*agent)["id"], {{"conversationId", "c-1"}, {"firstPrompt", nullptr}}));
    ASSERT_TRUE(store->set_fields(RecordKind::task, first.task,
                                  {{"type", "worktree"}, {"worktreePath", "/w"}, {"worktreeBranch", "kestrum/fix"}}));
    installation = (*store->tree())["installationId"];
  }
  // Eleven changes are counted as follows. 0–3 are the two workspaces, each with its task. 4 is
  // the appended agent. 5 is the rename. 6–8 are the two archives and the restore. 9 and 10 are
  // the two sets.
  ASSERT_EQ(changes.size(), 11u);
  // An append carries a null parentId for a workspace, and its record comes with an empty tasks
  // list.
  EXPECT_EQ(changes[0], Json({{"op", "append"}, {"kind", "workspace"}, {"parentId", nullptr},
                              {"record", {{"id", first.workspace}, {"name", "api"}, {"initials", "a"}, {"path", "/p/api"}, {"tasks", Json::array()}}}}));
  EXPECT_EQ(changes[1]["record"]["agents"][0]["id"], first.agent);
  // A set change lists only the fields given, and a null value clears that field.
  EXPECT_EQ(changes[9], Json({{"op", "set"}, {"kind", "agent"}, {"id", changes[4]["record"]["id"]},
                              {"fields", {{"conversationId", "c-1"}, {"firstPrompt", nullptr}}}}));

  auto store = open_store(path);
  ASSERT_TRUE(store);
  auto tree = *store->tree();
  EXPECT_EQ(tree["installationId"], installation);
  ASSERT_EQ(tree["workspaces"].size(), 2u);
  const Json& api = tree["workspaces"][0];
  const Json& web = tree["workspaces"][1];
  EXPECT_EQ(api["id"], first.workspace);
  EXPECT_EQ(web["name"], "Website");
  EXPECT_EQ(web["initials"], "W");
  EXPECT_TRUE(web["tasks"][0]["archivedAt"].is_number_integer());
  const Json& task = api["tasks"][0];
  // Fields that are unset are left out entirely. The restored agent has no archivedAt, the cleared
  // firstPrompt is gone, and the task keeps its name "Fix".
  EXPECT_EQ(task, Json({{"id", first.task}, {"name", "Fix"}, {"type", "worktree"}, {"worktreePath", "/w"},
                        {"worktreeBranch", "kestrum/fix"},
                        {"agents", {{{"id", first.agent}, {"type", "terminal"}},
                                    {{"id", changes[4]["record"]["id"]}, {"name", "Reviewer"},
                                     {"type", "claude-code-cli"}, {"conversationId", "c-1"}}}}}));
}

TEST(Store, ReadsBackTextOfEveryKindOfCharacterAsWritten) {
  auto store = open_store(fresh_path());
  ASSERT_TRUE(store);
  // The name mixes quotes, backslashes, a newline, a tab, control characters, DEL, non-ASCII text,
  // an emoji and "</script>".
  const std::string name = "say \"hi\" \\ C:\\x\n\ttab \x01\x1f\x7f \u00fc \U0001F642 </script>";
  auto workspace = store->append_workspace({{"name", name}, {"initials", "\""}, {"path", "/p/\\"}});
  ASSERT_TRUE(workspace);
  ASSERT_TRUE(store->append_workspace({{"name", "empty"}, {"initials", "e"}, {"path", "/e"}}));
  // tree_text must parse to exactly what tree() answers.
  auto text = store->tree_text();
  ASSERT_TRUE(text);
  Json tree = Json::parse(*text);
  EXPECT_EQ(tree, *store->tree());
  EXPECT_EQ(tree["workspaces"][0]["name"], name);
  EXPECT_EQ(tree["workspaces"][0]["initials"], "\"");
  EXPECT_EQ(tree["workspaces"][0]["path"], "/p/\\");
  EXPECT_EQ(tree["workspaces"][1]["tasks"], Json::array());
}

TEST(Store, RefusesBadWritesNamingTheKeyAndWritesNothing) {
  auto path = fresh_path();
  auto store = open_store(path);
  ASSERT_TRUE(store);
  Made made = make_tree(*store);
  auto before = *store->tree();
  // The listener counts changes, and no refused write may report one.
  int reported = 0;
  store->set_listener([&](const Json&) { ++reported; });

  struct Case {
    const char* what;
    std::function<kestrum::StoreResult<void>()> write;
    const char* key;
  };
  // Reduces a result that carries a value to a void one, keeping its error, so all the cases share
  // one type.
  auto as_void = [](auto result) -> kestrum::StoreResult<void> {
    if (!result) return std::unexpected(result.error());
    return {};
  };
  // Each case must fail with exactly this key in its error. "half a good set" shows a set is
  // refused whole: the valid name is not applied either, which the tree comparison below confirms.
  std::vector<Case> cases{
      {"workspace without a path", [&] { return as_void(store->append_workspace({{"name", "x"}, {"initials", "X"}})); }, "workspace.path"},
      {"workspace not an object", [&] { return as_void(store->append_workspace(Json::array())); }, "workspace"},
      {"name of the wrong type", [&] { return as_void(store->append_workspace({{"name", 3}, {"initials", "X"}, {"path", "/"}})); }, "workspace.name"},
      {"an id given by the caller", [&] { return as_void(store->append_workspace({{"id", "w_x"}, {"name", "x"}, {"initials", "X"}, {"path", "/"}})); }, "workspace.id"},
      {"an id already used", [&] { return as_void(store->append_agent(made.task, {{"id", made.agent}, {"type", "terminal"}})); }, "agent.id"},
      {"an id of another kind", [&] { return as_void(store->create_task(made.workspace, {{"id", made.agent}, {"type", "local"}}, {{"type", "terminal"}})); }, "task.id"},
      {"task in an unknown workspace", [&] { return as_void(store->create_task("w_missing", {{"type", "local"}}, {{"type", "terminal"}})); }, "workspaceId"},
      {"task of an unknown type", [&] { return as_void(store->create_task(made.workspace, {{"type", "cloud"}}, {{"type", "terminal"}})); }, "task.type"},
      {"first agent of an unknown type", [&] { return as_void(store->create_task(made.workspace, {{"type", "local"}}, {{"type", "vim"}})); }, "agent.type"},
      {"first agent without a type", [&] { return as_void(store->create_task(made.workspace, {{"type", "local"}}, Json::object())); }, "agent.type"},
      {"agent in an unknown task", [&] { return as_void(store->append_agent("t_missing", {{"type", "terminal"}})); }, "taskId"},
      {"agent in a workspace's place", [&] { return as_void(store->append_agent(made.workspace, {{"type", "terminal"}})); }, "taskId"},
      {"set on an unknown agent", [&] { return store->set_fields(RecordKind::agent, "a_missing", {{"name", "x"}}); }, "id"},
      {"set of an unknown field", [&] { return store->set_fields(RecordKind::agent, made.agent, {{"color", "red"}}); }, "fields.color"},
      {"set clearing a required field", [&] { return store->set_fields(RecordKind::task, made.task, {{"type", nullptr}}); }, "fields.type"},
      {"set of a fractional time", [&] { return store->set_fields(RecordKind::task, made.task, {{"archivedAt", 1.5}}); }, "fields.archivedAt"},
      {"set of nothing", [&] { return store->set_fields(RecordKind::task, made.task, Json::object()); }, "fields"},
      {"half a good set", [&] { return store->set_fields(RecordKind::task, made.task, {{"name", "ok"}, {"type", "cloud"}}); }, "fields.type"},
      {"rename of an unknown workspace", [&] { return store->rename_workspace("w_missing", "x", "X"); }, "id"},
      {"archive of an unknown task", [&] { return store->archive(RecordKind::task, "t_missing"); }, "id"},
      {"import over records", [&] { return store->import_tree({{"workspaces", Json::array()}}); }, "tree"},
  };
  for (const auto& c : cases) {
    auto result = c.write();
    ASSERT_FALSE(result) << c.what;
    // The key must match exactly, and the detail must say something.
    EXPECT_EQ(result.error().key, c.key) << c.what << ": " << result.error().detail;
    EXPECT_FALSE(result.error().detail.empty()) << c.what;
  }
  EXPECT_EQ(*store->tree(), before);
  EXPECT_EQ(reported, 0);
}

TEST(Store, TakesTheIdAWriterChoseAndNamesItsOrigin) {
  auto store = open_store(fresh_path());
  ASSERT_TRUE(store);
  std::vector<Json> changes;
  store->set_listener([&](const Json& change) { changes.push_back(change); });
  std::string workspace_id = kestrum::new_record_id(RecordKind::workspace);
  std::string task_id = kestrum::new_record_id(RecordKind::task);
  std::string agent_id = kestrum::new_record_id(RecordKind::agent);
  Json ws = workspace("api");
  ws["id"] = workspace_id;
  // "page-1" is passed as the origin, and the change must carry it.
  ASSERT_TRUE(store->append_workspace(ws, "page-1"));
  auto task = store->create_task(workspace_id, {{"id", task_id}, {"type", "local"}}, {{"id", agent_id}, {"type", "terminal"}});
  ASSERT_TRUE(task);
  EXPECT_EQ((*task)["agents"][0]["id"], agent_id);
  ASSERT_TRUE(store->set_fields(RecordKind::agent, agent_id, {{"name", "x"}}, "page-1"));
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0]["origin"], "page-1");
  // A write made without an origin gives a change with no origin key at all.
  EXPECT_FALSE(changes[1].contains("origin"));
  EXPECT_EQ(changes[2]["origin"], "page-1");
  Json tree = *store->tree();
  EXPECT_EQ(tree["workspaces"][0]["id"], workspace_id);
  EXPECT_EQ(tree["workspaces"][0]["tasks"][0]["id"], task_id);
}

TEST(Store, ImportsAnEarlierTreeOnceWithItsIdsKept) {
  // Workspace co_zW2 gives no tasks list, and task co_zT2 has an empty agents list.
  Json earlier = Json::parse(R"({
    "installationId": "co_zAccount1",
    "workspaces": [
      {"id": "co_zW1", "name": "api", "initials": "A", "path": "/p/api", "tasks": [
        {"id": "co_zT1", "type": "local", "archivedAt": 1700000000000, "agents": [
          {"id": "co_zA1", "type": "claude-code-cli", "conversationId": "c-1"},
          {"id": "co_zA2", "name": "Shell", "type": "terminal"}]},
        {"id": "co_zT2", "type": "worktree", "worktreePath": "/w", "agents": []}]},
      {"id": "co_zW2", "name": "remote", "initials": "R", "path": "/srv", "host": "box"}
    ]})");
  auto path = fresh_path();
  auto store = open_store(path);
  ASSERT_TRUE(store);
  std::vector<Json> changes;
  store->set_listener([&](const Json& change) { changes.push_back(change); });

  // A bad tree is refused whole.
  Json bad = earlier;
  // A repeated agent id is refused with a key path that uses the list indices, as in
  // workspaces.0.tasks.0.agents.1.id.
  bad["workspaces"][0]["tasks"][0]["agents"][1]["id"] = "co_zA1";
  auto refused = store->import_tree(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().key, "tree.workspaces.0.tasks.0.agents.1.id");
  bad = earlier;
  // An id with a space and a semicolon is not a valid record id, so the whole import is refused.
  bad["workspaces"][1]["id"] = "co z;DROP";
  EXPECT_FALSE(store->import_tree(bad));
  EXPECT_EQ((*store->tree())["workspaces"], Json::array());

  ASSERT_TRUE(store->import_tree(earlier));
  Json expected = earlier;
  // The stored tree gives an empty list wherever the imported one left a list out.
  expected["workspaces"][0]["tasks"][1]["agents"] = Json::array();
  expected["workspaces"][1]["tasks"] = Json::array();
  EXPECT_EQ(*store->tree(), expected);
  ASSERT_EQ(changes.size(), 1u);
  // An import reports one reset change with the whole tree, not a change for each record.
  EXPECT_EQ(changes[0], Json({{"op", "reset"}, {"tree", expected}}));

  // New records go after the imported ones; a second import is refused.
  auto agent = store->append_agent("co_zT1", {{"type", "terminal"}});
  ASSERT_TRUE(agent);
  // The new agent lands at index 2, after the two imported agents.
  EXPECT_EQ((*store->tree())["workspaces"][0]["tasks"][0]["agents"][2]["id"], (*agent)["id"]);
  // A second import is refused, and after reopening even an empty one is, so the file itself
  // remembers the import.
  EXPECT_FALSE(store->import_tree(earlier));
  store.reset();
  store = open_store(path);
  EXPECT_FALSE(store->import_tree({{"workspaces", Json::array()}}));
}

TEST(Store, MakesIdsOfLettersDigitsAndUnderscoresThatNeverRepeat) {
  std::set<std::string> seen;
  // 20000 ids, alternating between agents and tasks. Each must be "t_" or "a_" followed by 22
  // letters or digits, and none may repeat.
  for (int i = 0; i < 20000; ++i) {
    auto id = kestrum::new_record_id(i % 2 ? RecordKind::agent : RecordKind::task);
    ASSERT_TRUE(std::regex_match(id, std::regex("[ta]_[A-Za-z0-9]{22}"))) << id;
    ASSERT_TRUE(seen.insert(id).second) << id;
  }
  // "a_x" shows no length is required. The empty string, "-", ".", ":", a space and non-ASCII
  // letters are all refused.
  for (auto [id, valid] : std::initializer_list<std::pair<const char*, bool>>{
           {"co_zK3m9XfQ2bRn", true}, {"a_x", true}, {"", false}, {"a-b", false}, {"a.b", false}, {"a b", false},
           {"ä", false}, {"a:b", false}})
    EXPECT_EQ(kestrum::valid_record_id(id), valid) << id;
}

// Files the store must not use: each is refused with its name, and left byte for byte.
TEST(Store, RefusesAndLeavesAFileItCannotUse) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* says;
  };
  // Each case prepares a file at path, and `says` is the text the refusal must contain.
  std::vector<Case> cases{
      {"not a database", [](const std::string& path) { test::write_file(path, std::string(8192, 'x')); }, "not a database"},
      {"another program's database",
       [](const std::string& path) { raw_exec(path, "CREATE TABLE notes (x TEXT); INSERT INTO notes VALUES ('mine');"); },
       "tables Kestrum did not make"},
      {"damaged header",
       [](const std::string& path) {
         // Writes a real database, then overwrites its 16-byte header text with one naming a
         // different format.
         raw_exec(path, "CREATE TABLE t (x);");
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp(0);
         file.write("SQLite format 2\0", 16);
       },
       "not a database"},
      {"newer version",
       [](const std::string& path) { raw_exec(path, "CREATE TABLE future (x); PRAGMA user_version = 99;"); },
       "newer version"},
      {"mode 000",
       [](const std::string& path) {
         // Mode 000 removes every permission on the file.
         raw_exec(path, "CREATE TABLE t (x);");
         ::chmod(path.c_str(), 0);
       },
       "not readable"},
  };
  for (const auto& c : cases) {
    auto path = fresh_path();
    fs::create_directories(fs::path(path).parent_path());
    c.make(path);
    // The mode and the bytes are recorded before the open, so the checks below can show the
    // refused open changed neither and made no -wal file.
    auto mode = fs::status(path).permissions();
    std::string before = contents(path);
    auto store = Store::open(path);
    ASSERT_FALSE(store) << c.what;
    EXPECT_NE(store.error().find(path), std::string::npos) << c.what << ": " << store.error();
    EXPECT_NE(store.error().find(c.says), std::string::npos) << c.what << ": " << store.error();
    EXPECT_EQ(contents(path), before) << c.what;
    EXPECT_EQ(fs::status(path).permissions(), mode) << c.what;
    EXPECT_FALSE(fs::exists(path + "-wal")) << c.what;
  }
}

TEST(Store, FindsDamageDeepInATableWhenCheckedAndLeavesTheFileAsItWas) {
  auto path = fresh_path();
  {
    auto store = open_store(path);
    ASSERT_TRUE(store);
    Made made = make_tree(*store);
    // 500 agents with 100-character names spread the agents table over many pages, which puts the
    // damage deep in the table.
    for (int index = 0; index < 500; ++index)
      ASSERT_TRUE(store->append_agent(made.task, {{"type", "terminal"}, {"name", std::string(100, 'a' + index % 26)}}));
    // The file checks clean before it is damaged.
    EXPECT_TRUE(store->check()) << store->check().error();
  }
  // The store is closed before the file is damaged.
  test::damage_table(path, "agents");
  std::string before = contents(path);
  {
    // Opening reads no table: the damage shows only in a check.
    auto store = open_store(path);
    ASSERT_TRUE(store);
    auto checked = store->check();
    ASSERT_FALSE(checked);
    EXPECT_NE(checked.error().find(path), std::string::npos) << checked.error();
    EXPECT_NE(checked.error().find("cannot be used: it is damaged ("), std::string::npos) << checked.error();
    // One finding, not a line for every page.
    EXPECT_EQ(checked.error().find('\n'), std::string::npos) << checked.error();
  }
  // The failed check must leave the file byte for byte as it was.
  EXPECT_EQ(contents(path), before);
}

TEST(Store, OpenInOneProcessIsRefusedToASecond) {
  auto path = fresh_path();
  auto store = open_store(path);
  ASSERT_TRUE(store);
  make_tree(*store);
  // The child opens the same path while the parent holds it open. It exits 0 only if it is refused
  // with an error mentioning another Kestrum.
  int second = in_child([&] {
    auto other = Store::open(path);
    return !other && other.error().find("another Kestrum") != std::string::npos ? 0 : 1;
  });
  EXPECT_EQ(second, 0);
  // The parent's store keeps working after the child's attempt.
  EXPECT_EQ((*store->tree())["workspaces"].size(), 1u);
  store.reset();
  // Once the parent has closed it, a new process can open the file.
  EXPECT_EQ(in_child([&] { return Store::open(path) ? 0 : 1; }), 0);
}

// A disk that fills in the middle of writing: the failed write is refused,
// every answered one stays, and the file stays sound.
TEST(Store, RefusesAWriteTheDiskCannotHoldAndKeepsEveryAnsweredOne) {
  auto path = fresh_path();
  { ASSERT_TRUE(open_store(path)); }
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  int status = in_child([&] {
    close(pipe_fds[0]);
    // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of killing the
    // process.
    signal(SIGXFSZ, SIG_IGN);
    // Caps each file the child writes at 256 KiB.
    struct rlimit limit{256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto store = Store::open(path);
    if (!store) return 2;
    // With 2000-byte names, the cap is reached long before 100000 writes.
    std::string big(2000, 'n');
    for (int i = 0; i < 100000; ++i) {
      auto made = (*store)->append_workspace({{"name", big}, {"initials", "N"}, {"path", "/" + std::to_string(i)}});
      // Exit codes: 0 is a refusal with an empty key, a storage failure rather than a bad
      // argument. 3 is any other refusal, 2 a failed open, 4 a failed pipe write, and 5 a cap that
      // was never reached.
      if (!made) return made.error().key.empty() ? 0 : 3;
      std::string line = (*made)["id"].get<std::string>() + "\n";
      // Each answered id is sent to the parent before the next write begins.
      if (write(pipe_fds[1], line.data(), line.size()) < 0) return 4;
    }
    return 5;
  });
  close(pipe_fds[1]);
  std::string answered;
  char buffer[4096];
  // Reads to end of file. The parent closed its write end above, and the child has exited.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answered.append(buffer, n);
  close(pipe_fds[0]);
  ASSERT_EQ(status, 0);

  auto store = open_store(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(query_one(path, "PRAGMA integrity_check"), "ok");
  std::set<std::string> stored;
  Json tree = *store->tree();
  for (const auto& workspace : tree["workspaces"]) stored.insert(workspace["id"]);
  std::istringstream lines(answered);
  int count = 0;
  for (std::string id; std::getline(lines, id); ++count) EXPECT_TRUE(stored.contains(id)) << id;
  // More than ten writes were answered, and the file holds exactly those, so the refused write
  // left nothing behind.
  EXPECT_GT(count, 10);
  EXPECT_EQ(stored.size(), static_cast<std::size_t>(count));
}

TEST(Store, RefusesToBeginAFileOnAFullDisk) {
  auto path = fresh_path();
  fs::create_directories(fs::path(path).parent_path());
  int status = in_child([&] {
    signal(SIGXFSZ, SIG_IGN);
    // A 1024-byte cap is smaller than one SQLite page of the default 4096 bytes, so the new file
    // cannot even begin.
    struct rlimit limit{1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto store = Store::open(path);
    return !store && store.error().find(path) != std::string::npos ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

// The app killed in a burst of writes: every write it answered is there.
TEST(Store, KeepsEveryAnsweredWriteWhenKilledInABurst) {
  auto path = fresh_path();
  Made made;
  {
    auto store = open_store(path);
    ASSERT_TRUE(store);
    // The tree is made before the fork, so the child appends to a task that already exists.
    made = make_tree(*store);
  }
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  pid_t pid = fork();
  // Each round appends agent i, renames the task to "burst i", then reports "id i". The child runs
  // until it is killed.
  if (pid == 0) {
    close(pipe_fds[0]);
    auto store = Store::open(path);
    if (!store) _exit(2);
    for (int i = 0;; ++i) {
      auto agent = (*store)->append_agent(made.task, {{"type", "terminal"}, {"name", "agent " + std::to_string(i)}});
      if (!agent) _exit(3);
      (void)(*store)->set_fields(RecordKind::task, made.task, {{"name", "burst " + std::to_string(i)}});
      std::string line = (*agent)["id"].get<std::string>() + " " + std::to_string(i) + "\n";
      if (write(pipe_fds[1], line.data(), line.size()) < 0) _exit(4);
    }
  }
  close(pipe_fds[1]);
  std::string answered;
  char buffer[4096];
  // Reads until 300 complete lines have been reported.
  while (std::count(answered.begin(), answered.end(), '\n') < 300) {
    ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    // read returns 0 if the child ended early, and that fails here.
    ASSERT_GT(n, 0);
    answered.append(buffer, n);
  }
  // SIGKILL ends the child at once, with no chance to finish a write or close the file.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // Collects any lines the child wrote before it died.
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) answered.append(buffer, n);
  close(pipe_fds[0]);

  auto store = open_store(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(query_one(path, "PRAGMA integrity_check"), "ok");
  Json tree = *store->tree();
  const Json& task = tree["workspaces"][0]["tasks"][0];
  std::set<std::string> stored;
  for (const auto& agent : task["agents"]) stored.insert(agent["id"]);
  std::istringstream lines(answered);
  int last = -1;
  for (std::string line; std::getline(lines, line);) {
    auto space = line.find(' ');
    if (space == std::string::npos) continue;  // the line cut by the kill
    EXPECT_TRUE(stored.contains(line.substr(0, space))) << line;
    // Holds the number of the last complete line read.
    last = std::stoi(line.substr(space + 1));
  }
  ASSERT_GE(last, 299);
  // The task's name is that of the last answered write or of the one after it.
  std::string name = task["name"];
  // The rename for round last is made before last is reported. Round last+1 may have renamed the
  // task before the kill, so the number is last or last+1.
  int burst = std::stoi(name.substr(std::string("burst ").size()));
  EXPECT_GE(burst, last);
  EXPECT_LE(burst, last + 1);
  // Agents appear in order, with no gaps.
  int index = 0;
  // agents[0] is the task's first agent, and each agent after it at index k must be named "agent
  // k-1".
  for (const auto& agent : task["agents"]) {
    if (index > 0) {
      EXPECT_EQ(agent["name"], "agent " + std::to_string(index - 1));
    }
    ++index;
  }
}

TEST(Store, BringsAFileOfTheFirstStepUpToDateWithTheScriptAndLandingFields) {
  auto path = fresh_path();
  fs::create_directories(fs::path(path).parent_path());
  // Builds the first migration's schema by hand, adds one workspace, and marks the file as version
  // 1.
  raw_exec(path, std::string(kestrum::migrations()[0].sql) +
                     "INSERT INTO workspaces (id, position, name, initials, path) VALUES ('w_old', 0, 'api', 'A', '/p/api');"
                     "PRAGMA user_version = 1;");
  auto store = open_store(path);
  ASSERT_TRUE(store);
  // Opening the file runs the later migrations up to the current version.
  EXPECT_EQ(query_one(path, "PRAGMA user_version"), std::to_string(kestrum::migrations().size()));
  // These workspace and task fields come from later migrations and must now be accepted.
  ASSERT_TRUE(store->set_fields(RecordKind::workspace, "w_old",
                                {{"setupScript", "npm ci"}, {"copyPatterns", ".env*"}, {"updateMode", "rebase"}, {"mergeMode", "squash"}}));
  auto task = store->create_task("w_old", {{"type", "worktree"}, {"port", 3110}, {"setupState", "failed"}, {"setupExitCode", 3}},
                                 {{"type", "terminal"}});
  ASSERT_TRUE(task);
  ASSERT_TRUE(store->set_fields(RecordKind::task, (*task)["id"], {{"pullRequest", 7}}));
  auto tree = store->tree();
  ASSERT_TRUE(tree);
  const auto& workspace = (*tree)["workspaces"][0];
  EXPECT_EQ(workspace["name"], "api");
  EXPECT_EQ(workspace["updateMode"], "rebase");
  EXPECT_EQ(workspace["copyPatterns"], ".env*");
  EXPECT_EQ(workspace["tasks"][0]["port"], 3110);
  EXPECT_EQ(workspace["tasks"][0]["setupExitCode"], 3);
  EXPECT_EQ(workspace["tasks"][0]["pullRequest"], 7);
  // A value outside the accepted mergeMode values is refused under fields.mergeMode.
  auto refused = store->set_fields(RecordKind::workspace, "w_old", {{"mergeMode", "octopus"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().key, "fields.mergeMode");
}

TEST(Store, BringsAFileOfTheSecondStepUpToDateAndKeepsATasksBudgetInCents) {
  auto path = fresh_path();
  fs::create_directories(fs::path(path).parent_path());
  // A file of the second step, with a task in it.
  raw_exec(path, std::string(kestrum::migrations()[0].sql) + std::string(kestrum::migrations()[1].sql) +
                     "INSERT INTO workspaces (id, position, name, initials, path) VALUES ('w_1', 0, 'api', 'A', '/p/api');"
                     "INSERT INTO tasks (id, workspaceId, position, name, type) VALUES ('t_1', 'w_1', 0, 'Fix', 'local');"
                     "PRAGMA user_version = 2;");
  auto store = open_store(path);
  ASSERT_TRUE(store);
  EXPECT_EQ(query_one(path, "PRAGMA user_version"), std::to_string(kestrum::migrations().size()));
  EXPECT_EQ((*store->tree())["workspaces"][0]["tasks"][0]["name"], "Fix");
  // A task from before budgetCents was added has no such key.
  EXPECT_FALSE((*store->tree())["workspaces"][0]["tasks"][0].contains("budgetCents"));

  ASSERT_TRUE(store->set_fields(RecordKind::task, "t_1", {{"budgetCents", 2500}}));
  EXPECT_EQ((*store->tree())["workspaces"][0]["tasks"][0]["budgetCents"], 2500);
  // A negative or fractional budget is refused and the 2500 stays, while null clears the field.
  EXPECT_FALSE(store->set_fields(RecordKind::task, "t_1", {{"budgetCents", -1}}));
  EXPECT_FALSE(store->set_fields(RecordKind::task, "t_1", {{"budgetCents", 12.5}}));
  EXPECT_EQ((*store->tree())["workspaces"][0]["tasks"][0]["budgetCents"], 2500);
  ASSERT_TRUE(store->set_fields(RecordKind::task, "t_1", {{"budgetCents", nullptr}}));
  EXPECT_FALSE((*store->tree())["workspaces"][0]["tasks"][0].contains("budgetCents"));
}
