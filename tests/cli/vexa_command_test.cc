// The vexa command as a process: output forms and exit statuses.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

// POSIX leaves it to the program to declare environ. The interrupt test passes it to posix_spawn,
// so the child gets this process's environment.
extern char** environ;

namespace vexa::test {
namespace {

TEST(VexaCommandTest, OutputFormsAndExitStatuses) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  writeFile(dir.file("notes.txt"), "not media");
  // Protected iTunes audio, which no rule converts.
  std::string m4p = dir.file("song.m4p");
  // A hard link gives the same bytes a second name, so the refusal of song.m4p can come from its
  // name alone.
  ASSERT_EQ(::link(clip.c_str(), m4p.c_str()), 0);
  // `outStart` and `err` are beginnings, not whole texts. `err` is compared just for cases with a
  // status other than 0.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string outStart;
    std::string err;
  };
  // In these cases 2 means a command line that cannot be carried out, 3 a file that cannot be read
  // as media and 4 a file without a matching rule. The missing file with the destination mp5
  // expects 2, so the destination is checked before the file. "convert next to the source" expects
  // clip-1.mp4, because clip.mp4 is the source itself.
  std::vector<Case> cases = {
      {"destinations", {"destinations"}, 0, "mp4\tMP4 video\t", ""},
      {"destinations json", {"destinations", "--json"}, 0, "[", ""},
      {"info json", {"info", "--json", clip}, 0, "{", ""},
      {"info of a text file",
       {"info", "--json", dir.file("notes.txt")},
       3,
       "{",
       "vexa: " + dir.file("notes.txt") + ": not a media file: no audio or video stream found\n"},
      {"match", {"match", clip, "--to", "mkv"}, 0, "output: ", ""},
      {"match, the code in capitals", {"match", clip, "--to", "MKV"}, 0, "output: ", ""},
      {"match without a rule",
       {"match", m4p, "--to", "mp4"},
       4,
       "",
       "vexa: " + m4p +
           ": Unable to match file for conversion: a protected m4p file cannot be converted\n"},
      {"match json unmatched", {"match", m4p, "--to", "mp4", "--json"}, 4, "{", ""},
      {"match, unknown destination",
       {"match", clip, "--to", "mp5", "--json"},
       2,
       "",
       "vexa: unknown destination 'mp5' (see `vexa destinations`)\n"},
      {"match, unknown destination and missing file",
       {"match", dir.file("missing.mp4"), "--to", "mp5"},
       2,
       "",
       "vexa: unknown destination 'mp5' (see `vexa destinations`)\n"},
      {"match a missing file",
       {"match", dir.file("missing.mp4"), "--to", "mp4"},
       3,
       "",
       "vexa: " + dir.file("missing.mp4") + ": No such file or directory\n"},
      // Each file of it; the protected one fails the run, notes.txt is a companion.
      {"match a folder",
       {"match", dir.path(), "--to", "mp4"},
       4,
       clip + "\n  output: ",
       "vexa: " + m4p + ": Unable to match file for conversion"},
      {"convert, unknown destination",
       {"convert", clip, "--to", "nowhere"},
       2,
       "",
       "vexa: unknown destination 'nowhere' (see `vexa destinations`)\n"},
      {"match, a Latin-1 destination",
       {"match", clip, "--to", "d\xe9st", "--json"},
       2,
       "",
       "vexa: unknown destination 'd\xe9st' (see `vexa destinations`)\n"},
      {"queue add, unknown destination",
       {"queue", "add", clip, "--to", "mp5", "--queue", "sqlite:" + dir.file("jobs.db")},
       2,
       "",
       "vexa: unknown destination 'mp5' (see `vexa destinations`)\n"},
      {"match, an unknown --set name",
       {"match", clip, "--to", "mp4", "--set", "bitrate=320000"},
       2,
       "",
       "--set: bitrate=320000: unknown override 'bitrate' (accepted: aspect, bits, channels, crop, "
       "fps, pad, samplerate, size)"},
      {"convert, a --meta key with a control character",
       {"convert", clip, "--to", "mp4", "--meta", "ti\ttel=X"},
       2,
       "",
       "--meta: ti\ttel=X: a tag name holds no control characters"},
      {"match, a stream that does not exist",
       {"match", clip, "--to", "mp4", "--skip-audio", "0:1"},
       2,
       "",
       "vexa: " + clip + ": --skip-audio 0:1: no such audio stream (audio streams: 0:0)\n"},
      {"convert, a subtitle that does not exist",
       {"convert", clip, "--to", "mp4", "--skip-subtitle", "0:0"},
       2,
       "",
       "vexa: " + clip + ": --skip-subtitle 0:0: no such subtitle stream (none was read)\n"},
      {"convert, the code in capitals",
       {"convert", "-q", clip, "--to", "Mkv", "-o", dir.path(), "--name", "capitals"},
       0,
       dir.file("capitals.mkv") + "\n",
       ""},
      {"match args", {"match", clip, "--to", "mp4", "--args"}, 0, "/", ""},
      {"convert",
       {"convert", "-q", clip, "--to", "mkv", "-o", dir.path()},
       0,
       dir.file("clip.mkv") + "\n",
       ""},
      {"convert next to the source",
       {"convert", clip, "--to", "mp4"},
       0,
       dir.file("clip-1.mp4") + "\n",
       ""},
      {"convert a text file",
       {"convert", dir.file("notes.txt"), "--to", "mp4"},
       3,
       "",
       "vexa: " + dir.file("notes.txt") + ": not a media file: no audio or video stream found\n"},
      {"convert with no jobs",
       {"convert", clip, "--to", "mkv", "--jobs", "0"},
       2,
       "",
       "--jobs: Value 0 not in range 1 to "},
      {"a queue URL of no store",
       {"queue", "list", "--queue", "sqlite3:" + dir.file("jobs.db")},
       2,
       "",
       "--queue: no queue store takes \"sqlite3:" + dir.file("jobs.db") +
           "\": use a URL starting with sqlite:, redis://"},
      {"a Redis URL without its host",
       {"worker", "--queue", "redis://:6379"},
       2,
       "",
       "--queue: queue URL: the host is missing"},
      {"audio only and video only",
       {"convert", clip, "--to", "mkv", "--audio-only", "--video-only"},
       2,
       "",
       "--audio-only excludes --video-only"},
      {"a start past the end, before any progress",
       {"convert", clip, "--to", "mkv", "--start", "100", "--progress", "plain"},
       2,
       "",
       "vexa: " + clip + ": --start 100 is past the end (the file is 0:02.000 long)\n"},
      {"thumbnail", {"thumbnail", clip, "-o", dir.file("t.jpg")}, 0, "", ""},
      {"thumbnail at a time",
       {"thumbnail", clip, "-o", dir.file("t.png"), "--time", "1"},
       0,
       "",
       ""},
  };
  for (const Case& c : cases) {
    ProgramRun r = runVexa(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    // rfind with position 0 asks whether the output starts with the text. An empty `outStart` fits
    // any output, so such a case says nothing about stdout.
    EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << c.name << "\n" << r.out;
    if (c.status != 0) {
      // Cutting stderr to the expected length compares the beginnings and still prints both texts
      // when they differ.
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.name;
    }
  }
}

// Two conversions at once must not mix up what the command prints.
TEST(VexaCommandTest, ParallelConversionsPrintEveryOutputAndLinesWithoutATerminal) {
  TempDir dir;
  std::string a = makeMp4H264Aac(dir.path(), "a.mp4", 3.0);
  std::string b = makeMp4H264Aac(dir.path(), "b.mp4", 3.0);
  TempDir out;
  ProgramRun r = runVexa({"convert", a, b, "--to", "mkv", "--jobs", "2", "-o", out.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The paths are expected in the order of the arguments, although b may finish first.
  EXPECT_EQ(r.out, out.file("a.mkv") + "\n" + out.file("b.mkv") + "\n");
  // Progress on a terminal rewrites its line with carriage returns. Here stderr is captured, so
  // none may appear.
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no overwritten lines on a file";
}

// Two sources that want one output, or an output that would land on a file of the run, must end in
// a refusal for the file concerned. The sources last 2 and 3 seconds, so the length of an output
// tells which one it was made from.
TEST(VexaCommandTest, ConvertNeverReplacesAFileOrAnOutputOfTheSameRun) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0755), 0);
  std::string a = makeMp4H264Aac(dir.file("a"), "same.mp4", 2.0);
  std::string b = makeMp4H264Aac(dir.file("b"), "same.mp4", 3.0);
  std::string mkv = dir.file("x.mkv");
  // x.mkv is a copy of the 2-second clip and lies beside the 3-second x.mp4. Converted to mp4 it
  // would want exactly that name.
  ASSERT_TRUE(runFfmpeg({"-i", a, "-c", "copy", mkv}, mkv));
  std::string other = makeMp4H264Aac(dir.path(), "x.mp4", 3.0);
  // Read before the first run, to be compared after the cases that threaten this file.
  std::string otherBefore = readFile(other);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;  // the outputs printed, in order
    std::string err;
    std::string kept;   // a file that must still hold...
    std::string holds;  // ...this content afterwards ("" to skip)
    double seconds;     // the duration of the output written
  };
  // The same folder is spelled in different ways, "/out/.." and "/./a", so comparing the paths as
  // text would miss the clash. In "output over another source" x.mkv is refused, while x.mp4 is
  // converted and steps aside to x-1.mp4, because its own name is taken by itself; the 3 seconds
  // confirm that.
  std::vector<Case> cases = {
      {"same name from two folders",
       {"convert", "-q", a, b, "--to", "mkv", "-o", dir.path()},
       dir.file("same.mkv") + "\n",
       "vexa: " + b + ": " + dir.file("same.mkv") + " is already the output of " + a + "\n",
       "",
       "",
       2.0},
      {"same name from two folders, two jobs",
       {"convert", "-q", a, b, "--to", "mkv", "--jobs", "2", "-o", dir.path() + "/out/.."},
       dir.path() + "/out/../same.mkv\n",
       "vexa: " + b + ": " + dir.path() + "/out/../same.mkv is already the output of " + a + "\n",
       "",
       "",
       2.0},
      {"one file twice",
       {"convert", "-q", a, dir.path() + "/./a/same.mp4", "--to", "mkv", "--jobs", "2"},
       dir.file("a") + "/same.mkv\n",
       "vexa: " + dir.path() + "/./a/same.mp4: " + dir.path() +
           "/./a/same.mkv is already the output of " + a + "\n",
       "",
       "",
       2.0},
      {"output over another source of the run",
       {"convert", "-q", mkv, other, "--to", "mp4"},
       dir.file("x-1.mp4") + "\n",
       "vexa: " + mkv + ": " + dir.file("x.mp4") + " would replace " + other +
           ", a file of this run\n",
       other,
       otherBefore,
       3.0},
      {"output over an added file",
       {"convert", "-q", mkv, "--add", other, "--to", "mp4"},
       "",
       "vexa: " + mkv + ": " + dir.file("x.mp4") + " would replace " + other +
           ", a file of this run\n",
       other,
       otherBefore,
       0.0},
  };
  // "/out/.." in the two-jobs case resolves only if the folder "out" exists.
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
  // Outputs of the case before are removed first. The same.mkv of the first case would otherwise
  // lie in the way of the second, which writes to the same place.
  for (const Case& c : cases) {
    ::unlink(dir.file("same.mkv").c_str());
    ::unlink(dir.file("a/same.mkv").c_str());
    ::unlink(dir.file("x-1.mp4").c_str());
    ProgramRun r = runVexa(c.args);
    // Each case has one refused file, and that alone makes the status 1, even when another output
    // was written.
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
    if (!c.kept.empty()) {
      // Compared with == inside EXPECT_TRUE, since EXPECT_EQ would print the bytes of both videos
      // on a failure.
      EXPECT_TRUE(readFile(c.kept) == c.holds) << c.name << ": " << c.kept;
    }
    // The output written is the one of the file that may write it.
    if (c.out.empty()) continue;
    std::string written = c.out.substr(0, c.out.find('\n'));
    // "csv=p=0" leaves the bare number. If ffprobe prints nothing, strtod gives 0, which is far
    // from the 2 or 3 seconds expected. The tolerance of 0.3 stays well below the second between
    // the two clips.
    std::string duration = captureOutput(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", written});
    EXPECT_NEAR(std::strtod(duration.c_str(), nullptr), c.seconds, 0.3)
        << c.name << ": " << duration;
  }
}

