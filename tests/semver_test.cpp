/*
 * Checks that version strings parse only when they are complete semantic versions and that parsed
 * versions compare by precedence. The order helper parses both strings and returns the sign of
 * compare_precedence, and it fails the test itself when either side does not parse.
 */
#include "platform/updater/semver.hpp"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

int order(const char* a, const char* b) {
  auto x = parse_semantic_version(a), y = parse_semantic_version(b);
  EXPECT_TRUE(x && y) << a << " " << b;
  // When either side fails to parse this returns 0, but the EXPECT_TRUE above has already failed
  // the test, so a bad string can never pass as equal.
  return x && y ? compare_precedence(*x, *y) : 0;
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each version ranks strictly below the next: the chain of semver.org §11,
  // plus numbers that would sort wrongly as text.
  const std::vector<const char*> ascending{
      "0.0.9",       "0.0.19",      "0.0.20-alpha", "0.0.20-alpha.1", "0.0.20-alpha.beta", "0.0.20-beta",
      "0.0.20-beta.2", "0.0.20-beta.11", "0.0.20-rc.1", "0.0.20", "0.1.0", "1.0.0", "10.0.0",
  };
  // Each neighbouring pair is checked in both directions, so a comparison that gives the same sign
  // either way still fails.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(order(ascending[i], ascending[i + 1]), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(order(ascending[i + 1], ascending[i]), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(order("1.2.3+build.5", "1.2.3+other"), 0) << "build metadata does not count";
  EXPECT_EQ(order("1.2.3-rc.1", "1.2.3-rc.1"), 0);
}

TEST(SemanticVersion, RejectsWhatIsNotAVersion) {
  // The last entry has more digits than a 64-bit number can hold.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                           "1.2.3+", "1.2.x", "1.2.3-ä", "-1.2.3", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
  // Leading zeros and hyphens are accepted inside alphanumeric identifiers and build metadata,
  // unlike the numeric identifier 01 refused above.
  EXPECT_TRUE(parse_semantic_version("1.2.3-0.a-b.7+sha.0a1"));
}

}  // namespace
}  // namespace kestrum
