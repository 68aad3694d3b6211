// -o and --name as people type them: a missing folder is made, -o may name
// the output file itself, and --name may carry the extension.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// Runs the real program on a generated clip and compares status, printed text and files on disk
// with what the output options ask for. The first test walks a table of spellings for one
// conversion, then looks at what the queue stored and at what refused cases must not leave behind.
// The second follows a typed file name through queue and worker. The third gives files names with
// a line break and checks that each command prints them escaped while the disk keeps the real
// name. Each test has its own folder and queue database.
TEST(OutputPaths, TheOutputGoesWhereTheCommandLineSays) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  // A plain file in the way, for the case that asks for a folder below it.
  writeFile(dir.file("notes.txt"), "a file, not a folder");
  std::string queue = "sqlite:" + dir.file("jobs.db");
  // The rows mark where a path stops being a folder: film.mp4 is refused for its extension, while
  // season.1 is taken as a folder and receives clip.mkv. The extension matches in any case but is
  // written in lower case, so FILM.MKV becomes FILM.mkv.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string written;  // the file made, "" for none
    std::string err;
  } cases[] = {
      {"-o a folder that does not exist yet",
       {"convert", "-q", clip, "--to", "mkv", "-o", dir.file("out/new/")},
       0,
       dir.file("out/new/clip.mkv"),
       ""},
      {"-o the output file",
       {"convert", "-q", clip, "--to", "mkv", "-o", dir.file("films/film.mkv")},
       0,
       dir.file("films/film.mkv"),
       ""},
      {"-o the output file, extension in capitals",
       {"convert", "-q", clip, "--to", "mkv", "-o", dir.file("FILM.MKV")},
       0,
       dir.file("FILM.mkv"),
       ""},
      {"-o a file of another extension",
       {"convert", "-q", clip, "--to", "mkv", "-o", dir.file("film.mp4")},
       2,
       "",
       "vexa: -o " + dir.file("film.mp4") +
           ": the mkv destination writes .mkv files; name the output " + dir.file("film.mkv") +
           "\n"},
      {"-o a file and --name",
       {"convert", "-q", clip, "--to", "mkv", "-o", dir.file("a.mkv"), "--name", "b"},
       2,
       "",
       "vexa: -o " + dir.file("a.mkv") + " names the output file already; leave out --name\n"},
      {"-o a folder with a dot in its name",
       {"convert", "-q", clip, "--to", "mkv", "-o", dir.file("season.1")},
       0,
       dir.file("season.1/clip.mkv"),
       ""},
      {"--name with the extension",
       {"convert", "-q", clip, "--to", "mkv", "-o", dir.file("named"), "--name", "small.mkv"},
       0,
       dir.file("named/small.mkv"),
       ""},
      {"-o below a file",
       {"convert", "-q", clip, "--to", "mkv", "-o", dir.file("notes.txt/out")},
       1,
       "",
       "vexa: cannot make the output folder " + dir.file("notes.txt/out") + ": Not a directory\n"},
      {"thumbnail into a folder that does not exist yet",
       {"thumbnail", clip, "-o", dir.file("shots/one.png"), "--time", "1"},
       0,
       dir.file("shots/one.png"),
       ""},
      {"queue add -o a folder that does not exist yet",
       {"queue", "add", "--queue", queue, clip, "--to", "mkv", "-o", dir.file("queued")},
       0,
       "",
       ""},
  };
  for (const Case& c : cases) {
    ProgramRun r = runVexa(c.args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
    // Compared in full, so a successful case must print nothing at all to the error stream.
    EXPECT_EQ(r.err, c.err) << c.name;
    if (!c.written.empty()) {
      EXPECT_TRUE(fs::exists(c.written) && fs::file_size(c.written) > 0) << c.name;
      // Only convert is held to printing the path it wrote; the thumbnail row is checked on disk
      // alone.
      if (c.args[0] == "convert") {
        EXPECT_EQ(r.out, c.written + "\n") << c.name;
      }
    }
  }
  // No worker has run in this test, so it was queue add itself that made the folder.
  EXPECT_TRUE(fs::is_directory(dir.file("queued")));
  auto jobs = nlohmann::json::parse(runVexa({"queue", "list", "--queue", queue, "--json"}).out,
                                    nullptr, false);
  // One row of the table adds a job, and jobs[0] below needs it to be there.
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0]["output_folder"], dir.file("queued"));
  // Nothing was written for the refused cases.
  EXPECT_FALSE(fs::exists(dir.file("film.mkv")));
  EXPECT_FALSE(fs::exists(dir.file("a.mkv")));
}

