// What a failed tool said last, as the reason of "TOOL failed with status N"
// carries it: the reason line alone, never progress, banners or the
// statistics of a run that went well, bounded and free of control
// characters.
#include "conversion/tool_complaint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

// Each row replays one tool run chunk by chunk and compares the line that is kept. For a file that
// can't be read, the path moves to the end and loses its folder: "./films/sub.srt: Invalid
// data..." becomes "Invalid data... (sub.srt)". Control characters come out as visible escapes, so
// a tab reads \x09.
TEST(ToolComplaint, SaysTheLastReasonLineOfTheToolsLatestRun) {
  const std::string banner =
      "ffmpeg version 5.1 Copyright (c) 2000-2022 the FFmpeg developers\n"
      "  built with gcc 12\n"
      "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/tmp/held-x/a.mp4':\n"
      "  Duration: 00:00:01.00, start: 0.000000, bitrate: 225 kb/s\n";
  // Far over the limit: 197 bytes are kept and the three dots bring the result to 200.
  const std::string longLine(500, 'x');
  std::string accents;
  // Each é takes two bytes. After the two leading dots, 97 of them end at byte 196, and a cut at
  // 197 would fall inside the next one. The expected text therefore stops at 196 and is 199 bytes
  // long with its dots.
  for (int i = 0; i < 150; ++i) accents += "\xc3\xa9";  // é
  struct Case {
    const char* name;
    const char* tool;                 // the tool that ran
    std::vector<std::string> chunks;  // as the pipe delivered them
    const char* asked;                // whose words are asked for
    std::string said;
  } cases[] = {
      {"a file it cannot read, after its banner",
       "ffmpeg",
       {banner + "./films/sub.srt: Invalid data found when processing input\n"},
       "ffmpeg",
       "Invalid data found when processing input (sub.srt)"},
      {"the reason, then progress and its closing words",
       "ffmpeg",
       {"Error while decoding stream #0:0\n",
        "frame=   10 fps=0.0 q=-1.0 size=     100kB time=00:00:01.00 bitrate= 1.0kbits/s\r",
        "Conversion failed!\n"},
       "ffmpeg",
       "Error while decoding stream #0:0"},
      {"a line split across chunks",
       "ffmpeg",
       {"[libx264 @ 0x55] height not div", "isible by 2 (160x121)\n"},
       "ffmpeg",
       "[libx264 @ 0x55] height not divisible by 2 (160x121)"},
      {"last words without a line end",
       "ffmpeg",
       {banner, "Segmentation fault"},
       "ffmpeg",
       "Segmentation fault"},
      {"control characters",
       "ffmpeg",
       {"bad \x1b[31mname\x07\tnow\n"},
       "ffmpeg",
       "bad \\x1b[31mname\\x07\\x09now"},
      {"a line too long", "ffmpeg", {longLine + "\n"}, "ffmpeg", std::string(197, 'x') + "..."},
      {"a cut that would split a character",
       "ffmpeg",
       {".." + accents + "\n"},
       "ffmpeg",
       ".." + accents.substr(0, 194) + "..."},
      {"a run that went well, then was killed",
       "ffmpeg",
       {banner, "video:21kB audio:17kB subtitle:0kB other streams:0kB muxing overhead: 3%\n",
        "[aac @ 0x56] Qavg: 41913.645\n"},
       "ffmpeg",
       ""},
      {"a helper encoder's progress only",
       "ttaenc",
       {"Completed 0.5 seconds\nCompleted 2.0 seconds\n"},
       "ttaenc",
       ""},
      {"another tool's words",
       "ffmpeg",
       {"./a.srt: Invalid data found when processing input\n"},
       "ttaenc",
       ""},
      {"nothing said", "ffmpeg", {}, "ffmpeg", ""},
  };
  for (const Case& c : cases) {
    ToolComplaint complaint;
    // Words left from an earlier run, which start must discard. Otherwise the "nothing said" row
    // would return them instead of an empty string.
    complaint.take("ffmpeg", "words of an earlier run\n");
    complaint.start(c.tool);
    for (const std::string& chunk : c.chunks) complaint.take(c.tool, chunk);
    // The asked tool can differ from the one that ran; ttaenc must not be given ffmpeg's
    // complaint.
    EXPECT_EQ(complaint.said(c.asked), c.said) << c.name;
    EXPECT_LE(complaint.said(c.asked).size(), ToolComplaint::kLimit) << c.name;
  }
}

}  // namespace
}  // namespace vexa
