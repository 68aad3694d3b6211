// Every command takes the settings of the user's settings file that mean
// something to it (the output folder, jobs, the existing-output policy, the
// quality) unless its command line gives them, and a file that cannot be
// used stops each with the file's line.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/quality_level.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVexa = VEXA_TEST_BUILD_DIR "/cli/vexa";

// Each test gets its own settings folder, input clip, queue database and output folders, so a run
// of vexa reads the settings written here rather than those of whoever runs the tests. The usual
// order is settings(), then vexa() or a BackgroundProgram given environment(), then a look at the
// output folders or the queue.
class SettingsCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home.file("vexaconverter"));
    fs::create_directories(dir.file("in"));
    // Neither output folder is made here: tests check that one appears, or that it stays absent
    // when it should not be used.
    clip = makeMp4H264Aac(dir.file("in"), "clip.mp4");
    ASSERT_FALSE(clip.empty());
  }
  // The environment vexa runs in: this test's settings folder, and `path`
  // first on PATH when given.
  std::vector<std::string> environment(const std::string& path = "") {
    std::vector<std::string> variables = {"XDG_CONFIG_HOME=" + home.path()};
    // Putting `path` ahead of the inherited PATH lets a script named ffmpeg there be found first,
    // while other tools still resolve as usual.
    if (!path.empty()) variables.push_back("PATH=" + path + ":" + std::getenv("PATH"));
    return variables;
  }
  // Goes through env, which sets the variables and then becomes vexa, so the status and output
  // returned are vexa's own.
  ProgramRun vexa(const std::vector<std::string>& args, const std::string& path = "") {
    std::vector<std::string> argv = {"env"};
    for (const std::string& variable : environment(path)) argv.push_back(variable);
    argv.push_back(kVexa);
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv);
  }
  void settings(const std::string& text) { writeFile(home.file("vexaconverter/config"), text); }
  // The options the queue's only job was added with; its output folder too.
  nlohmann::json onlyJob() {
    // With exceptions turned off, unreadable output parses to a discarded value, which is no
    // array. The caller then gets null, as it does when there are no jobs or several, and has to
    // check is_object() before using fields.
    nlohmann::json jobs = nlohmann::json::parse(
        vexa({"queue", "list", "--json", "--queue", queue}).out, nullptr, false);
    if (!jobs.is_array() || jobs.size() != 1) return nullptr;
    return jobs[0];
  }
  // True when `run` appears in `options` as neighbouring elements in the same order, so a flag is
  // matched together with its value. Adding run.size() to i, rather than subtracting it from the
  // size, keeps the unsigned bound from wrapping when `options` is the shorter: one option and a
  // run of two gives 0 + 2 <= 1, and the loop never starts.
  static bool holds(const nlohmann::json& options, const std::vector<std::string>& run) {
    for (size_t i = 0; i + run.size() <= options.size(); ++i) {
      bool all = true;
      for (size_t k = 0; k < run.size(); ++k) all = all && options[i + k] == run[k];
      if (all) return true;
    }
    return false;
  }

  // Declared before the strings below because members are initialised in this order and those
  // strings are built from `dir`.
  TempDir home, dir;
  std::string clip, queue = "sqlite:" + dir.file("queue.db");
  std::string out = dir.file("settings-out"), other = dir.file("given-out");
};

