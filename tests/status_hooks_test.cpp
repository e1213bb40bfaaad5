/*
 * Checks status_hook_options, which builds the command-line options that make claude and codex
 * agents call a reporter program with agent-event for four events. Also checks with_status_hooks,
 * which puts those options right after the program's name. No options come back for a shell, for a
 * missing type, or for a reporter or agent whose text the single-quoting would not hold.
 */
#include "terminal/status_hooks.hpp"

#include <gtest/gtest.h>

#include "base/json.hpp"

using kestrum::Json;

namespace {

const std::string reporter = "/opt/kestrum/bin/kestrum-ctl";

// The single-quoted word after `flag` in a command line.
std::string quoted_after(const std::string& line, const std::string& flag) {
  // Returns the text between "flag '" and the next single quote, or "" when the flag is absent.
  // For example, "--settings '{…}'" gives "{…}".
  auto start = line.find(flag + " '");
  if (start == std::string::npos) return "";
  start += flag.size() + 2;
  return line.substr(start, line.find('\'', start) - start);
}

}  // namespace

TEST(StatusHooks, ClaudeGetsAsyncHooksForTheFourEventsItKnowsInOneSettingsString) {
  auto options = kestrum::status_hook_options("claude-code-cli", reporter, "co_zAgent1");
  ASSERT_TRUE(options);
  auto settings = kestrum::parse_json_strict(quoted_after(*options, "--settings"));
  ASSERT_TRUE(settings) << *options;
  // The settings must hold four events and no more.
  ASSERT_EQ((*settings)["hooks"].size(), 4u);
  for (const char* event : {"UserPromptSubmit", "PermissionRequest", "Stop", "Interrupt"}) {
    // Each event holds a list of matchers, and each matcher holds a list of hooks. This takes the
    // first hook of the first matcher.
    const Json& hook = (*settings)["hooks"][event][0]["hooks"][0];
    EXPECT_EQ(hook["type"], "command");
    EXPECT_EQ(hook["command"], reporter + " agent-event --agent co_zAgent1 --event " + event);
    EXPECT_EQ(hook["async"], true);
    EXPECT_EQ(hook["timeout"], 5);
  }
}

TEST(StatusHooks, CodexGetsItsHooksAsOverridesWithTheTrustCheckPassedOver) {
  auto options = kestrum::status_hook_options("codex-cli", reporter, "co_zAgent1");
  ASSERT_TRUE(options);
  // Codex takes the trust bypass first and then one -c override per event, each written as a TOML
  // value.
  EXPECT_TRUE(options->starts_with("--dangerously-bypass-hook-trust -c 'hooks.UserPromptSubmit=[{hooks=[{type=\"command\","));
  for (const char* event : {"UserPromptSubmit", "PermissionRequest", "Stop", "Interrupt"})
    EXPECT_NE(options->find(std::string(" -c 'hooks.") + event + "=[{hooks=[{type=\"command\",command=\"" + reporter +
                            " agent-event --agent co_zAgent1 --event " + event + "\",timeout=5}]}]'"),
              std::string::npos)
        << event;
}

TEST(StatusHooks, NoneForAShellOrForTextThatWouldNeedMoreQuoting) {
  struct Case {
    std::optional<std::string> type;
    std::string reporter;
    std::string agent;
  };
  // Refused inputs include a reporter path with a space or a single quote, an agent id with double
  // quotes, and an empty agent id.
  for (const auto& c : std::vector<Case>{{"terminal", reporter, "a"},
                                          {std::nullopt, reporter, "a"},
                                          {"claude-code-cli", "/home/me/my apps/kestrum-ctl", "a"},
                                          {"claude-code-cli", "/opt/it's/kestrum-ctl", "a"},
                                          {"codex-cli", reporter, "a\"; rm -rf ~; \""},
                                          {"codex-cli", reporter, ""}})
    EXPECT_FALSE(kestrum::status_hook_options(c.type, c.reporter, c.agent)) << c.reporter << " " << c.agent;
}

TEST(StatusHooks, TheOptionsGoRightAfterTheProgramsName) {
  auto options = *kestrum::status_hook_options("codex-cli", reporter, "a1");
  // The options go after the first word, and the remaining arguments keep their order. A terminal
  // command comes back unchanged.
  EXPECT_EQ(kestrum::with_status_hooks("codex resume --no-daemon 0196", "codex-cli", reporter, "a1"),
            "codex " + options + " resume --no-daemon 0196");
  auto claude = *kestrum::status_hook_options("claude-code-cli", reporter, "a1");
  EXPECT_EQ(kestrum::with_status_hooks("claude --session-id 0196", "claude-code-cli", reporter, "a1"),
            "claude " + claude + " --session-id 0196");
  EXPECT_EQ(kestrum::with_status_hooks("bash", "terminal", reporter, "a1"), "bash");
}
