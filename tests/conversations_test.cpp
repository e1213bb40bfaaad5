/*
 * Tests the conversation helpers that give each agent a chain of conversation ids, turn an agent
 * type into the line that starts or resumes its program, and find the agent's latest conversation
 * in the Claude and Codex stores. Each id is derived from the agent id and the id before it, so
 * tests build first, second and later ids by feeding each result back in. Every test has its own
 * Stores under the test root and writes placeholder files where the programs keep their
 * conversations. Lookups and launch commands therefore see only that test's files.
 */
#include "terminal/conversations.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "test_support.hpp"

namespace fs = std::filesystem;
using kestrum::ConversationFinding;
using kestrum::ConversationQuery;
using kestrum::ConversationStart;
using kestrum::derive_conversation_id;

namespace {

// Two agent ids that differ only in their last character, so the tests show that derived ids
// depend on the whole agent id.
const std::string AGENT = "co_zK3m9XfQ2bRn7TvYc8Ld4Wp1Hs";
const std::string OTHER = "co_zK3m9XfQ2bRn7TvYc8Ld4Wp1Ht";

// Stores of their own per test, in the layout the programs write.
class Stores {
 public:
  // With only HOME given, conversation_stores puts both stores under this test's own directory, as
  // the last test in this file shows for a plain HOME.
  explicit Stores(const std::string& name) : base_(test::root() + "/stores-" + name) {
    stores_ = kestrum::conversation_stores({{"HOME", base_}});
  }
  const kestrum::ConversationStores& get() const { return stores_; }

  // The file holds a bare "{}" line, so only its name and folder make the conversation count as
  // kept. A second project folder can be named to show that the finders look across all project
  // folders.
  void claude_keeps(const std::string& id, const std::string& project = "-work-api") const {
    fs::create_directories(stores_.claude_projects + "/" + project);
    test::write_file(stores_.claude_projects + "/" + project + "/" + id + ".jsonl", "{}\n");
  }
  // Codex files lie in nested folders, named with a rollout- prefix and a timestamp before the id.
  // The path is returned so a test can pass it in as a file its pane holds open.
  std::string codex_keeps(const std::string& id) const {
    std::string folder = stores_.codex_sessions + "/2026/12/16";
    fs::create_directories(folder);
    std::string path = folder + "/rollout-2026-12-16T11-57-53-" + id + ".jsonl";
    test::write_file(path, "{}\n");
    return path;
  }

 private:
  std::string base_;
  kestrum::ConversationStores stores_;
};

}  // namespace

// In the 36-character form, index 14 holds the version digit and index 19 the variant character.
// The same inputs must give the same id, and five derivations that differ in agent or previous id
// must give five distinct ids.
TEST(ConversationId, IsAStableVersion5UuidOfTheAgentAndTheConversationBefore) {
  std::string first = derive_conversation_id(AGENT, std::nullopt);
  EXPECT_TRUE(kestrum::is_uuid(first));
  EXPECT_EQ(first[14], '5');  // version
  EXPECT_NE(std::string("89ab").find(first[19]), std::string::npos);  // RFC 4122 variant
  EXPECT_EQ(first, derive_conversation_id(AGENT, std::nullopt));

  // Chains one step: the second id is derived from the first, just as a new conversation follows
  // the one before it.
  std::string second = derive_conversation_id(AGENT, first);
  std::set<std::string> ids{first, second, derive_conversation_id(AGENT, second), derive_conversation_id(OTHER, std::nullopt),
                            derive_conversation_id(OTHER, first)};
  EXPECT_EQ(ids.size(), 5u);
}

// Accepts the hyphenated 8-4-4-4-12 hex form in either letter case. It rejects a string one
// character short or long, a wrong separator, a non-hex digit, shell text and the empty string,
// because an accepted id is written into a command line.
TEST(ConversationId, IsRecognisedOnlyInItsExactForm) {
  for (auto [text, valid] : std::initializer_list<std::pair<const char*, bool>>{
           {"01a27eb7-5367-73a2-9983-d5da725a5606", true},
           {"5B1F7F6E-1111-4222-8333-444455556666", true},
           {"01a27eb7-5367-73a2-9983-d5da725a560", false},
           {"01a27eb7-5367-73a2-9983-d5da725a56066", false},
           {"01a27eb7_5367-73a2-9983-d5da725a5606", false},
           {"01a27eb7-5367-73a2-9983-d5da725a560g", false},
           {"01a27eb7-5367-73a2-9983-d5da72; rm -f", false},
           {"", false}})
    EXPECT_EQ(kestrum::is_uuid(text), valid) << text;
}

