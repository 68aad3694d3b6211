// The vexa command as a process: output forms and exit statuses.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "support/clip_maker.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

struct Result {
  int status = -1;
  std::string out, err;
};

// Runs vexa with `args` (through the shell, each argument quoted).
Result vexa(const TempDir& dir, const std::vector<std::string>& args) {
  std::string command = std::string("'") + VEXA_TEST_BUILD_DIR + "/cli/vexa'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " >'" + dir.file("out.txt") + "' 2>'" + dir.file("err.txt") + "' </dev/null";
  Result result;
  int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = readFile(dir.file("out.txt"));
  result.err = readFile(dir.file("err.txt"));
  return result;
}

TEST(VexaCommandTest, OutputFormsAndExitStatuses) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  writeFile(dir.file("notes.txt"), "not media");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string outStart;
    std::string err;
  };
  std::vector<Case> cases = {
      {"destinations", {"destinations"}, 0, "mp4\tMP4 video\t", ""},
      {"destinations json", {"destinations", "--json"}, 0, "[", ""},
      {"info json", {"info", "--json", clip}, 0, "{", ""},
      {"info of a text file",
       {"info", "--json", dir.file("notes.txt")},
       3,
       "{",
       "vexa: " + dir.file("notes.txt") + ": Cannot Read File\n"},
      {"match", {"match", clip, "--to", "mkv"}, 0, "video:", ""},
      {"match without a rule",
       {"match", clip, "--to", "nowhere"},
       4,
       "",
       "vexa: " + clip + ": Unable to match file for conversion\n"},
      {"match json unmatched", {"match", clip, "--to", "nowhere", "--json"}, 4, "{", ""},
      {"match args", {"match", clip, "--to", "mp4", "--args"}, 0, "-i\n" + clip + "\n", ""},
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
       "vexa: " + dir.file("notes.txt") + ": Cannot Read File\n"},
      {"thumbnail", {"thumbnail", clip, "-o", dir.file("t.jpg")}, 0, "", ""},
      {"thumbnail at a time",
       {"thumbnail", clip, "-o", dir.file("t.png"), "--time", "1"},
       0,
       "",
       ""},
  };
  for (const Case& c : cases) {
    Result r = vexa(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << c.name << "\n" << r.out;
    if (c.status != 0) {
      EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.name;
    }
  }
}

TEST(VexaCommandTest, ParallelConversionsPrintEveryOutputAndLinesWithoutATerminal) {
  TempDir dir;
  std::string a = makeMp4H264Aac(dir.path(), "a.mp4", 3.0);
  std::string b = makeMp4H264Aac(dir.path(), "b.mp4", 3.0);
  TempDir out;
  Result r = vexa(dir, {"convert", a, b, "--to", "mkv", "--jobs", "2", "-o", out.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out.file("a.mkv") + "\n" + out.file("b.mkv") + "\n");
  EXPECT_EQ(r.err.find('\r'), std::string::npos) << "no overwritten lines on a file";
}

TEST(VexaCommandTest, PipeModeDeliversTheStreamToTheOutputFolder) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  TempDir out;
  Result r = vexa(dir, {"convert", "-q", clip, "--to", "mkv", "--pipe", "-o", out.path()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, out.file("clip.mkv") + "\n");
  EXPECT_NE(captureOutput({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                           "csv=p=0", out.file("clip.mkv")})
                .find("h264"),
            std::string::npos);
}

}  // namespace
}  // namespace vexa::test
