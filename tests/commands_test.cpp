/*
 * Tests terminal session records and the tmux side behind them. Records in a TerminalState are
 * created, looked up, terminated and forgotten; tmux command lines are built from a record; live
 * sessions are checked, snapshotted and killed in batches; pane history is captured; and
 * prepare_terminal_client makes the session and returns an attach command with a login-shell
 * environment. Most tests start real tmux sessions through the test_support helpers and poll with
 * test::eventually, because tmux produces its output asynchronously. The last two tests race a
 * background start of an agent against the visible client start and use a recording program to
 * check that the agent starts once and receives no typed text other than a marker.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <set>

#include "terminal/commands.hpp"
#include "terminal/environment.hpp"
#include "terminal/tmux.hpp"
#include "test_support.hpp"

using namespace kestrum;

namespace {

// Every request uses the working folder "/tmp" and the values 80 and 24; only the display name,
// tmux name and agent type vary, and the other optional fields stay unset.
CreateSessionRequest request(const std::string& name, std::optional<std::string> tmux_name = std::nullopt,
                             std::optional<std::string> agent_type = std::nullopt) {
  return CreateSessionRequest{name, "/tmp", 80, 24, std::move(tmux_name), std::nullopt, std::move(agent_type), {}, std::nullopt};
}

// The result is dereferenced without a check, so these tests rely on building the environment for
// "/" succeeding.
std::map<std::string, std::string> terminal_env_for_test() { return *build_pty_environment("/", std::nullopt); }

// Gives wall-clock seconds to compare created_at against. A millisecond timestamp would differ
// from this by far more than the 5 seconds allowed.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

TEST(CreateTerminalSession, ReusesTheRecordThatCarriesARequestedName) {
  TerminalState state;
  auto first = create_terminal_session(state, request("Agent", "co_zSame", "codex-cli"));
  ASSERT_TRUE(first) << first.error().message;
  // Giving the first record pty handler 12 lets the second call show that it returned that same
  // record, not a fresh one.
  update_session_pty_handler(state, first->session_id, 12);
  // The display name and agent type differ but the tmux name is the same, so the existing record
  // must be returned unchanged.
  auto second = create_terminal_session(state, request("Other", "co_zSame", "terminal"));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->session_id, first->session_id);
  EXPECT_EQ(second->tmux_session_name, "co_zSame");
  EXPECT_EQ(second->pty_handler, 12u);

  auto all = list_terminal_sessions(state);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "Agent") << "the existing record is kept as it was";
  EXPECT_EQ(all[0].agent_type, "codex-cli");
  EXPECT_EQ(all[0].status, SessionStatus::Starting);
  EXPECT_EQ(all[0].cwd, "/tmp");
  EXPECT_LE(std::abs(all[0].created_at - now_seconds()), 5) << "seconds, not milliseconds";
}

TEST(CreateTerminalSession, GeneratesADistinctNameForEachUnnamedRequest) {
  TerminalState state;
  auto a = create_terminal_session(state, request("Build bot"));
  auto b = create_terminal_session(state, request("Build bot"));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->session_id, b->session_id);
  EXPECT_NE(a->tmux_session_name, b->tmux_session_name);
  // The generated name is "am-" followed by the display name with its space removed, then a dash
  // and a distinct suffix.
  EXPECT_TRUE(a->tmux_session_name.starts_with("am-Buildbot-"));
  EXPECT_EQ(a->pty_handler, 0u);
  EXPECT_EQ(list_terminal_sessions(state).size(), 2u);
  EXPECT_EQ(get_terminal_session(state, a->session_id)->agent_type, std::nullopt);
}

TEST(TmuxSpawnCommandForRecord, TypesTheAgentOnlyIntoANewSession) {
  TerminalState state;
  // An unknown id gives SESSION_NOT_FOUND, with the id inside the message.
  EXPECT_EQ(get_tmux_spawn_command(state, "nope").error(), (SessionError{"SESSION_NOT_FOUND", "Session nope not found"}));

  // new_items is the expected argument count of the detached command for a new session. typed is
  // the text expected at index 25, where the agent's program is typed into the shell.
  struct Case {
    const char* agent_type;
    std::size_t new_items;
    std::optional<std::string> typed;
  };
  for (const auto& c : std::vector<Case>{
           {"claude-code-cli", 27, "claude --session-id " + kestrum::derive_conversation_id("spawn-claude-code-cli", std::nullopt)},
           {"codex-cli", 27, "codex --no-daemon"},
           {"terminal", 21, std::nullopt}}) {
    std::string tmux_name = std::string("spawn-") + c.agent_type;
    auto created = create_terminal_session(state, request("a", tmux_name, c.agent_type));
    auto fresh = get_tmux_spawn_command(state, created->session_id, true);
    ASSERT_TRUE(fresh);
    // The agent types get 27 arguments and a plain terminal gets 21, so the typing step adds six
    // arguments.
    ASSERT_EQ(fresh->second.size(), c.new_items) << c.agent_type;
    if (c.typed) EXPECT_EQ(fresh->second[25], *c.typed);
    EXPECT_EQ(fresh->second[1], "-d");
    EXPECT_EQ(fresh->second[3], tmux_name);
    EXPECT_EQ(fresh->second[5], "/tmp");

    // Once the session exists, the detached command drops back to 21 arguments, so nothing is
    // typed into a running session. The attach form uses "=name" so that tmux matches the exact
    // name.
    test::start_session(tmux_name);
    EXPECT_EQ(get_tmux_spawn_command(state, created->session_id, true)->second.size(), 21u) << c.agent_type;
    EXPECT_EQ(get_tmux_spawn_command(state, created->session_id)->second,
              (std::vector<std::string>{"attach-session", "-t", "=" + tmux_name}));
  }

  // Without `detached` the session is made first, so the client only attaches.
  auto shell = create_terminal_session(state, request("b", "spawn-made-first", "terminal"));
  EXPECT_EQ(get_tmux_spawn_command(state, shell->session_id)->second,
            (std::vector<std::string>{"attach-session", "-t", "=spawn-made-first"}));
  // The call without detached made the session itself.
  EXPECT_TRUE(session_exists("spawn-made-first"));
}

TEST(TerminateTerminalSession, KillsAndForgetsEvenWhenTmuxIsAlreadyGone) {
  TerminalState state;
  EXPECT_EQ(terminate_terminal_session(state, "nope").error().code, "SESSION_NOT_FOUND");

  auto live = create_terminal_session(state, request("a", "term-live"));
  auto gone = create_terminal_session(state, request("b", "term-gone"));
  // Only term-live is started. term-gone has a record but no tmux session, and terminating it must
  // still succeed and drop the record.
  test::start_session("term-live");
  EXPECT_TRUE(terminate_terminal_session(state, live->session_id));
  EXPECT_FALSE(session_exists("term-live"));
  EXPECT_TRUE(terminate_terminal_session(state, gone->session_id));
  EXPECT_TRUE(list_terminal_sessions(state).empty());
}

TEST(TerminateAllTerminalSessions, CountsOnlyTheKillsThatSucceed) {
  TerminalState state;
  // Three records are made, but only all-1 and all-2 get live sessions, so all-dead's kill fails
  // and is not counted.
  for (const char* name : {"all-1", "all-2", "all-dead"}) create_terminal_session(state, request(name, name));
  test::start_session("all-1");
  test::start_session("all-2");
  test::start_session("unregistered");
  EXPECT_EQ(terminate_all_terminal_sessions(state), 2u);
  EXPECT_TRUE(list_terminal_sessions(state).empty());
  // A session without a record is left running: only recorded sessions are killed.
  EXPECT_TRUE(session_exists("unregistered"));
}

TEST(RemoveSessionByName, ForgetsTheRecordWithoutTouchingTmux) {
  TerminalState state;
  create_terminal_session(state, request("a", "keep-running"));
  test::start_session("keep-running");
  // Removing an unknown name changes nothing and raises no error.
  remove_session_by_name(state, "no-such-record");
  EXPECT_EQ(list_terminal_sessions(state).size(), 1u);
  remove_session_by_name(state, "keep-running");
  EXPECT_TRUE(list_terminal_sessions(state).empty());
  EXPECT_TRUE(session_exists("keep-running"));
}

TEST(SessionBatches, AnswerLiveNamesInTheGivenOrder) {
  // Before any session is started there is no tmux server, and the batch still answers with an
  // empty list.
  EXPECT_EQ(*check_tmux_sessions_batch({"x", "y"}), std::vector<std::string>{}) << "no server is no error";
  EXPECT_EQ(*check_tmux_sessions_batch({}), std::vector<std::string>{});
  test::start_session("b1");
  test::start_session("b2");
  // The answer keeps request order and repeats, so "b2" appears twice. "dead" is dropped, and so
  // is "b", a prefix of live names, which shows that names must match exactly.
  EXPECT_EQ(*check_tmux_sessions_batch({"b2", "dead", "b1", "b2", "b"}), (std::vector<std::string>{"b2", "b1", "b2"}));
  EXPECT_TRUE(get_tmux_pane_snapshots_batch({"dead", "b"})->empty());

  auto snapshots = *get_tmux_pane_snapshots_batch({"b1", "dead", "b2"});
  // The snapshots come back as a map, so only the set of keys is compared, not their order.
  EXPECT_EQ((std::set<std::string>{snapshots.begin()->first, std::next(snapshots.begin())->first}),
            (std::set<std::string>{"b1", "b2"}));
  EXPECT_EQ(snapshots.size(), 2u);
  // The sessions run the test environment's default shell, reported as "bash".
  EXPECT_EQ(snapshots.at("b1").current_command, "bash");

  EXPECT_EQ(kill_tmux_sessions_batch({"b1", "dead", "b2"}), 2u);
  EXPECT_TRUE(check_tmux_sessions_batch({"b1", "b2"})->empty());
}

TEST(PaneSnapshot, AnswersTheLiveSessionOrSessionNotFound) {
  EXPECT_EQ(get_tmux_pane_snapshot("missing").error(),
            (SessionError{"SESSION_NOT_FOUND", "Session missing not found"}));
  test::start_session("snap");
  auto snapshot = get_tmux_pane_snapshot("snap");
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->current_command, "bash");
  // "sna" is a prefix of "snap" but is not found, so the lookup does not match prefixes.
  EXPECT_EQ(get_tmux_pane_snapshot("sna").error().code, "SESSION_NOT_FOUND");
}

TEST(PaneHistory, GivesWhatScrolledOffTheScreenOldestFirstAndBounded) {
  EXPECT_EQ(get_tmux_pane_history("missing", 10).error().code, "SESSION_NOT_FOUND");
  // A pane 20 columns wide and 5 high: a coloured line with trailing blanks,
  // a line that wraps three times, then more lines than the screen holds.
  test::tmux({"new-session", "-d", "-x", "20", "-y", "5", "-s", "hist", "--",
              "printf 'a\\033[31mred\\033[0m b   \\n'; printf 'x%.0s' $(seq 1 50); echo; seq 1 20; sleep 60"});
  // Output arrives asynchronously, so this polls until all 18 history lines are present before
  // reading them.
  ASSERT_TRUE(test::eventually([] { return get_tmux_pane_history("hist", 100)->size() >= 18; }));
  auto history = *get_tmux_pane_history("hist", 100);
  ASSERT_EQ(history.size(), 18u);  // 2 lines (the second wrapped), then 1 to 16 above the screen
  // Trailing blanks are trimmed, and the captured colour reset comes back as "\033[39m" rather
  // than the "\033[0m" that was printed.
  EXPECT_EQ(history[0], "a\033[31mred\033[39m b");
  // The 50 x's wrap over three 20-column rows but come back as one joined line.
  EXPECT_EQ(history[1], std::string(50, 'x'));
  EXPECT_EQ(history[2], "1");
  EXPECT_EQ(history.back(), "16");
  // With a limit of 2, the newest two history lines are kept, oldest first.
  EXPECT_EQ(*get_tmux_pane_history("hist", 2), (std::vector<std::string>{"15", "16"}));
  EXPECT_TRUE(get_tmux_pane_history("hist", 0)->empty());

  // A pane with no history: its screen is not history.
  test::tmux({"new-session", "-d", "-x", "20", "-y", "5", "-s", "fresh", "--", "printf 'on screen'; sleep 60"});
  // Waiting until the text shows on screen ensures that empty history is not merely an early read.
  ASSERT_TRUE(test::eventually([] { return get_tmux_pane_snapshot("fresh")->content.find("on screen") != std::string::npos; }));
  EXPECT_TRUE(get_tmux_pane_history("fresh", 100)->empty());
}

TEST(TmuxSpawnCommandForRecord, ResumesWhatTheLatestStartOfTheAgentAsks) {
  TerminalState state;
  const std::string id = "01a27eb7-5367-73a2-9983-d5da725a5606";
  auto first = create_terminal_session(state, request("a", "resume-agent", "codex-cli"));
  auto resume = request("a", "resume-agent", "codex-cli");
  // Only this second request carries a resume id, and it targets the record made by the first.
  resume.conversation.resume = id;
  // The record made by the first start is the one the second start gets.
  auto second = create_terminal_session(state, resume);
  ASSERT_EQ(second->session_id, first->session_id);
  // The reused record now types the resume form with the id.
  EXPECT_EQ(get_tmux_spawn_command(state, second->session_id, true)->second[25], "codex resume --no-daemon " + id);
  // A third start without a resume id goes back to the plain command, so the latest start decides
  // what is typed.
  EXPECT_EQ(get_tmux_spawn_command(state, create_terminal_session(state, request("a", "resume-agent", "codex-cli"))->session_id, true)
                ->second[25],
            "codex --no-daemon");
}

TEST(PrepareTerminalClient, OneLoginShellRunServesTheTmuxCheckAndTheEnvironment) {
  TerminalState state;
  // The first start in a process also finds tmux and the conversation stores, once for good.
  ASSERT_TRUE(prepare_terminal_client(state, request("Warm", "co_zWarm", "codex-cli")));
  const std::string runs = test::root() + "/client-shell-runs";
  // Counted outside tmux only: the new session's own login shell reads the file too.
  test::write_file(test::home() + "/.profile_extra",
                   "[ -z \"$TMUX\" ] && echo run >> '" + runs + "'\nexport KESTRUM_CLIENT_ENV=from-login\n");
  auto client = prepare_terminal_client(state, request("Writer", "co_zClient", "codex-cli"));
  // Removed at once so that later shells add no lines.
  std::filesystem::remove(test::home() + "/.profile_extra");
  ASSERT_TRUE(client) << client.error().message;

  std::ifstream file(runs);
  std::size_t lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  EXPECT_EQ(lines, 1u) << "the tmux check and the environment share one run";

  EXPECT_EQ(client->program, tmux_program());
  EXPECT_EQ(client->args, (std::vector<std::string>{"attach-session", "-t", "=co_zClient"}));
  // The session is made before the client attaches, with the agent's program typed in.
  EXPECT_TRUE(session_exists("co_zClient"));
  // The typing is asynchronous, so this polls the pane for the agent's command.
  EXPECT_TRUE(test::eventually([] { return capture_pane("co_zClient")->find("codex --no-daemon") != std::string::npos; }));
  EXPECT_EQ(client->cwd, "/tmp");
  EXPECT_EQ(client->env.at("TERM"), "xterm-256color");
  EXPECT_EQ(client->env.at("KESTRUM_CLIENT_ENV"), "from-login");
  auto record = get_terminal_session(state, client->session.session_id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->tmux_session_name, "co_zClient");
}

namespace {

// A stand-in for the agent's program on the login shell's PATH: it notes
// each start, then keeps whatever is typed to it, by conversation id.
std::string recording_agent() {
  // Starts and typed text are recorded under this folder, one "typed-<id>" file per conversation
  // id.
  const std::string folder = test::root() + "/agent-records";
  std::filesystem::remove_all(folder);  // a repeated run starts afresh
  std::filesystem::create_directories(folder);
  // The script records its second argument, which is the id after "--session-id", in "starts". It
  // then turns off terminal echo and appends everything typed to it into "typed-<id>".
  test::make_executable(test::home_bin() + "/claude",
                        "#!/bin/sh\necho \"$2\" >> '" + folder + "/starts'\nstty -echo\nexec cat >> '" + folder + "'/typed-\"$2\"\n");
  return folder;
}

// A missing file gives an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts whole-line matches only: a hit must start the text or follow a newline, and end in a
// newline. For "ab\nb\n" with line "b", the hit at 1 follows 'a' and is skipped, and the hit at 3
// counts, giving 1.
std::size_t count_lines(const std::string& text, const std::string& line) {
  std::size_t count = 0;
  for (std::size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
    if (at == 0 || text[at - 1] == '\n') ++count;
  return count;
}

// Once a client shows the session, a marker typed now lands after anything
// a start typed: what the agent holds then is all it was ever sent.
void expect_only_the_marker_typed(const std::string& session, const std::string& records, const std::string& conversation) {
  // Waits until some client is attached to this session, since client_session is printed one per
  // line.
  ASSERT_TRUE(test::eventually([&] { return test::tmux({"list-clients", "-F", "#{client_session}"}).find(session + "\n") != std::string::npos; }))
      << session;
  const std::string typed = records + "/typed-" + conversation;
  // The typed file appears only once the agent's cat is running.
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(typed); }))
      << "the agent runs in " << session << ":\n" << *capture_pane(session);
  // "=session:" targets the current window of the exact session name.
  test::tmux({"send-keys", "-t", "=" + session + ":", "marker", "Enter"});
  ASSERT_TRUE(test::eventually([&] { return read_all(typed).find("marker\n") != std::string::npos; })) << session;
  // The file must hold exactly the marker, so any text typed by a start would show up ahead of it.
  EXPECT_EQ(read_all(typed), "marker\n") << "typed into the running agent of " << session;
  EXPECT_EQ(count_lines(read_all(records + "/starts"), conversation), 1u) << "started once: " << session;
}

}  // namespace

// The visible terminal's start checks for the session, then waits on the
// login shell; the agent's background start makes the session meanwhile.
TEST(PrepareTerminalClient, AStartThatFoundNoSessionTypesNothingIntoTheOneMadeMeanwhile) {
  const std::string records = recording_agent();
  test::start_session("warm");  // the server, started without the gate in its environment
  const auto env = terminal_env_for_test();
  const std::string name = "co_zLateStart";
  const std::string conversation = derive_conversation_id(name, std::nullopt);
  // The visible start is held at this gate. Its ".held" file shows that it is waiting, and writing
  // the gate file releases it. The Gate destructor writes the gate file and unsets the variable
  // when the scope ends.
  const std::string gate = test::root() + "/late-start-gate";
  struct Gate {
    std::string path;
    ~Gate() {
      test::write_file(path, "");
      ::unsetenv("KESTRUM_TEST_GATE");
    }
  } opener{gate};
  ::setenv("KESTRUM_TEST_GATE", gate.c_str(), 1);

  TerminalState state;
  // The visible start runs on its own thread so that the test can act while it is held.
  auto visible = std::async(std::launch::async, [&] { return prepare_terminal_client(state, request("Late", name, "claude-code-cli")); });
  ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(gate + ".held"); }));
  // What the background start runs for a new session.
  auto [program, args] = TmuxSpawnArgs{name, "/tmp", "claude --session-id " + conversation}.new_detached_command();
  test::Pty background(program, args, env, "/tmp");
  // No session existed yet, so this start must make it and exit 0.
  ASSERT_EQ(background.wait(), 0) << background.output();
  test::write_file(gate, "");

  auto client = visible.get();
  ASSERT_TRUE(client) << client.error().message;
  // Attaching a client in a pseudo-terminal is what expect_only_the_marker_typed waits for.
  test::Pty shown(client->program, client->args, client->env, "/tmp");
  expect_only_the_marker_typed(name, records, conversation);
  EXPECT_TRUE(kill_tmux_session(name));
  EXPECT_EQ(shown.wait(), 0);
}

// Both starts of an agent at once, as a restart makes them, many times over:
// whichever makes the session, the agent starts once and is never typed into.
// In every other round the background start has its record already and makes
// the session while the visible one waits on the login shell; in the others
// it waits on that shell too and mostly comes second.
TEST(PrepareTerminalClient, RacingTheBackgroundStartTheAgentStartsOnceAndIsNeverTypedInto) {
  const std::string records = recording_agent();
  TerminalState state;
  const auto env = terminal_env_for_test();
  for (int round = 0; round < 12; ++round) {
    // Each round has its own session name and conversation id, so rounds do not see each other's
    // records.
    const std::string name = "co_zRace" + std::to_string(round);
    const std::string conversation = derive_conversation_id(name, std::nullopt);
    std::optional<CreateSessionResponse> early;
    // Even rounds create the record before the race starts. In odd rounds the background thread
    // creates it while racing the visible start.
    if (round % 2 == 0) early = *create_terminal_session(state, request("Race", name, "claude-code-cli"));
    // The latch releases both threads together.
    std::latch go(2);
    auto background = std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      auto record = early ? *early : *create_terminal_session(state, request("Race", name, "claude-code-cli"));
      auto command = get_tmux_spawn_command(state, record.session_id, true);
      test::Pty start(command->first, command->second, env, "/tmp");
      return start.wait();
    });
    auto visible = std::async(std::launch::async, [&] {
      go.arrive_and_wait();
      return prepare_terminal_client(state, request("Race", name, "claude-code-cli"));
    });
    auto client = visible.get();
    ASSERT_TRUE(client) << client.error().message;
    test::Pty shown(client->program, client->args, client->env, "/tmp");
    // The background exit code is read only after the client is attached, because a nonzero code
    // is allowed only when the session already exists.
    int background_exit = background.get();
    expect_only_the_marker_typed(name, records, conversation);
    // The background start fails only when it finds the session made.
    if (background_exit != 0) EXPECT_TRUE(session_exists(name));
    EXPECT_TRUE(kill_tmux_session(name));
    EXPECT_EQ(shown.wait(), 0);
  }
}
