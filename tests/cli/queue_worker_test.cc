// vexa queue and vexa worker as processes on a real SQLite queue: jobs
// recorded as added, a worker killed mid-job, Ctrl-C, two jobs of one
// output, a source gone or changed before its run, and a queue file that
// is no queue.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "support/background_program.h"
#include "support/clip_maker.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace vexa::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a temporary folder with a queue of its own and drives it only through the vexa
// program, so what one process records has to reach the next through the database. The usual path
// is to add jobs, run or interrupt a worker, then compare the listed state, attempts and reason
// with the files really in the output folder. Tests that interrupt a worker first wait until its
// job shows progress. Ids count up from 1 in the order of adding, which the tests rely on when
// they name a job.
class QueueWorker : public ::testing::Test {
 protected:
  ProgramRun vexa(std::vector<std::string> args) {
    // The option goes after the subcommand: "queue add x" becomes "queue add --queue Q x", and
    // "worker -q" becomes "worker --queue Q -q". The command must therefore be the first word, and
    // "queue" needs a second one.
    args.insert(args.begin() + (args[0] == "queue" ? 2 : 1), {"--queue", queue});
    return runVexa(args);
  }
  nlohmann::json jobs() {
    // With exceptions off, output that is no JSON gives a discarded value instead of a parse error
    // thrown here.
    return nlohmann::json::parse(vexa({"queue", "list", "--json"}).out, nullptr, false);
  }
  // Starts vexa in the background, its output thrown away.
  pid_t start(std::vector<std::string> args) {
    args.insert(args.begin(), {VEXA_TEST_BUILD_DIR "/cli/vexa"});
    // Position 2 is just behind the command, as the program's path was put in front: "worker
    // --lease 1" becomes "vexa worker --queue Q -q --lease 1".
    args.insert(args.begin() + 2, {"--queue", queue, "-q"});
    return startQuietly(std::move(args));
  }
  // Waits (generously) until `ready` holds.
  bool waitFor(const std::function<bool()>& ready) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before the deadline, so one that already holds returns without
    // sleeping.
    while (!ready()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }
  bool running(int id) {
    for (const auto& job : jobs()) {
      // Progress above 0 is asked for as well, because a job can be taken before its conversion
      // has got anywhere.
      if (job["id"] == id && job["state"] == "running" && job["progress"].get<double>() > 0) {
        return true;
      }
    }
    return false;
  }
  static int exitStatus(pid_t pid) {
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    // A death by signal is given as a shell gives it, so SIGKILL is 128 + 9 = 137. The wait also
    // reaps the child.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  }
  std::set<std::string> filesIn(const std::string& folder) {
    std::set<std::string> names;
    // Folders and unfinished files are listed too, so comparing the whole set also finds
    // leftovers.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      names.insert(fs::relative(entry.path(), folder).string());
    }
    return names;
  }

  TempDir dir;
  // Must stay below dir, which its initializer uses. No test creates the state folder: vexa has to
  // do that itself.
  std::string queue = "sqlite:" + dir.file("state/queue.db");
};

