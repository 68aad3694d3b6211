// A small definition that routes each destination to one back-end path of
// the conversion driver, and the fixture the driver tests share: working
// files in a temporary folder of the test's own, jobs read from real clips.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/conversion.h"
#include "definition/definition.h"
#include "media/media_reader.h"
#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "task/run_task.h"
#include "task/tool_lookup.h"

namespace vexa::test {

// direct: mp4 (or mkv, subtitles kept) to mkv through ffmpeg. slow: the same at real-time speed.
// music / slowmusic: coreaudio into .m4a. tape / slowtape: ttaenc into .tta.
// quick / slowquick: a quicktime-decoded .avi through an intermediate movie.
// (The slow ones run ffmpeg at real-time speed.) odd / twice: the
// refused families. broken / brokenmusic: targets no
// arguments can be built for (an undeclared codec, no codec at all).
inline constexpr char kDriverDefinition[] = R"(
destinations {
  direct { name = "Direct" }
  slow { name = "Slow" }
  music { name = "Music", isaudio = 1 }
  slowmusic { name = "Slow music", isaudio = 1 }
  tape { name = "Tape", isaudio = 1 }
  slowtape { name = "Slow tape", isaudio = 1 }
  quick { name = "Quick" }
  slowquick { name = "Slow quick" }
  odd { name = "Odd" }
  twice { name = "Twice" }
  broken { name = "Broken" }
  brokenmusic { name = "Broken music", isaudio = 1 }
}
containers {
  mp4 ( mp4, m4v ) { reader = mediainfo }
  mkv ( mkv ) { reader = mediainfo, attachments = 1 }
  mov ( mov ) { reader = mediainfo }
  avi ( avi ) { reader = mediainfo, decoder = quicktime }
  m4a ( m4a ) { reader = mediainfo, encoder = coreaudio }
  tta ( tta ) { reader = mediainfo, encoder = ttaenc }
  ogg ( ogg ) { reader = mediainfo, encoder = ttaenc }
  webm ( webm ) { reader = mediainfo, decoder = quicktime }
  flv ( flv ) { reader = mediainfo, encoder = quicktime }
}
rules {
  destinations ( direct, quick ) {
    container { container_type = * } ==> { container_type = mkv }
    video { codec = * } ==> { codec = h264 }
    audio { codec = * } ==> { codec = aac }
    subtitle { codec = * } ==> { codec = subrip }
  }
  destinations ( slow, slowquick ) {
    container { container_type = * } ==> { container_type = mkv }
    video { codec = * } ==> { codec = slowh264 }
    audio { codec = * } ==> { codec = aac }
  }
  destinations ( music ) {
    container { container_type = * } ==> { container_type = m4a }
    audio { codec = * } ==> { codec = capcm }
  }
  destinations ( slowmusic ) {
    container { container_type = * } ==> { container_type = m4a }
    audio { codec = * } ==> { codec = slowaac_ca }
  }
  destinations ( tape ) {
    container { container_type = * } ==> { container_type = tta }
    audio { codec = * } ==> { codec = pcm }
  }
  destinations ( slowtape ) {
    container { container_type = * } ==> { container_type = tta }
    audio { codec = * } ==> { codec = slowpcm }
  }
  destinations ( odd ) {
    container { container_type = * } ==> { container_type = ogg }
    video { codec = * } ==> { codec = h264 }
    audio { codec = * } ==> { codec = aac }
  }
  destinations ( broken ) {
    container { container_type = * } ==> { container_type = mkv }
    video { codec = * } ==> { codec = nosuch }
    audio { codec = * } ==> { codec = aac }
  }
  destinations ( brokenmusic ) {
    container { container_type = * } ==> { container_type = m4a }
    audio { codec = * } ==> { bits = 64000 }
  }
  destinations ( twice ) {
    container { container_type = * } ==> { container_type = flv }
    video { codec = * } ==> { codec = h264 }
    audio { codec = * } ==> { codec = aac }
  }
}
parameters {
  unused { default = 0 }
}
codecs {
  h264 ( AVC, avc1, h264 ) { default { vcodec = libx264, ffmpeg = "-preset ultrafast" } }
  slowh264 ( slowh264 ) { default { vcodec = libx264, ffmpeg = "-preset ultrafast -filter realtime" } }
  mpeg4 ( "MPEG-4 Visual", mpeg4 ) { default { vcodec = mpeg4 } }
  subrip ( "UTF-8", "S_TEXT/UTF8", srt ) { default { scodec = srt } }
  aac ( AAC, mp4a, aac ) { default { acodec = aac, ffmpeg = "-b $bits" } }
  capcm ( capcm ) {
    default { acodec = pcm_s16le, coreaudio = "-d aac -b $bits -s $samplerate -c $channels" }
  }
  slowaac_ca ( slowaac_ca ) {
    default {
      acodec = pcm_s16le, ffmpeg = "-filter arealtime",
      coreaudio = "-d aac -b $bits -s $samplerate -c $channels"
    }
  }
  pcm ( PCM, pcm_s16le ) { default { acodec = pcm_s16le } }
  slowpcm ( slowpcm ) { default { acodec = pcm_s16le, ffmpeg = "-filter arealtime" } }
}
)";

