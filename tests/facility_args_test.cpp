#include "platform/facilities.hpp"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

TEST(FacilityArgs, ReadsValuesOfTheRightType) {
  Json json = {{"text", "hi"}, {"n", 42}, {"list", {"a", "b"}}, {"env", {{"A", "1"}}}, {"none", nullptr}};
  FacilityArgs args("test.command", json);
  EXPECT_EQ(args.string("text").value(), "hi");
  EXPECT_EQ(args.integer("n", 0, 100).value(), 42);
  EXPECT_EQ(args.strings("list").value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(args.optional_string_map("env").value()->at("A"), "1");
  EXPECT_FALSE(args.optional_string("none").value().has_value());
  EXPECT_FALSE(args.optional_string("absent").value().has_value());
  EXPECT_FALSE(args.optional_string_map("absent").value().has_value());
}

TEST(FacilityArgs, WrongOrMissingValuesNameTheCommandAndKey) {
  Json json = {{"text", 5},         {"n", 1.5},          {"big", 70000},     {"negative", -1},
               {"list", {"a", 1}},  {"env", {{"A", 1}}}, {"unsigned", 1ull << 63}};
  FacilityArgs args("test.command", json);
  auto error = args.string("text").error();
  EXPECT_NE(error.find("`text`"), std::string::npos);
  EXPECT_NE(error.find("`test.command`"), std::string::npos);
  EXPECT_FALSE(args.string("missing"));
  EXPECT_FALSE(args.integer("n", 0, 100));
  EXPECT_FALSE(args.integer("big", 0, 65535));
  EXPECT_FALSE(args.integer("negative", 0, 10));
  EXPECT_FALSE(args.integer("unsigned", 0, 0xFFFFFFFF));
  EXPECT_FALSE(args.strings("list"));
  EXPECT_FALSE(args.optional_string_map("env"));
  EXPECT_FALSE(args.optional_string("n"));
}

TEST(FacilityArgs, ArgumentsThatAreNotAnObjectHaveNoKeys) {
  Json json = Json::array({1, 2});
  EXPECT_FALSE(FacilityArgs("test.command", json).string("text"));
}

TEST(FirstError, IsTheFirstFailedResult) {
  std::expected<int, std::string> good = 1, bad1 = std::unexpected("one"), bad2 = std::unexpected("two");
  EXPECT_FALSE(first_error(good, good).has_value());
  EXPECT_EQ(first_error(good, bad1, bad2).value(), "one");
}

}  // namespace
}  // namespace kestrum
