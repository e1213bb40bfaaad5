/*
 * Drives paste_and_submit and read_agent_screen against real tmux sessions. A recorder script in
 * each pane logs every byte it receives, so the test can compare exactly what a paste delivers:
 * the text as one bracketed paste followed by the submit key. It also checks the errors for a
 * non-submit key and a missing session, and that a screen read keeps the foreground command and
 * text attributes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "terminal/prompt.hpp"
#include "test_support.hpp"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps escape and carriage-return bytes unchanged for the exact comparison. A file
// not yet created reads as an empty string, so the polling below simply retries.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program that asks for bracketed paste, as the agent programs do, and
// keeps every byte it is sent, raw, in `log`.
void start_recorder(const std::string& name, const std::string& log) {
  const std::string program = test::root() + "/recorder";
  // stty raw stops the terminal turning carriage returns into newlines, so the log holds the bytes
  // as sent. The bracketed-paste request is printed before ready, so it is on once ready appears.
  test::make_executable(program, "#!/bin/sh\nstty raw -echo\nprintf '\\033[?2004hready\\n'\nexec cat > \"$1\"\n");
  test::tmux({"new-session", "-d", "-x", "120", "-y", "30", "-s", name, program, log});
  // The "=" prefix makes tmux match the session name exactly instead of as a prefix.
  ASSERT_TRUE(test::eventually([&] { return test::tmux({"capture-pane", "-p", "-t", "=" + name + ":"}).find("ready") != std::string::npos; }));
}

}  // namespace

TEST(PasteAndSubmit, ArrivesAsOneBracketedPasteThenTheSubmitKey) {
  // A temporary folder of this test's own: other tests paste beside it.
  const std::string temp = test::root() + "/tmp";
  fs::create_directories(temp);
  // TMPDIR points at this test's folder, so the leftover check below sees only files this test
  // could have made.
  setenv("TMPDIR", temp.c_str(), 1);
  // Three lines, and one far over what a tmux command line may hold.
  std::string long_text;
  // Each line is about 25 bytes, so the long text is roughly 25 KB.
  for (int line = 0; line < 1000; ++line) long_text += "line " + std::to_string(line) + " of a long prompt\n";
  for (const std::string& text : {std::string("first line\nsecond line\nthird line"), long_text}) {
    // Naming the session by text size gives each case its own recorder and log.
    const std::string name = "paste-" + std::to_string(text.size());
    const std::string log = test::root() + "/" + name + ".log";
    start_recorder(name, log);
    auto sent = kestrum::paste_and_submit(name, text, "Enter");
    ASSERT_TRUE(sent) << sent.error();
    std::string typed = text;
    // Newlines are expected as carriage returns. The whole text sits inside one start and end
    // marker pair, followed by a single carriage return for Enter.
    std::replace(typed.begin(), typed.end(), '\n', '\r');
    const std::string expected = "\033[200~" + typed + "\033[201~\r";
    EXPECT_TRUE(test::eventually([&] { return read_file(log) == expected; })) << read_file(log).size() << " bytes";
    // The buffer and the file it came through are gone.
    EXPECT_EQ(test::tmux({"list-buffers", "-F", "#{buffer_name}"}).find("kestrum-paste"), std::string::npos);
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with("kestrum-paste-")) << entry.path();
  }
}

TEST(PasteAndSubmit, RefusesAnythingButASubmitKeyAndAGoneSession) {
  start_recorder("refuses", test::root() + "/refuses.log");
  // A non-submit key is refused, with the key named in the message. A missing session fails with
  // the paste error prefix.
  auto key = kestrum::paste_and_submit("refuses", "text", "C-c");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "Not a submit key: C-c");
  auto gone = kestrum::paste_and_submit("no-such-session", "text", "Enter");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().starts_with("Failed to paste to the agent: ")) << gone.error();
}

TEST(ReadAgentScreen, GivesTheForegroundProgramAndTheScreenWithItsAttributes) {
  const std::string program = test::root() + "/faint";
  // The script prints a line whose second part carries the faint attribute, then execs sleep,
  // which becomes the pane's foreground command.
  test::make_executable(program, "#!/bin/sh\nprintf '\\342\\200\\272 \\033[2mAsk anything\\033[0m\\n'\nexec sleep 600\n");
  test::tmux({"new-session", "-d", "-x", "80", "-y", "10", "-s", "faint", program});
  kestrum::AgentScreen screen;
  // Polled because the pane may be read before the script prints. Each successful read is kept, so
  // the checks below see the last one.
  ASSERT_TRUE(test::eventually([&] {
    auto read = kestrum::read_agent_screen("faint");
    if (read) screen = *read;
    return read && screen.screen.find("Ask anything") != std::string::npos;
  }));
  EXPECT_TRUE(screen.alive);
  EXPECT_EQ(screen.current_command, "sleep");
  EXPECT_NE(screen.screen.find("\u203a \033[2mAsk anything"), std::string::npos) << screen.screen;

  // A missing session is not an error: the read succeeds and reports alive as false.
  auto gone = kestrum::read_agent_screen("faint-gone");
  ASSERT_TRUE(gone) << gone.error();
  EXPECT_FALSE(gone->alive);
}
