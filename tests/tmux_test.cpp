/*
 * Runs the tmux layer against a real tmux server: building the new-session and attach argument
 * lists, listing, checking and killing sessions, reading a pane's screen and foreground command,
 * capturing many panes in one call, and starting detached sessions with a launch line and a first
 * prompt. Each result is checked against tmux's own answer, read with raw tmux commands through
 * test_support. Names and folders carry ";", "#{...}" and glob characters, so the tests also pin
 * down that every target is exact and that nothing user-supplied is read as tmux syntax.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "terminal/environment.hpp"
#include "terminal/tmux.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

// Joins the single-session screen read and foreground-command read into one snapshot, in the order
// content then command, so each entry of a batch capture can be compared with what the
// one-at-a-time calls return.
kestrum::TmuxPaneSnapshot capture_one(const std::string& name) {
  return {*kestrum::capture_pane(name), *kestrum::read_pane_command(name)};
}

// The environment a pane program gets for a terminal opened at "/" with the optional second
// argument left empty; the clients started in a Pty and the detached starts use it, so they find
// the same tmux server and shell setup the tests use.
std::map<std::string, std::string> terminal_env() { return *kestrum::build_pty_environment("/", std::nullopt); }

}  // namespace

// With no launch line the command only creates the session and sets the status bar off, the mouse
// off and the clipboard to external, all chained with ";" into a single tmux invocation, and no
// send-keys follows.
TEST(TmuxSpawnArgs, CreatesDetachedAndTypesOnlyAfterTheCreation) {
  auto [program, args] = kestrum::TmuxSpawnArgs{"co_zA1", "/work dir", std::nullopt}.new_detached_command();
  EXPECT_EQ(program, kestrum::tmux_program());
  EXPECT_EQ(args, (std::vector<std::string>{"new-session", "-d", "-s", "co_zA1", "-c", "/work dir", ";", "set", "-g",
                                            "status", "off", ";", "set", "-g", "mouse", "off", ";", "set", "-s",
                                            "set-clipboard", "external"}));

  // With a size of 120 by 40, "-x 120 -y 40" sits right after "new-session -d -s s -c /", which
  // take positions 0 to 5, so the slice from 6 to 10 holds exactly that pair.
  auto typed = kestrum::TmuxSpawnArgs{"s", "/", "my agent --flag", std::nullopt, 120, 40}.new_detached_command().second;
  EXPECT_EQ(std::vector<std::string>(typed.begin() + 6, typed.begin() + 10), (std::vector<std::string>{"-x", "120", "-y", "40"}));
  // The launch line is typed last, by send-keys to the exact target "=s:", so it runs only after
  // the session has been created, as its own argument followed by Enter.
  EXPECT_EQ(std::vector<std::string>(typed.end() - 6, typed.end()),
            (std::vector<std::string>{";", "send-keys", "-t", "=s:", "my agent --flag", "Enter"}));
  // The ";" in the name is escaped as "\;" so tmux does not read it as a command separator, and
  // the "=" prefix makes the target match only that exact name.
  EXPECT_EQ(kestrum::attach_command("s;").second, (std::vector<std::string>{"attach-session", "-t", "=s\\;"}));
}

// With no server running, listing succeeds with an empty set instead of an error and existence is
// false; only the kill reports failure, with a fixed prefix before tmux's reason.
TEST(TmuxSessions, ListsExistsAndKillsWithNoServerRunning) {
  auto none = kestrum::list_active_sessions();
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(kestrum::session_exists("anything"));
  auto killed = kestrum::kill_tmux_session("anything");
  ASSERT_FALSE(killed);
  EXPECT_TRUE(killed.error().starts_with("Failed to kill session: ")) << killed.error();
}

TEST(TmuxSessions, ListsExistsAndKillsLiveSessions) {
  test::start_session("alpha");
  test::start_session("beta");
  // The listing is a std::set, so the order in which the sessions were started does not matter to
  // the comparison.
  EXPECT_EQ(*kestrum::list_active_sessions(), (std::set<std::string>{"alpha", "beta"}));
  EXPECT_TRUE(kestrum::session_exists("alpha"));
  EXPECT_TRUE(kestrum::kill_tmux_session("alpha"));
  EXPECT_FALSE(kestrum::session_exists("alpha"));
  auto again = kestrum::kill_tmux_session("alpha");
  ASSERT_FALSE(again);
  // A second kill of the same name fails, and the error carries tmux's own complaint, which names
  // the session.
  EXPECT_NE(again.error().find("alpha"), std::string::npos) << "tmux's own complaint: " << again.error();
  EXPECT_EQ(*kestrum::list_active_sessions(), (std::set<std::string>{"beta"}));
}

// tmux would resolve a bare target by prefix or pattern and reach another
// agent's session; every target must name its session exactly.
TEST(TmuxSessions, ANameThatOnlyResemblesALiveSessionIsAbsent) {
  test::start_session("co_zABCDEF");
  test::start_session("plain");
  // Each name is a prefix, a glob pattern or the live name with a trailing ";"; every call must
  // treat it as absent, reads must return empty text rather than another session's pane, and the
  // batch still holds an entry for the name.
  for (std::string name : {"co_zABC", "co_z*", "co_z?BCDEF", "plain;", "plai"}) {
    EXPECT_FALSE(kestrum::session_exists(name)) << name;
    EXPECT_FALSE(kestrum::kill_tmux_session(name)) << name;
    EXPECT_EQ(*kestrum::read_pane_command(name), "") << name;
    EXPECT_EQ(*kestrum::capture_pane(name), "") << name;
    EXPECT_TRUE(kestrum::capture_panes({name}).at(name).content.empty()) << name;
  }
  // The lookalike kills above left both live sessions running.
  EXPECT_EQ(*kestrum::list_active_sessions(), (std::set<std::string>{"co_zABCDEF", "plain"}));
}

TEST(TmuxPane, ReadsTheForegroundCommandAndTheVisibleScreen) {
  test::start_session("pane");
  // The shell arithmetic makes "42" appear only in the command's output, not in the typed line, so
  // finding the marker proves the command ran rather than merely being echoed.
  test::tmux({"send-keys", "-t", "=pane:", "echo kestrum-marker-$((6*7))", "Enter"});
  ASSERT_TRUE(test::eventually([] { return kestrum::capture_pane("pane")->find("kestrum-marker-42") != std::string::npos; }));
  EXPECT_EQ(*kestrum::read_pane_command("pane"), "bash");
  auto content = *kestrum::capture_pane("pane");
  // The capture ends every screen row with a newline, blank rows included, so the count equals the
  // pane's height.
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 30) << "one line per screen row";

  // Once the session is gone the command read yields an empty string, not an error.
  test::tmux({"kill-session", "-t", "=pane"});
  EXPECT_EQ(*kestrum::read_pane_command("pane"), "");
}

TEST(TmuxPane, BatchCaptureEqualsCapturingEachSessionInTurn) {
  std::vector<std::string> names{"one", "two", "three"};
  for (const auto& name : names) {
    test::start_session(name);
    // Each line carries non-ASCII characters, so the batch split must keep multi-byte UTF-8
    // sequences whole when it cuts the output per session.
    test::tmux({"send-keys", "-t", "=" + name + ":", "printf 'screen of %s ❯ é\\n' " + name, "Enter"});
  }
  // A long-running foreground program in one pane.
  test::tmux({"send-keys", "-t", "=three:", "sleep 600", "Enter"});
  // The sleep must be in the foreground before the batch runs, or the batch and the single reads
  // could see different commands.
  ASSERT_TRUE(test::eventually([] { return *kestrum::read_pane_command("three") == "sleep"; }));
  ASSERT_TRUE(test::eventually([] { return kestrum::capture_pane("one")->find("screen of one") != std::string::npos; }));
  ASSERT_TRUE(test::eventually([] { return kestrum::capture_pane("two")->find("screen of two") != std::string::npos; }));

  // "gone" was never started: tmux stops a command sequence at the first
  // failing command, so the batch must recover and still answer the rest.
  std::vector<std::string> asked{"one", "gone", "two", "one", "three"};
  // "one" is asked twice, so the five names give four distinct entries; "gone" still has one,
  // equal to the empty answers of the single calls.
  auto batch = kestrum::capture_panes(asked);
  ASSERT_EQ(batch.size(), 4u);
  for (const auto& name : names) EXPECT_EQ(batch.at(name), capture_one(name)) << name;
  EXPECT_EQ(batch.at("gone"), capture_one("gone"));
  EXPECT_EQ(batch.at("three").current_command, "sleep");
  EXPECT_NE(batch.at("one").content.find("screen of one ❯ é\n"), std::string::npos);
}

TEST(TmuxSpawnCommand, StartsDetachedThenTwoClientsAttachToOneSession) {
  // The folder name holds a tmux format and a ";", so both the path and the session name must
  // reach tmux literally.
  fs::create_directories(test::root() + "/work #{session_name};");
  std::string cwd = test::root() + "/work #{session_name};";
  // The double spaces vanish in the echoed output, showing the launch line was typed into the
  // shell and split by it, not passed as one argument.
  ASSERT_TRUE(kestrum::start_detached_session({"spawned;", cwd, "echo typed-in  two  spaces", std::nullopt, 100, 30}, terminal_env()));
  ASSERT_TRUE(kestrum::session_exists("spawned;"));
  ASSERT_TRUE(test::eventually([] {
    return kestrum::capture_pane("spawned;")->find("typed-in two spaces\n") != std::string::npos;
  }));
  // Neither the name nor the folder is read as tmux syntax.
  EXPECT_EQ(*kestrum::list_active_sessions(), (std::set<std::string>{"spawned;"}));
  // The pane's current path equals the folder as written, so "#{session_name}" inside it was not
  // expanded.
  EXPECT_EQ(test::tmux({"display-message", "-p", "-t", "=spawned;:", "#{pane_current_path}"}), cwd + "\n");
  EXPECT_EQ(test::tmux({"display-message", "-p", "-t", "=spawned;:", "#{window_width}x#{window_height}"}), "100x30\n")
      << "the program starts at the size of the terminal that will show it";

  auto [program, args] = kestrum::attach_command("spawned;");
  // Two pseudo-terminal clients attach to the same session at once; tmux lists one client line per
  // attachment.
  test::Pty first(program, args, terminal_env());
  test::Pty second(program, args, terminal_env());
  ASSERT_TRUE(test::eventually([] { return test::tmux({"list-clients", "-F", "#{client_session}"}) == "spawned;\nspawned;\n"; }));
  EXPECT_EQ(kestrum::list_active_sessions()->size(), 1u);

  // Killing the session detaches both clients, and each attach process then exits with code 0.
  EXPECT_TRUE(kestrum::kill_tmux_session("spawned;"));
  EXPECT_EQ(first.wait(), 0);
  EXPECT_EQ(second.wait(), 0);
}

// The fault this guards against: a start that found no session, while
// another start made it, typed the agent's launch line into the program
// already running there.
TEST(TmuxSpawnCommand, AStartThatFindsTheSessionRunningTypesNothingIntoIt) {
  const std::string typed = test::root() + "/typed";
  // The session already runs cat with echo off, writing every typed byte to a file; anything a
  // start typed would land in that file ahead of "marker".
  test::tmux({"new-session", "-d", "-s", "running", "-c", "/tmp", "stty -echo; exec cat > '" + typed + "'"});
  // The start still reports success, because an existing session is a valid result for a later
  // attach.
  EXPECT_TRUE(kestrum::start_detached_session({"running", "/tmp", "claude --session-id again"}, terminal_env()))
      << "the session is there to attach to";
  // Keys typed now arrive after anything the starts typed.
  test::tmux({"send-keys", "-t", "=running:", "marker", "Enter"});
  // Seven bytes is "marker\n", the least that must arrive before the file can be read whole.
  ASSERT_TRUE(test::eventually([&] { return fs::exists(typed) && fs::file_size(typed) >= 7; }));
  std::ifstream in(typed);
  // The file holding nothing but "marker\n" proves the start typed no launch line into the running
  // program.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "marker\n");
}

TEST(TmuxSpawnCommand, AStartThatCannotCreateTheSessionSaysWhy) {
  // The working folder does not exist, so tmux cannot create the session; the error must carry the
  // system's reason text and no session may be left behind.
  auto missing = kestrum::start_detached_session({"nowhere", test::root() + "/no-such-folder", "echo never"}, terminal_env());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
  EXPECT_FALSE(kestrum::session_exists("nowhere"));
}

// The first start also starts the server: every pane gets the environment
// the terminal's client has, not the one the app was started with.
TEST(TmuxSpawnCommand, TheServerAStartBeginsCarriesTheClientsEnvironment) {
  auto env = terminal_env();
  // A TMUX_TMPDIR of its own makes this start begin a fresh server, so the pane's environment can
  // only come from env, not from a server already running.
  env["TMUX_TMPDIR"] = test::root() + "/own-server";
  env["KESTRUM_FROM_LOGIN"] = "login-value";
  fs::create_directories(env["TMUX_TMPDIR"]);
  ASSERT_TRUE(kestrum::start_detached_session({"env-check", "/tmp", "echo \"seen=$KESTRUM_FROM_LOGIN\""}, env));
  // Running tmux with the same env reaches that private server rather than the per-process one.
  auto screen = [&] { return test::run_captured({kestrum::tmux_program(), "capture-pane", "-p", "-t", "=env-check:"}, env).out; };
  EXPECT_TRUE(test::eventually([&] { return screen().find("seen=login-value\n") != std::string::npos; })) << screen();
  // This server is separate from the one removed at exit, so it is killed here.
  test::run_captured({kestrum::tmux_program(), "kill-server"}, env);
}

TEST(TmuxSpawnCommand, HandsAFirstPromptToTheProgramAsOneArgument) {
  // Quotes, a command substitution, a ";" at the end and a tmux format: all of it reaches the program as one argument.
  const std::string prompt = "it's \"$(touch pwned)\" #{session_name} done;";
  const std::string folder = test::root() + "/first-prompt";
  fs::create_directories(folder);
  // The launch line reads the prompt from KESTRUM_FIRST_PROMPT and writes it to a file; the prompt
  // arrives as that variable's value, so the shell never parses its quotes, its $(...) or its ";".
  auto [program, args] = kestrum::TmuxSpawnArgs{"prompted", folder, "printf '%s' \"$KESTRUM_FIRST_PROMPT\" > argument", prompt}
                             .new_detached_command();
  // The client only runs "new-session -d" and the typing, so it exits once the session exists; the
  // program in the pane runs on afterwards.
  test::Pty client(program, args, terminal_env());
  EXPECT_EQ(client.wait(), 0);
  // The pane's shell may not yet have written when the client returns, hence the wait for a
  // non-empty file.
  ASSERT_TRUE(test::eventually([&] { return fs::exists(folder + "/argument") && fs::file_size(folder + "/argument") > 0; }));
  std::ifstream in(folder + "/argument");
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, prompt);
  // No "pwned" file means the command substitution in the prompt was never executed.
  EXPECT_FALSE(fs::exists(folder + "/pwned"));
  EXPECT_TRUE(kestrum::kill_tmux_session("prompted"));
}

TEST(TmuxSpawnCommand, StartsADetachedSessionWithItsProgramAndLeaves) {
  auto [program, args] = kestrum::TmuxSpawnArgs{"detached;", "/tmp", "echo started-unseen"}.new_detached_command();
  test::Pty client(program, args, terminal_env());
  EXPECT_EQ(client.wait(), 0);
  ASSERT_TRUE(kestrum::session_exists("detached;"));
  ASSERT_TRUE(test::eventually([] {
    return kestrum::capture_pane("detached;")->find("started-unseen\n") != std::string::npos;
  }));
  // list_pane_pids maps each session name to its pane's process id; the value must equal tmux's
  // pane_pid for the same exact target.
  auto pids = kestrum::list_pane_pids();
  ASSERT_TRUE(pids) << pids.error();
  EXPECT_EQ(std::to_string(pids->at("detached;")) + "\n", test::tmux({"display-message", "-p", "-t", "=detached;:", "#{pane_pid}"}));
  EXPECT_TRUE(kestrum::kill_tmux_session("detached;"));
}
