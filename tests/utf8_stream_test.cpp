/*
 * Checks that Utf8Stream decodes bytes fed in arbitrary chunks. Each decode call returns only the
 * characters complete so far and holds back an incomplete trailing sequence for the next call.
 * finish then reports what any held bytes become at the end of the stream. Invalid or interrupted
 * input comes out as the three-byte replacement encoding instead of being dropped.
 */
#include "platform/pty/utf8_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrum {
namespace {

// The name also becomes the test's suffix through the generator lambda at the end of the
// instantiation.
struct Case {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> decoded;  // per chunk, then the end of the stream
};

class Utf8StreamTest : public testing::TestWithParam<Case> {};

// One stream serves every chunk, so bytes held back by one decode must reappear at the front of a
// later result, and finish must come last.
TEST_P(Utf8StreamTest, DecodesChunkByChunk) {
  Utf8Stream stream;
  std::vector<std::string> decoded;
  for (const auto& chunk : GetParam().chunks) decoded.push_back(stream.decode(chunk));
  decoded.push_back(stream.finish());
  EXPECT_EQ(decoded, GetParam().decoded);
}

const std::string euro = "\xE2\x82\xAC";
const std::string emoji = "\xF0\x9F\x98\x80";
const std::string fffd = "\xEF\xBF\xBD";

// A lead byte is held back only while a continuation could still complete it: in the
// SurrogateLeadNotHeldBack and OverlongLeadNotHeldBack cases each byte is replaced at once, one
// replacement per byte, so the two bytes give two.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8StreamTest,
    testing::Values(
        Case{"Ascii", {"hello", " world"}, {"hello", " world", ""}},
        Case{"WholeCharacters", {"a" + euro + emoji}, {"a" + euro + emoji, ""}},
        Case{"ThreeByteCharacterSplitAfterOne", {"a\xE2", "\x82\xAC" "b"}, {"a", euro + "b", ""}},
        Case{"ThreeByteCharacterSplitAfterTwo", {"a\xE2\x82", "\xAC"}, {"a", euro, ""}},
        Case{"FourByteCharacterInFourChunks", {"\xF0", "\x9F", "\x98", "\x80"}, {"", "", "", emoji, ""}},
        Case{"InvalidByteReplaced", {"x\xFFy"}, {"x" + fffd + "y", ""}},
        Case{"LoneContinuationReplaced", {"\x80" "a"}, {fffd + "a", ""}},
        Case{"InvalidSecondByteReplacedAtOnce", {"\xE2" "A"}, {fffd + "A", ""}},
        Case{"SurrogateLeadNotHeldBack", {"\xED\xA0"}, {fffd + fffd, ""}},
        Case{"OverlongLeadNotHeldBack", {"\xC0"}, {fffd, ""}},
        Case{"TruncatedAtEnd", {"z\xE2\x82"}, {"z", fffd}},
        Case{"InterruptedSequence", {"\xE2\x82", "A"}, {"", fffd + "A", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrum
