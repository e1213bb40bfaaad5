/*
 * Tests PtyService, which spawns programs on pseudo-terminals and answers read and exit_status
 * requests through callbacks run by the GLib main context. The fixture turns those callbacks into
 * blocking calls by iterating the default context until a result is stored. The tests cover UTF-8
 * decoding of output, input, resize, exit codes including signals, the program's session and
 * descriptors, killing one or all programs, and the errors for bad spawns and unknown ids.
 */
#include "platform/pty/pty_service.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace kestrum {
namespace {

using ReadResult = std::expected<std::string, std::string>;

// Drives the service on the default main context, the way the app does.
class PtyServiceTest : public testing::Test {
 protected:
  // Spawns sh -c with the script at 80x24. A failed spawn is reported and yields id 0, which later
  // calls reject.
  std::uint32_t spawn_shell(const std::string& script, std::optional<std::map<std::string, std::string>> env = {},
                            std::optional<std::string> cwd = {}) {
    auto id = service.spawn({.file = "sh", .args = {"-c", script}, .cols = 80, .rows = 24, .cwd = cwd, .env = env});
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }

  // Registers the callback, then iterates the main context, blocking while idle, until the
  // callback has stored a chunk or an error such as EOF.
  ReadResult read_once(std::uint32_t id) {
    std::optional<ReadResult> result;
    service.read(id, [&](ReadResult r) { result = std::move(r); });
    while (!result) g_main_context_iteration(nullptr, TRUE);
    return *result;
  }

  // Reads until the output ends; every chunk must be non-empty.
  std::string read_all(std::uint32_t id) {
    // Loops until the first error, which must be EOF. Every chunk before it must be non-empty.
    std::string text;
    for (;;) {
      auto chunk = read_once(id);
      if (!chunk) {
        EXPECT_EQ(chunk.error(), "EOF");
        return text;
      }
      EXPECT_FALSE(chunk->empty());
      text += *chunk;
    }
  }

  // Stops once the needle appears anywhere in the text, which may hold bytes after it. If output
  // ends first, a failure is recorded and what arrived is returned.
  std::string read_until(std::uint32_t id, const std::string& needle) {
    std::string text;
    while (text.find(needle) == std::string::npos) {
      auto chunk = read_once(id);
      if (!chunk) {
        ADD_FAILURE() << "output ended before " << needle << "; got " << text;
        break;
      }
      text += *chunk;
    }
    return text;
  }

  // exit_status also answers through a callback. An error becomes -1 so the comparison that
  // follows fails.
  int exit_code(std::uint32_t id) {
    std::optional<std::expected<int, std::string>> result;
    service.exit_status(id, [&](std::expected<int, std::string> r) { result = std::move(r); });
    while (!result) g_main_context_iteration(nullptr, TRUE);
    EXPECT_TRUE(*result) << result->error();
    return result->value_or(-1);
  }

  PtyService service;
};

TEST_F(PtyServiceTest, ReadsOutputUntilTheEndThenReportsTheExitCode) {
  auto id = spawn_shell("printf 'hello\\nworld'");
  // The terminal turns each \n into \r\n, which is why the expected text contains carriage
  // returns.
  EXPECT_EQ(read_all(id), "hello\r\nworld");
  EXPECT_EQ(exit_code(id), 0);
}

TEST_F(PtyServiceTest, ExitCodes) {
  const std::vector<std::pair<std::string, int>> cases{
      {"exit 0", 0}, {"exit 7", 7}, {"exit 255", 255}, {"kill -TERM $$", 128 + 15}, {"kill -KILL $$", 128 + 9}};
  for (const auto& [script, code] : cases) {
    auto id = spawn_shell(script);
    EXPECT_EQ(exit_code(id), code) << script;
    // The exit code is asked for before the output is drained, so exit_status must answer without
    // waiting for reads to reach EOF.
    read_all(id);
  }
}

TEST_F(PtyServiceTest, ACharacterSplitAcrossWritesArrivesWhole) {
  // The program writes the first two bytes of "€", waits for a line, then the third.
  auto id = spawn_shell("stty -echo; printf 'a\\342\\202'; read line; printf '\\254b\\n'");
  auto first = read_once(id);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "a");
  ASSERT_TRUE(service.write(id, "\n"));
  EXPECT_EQ(read_all(id), "\xE2\x82\xAC" "b\r\n");
}

