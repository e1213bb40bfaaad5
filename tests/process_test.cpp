/*
 * Exercises run_program, which runs an argument vector directly and returns either the captured
 * streams with the exit code or an error string. The child gets no standard input, no descriptor
 * beyond the standard three, and exactly the environment map when one is passed. Also checks
 * utf8_lossy replacement counts, and checks that files_open_in_process_tree finds a file held by a
 * grandchild but not by an unrelated process.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/process.hpp"
#include "test_support.hpp"

using kestrum::run_program;

TEST(RunProgram, CapturesBothStreamsAndTheExitCode) {
  // The shell writes to both streams and exits 3, so both captures must be kept apart and
  // success() must be false for the non-zero code.
  auto result = run_program({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "out");
  EXPECT_EQ(result->err, "err");
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_FALSE(result->success());
}

TEST(RunProgram, GivesNoStandardInput) {
  // cat finishes at once with empty output, which shows the child reads an empty or closed input
  // rather than the test's own.
  auto result = run_program({"/bin/cat"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out, "");
  EXPECT_TRUE(result->success());
}

TEST(RunProgram, PassesArgumentsUninterpreted) {
  // Each element reaches echo as one argument with no shell in between, so the spaces, $HOME, the
  // semicolon and * all come out literally.
  auto result = run_program({"/bin/echo", "a b", "$HOME", "; rm -rf /", "*"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out, "a b $HOME ; rm -rf / *\n");
}

TEST(RunProgram, DrainsLargeOutputOnBothStreams) {
  // Megabytes on each stream: the child finishes only if run_program keeps reading both pipes,
  // since a child blocked on one full pipe never exits.
  auto result = run_program({"/bin/sh", "-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out.size(), 3000000u);
  EXPECT_EQ(result->err.size(), 2000000u);
}

// What the program leaves running (a tmux server) would hold them for good.
TEST(RunProgram, HandsOnNoDescriptorButTheStandardOnes) {
  // The child looks for this descriptor number under /proc/self/fd. It must find it closed even
  // though exec would inherit it.
  int kept = ::dup(STDOUT_FILENO);  // without close-on-exec
  ASSERT_GE(kept, 3);
  auto result = run_program({"/bin/sh", "-c", "[ -e /proc/self/fd/" + std::to_string(kept) + " ] && echo open || echo closed"});
  ::close(kept);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out, "closed\n");
}

TEST(RunProgram, GivesTheProgramTheEnvironmentAskedFor) {
  // The middle argument is left empty. The map becomes the whole environment, so HOME is absent
  // and the ${HOME-unset} default prints.
  auto result = run_program({"/bin/sh", "-c", "printf '%s|%s' \"$ONLY_THIS\" \"${HOME-unset}\""}, {}, std::map<std::string, std::string>{{"ONLY_THIS", "a b"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out, "a b|unset");
}

TEST(RunProgram, ReportsAProgramThatCannotStart) {
  // A missing absolute path and a bare name found nowhere both give an error carrying the OS
  // message and code, not a result with a failing exit code.
  for (const char* program : {"/nonexistent/tmux", "kestrum-no-such-program"}) {
    auto result = run_program({program});
    ASSERT_FALSE(result) << program;
    EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  }
}

TEST(Utf8Lossy, ReplacesEachInvalidSequenceAndKeepsValidText) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  // Valid multibyte text passes through untouched. A sequence cut short gives one replacement, and
  // a following ASCII byte is kept. For the last three inputs, the expected count is one
  // replacement per byte.
  for (const auto& c : std::vector<Case>{{"plain ascii", "plain ascii"},
                                         {"caf\xC3\xA9 \xE2\x9D\xAF \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE2\x9D\xAF \xF0\x9F\x99\x82"},
                                         {"a\xFF" "b", "a" + r + "b"},
                                         {"\xC3", r},
                                         {"\xE2\x9D", r},
                                         {"\xE2\x9D" "x", r + "x"},
                                         {"\xED\xA0\x80", r + r + r},
                                         {"\xC0\xAF", r + r},
                                         {"\xF4\x90\x80\x80", r + r + r + r}}) {
    EXPECT_EQ(kestrum::utf8_lossy(c.in), c.out);
  }
}

TEST(FilesOpenInProcessTree, NamesTheFilesOfTheProcessAndItsDescendants) {
  // The file is created first so the grandchild can open it. The trailing ':' keeps the outer
  // shell running, so the holder stays a descendant rather than the root itself.
  std::string held = testing::TempDir() + "kestrum-held-by-grandchild";
  std::FILE* made = std::fopen(held.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  // A shell whose child shell holds the file open on descriptor 7.
  test::Pty tree("/bin/sh", {"-c", "sh -c 'exec 7<\"$0\"; echo ready; exec sleep 30' '" + held + "'; :"},
                 test::current_environment());
  // ready is printed after exec 7<, so once it shows the descriptor is already open.
  ASSERT_TRUE(test::eventually([&] { return tree.output().find("ready") != std::string::npos; }));
  auto files = kestrum::files_open_in_process_tree(tree.pid());
  EXPECT_NE(std::find(files.begin(), files.end(), held), files.end());
  // A process beside the tree holds nothing of it.
  test::Pty beside("/bin/sh", {"-c", "echo ready; exec sleep 30"}, test::current_environment());
  ASSERT_TRUE(test::eventually([&] { return beside.output().find("ready") != std::string::npos; }));
  auto other = kestrum::files_open_in_process_tree(beside.pid());
  EXPECT_EQ(std::find(other.begin(), other.end(), held), other.end());
  kill(tree.pid(), SIGKILL);
  kill(beside.pid(), SIGKILL);
  std::remove(held.c_str());
}
