/*
 * Checks when a video stream gets a colour conversion filter and how the ffmpeg arguments change
 * with it. Each row describes a source by its transfer and primaries, appends the stream's
 * arguments to a -map pair and hands the list to addToneMap, which edits it in place and returns a
 * note. The note, the -vf value and the colour tag are then checked together, since they have to
 * agree.
 */
#include "conversion/tone_map.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace vexa {
namespace {

using Args = std::vector<std::string>;

// Which sources are mapped, into which outputs, and how the filter joins
// the ones the template already has.
TEST(ToneMap, OnlyHdrOrWideColourIntoEightBits) {
  struct Case {
    const char* name;
    const char* transfer;   // "" none
    const char* primaries;  // "" none
    Args args;              // the stream's arguments, output stream 1
    const char* filter;     // the -vf value after, "" when none
    const char* note;
  } cases[] = {
      {"PQ into 8 bits",
       "PQ",
       "BT.2020",
       {"-c:1", "libx264", "-pix_fmt:1", "yuv420p"},
       "zscale=tin=smpte2084:",
       ", tone-mapped from HDR (PQ) to SDR BT.709"},
      {"HLG after yadif",
       "HLG",
       "BT.2020",
       {"-vf", "yadif", "-pix_fmt:1", "yuv420p"},
       "yadif,zscale=tin=arib-std-b67:",
       ", tone-mapped from HDR (HLG) to SDR BT.709"},
      {"ffmpeg's name of PQ",
       "smpte2084",
       "",
       {"-pix_fmt:1", "yuv420p"},
       "zscale=tin=smpte2084:",
       ", tone-mapped from HDR (PQ) to SDR BT.709"},
      {"BT.2020 SDR",
       "BT.2020 (10-bit)",
       "BT.2020",
       {"-pix_fmt:1", "yuv420p"},
       "zscale=pin=bt2020:",
       ", its BT.2020 colours converted to BT.709"},
      {"ffmpeg's name of BT.2020",
       "bt2020-10",
       "bt2020",
       {"-pix_fmt:1", "yuv420p"},
       "zscale=pin=bt2020:",
       ", its BT.2020 colours converted to BT.709"},
      {"PQ kept in 10 bits", "PQ", "BT.2020", {"-pix_fmt:1", "yuv420p10le"}, "", ""},
      {"no pixel format given", "PQ", "BT.2020", {"-c:1", "libx264"}, "", ""},
      {"BT.709 source", "BT.709", "BT.709", {"-pix_fmt:1", "yuv420p"}, "", ""},
  };
  for (const Case& c : cases) {
    VXVideoInfo video;
    // An empty string leaves the property unset, which is not the same as setting it to "".
    if (*c.transfer) video.setTransfer(c.transfer);
    if (*c.primaries) video.setPrimaries(c.primaries);
    Args args = {"-map", "0:v:0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The 2 is the index where the row's own arguments begin, just after the two -map entries; the
    // 1 is the output stream, as in "-pix_fmt:1".
    EXPECT_EQ(addToneMap(video, args, 2, 1), c.note) << c.name;
    std::string filter;
    int filters = 0;
    // The bound i + 1 keeps the read of the value after -vf inside the list.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == "-vf") {
        filter = args[i + 1];
        ++filters;
      }
    }
    EXPECT_LE(filters, 1) << c.name << ": one filter chain";
    // Only the start is compared, which fixes the order of the chain: in the HLG row yadif has to
    // stay ahead of zscale.
    EXPECT_TRUE(filter.starts_with(c.filter)) << c.name << ": " << filter;
    // The output must be tagged with its primaries exactly when a note is returned.
    const bool tagged = std::find(args.begin(), args.end(), "-color_primaries:1") != args.end();
    EXPECT_EQ(tagged, *c.note != '\0') << c.name;
  }
}

}  // namespace
}  // namespace vexa
