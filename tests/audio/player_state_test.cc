// The player's state, position and duration through play, pause, stop and
// loading, and its play request while a conversion runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/audio_fixture.h"

namespace vexa::test {
namespace {

using StateTest = AudioTest;

// Walks one player through play, pause and stop, checking state and position after each call. The
// states seen are 0 stopped, 1 playing and 2 paused.
TEST_F(StateTest, PauseKeepsThePositionAndStopGoesBackToTheStart) {
  fastOutput(false);  // in real time, so that a pause lands half-way
  std::string clip = makeTone(dir.path(), "tone.wav", 440, 2.0);
  Notifications notes;
  VexaAudioPlayer player;
  notes.watch(player);
  player.loadFile(clip);
  EXPECT_EQ(player.state(), 0);
  EXPECT_NEAR(player.duration(), 2.0, 0.01);
  player.play();
  EXPECT_EQ(player.state(), 1);
  // Waiting for 0.2 of the 2 seconds proves that sound is moving and leaves about 1.8 seconds in
  // which the pause can land before the end.
  ASSERT_TRUE(eventually([&] { return player.currentPosition() > 0.2; }));
  player.pause();
  EXPECT_EQ(player.state(), 2);
  double paused = player.currentPosition();
  EXPECT_GT(paused, 0.2);
  EXPECT_LT(paused, 2.0);
  player.stop();
  EXPECT_EQ(player.state(), 0);
  EXPECT_EQ(player.currentPosition(), 0.0);
  player.pause();  // pausing a stopped sound leaves it stopped
  EXPECT_EQ(player.state(), 0);
  // Neither pausing nor stopping may be reported as reaching the end.
  EXPECT_EQ(notes.count(VexaAudioPlayer::kPlayFinished), 0);
}

TEST_F(StateTest, PlayAfterTheEndPlaysFromTheStartAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> codecArgs;
  };
  const Case cases[] = {{"tone.wav", {}}, {"tone.mp3", {"-c:a", "libmp3lame"}}};
  for (const Case& c : cases) {
    std::string clip = makeTone(dir.path(), c.name, 440, 0.5, c.codecArgs);
    {
      Notifications notes;
      VexaAudioPlayer player;
      notes.watch(player);
      player.loadFile(clip);
      player.play();
      // The last argument is the total number of notifications since watching began, not the
      // number still to come. The second round therefore waits for 2.
      ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kPlayFinished, 1)) << c.name;
      EXPECT_EQ(player.state(), 0) << c.name;
      // No stop() or reload comes in between. Two rounds of 0.5 seconds add up to 1.0; a player
      // left standing at the end would give only about 0.5.
      player.play();
      ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kPlayFinished, 2)) << c.name;
    }
    // Both rounds reached the output, the second from the first sample.
    EXPECT_NEAR(analyse(played).loudSeconds, 1.0, 0.08) << c.name;
  }
}

TEST_F(StateTest, PlayDuringLoadingStartsOncePauseOrStopCancelsIt) {
  std::string clip = makeTone(dir.path(), "tone.flac", 440, 0.5, {"-c:a", "flac"});
  struct Case {
    const char* name;
    // The call made right after play(), as a pointer to a member function; null means that none is
    // made.
    void (VexaAudioPlayer::*afterPlay)();
    bool plays;
  };
  const Case cases[] = {
      {"play", nullptr, true},
      {"play, pause", &VexaAudioPlayer::pause, false},
      {"play, stop", &VexaAudioPlayer::stop, false},
  };
  for (const Case& c : cases) {
    Notifications notes;
    VexaAudioPlayer player;
    notes.watch(player);
    player.loadFile(clip);
    EXPECT_TRUE(player.isLoading()) << c.name;
    // State 3 also covers loading, so it is isLoading() that tells a running conversion from a
    // failure. Until the file is known, duration and position have the fixed values checked below.
    EXPECT_EQ(player.state(), 3) << c.name;
    EXPECT_EQ(player.duration(), 1.0) << c.name;
    EXPECT_EQ(player.currentPosition(), 0.0) << c.name;
    player.play();
    // The parentheses are required, because a call binds more tightly than the .* operator.
    if (c.afterPlay) (player.*c.afterPlay)();
    // Awaited in all three cases: pause() and stop() drop the play request but let the conversion
    // finish.
    ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kLoadFinished)) << c.name;
    EXPECT_EQ(player.errorString(), "") << c.name;
    if (c.plays) {
      EXPECT_TRUE(notes.waitFor(VexaAudioPlayer::kPlayFinished)) << c.name;
    } else {
      // Had the cancelled request survived, the player would now be in state 1.
      EXPECT_EQ(player.state(), 0) << c.name;
    }
    // The real length has replaced the 1.0 shown during loading.
    EXPECT_NEAR(player.duration(), 0.5, 0.01) << c.name;
  }
}

