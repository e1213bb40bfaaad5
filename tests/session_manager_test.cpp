/*
 * Checks that SessionManager keeps its records as a registry keyed by id. Reads hand out copies,
 * unknown ids change nothing, registering an id again replaces its record, and concurrent writers
 * and readers leave exact counts. Also checks the form of the generated tmux session names and of
 * new_uuid.
 */
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "terminal/commands.hpp"

using kestrum::SessionInfo;
using kestrum::SessionManager;

namespace {
// Builds a record with only the id and tmux name varying, so two calls with the same arguments
// compare equal. The other tests show that its pty_handler starts unset.
SessionInfo record(const std::string& id, const std::string& tmux_name = "tm") {
  return SessionInfo{id, "n", tmux_name, kestrum::SessionStatus::Starting, "/", 1, std::nullopt, std::nullopt, {}, std::nullopt};
}
}  // namespace

TEST(SessionManager, RegistersReadsAndRemovesCopies) {
  SessionManager manager;
  manager.register_session(record("a"));
  manager.register_session(record("b"));
  auto copy = manager.get_session("a");
  ASSERT_TRUE(copy);
  manager.set_pty_handler("a", 7);
  // The copy was taken before set_pty_handler, so it must still hold nullopt while the stored
  // record now holds 7.
  EXPECT_EQ(copy->pty_handler, std::nullopt) << "a record handed out must not change afterwards";
  EXPECT_EQ(manager.get_session("a")->pty_handler, 7u);
  EXPECT_EQ(manager.list_sessions().size(), 2u);

  auto removed = manager.remove_session("a");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id, "a");
  EXPECT_FALSE(manager.get_session("a"));
  EXPECT_EQ(manager.list_sessions().size(), 1u);
}

TEST(SessionManager, UnknownIdsChangeNothing) {
  SessionManager manager;
  manager.register_session(record("a"));
  EXPECT_FALSE(manager.remove_session("zzz"));
  // Setting a handler for an unknown id must not add a record, and the list below must still equal
  // the untouched record of "a".
  manager.set_pty_handler("zzz", 3);
  auto all = manager.list_sessions();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], record("a"));
}

TEST(SessionManager, RegisteringTheSameIdReplacesTheRecord) {
  SessionManager manager;
  manager.register_session(record("a", "first"));
  manager.register_session(record("a", "second"));
  ASSERT_EQ(manager.list_sessions().size(), 1u);
  EXPECT_EQ(manager.get_session("a")->tmux_session_name, "second");
}

// Four threads each register 500 ids of their own and remove those with odd i, so 4 × 250 = 1000
// remain. Each kept record had its handler set, which the final loop checks.
TEST(SessionManager, SurvivesConcurrentWritersAndReaders) {
  SessionManager manager;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        std::string id = std::to_string(t) + "-" + std::to_string(i);
        manager.register_session(record(id));
        manager.set_pty_handler(id, static_cast<std::uint32_t>(i));
        (void)manager.list_sessions();
        if (i % 2) manager.remove_session(id);
      }
    });
  for (auto& thread : threads) thread.join();
  auto all = manager.list_sessions();
  EXPECT_EQ(all.size(), 4u * 250u);
  for (const auto& info : all) EXPECT_TRUE(info.pty_handler.has_value());
}

struct NameCase {
  const char* name;
  const char* kept;
};

class GeneratedTmuxName : public ::testing::TestWithParam<NameCase> {};

// The kept part of the name is wrapped as "am-" + kept + "-" and followed by exactly eight
// lowercase hex digits.
TEST_P(GeneratedTmuxName, KeepsLettersDigitsDashAndUnderscoreThenAddsEightHexDigits) {
  auto generated = SessionManager::generate_tmux_session_name(GetParam().name);
  std::string prefix = std::string("am-") + GetParam().kept + "-";
  ASSERT_TRUE(generated.starts_with(prefix)) << generated;
  EXPECT_TRUE(std::regex_match(generated.substr(prefix.size()), std::regex("[0-9a-f]{8}"))) << generated;
}

// Spaces and punctuation are dropped, while letters and digits of any script are kept. For the
// emoji case nothing is kept, so the name begins "am--".
INSTANTIATE_TEST_SUITE_P(Cases, GeneratedTmuxName,
                         ::testing::Values(NameCase{"My Agent: build 2.0", "MyAgentbuild20"}, NameCase{"", ""},
                                           NameCase{"a/b.c:d;e#f", "abcdef"}, NameCase{"x-y_z", "x-y_z"},
                                           NameCase{"Ünïcødé 名前 ٣", "Ünïcødé名前٣"},
                                           NameCase{"🙂 !", ""}));

// Two names for the same input must differ, so the hex suffix cannot come from the input alone.
TEST(GeneratedTmuxName, IsFreshEachTime) {
  EXPECT_NE(SessionManager::generate_tmux_session_name("x"), SessionManager::generate_tmux_session_name("x"));
}

// The "4" fixes the version digit, and "[89ab]" fixes the variant bits of an RFC 4122 UUID.
TEST(NewUuid, IsALowercaseVersionFourUuid) {
  auto id = kestrum::new_uuid();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
}