TEST_F(QueueWorker, JobsAreRecordedAsAddedAndWorkedOnce) {
  fs::create_directories(dir.file("in/sub"));
  std::string a = makeMp4H264Aac(dir.file("in"), "a.mp4");
  makeMp4H264Aac(dir.file("in/sub"), "b.mp4");
  fs::create_directories(dir.file("out"));
  ProgramRun add = vexa({"queue", "add", dir.file("in"), "--to", "mkv", "-o", dir.file("out"),
                         "--meta", "title=T", "--skip-existing", "--limit", "1"});
  ASSERT_EQ(add.status, 0) << add.err;
  // One line for each job, its id and source with a tab between.
  EXPECT_EQ(add.out, "1\t" + a + "\n2\t" + dir.file("in/sub/b.mp4") + "\n");
  auto listed = jobs();
  ASSERT_EQ(listed.size(), 2u);
  // The source's place below the added folder is kept in the output folder.
  EXPECT_EQ(listed[1]["output_folder"], dir.file("out/sub"));
  // The options are recorded in another order than they were typed in.
  EXPECT_EQ(listed[0]["options"],
            nlohmann::json({"--limit", "1", "--meta", "title=T", "--skip-existing"}));
  EXPECT_EQ(vexa({"queue", "status"}).out, "2 pending, 0 running, 0 done, 0 failed\n");
  std::string changed = dir.file("changed.vexacnv");
  // One newline more is enough to make it another definition.
  writeFile(changed, readFile(VEXA_TEST_DATA_DIR "/converter-definition.vexacnv") + "\n");
  EXPECT_NE(runVexa({"--definition", changed, "queue", "status", "--queue", queue})
                .out.find("2 jobs not done yet were added with another conversion definition"),
            std::string::npos);

  // Two slots share the two jobs; the attempts checked below show that neither job was taken
  // twice.
  ProgramRun work = vexa({"worker", "-q", "--jobs", "2"});
  EXPECT_EQ(work.status, 0) << work.err;
  EXPECT_EQ(filesIn(dir.file("out")), (std::set<std::string>{"a.mkv", "sub", "sub/b.mkv"}));
  std::string probe =
      captureOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration:format_tags=title",
                     "-of", "csv=p=0", dir.file("out/a.mkv")});
  EXPECT_NE(probe.find("T"), std::string::npos) << "the recorded options apply: " << probe;
  // An empty queue is no error for a worker.
  EXPECT_EQ(vexa({"worker", "-q"}).status, 0) << "nothing left";
  for (const auto& job : jobs()) EXPECT_EQ(job["attempts"], 1) << job.dump();

  // Retried, a done job meets its own output: --skip-existing was recorded.
  EXPECT_EQ(vexa({"queue", "retry", "1"}).status, 0);
  // The output is still there, but the recorded option makes the second run a success.
  EXPECT_EQ(vexa({"worker", "-q"}).status, 0);
  // Prints how many jobs were removed, not their ids.
  EXPECT_EQ(vexa({"queue", "remove", "--done"}).out, "2\n");
  // The job is gone by now, which is status 1; naming no job at all is a usage error, 2.
  EXPECT_EQ(vexa({"queue", "retry", "1"}).status, 1);
  EXPECT_EQ(vexa({"queue", "retry"}).status, 2);
}

TEST_F(QueueWorker, AKilledWorkersJobIsTakenOverAndDoneOnce) {
  // ffmpeg reads the clip at its own pace, so the first worker is surely
  // seen converting before it is killed, however fast the machine.
  TempDir tools;
  // The absolute path keeps the script from finding itself, as its folder comes first in PATH.
  // With -re, ten seconds of clip take about ten seconds to read.
  writeFile(tools.file("ffmpeg"), "#!/bin/sh\nexec /usr/bin/ffmpeg -re \"$@\"\n");
  fs::permissions(tools.file("ffmpeg"), fs::perms::owner_all);
  // Copied into a string, because the pointer from getenv may not outlive the setenv that follows.
  std::string savedPath = std::getenv("PATH");
  ::setenv("PATH", (tools.path() + ":" + savedPath).c_str(), 1);
  std::string slow = makeMp4H264Aac(dir.path(), "slow.mp4", 10.0);
  std::string quick = makeMp4H264Aac(dir.path(), "quick.mp4");
  fs::create_directories(dir.file("out"));
  // The slow clip goes first and becomes job 1, the one waited for below.
  for (const std::string& source : {slow, quick}) {
    ASSERT_EQ(vexa({"queue", "add", source, "--to", "mkv", "--force", "--threads", "1", "-o",
                    dir.file("out")})
                  .status,
              0);
  }
  // SIGKILL leaves the worker no chance to hand its job back, so the job comes free only when the
  // lease runs out. One second keeps that short.
  pid_t first = start({"worker", "--lease", "1"});
  ASSERT_TRUE(waitFor([&] { return running(1); })) << "the first worker converts";
  ::kill(first, SIGKILL);
  EXPECT_EQ(exitStatus(first), 128 + SIGKILL);

  // Has to outwait the dead worker's lease instead of ending once the quick job is done.
  ProgramRun second = vexa({"worker", "-q", "--lease", "1"});
  ::setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(second.status, 0) << second.err;
  auto listed = jobs();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["state"], "done");
  // One attempt by the killed worker and one by the second.
  EXPECT_EQ(listed[0]["attempts"], 2) << "taken again after the lease";
  EXPECT_EQ(listed[0]["output"], dir.file("out/slow.mkv"));
  EXPECT_EQ(listed[1]["state"], "done");
  EXPECT_EQ(listed[1]["attempts"], 1);
  EXPECT_EQ(filesIn(dir.file("out")), (std::set<std::string>{"quick.mkv", "slow.mkv"}))
      << "one output each, nothing partial left";
  std::string duration =
      captureOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                     dir.file("out/slow.mkv")});
  // The full length shows that the output is neither cut off nor only the remaining part.
  EXPECT_NEAR(std::atof(duration.c_str()), 10.0, 0.5) << "redone from the start";
}