// A plain file stands where the output folder should be. The direct and the pipe mode must give
// the same message, naming the full output path and the system's reason.
TEST(VexaCommandTest, ConvertIntoAFolderThatCannotTakeTheOutputSaysWhy) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  writeFile(dir.file("notes.txt"), "not a folder");
  struct Case {
    const char* name;
    std::string folder;
    bool pipe;
    std::string why;
  };
  std::vector<Case> cases = {
      {"a file, not a folder", dir.file("notes.txt"), false, "Not a directory"},
      {"a file, not a folder, pipe mode", dir.file("notes.txt"), true, "Not a directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert", "-q", clip, "--to", "mkv", "-o", c.folder};
    if (c.pipe) args.push_back("--pipe");
    ProgramRun r = runVexa(args);
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err, "vexa: " + clip + ": cannot write " + c.folder + "/clip.mkv: " + c.why + "\n")
        << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
  // The file in the folder's place must survive both attempts.
  EXPECT_EQ(readFile(dir.file("notes.txt")), "not a folder");
}

// Checks that the message names the added file and not the clip, and that nothing is printed on
// stdout when that file is refused.
TEST(VexaCommandTest, AnExtraFileThatCannotBeReadIsAReadError) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  ASSERT_EQ(::mkdir(dir.file("folder.srt").c_str(), 0755), 0);
  // Nothing ever writes to this FIFO, so opening it for reading in the usual way would wait
  // forever. The kind of file has to be found out first.
  ASSERT_EQ(::mkfifo(dir.file("fifo.srt").c_str(), 0644), 0);
  writeFile(dir.file("sub.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
  struct Case {
    const char* name;
    std::string command;
    std::string extra;
    int status;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"match, missing sidecar", "match", dir.file("missing.srt"), 3, "No such file or directory"},
      {"match, a folder as sidecar", "match", dir.file("folder.srt"), 3, "Is a directory"},
      {"convert, missing sidecar", "convert", dir.file("missing.srt"), 3,
       "No such file or directory"},
      {"match, a FIFO as sidecar", "match", dir.file("fifo.srt"), 3, "not a regular file"},
      {"match, a real sidecar", "match", dir.file("sub.srt"), 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {c.command, clip, "--to", "mkv", "--add", c.extra};
    // A conversion needs a place for its output; match writes none.
    if (c.command == "convert") args.insert(args.end(), {"-q", "-o", dir.path()});
    ProgramRun r = runVexa(args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.err, "vexa: " + c.extra + ": " + c.reason + "\n") << c.name;
      EXPECT_EQ(r.out, "") << c.name;
    } else {
      // The clip is file 0 and the added file is file 1, so its one stream is 1:0.
      EXPECT_NE(r.out.find("subtitle 1:0: copy subrip"), std::string::npos) << c.name << "\n"
                                                                            << r.out;
    }
  }
}