// The ConversationStart fields, as the cases use them, are the id to resume, the previous id and a
// first prompt. Claude gets --session-id with the next derived id when it starts and --resume when
// it resumes. Codex starts with no id and resumes by id. A terminal, a missing type or a type with
// other letter case gets no command.
TEST(LaunchCommand, StartsOrResumesEachProgramsConversation) {
  Stores stores("launch");
  const std::string earlier = "01a27eb7-5367-73a2-9983-d5da725a5606";
  struct Case {
    const char* what;
    std::optional<std::string> type;
    ConversationStart start;
    std::optional<std::string> command;
  };
  // A prompt is never put into the line itself: the line ends with "$KESTRUM_FIRST_PROMPT" in
  // double quotes, so text such as "fix it; rm -rf ~" stays out of it. A resume id that is no UUID
  // falls back to a fresh session id.
  for (const auto& c : std::initializer_list<Case>{
           {"claude, first", "claude-code-cli", {}, "claude --session-id " + derive_conversation_id(AGENT, std::nullopt)},
           {"claude, after one", "claude-code-cli", {std::nullopt, earlier},
            "claude --session-id " + derive_conversation_id(AGENT, earlier)},
           {"claude, resumed", "claude-code-cli", {earlier, std::nullopt}, "claude --resume " + earlier},
           {"codex, new", "codex-cli", {std::nullopt, earlier}, "codex --no-daemon"},
           {"codex, resumed", "codex-cli", {earlier, std::nullopt}, "codex resume --no-daemon " + earlier},
           {"claude, first, with a prompt", "claude-code-cli", {std::nullopt, std::nullopt, "fix it; rm -rf ~"},
            "claude --session-id " + derive_conversation_id(AGENT, std::nullopt) + " \"$KESTRUM_FIRST_PROMPT\""},
           {"claude, resumed, with a prompt", "claude-code-cli", {earlier, std::nullopt, "go on"},
            "claude --resume " + earlier + " \"$KESTRUM_FIRST_PROMPT\""},
           {"codex, with a prompt", "codex-cli", {std::nullopt, std::nullopt, "go"}, "codex --no-daemon \"$KESTRUM_FIRST_PROMPT\""},
           {"a shell types its prompt itself", "terminal", {std::nullopt, std::nullopt, "go"}, std::nullopt},
           {"an id that is no UUID is never typed", "claude-code-cli", {"x; rm -rf ~", std::nullopt},
            "claude --session-id " + derive_conversation_id(AGENT, std::nullopt)},
           {"terminal", "terminal", {earlier, std::nullopt}, std::nullopt},
           {"no type", std::nullopt, {}, std::nullopt},
           {"a type by another spelling", "Claude-Code-Cli", {}, std::nullopt}})
    EXPECT_EQ(kestrum::launch_command(stores.get(), c.type, AGENT, c.start), c.command) << c.what;
}

// No previous id is given, yet the first and second ids already have files, one of them in another
// project folder. launch_command skips both and derives the third, so Claude is never told to
// create a session id that already exists.
TEST(LaunchCommand, NeverStartsClaudeInAConversationThatBeganUnseen) {
  Stores stores("unseen");
  std::string first = derive_conversation_id(AGENT, std::nullopt);
  std::string second = derive_conversation_id(AGENT, first);
  stores.claude_keeps(first);
  stores.claude_keeps(second, "-elsewhere");
  EXPECT_EQ(kestrum::launch_command(stores.get(), "claude-code-cli", AGENT, {}),
            "claude --session-id " + derive_conversation_id(AGENT, second));
}

