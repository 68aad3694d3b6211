// The helper encoders find ffmpeg as the engine finds its tools: never in
// the folder they happen to run in, whatever PATH says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "tools/tool_process.h"

namespace vexa::test {
namespace {

TEST(FfmpegLookup, AnEmptyOrRelativePathEntryNeverNamesTheCurrentFolder) {
  TempDir dir;
  std::string wav = makeWav(dir.path(), "tone.wav", 1.0);
  ASSERT_FALSE(wav.empty());
  // A planted ffmpeg in the folder the helper runs in, and in a folder
  // below it.
  std::string planted = "touch '" + dir.file("planted-ran") + "'\nexit 1\n";
  writeScript(dir.file("ffmpeg"), planted);
  ::mkdir(dir.file("bin").c_str(), 0755);
  writeScript(dir.file("bin/ffmpeg"), planted);
  std::string savedPath = std::getenv("PATH");
  for (const std::string& path : {":" + savedPath, ".:" + savedPath, "bin:" + savedPath}) {
    ::setenv("PATH", path.c_str(), 1);
    Finished run = runTool("ttaenc", {"-e", wav, "-o", dir.file("out.tta")}, dir.path());
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(run.status, 0) << path << ": " << run.err;
    EXPECT_FALSE(exists(dir.file("planted-ran"))) << "PATH " << path;
  }
}

}  // namespace
}  // namespace vexa::test