TEST_F(StateTest, ConvertedFileIsThePlayersOwnAndGoesWithIt) {
  std::string clip = makeTone(dir.path(), "tone.ogg", 440, 0.5, {"-c:a", "libvorbis"});
  std::string other = makeTone(dir.path(), "other.ogg", 880, 0.5, {"-c:a", "libvorbis"});
  // Kept outside the inner scope, so that the paths can be looked up after both players are gone.
  std::string firstFile, secondFile, reloaded;
  {
    Notifications notesA, notesB;
    VexaAudioPlayer a, b;
    notesA.watch(a);
    notesB.watch(b);
    a.loadFile(clip);  // both convert at once
    b.loadFile(clip);
    ASSERT_TRUE(notesA.waitFor(VexaAudioPlayer::kLoadFinished));
    ASSERT_TRUE(notesB.waitFor(VexaAudioPlayer::kLoadFinished));
    firstFile = a.audioFile();
    secondFile = b.audioFile();
    // Both players convert the same source. A shared result would vanish for one as soon as the
    // other was destroyed or loaded something else.
    EXPECT_NE(firstFile, secondFile);
    EXPECT_TRUE(std::filesystem::exists(firstFile));
    EXPECT_TRUE(std::filesystem::exists(secondFile));
    EXPECT_EQ(std::filesystem::path(firstFile).filename(), "playfile.wav");
    // rfind() with position 0 tests for a prefix: the file must lie under the fixture's own tmp
    // folder. As the file name is fixed, it is the folder that keeps two players apart.
    EXPECT_EQ(firstFile.rfind(dir.file("tmp"), 0), 0u) << firstFile;
    // files() goes on naming what the caller loaded, not the converted file.
    EXPECT_EQ(a.files(), std::vector<std::string>{clip});

    b.loadFile(other);  // another file: the earlier conversion goes
    // Checked before the new conversion is awaited: the old file has to be gone when loadFile()
    // returns.
    EXPECT_FALSE(std::filesystem::exists(secondFile));
    ASSERT_TRUE(notesB.waitFor(VexaAudioPlayer::kLoadFinished, 2));
    reloaded = b.audioFile();
    EXPECT_TRUE(std::filesystem::exists(reloaded));
  }
  EXPECT_FALSE(std::filesystem::exists(firstFile));
  EXPECT_FALSE(std::filesystem::exists(reloaded));
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

TEST_F(StateTest, DestroyedWhileConvertingLeavesNothingBehind) {
  // Twenty seconds of sound give the converter enough work to be still busy when the player is
  // destroyed.
  std::string clip = makeTone(dir.path(), "tone.flac", 440, 20.0, {"-c:a", "flac"});
  for (bool converting : {false, true}) {
    VexaAudioPlayer player;
    player.loadFile(clip);
    player.play();
    // Gone at once, or once the conversion has begun.
    if (converting) {
      // audioFile() names the source until the conversion has begun and then the converted .wav,
      // so the change of ending is the sign to wait for.
      ASSERT_TRUE(eventually([&] { return !player.audioFile().ends_with(".flac"); }));
    }
  }
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

TEST_F(StateTest, NewLoadDuringAConversionReplacesIt) {
  std::string slow = makeTone(dir.path(), "slow.flac", 880, 20.0, {"-c:a", "flac"});
  std::string clip = makeTone(dir.path(), "tone.wav", 440, 0.5);
  {
    Notifications notes;
    VexaAudioPlayer player;
    notes.watch(player);
    player.loadFile(slow);
    // This request belongs to the slow file. It must not carry over to the next load, which is why
    // the state is 0 below and play() is called again.
    player.play();
    player.loadFile(clip);  // the earlier conversion's end must not replace this
    EXPECT_EQ(player.state(), 0);
    player.play();
    ASSERT_TRUE(notes.waitFor(VexaAudioPlayer::kPlayFinished));
    EXPECT_EQ(player.audioFile(), clip);
  }
  // The slow file sounds at 880 Hz, so any of it reaching the output in place of the clip would
  // show in the pitch.
  EXPECT_NEAR(analyse(played).frequency, 440, 440 * 0.02);
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vexa::test