TEST_F(QueueWorker, CtrlCReturnsTheRunningJobAtOnce) {
  // A long clip, so that the conversion is still going when the signal comes.
  std::string slow = makeMp4H264Aac(dir.path(), "slow.mp4", 60.0);
  fs::create_directories(dir.file("out"));
  ASSERT_EQ(vexa({"queue", "add", slow, "--to", "mkv", "--force", "--threads", "1", "-o",
                  dir.file("out")})
                .status,
            0);
  // With a lease of ten minutes, a job seen pending right afterwards can only have been given back
  // by the worker.
  pid_t worker = start({"worker", "--lease", "600"});
  ASSERT_TRUE(waitFor([&] { return running(1); }));
  ::kill(worker, SIGINT);
  EXPECT_EQ(exitStatus(worker), 130);
  auto job = jobs()[0];
  EXPECT_EQ(job["state"], "pending") << "not after the 10 minutes' lease";
  // The interrupted take is not counted, so stopping a worker uses up none of the job's attempts.
  EXPECT_EQ(job["attempts"], 0);
  EXPECT_EQ(job["worker"], "");
  EXPECT_TRUE(filesIn(dir.file("out")).empty());
}

TEST_F(QueueWorker, TwoJobsOfOneOutputNeverReplaceOneAnother) {
  // a.mov converts for seconds; a.mp4, taken meanwhile by the second slot,
  // is through long before and takes the name first.
  fs::create_directories(dir.file("in"));
  fs::create_directories(dir.file("out"));
  // Made as a.mp4 and then renamed, which frees that name for the second clip. Both sources now
  // lead to a.mkv.
  std::string slow = makeMp4H264Aac(dir.file("in"), "a.mp4", 10.0);
  fs::rename(slow, dir.file("in/a.mov"));
  makeMp4H264Aac(dir.file("in"), "a.mp4");
  ASSERT_EQ(vexa({"queue", "add", dir.file("in/a.mov"), "--to", "mkv", "--force", "--threads", "1",
                  "-o", dir.file("out")})
                .status,
            0);
  ASSERT_EQ(
      vexa({"queue", "add", dir.file("in/a.mp4"), "--to", "mkv", "-o", dir.file("out")}).status, 0);
  ProgramRun work = vexa({"worker", "-q", "--jobs", "2"});
  EXPECT_EQ(work.status, 1) << work.err;
  std::map<std::string, nlohmann::json> states;
  // Keyed by state, so two entries mean that the jobs ended differently; two done jobs would fall
  // into one.
  for (const auto& job : jobs()) states[job["state"]] = job;
  ASSERT_EQ(states.size(), 2u) << jobs().dump();
  EXPECT_EQ(states["failed"]["reason"],
            dir.file("out/a.mkv") + " exists (use --overwrite or --skip-existing)");
  EXPECT_EQ(filesIn(dir.file("out")), std::set<std::string>{"a.mkv"}) << "nothing partial left";
  std::string duration =
      captureOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                     dir.file("out/a.mkv")});
  // Which job wins is not taken for granted: the output must have the length of the done job's
  // source, 10 s for a.mov or 2 s for a.mp4.
  double expected = states["done"]["source"] == dir.file("in/a.mov") ? 10.0 : 2.0;
  EXPECT_NEAR(std::atof(duration.c_str()), expected, 0.5) << "the output of the done job";
}