// Here -o names a file, not a folder: the job has to carry the name small from queue add to the
// worker, or the output would be called clip.mkv.
TEST(OutputPaths, QueuedJobsKeepTheNameAsTyped) {
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  std::string queue = "sqlite:" + dir.file("jobs.db");
  ASSERT_EQ(runVexa({"queue", "add", "--queue", queue, clip, "--to", "mkv", "-o",
                     dir.file("out/small.mkv")})
                .status,
            0);
  ProgramRun work = runVexa({"worker", "--queue", queue, "-q"});
  EXPECT_EQ(work.status, 0) << work.err;
  EXPECT_TRUE(fs::exists(dir.file("out/small.mkv"))) << work.err;
}

// A line break in a file's name would split what vexa prints about it into
// two lines that read as two files: every line that names it shows \n.
TEST(OutputPaths, ANameWithALineBreakIsPrintedOnOneLine) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("in"));
  std::filesystem::create_directories(dir.file("out"));
  std::string clip = makeMp4H264Aac(dir.file("in"), "two\nlines.mp4");
  // Ends in .mp4 so that it looks like a video, but the content cannot be read as one.
  writeFile(dir.file("in/bad\nname.mp4"), "not an mp4 at all, though its name says so");
  ProgramRun r = runVexa(
      {"convert", dir.file("in"), "--to", "mkv", "-o", dir.file("out"), "--progress", "plain"});
  // One file converts and the other fails; the status reports the failure all the same.
  EXPECT_EQ(r.status, 3) << "a file that cannot be read" << r.err;
  // "\\n" is a backslash and the letter n, the printed form, while "\n" in the next check is the
  // real line break in the name on disk.
  EXPECT_EQ(r.out, dir.file("out/two\\nlines.mkv") + "\n");
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/two\nlines.mkv")));
  for (const std::string& line :
       {dir.file("in/bad\\nname.mp4: "), dir.file("in/two\\nlines.mp4: ")}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
  }
  // Finding the escaped names is not enough: the raw form must not appear anywhere in the messages
  // either.
  EXPECT_EQ(r.err.find("two\nlines"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("bad\nname"), std::string::npos) << r.err;

  std::string queue = "sqlite:" + dir.file("queue.db");
  // No -o is given, so the output belongs beside the source, in the folder the worker's line names
  // below.
  ProgramRun added = runVexa({"queue", "add", "--queue", queue, clip, "--to", "mkv"});
  EXPECT_EQ(added.out, "1\t" + dir.file("in/two\\nlines.mp4") + "\n");
  ProgramRun listed = runVexa({"queue", "list", "--queue", queue});
  // One job must give one line; an unescaped name would make it two.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1) << listed.out;
  // The worker names what it wrote as convert does, and info the file it read.
  ProgramRun worked = runVexa({"worker", "--queue", queue, "-q"});
  EXPECT_EQ(worked.out, dir.file("in/two\\nlines.mkv") + "\n") << worked.err;
  ProgramRun info = runVexa({"info", clip});
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(info.out.rfind(dir.file("in/two\\nlines.mp4: "), 0), 0u) << info.out;
}

}  // namespace
}  // namespace vexa::test
