#include <gtest/gtest.h>

#include "base/process.hpp"

using kestrum::run_program;

TEST(RunProgram, CapturesBothStreamsAndTheExitCode) {
  auto result = run_program({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "out");
  EXPECT_EQ(result->err, "err");
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_FALSE(result->success());
}

TEST(RunProgram, GivesNoStandardInput) {
  auto result = run_program({"/bin/cat"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out, "");
  EXPECT_TRUE(result->success());
}

TEST(RunProgram, PassesArgumentsUninterpreted) {
  auto result = run_program({"/bin/echo", "a b", "$HOME", "; rm -rf /", "*"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out, "a b $HOME ; rm -rf / *\n");
}

TEST(RunProgram, DrainsLargeOutputOnBothStreams) {
  auto result = run_program({"/bin/sh", "-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->out.size(), 3000000u);
  EXPECT_EQ(result->err.size(), 2000000u);
}

TEST(RunProgram, ReportsAProgramThatCannotStart) {
  for (const char* program : {"/nonexistent/tmux", "kestrum-no-such-program"}) {
    auto result = run_program({program});
    ASSERT_FALSE(result) << program;
    EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
  }
}

TEST(Utf8Lossy, ReplacesEachInvalidSequenceAndKeepsValidText) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  for (const auto& c : std::vector<Case>{{"plain ascii", "plain ascii"},
                                         {"caf\xC3\xA9 \xE2\x9D\xAF \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE2\x9D\xAF \xF0\x9F\x99\x82"},
                                         {"a\xFF" "b", "a" + r + "b"},
                                         {"\xC3", r},
                                         {"\xE2\x9D", r},
                                         {"\xE2\x9D" "x", r + "x"},
                                         {"\xED\xA0\x80", r + r + r},
                                         {"\xC0\xAF", r + r},
                                         {"\xF4\x90\x80\x80", r + r + r + r}}) {
    EXPECT_EQ(kestrum::utf8_lossy(c.in), c.out);
  }
}
