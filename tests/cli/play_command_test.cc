// vexa play as a process, on SDL's disk or dummy output: outcomes, exit
// statuses, the keys on a terminal, the sound system's own messages and
// Ctrl-C.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "support/program_run.h"
#include "support/tmux_terminal.h"

// These tests run the built vexa as a child process and judge it by exit status, stdout and
// stderr, the sound in the file played and what is left in the temporary folder. The driver comes
// from SDL_AUDIODRIVER, which has to be set before the child starts. Short clips run to their end,
// while the tests with keys and Ctrl-C turn fast output off and use long clips. Those two wait for
// a visible sign of progress before they act, so no key or signal comes too early. environ is
// declared here because POSIX leaves that to the program, and posix_spawn needs it to pass the
// environment on.
extern char** environ;

namespace vexa::test {
namespace {

using PlayCommandTest = AudioTest;

TEST_F(PlayCommandTest, OutcomesAndExitStatuses) {
  // The same tone in two formats, so the table covers a file played directly and one that is
  // converted first.
  std::string wav = makeTone(dir.path(), "tone.wav", 440, 0.5);
  std::string flac = makeTone(dir.path(), "tone.flac", 440, 0.5, {"-c:a", "flac"});
  writeFile(dir.file("text.flac"), "this is no sound at all");
  struct Case {
    const char* name;
    const char* driver;
    std::vector<std::string> args;
    int status;
    std::string err;     // part of stderr
    // Negative for rows that play nothing worth measuring, since a real peak is never below 0.
    double peak = -1;    // of what was played; -1: not looked at
    bool lists = false;  // names on stdout
  };
  // The statuses tell the causes apart: 3 for a file that is missing or no media, 2 for a wrong
  // command line, 1 for an output that cannot be used. Half the volume must give half the peak.
  const std::vector<Case> cases = {
      {"direct", "disk", {wav}, 0, "tone.wav: played 0:00.5\n", kSineAmplitude},
      {"converted",
       "disk",
       {flac, "--volume", "0.5"},
       0,
       "tone.flac: played 0:00.5\n",
       kSineAmplitude / 2},
      {"quiet", "disk", {"-q", wav}, 0, ""},
      {"missing", "disk", {dir.file("missing.mp3")}, 3, "missing.mp3: No such file or directory"},
      {"cannot convert", "disk", {dir.file("text.flac")}, 3, "text.flac: not a media file"},
      {"no file", "disk", {}, 2, "play needs a FILE"},
      {"volume out of range", "disk", {wav, "--volume", "1.5"}, 2, "--volume"},
      {"no sound system", "no-such-driver", {wav}, 1, "vexa: no sound output can be used"},
      {"unknown device", "dummy", {wav, "--device", "nowhere"}, 1, "\"nowhere\" cannot be opened"},
      {"devices", "dummy", {"--list-devices"}, 0, "", -1, true},
  };
  for (const Case& c : cases) {
    ::setenv("SDL_AUDIODRIVER", c.driver, 1);
    std::vector<std::string> args = {"play"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramRun run = runVexa(args);
    EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
    EXPECT_THAT(run.err, ::testing::HasSubstr(c.err)) << c.name;
    // Checked both ways: a row that lists nothing must leave stdout empty, so messages may not
    // stray there.
    EXPECT_EQ(!run.out.empty(), c.lists) << c.name;
    if (c.peak >= 0) {
      // The tolerance is 2% of the full amplitude in each row, which is 4% of the expected peak at
      // half volume.
      EXPECT_NEAR(analyse(played).peak, c.peak, kSineAmplitude * 0.02) << c.name;
    }
  }
  // Looked at once after all rows, so the failed runs must have cleaned up too.
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

TEST_F(PlayCommandTest, TerminalShowsOneStatusLineRefreshedInPlace) {
  std::string wav = makeTone(dir.path(), "tone.wav", 440, 0.5);
  // script(1) gives vexa a terminal and copies what it shows to stdout.
  ProgramRun run =
      runProgram({"script", "-qec", VEXA_TEST_BUILD_DIR "/cli/vexa play " + wav, "/dev/null"});
  // The -e given to script makes it exit with vexa's status rather than its own.
  EXPECT_EQ(run.status, 0) << run.out;
  // The carriage return goes back to the first column and ESC [K clears to the end of the line, so
  // a shorter status leaves no rest of a longer one.
  EXPECT_THAT(run.out, ::testing::HasSubstr("\r\x1B[K0:00."));
  EXPECT_THAT(run.out, ::testing::HasSubstr(" / 0:00.5  playing"));
  EXPECT_THAT(run.out, ::testing::HasSubstr("tone.wav: played 0:00.5"));
}

// The position the screen shows ("0:12.4 / 0:30.0  paused"), in tenths.
int shownTenths(const std::string& screen) {
  // Only the first " / " counts, so the status line has to be on the screen already when this is
  // called.
  size_t slash = screen.find(" / ");
  // Searches backwards from the slash for the start of its line; npos means it is the screen's
  // first line.
  size_t start = screen.rfind('\n', slash);
  std::string clock = screen.substr(start == std::string::npos ? 0 : start + 1,
                                    slash - (start == std::string::npos ? 0 : start + 1));
  int minutes = 0, seconds = 0, tenths = 0;
  // "0:12.4" gives 0, 12 and 4, so 124 tenths. Fields that cannot be read stay 0.
  std::sscanf(clock.c_str(), "%d:%d.%d", &minutes, &seconds, &tenths);
  return (minutes * 60 + seconds) * 10 + tenths;
}

std::string clockOf(int tenths) {
  char text[32];
  // The inverse of shownTenths: 754 gives 754 / 600 = 1 minute, 75 % 60 = 15 seconds and 4 tenths,
  // "1:15.4".
  std::snprintf(text, sizeof text, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

TEST_F(PlayCommandTest, KeysPauseSeekAndQuit) {
  fastOutput(false);  // in real time: still playing while the keys come
  // Long enough for two seeks of 10 s forward from a pause near the start without reaching the
  // end.
  std::string wav = makeTone(dir.path(), "long.wav", 440, 30.0);
  TmuxTerminal terminal(dir.path());
  // The settings are typed as part of the command, so they do not depend on the environment of the
  // terminal's shell. The typed text holds "EXIT=$?", so "EXIT=0" can only appear once vexa has
  // ended.
  terminal.type("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + played + " TMPDIR=" + dir.file("tmp") +
                " " VEXA_TEST_BUILD_DIR "/cli/vexa play " + wav + "; echo EXIT=$?");
  ASSERT_TRUE(terminal.shows("playing   space: pause, arrows: 10 s, q: quit")) << terminal.screen();
  terminal.press("Space");
  ASSERT_TRUE(terminal.shows("paused   space: play")) << terminal.screen();
  // Paused, the position holds still: each seek shows exactly where it went.
  int at = shownTenths(terminal.screen());
  struct Step {
    const char* key;
    // Paused at 7, the steps expect 107, 207, 107, 7 and then 0 instead of -93.
    int tenths;  // the position shown after it
  } steps[] = {
      {"Right", at + 100}, {"Right", at + 200}, {"Left", at + 100},
      {"Left", at},        {"Left", 0},  // not before the start
  };
  for (const Step& step : steps) {
    terminal.press(step.key);
    // The word "paused" is part of the match: a seek must not start the sound again.
    EXPECT_TRUE(terminal.shows(clockOf(step.tenths) + " / 0:30.0  paused"))
        << step.key << " to " << clockOf(step.tenths) << "\n"
        << terminal.screen();
  }
  terminal.press("Space");
  EXPECT_TRUE(terminal.shows("playing   space: pause")) << terminal.screen();
  terminal.press("q");
  ASSERT_TRUE(terminal.shows("EXIT=0")) << terminal.screen();
  EXPECT_THAT(terminal.screen(), ::testing::HasSubstr("long.wav: stopped at "));
  EXPECT_EQ(leftInTemp(), std::vector<std::string>{});
}

TEST_F(PlayCommandTest, TheSoundSystemsOwnMessagesOnlyWithVerbose) {
  std::string wav = makeTone(dir.path(), "tone.wav", 440, 0.5);
  // An ALSA without a single device, as on a machine without a sound card.
  writeFile(dir.file("asound.conf"), "");
  ::setenv("ALSA_CONFIG_PATH", dir.file("asound.conf").c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "alsa", 1);
  ProgramRun plain = runVexa({"play", wav});
  ProgramRun verbose = runVexa({"-v", "play", wav});
  ::unsetenv("ALSA_CONFIG_PATH");
  EXPECT_EQ(plain.status, 1);
  // Compared whole, so a single extra line from the ALSA library would fail it.
  EXPECT_EQ(plain.err,
            "vexa: the sound output (default) cannot be opened (ALSA: Couldn't open audio device: "
            "No such file or directory)\n");
  EXPECT_THAT(verbose.err, ::testing::HasSubstr("ALSA lib pcm.c"));
}

TEST_F(PlayCommandTest, CtrlCStopsAndLeavesNothingInTheTemporaryFolder) {
  fastOutput(false);  // in real time: still playing when interrupted
  std::string wav = makeTone(dir.path(), "long.wav", 440, 20.0);
  std::string flac = makeTone(dir.path(), "long.flac", 440, 20.0, {"-c:a", "flac"});
  struct Case {
    const char* name;
    std::string file;
    // Tells when the child is at the point where it shall be interrupted.
    std::function<bool()> started;
  };
  // Sound in the output file proves playing; for the FLAC, a first temporary file proves that the
  // conversion has begun.
  const Case cases[] = {
      {"while playing", wav, [&] { return analyse(played).peak > 0; }},
      {"while converting", flac, [&] { return !leftInTemp().empty(); }},
  };
  // The output file is deleted before each run, so sound from an earlier one cannot pass for this
  // child's.
  for (const Case& c : cases) {
    ::unlink(played.c_str());
    std::string errFile = dir.file("stderr");
    std::vector<std::string> args = {VEXA_TEST_BUILD_DIR "/cli/vexa", "play", c.file};
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay alive and unchanged until the spawn.
    // The list ends with a null pointer, as exec needs it.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid;
    // Spawned directly, because the test needs the process id while vexa still runs.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0) << c.name;
    posix_spawn_file_actions_destroy(&actions);
    // Only an EXPECT: if the wait fails, the child is still signalled and reaped below.
    EXPECT_TRUE(eventually(c.started)) << c.name;
    ::kill(pid, SIGINT);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid) << c.name;
    // vexa must catch the signal and exit by itself with 128 + SIGINT (2) = 130, not be ended by
    // it.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 130) << c.name << ": status " << raw;
    EXPECT_THAT(readFile(errFile), ::testing::HasSubstr(": stopped at ")) << c.name;
    EXPECT_EQ(leftInTemp(), std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
}  // namespace vexa::test