// For Claude with nothing known, the finder walks the derived chain and reports the latest id that
// has a file. A known id without a file is reported as not kept, and nothing known with nothing on
// disk gives an empty finding. For Codex, a rollout file among the pane's open paths wins over the
// known id, and other paths such as a pts device are ignored. Otherwise the known id is reported
// with whether its file exists.
TEST(FindConversation, AnswersTheLatestBegunConversationAndWhetherItIsKept) {
  Stores stores("find");
  std::string first = derive_conversation_id(AGENT, std::nullopt);
  std::string second = derive_conversation_id(AGENT, first);
  std::string never = derive_conversation_id(OTHER, std::nullopt);
  const std::string codex_open = "01a27eb7-5367-73a2-9983-d5da725a5606";
  const std::string codex_kept = "01a27eb8-0000-7000-8000-000000000001";
  const std::string codex_gone = "01a27eb8-0000-7000-8000-000000000002";
  stores.claude_keeps(first);
  std::string open_file = stores.codex_keeps(codex_open);
  stores.codex_keeps(codex_kept);
  struct Case {
    const char* what;
    ConversationQuery query;
    std::vector<std::string> open;
    ConversationFinding finding;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"claude, begun unseen", {AGENT, "claude-code-cli", std::nullopt}, {}, {first, true}},
           {"claude, begun and known", {AGENT, "claude-code-cli", first}, {}, {first, true}},
           {"claude, never begun", {OTHER, "claude-code-cli", std::nullopt}, {}, {}},
           {"claude, known but deleted", {OTHER, "claude-code-cli", never}, {}, {never, false}},
           {"claude, a later one is not yet begun", {AGENT, "claude-code-cli", second}, {}, {second, false}},
           {"codex, held open by its pane", {AGENT, "codex-cli", std::nullopt}, {"/dev/pts/3", open_file}, {codex_open, true}},
           {"codex, a newer one held open", {AGENT, "codex-cli", codex_kept}, {open_file}, {codex_open, true}},
           {"codex, no session, kept", {AGENT, "codex-cli", codex_kept}, {}, {codex_kept, true}},
           {"codex, no session, deleted", {AGENT, "codex-cli", codex_gone}, {}, {codex_gone, false}},
           {"codex, never begun", {AGENT, "codex-cli", std::nullopt}, {}, {}},
           {"terminal", {AGENT, "terminal", std::nullopt}, {open_file}, {}}})
    EXPECT_EQ(kestrum::find_conversation(stores.get(), c.query, c.open), c.finding) << c.what;
}

// Only a file named rollout-…<id>.jsonl inside the sessions root yields an id. A temporary suffix,
// another prefix, a sibling folder whose name merely begins with the root's path, a path outside
// the root and a name too short for an id all give nothing.
TEST(FindConversation, ReadsCodexIdsOnlyFromItsOwnConversationFiles) {
  Stores stores("paths");
  const std::string root = stores.get().codex_sessions;
  const std::string id = "01a27eb7-5367-73a2-9983-d5da725a5606";
  for (auto [path, found] : std::initializer_list<std::pair<std::string, bool>>{
           {root + "/2026/12/16/rollout-2026-12-16T11-57-53-" + id + ".jsonl", true},
           {root + "/2026/12/16/rollout-" + id + ".jsonl", true},
           {root + "/2026/12/16/rollout-2026-12-16T11-57-53-" + id + ".jsonl.tmp", false},
           {root + "/2026/12/16/notes-" + id + ".jsonl", false},
           {root + "-other/2026/rollout-" + id + ".jsonl", false},
           {"/tmp/rollout-" + id + ".jsonl", false},
           {root + "/rollout-short.jsonl", false}})
    EXPECT_EQ(kestrum::codex_conversation_of(stores.get(), path).has_value(), found) << path;
}

// CLAUDE_CONFIG_DIR and CODEX_HOME each take the place of the dot-folder under HOME, and projects
// or sessions is still appended.
TEST(ConversationStores, FollowTheProgramsOwnVariables) {
  auto plain = kestrum::conversation_stores({{"HOME", "/home/ada"}});
  EXPECT_EQ(plain.claude_projects, "/home/ada/.claude/projects");
  EXPECT_EQ(plain.codex_sessions, "/home/ada/.codex/sessions");
  auto moved = kestrum::conversation_stores({{"HOME", "/home/ada"}, {"CLAUDE_CONFIG_DIR", "/cfg/claude"}, {"CODEX_HOME", "/cfg/codex"}});
  EXPECT_EQ(moved.claude_projects, "/cfg/claude/projects");
  EXPECT_EQ(moved.codex_sessions, "/cfg/codex/sessions");
}
