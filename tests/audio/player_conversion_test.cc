// Files the player converts before playing: every kind of audio the
// catalogue reads goes through the "wav" destination and plays its tone.
#include <gtest/gtest.h>

#include "audio/audio_fixture.h"

namespace vexa::test {
namespace {

using ConversionTest = AudioTest;

// The conversion path is heard from end to end: ffmpeg writes a clip, the player converts and
// plays it, and analyse() measures what reached the output. The tone must survive every container
// and codec in the table.
TEST_F(ConversionTest, EveryReadableAudioConvertsAndPlays) {
  const std::string tone = "sine=frequency=440:sample_rate=44100:duration=1";
  const std::string other = "sine=frequency=880:sample_rate=44100:duration=1";
  const std::string picture = "testsrc=size=64x48:rate=10:duration=1";
  struct Case {
    const char* name;
    std::vector<std::string> args;  // ffmpeg's, the output last
    // Sample rate handed to analyse(). The Opus rows say 48000 although the tone is generated at
    // 44100, because Opus decodes at 48 kHz. Reading 48000 Hz samples as 44100 would turn 440 Hz
    // into about 404 and fail the check.
    int rate;
  };
  const std::vector<Case> cases = {
      {"tone.flac", {"-f", "lavfi", "-i", tone, "-c:a", "flac"}, 44100},
      {"tone.ogg", {"-f", "lavfi", "-i", tone, "-c:a", "libvorbis"}, 44100},
      {"tone.opus", {"-f", "lavfi", "-i", tone, "-c:a", "libopus"}, 48000},
      {"clip.mkv",
       {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-c:v", "mpeg4", "-c:a", "aac"},
       44100},
      {"clip.webm",
       {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-c:v", "libvpx", "-deadline",
        "realtime", "-c:a", "libopus"},
       48000},
      {"clip.avi",
       {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-c:v", "mpeg4", "-c:a",
        "libmp3lame"},
       44100},
      // Two audio tracks: the first is played.
      {"two-tracks.mp4",
       {"-f",  "lavfi", "-i", picture, "-f", "lavfi", "-i", tone,   "-f",    "lavfi", "-i",
        other, "-map",  "0",  "-map",  "1",  "-map",  "2",  "-c:v", "mpeg4", "-c:a",  "aac"},
       44100},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(dir.file(c.name));
    ASSERT_TRUE(runFfmpeg(args, dir.file(c.name))) << c.name;
    // A name the player could open directly would let the rest of the case pass without a
    // conversion, so the route is checked first.
    ASSERT_FALSE(VexaAudioPlayer::canPlayDirect(c.name)) << c.name;
    {
      // Declared before the player, so it is destroyed after it and is still there for
      // notifications sent while the player closes.
      Notifications notes;
      VexaAudioPlayer player;
      notes.watch(player);
      player.loadFile(dir.file(c.name));
      // Called without waiting for the load: the request has to be kept until the converted file
      // is ready.
      player.play();
      ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kLoadFinished)) << c.name;
      EXPECT_EQ(player.errorString(), "") << c.name;
      EXPECT_TRUE(notes.waitFor(VexaAudioPlayer::kPlayFinished)) << c.name;
    }
    Tone played = analyse(this->played, c.rate);
    // The window is 431.2 to 448.8 Hz, so the 880 Hz second track of two-tracks.mp4 would fail
    // here.
    EXPECT_NEAR(played.frequency, 440, 440 * 0.02) << c.name;
    EXPECT_NEAR(played.seconds, 1.0, 0.08) << c.name;
  }
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

TEST_F(ConversionTest, ConvertsToTwoChannels) {
  std::string clip = dir.file("surround.flac");
  ASSERT_TRUE(runFfmpeg(
      {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-ac", "6", "-c:a", "flac", clip},
      clip));
  Notifications notes;
  VexaAudioPlayer player;
  notes.watch(player);
  player.loadFile(clip);
  ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kLoadFinished));
  ASSERT_EQ(player.errorString(), "");
  // The converted file belongs to the player, so it is probed while the player is still alive.
  // With p=0 ffprobe leaves out the section name, and the single stream prints as a bare 2.
  EXPECT_EQ(captureOutput({"ffprobe", "-v", "error", "-show_entries", "stream=channels", "-of",
                           "csv=p=0", player.audioFile()}),
            "2\n");
}

}  // namespace
}  // namespace vexa::test
