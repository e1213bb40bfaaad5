/*
 * Tests the Dispatcher, which looks up a command by exact name, checks its JSON arguments, and
 * answers through a callback, either inline or later from a worker pool. Host holds the dispatcher
 * together with shared terminal state, a counter for exit requests and a four-worker pool. It
 * turns each callback into a future, so a test can block on an answer or check that one is still
 * pending. A false return from dispatch means the name was declined, which differs from an answer
 * whose ok flag is false. The last test runs an agent's terminal for real through tmux and a
 * pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <future>

#include "commands/dispatcher.hpp"
#include "terminal/conversations.hpp"
#include "terminal/tmux.hpp"
#include "test_support.hpp"

using kestrum::Answer;
using kestrum::Json;

namespace {

class Host {
 public:
  // The exit hook only counts, so exit_app can be checked without ending the test process.
  Host() : dispatcher_({state_, [this] { ++exits_; }}, pool_) {}

  // Dispatches a call and waits for its answer; nullopt when declined.
  std::optional<Answer> call(const std::string& name, const std::string& args = "{}") {
    auto pending = start(name, args);
    if (!pending) return std::nullopt;
    return pending->get();
  }

  // The promise is held in a shared_ptr because the callback is copied into the dispatcher and may
  // run on a worker thread after start returns. The arguments are dereferenced unchecked, so each
  // test must pass valid JSON.
  std::optional<std::future<Answer>> start(const std::string& name, const std::string& args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    if (!dispatcher_.dispatch(name, *kestrum::parse_json_strict(args), [promise](Answer a) { promise->set_value(a); }))
      return std::nullopt;
    return future;
  }

  // Returns a null Json when the call was declined or failed, so the test goes on after the failed
  // expectation instead of crashing.
  Json ok(const std::string& name, const std::string& args = "{}") {
    auto answer = call(name, args);
    EXPECT_TRUE(answer && answer->ok) << name << " " << args << " → " << (answer ? answer->value.dump() : "declined");
    return answer ? answer->value : Json();
  }

  Json err(const std::string& name, const std::string& args = "{}") {
    auto answer = call(name, args);
    EXPECT_TRUE(answer && !answer->ok) << name << " " << args;
    return answer ? answer->value : Json();
  }

  int exits() const { return exits_; }

 private:
  // dispatcher_ is declared last because its constructor uses state_, exits_ and pool_. It is
  // therefore built after them and destroyed before them.
  std::shared_ptr<kestrum::TerminalState> state_ = std::make_shared<kestrum::TerminalState>();
  std::atomic<int> exits_ = 0;
  kestrum::WorkerPool pool_{4};
  kestrum::Dispatcher dispatcher_;
};

}  // namespace

// Names match exactly: other letter case, a trailing space, a near spelling and the empty name are
// all declined.
TEST(Dispatcher, DeclinesNamesNotInTheTable) {
  Host host;
  for (const char* name : {"nope", "Greet", "GREET", "greet ", "list_terminal_session", ""})
    EXPECT_FALSE(host.call(name)) << name;
}

// Both commands answer without the worker pool; exit_app answers null and fires the exit hook
// once.
TEST(Dispatcher, AnswersTheSynchronousCommandsInline) {
  Host host;
  auto greeting = host.ok("greet", R"({"name":"Ada"})").get<std::string>();
  EXPECT_TRUE(greeting.starts_with("Hello, Ada")) << greeting;
  EXPECT_EQ(host.ok("exit_app"), nullptr);
  EXPECT_EQ(host.exits(), 1);
}

struct ArgumentCase {
  const char* command;
  const char* args;
  const char* key;  // named in the argument error
};

class ArgumentErrors : public ::testing::TestWithParam<ArgumentCase> {};

// The error is a string that names the command and the key in backticks, so a caller can tell
// which argument was wrong.
TEST_P(ArgumentErrors, RejectBeforeTheCommandRuns) {
  Host host;
  auto error = host.err(GetParam().command, GetParam().args);
  ASSERT_TRUE(error.is_string()) << error.dump();
  auto text = error.get<std::string>();
  EXPECT_NE(text.find(GetParam().command), std::string::npos) << text;
  EXPECT_NE(text.find(std::string("`") + GetParam().key), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentErrors,
    ::testing::Values(ArgumentCase{"greet", "{}", "name"}, ArgumentCase{"greet", R"({"name":null})", "name"},
                      ArgumentCase{"create_terminal_session", "{}", "request"},
                      ArgumentCase{"create_terminal_session", R"({"request":{"cwd":"/","cols":1,"rows":1}})", "name"},
                      ArgumentCase{"create_terminal_session", R"({"request":{"name":"a","cwd":"/","cols":1}})", "rows"},
                      ArgumentCase{"create_terminal_session",
                                   R"({"request":{"name":"a","cwd":"/","cols":70000,"rows":1}})", "cols"},
                      ArgumentCase{"update_session_pty_handler", R"({"sessionId":"x","ptyHandler":-1})", "ptyHandler"},
                      ArgumentCase{"update_session_pty_handler", R"({"sessionId":"x","ptyHandler":1.5})", "ptyHandler"},
                      ArgumentCase{"update_session_pty_handler", R"({"sessionId":"x","ptyHandler":4294967296})",
                                   "ptyHandler"},
                      ArgumentCase{"update_session_pty_handler", R"({"sessionId":"x","ptyHandler":"3"})", "ptyHandler"},
                      ArgumentCase{"update_session_pty_handler", R"({"ptyHandler":3})", "sessionId"},
                      ArgumentCase{"get_terminal_env", R"({"additionalEnv":null})", "cwd"},
                      ArgumentCase{"get_terminal_env", R"({"cwd":"/","additionalEnv":["TERM"]})", "additionalEnv"},
                      ArgumentCase{"check_tmux_sessions_batch", R"({"sessionNames":"a"})", "sessionNames"},
                      ArgumentCase{"kill_tmux_sessions_batch", R"({"sessionNames":["a",1]})", "sessionNames"},
                      ArgumentCase{"get_tmux_pane_snapshot", R"({"sessionName":7})", "sessionName"},
                      ArgumentCase{"get_tmux_spawn_command", R"({"sessionId":"x","detached":"yes"})", "detached"},
                      ArgumentCase{"find_conversations", "{}", "agents"},
                      ArgumentCase{"find_conversations", R"({"agents":[{"agentId":"a","agentType":"codex-cli","known":"; ls"}]})",
                                   "agents"}));

// Unknown keys are ignored, and an absent optional argument behaves the same as null. Null
// arguments for list_terminal_sessions are accepted too.
TEST(Dispatcher, TakesOptionalArgumentsAbsentOrNullAndIgnoresUnknownKeys) {
  Host host;
  auto omitted = host.ok("get_terminal_env", R"({"cwd":"/"})");
  auto null = host.ok("get_terminal_env", R"({"cwd":"/","additionalEnv":null,"unused":[1,2]})");
  EXPECT_EQ(omitted["TERM"], "xterm-256color");
  EXPECT_EQ(omitted, null);
  EXPECT_EQ(host.ok("get_terminal_env", R"({"cwd":"/","additionalEnv":{"TERM":"vt100"}})")["TERM"], "vt100");

  // An unknown session answers ok with null, not an error; only terminate reports a missing
  // session.
  EXPECT_EQ(host.ok("get_terminal_session", R"({"sessionId":"unknown"})"), nullptr);
  EXPECT_EQ(host.ok("update_session_pty_handler", R"({"sessionId":"unknown","ptyHandler":4294967295})"), nullptr);
  EXPECT_EQ(host.ok("list_terminal_sessions", "null"), Json::array());
  EXPECT_EQ(host.ok("get_shell"), "bash");
  EXPECT_EQ(host.ok("check_command", R"({"name":"tmux"})"), true);
  EXPECT_EQ(host.ok("check_command", R"({"name":"kestrum-nowhere"})"), false);
}

// A call waiting on a slow login shell must not hold up the others.
TEST(Dispatcher, RunsCallsConcurrentlyAndAnswersInCompletionOrder) {
  Host host;
  std::string gate = test::root() + "/gate";
  // Opens the gate however the test ends, so the held shell always finishes.
  struct Gate {
    std::string path;
    // Writing the gate file lets the held shell run finish even when an assertion ends the test
    // early, so no worker is left waiting.
    ~Gate() {
      test::write_file(path, "");
      ::unsetenv("KESTRUM_TEST_GATE");
    }
  } opener{gate};
  ::setenv("KESTRUM_TEST_GATE", gate.c_str(), 1);
  // With KESTRUM_TEST_GATE set, the shell run behind get_shell stays pending until the gate file
  // exists.
  auto slow = host.start("get_shell", "{}");
  ASSERT_TRUE(slow);
  auto listed = host.call("list_terminal_sessions");
  ASSERT_TRUE(listed && listed->ok);
  // A zero-second wait that times out proves the slow call is still pending after the later call
  // was answered.
  EXPECT_EQ(slow->wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  test::write_file(gate, "");
  EXPECT_EQ(slow->get().value, "bash");
}

// The path an agent's terminal takes: register, get the command line, run it
// for real in a pseudo-terminal, reattach, look at the screen, end it.
TEST(Dispatcher, OpensAnAgentTerminalEndToEnd) {
  Host host;
  auto created = host.ok("create_terminal_session",
                         R"({"request":{"name":"Claude","cwd":"/tmp","cols":120,"rows":30,)"
                         R"("tmuxSessionName":"co_zE2eAgent1","env":null,"agentType":"claude-code-cli","extra":1}})");
  ASSERT_EQ(created["tmuxSessionName"], "co_zE2eAgent1");
  std::string id = created["sessionId"];
  std::string id_args = R"({"sessionId":")" + id + R"("})";

  // A detached spawn gives a 27-argument tmux line. Its send-keys step types the launch command,
  // derived here from the tmux session name as the agent id, and then Enter.
  auto fresh = host.ok("get_tmux_spawn_command", R"({"sessionId":")" + id + R"(","detached":true})");
  ASSERT_EQ(fresh[1].size(), 27u);
  EXPECT_EQ(fresh[1][22], "send-keys");
  EXPECT_EQ(fresh[1][25], "claude --session-id " + kestrum::derive_conversation_id("co_zE2eAgent1", std::nullopt));
  EXPECT_EQ(fresh[1][26], "Enter");

  // The session is made before its client attaches.
  auto spawn = host.ok("get_tmux_spawn_command", id_args);
  // Once the session exists, the attached form only attaches; a leading "=" makes tmux match the
  // session name exactly.
  EXPECT_EQ(spawn[1], Json::array({"attach-session", "-t", "=co_zE2eAgent1"}));

  auto env = host.ok("get_terminal_env", R"({"cwd":"/tmp","additionalEnv":null})").get<std::map<std::string, std::string>>();
  test::Pty terminal(spawn[0], spawn[1].get<std::vector<std::string>>(), env, "/tmp");
  // Polls until the session is up and the pane shows the shell's reply to the typed command, since
  // claude is not installed here.
  ASSERT_TRUE(test::eventually([&] { return host.ok("check_tmux_session_exists", R"({"sessionName":"co_zE2eAgent1"})") == true; }));
  ASSERT_TRUE(test::eventually([&] {
    auto snapshot = host.ok("get_tmux_pane_snapshot", R"({"sessionName":"co_zE2eAgent1"})");
    return snapshot["content"].get<std::string>().find("claude: command not found") != std::string::npos;
  }));

  auto again = host.ok("get_tmux_spawn_command", id_args);
  EXPECT_EQ(again[1], spawn[1]);
  EXPECT_EQ(host.ok("get_tmux_pane_snapshot", R"({"sessionName":"co_zE2eAgent1"})")["currentCommand"], "bash");
  // Names with no session are left out of the batch map instead of being given an empty entry.
  auto batch = host.ok("get_tmux_pane_snapshots_batch", R"({"sessionNames":["co_zE2eAgent1","co_zE2e"]})");
  EXPECT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch["co_zE2eAgent1"]["currentCommand"], "bash");

  // Killing the session ends the attached client with status 0. After that, a second terminate
  // fails with SESSION_NOT_FOUND and a message that includes the id.
  EXPECT_EQ(host.ok("terminate_terminal_session", id_args), nullptr);
  EXPECT_EQ(terminal.wait(), 0) << "the tmux client ends when its session is killed";
  EXPECT_EQ(host.ok("check_tmux_sessions_batch", R"({"sessionNames":["co_zE2eAgent1"]})"), Json::array());
  EXPECT_EQ(host.ok("list_terminal_sessions"), Json::array());
  auto missing = host.err("terminate_terminal_session", id_args);
  EXPECT_EQ(missing, (Json{{"code", "SESSION_NOT_FOUND"}, {"message", "Session " + id + " not found"}}));
}