// The reasons are those that info and match give for such files, but thumbnail ends with status 1
// where those end with 3.
TEST(VexaCommandTest, AThumbnailOfAFileThatCannotBeReadSaysSo) {
  TempDir dir;
  writeFile(dir.file("notes.mp4"), "not media");
  struct Case {
    const char* name;
    std::string file;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"missing file", dir.file("missing.mp4"), "No such file or directory"},
      {"a text file named .mp4", dir.file("notes.mp4"),
       "not a media file: no audio or video stream found"},
  };
  for (const Case& c : cases) {
    ProgramRun r = runVexa({"thumbnail", c.file, "-o", dir.file("t.jpg")});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, "vexa: " + c.file + ": " + c.reason + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // access must fail: a refused source leaves no image behind, not even an empty one.
    EXPECT_NE(::access(dir.file("t.jpg").c_str(), F_OK), 0) << c.name;
  }
}

// The source is recognised by the file it is, not by its spelling. A comparison of paths as text
// would catch the first case and miss the other two.
TEST(VexaCommandTest, AThumbnailNeverReplacesItsSource) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  std::string before = readFile(clip);
  // Writing to the link would write into the clip it points to.
  ASSERT_EQ(::symlink(clip.c_str(), dir.file("link.mp4").c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  };
  // The middle case leaves --time out, so the check is made with and without a given time.
  std::vector<Case> cases = {
      {"same path, --time", {"thumbnail", clip, "-o", clip, "--time", "1"}, clip},
      {"other spelling",
       {"thumbnail", clip, "-o", dir.path() + "/./clip.mp4"},
       dir.path() + "/./clip.mp4"},
      {"through a link",
       {"thumbnail", clip, "-o", dir.file("link.mp4"), "--time", "1"},
       dir.file("link.mp4")},
  };
  for (const Case& c : cases) {
    ProgramRun r = runVexa(c.args);
    EXPECT_EQ(r.status, 1) << c.name;
    // The message names the output as the user typed it.
    EXPECT_EQ(r.err, "vexa: " + c.out + ": would replace the source file\n") << c.name;
    EXPECT_TRUE(readFile(clip) == before) << c.name << ": the source is unchanged";
  }
}

