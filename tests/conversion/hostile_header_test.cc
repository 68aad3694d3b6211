// A header that says what no file can be (a picture side of 2^31-1 or 0)
// plans no size from it: every "-s" a plan passes has sides a picture can
// have, for every destination of the shipped definition. The inputs are
// the conversion fuzzer's own reproducers.
#include <gtest/gtest.h>

#include <cstdio>

#include "conversion/conversion.h"
#include "conversion/map_context.h"
#include "definition/definition.h"
#include "media/media_reader.h"
#include "media/text_helpers.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

TEST(HostileHeader, APictureSizeOutOfAllReasonIsNoSizeToScaleFrom) {
  VXDefinition definition;
  ASSERT_TRUE(definition.parse(VEXA_TEST_DATA_DIR "/converter-definition.vexacnv"))
      << definition.errorText;
  definition.validate();
  for (const char* reproducer : {"hostile-height-mp4.txt", "zero-width-mp4.txt"}) {
    std::string input =
        readFile(VEXA_TEST_DATA_DIR "/../fuzz/corpus/conversion/" + std::string(reproducer));
    ASSERT_FALSE(input.empty()) << reproducer;
    size_t line = input.find('\n');
    std::string report = input.substr(line + 1, input.find("\n%%\n") - line - 1);
    VXMediaInfoPtr media = VXMediaReader::parseResultFFMPEG(report);
    ASSERT_TRUE(media && media->videoStreams.size() == 1) << reproducer;
    media->setFullPath("/in/clip.mp4");
    media->setContainerType(getContainerType("clip.mp4"));
    int planned = 0;
    for (const std::string& destination : definition.destinations) {
      VXMapContext context;
      VXConversion job(media, &context, &definition);
      if (!job.findConversionMatch(destination)) continue;
      std::vector<std::string> args;
      (void)job.construct_ffmpeg_args(args, "/out/converted." + job.getWorkingExtension());
      ++planned;
      for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (!args[i].starts_with("-s:") && args[i] != "-s") continue;
        int w = 0, h = 0;
        char rest = 0;
        EXPECT_EQ(std::sscanf(args[i + 1].c_str(), "%dx%d%c", &w, &h, &rest), 2)
            << reproducer << " to " << destination << ": " << args[i + 1];
        EXPECT_TRUE(w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide)
            << reproducer << " to " << destination << ": " << args[i + 1];
      }
    }
    EXPECT_GT(planned, 0) << reproducer << ": no destination took it";
  }
}

}  // namespace
}  // namespace vexa::test
