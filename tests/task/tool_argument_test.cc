// File paths as tools are given them: never an option nor a protocol, and
// as the user would type them.
#include "task/tool_argument.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(ToolPathArgument, ARelativePathStartsWithItsFolderOnce) {
  struct Case {
    const char* path;
    const char* argument;
  } cases[] = {
      {"-x.mkv", "./-x.mkv"},           {"pipe:1", "./pipe:1"},       {"out/a.mkv", "./out/a.mkv"},
      {"./clip.mp4", "./clip.mp4"},     {"/abs/a.mkv", "/abs/a.mkv"}, {"", ""},
      {"../up/a.mkv", "./../up/a.mkv"},
  };
  for (const Case& c : cases) EXPECT_EQ(toolPathArgument(c.path), c.argument) << c.path;
}

}  // namespace
}  // namespace vexa
