/*
 * Tests how the user's login shell is chosen and how its environment is read, keeping only the
 * variables it exports whatever its startup files print. It also covers error texts, shared and
 * fresh runs, command lookup on that shell's PATH, the environment given to a pseudo-terminal, and
 * where tmux is found. Extra startup lines go into .profile_extra, which the test .bash_profile
 * sources, and tests remove that file once their shell has run. ShellVariable sets SHELL for one
 * case and puts /bin/bash back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "terminal/environment.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;
using kestrum::ShellProfileReader;

namespace {

// Restores SHELL after a test changes it.
class ShellVariable {
 public:
  explicit ShellVariable(const char* value) {
    if (value)
      ::setenv("SHELL", value, 1);
    else
      ::unsetenv("SHELL");
  }
  // Always restores /bin/bash, not whatever SHELL held before the test.
  ~ShellVariable() { ::setenv("SHELL", "/bin/bash", 1); }
};

// Writes the shells list to one fixed path, so each call replaces the list from the call before.
ShellProfileReader reader_of(const std::string& shells) {
  std::string path = test::root() + "/shells";
  test::write_file(path, shells);
  return ShellProfileReader(path);
}

// Extra start-up lines, sourced by the test .bash_profile.
void profile_extra(const std::string& text) { test::write_file(test::home() + "/.profile_extra", text); }

}  // namespace

// The startup files print a fake PATH line, a NUL-terminated pair, text on stderr and late output
// from an EXIT trap, and none of it may appear as a variable. Values with newlines or an equals
// sign, and empty values, must come through unchanged.
TEST(ShellEnvironment, ReadsTheLoginShellsVariablesWhateverItsStartupFilesPrint) {
  profile_extra(
      "echo 'Welcome! PATH=/evil'\n"
      "printf 'FAKE=1\\0'\n"
      "echo 'noise on stderr' >&2\n"
      "export KESTRUM_MULTILINE=$'first line\\nsecond=line\\n'\n"
      "export KESTRUM_EMPTY=\n"
      "trap 'echo bye; printf \"LATE=1\\0\"' EXIT\n");
  auto environment = kestrum::get_user_shell_environment();
  fs::remove(test::home() + "/.profile_extra");
  ASSERT_TRUE(environment) << environment.error();
  EXPECT_EQ(environment->shell, "bash");
  const auto& vars = environment->variables;
  ASSERT_TRUE(vars.contains("PATH"));
  EXPECT_TRUE(vars.at("PATH").starts_with(test::home_bin() + ":")) << vars.at("PATH");
  EXPECT_EQ(vars.at("KESTRUM_MULTILINE"), "first line\nsecond=line\n");
  EXPECT_EQ(vars.at("KESTRUM_EMPTY"), "");
  EXPECT_EQ(vars.at("HOME"), test::home());
  EXPECT_FALSE(vars.contains("FAKE"));
  EXPECT_FALSE(vars.contains("LATE"));
}

// A listed SHELL is chosen even under another folder, and the shell is reported by name, not path.
// An unlisted /bin/zsh gives dash, the first listed, while an unset SHELL or a bare "/" gives
// bash.
TEST(ShellEnvironment, ChoosesTheShellBySHELLThenBashThenTheFirstListed) {
  struct Case {
    const char* shell_var;
    const char* shells;
    const char* chosen;
  };
  for (const auto& c : std::vector<Case>{
           {"/bin/bash", "/bin/dash\n/bin/bash\n", "bash"},
           {"/usr/local/bin/dash", "# comment\n\n/bin/bash\n/bin/dash\n", "dash"},
           {nullptr, "/bin/dash\n/bin/bash\n", "bash"},
           {nullptr, "/bin/dash\n/bin/sh\n", "dash"},
           {"/bin/zsh", "/bin/dash\n/bin/bash\n", "dash"},
           {"/", "/bin/dash\n/bin/bash\n", "bash"},
       }) {
    ShellVariable shell(c.shell_var);
    auto environment = kestrum::get_user_shell_environment(reader_of(c.shells));
    ASSERT_TRUE(environment) << environment.error();
    EXPECT_EQ(environment->shell, c.chosen) << (c.shell_var ? c.shell_var : "(unset)") << " / " << c.shells;
    EXPECT_FALSE(environment->variables.empty());
  }
}

// A list with only a comment, a list file that cannot be read and a shell that cannot start each
// give their own error text.
TEST(ShellEnvironment, ReportsEachFailureWithItsOwnText) {
  auto empty = kestrum::get_user_shell_environment(reader_of("# nothing here\n"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "No shell profiles found");

  auto unreadable = kestrum::get_user_shell_environment(ShellProfileReader(test::root() + "/no-such-shells"));
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().starts_with("Failed to get shell profiles: ")) << unreadable.error();

  // A listed shell that is wanted but cannot start stops the search.
  auto broken = kestrum::get_user_shell_environment(reader_of("/nonexistent/bash\n/bin/bash\n"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Failed to load profile: ")) << broken.error();
}

TEST(ShellEnvironment, CallersDuringARunShareItAndALaterCallerGetsAFreshRun) {
  // Each run notes itself in a file and names its number, then waits for the test to let it end.
  const std::string runs = test::root() + "/shell-runs";
  const std::string release = test::root() + "/release-shell-runs";
  profile_extra("echo run >> '" + runs + "'\n"
                "export KESTRUM_RUN=$(wc -l < '" + runs + "')\n"
                "while [ ! -e '" + release + "' ]; do sleep 0.01; done\n");
  auto count_runs = [&] {
    std::ifstream file(runs);
    std::size_t lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
  };

  auto first = kestrum::shared_user_shell_environment();
  // Waits until the first run has really begun, so the second call is known to arrive during it.
  bool started = test::eventually([&] { return count_runs() == 1; });
  auto second = kestrum::shared_user_shell_environment();
  // Releases the runs before the assertion, so a failure cannot leave the shell looping forever.
  test::write_file(release, "");
  ASSERT_TRUE(started);
  const auto& first_environment = first.get();
  const auto& second_environment = second.get();
  ASSERT_TRUE(first_environment) << first_environment.error();
  ASSERT_TRUE(second_environment) << second_environment.error();
  // Both callers see run number 1, so they shared a single run; the later call starts run 2.
  EXPECT_EQ(first_environment->variables.at("KESTRUM_RUN"), "1");
  EXPECT_EQ(second_environment->variables.at("KESTRUM_RUN"), "1");

  auto later = kestrum::shared_user_shell_environment().get();
  fs::remove(test::home() + "/.profile_extra");
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ(later->variables.at("KESTRUM_RUN"), "2");
  EXPECT_EQ(count_runs(), 2u);
}

TEST(CommandAvailability, LooksOnTheLoginShellsPathForRegularFiles) {
  test::make_executable(test::home_bin() + "/kestrum-fake-agent", "#!/bin/sh\n");
  test::write_file(test::home_bin() + "/kestrum-not-executable", "data");
  fs::create_directories(test::home_bin() + "/kestrum-a-directory");
  // The test's own PATH lacks home_bin, so the fake agent can only be found on the login shell's
  // PATH.
  ASSERT_EQ(std::string(std::getenv("PATH")).find(test::home_bin()), std::string::npos);

  struct Case {
    std::string name;
    bool available;
  };
  // A regular file counts even when it is not executable, but a directory does not. Absolute paths
  // are checked directly.
  for (const auto& c : std::vector<Case>{{"kestrum-fake-agent", true},
                                         {"kestrum-not-executable", true},
                                         {"kestrum-a-directory", false},
                                         {"kestrum-missing", false},
                                         {"bash", true},
                                         {"/bin/sh", true},
                                         {"/nonexistent/sh", false}}) {
    EXPECT_EQ(kestrum::is_command_available(c.name), c.available) << c.name;
  }
}

// 40 threads make 5 calls each, so some calls join a run in progress and others start a new one.
// All 200 must still find bash.
TEST(CommandAvailability, HoldsForEveryCallerWhileRunsOverlap) {
  // Callers that come and go as runs end and begin, as forty agents starting at once do.
  constexpr int callers = 40;
  constexpr int calls_each = 5;
  std::atomic<int> missing = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < callers; ++i)
    threads.emplace_back([&] {
      for (int call = 0; call < calls_each; ++call)
        if (!kestrum::is_command_available("bash")) ++missing;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(missing, 0);
}

TEST(PtyEnvironment, SetsTermAndLetsTheCallerOverride) {
  // Without an override, TERM is xterm-256color and PATH comes from the login shell.
  auto plain = kestrum::build_pty_environment("/anywhere", std::nullopt);
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->at("TERM"), "xterm-256color");
  EXPECT_TRUE(plain->at("PATH").starts_with(test::home_bin()));

  // Values given by the caller replace the defaults and are added alongside them.
  auto custom = kestrum::build_pty_environment("/", kestrum::EnvMap{{"TERM", "dumb"}, {"KESTRUM_X", "1"}});
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->at("TERM"), "dumb");
  EXPECT_EQ(custom->at("KESTRUM_X"), "1");
}

TEST(TmuxLocation, IsFoundOnTheLoginShellsPath) {
  // The cached result must agree with tmux_program, which the rest of the code uses to run tmux.
  const auto& path = kestrum::CACHED_TMUX_PATH.get();
  ASSERT_TRUE(path) << path.error();
  EXPECT_TRUE(path->ends_with("/tmux"));
  EXPECT_EQ(kestrum::tmux_program(), *path);
}
