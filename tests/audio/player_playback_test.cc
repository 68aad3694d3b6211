// What reaches the sound output: the tone of each file the player opens
// directly or converts, its length and its loudness.
#include <gtest/gtest.h>

#include <memory>

#include "audio/audio_fixture.h"

namespace vexa::test {
namespace {

// Adds a helper that plays one file through a fresh player and measures the samples SDL's disk
// output wrote. The player must be destroyed before the file is analysed.
class PlaybackTest : public AudioTest {
 protected:
  // Plays `path` to its end and answers what was heard.
  Tone playToEnd(const std::string& path, double volume = 1.0) {
    {
      Notifications notes;
      VexaAudioPlayer player;
      notes.watch(player);
      player.setVolume(volume);
      player.loadFile(path);
      // Called without waiting for the load, so for a file that is converted first the request has
      // to be kept until the sound is ready.
      player.play();
      // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
      // be used in a function that returns a Tone.
      EXPECT_TRUE(notes.waitFor(VexaAudioPlayer::kPlayFinished)) << path;
      EXPECT_EQ(player.errorString(), "") << path;
      EXPECT_EQ(player.state(), 0) << path;
      EXPECT_EQ(player.currentPosition(), 0.0) << path;
    }  // the output closes, and its file is complete
    return analyse(played);
  }
};

TEST_F(PlaybackTest, EachFormatPlaysItsToneForItsLength) {
  struct Case {
    const char* name;
    std::vector<std::string> codecArgs;
    bool direct;
  };
  // "-f" names the container instead of leaving it to the extension. TONE.M4V also checks that an
  // upper-case extension counts as directly playable.
  const std::vector<Case> cases = {
      {"tone.wav", {}, true},
      {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, true},
      {"tone.m4a", {"-c:a", "aac", "-b:a", "192k"}, true},
      {"tone.caf", {"-c:a", "pcm_s16le"}, true},
      {"tone.alac", {"-c:a", "alac", "-f", "caf"}, true},
      {"tone.mov", {"-c:a", "aac"}, true},
      {"TONE.M4V", {"-c:a", "aac", "-f", "mp4"}, true},
      {"tone.flac", {"-c:a", "flac"}, false},
      {"tone.ogg", {"-c:a", "libvorbis"}, false},
  };
  for (const Case& c : cases) {
    std::string clip = makeTone(dir.path(), c.name, 440, 1.0, c.codecArgs);
    ASSERT_FALSE(clip.empty()) << c.name;
    EXPECT_EQ(VexaAudioPlayer::canPlayDirect(clip), c.direct) << c.name;
    Tone tone = playToEnd(clip);
    // The 2 % margin accepts 431.2 to 448.8 Hz. The peak may differ by 10 % from about 0.088,
    // which leaves room for lossy codecs.
    EXPECT_NEAR(tone.frequency, 440, 440 * 0.02) << c.name;
    EXPECT_NEAR(tone.seconds, 1.0, 0.06) << c.name;
    EXPECT_NEAR(tone.peak, kSineAmplitude, kSineAmplitude * 0.1) << c.name;
  }
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

TEST_F(PlaybackTest, VolumeScalesTheSamples) {
  std::string wav = makeTone(dir.path(), "tone.wav", 440, 1.0);
  std::string flac = makeTone(dir.path(), "tone.flac", 440, 1.0, {"-c:a", "flac"});
  for (const std::string& clip : {wav, flac}) {
    // Half volume must give a peak of about 0.044, within 0.0018. The .wav and the .flac cover the
    // direct and the converted path.
    EXPECT_NEAR(playToEnd(clip, 0.5).peak, kSineAmplitude / 2, kSineAmplitude * 0.02) << clip;
    // At volume 0 no sample passes the threshold in analyse(), which then returns a default Tone
    // with a peak of exactly 0.
    EXPECT_NEAR(playToEnd(clip, 0.0).peak, 0.0, 1e-6) << clip;
  }
}

TEST_F(PlaybackTest, LoadFilesOpensOnlyTheFirstPathAsItIs) {
  // The three frequencies lie far apart, so the tone heard tells which file was opened; a length
  // of 1 s rather than 3 shows that the others did not follow.
  std::vector<std::string> paths = {makeTone(dir.path(), "first.wav", 440, 1.0),
                                    makeTone(dir.path(), "second.wav", 880, 1.0),
                                    makeTone(dir.path(), "third.wav", 660, 1.0)};
  {
    Notifications notes;
    VexaAudioPlayer player;
    notes.watch(player);
    player.loadFiles(paths);
    EXPECT_EQ(player.files(), paths);
    EXPECT_EQ(player.audioFile(), paths[0]);
    EXPECT_EQ(player.state(), 0);
    player.play();
    ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kPlayFinished));
  }
  Tone tone = analyse(played);
  EXPECT_NEAR(tone.frequency, 440, 440 * 0.02);
  EXPECT_NEAR(tone.seconds, 1.0, 0.06);
}

// Two seconds of 440 Hz, then two of 880 Hz.
std::string makeTwoTones(const std::string& dir, const std::string& name,
                         const std::vector<std::string>& codecArgs) {
  std::string out = dir + "/" + name;
  // concat joins the inputs end to end, so 880 Hz starts at 2 s and the whole lasts 4 s.
  std::vector<std::string> args = {"-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=440:sample_rate=44100:duration=2",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=880:sample_rate=44100:duration=2",
                                   "-filter_complex",
                                   "[0][1]concat=n=2:v=0:a=1",
                                   "-ac",
                                   "2"};
  args.insert(args.end(), codecArgs.begin(), codecArgs.end());
  args.push_back(out);
  return runFfmpeg(args, out) ? out : "";
}

TEST_F(PlaybackTest, SeekPlaysFromTheTimeGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> codecArgs;
    double seek;
    double heard;  // seconds of 880 Hz from there; 0: nothing
  };
  // Each seek inside the clip lands in the 880 Hz half, so what is left is 4 minus the seek: 2.5
  // leaves 1.5 s and 2.25 leaves 1.75 s.
  const std::vector<Case> cases = {
      {"tones.wav", {}, 2.5, 1.5},
      {"tones.m4a", {"-c:a", "aac", "-b:a", "192k"}, 2.5, 1.5},
      {"tones.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}, 3.0, 1.0},
      {"tones.flac", {"-c:a", "flac"}, 2.25, 1.75},  // played converted
      {"past the end.wav", {}, 60, 0},
  };
  for (const Case& c : cases) {
    std::string clip = makeTwoTones(dir.path(), c.name, c.codecArgs);
    ASSERT_FALSE(clip.empty()) << c.name;
    ::unlink(played.c_str());
    {
      Notifications notes;
      VexaAudioPlayer player;
      notes.watch(player);
      player.loadFile(clip);
      // The load has to be over before the seek, since state and position are checked right after
      // it.
      if (player.isLoading()) ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kLoadFinished));
      player.seek(c.seek);
      // Seeking a stopped sound leaves it paused there.
      EXPECT_EQ(player.state(), 2) << c.name;
      // A seek past the end stops at the clip's length: 60 becomes 4.0.
      EXPECT_NEAR(player.currentPosition(), std::min(c.seek, 4.0), 0.05) << c.name;
      player.play();
      ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kPlayFinished)) << c.name;
    }
    // The output file was removed before this case, so when nothing is played analyse() finds no
    // samples and returns 0 seconds, not the previous case's sound.
    Tone tone = analyse(played);
    EXPECT_NEAR(tone.seconds, c.heard, 0.06) << c.name;
    if (c.heard > 0) EXPECT_NEAR(tone.frequency, 880, 880 * 0.02) << c.name;
  }
}

