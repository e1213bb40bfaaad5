/*
 * Drives the pty.spawn_session facility against a real tmux server. Each call must create a
 * session, or reuse one that still exists, in the requested folder and attach a pseudo-terminal
 * client to it, and bad requests must be refused. The fixture registers the command into its own
 * table, service, state and worker pool. call() invokes the command and pumps the GLib default
 * context until the answer arrives. read_once pumps the same context until one read on a client
 * completes.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/pty/pty_commands.hpp"
#include "test_support.hpp"

namespace kestrum {
namespace {

// The facility as the page calls it: its answer may come from a worker or the main loop.
class SpawnSessionTest : public testing::Test {
 protected:
  // Registers pty.spawn_session into table. call() looks it up with table.at, which throws if the
  // key is absent.
  SpawnSessionTest() { add_session_client_command(table, service, state, workers); }

  // The answer callback may run on a worker thread, so it fills the optional under a mutex. Each
  // poll first drains the main context so that an answer delivered through the main loop gets
  // dispatched. If no answer comes within test::eventually's limit, this returns a failed Answer
  // holding "no answer", so the test fails instead of hanging.
  Answer call(const Json& args) {
    std::mutex mutex;
    std::optional<Answer> answer;
    table.at("pty.spawn_session")(args, [&](Answer given) {
      std::lock_guard lock(mutex);
      answer = std::move(given);
    });
    bool answered = test::eventually([&] {
      // Passing FALSE runs ready events without blocking, and the loop repeats until none is left.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::lock_guard lock(mutex);
      return answer.has_value();
    });
    if (!answered) return Answer{false, Json("no answer")};
    return *answer;
  }

  // Passing TRUE blocks in the main context until the read callback fires. A failed read gives an
  // empty string, so callers keep reading until the text they want has appeared.
  std::string read_once(std::uint32_t id) {
    std::optional<std::expected<std::string, std::string>> chunk;
    service.read(id, [&](std::expected<std::string, std::string> read) { chunk = std::move(read); });
    while (!chunk) g_main_context_iteration(nullptr, TRUE);
    return chunk->value_or("");
  }

  FacilityTable table;
  PtyService service;
  // The command records sessions here, and list_terminal_sessions reads them back.
  std::shared_ptr<TerminalState> state = std::make_shared<TerminalState>();
  WorkerPool workers{2};
};

// The cwd and the 100x30 size given here are what the first test expects tmux to report.
Json request(const std::string& name) {
  return {{"name", "Writer"}, {"cwd", test::root()}, {"cols", 100}, {"rows", 30}, {"tmuxSessionName", name},
          {"agentType", "terminal"}};
}

TEST_F(SpawnSessionTest, OneCallMakesTheSessionInItsFolderAndAttachesAClientAtTheGivenSize) {
  auto answer = call({{"request", request("co_zSpawned")}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  auto id = answer.value.get<std::uint32_t>();

  const auto shown = [] {
    // The "=" prefix makes tmux match the session name exactly, and the trailing ":" targets its
    // current window.
    return test::tmux({"display-message", "-p", "-t", "=co_zSpawned:", "#{pane_current_path} #{window_width}x#{window_height}"});
  };
  // display-message ends its output with a newline, so the expected text includes one.
  ASSERT_TRUE(test::eventually([&] { return shown() == test::root() + " 100x30\n"; })) << shown();
  // The client shows the session: what the shell there prints reaches this pseudo-terminal.
  ASSERT_TRUE(service.write(id, "echo spawned-$((6*7))\r"));
  std::string seen;
  while (seen.find("spawned-42") == std::string::npos) seen += read_once(id);

  // Exactly one session must be recorded, and it must carry both the tmux name and the
  // pseudo-terminal id that the call answered.
  auto sessions = list_terminal_sessions(*state);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].tmux_session_name, "co_zSpawned");
  EXPECT_EQ(sessions[0].pty_handler, id);
  ASSERT_TRUE(service.kill(id));
  test::tmux({"kill-session", "-t", "=co_zSpawned"});
}

// A session that is still there is attached as it is: the program a new one
// gets is not typed into it a second time.
TEST_F(SpawnSessionTest, ASessionThatExistsIsAttachedWithoutTypingTheProgramAgain) {
  const std::string runs = test::home() + "/claude-runs";
  test::make_executable(test::home_bin() + "/claude", "#!/bin/sh\necho run >> \"$HOME/claude-runs\"\n");
  auto as_claude = request("co_zKept");
  as_claude["agentType"] = "claude-code-cli";
  const auto run_count = [&] {
    std::ifstream file(runs);
    return std::count(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>(), '\n');
  };
  // Each attach gets a fresh client, proves it is live with an echo, and kills only that client,
  // which leaves the tmux session running.
  const auto attach_and_echo = [&](const std::string& word) {
    auto answer = call({{"request", as_claude}});
    EXPECT_TRUE(answer.ok) << answer.value.dump();
    auto id = answer.value.get<std::uint32_t>();
    EXPECT_TRUE(service.write(id, "echo " + word + "-$((6*7))\r"));
    std::string seen;
    while (seen.find(word + "-42") == std::string::npos) seen += read_once(id);
    EXPECT_TRUE(service.kill(id));
  };

  attach_and_echo("first");
  EXPECT_EQ(run_count(), 1);
  // The second attach finds co_zKept still running, so the count must stay at 1.
  attach_and_echo("again");
  EXPECT_EQ(run_count(), 1);
  test::tmux({"kill-session", "-t", "=co_zKept"});
}

TEST_F(SpawnSessionTest, RefusalsAreErrorValuesAndSpawnNothing) {
  auto missing = call(Json::object());
  EXPECT_FALSE(missing.ok);
  // A request with no request key is refused with this exact message.
  EXPECT_EQ(missing.value, "invalid args `request` for command `pty.spawn_session`: missing required key");

  auto unparsable = call({{"request", {{"name", "x"}}}});
  EXPECT_FALSE(unparsable.ok);
  EXPECT_TRUE(unparsable.value.get<std::string>().starts_with("invalid args `request`")) << unparsable.value.dump();

  // An ssh host that reads as an option is refused before anything runs.
  auto hostile = request("co_zHostile");
  // A host beginning with "-" would be read by ssh as an option. The refusal must mention "host",
  // and no tmux session may be left behind.
  hostile["host"] = "-oProxyCommand=touch planted";
  auto refused = call({{"request", hostile}});
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.value.dump().find("host"), std::string::npos) << refused.value.dump();
  EXPECT_EQ(test::tmux({"list-sessions", "-F", "#{session_name}"}).find("co_zHostile"), std::string::npos);
}

}  // namespace
}  // namespace kestrum