TEST_F(SettingsCommands, EachCommandTakesWhatMeansSomethingToItAndItsCommandLineWins) {
  // The expected CRF numbers are looked up rather than written out, so the cases follow the level
  // table.
  std::string low = qualityLevel("webm", "vp9", "low"), high = qualityLevel("webm", "vp9", "high");
  ASSERT_FALSE(low.empty());
  struct Case {
    std::string name, settings;
    std::vector<std::string> args;
    int status;
    // Called after the status check, with the finished run; it captures the locals and the fixture
    // by reference.
    std::function<void(const ProgramRun&)> check;
  };
  std::vector<Case> cases = {
      {"match shows the output in the settings' folder",
       "output = " + out,
       {"match", clip, "--to", "mkv"},
       0,
       [&](const ProgramRun& r) {
         EXPECT_NE(r.out.find("output: " + out + "/clip.mkv\n"), std::string::npos) << r.out;
       }},
      {"match plans at the settings' quality",
       "quality = low",
       {"match", clip, "--to", "webm"},
       0,
       [&](const ProgramRun& r) {
         // The colon closes the number, so a level of 3 would not be found in a line that says 32.
         EXPECT_NE(r.out.find("quality CRF " + low + ":"), std::string::npos) << r.out;
       }},
      {"match's --quality wins",
       "quality = low",
       {"match", clip, "--to", "webm", "--quality", "high"},
       0,
       [&](const ProgramRun& r) {
         EXPECT_NE(r.out.find("quality CRF " + high + ":"), std::string::npos) << r.out;
       }},
      {"queue add records the settings' folder, policy and quality",
       "output = " + out + "\nexisting = skip\nquality = low",
       {"queue", "add", "--queue", queue, clip, "--to", "webm"},
       0,
       [&](const ProgramRun&) {
         nlohmann::json job = onlyJob();
         ASSERT_TRUE(job.is_object());
         EXPECT_EQ(job["output_folder"], out);
         EXPECT_TRUE(holds(job["options"], {"--skip-existing"})) << job["options"];
         // A quality from the settings is recorded under a different option from one typed on the
         // command line, which the next case finds as --quality.
         EXPECT_TRUE(holds(job["options"], {"--standing-quality", "low"})) << job["options"];
       }},
      {"queue add's -o, --overwrite and --quality win",
       "output = " + out + "\nexisting = skip\nquality = low",
       {"queue", "add", "--queue", queue, clip, "--to", "webm", "-o", other, "--overwrite",
        "--quality", "high"},
       0,
       [&](const ProgramRun&) {
         nlohmann::json job = onlyJob();
         ASSERT_TRUE(job.is_object());
         EXPECT_EQ(job["output_folder"], other);
         // Compared as a whole list, so a leftover --skip-existing or --standing-quality from the
         // settings would fail it.
         EXPECT_EQ(job["options"], nlohmann::json({"--quality", "high", "--overwrite"}));
       }},
      {"thumbnail writes FILE's name as .jpg into the settings' folder",
       "output = " + out,
       {"thumbnail", clip},
       0,
       [&](const ProgramRun&) { EXPECT_TRUE(fs::exists(out + "/clip.jpg")); }},
      {"thumbnail's -o wins",
       "output = " + out,
       {"thumbnail", clip, "-o", other + "/t.png"},
       0,
       [&](const ProgramRun&) {
         EXPECT_TRUE(fs::exists(other + "/t.png"));
         // The settings' folder must not even be created when -o names another place.
         EXPECT_FALSE(fs::exists(out));
       }},
      {"thumbnail's -o DIR/ takes FILE's name there too",
       "output = " + out,
       {"thumbnail", clip, "-o", other + "/"},
       0,
       [&](const ProgramRun&) { EXPECT_TRUE(fs::exists(other + "/clip.jpg")); }},
      {"thumbnail skips an existing image",
       "output = " + out + "\nexisting = skip",
       {"thumbnail", clip},
       0,
       [&](const ProgramRun& r) {
         EXPECT_EQ(r.err, "vexa: " + out + "/clip.jpg: skipped: it exists\n");
         EXPECT_EQ(readFile(out + "/clip.jpg"), "kept");
       }},
      {"thumbnail's --overwrite wins over skipping",
       "output = " + out + "\nexisting = skip",
       {"thumbnail", clip, "--overwrite"},
       0,
       [&](const ProgramRun&) { EXPECT_NE(readFile(out + "/clip.jpg"), "kept"); }},
      {"thumbnail without -o nor an output setting says how",
       "",
       {"thumbnail", clip},
       2,
       [&](const ProgramRun& r) {
         EXPECT_EQ(r.err,
                   "vexa: thumbnail needs -o OUT, the image to write (or an output line in " +
                       home.file("vexaconverter/config") + ")\n");
       }},
      {"watch without -o nor an output setting says how",
       "",
       {"watch", dir.file("in"), "--to", "mkv", "--queue", queue},
       2,
       [&](const ProgramRun& r) {
         EXPECT_EQ(r.err, "vexa: watch needs -o DIR, the output folder (or an output line in " +
                              home.file("vexaconverter/config") + ")\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases share these paths, so each starts from nothing: an old queue would leave onlyJob()
    // with two jobs, and an old image could satisfy a later case.
    fs::remove_all(out);
    fs::remove_all(other);
    fs::remove(dir.file("queue.db"));
    // Picked by the case's name and settings text, so renaming a thumbnail case can remove its
    // existing image. The queue cases also set `existing` but need no file there.
    if (c.name.starts_with("thumbnail") && c.settings.find("existing") != std::string::npos) {
      fs::create_directories(out);
      writeFile(out + "/clip.jpg", "kept");
    }
    settings(c.settings + "\n");
    ProgramRun run = vexa(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // An ASSERT inside a check returns from that lambda alone, so the remaining cases still run.
    c.check(run);
  }
}

TEST_F(SettingsCommands, ASettingsFileThatCannotBeUsedStopsEveryCommandWithItsLine) {
  settings("output = " + out + "\njobs = many\n");
  std::string why =
      home.file("vexaconverter/config") + " line 2: jobs takes a whole number from 1 to 64";
  std::vector<std::vector<std::string>> commands = {
      {"convert", clip, "--to", "mkv"},
      {"match", clip, "--to", "mkv"},
      {"queue", "add", "--queue", queue, clip, "--to", "mkv"},
      {"thumbnail", clip},
      {"watch", dir.file("in"), "--to", "mkv", "--queue", queue},
      {"worker", "--queue", queue},
      {"serve", "--listen", "127.0.0.1:0", "--queue", queue, "--root", dir.path()},
  };
  for (const auto& args : commands) {
    ProgramRun run = vexa(args);
    EXPECT_EQ(run.status, 2) << args[0] << ": " << run.err;
    EXPECT_EQ(run.err, "vexa: " + why + "\n") << args[0];
    EXPECT_EQ(run.out, "") << args[0];
  }
  // The valid output line must have had no effect either: no command got as far as making the
  // folder or the queue.
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(dir.file("queue.db")));
}

// jobs: each conversion's ffmpeg waits until another one runs beside it,
// so two files are only converted when two run at once.
TEST_F(SettingsCommands, JobsSetHowManyConvertAtOnceUnlessTheCommandLineSays) {
  makeMp4H264Aac(dir.file("in"), "second.mp4");
  TempDir tools, marks;
  std::string alone = tools.file("alone");
  // Stands in for ffmpeg. Calls that don't mention the output folder pass straight through. The
  // others leave a mark named by process id and wait for a second mark, giving up after 600 waits
  // of 0.1 s, about 60 s. Marks stay after a conversion ends, so the first conversion can finish
  // only if another starts while it waits. The real ffmpeg is named by its full path, since a PATH
  // lookup would find this script again.
  std::string script = R"(case "$*" in *'OUT'*)
  touch 'MARKS'/$$
  i=0
  while [ $(ls 'MARKS' | wc -l) -lt 2 ]; do
    i=$((i + 1))
    if [ $i -gt 600 ]; then touch 'ALONE'; exit 1; fi
    sleep 0.1
  done ;;
esac
exec /usr/bin/ffmpeg "$@"
)";
  for (const auto& [name, value] : {std::pair<std::string, std::string>{"OUT", out},
                                    {"MARKS", marks.path()},
                                    {"ALONE", alone}}) {
    // Replaces the name but keeps its quotes, and repeats because MARKS occurs twice.
    for (size_t at; (at = script.find("'" + name + "'")) != std::string::npos;) {
      script.replace(at + 1, name.size(), value);
    }
  }
  writeScript(tools.file("ffmpeg"), script);
  auto bothConverted = [&] {
    return fs::exists(out + "/clip.mkv") && fs::exists(out + "/second.mkv");
  };
  // Waits (generously) for both outputs, then stops the program.
  auto untilConverted = [&](BackgroundProgram& program) {
    // Up to 900 waits of 100 ms, about 90 s, outlasts the script's 60 s, so a lone conversion has
    // time to leave its `alone` file before the program is stopped.
    for (int i = 0; i < 900 && !bothConverted(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    program.signal(SIGTERM);
    return program.wait();
  };
  auto add = [&] {
    ProgramRun added = vexa({"queue", "add", "--queue", queue, dir.file("in"), "--to", "mkv"});
    EXPECT_EQ(added.status, 0) << added.err;
  };
  struct Case {
    std::string settings;
    // In the second case the settings allow one job, so the conversions can pair up only if the
    // command line's 2 wins.
    std::vector<std::string> option;  // --jobs on the command line
  } cases[] = {{"jobs = 2", {}}, {"jobs = 1", {"--jobs", "2"}}};
  for (const Case& c : cases) {
    std::vector<std::string> option = c.option;
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.end(), option.begin(), option.end());
      return args;
    };
    struct Run {
      std::string command;
      // Returns 0 for success, whatever status the command itself ends with when stopped.
      std::function<int()> run;
    } runs[] = {
        {"convert",
         [&] {
           return vexa(with({"convert", "-q", dir.file("in"), "--to", "mkv"}), tools.path()).status;
         }},
        {"worker",
         [&] {
           // The worker and serve need jobs queued beforehand; convert and watch are given the
           // input folder themselves.
           add();
           return vexa(with({"worker", "-q", "--queue", queue}), tools.path()).status;
         }},
        {"watch",
         [&] {
           std::vector<std::string> args = with({kVexa, "-q", "watch", dir.file("in"), "--to",
                                                 "mkv", "--queue", queue, "--settle", "0"});
           BackgroundProgram watch(args, environment(tools.path()));
           int status = untilConverted(watch);
           // Its jobs keep the settings' existing-output policy.
           nlohmann::json job =
               nlohmann::json::parse(vexa({"queue", "list", "--json", "--queue", queue}).out);
           EXPECT_TRUE(holds(job[0]["options"], {"--skip-existing"})) << job;
           // A watch ended by SIGTERM exits with 128 + 15 = 143, which counts as success here;
           // serve is expected to return 0 itself.
           return status == 128 + SIGTERM ? 0 : status;
         }},
        {"serve",
         [&] {
           add();
           std::vector<std::string> args = with({kVexa, "-q", "serve", "--listen", "127.0.0.1:0",
                                                 "--queue", queue, "--root", dir.path()});
           BackgroundProgram serve(args, environment(tools.path()));
           return untilConverted(serve);
         }},
    };
    for (const Run& r : runs) {
      SCOPED_TRACE(r.command + " with " + c.settings);
      fs::remove_all(out);
      fs::remove(dir.file("queue.db"));
      // A mark left from an earlier run would count as the second conversion and let a lone one
      // through.
      for (const auto& mark : fs::directory_iterator(marks.path())) fs::remove(mark.path());
      fs::remove(alone);
      settings("output = " + out + "\nexisting = skip\n" + c.settings + "\n");
      EXPECT_EQ(r.run(), 0);
      EXPECT_TRUE(bothConverted());
      // Checked apart from the outputs because a conversion that gave up leaves its mark, so a
      // later one, or a retry, would find two and succeed.
      EXPECT_FALSE(fs::exists(alone)) << "a file was converted with no other beside it";
    }
  }
}

}  // namespace
}  // namespace vexa::test
