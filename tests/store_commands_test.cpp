/*
 * Checks the store commands through a Dispatcher over a real database file. Writes must show in
 * the tree read back, and a batch of calls must be answered in order on threads other than the
 * caller's. Bad arguments must be refused naming the command and key without writing anything.
 * store_check must tell the app of a damaged file, and with no store open every command must
 * answer the reason it is not open. Records wraps the dispatcher: call waits for one answer, and
 * call_all dispatches a whole batch before waiting for every answer.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "commands/dispatcher.hpp"
#include "test_support.hpp"

using kestrum::Answer;
using kestrum::Json;

namespace {

// The store's commands over a real database file of the test's own.
class Records {
 public:
  // Gives the dispatcher a fresh TerminalState, a no-op callback, the store (null when it is not
  // open), the opening error, and a callback that collects damage reports into damaged. pool_ is
  // declared before dispatcher_, so it is built first and outlives the dispatcher that uses it.
  explicit Records(std::shared_ptr<kestrum::Store> store, std::string error = {})
      : dispatcher_({std::make_shared<kestrum::TerminalState>(), [] {}, store, error,
                     [this](const std::string& message) { damaged.push_back(message); }},
                    pool_) {}

  // What the commands told the app of damaged records.
  std::vector<std::string> damaged;

  // dispatch returning false means the command is unknown. Otherwise the test blocks on the future
  // until the callback sets it.
  Answer call(const std::string& name, const Json& args) {
    std::promise<Answer> answer;
    auto answered = answer.get_future();
    EXPECT_TRUE(dispatcher_.dispatch(name, args, [&](Answer a) { answer.set_value(std::move(a)); })) << name;
    return answered.get();
  }

  // Dispatches each call at once, without waiting; answers them in the order they came, with the thread each came on.
  std::vector<std::pair<Answer, std::thread::id>> call_all(const std::vector<std::pair<std::string, Json>>& calls) {
    std::mutex mutex;
    std::vector<std::pair<Answer, std::thread::id>> answers;
    std::promise<void> all;
    for (const auto& [name, args] : calls)
      dispatcher_.dispatch(name, args, [&, count = calls.size()](Answer a) {
        std::lock_guard lock(mutex);
        answers.emplace_back(std::move(a), std::this_thread::get_id());
        if (answers.size() == count) all.set_value();
      });
    all.get_future().wait();
    return answers;
  }

 private:
  // The pool has a single worker.
  kestrum::WorkerPool pool_{1};
  kestrum::Dispatcher dispatcher_;
};

// Each name gets its own folder under the test root. The unique_ptr from Store::open becomes a
// shared_ptr for the dispatcher, and a failed open records a test failure and gives null.
std::shared_ptr<kestrum::Store> open_store(const std::string& name) {
  auto store = kestrum::Store::open(test::root() + "/records-" + name + "/kestrum.db");
  EXPECT_TRUE(store) << (store ? "" : store.error());
  return store ? std::shared_ptr<kestrum::Store>(std::move(*store)) : nullptr;
}

}  // namespace

TEST(StoreCommands, WriteTheTreeTheInterfaceReadsBack) {
  auto store = open_store("writes");
  Records records(store);
  auto workspace = records.call("store_append_workspace", {{"workspace", {{"name", "api"}, {"initials", "A"}, {"path", "/p"}}}});
  ASSERT_TRUE(workspace.ok) << workspace.value;
  // The caller chooses the task id, and the answer must echo it back.
  std::string task_id = kestrum::new_record_id(kestrum::RecordKind::task);
  auto task = records.call("store_create_task", {{"workspaceId", workspace.value["id"]},
                                                 {"task", {{"id", task_id}, {"type", "local"}, {"name", "Fix"}}},
                                                 {"agent", {{"type", "codex-cli"}}},
                                                 {"origin", "page"}});
  ASSERT_TRUE(task.ok) << task.value;
  EXPECT_EQ(task.value["id"], task_id);
  auto agent = records.call("store_append_agent", {{"taskId", task_id}, {"agent", {{"type", "terminal"}}}});
  ASSERT_TRUE(agent.ok) << agent.value;
  auto set = records.call("store_set", {{"kind", "agent"}, {"id", agent.value["id"]}, {"fields", {{"name", "Shell"}}}});
  ASSERT_TRUE(set.ok) << set.value;
  auto tree = records.call("store_tree", Json::object());
  ASSERT_TRUE(tree.ok);
  // As JSON text, the bridge's plain text path.
  ASSERT_TRUE(tree.value.is_string());
  Json read = Json::parse(tree.value.get<std::string>());
  EXPECT_EQ(read, *store->tree());
  // agents[1] is the appended one, because agents[0] was created together with the task.
  EXPECT_EQ(read["workspaces"][0]["tasks"][0]["agents"][1]["name"], "Shell");
}

TEST(StoreCommands, AnswerInCallOrderOffTheCallingThreadWithEachWriteInTheTreeReadAfterIt) {
  auto store = open_store("order");
  Records records(store);
  auto workspace = records.call("store_append_workspace", {{"workspace", {{"name", "api"}, {"initials", "A"}, {"path", "/p"}}}});
  ASSERT_TRUE(workspace.ok);
  std::string task_id = kestrum::new_record_id(kestrum::RecordKind::task);
  // The first call creates the task, 200 appends follow with the names "0" to "199", and the last
  // call reads the tree.
  std::vector<std::pair<std::string, Json>> calls{
      {"store_create_task", {{"workspaceId", workspace.value["id"]}, {"task", {{"id", task_id}, {"type", "local"}}}, {"agent", {{"type", "terminal"}}}}}};
  for (int index = 0; index < 200; ++index)
    calls.push_back({"store_append_agent", {{"taskId", task_id}, {"agent", {{"type", "terminal"}, {"name", std::to_string(index)}}}}});
  calls.push_back({"store_tree", Json::object()});
  auto answers = records.call_all(calls);
  ASSERT_EQ(answers.size(), calls.size());
  // Skips the first and the last answer. The answer at index i must carry the name i-1, which
  // shows the calls were answered in order, and each must arrive on a thread other than this one.
  for (std::size_t index = 1; index + 1 < answers.size(); ++index) {
    ASSERT_TRUE(answers[index].first.ok) << answers[index].first.value;
    EXPECT_EQ(answers[index].first.value["name"], std::to_string(index - 1));
    EXPECT_NE(answers[index].second, std::this_thread::get_id());
  }
  Json tree = Json::parse(answers.back().first.value.get<std::string>());
  // 201 is the task's first agent plus the 200 appended ones, so the tree read saw every write
  // dispatched before it.
  EXPECT_EQ(tree["workspaces"][0]["tasks"][0]["agents"].size(), 201u);
}

TEST(StoreCommands, RefuseBadArgumentsNamingCommandAndKeyAndWriteNothing) {
  auto store = open_store("refusals");
  Records records(store);
  auto workspace = records.call("store_append_workspace", {{"workspace", {{"name", "api"}, {"initials", "A"}, {"path", "/p"}}}});
  ASSERT_TRUE(workspace.ok);
  Json before = *store->tree();
  struct Case {
    const char* command;
    Json args;
    const char* names;
  };
  // Each expected text names the key, using dots for nested keys as in workspace.path, together
  // with the command. Some also give the reason.
  std::vector<Case> cases{
      {"store_append_workspace", Json::object(), "`workspace` for command `store_append_workspace`"},
      {"store_append_workspace", {{"workspace", "api"}}, "`workspace` for command `store_append_workspace`: expected an object"},
      {"store_append_workspace", {{"workspace", {{"name", "x"}, {"initials", "X"}}}}, "`workspace.path` for command `store_append_workspace`: missing required key"},
      {"store_append_workspace", {{"workspace", {{"name", "x"}, {"initials", "X"}, {"path", "/"}}}, {"origin", 4}}, "`origin` for command `store_append_workspace`"},
      {"store_create_task", {{"task", {{"type", "local"}}}, {"agent", {{"type", "terminal"}}}}, "`workspaceId` for command `store_create_task`: missing required key"},
      {"store_create_task", {{"workspaceId", "w_nothing"}, {"task", {{"type", "local"}}}, {"agent", {{"type", "terminal"}}}}, "`workspaceId` for command `store_create_task`: no workspace"},
      {"store_create_task", {{"workspaceId", workspace.value["id"]}, {"task", {{"type", "local"}}}}, "`agent` for command `store_create_task`: missing required key"},
      {"store_create_task", {{"workspaceId", workspace.value["id"]}, {"task", {{"type", 1}}}, {"agent", {{"type", "terminal"}}}}, "`task.type` for command `store_create_task`: expected a string"},
      {"store_append_agent", {{"taskId", 7}, {"agent", {{"type", "terminal"}}}}, "`taskId` for command `store_append_agent`: expected a string"},
      {"store_append_agent", {{"taskId", "t_nothing"}, {"agent", {{"type", "terminal"}}}}, "`taskId` for command `store_append_agent`: no task"},
      {"store_set", {{"kind", "folder"}, {"id", workspace.value["id"]}, {"fields", {{"name", "x"}}}}, "`kind` for command `store_set`"},
      {"store_set", {{"kind", "workspace"}, {"id", workspace.value["id"]}}, "`fields` for command `store_set`: missing required key"},
      {"store_set", {{"kind", "workspace"}, {"id", "w_nothing"}, {"fields", {{"name", "x"}}}}, "`id` for command `store_set`: no workspace"},
      {"store_set", {{"kind", "workspace"}, {"id", workspace.value["id"]}, {"fields", {{"name", nullptr}}}}, "`fields.name` for command `store_set`"},
      {"store_import", {{"tree", {{"workspaces", Json::array()}}}}, "`tree` for command `store_import`"},
  };
  for (const auto& c : cases) {
    auto answer = records.call(c.command, c.args);
    EXPECT_FALSE(answer.ok) << c.command << " " << c.args;
    EXPECT_NE(answer.value.get<std::string>().find(c.names), std::string::npos) << answer.value;
  }
  // After all the refusals the tree must equal the snapshot taken before them.
  EXPECT_EQ(*store->tree(), before);
}

TEST(StoreCommands, TellTheAppOfADamagedFileWhenChecked) {
  // This is the same file that open_store("check") opens.
  auto path = test::root() + "/records-check/kestrum.db";
  {
    auto store = open_store("check");
    Records records(store);
    auto workspace = records.call("store_append_workspace", {{"workspace", {{"name", "api"}, {"initials", "A"}, {"path", "/p"}}}});
    ASSERT_TRUE(workspace.ok);
    EXPECT_TRUE(records.call("store_check", Json::object()).ok);
    EXPECT_TRUE(records.damaged.empty());
  }
  test::damage_table(path, "workspaces");
  auto store = open_store("check");
  Records records(store);
  // Opening the damaged file still succeeds, and only store_check finds the damage.
  auto checked = records.call("store_check", Json::object());
  ASSERT_FALSE(checked.ok);
  EXPECT_NE(checked.value.get<std::string>().find(path), std::string::npos) << checked.value;
  // The app is told once, with the same message the command answered.
  EXPECT_EQ(records.damaged, std::vector<std::string>{checked.value.get<std::string>()});
}

TEST(StoreCommands, SayWhyTheRecordsAreNotOpen) {
  // With no store open, every command answers this error unchanged, whatever its arguments.
  Records records(nullptr, "The records file /x/kestrum.db cannot be used: it is damaged");
  for (const char* command : {"store_tree", "store_append_workspace", "store_set"}) {
    auto answer = records.call(command, Json::object());
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, "The records file /x/kestrum.db cannot be used: it is damaged") << command;
  }
}
