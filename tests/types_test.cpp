/*
 * Fixes the JSON wire forms of session records and the validation of incoming requests: key order
 * and null for absent values, lower-case status names, per-field errors from the create-session
 * parser, conversation starts and conversation queries, and a strict parser that refuses duplicate
 * keys. Failures are matched by a substring of the error, mostly the backquoted field name, so the
 * wording around it may change without breaking the tests.
 */
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "terminal/types.hpp"

using kestrum::Json;

TEST(SessionInfoJson, KeepsKeyOrderAndWritesAbsentValuesAsNull) {
  // The expected text fixes the key order, so to_json emits keys in this fixed order, not sorted;
  // the three std::nullopt members come out as null, while the member given empty braces is not
  // written at all.
  kestrum::SessionInfo info{"id-1", "Agent", "co_zAbc", kestrum::SessionStatus::Starting, "/w", 1765000000,
                            std::nullopt, std::nullopt, {}, std::nullopt};
  EXPECT_EQ(kestrum::to_json(info).dump(),
            R"({"id":"id-1","name":"Agent","tmuxSessionName":"co_zAbc","status":"starting","cwd":"/w",)"
            R"("createdAt":1765000000,"ptyHandler":null,"agentType":null,"host":null})");
  // 4294967295 is the largest 32-bit unsigned value; the handler must come out unchanged, not
  // narrowed or turned negative.
  info.pty_handler = 4294967295u;
  info.agent_type = "codex-cli";
  EXPECT_EQ(kestrum::to_json(info)["ptyHandler"], 4294967295u);
  EXPECT_EQ(kestrum::to_json(info)["agentType"], "codex-cli");
}

TEST(SessionRecordsJson, SerialiseInTheirWireForms) {
  EXPECT_EQ(kestrum::to_json(kestrum::SessionError{"SESSION_NOT_FOUND", "Session x not found"}).dump(),
            R"({"code":"SESSION_NOT_FOUND","message":"Session x not found"})");
  EXPECT_EQ(kestrum::to_json(kestrum::CreateSessionResponse{"id", "tm", 0}).dump(),
            R"({"sessionId":"id","tmuxSessionName":"tm","ptyHandler":0})");
  EXPECT_EQ(kestrum::to_json(kestrum::TmuxPaneSnapshot{"$ \n", "bash"}).dump(),
            R"({"content":"$ \n","currentCommand":"bash"})");
  std::vector<std::string> statuses;
  // Every status value maps to its own lower-case word, listed in the enumeration's order.
  for (auto status : {kestrum::SessionStatus::Starting, kestrum::SessionStatus::Running,
                      kestrum::SessionStatus::Stopping, kestrum::SessionStatus::Stopped, kestrum::SessionStatus::Error})
    statuses.push_back(kestrum::to_json(status).get<std::string>());
  EXPECT_EQ(statuses, (std::vector<std::string>{"starting", "running", "stopping", "stopped", "error"}));
}

// One JSON text and the substring its parse error must contain.
struct RequestCase {
  const char* json;
  // nullptr marks a request that must parse.
  const char* error;  // nullptr when the request parses
};

class CreateSessionRequestParsing : public ::testing::TestWithParam<RequestCase> {};

TEST_P(CreateSessionRequestParsing, AcceptsOrNamesTheFault) {
  // The JSON is parsed leniently first, so each case tests only the request validation, not the
  // JSON syntax.
  auto request = kestrum::create_session_request_from_json(Json::parse(GetParam().json));
  if (!GetParam().error) {
    ASSERT_TRUE(request.has_value()) << request.error();
  } else {
    ASSERT_FALSE(request.has_value());
    EXPECT_NE(request.error().find(GetParam().error), std::string::npos) << request.error();
  }
}