TEST_F(PtyServiceTest, BytesThatAreNotUtf8AreReplaced) {
  // An invalid byte mid-line gives one replacement. The truncated sequence left at the end of
  // output is flushed as one replacement rather than held.
  auto id = spawn_shell("printf 'x\\377y\\n'; printf 'z\\342\\202'");
  EXPECT_EQ(read_all(id), "x\xEF\xBF\xBDy\r\nz\xEF\xBF\xBD");
}

TEST_F(PtyServiceTest, InputReachesTheProgram) {
  auto id = spawn_shell("read line; echo \"got:$line\"");
  ASSERT_TRUE(service.write(id, "ping\n"));
  EXPECT_NE(read_until(id, "got:ping").find("got:ping"), std::string::npos);
  EXPECT_EQ(exit_code(id), 0);
}

TEST_F(PtyServiceTest, LargeInputIsDeliveredInOrder) {
  // Far more than the terminal buffers at once: the rest waits for room.
  std::string line(1000, 'x');
  std::string input;
  for (int i = 0; i < 300; ++i) input += std::to_string(i) + line + "\n";
  auto id = spawn_shell("stty -echo; echo ready; n=0; while read line; do n=$((n+1)); done; echo \"lines:$n\"");
  read_until(id, "ready\r\n");
  ASSERT_TRUE(service.write(id, input));
  // Written after the last newline, the byte arrives at the start of a line, where the terminal
  // treats it as end of file and the read loop ends.
  ASSERT_TRUE(service.write(id, "\x04"));  // end of input
  EXPECT_NE(read_until(id, "lines:300").find("lines:300"), std::string::npos);
}

TEST_F(PtyServiceTest, ResizeReachesTheProgram) {
  auto id = spawn_shell("stty -echo; echo ready; read line; stty size");
  read_until(id, "ready\r\n");
  // resize takes columns then rows, while stty size prints rows first, hence "43 132".
  ASSERT_TRUE(service.resize(id, 132, 43));
  ASSERT_TRUE(service.write(id, "\n"));
  EXPECT_EQ(read_all(id), "43 132\r\n");
}

TEST_F(PtyServiceTest, RunsInTheGivenDirectoryWithTheGivenEnvironment) {
  // The map is the whole environment, so HOME is unset. PATH is needed because the bare name sh is
  // looked up in the PATH the program gets.
  auto id = spawn_shell("echo \"$PWD|$KESTRUM_TEST|${HOME-unset}\"", std::map<std::string, std::string>{
                                                                       {"PATH", "/usr/bin:/bin"},
                                                                       {"KESTRUM_TEST", "value with spaces"},
                                                                   },
                        "/tmp");
  EXPECT_EQ(read_all(id), "/tmp|value with spaces|unset\r\n");
}

// The terminal is the program's controlling one, so job control and /dev/tty
// work in it; it leads its own session and holds no descriptor of the app's,
// even one the app opens without close-on-exec while the program starts.
TEST_F(PtyServiceTest, TheProgramOwnsItsTerminalAndNothingElse) {
  // A descriptor without close-on-exec, opened while the program starts. The shell's own /proc
  // listing must still show only 0, 1 and 2.
  int leaked = ::dup(STDERR_FILENO);
  ASSERT_GE(leaked, 3);
  auto id = spawn_shell(
      "echo to-tty > /dev/tty; "
      "[ \"$(ps -o sid= -p $$ | tr -d ' ')\" = $$ ] && echo leader; "
      "ls /proc/$$/fd | tr '\\n' ' '");
  // "leader" prints only when the session id that ps reports equals the shell's pid.
  EXPECT_EQ(read_all(id), "to-tty\r\nleader\r\n0 1 2 ");
  ::close(leaked);
}

