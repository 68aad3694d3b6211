// The live lines of a batch on a terminal, composed apart from the terminal.
#include "cli/batch_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vexa::test {
namespace {

using cli::RunningFile;

TEST(BatchProgress, LiveLinesFitTheWidth) {
  RunningFile file{"/media/season 1/a rather long episode name.mkv", 0.42, 12.0, 2.5};
  for (int width : {30, 60, 80, 200}) {
    std::string line = cli::composeLiveLine(file, width);
    EXPECT_LE(static_cast<int>(line.size()), width) << width << ": " << line;
    if (width >= 60) {
      EXPECT_NE(line.find(" 42%  2.5x  00:12 elapsed, 00:17 left"), std::string::npos) << line;
      EXPECT_NE(line.find("name.mkv ["), std::string::npos) << "the name's end is kept: " << line;
    }
  }
  EXPECT_NE(cli::composeLiveLine(file, 200).find("a rather long episode name.mkv"),
            std::string::npos);
}

// The engine's figures on the line, and which give way on a narrow terminal.
TEST(BatchProgress, LiveLinesShowTheEnginesFigures) {
  RunningFile file{"/media/episode.mkv", 0.42, 12.0, 2.5, 48.0, 3355443, 2400000};
  struct Case {
    int width;
    std::string shown;
    std::vector<std::string> left_out;
  } cases[] = {
      {120, " 42%  2.5x  48 fps  3.2 MiB  2.4 Mbit/s  00:12 elapsed, 00:17 left", {}},
      {80, " 42%  2.5x  48 fps  3.2 MiB  2.4 Mbit/s  00:17 left", {"elapsed"}},
      {70, " 42%  2.5x  48 fps  3.2 MiB  00:17 left", {"elapsed", "bit/s"}},
      {60, " 42%  2.5x  48 fps  00:17 left", {"elapsed", "bit/s", "MiB"}},
      {45, " 42%  2.5x  00:17 left", {"elapsed", "bit/s", "MiB", "fps"}},
  };
  for (const Case& c : cases) {
    std::string line = cli::composeLiveLine(file, c.width);
    EXPECT_LE(static_cast<int>(line.size()), c.width) << line;
    EXPECT_NE(line.find(".mkv ["), std::string::npos) << c.width << ": " << line;
    EXPECT_NE(line.find(c.shown), std::string::npos) << c.width << ": " << line;
    for (const std::string& gone : c.left_out) {
      EXPECT_EQ(line.find(gone), std::string::npos) << c.width << ": " << line;
    }
  }
}

// A script reads the same figures from the progress events, as numbers, and
// null for those the engine has not told.
TEST(BatchProgress, ProgressEventsCarryTheEnginesFiguresOrNull) {
  struct Case {
    RunningFile file;
    std::string figures;  // fps, output_bytes and bit_rate as the event has them
  } cases[] = {
      {{"/media/episode.mkv", 0.42, 12.0, 2.5, 47.5, 3355443, 2400000.4},
       R"({"fps":47.5,"output_bytes":3355443,"bit_rate":2400000})"},
      {{"/media/episode.mkv", 0.01, 0.5, 0.0},
       R"({"fps":null,"output_bytes":null,"bit_rate":null})"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::FILE* stream = std::fopen(dir.file("events").c_str(), "w+");
    ASSERT_NE(stream, nullptr);
    {
      cli::BatchProgress progress(stream, cli::ProgressMode::Json);
      progress.update({c.file}, {0, 0, 0, 0});
    }
    std::fclose(stream);
    nlohmann::json event = nlohmann::json::parse(readFile(dir.file("events")), nullptr, false);
    ASSERT_TRUE(event.is_object()) << readFile(dir.file("events"));
    EXPECT_EQ(event["event"], "progress");
    EXPECT_EQ(event["speed"], c.file.speed);
    nlohmann::json figures = {{"fps", event["fps"]},
                              {"output_bytes", event["output_bytes"]},
                              {"bit_rate", event["bit_rate"]}};
    EXPECT_EQ(figures, nlohmann::json::parse(c.figures)) << event.dump();
    if (c.file.bytesWritten > 0) EXPECT_TRUE(event["output_bytes"].is_number_integer());
  }
}

TEST(BatchProgress, FinalLinesGoAboveTheLiveLines) {
  TempDir dir;
  std::FILE* stream = std::fopen(dir.file("terminal").c_str(), "w+");
  ASSERT_NE(stream, nullptr);
  {
    cli::BatchProgress progress(stream, cli::ProgressMode::Bar);
    progress.update({{"/x/a.mp4", 0.5, 1.0, 0.0}, {"/x/b.mp4", 0.25, 1.0, 0.0}}, {0, 0, 0, 3});
    progress.ended({"/x/a.mp4", "/out/a.mkv", "done", "", "-", 2.0, 100, 2048});
    progress.update({{"/x/b.mp4", 0.75, 2.0, 0.0}}, {1, 0, 0, 3});
    progress.finish();
  }
  std::fclose(stream);
  std::string screen = readFile(dir.file("terminal"));
  // Two live lines and the summary; cleared (up two, clear below) for the
  // final line; then one live line and the summary; cleared at the end.
  std::string expectedEnd =
      "\r\033[A\033[A\033[J"
      "a.mp4: 100%  /out/a.mkv  2.0 KiB  00:02\n";
  size_t final = screen.find(expectedEnd);
  ASSERT_NE(final, std::string::npos) << screen;
  EXPECT_NE(screen.find("0 done, 0 failed, 0 skipped, 5 left"), std::string::npos) << screen;
  EXPECT_NE(screen.find("1 done, 0 failed, 0 skipped, 4 left", final), std::string::npos);
  EXPECT_EQ(screen.substr(screen.size() - 7), "\r\033[A\033[J");
}

}  // namespace
}  // namespace vexa::test