TEST_F(QueueWorker, ASourceChangedSinceItWasAddedIsRefusedWithTheReason) {
  std::string other = makeMp4H264Aac(dir.path(), "other.mp4", 3.0);
  struct Case {
    const char* name;
    // Alters the source between adding the job and running it.
    std::function<void(const std::string&)> change;
  } cases[] = {
      {"written to", [](const std::string& source) { writeFile(source, readFile(source) + "x"); }},
      {"swapped for a link to another file",
       [&](const std::string& source) {
         // The path stays the same but now leads to a different, valid clip, so a conversion would
         // succeed with the wrong content.
         fs::remove(source);
         fs::create_symlink(other, source);
       }},
  };
  for (const Case& c : cases) {
    TempDir out;
    // A fresh database for each row, so that the only job listed is the row's own.
    fs::remove(dir.file("state/queue.db"));
    std::string source = makeMp4H264Aac(dir.path(), "changed.mp4");
    ASSERT_EQ(vexa({"queue", "add", source, "--to", "mkv", "-o", out.path()}).status, 0);
    c.change(source);
    // One attempt, so the first refusal is final and the job is not put back to be tried again.
    EXPECT_EQ(vexa({"worker", "-q", "--attempts", "1"}).status, 1) << c.name;
    ASSERT_EQ(jobs().size(), 1u) << c.name;
    EXPECT_EQ(jobs()[0]["state"], "failed") << c.name;
    EXPECT_EQ(jobs()[0]["reason"],
              source + " changed since the job was added: add it again to convert it as it is now")
        << c.name;
    EXPECT_TRUE(filesIn(out.path()).empty()) << c.name;
    fs::remove(source);
  }
}

TEST_F(QueueWorker, ARunningJobRemovedFromTheQueueIsDroppedAndTheWorkerSaysSo) {
  fs::create_directories(dir.file("out"));
  std::string slow = makeMp4H264Aac(dir.path(), "slow.mp4", 10.0);
  ASSERT_EQ(vexa({"queue", "add", slow, "--to", "mkv", "--force", "--threads", "1", "-o",
                  dir.file("out")})
                .status,
            0);
  // ffmpeg reads the clip at its own pace: the job is surely seen converting.
  TempDir tools;
  writeFile(tools.file("ffmpeg"), "#!/bin/sh\nexec /usr/bin/ffmpeg -re \"$@\"\n");
  fs::permissions(tools.file("ffmpeg"), fs::perms::owner_all);
  // Run as a background program because its messages are read while it works and after it ends.
  BackgroundProgram worker({VEXA_TEST_BUILD_DIR "/cli/vexa", "worker", "--queue", queue, "-q"},
                           {"VEXA_TOOL_PATH=" + tools.path()});
  ASSERT_TRUE(waitFor([&] { return running(1); })) << worker.err();
  // Read while the job is still listed: the removal's message names this worker, and afterwards
  // the entry is gone.
  std::string holder = jobs()[0]["worker"];
  ProgramRun remove = vexa({"queue", "remove", "1"});
  ASSERT_EQ(remove.status, 0) << remove.err;
  EXPECT_EQ(remove.out, "1\n");
  EXPECT_EQ(remove.err, "vexa: job 1 was converting on worker " + holder +
                            ": that worker stops the conversion at its next lease renewal and "
                            "deletes its unfinished output\n");
  // A job dropped under the worker counts against it, so it ends with 1.
  EXPECT_EQ(worker.wait(), 1) << worker.err();
  EXPECT_NE(worker.err().find("the job was removed from the queue"), std::string::npos)
      << worker.err();
  // The lost job must be put down to the removal, not to another worker having taken it over.
  EXPECT_EQ(worker.err().find("another worker"), std::string::npos) << worker.err();
  EXPECT_TRUE(filesIn(dir.file("out")).empty()) << "what it wrote is dropped";
}