// JSON has to be valid UTF-8, whereas a Linux file name can hold any bytes except "/" and NUL. The
// stray byte is replaced in the text, and the file itself is still opened under its real name.
TEST(VexaCommandTest, JsonOutputOfTextThatIsNotUtf8) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  // The escape ends at the dot. Had a hexadecimal digit followed, the compiler would have read it
  // as part of the escape.
  std::string latin1 = dir.file("caf\xe9.mp4");
  ASSERT_EQ(::link(clip.c_str(), latin1.c_str()), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string part;  // in the JSON text, with U+FFFD for the stray byte
  };
  // The bytes EF BF BD are U+FFFD in UTF-8, so one stray byte becomes three in the output.
  std::vector<Case> cases = {
      {"info of a Latin-1 file name",
       {"info", "--json", latin1},
       0,
       "\"path\": \"" + dir.file("caf\xef\xbf\xbd.mp4") + "\""},
  };
  for (const Case& c : cases) {
    ProgramRun r = runVexa(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_NE(r.out.find(c.part), std::string::npos) << c.name << "\n" << r.out;
  }
}

// Covers the success of --pipe: the path is printed as in the direct mode, and the file in the
// folder can be read back.
TEST(VexaCommandTest, PipeModeDeliversTheStreamToTheOutputFolder) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  TempDir out;
  ProgramRun r = runVexa({"convert", "-q", clip, "--to", "mkv", "--pipe", "-o", out.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out.file("clip.mkv") + "\n");
  // ffprobe prints one codec per line, so finding "h264" among them shows that the video arrived
  // in a readable file.
  EXPECT_NE(captureOutput({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                           "csv=p=0", out.file("clip.mkv")})
                .find("h264"),
            std::string::npos);
}

