// kestrum-ctl run as a script runs it, against a control socket whose
// handler answers as the app's page would.
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "control/control_socket.hpp"
#include "test_support.hpp"

using kestrum::Json;

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> env_with_runtime(const std::string& runtime) {
  auto env = test::current_environment();
  env["XDG_RUNTIME_DIR"] = runtime;
  return env;
}

test::Captured ctl(const std::string& runtime, std::vector<std::string> args) {
  args.insert(args.begin(), KESTRUM_CTL_PATH);
  return test::run_captured(args, env_with_runtime(runtime));
}

// A socket whose handler records each request and answers from a table by command.
struct App {
  explicit App(const std::string& name, std::map<std::string, Json> answers) : runtime(test::root() + "/ctl-" + name) {
    fs::create_directories(runtime);
    auto started = kestrum::ControlServer::start(runtime + "/kestrum", [this, answers](const std::string& cmd, const Json& args,
                                                                                       kestrum::ControlReply reply) {
      {
        std::lock_guard lock(mutex);
        requests.push_back(Json{{"cmd", cmd}, {"args", args}});
      }
      auto answer = answers.find(cmd);
      reply(answer != answers.end() ? answer->second : kestrum::control_error("unknown_command", cmd));
    });
    if (!started) throw std::runtime_error(started.error());
    server = std::move(*started);
  }
  std::vector<Json> seen() {
    std::lock_guard lock(mutex);
    return requests;
  }
  std::string runtime;
  std::mutex mutex;
  std::vector<Json> requests;
  std::unique_ptr<kestrum::ControlServer> server;
};

const Json listing = Json::parse(R"({"workspaces":[{"id":"w1","name":"shop","tasks":[
  {"id":"t1","name":"fix login","agents":[{"id":"a1","name":"Claude","program":"claude-code-cli","status":"waiting"},
                                          {"id":"a2","name":"shell","program":"terminal","status":"idle"}]}]}]})");

}  // namespace