TEST_F(PlaybackTest, DamagedFileEndsEarlyWithOneFinish) {
  // The second half of the file is cut off and replaced by noise.
  std::string clip = makeTone(dir.path(), "tone.mp3", 440, 2.0, {"-c:a", "libmp3lame"});
  std::string bytes = readFile(clip);
  bytes.resize(bytes.size() / 2);
  // The pattern is the same on every run. Its values stay within 0 to 250, so the byte 0xFF that
  // begins an MP3 frame header never occurs in it.
  for (int i = 0; i < 8192; ++i) bytes.push_back(static_cast<char>((i * 7919) % 251));
  writeFile(clip, bytes);
  Notifications notes;
  auto player = std::make_unique<VexaAudioPlayer>();
  notes.watch(*player);
  player->loadFile(clip);
  player->play();
  ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kPlayFinished));
  EXPECT_EQ(player->state(), 0);
  player.reset();  // every notification has been delivered
  EXPECT_EQ(notes.count(VexaAudioPlayer::kPlayFinished), 1);
  Tone tone = analyse(played);
  // Half the bytes hold about half of the 2 s; the margin is wider than elsewhere because the cut
  // ignores frame boundaries.
  EXPECT_NEAR(tone.seconds, 1.0, 0.15);
}

}  // namespace
}  // namespace vexa::test
