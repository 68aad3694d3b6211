/*
 * Makes a small film with ffmpeg and examines files, folders and processes for the tests. The
 * subtitle source, the film and the PSNR log are files in the caller's TempDir, and no state is
 * kept between calls. frameTimes and lowestFramePsnr both have linesOf cut a tool's text into
 * lines, one per frame.
 */
#include "support/film.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/clip_maker.h"
#include "support/program_run.h"

namespace vexa::test {

std::string makeFilm(const TempDir& dir, const std::string& name, const std::string& rate,
                     int seconds) {
  std::string subtitles = dir.file(name + ".srt");
  writeFile(subtitles,
            "1\n00:00:01,000 --> 00:00:02,500\nFirst\n\n"
            "2\n00:00:11,000 --> 00:00:12,000\nAcross a cut\n");
  std::string path = dir.file(name);
  std::string length = std::to_string(seconds);
  // Inputs 0, 1 and 2 are picture, tone and subtitles, mapped in that order. ffmpeg takes the
  // container from the name's ending, and mov_text needs one of the MP4 family.
  bool made = runFfmpeg({"-f",        "lavfi",
                         "-i",        "testsrc2=size=320x240:rate=" + rate + ":duration=" + length,
                         "-f",        "lavfi",
                         "-i",        "sine=frequency=440:duration=" + length,
                         "-i",        subtitles,
                         "-map",      "0",
                         "-map",      "1",
                         "-map",      "2",
                         "-c:v",      "libx264",
                         "-preset",   "veryfast",
                         "-g",        "48",
                         "-c:a",      "aac",
                         "-c:s",      "mov_text",
                         "-metadata", "title=The Film",
                         path},
                        path);
  return made ? path : "";
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> frameTimes(const std::string& path, const std::string& kind) {
  return linesOf(runProgram({"ffprobe", "-v", "error", "-select_streams", kind, "-show_entries",
                             "frame=pts_time", "-of", "csv=p=0", path})
                     .out);
}

double lowestFramePsnr(const std::string& path, const std::string& source, const TempDir& dir) {
  std::string stats = dir.file("psnr.txt");
  runProgram({"ffmpeg", "-v", "error", "-i", path, "-i", source, "-lavfi",
              "[0:v][1:v]psnr=stats_file=" + stats, "-f", "null", "-"});
  // Also the value of a frame identical to its source, which the log gives as "inf".
  double lowest = 1000;
  for (const std::string& line : linesOf(readFile(stats))) {
    size_t at = line.find("psnr_avg:");
    if (at == std::string::npos) continue;
    // The label is 9 characters long and its value ends at the next space: in "psnr_avg:38.52 "
    // the space is 14 past `at`, so 14 - 9 = 5 characters are taken.
    std::string value = line.substr(at + 9, line.find(' ', at) - at - 9);
    lowest = std::min(lowest, value == "inf" ? 1000.0 : std::atof(value.c_str()));
  }
  return lowest;
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator gives no fixed order; sorting lets a test compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

pid_t processWith(const std::string& text, const std::string& more) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    // Only the all-digit names in /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line = readFile(entry.path().string() + "/cmdline");
    // The arguments are separated by NUL bytes; as spaces, they let `text` span several, such as
    // "-f null".
    std::replace(line.begin(), line.end(), '\0', ' ');
    if (line.find(text) != std::string::npos && line.find(more) != std::string::npos) {
      return std::atoi(name.c_str());
    }
  }
  return -1;
}

}  // namespace vexa::test
