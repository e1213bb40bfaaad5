/*
 * Checks the helpers that build ssh and shell command lines. parse_ssh_host splits text into user,
 * host and port, or refuses it. shell_quote and shell_command are checked by running their output
 * through /bin/sh. shell_folder must leave the home tilde for the remote shell. ssh_command must
 * build an argv with the host after "--". ssh_config_aliases must read the aliases in an ssh
 * config file and the files it includes.
 */
#include "terminal/ssh.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/process.hpp"
#include "test_support.hpp"

namespace kestrum {
namespace {

TEST(SshHost, ReadsAliasesUsersPortsAndAddresses) {
  struct Case {
    const char* text;
    SshHost host;
  };
  // "a@b@testhost" shows that the user runs up to the last "@". Brackets let an address take a
  // port after them.
  const Case cases[] = {
      {"testhost", {"", "testhost", std::nullopt}},
      {"dev@127.0.0.1", {"dev", "127.0.0.1", std::nullopt}},
      {"dev@127.0.0.1:2222", {"dev", "127.0.0.1", 2222}},
      {"testhost:22", {"", "testhost", 22}},
      {"[127.0.0.1]:2200", {"", "127.0.0.1", 2200}},
      {"me@[127.0.0.1]", {"me", "127.0.0.1", std::nullopt}},
      {"a@b@testhost", {"a@b", "testhost", std::nullopt}},
  };
  for (const auto& c : cases) {
    auto host = parse_ssh_host(c.text);
    ASSERT_TRUE(host) << c.text << ": " << host.error();
    EXPECT_EQ(*host, c.host) << c.text;
  }
}

TEST(SshHost, RefusesWhatSshWouldReadAsSomethingElse) {
  // Each is refused. Some would read as an option ("-o…", "-p", "-l@"), some have an empty user or
  // part, ports 0 and 65536 fall outside 1–65535, and others have an unbalanced bracket, trailing
  // text, a space, a quote, a newline or backticks.
  for (const char* text : {"", "-oProxyCommand=touch /tmp/x", "user@-p", "host name", "host:0", "host:65536",
                           "host:x", "[127.0.0.1", "[127.0.0.1]x", "@host", "-l@host", "ho'st", "host\n", "`id`"}) {
    EXPECT_FALSE(parse_ssh_host(text)) << text;
  }
}

// What the remote shell gets is exactly the text, for every hostile name.
TEST(ShellQuote, TheShellReadsBackExactlyTheText) {
  for (const char* text : {"plain", "it's; touch /tmp/x", "$(touch /tmp/x)", "`id`", "a\"b", "back\\slash", "new\nline",
                           "*", "~", "-n", "", " lead and trail ", "'", "''", "$HOME", "a;b|c&d>e<f"}) {
    // printf '%s' writes its argument with no escapes read and no newline added, so the output
    // must equal the text byte for byte, including the empty string and "-n".
    auto result = run_program({"/bin/sh", "-c", "printf '%s' " + shell_quote(text)});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->out, text);
  }
}

TEST(ShellQuote, ACommandKeepsEachArgumentWhole) {
  // printf reuses its format for each extra argument, so each word printed in its own brackets
  // shows the word stayed whole.
  auto result = run_program({"/bin/sh", "-c", shell_command({"printf", "[%s]", "a b", "it's", "$(x)", ";"})});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out, "[a b][it's][$(x)][;]");
}

// A bare "~" and a leading "~/" are left for the shell to expand to $HOME, and the rest is quoted.
// "~other/x" is quoted whole, so it stays literal.
TEST(ShellFolder, LeavesTheHomeForTheRemoteShellAndQuotesTheRest) {
  const std::string home = test::home();
  struct Case {
    const char* path;
    std::string expanded;
  };
  const Case cases[] = {
      {"~", home},
      {"~/it's; touch x", home + "/it's; touch x"},
      {"/srv/$(id)", "/srv/$(id)"},
      {"~other/x", "~other/x"},
  };
  for (const auto& c : cases) {
    auto result = run_program({"/bin/sh", "-c", "printf '%s' " + shell_folder(c.path)});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->out, c.expanded) << c.path;
  }
}

TEST(SshCommand, NamesTheHostAfterTheOptionsAndRunsTheScriptThroughSh) {
  // The host follows "--", so nothing after the options can be read as one.
  auto argv = ssh_command({"dev", "127.0.0.1", 2222}, SshUse::Batch, "echo 'hi'").second;
  ASSERT_GE(argv.size(), 4u);
  auto dashes = std::find(argv.begin(), argv.end(), "--");
  ASSERT_NE(dashes, argv.end());
  EXPECT_EQ(*(dashes + 1), "127.0.0.1");
  // The script is quoted as a single word, with each ' written as '\''. For example, echo 'hi'
  // becomes 'echo '\''hi'\'''.
  EXPECT_EQ(*(dashes + 2), "exec /bin/sh -c 'echo '\\''hi'\\'''");
  for (const char* option : {"BatchMode=yes", "ControlMaster=auto", "ControlPersist=600"})
    EXPECT_NE(std::find(argv.begin(), dashes, option), dashes) << option;
  EXPECT_NE(std::find(argv.begin(), dashes, "2222"), dashes);
  // Host key checking must not be turned off.
  EXPECT_EQ(std::find(argv.begin(), dashes, "StrictHostKeyChecking=no"), dashes);
  auto prompt = ssh_command({"", "127.0.0.1", std::nullopt}, SshUse::Prompt, "true").second;
  // Prompt use leaves BatchMode out, so ssh may ask the user questions.
  EXPECT_EQ(std::find(prompt.begin(), prompt.end(), "BatchMode=yes"), prompt.end());
}

TEST(SshConfig, OffersTheAliasesOfTheConfigAndItsIncludes) {
  const std::string folder = test::root() + "/ssh-config";
  std::filesystem::create_directories(folder);
  test::write_file(folder + "/extra.conf", "Host included\n  HostName 127.0.0.1\n");
  // Neither the wildcard "127.*" nor the negated "!bad" is offered. "host=other" shows the key is
  // read in any case and with "=". The Match block gives nothing. The Include glob adds
  // "included", and "Host *" is skipped.
  test::write_file(folder + "/config",
                   "# comment\nHost testhost newhost 127.* !bad\n  HostName 127.0.0.1\n  User dev\nhost=other\n  HostName 127.0.0.1\n"
                   "Match host x\n"
                   "Include " + folder + "/*.conf\nHost *\n  ServerAliveInterval 10\n");
  EXPECT_EQ(ssh_config_aliases(folder + "/config"), (std::vector<std::string>{"testhost", "newhost", "other", "included"}));
  // A config file that does not exist gives an empty list.
  EXPECT_TRUE(ssh_config_aliases(folder + "/missing").empty());
}

}  // namespace
}  // namespace kestrum
