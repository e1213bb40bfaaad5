#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/json.hpp"
#include "test_support.hpp"

using kestrum::Json;

namespace {

std::vector<Json> answers_of(const std::string& out) {
  std::vector<Json> answers;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) answers.push_back(Json::parse(line));
  return answers;
}

Json answer_for(const std::vector<Json>& answers, const Json& id) {
  for (const auto& answer : answers)
    if (answer["id"] == id) return answer;
  return nullptr;
}

test::Run ipc(const std::string& input, std::map<std::string, std::string> env = test::current_environment()) {
  return test::run_with_input({KESTRUM_IPC_PATH}, env, input);
}

}  // namespace

TEST(KestrumIpc, AnswersEveryLineOnceAndCarriesOnAfterBadOnes) {
  auto run = ipc(
      R"({"id":1,"cmd":"greet","args":{"name":"x"}})" "\n"
      "not json\n"
      R"([1,2])" "\n"
      R"({"id":"two","cmd":"nope"})" "\n"
      R"({"id":{"n":3},"cmd":"get_shell"})" "\n"
      R"({"id":4,"cmd":"greet","args":{"name":"a","name":"b"}})" "\n"
      R"({"id":5,"cmd":"check_tmux_session_exists","args":{"sessionName":"nope"}})" "\n");
  EXPECT_EQ(run.exit_code, 0);
  auto answers = answers_of(run.out);
  ASSERT_EQ(answers.size(), 7u) << run.out;
  EXPECT_TRUE(answer_for(answers, 1)["ok"].get<std::string>().starts_with("Hello, x"));
  EXPECT_EQ(answer_for(answers, "two")["err"], "command nope not found");
  EXPECT_EQ(answer_for(answers, Json{{"n", 3}})["ok"], "bash") << "pending calls are answered before the tool ends";
  EXPECT_EQ(answer_for(answers, 5)["ok"], false);
  int unidentified = 0;
  for (const auto& answer : answers)
    if (answer["id"].is_null()) {
      ++unidentified;
      EXPECT_TRUE(answer["err"].is_string());
    }
  EXPECT_EQ(unidentified, 3) << "bad JSON, a non-object and a duplicated key";
}

TEST(KestrumIpc, ExitAppAnswersThenEndsWithStatusZero) {
  auto run = ipc(R"({"id":1,"cmd":"exit_app"})" "\n" R"({"id":2,"cmd":"greet","args":{"name":"late"}})" "\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "{\"id\":1,\"ok\":null}\n");
}

// Without tmux anywhere: neither on the login shell's PATH nor on the tool's.
TEST(KestrumIpc, ReportsTmuxMissing) {
  std::string home = test::root() + "/home-without-tmux";
  std::filesystem::create_directories(home);
  test::write_file(home + "/.bash_profile", "PATH=/nonexistent\n");
  auto env = test::current_environment();
  env["HOME"] = home;
  env["PATH"] = test::root() + "/empty-path";

  auto run = ipc(R"({"id":1,"cmd":"create_terminal_session","args":{"request":{"name":"a","cwd":"/","cols":1,"rows":1}}})" "\n"
                 R"({"id":2,"cmd":"check_tmux_sessions_batch","args":{"sessionNames":["a"]}})" "\n"
                 R"({"id":3,"cmd":"get_tmux_pane_snapshots_batch","args":{"sessionNames":["a"]}})" "\n"
                 R"({"id":4,"cmd":"check_tmux_session_exists","args":{"sessionName":"a"}})" "\n"
                 R"({"id":5,"cmd":"kill_tmux_sessions_batch","args":{"sessionNames":["a"]}})" "\n"
                 R"({"id":6,"cmd":"get_tmux_pane_snapshot","args":{"sessionName":"a"}})" "\n"
                 R"({"id":7,"cmd":"check_command","args":{"name":"tmux"}})" "\n",
                 env);
  auto answers = answers_of(run.out);
  const Json list_failed = {{"code", "TMUX_LIST_FAILED"},
                            {"message", "Failed to list tmux sessions: No such file or directory (os error 2)"}};
  EXPECT_EQ(answer_for(answers, 1)["err"],
            (Json{{"code", "TMUX_NOT_FOUND"}, {"message", "tmux is not installed or not in PATH"}}));
  EXPECT_EQ(answer_for(answers, 2)["err"], list_failed);
  EXPECT_EQ(answer_for(answers, 3)["err"], list_failed);
  EXPECT_EQ(answer_for(answers, 4)["ok"], false);
  EXPECT_EQ(answer_for(answers, 5)["ok"], 0);
  EXPECT_EQ(answer_for(answers, 6)["err"]["code"], "SESSION_NOT_FOUND");
  EXPECT_EQ(answer_for(answers, 7)["ok"], false);
}