// Runs with TMPDIR pointing into a folder of the test's own, so that the
// working files of a run can be listed and nothing reaches the real one.
class DriverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    if (old) savedTmpdir_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    std::string file = media_.file("driver.vexacnv");
    writeFile(file, kDriverDefinition);
    ASSERT_TRUE(definition_.parse(file.c_str())) << definition_.errorText;
  }

  void TearDown() override {
    if (toolsReplaced_) setToolDirectories(toolDirectoriesFromEnvironment());
    if (savedTmpdir_) {
      ::setenv("TMPDIR", savedTmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // A job for the clip at path, matched for destination.
  template <typename Job = VXConversion>
  std::unique_ptr<Job> matchedJob(const std::string& path, const std::string& destination) {
    VXMediaReader reader(&definition_);
    auto job = std::make_unique<Job>(reader.readMediaInfo(path), nullptr, &definition_);
    job->findConversionMatch(destination);
    return job;
  }

  // The entries of the private temporary folder the driver works in.
  std::vector<std::string> workingFiles() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(VXRunTask::tempDirectory(), ignored)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // codec_name,codec_type of every stream, one line each, as ffprobe reads it.
  static std::string probeStreams(const std::string& path) {
    return captureOutput({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name",
                          "-of", "csv=p=0", path});
  }

  // The tags the host set on the job's main file, which every path must
  // hand on.
  static void tagMainFile(VXConversion& job) {
    job.sources[0]->meta.setEdited("title", "A = B");
    job.sources[0]->meta.setEdited("composer", "-Someone");
  }
  // title,composer of the file's tags, as ffprobe reads them.
  static std::string probeTags(const std::string& path) {
    return captureOutput({"ffprobe", "-v", "error", "-show_entries", "format_tags=title,composer",
                          "-of", "csv=p=0", path});
  }

  // Puts directory first in the tool look-up until the fixture ends.
  void useToolsFrom(const std::string& directory) {
    setToolDirectories({directory});
    toolsReplaced_ = true;
  }

  // What the look-up starts with when no test has replaced it.
  static std::vector<std::string> toolDirectoriesFromEnvironment() {
    std::vector<std::string> directories;
    const char* list = std::getenv("VEXA_TOOL_PATH");
    std::string rest = list ? list : "";
    while (!rest.empty()) {
      size_t colon = rest.find(':');
      std::string part = rest.substr(0, colon);
      if (!part.empty()) directories.push_back(part);
      rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    }
    return directories;
  }

  TempDir tmp_;    // the test's TMPDIR
  TempDir media_;  // clips, definition, outputs
  VXDefinition definition_;
  std::optional<std::string> savedTmpdir_;
  bool toolsReplaced_ = false;
};

}  // namespace vexa::test
