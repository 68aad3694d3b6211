// Files the player cannot play, and no sound output at all: state 3 with a
// reason, never a hang or a crash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "audio/audio_fixture.h"

namespace vexa::test {
namespace {

using ErrorsTest = AudioTest;

// Each case gets its own player, and every expected reason is matched as a part of errorString(),
// so the surrounding wording may change without breaking the test.
TEST_F(ErrorsTest, UnplayableFilesLeaveStateThreeWithAReason) {
  writeFile(dir.file("empty.mp3"), "");
  writeFile(dir.file("empty.flac"), "");
  writeFile(dir.file("text.wav"), "this is no sound at all, only words");
  writeFile(dir.file("text.flac"), "this is no sound at all, only words");
  std::filesystem::create_directory(dir.file("folder.mp3"));
  ::mkfifo(dir.file("pipe.flac").c_str(), 0600);
  // testsrc yields video only, so this is a valid movie without sound. The .mkv copy below holds
  // the same bytes under another extension, and both must give the same reason.
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v",
                         "mpeg4", dir.file("silent.mov")},
                        dir.file("silent.mov")));
  std::filesystem::copy_file(dir.file("silent.mov"), dir.file("silent.mkv"));
  struct Case {
    const char* name;
    const char* reason;  // part of errorString()
  };
  // missing.* is never created. pipe.flac has no writer, so a plain blocking open for reading
  // would wait forever; its expected reason shows that it is refused by file type instead.
  const Case cases[] = {
      {"missing.mp3", "No such file"},   {"missing.flac", "No such file"},
      {"folder.mp3", "folder"},          {"empty.mp3", "empty"},
      {"empty.flac", "empty"},           {"pipe.flac", "not a regular file"},
      {"text.wav", "Invalid data"},      {"text.flac", "not a media file"},
      {"silent.mov", "no audio stream"}, {"silent.mkv", "no audio stream"},
  };
  for (const Case& c : cases) {
    Notifications notes;
    VexaAudioPlayer player;
    notes.watch(player);
    player.loadFile(dir.file(c.name));
    // A load may already have failed inside loadFile(), and then there is nothing to wait for. If
    // it ends between this check and waitFor(), the notification has been counted and the wait
    // returns at once.
    if (player.isLoading()) {
      ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kLoadFinished)) << c.name;
    }
    EXPECT_EQ(player.state(), 3) << c.name;
    // The 1.0 is expected for missing and empty files too, so it is not a length read from the
    // clip.
    EXPECT_EQ(player.duration(), 1.0) << c.name;
    EXPECT_THAT(player.errorString(), ::testing::HasSubstr(c.reason)) << c.name;
    player.play();  // only a request: nothing to play
    EXPECT_EQ(player.state(), 3) << c.name;
  }
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

TEST_F(ErrorsTest, UnreadableFileSaysPermissionDenied) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  for (const char* name : {"locked.wav", "locked.flac"}) {
    // The clip is made before its mode is cleared, so ffmpeg can write it and only the permissions
    // can stop the load.
    std::string clip = makeTone(dir.path(), name, 440, 0.5, {});
    ::chmod(clip.c_str(), 0);
    VexaAudioPlayer player;
    player.loadFile(clip);
    // Checked without a wait: both the .wav and the .flac must be refused before loadFile()
    // returns.
    EXPECT_FALSE(player.isLoading()) << name;
    EXPECT_EQ(player.state(), 3) << name;
    EXPECT_THAT(player.errorString(), ::testing::HasSubstr("Permission denied")) << name;
  }
}

TEST_F(ErrorsTest, NoSoundOutputIsAReasonNotAHang) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  std::string clip = makeTone(dir.path(), "tone.wav", 440, 0.5);
  VexaAudioPlayer player;
  player.loadFile(clip);
  EXPECT_EQ(player.state(), 3);
  EXPECT_THAT(player.errorString(), ::testing::HasSubstr("no sound output"));
  EXPECT_THAT(VexaAudioPlayer::outputProblem(""), ::testing::HasSubstr("no sound output"));
  EXPECT_EQ(VexaAudioPlayer::outputDevices(), std::vector<std::string>{});
}

TEST_F(ErrorsTest, UnknownOutputDeviceIsNamedInTheReason) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);  // the disk output takes any name
  std::string clip = makeTone(dir.path(), "tone.wav", 440, 0.5);
  VexaAudioPlayer player;
  player.setDevice("no such output");
  player.loadFile(clip);
  EXPECT_EQ(player.state(), 3);
  EXPECT_THAT(player.errorString(), ::testing::HasSubstr("\"no such output\""));
  EXPECT_THAT(VexaAudioPlayer::outputProblem("no such output"),
              ::testing::HasSubstr("cannot be opened"));
  // The default output opens under the same driver, so the failures above come from the device
  // name alone.
  EXPECT_EQ(VexaAudioPlayer::outputProblem(""), "");
}

}  // namespace
}  // namespace vexa::test
