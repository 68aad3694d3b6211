// vexa destinations DEST: what one destination does, taken from the
// shipped definition's rules, codecs and parameters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace vexa {
namespace {

using Strings = std::vector<std::string>;

// Checks one destination's JSON field by field. As d is not const, operator[] on a missing key
// inserts null, which then fails its comparison instead of throwing.
TEST(DestinationDetailsTest, JsonSaysWhatADestinationCopiesEncodesAndTakes) {
  test::ProgramRun run = test::runVexa({"destinations", "HEVC", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // parse throws on text that is not JSON, so the status is asserted first: a refused run then
  // fails with its stderr shown.
  nlohmann::json d = nlohmann::json::parse(run.out);
  EXPECT_EQ(d["code"], "hevc") << "letter case does not matter";
  EXPECT_EQ(d["extension"], "mp4");
  EXPECT_EQ(d["faststart"], true);
  EXPECT_EQ(d["audio_only"], false);
  // A Strings must equal the array in length, order and spelling, so an extra entry fails as much
  // as a missing one.
  EXPECT_EQ(d["containers"], Strings({"mp4"}));
  EXPECT_EQ(d["streams"]["video"]["copies"], Strings({"hevc"}));
  EXPECT_EQ(d["streams"]["video"]["encodes"], Strings({"hevc"}));
  EXPECT_EQ(d["streams"]["audio"]["copies"], Strings({"aac"}));
  EXPECT_EQ(d["streams"]["subtitle"]["encodes"], Strings({"mov_text"}));
  EXPECT_EQ(d["limits"], Strings({"video at most 3840x2160", "audio at most 2 channels",
                                  "audio at 160000 bit/s"}));
  // Parameters are found by position below, up to index 8, so one added or moved in the definition
  // shifts these checks. Reading past the end would append nulls, hence the ASSERT.
  ASSERT_EQ(d["parameters"].size(), 9u);
  EXPECT_EQ(d["parameters"][0]["name"], "quality");
  EXPECT_EQ(d["parameters"][0]["default"], "medium");
  EXPECT_EQ(d["parameters"][0]["values"], Strings({"low", "medium", "high", "visually-lossless"}));
  EXPECT_EQ(d["parameters"][2]["name"], "max-size");
  EXPECT_EQ(d["parameters"][2]["form"], "box");
  EXPECT_EQ(d["parameters"][5]["name"], "deinterlace");
  // Defaults are strings here: the number 1 or the text "1.0" would both fail.
  EXPECT_EQ(d["parameters"][5]["default"], "1") << "a whole number without decimals";
  EXPECT_EQ(d["parameters"][5]["values"], Strings({"1", "0"}));
  EXPECT_EQ(d["parameters"][6]["name"], "video-bitrate");
  EXPECT_EQ(d["parameters"][6]["form"], "rate");
  EXPECT_EQ(d["parameters"][7]["name"], "target-size");
  EXPECT_EQ(d["parameters"][7]["form"], "size");
  EXPECT_EQ(d["parameters"][8]["name"], "copy-when-fit");
  ASSERT_EQ(d["parameters"][0]["scales"].size(), 1u) << "hevc encodes to one codec";
  EXPECT_EQ(d["parameters"][0]["scales"][0]["codec"], "hevc");
  EXPECT_EQ(d["parameters"][0]["scales"][0]["lowest"], 0);
  EXPECT_EQ(d["parameters"][0]["scales"][0]["highest"], 51);
  EXPECT_EQ(d["parameters"][0]["scales"][0]["levels"]["low"], "32");
  EXPECT_EQ(d["parameters"][2]["scales"].size(), 0u) << "max-size takes no numbers";
}

TEST(DestinationDetailsTest, EachDestinationTellsItsOwnStory) {
  struct Case {
    const char* code;
    std::vector<const char*> lines;  // each must appear in the text
  };
  // Each entry is searched for as a substring, padding included. One that ends in \n must also
  // reach the end of its line, while web's limits stop at a semicolon and may go on.
  const std::vector<Case> cases = {
      {"web",
       {"web\tWeb\n", "container: mp4 (fast start)\n", "video: copies h264; encodes to h264\n",
        "limits: video at most 1920x1080; video at most 6Mbit/s;",
        "  quality         Quality: low, medium, high, visually-lossless (default medium)\n",
        "  max-size        Largest picture: WIDTHxHEIGHT or HEIGHT\n",
        "  target-size     Target size: a size such as 700M or 4.7G\n"}},
      {"mkv", {"container: mkv, mka\n", "subtitle: copies subrip, ass, webvtt, dvd_subtitle"}},
      {"flac", {"container: flac\n", "audio: encodes to flac\n"}},
      {"iphone", {"container: mp4 (fast start)\n", "video: copies h264; encodes to h264\n"}},
  };
  for (const Case& c : cases) {
    test::ProgramRun run = test::runVexa({"destinations", c.code});
    // ASSERT ends the whole test at the first refused destination; the EXPECT below lets one run
    // report every line it lacks.
    ASSERT_EQ(run.status, 0) << c.code << ": " << run.err;
    for (const char* line : c.lines) {
      EXPECT_NE(run.out.find(line), std::string::npos) << c.code << " lacks: " << line << "\n"
                                                       << run.out;
    }
  }
  // The loop has already seen this command succeed for flac, so the missing heading does not come
  // from a failed run.
  EXPECT_EQ(test::runVexa({"destinations", "flac"}).out.find("parameters:"), std::string::npos);
}

TEST(DestinationDetailsTest, UnknownDestinationNamesTheKnownOnes) {
  test::ProgramRun run = test::runVexa({"destinations", "betamax"});
  EXPECT_EQ(run.status, 2);
  // rfind from position 0 can match only at the start, so this message must open stderr. The list
  // stays open after "phone, ", which leaves room for further destinations.
  EXPECT_EQ(run.err.rfind("vexa: unknown destination betamax (known: mp4, phone, ", 0), 0u)
      << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace vexa