TEST(VexaCommandTest, PipeModeIntoAFolderThatCannotBeWrittenEndsWithAnError) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  // A missing folder is made; a file in its place cannot take the output.
  std::string notFolder = dir.file("not-a-folder");
  writeFile(notFolder, "");
  ProgramRun r = runVexa({"convert", "-q", clip, "--to", "mkv", "--pipe", "-o", notFolder});
  // A wrong status and a command that never ends are the two ways this can go wrong, hence the
  // text of the message.
  EXPECT_EQ(r.status, 1) << "an unwritable folder ends the command instead of hanging\n" << r.err;
  EXPECT_EQ(r.err,
            "vexa: " + clip + ": cannot write " + notFolder + "/clip.mkv: Not a directory\n");
  EXPECT_EQ(r.out, "");
}

// --overwrite allows the earlier image to be replaced, but it may go only once a new one exists.
// The third case makes ffmpeg fail and expects the old content to be still there.
TEST(VexaCommandTest, ThumbnailsReplaceAnEarlierImageOnlyWithANewOne) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  // The option is written as --param=-s=64x48 in one word, since its value begins with a dash. The
  // widths end in a newline because captureOutput keeps the one ffprobe prints.
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    int status;
    const char* width;  // of the image left at OUT; "" when it is the earlier file
  } cases[] = {
      {"at a time", {"--time", "1", "--param=-s=64x48"}, 0, "64\n"},
      {"chosen by the job", {}, 0, "320\n"},
      {"an option ffmpeg refuses", {"--time", "1", "--param=-s=bogus"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::string out = dir.file("thumb.png");
    // The text is no image, so a width read from the file afterwards proves that it was replaced.
    writeFile(out, "earlier");
    std::vector<std::string> args = {"thumbnail", clip, "-o", out, "--overwrite"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    ProgramRun r = runVexa(args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    if (*c.width) {
      EXPECT_EQ(captureOutput({"ffprobe", "-v", "error", "-show_entries", "stream=width", "-of",
                               "csv=p=0", out}),
                c.width)
          << c.name;
    } else {
      EXPECT_EQ(readFile(out), "earlier") << c.name;
      EXPECT_EQ(r.err, "vexa: " + out + ": no thumbnail was made\n") << c.name;
    }
  }
  // Looked through after all three cases, the failed one included, so a scratch folder has to be
  // removed on that path too.
  DIR* folder = ::opendir(dir.path().c_str());
  for (dirent* entry; (entry = ::readdir(folder));) {
    EXPECT_EQ(std::string(entry->d_name).find(".vexa-thumbnail"), std::string::npos)
        << "scratch folder left behind: " << entry->d_name;
  }
  ::closedir(folder);
}

// Pids of running processes whose command line mentions `text`.
std::vector<int> processesMentioning(const std::string& text) {
  // Searches /proc, where each process has a folder named after its pid. /proc/PID/cmdline
  // separates the arguments with NUL bytes, so `text` is found only when it lies within a single
  // argument, as a path does.
  std::vector<int> found;
  DIR* proc = ::opendir("/proc");
  for (dirent* entry; (entry = ::readdir(proc));) {
    // atoi gives 0 for entries such as "self" or "meminfo", and the next line skips them along
    // with this process.
    int pid = std::atoi(entry->d_name);
    if (pid <= 0 || pid == ::getpid()) continue;
    std::string cmdline = readFile("/proc/" + std::string(entry->d_name) + "/cmdline");
    if (cmdline.find(text) != std::string::npos) found.push_back(pid);
  }
  ::closedir(proc);
  return found;
}

// Starts a long conversion, waits until it reports progress, sends a signal and checks four
// things: the exit status, that no process still works on the clip, that the earlier output is
// intact and that progress had been printed.
TEST(VexaCommandTest, InterruptCancelsTheConversionAndLeavesTheOutputAlone) {
  TempDir dir;
  // Long enough that the conversion is still running when it is interrupted.
  std::string clip = makeMp4H264Aac(dir.path(), "long.mp4", 120.0);
  ASSERT_FALSE(clip.empty());
  struct Case {
    const char* name;
    bool pipe;
    int signal;
    // Shells report 128 plus the signal's number: 128 + 2 = 130 for SIGINT and 128 + 15 = 143 for
    // SIGTERM.
    int status;  // as a shell reports the signal
  } cases[] = {
      {"direct, Ctrl-C", false, SIGINT, 130},
      {"pipe mode, Ctrl-C", true, SIGINT, 130},
      {"direct, stop request", false, SIGTERM, 143},
  };
  for (const Case& c : cases) {
    const char* name = c.name;
    bool pipe = c.pipe;
    TempDir out;
    std::string target = out.file("long.mkv");
    writeFile(target, "earlier");
    // Started by hand rather than through runVexa, because the test needs the pid while the
    // command runs. There is no -q, since the progress on stderr shows when to interrupt, and a
    // single thread helps to keep the conversion going until then.
    std::vector<std::string> args = {VEXA_TEST_BUILD_DIR "/cli/vexa",
                                     "convert",
                                     clip,
                                     "--to",
                                     "mkv",
                                     "--force",
                                     "--threads",
                                     "1",
                                     "-o",
                                     out.path(),
                                     "--overwrite"};
    if (pipe) args.push_back("--pipe");
    // posix_spawn wants pointers to the arguments with a null pointer at the end. They point into
    // the strings of `args`, so nothing may be added to `args` after this.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // stderr goes to a file, which can be read again and again while the command is still running.
    std::string errFile = out.file("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0) << name;
    posix_spawn_file_actions_destroy(&actions);

    // Polls every 50 ms for the first line about the clip, for 60 seconds at most. A signal sent
    // earlier could arrive before there is a conversion to cancel.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readFile(errFile).find("long.mp4: ") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // stderr is a file here, so a progress line ends in a newline after its percent sign.
    EXPECT_NE(readFile(errFile).find("%\n"), std::string::npos) << name << ": a progress line";
    ::kill(pid, c.signal);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid) << name;
    // The command must catch the signal, clean up and exit by itself. If the signal killed it
    // outright, WIFEXITED would be false.
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == c.status) << name << ": status " << raw;
    // The clip's path names this test's own folder, so a match is a process that works on this
    // conversion, such as an ffmpeg that outlived the command.
    EXPECT_EQ(processesMentioning(clip), std::vector<int>{}) << name << ": no tool left running";
    // --overwrite was given, yet an interrupted conversion must not have touched the file it was
    // going to replace.
    EXPECT_EQ(readFile(target), "earlier") << name;
  }
}

}  // namespace
}  // namespace vexa::test