TEST_F(QueueWorker, ARetryOfADoneJobWhoseOutputIsThereSaysSoAndChangesNothing) {
  std::string source = makeMp4H264Aac(dir.path(), "done.mp4");
  // Without -o the output lands beside the source, as done.mkv.
  ASSERT_EQ(vexa({"queue", "add", source, "--to", "mkv"}).status, 0);
  ASSERT_EQ(vexa({"worker", "-q"}).status, 0);
  std::string output = dir.file("done.mkv");
  ProgramRun retry = vexa({"queue", "retry", "1"});
  EXPECT_EQ(retry.status, 1);
  EXPECT_EQ(retry.err, "vexa: job 1 is done and its output " + output +
                           " is still there: a retry would only fail because it exists; remove "
                           "it first, or add the job again with --overwrite\n");
  EXPECT_EQ(jobs()[0]["state"], "done");
  // With the output out of the way the same retry is accepted, and the job goes back to pending.
  fs::remove(output);
  EXPECT_EQ(vexa({"queue", "retry", "1"}).out, "1\n");
  EXPECT_EQ(jobs()[0]["state"], "pending");
}

// A worker following an empty queue says so once, and again after it had
// work, not on every look at the queue.
TEST_F(QueueWorker, AnIdleWorkerSaysOnceThatItWaits) {
  const std::string notice = "vexa: watching the queue, 0 jobs waiting\n";
  auto notices = [&](const std::string& err) {
    size_t count = 0;
    // Starts again one character after each hit, so every occurrence is counted.
    for (size_t at = err.find(notice); at != std::string::npos; at = err.find(notice, at + 1)) {
      ++count;
    }
    return count;
  };
  BackgroundProgram worker({VEXA_TEST_BUILD_DIR "/cli/vexa", "worker", "--queue", queue, "--follow",
                            "--progress", "plain"});
  ASSERT_TRUE(waitFor([&] { return notices(worker.err()) == 1; })) << worker.err();
  std::string clip = makeMp4H264Aac(dir.path(), "a.mp4");
  ASSERT_EQ(vexa({"queue", "add", clip, "--to", "mkv", "-o", dir.file("out")}).status, 0);
  // The second notice comes after the job, so the output must be complete by then.
  ASSERT_TRUE(waitFor([&] { return notices(worker.err()) == 2; })) << worker.err();
  EXPECT_TRUE(fs::exists(dir.file("out/a.mkv")));
  // With --follow the worker does not end on an empty queue, so it is told to: 128 + SIGTERM (15)
  // = 143.
  worker.signal(SIGTERM);
  EXPECT_EQ(worker.wait(), 143);
  std::string err = worker.err();
  // Counted again after the end, so that a notice repeated on a later look would show.
  EXPECT_EQ(notices(err), 2u) << err;
  EXPECT_LT(err.find(notice), err.find(clip + ": 0%")) << "idle, then the job, then idle: " << err;
}