TEST(KestrumCtl, WithNoAppRunningExitsThreeAndSaysSo) {
  std::string runtime = test::root() + "/ctl-none";
  fs::create_directories(runtime);
  for (const auto& args : std::vector<std::vector<std::string>>{{"list"}, {"status", "a1"}, {"wait", "a1", "--until", "idle"}}) {
    auto run = ctl(runtime, args);
    EXPECT_EQ(run.exit_code, 3) << args[0];
    EXPECT_NE(run.err.find("Kestrum is not running"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // A hook's report never fails the program that ran it, and says nothing.
  auto hook = ctl(runtime, {"agent-event", "--agent", "a1", "--event", "Stop"});
  EXPECT_EQ(hook.exit_code, 0);
  EXPECT_EQ(hook.out + hook.err, "");
}

TEST(KestrumCtl, UsageErrorsExitTwoAndHelpIsThereForEachCommand) {
  std::string runtime = test::root() + "/ctl-usage";
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases{
      {{}, "no command given"},
      {{"frobnicate"}, "unknown command frobnicate"},
      {{"status"}, "status takes AGENT"},
      {{"send", "a1"}, "send takes AGENT TEXT"},
      {{"list", "--bogus"}, "unknown option --bogus"},
      {{"wait", "a1"}, "wait needs --until"},
      {{"wait", "a1", "--until", "asleep"}, "--until must be idle, waiting or busy"},
      {{"wait", "a1", "--until", "idle", "--timeout", "soon"}, "--timeout must be a number"},
      {{"new-task", "shop", "x", "--agent", "vim"}, "--agent must be terminal, claude or codex"},
      {{"new-task", "shop", "x", "--prompt"}, "--prompt needs a value"},
      {{"list", "--json", "--json"}, "--json given twice"},
  };
  for (const auto& c : cases) {
    auto run = ctl(runtime, c.args);
    EXPECT_EQ(run.exit_code, 2) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
  auto help = ctl(runtime, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* command : {"list", "status", "new-task", "new-agent", "send", "wait", "screen", "archive"}) {
    EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos) << command;
    auto own = ctl(runtime, {command, "--help"});
    EXPECT_EQ(own.exit_code, 0);
    EXPECT_TRUE(own.out.starts_with(std::string("Usage: kestrum-ctl ") + command)) << own.out;
  }
  EXPECT_NE(ctl(runtime, {"send", "--help"}).out.find("--force"), std::string::npos);
}

TEST(KestrumCtl, SendsEachCommandsRequestAndPrintsTheAnswerForPeopleOrScripts) {
  App app("requests", {{"list", Json{{"ok", listing}}},
                       {"status", Json{{"ok", {{"id", "a1"}, {"status", "waiting"}}}}},
                       {"new-task", Json{{"ok", {{"task", {{"id", "t9"}}}, {"agent", {{"id", "a9"}}}}}}},
                       {"wait", Json{{"ok", {{"status", "idle"}}}}},
                       {"screen", Json{{"ok", {{"text", "line one\nline two"}}}}},
                       {"archive", Json{{"ok", {{"task", {{"id", "t1"}}}}}}}});
  auto list = ctl(app.runtime, {"list"});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_EQ(list.out,
            "WORKSPACE  TASK       AGENT   ID  PROGRAM   STATUS\n"
            "shop       fix login  Claude  a1  claude    waiting\n"
            "shop       fix login  shell   a2  terminal  idle\n");
  auto json = ctl(app.runtime, {"list", "--json"});
  EXPECT_EQ(Json::parse(json.out), listing);

  EXPECT_EQ(ctl(app.runtime, {"status", "a1"}).out, "waiting\n");
  EXPECT_EQ(ctl(app.runtime, {"new-task", "shop", "fix it", "--agent", "codex", "--worktree", "--prompt", "go: now"}).out, "a9\n");
  EXPECT_EQ(ctl(app.runtime, {"wait", "--until=idle", "a1", "--timeout", "2.5"}).out, "idle\n");
  EXPECT_EQ(ctl(app.runtime, {"screen", "a1"}).out, "line one\nline two\n");
  EXPECT_EQ(ctl(app.runtime, {"archive", "t1"}).out, "archived t1\n");

  auto requests = app.seen();
  ASSERT_EQ(requests.size(), 7u);
  EXPECT_EQ(requests[3], (Json{{"cmd", "new-task"},
                               {"args", {{"workspace", "shop"}, {"name", "fix it"}, {"program", "codex-cli"}, {"prompt", "go: now"}, {"worktree", true}}}}));
  EXPECT_EQ(requests[4], (Json{{"cmd", "wait"}, {"args", {{"agent", "a1"}, {"until", "idle"}, {"timeout", 2.5}}}}));
}

TEST(KestrumCtl, ARefusalExitsOneWithTheAppsMessageAndTheCandidatesOfAnAmbiguousName) {
  Json candidates = Json::array({Json{{"id", "a1"}, {"path", "shop / fix login / Claude"}},
                                 Json{{"id", "a7"}, {"path", "shop / docs / Claude"}}});
  Json ambiguity = kestrum::control_error("ambiguous", "2 agents are named Claude");
  ambiguity["error"]["candidates"] = candidates;
  App app("refusals", {{"send", kestrum::control_error("draft", "the agent's input holds a draft; nothing was sent")},
                       {"status", ambiguity},
                       {"wait", kestrum::control_error("usage", "no such state")}});
  auto send = ctl(app.runtime, {"send", "a1", "hello", "--force"});
  EXPECT_EQ(send.exit_code, 1);
  EXPECT_EQ(send.err, "kestrum-ctl: the agent's input holds a draft; nothing was sent\n");
  EXPECT_EQ(app.seen()[0], (Json{{"cmd", "send"}, {"args", {{"agent", "a1"}, {"text", "hello"}, {"force", true}}}}));

  auto ambiguous = ctl(app.runtime, {"status", "Claude"});
  EXPECT_EQ(ambiguous.exit_code, 1);
  EXPECT_EQ(ambiguous.err, "kestrum-ctl: 2 agents are named Claude\n  a1  shop / fix login / Claude\n  a7  shop / docs / Claude\n");
  EXPECT_EQ(ctl(app.runtime, {"wait", "a1", "--until", "busy"}).exit_code, 2);
}

TEST(KestrumCtl, AHookReportReachesTheAppAndPrintsNothing) {
  App app("hooks", {{"agent-event", Json{{"ok", nullptr}}}});
  auto run = ctl(app.runtime, {"agent-event", "--agent", "co_zAgent", "--event", "PermissionRequest"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(app.seen(), (std::vector<Json>{Json{{"cmd", "agent-event"}, {"args", {{"agent", "co_zAgent"}, {"event", "PermissionRequest"}}}}}));
}