TEST_F(PtyServiceTest, KillEndsTheWholeProcessGroup) {
  // A non-interactive shell keeps its background job in its own process group, so only a kill
  // aimed at the group reaches the sleep.
  auto id = spawn_shell("sleep 1000 & echo \"child:$!\"; wait");
  auto text = read_until(id, "\r\n");
  auto at = text.find("child:");
  ASSERT_NE(at, std::string::npos) << text;
  pid_t child = std::stoi(text.substr(at + 6));
  // pidfd_open is invoked by syscall number so the test can watch a process that is not its child.
  int child_fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  ASSERT_GE(child_fd, 0);

  ASSERT_TRUE(service.kill(id));
  EXPECT_EQ(exit_code(id), 128 + 9);
  // The background child got the signal too: its pidfd turns readable when it ends.
  pollfd ended{.fd = child_fd, .events = POLLIN, .revents = 0};
  EXPECT_EQ(poll(&ended, 1, -1), 1);
  close(child_fd);
  read_all(id);
}

TEST_F(PtyServiceTest, KillAllEndsAndForgetsEveryProgram) {
  // reading has a read pending when kill_all runs. idle has none, and its shell pid is captured so
  // its end can be observed.
  auto reading = spawn_shell("sleep 1000");
  auto idle = spawn_shell("echo \"pid:$$\"; sleep 1000");
  auto text = read_until(idle, "\r\n");
  pid_t shell_pid = std::stoi(text.substr(text.find("pid:") + 4));
  int shell_fd = static_cast<int>(syscall(SYS_pidfd_open, shell_pid, 0));
  ASSERT_GE(shell_fd, 0);
  std::optional<ReadResult> pending;
  service.read(reading, [&](ReadResult r) { pending = std::move(r); });

  service.kill_all();
  // kill_all answers the pending read with EOF before it returns, with no main-context iteration
  // in between.
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->error(), "EOF");
  pollfd ended{.fd = shell_fd, .events = POLLIN, .revents = 0};
  EXPECT_EQ(poll(&ended, 1, -1), 1);
  close(shell_fd);
  // kill_all also forgets the ids, so a read on idle fails and a kill of reading reports failure.
  EXPECT_FALSE(read_once(idle));
  EXPECT_FALSE(service.kill(reading));
}

TEST_F(PtyServiceTest, SpawnFailuresAreErrors) {
  auto spawn = [&](std::string file, std::optional<std::string> cwd = {},
                   std::optional<std::map<std::string, std::string>> env = {}) {
    return service.spawn({.file = std::move(file), .args = {}, .cols = 80, .rows = 24, .cwd = cwd, .env = env});
  };
  EXPECT_FALSE(spawn("no-such-program-kestrum"));
  EXPECT_FALSE(spawn("/bin/sh", "/no/such/dir"));
  // mkstemp creates an empty file with mode 0600, so the first spawn is refused for lack of
  // execute permission. After chmod the file is executable but empty.
  char not_executable[] = "/tmp/kestrum-pty-test-XXXXXX";
  int fd = mkstemp(not_executable);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_FALSE(spawn(not_executable));
  // Executable but no program: only exec itself can tell, and says so as an error.
  ASSERT_EQ(chmod(not_executable, 0755), 0);
  auto unrunnable = spawn(not_executable);
  ASSERT_FALSE(unrunnable);
  EXPECT_NE(unrunnable.error().find("Exec format error"), std::string::npos) << unrunnable.error();
  unlink(not_executable);
  // A bare name is looked up in the PATH the program gets.
  EXPECT_FALSE(spawn("sh", {}, std::map<std::string, std::string>{{"PATH", "/nowhere"}}));
}

TEST_F(PtyServiceTest, UnknownIdsAndReadsAfterTheEnd) {
  auto id = spawn_shell("true");
  // After EOF a further read still gives EOF and writes fail, yet exit_status still answers. An id
  // never issued fails both read and kill.
  read_all(id);
  auto again = read_once(id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "EOF");
  EXPECT_FALSE(service.write(id, "x"));
  EXPECT_EQ(exit_code(id), 0);
  EXPECT_FALSE(read_once(9999));
  EXPECT_FALSE(service.kill(9999));
}

}  // namespace
}  // namespace kestrum