// Unknown keys and null optional fields are accepted; cols and rows must be whole numbers from 0
// to 65535, so 70000, -1, 80.5 and "80" are all refused naming `cols`. A resume id must look like
// a UUID, resume and after exclude each other, and the top level must be an object.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateSessionRequestParsing,
    ::testing::Values(
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24})", nullptr},
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24,"tmuxSessionName":null,"env":null,"agentType":null})",
                    nullptr},
        RequestCase{R"({"name":"a","cwd":"/","cols":65535,"rows":0,"extra":{"x":[1]}})", nullptr},
        RequestCase{R"({"cwd":"/","rows":24})", "`name`"},
        RequestCase{R"({"name":"a","rows":24})", "`cwd`"},
        RequestCase{R"({"name":"a","cwd":"/"})", "`cols`"},
        RequestCase{R"({"name":"a","cwd":"/","cols":80})", "`rows`"},
        RequestCase{R"({"name":"a","cwd":"/","cols":70000,"rows":24})", "`cols`"},
        RequestCase{R"({"name":"a","cwd":"/","cols":"80","rows":24})", "`cols`"},
        RequestCase{R"({"name":"a","cwd":"/","cols":-1,"rows":24})", "`cols`"},
        RequestCase{R"({"name":"a","cwd":"/","cols":80.5,"rows":24})", "`cols`"},
        RequestCase{R"({"name":7,"cwd":"/","cols":80,"rows":24})", "`name`"},
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24,"tmuxSessionName":5})", "`tmuxSessionName`"},
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24,"env":{"A":1}})", "`env`"},
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24,"conversation":null})", nullptr},
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24,"conversation":{}})", nullptr},
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24,"conversation":{"resume":"01a27eb7-5367-73a2-9983-d5da725a5606"}})",
                    nullptr},
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24,"conversation":{"resume":"x; rm -rf ~"}})", "UUID"},
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24,"conversation":{"after":7}})", "`after`"},
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24,"conversation":"resume"})", "`conversation`"},
        RequestCase{R"({"name":"a","cwd":"/","cols":80,"rows":24,"conversation":{"resume":"01a27eb7-5367-73a2-9983-d5da725a5606","after":"01a27eb7-5367-73a2-9983-d5da725a5606"}})",
                    "exclude"},
        RequestCase{R"(["name"])", "object"}));

TEST(CreateSessionRequestParsing, KeepsOptionalValues) {
  auto request = kestrum::create_session_request_from_json(Json::parse(
      R"({"name":"n","cwd":"/c","cols":1,"rows":2,"tmuxSessionName":"co_z1","env":{"A":"b"},"agentType":"terminal"})"));
  ASSERT_TRUE(request);
  EXPECT_EQ(request->tmux_session_name, "co_z1");
  EXPECT_EQ(request->agent_type, "terminal");
  // The env map keeps exactly the given pair, compared by value.
  EXPECT_EQ(request->env, (kestrum::EnvMap{{"A", "b"}}));
}

TEST(CreateSessionRequestParsing, KeepsHowTheConversationStarts) {
  auto request = kestrum::create_session_request_from_json(Json::parse(
      R"({"name":"n","cwd":"/c","cols":1,"rows":2,"conversation":{"after":"01a27eb7-5367-73a2-9983-d5da725a5606"}})"));
  ASSERT_TRUE(request) << request.error();
  // With only "after" given, the resume field stays empty and "after" keeps the id as written.
  EXPECT_EQ(request->conversation, (kestrum::ConversationStart{std::nullopt, "01a27eb7-5367-73a2-9983-d5da725a5606"}));
}

// The input must be an array of objects, each with agentId and agentType; "known" may be left out,
// but when present it must be an id, so a path such as "../x" is refused.
TEST(ConversationQueriesParsing, ReadsEachAgentAndRefusesWhatIsNoId) {
  auto queries = kestrum::conversation_queries_from_json(Json::parse(
      R"([{"agentId":"co_z1","agentType":"codex-cli"},{"agentId":"co_z2","agentType":"claude-code-cli","known":"01a27eb7-5367-73a2-9983-d5da725a5606"}])"));
  ASSERT_TRUE(queries) << queries.error();
  ASSERT_EQ(queries->size(), 2u);
  EXPECT_EQ((*queries)[0].known, std::nullopt);
  EXPECT_EQ((*queries)[1].known, "01a27eb7-5367-73a2-9983-d5da725a5606");
  for (const char* text : {R"({"agentId":"a"})", R"([{"agentType":"codex-cli"}])", R"([{"agentId":"a","agentType":"codex-cli","known":"../x"}])"})
    EXPECT_FALSE(kestrum::conversation_queries_from_json(Json::parse(text))) << text;
  // A default finding serialises as a null id and found false.
  EXPECT_EQ(kestrum::to_json(kestrum::ConversationFinding{}).dump(), R"({"id":null,"found":false})");
}

// The same key in two different objects is allowed; a key repeated within one object is refused at
// the top, deep inside nested objects, and inside an element of an array.
TEST(StrictJson, RefusesAKeyGivenTwiceAtAnyDepth) {
  EXPECT_TRUE(kestrum::parse_json_strict(R"({"a":{"b":1},"c":{"b":2}})"));
  for (const char* text : {R"({"a":1,"a":2})", R"({"args":{"request":{"name":"x","name":"y"}}})",
                           R"([{"k":1},{"k":1,"k":2}])"}) {
    auto parsed = kestrum::parse_json_strict(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().find("duplicate key"), std::string::npos);
  }
  // Truncated text fails as well, through the ordinary parse error.
  EXPECT_FALSE(kestrum::parse_json_strict("{\"a\":"));
}