// Another user's queue, or one on a read-only share: listed all the same;
// a change says it cannot write.
TEST_F(QueueWorker, AQueueFileThisUserMayOnlyReadCanStillBeListed) {
  std::string source = makeMp4H264Aac(dir.path(), "listed.mp4");
  ASSERT_EQ(vexa({"queue", "add", source, "--to", "mkv"}).status, 0);
  fs::permissions(dir.file("state/queue.db"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The folder loses its write permission too, as SQLite creates its journal files beside the
  // database.
  fs::permissions(dir.file("state"), fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  // Another user must be able to pass through the temporary folder to reach the queue in it.
  fs::permissions(dir.path(), fs::perms::others_exec | fs::perms::group_exec,
                  fs::perm_options::add);
  // Permissions bind root only as another user, who has a settings folder
  // of its own (none) rather than this test's, which only root may read.
  std::vector<std::string> asReader;
  // Root may write whatever the permission bits say, so the command is run under another user id.
  if (::geteuid() == 0) {
    asReader = {"setpriv",        "--reuid=65534", "--regid=65534",
                "--clear-groups", "env",           "XDG_CONFIG_HOME=" + dir.file("reader")};
  }
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), VEXA_TEST_BUILD_DIR "/cli/vexa");
    // The program's path goes in first and the prefix before it, giving "setpriv ... env ... vexa
    // queue list". For an ordinary user the prefix is empty.
    args.insert(args.begin(), asReader.begin(), asReader.end());
    args.insert(args.end(), {"--queue", queue});
    return runProgram(args);
  };
  ProgramRun listed = run({"queue", "list"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find(source + " -> mkv"), std::string::npos) << listed.out;
  ProgramRun added = run({"queue", "add", source, "--to", "mp4"});
  EXPECT_EQ(added.status, 1);
  // The word comes from SQLite's own message about writing to a read-only database.
  EXPECT_NE(added.err.find("readonly"), std::string::npos) << added.err;
  // Without write permission on the folder, an ordinary user could not delete the files in it when
  // dir is cleaned up.
  fs::permissions(dir.file("state"), fs::perms::owner_all);
}

TEST_F(QueueWorker, BadInput) {
  std::string gone = makeMp4H264Aac(dir.path(), "gone.mp4");
  ASSERT_EQ(vexa({"queue", "add", gone, "--to", "mkv"}).status, 0);
  fs::remove(gone);
  ProgramRun work = vexa({"worker", "-q"});
  EXPECT_EQ(work.status, 1);
  EXPECT_NE(work.err.find(gone + ": No such file or directory\n"), std::string::npos) << work.err;
  // Attempts that will be repeated carry the addition; the final one is the plain line checked
  // above.
  EXPECT_NE(work.err.find(gone + ": No such file or directory (it will be tried again)\n"),
            std::string::npos)
      << "an attempt the queue makes again is no failed job: " << work.err;
  auto job = jobs()[0];
  EXPECT_EQ(job["state"], "failed");
  // Without --attempts a job is taken three times before it counts as failed.
  EXPECT_EQ(job["attempts"], 3);
  EXPECT_EQ(job["reason"], "No such file or directory");
  EXPECT_NE(vexa({"queue", "status"}).out.find("0 pending, 0 running, 0 done, 1 failed"),
            std::string::npos);
  ASSERT_EQ(vexa({"queue", "retry", "--failed"}).out, "1\n");
  EXPECT_EQ(vexa({"worker", "-q", "--attempts", "1"}).status, 1);
  // The retry has set the count back: one take after three failed ones gives 1, not 4.
  EXPECT_EQ(jobs()[0]["attempts"], 1) << "failed after the one take --attempts allows";
  EXPECT_EQ(jobs()[0]["state"], "failed");

  ProgramRun missing = vexa({"queue", "add", dir.file("nothing.mp4"), "--to", "mkv"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_EQ(missing.err, "vexa: " + dir.file("nothing.mp4") + ": No such file or directory\n");

  writeFile(dir.file("notes.txt"), "these are notes, not a queue; long enough to be looked at");
  // Calls runVexa itself, since the fixture's vexa would add its own --queue.
  ProgramRun notQueue = runVexa({"queue", "list", "--queue", "sqlite:" + dir.file("notes.txt")});
  EXPECT_EQ(notQueue.status, 1);
  EXPECT_EQ(notQueue.err, "vexa: " + dir.file("notes.txt") +
                              " is not a job queue (not an SQLite database): name another file "
                              "with --queue sqlite:PATH\n");
  ProgramRun scheme = runVexa({"worker", "--queue", "mysql://db"});
  // An unknown kind of URL is a usage error, 2, whereas a file that turns out to be no queue gives
  // 1.
  EXPECT_EQ(scheme.status, 2) << "a URL no store takes is the user's to fix";
  EXPECT_NE(scheme.err.find("no queue store takes \"mysql://db\""), std::string::npos);
}

}  // namespace
}  // namespace vexa::test
