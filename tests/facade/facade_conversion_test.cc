// Match and conversion through the facade: delegate calls and status
// words, match admission, output naming, outcome judging, pipe mode, time
// stamps and raw runs. Real ffmpeg and mediainfo on generated clips; a
// shell script stands in for ffmpeg where it must misbehave.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "facade/converter_interface_impl.h"
#include "facade/output_naming.h"
#include "facade/throttle.h"
#include "facade_fixture.h"
#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "task/run_task.h"
#include "task/tool_lookup.h"
#include "vexa/diagnostics.h"
#include "vexa/preferences.h"

namespace vexa::test {
namespace {

// Gives each test a fresh clip and helpers that count delegate calls. On a fresh delegate the read
// is call one, the match call two and a conversion call three, which is why the tests index the
// snapshot with 1 and 2. When match and conversion are asked for together, only one call follows
// the read.
class FacadeConversionTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    clip = makeMp4H264Aac(dir.path());
  }
  // Reads and matches `path` for `destination`; true when it matched.
  bool readAndMatch(const std::string& path, const std::string& destination) {
    facade->blockingRead(path);
    facade->startMatch(destination);
    // The count includes the read's own call, so this helper suits a delegate that has had no
    // calls yet. An empty domain at index 1 means that the match reported no error.
    if (!delegate->waitForCalls(2)) return false;
    return delegate->snapshot()[1].domain.empty();
  }
  DelegateCall convertAndWait(const std::string& location, const std::string& base) {
    // The count is taken before the start because a refused conversion reports before
    // startConversion returns. It also lets the helper be used repeatedly in one test.
    size_t before = delegate->snapshot().size();
    facade->startConversion(location, base);
    EXPECT_TRUE(delegate->waitForCalls(before + 1));
    return delegate->snapshot().back();
  }
  // ffmpeg replaced by a script: `body` sees the output path as $out.
  void standInFfmpeg(const std::string& body) {
    // The loop walks through all the script's arguments and leaves the last one in $out, so it
    // relies on ffmpeg's output path coming last.
    writeScript(tools.file("ffmpeg"), "for out; do :; done\n" + body);
    // Stays in force until the directories are set again; an empty list brings the real ffmpeg
    // back.
    setToolDirectories({tools.path()});
  }

  TempDir tools;
  std::string clip;
};

TEST_F(FacadeConversionTest, MatchAndConversionReportWithTheirStatusWords) {
  ASSERT_TRUE(readAndMatch(clip, "mkv"));
  // Status 4 is expected once a match has ended and 6 once a conversion has, whether it succeeded
  // or not.
  EXPECT_EQ(delegate->snapshot()[1].status, 4);
  // A conversion is needed even though no video has to be encoded, since the container still
  // changes from MP4 to MKV.
  EXPECT_TRUE(facade->needsConversion());
  EXPECT_FALSE(facade->needsVideoConversion()) << "mkv copies every stream";
  TempDir out;
  DelegateCall done = convertAndWait(out.path(), "result");
  EXPECT_EQ(done.name, "conversion");
  EXPECT_EQ(done.domain, "") << facade->errorString();
  EXPECT_EQ(done.status, 6);
  EXPECT_EQ(done.progress, 1.0) << "a finished conversion is whole";
  EXPECT_EQ(facade->getProgress(), 1.0);
  EXPECT_EQ(facade->getFinalFile(), out.file("result.mkv"));
  EXPECT_NE(captureOutput({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                           "csv=p=0", out.file("result.mkv")})
                .find("h264"),
            std::string::npos);
  EXPECT_NE(logText().find("Matched Rules\n"), std::string::npos);
  EXPECT_NE(logText().find("ConversionFinished\n"), std::string::npos);
}

// Records each progress call and how many finished calls came before it.
class ProgressDelegate : public RecordingDelegate {
 public:
  void progressed(ConverterInterface&, const ConversionProgress& p) override {
    // The test thread reads the same list under this mutex, while progress arrives as the
    // conversion runs.
    std::lock_guard<std::mutex> guard(mutex);
    seen.push_back({p, snapshot().size()});
  }
  std::mutex mutex;
  std::vector<std::pair<ConversionProgress, size_t>> seen;
};

TEST_F(FacadeConversionTest, ProgressReachesTheDelegateWhileTheConversionRuns) {
  auto d = std::make_shared<ProgressDelegate>();
  auto f = ConverterInterface::create(d);
  f->setForceConversion(true);  // encodes, so ffmpeg reports as it goes
  f->blockingRead(clip);
  TempDir out;
  // Giving a folder and a name asks for match and conversion in one go, so the second finished
  // call is already the conversion's.
  f->startMatch("mkv", out.path(), "film");
  ASSERT_TRUE(d->waitForCalls(2));
  ASSERT_EQ(d->snapshot()[1].domain, "") << f->errorString();
  std::lock_guard<std::mutex> guard(d->mutex);
  ASSERT_FALSE(d->seen.empty());
  double last = 0;
  for (const auto& [p, finished] : d->seen) {
    // The count was taken at the moment of each progress call; 1 means that only the read had
    // finished by then.
    EXPECT_EQ(finished, 1u) << "after the read, before the conversion's end";
    EXPECT_GE(p.fraction, last);
    EXPECT_LE(p.fraction, 1.0);
    EXPECT_GE(p.speed, 0.0);
    last = p.fraction;
  }
  // Either figure is enough, so the two are added: a last report with no frame rate still passes
  // if it carries a speed.
  EXPECT_GT(d->seen.back().first.framesPerSecond + d->seen.back().first.speed, 0.0)
      << "ffmpeg's figures reach the host";
  EXPECT_GT(d->seen.back().first.bytesWritten, 0) << "so does the output's size so far";
  EXPECT_EQ(f->getProgress(), 1.0);
}

TEST_F(FacadeConversionTest, AFailedMatchReportsOnlyTheMatchEvenWhenAConversionWasAsked) {
  facade->blockingRead(clip);
  // The folder and name ask for a conversion as well, yet the one call that follows must be named
  // "match" and carry the reason.
  facade->startMatch("no-such-destination", dir.path(), "out");
  ASSERT_TRUE(delegate->waitForCalls(2));
  auto calls = delegate->snapshot();
  EXPECT_EQ(calls[1].name, "match");
  EXPECT_EQ(calls[1].domain, "MATCH");
  EXPECT_EQ(calls[1].reason,
            std::optional<std::string>("Unable to match file for conversion: the definition has no "
                                       "rules for the destination no-such-destination"));
  EXPECT_EQ(facade->getStatus(), 4);
  EXPECT_EQ(delegate->snapshot().size(), 2u);
}

TEST_F(FacadeConversionTest, MatchFollowedByConversionReportsOnlyTheConversion) {
  facade->blockingRead(clip);
  TempDir out;
  facade->startMatch("mkv", out.path(), "chained");
  ASSERT_TRUE(delegate->waitForCalls(2));
  auto calls = delegate->snapshot();
  // The match has no call of its own here; the conversion's stands at the index where it would
  // have been.
  EXPECT_EQ(calls[1].name, "conversion");
  EXPECT_EQ(calls[1].domain, "");
  EXPECT_EQ(access(out.file("chained.mkv").c_str(), F_OK), 0);
}

TEST_F(FacadeConversionTest, ConversionBeforeAMatchIsRefusedBeforeTheCallReturns) {
  facade->blockingRead(clip);
  facade->startConversion(dir.path(), "out");
  // The snapshot is taken without waiting, so the refusal must already have been delivered. The
  // thread check below confirms that it came on the caller's own thread.
  auto calls = delegate->snapshot();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].name, "conversion");
  EXPECT_EQ(calls[1].domain, "Error");
  EXPECT_EQ(calls[1].code, kErrorConversionNotMatched);
  EXPECT_EQ(calls[1].thread, std::this_thread::get_id());
  EXPECT_EQ(calls[1].status, 6) << "a refused conversion has ended";
  EXPECT_EQ(facade->getStatus(), 6);
  EXPECT_NE(logText().find("Conversion Error - Not matched"), std::string::npos);
}

TEST_F(FacadeConversionTest, AtMostThreeMatchesRunAtOnce) {
  auto d = std::make_shared<RecordingDelegate>();
  std::vector<std::shared_ptr<ConverterInterface>> facades;
  for (int i = 0; i < 4; ++i) {
    facades.push_back(ConverterInterface::create(d));
    facades.back()->blockingRead(clip);
  }
  // Held only after the four reads are done. From here on the matches stay inside their delegate
  // calls and keep their places, which makes the fourth visible as waiting.
  d->hold();
  for (auto& f : facades) f->startMatch("mkv");
  ASSERT_TRUE(d->waitForEntered(7));  // four reads and three matches
  ASSERT_TRUE(eventually([] { return matchThrottle().waitingCount() == 1; }));
  EXPECT_EQ(matchThrottle().running(), 3);
  EXPECT_EQ(d->enteredCount(), 7u);
  d->release();
  // Four reads and four matches: once released, the waiting match gets its turn as well.
  ASSERT_TRUE(d->waitForCalls(8));
  for (auto& f : facades) EXPECT_EQ(f->getStatus(), 4);
}

TEST_F(FacadeConversionTest, SkippedStreamsAreLeftOutOfTheMatch) {
  std::string mkv = makeMkvTwoAudioAndSubtitle(dir.path());
  // The shift binds tighter than the or, so the argument is 1 with an empty upper half. Audio
  // index 1 is skipped and only index 0 may remain in the plan.
  facade->setSkipAudio(0 << 16 | 1, true);
  facade->setSkipAudio(7, true);  // a stream that does not exist is ignored
  ASSERT_TRUE(readAndMatch(mkv, "mkv"));
  // The plan is only asked for here; no tool has to run to see which streams it holds.
  MatchPlan plan = facade->matchPlan(dir.path(), "out");
  int audio = 0;
  for (const PlannedStream& s : plan.streams) {
    if (s.kind == "audio") {
      ++audio;
      EXPECT_EQ(s.index, 0);
    }
  }
  EXPECT_EQ(audio, 1);
}

TEST_F(FacadeConversionTest, TheOutputNeverReplacesTheSource) {
  TempDir media;
  std::string source = media.file("a.mkv");
  // Puts the clip at the expected path whatever path the maker returned. Renaming a file to its
  // own name succeeds and changes nothing.
  ASSERT_EQ(std::rename(makeMkvTwoAudioAndSubtitle(media.path(), "a.mkv").c_str(), source.c_str()),
            0);
  ASSERT_EQ(::symlink(source.c_str(), media.file("link.mkv").c_str()), 0);
  // A hard link shares no path text with the source and can't be resolved like a symbolic link;
  // only the identity of the file gives it away.
  ASSERT_EQ(::link(source.c_str(), media.file("hard.mkv").c_str()), 0);
  ::mkdir(media.file("sub").c_str(), 0700);
  struct Case {
    const char* name;
    std::string location;
    std::string base;
    std::string expected;
  };
  std::vector<Case> cases = {
      {"same path", media.path(), "a", media.file("a-1.mkv")},
      {"dot spelling", media.path() + "/.", "a", media.path() + "/./a-1.mkv"},
      {"parent spelling", media.file("sub") + "/..", "a", media.file("sub") + "/../a-1.mkv"},
      {"symbolic link", media.path(), "link", media.file("link-1.mkv")},
      {"hard link", media.path(), "hard", media.file("hard-1.mkv")},
      {"other name", media.path(), "other", media.file("other.mkv")},
  };
  struct stat before;
  ASSERT_EQ(::stat(source.c_str(), &before), 0);
  for (const Case& c : cases) {
    // The location is kept as it was spelled, so "/." and "/.." reappear in the expected paths.
    // Only the base name changes, and "other" keeps its own because it does not lead to the
    // source.
    EXPECT_EQ(c.location + "/" + outputBaseName(c.location, c.base, "mkv", source) + ".mkv",
              c.expected)
        << c.name;
  }
  // And through a real conversion onto a hard link of the source.
  ASSERT_TRUE(readAndMatch(source, "mkv"));
  DelegateCall done = convertAndWait(media.path(), "hard");
  EXPECT_EQ(done.domain, "");
  EXPECT_EQ(facade->getFinalFile(), media.file("hard-1.mkv"));
  struct stat after;
  ASSERT_EQ(::stat(source.c_str(), &after), 0);
  // An unchanged size and modification time show that the source was not written to through its
  // other name.
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(FacadeConversionTest, AnExistingOtherFileIsReplacedOnlyOnSuccess) {
  TempDir out;
  writeFile(out.file("other.mkv"), "keep me");
  ASSERT_TRUE(readAndMatch(clip, "mkv"));
  // Writes part of the output and then sleeps, so that the state in the middle of a conversion can
  // be observed and cancelled.
  standInFfmpeg("printf 'half written' > \"$out\"\nsleep 60\n");
  facade->startConversion(out.path(), "other");
  // Polls until three things hold at once: the final name is known, the old file under that name
  // is untouched, and the partial output lies in a hidden folder.
  ASSERT_TRUE(eventually([&] {
    return !std::string(facade->getFinalFile()).empty() &&
           readFile(out.file("other.mkv")) == "keep me" && [&] {
             // The partial file appears in a hidden folder beside the final
             // one, never under its name.
             for (const auto& e : std::filesystem::recursive_directory_iterator(out.path())) {
               if (e.path().parent_path().filename().string().rfind(".vexa-", 0) == 0) {
                 return readFile(e.path()) == "half written";
               }
             }
             return false;
           }();
  }));
  facade->cancelConversion();
  ASSERT_TRUE(delegate->waitForCalls(3));
  EXPECT_EQ(delegate->snapshot()[2].domain, "ABORTED");
  EXPECT_EQ(readFile(out.file("other.mkv")), "keep me");
  // Directory iteration lists hidden entries too, so a count of one means that the hidden folder
  // is gone and only other.mkv is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "the partial file is removed";
  EXPECT_NE(logText().find("Conversion Aborted"), std::string::npos);

  setToolDirectories({});
  // The earlier match still serves after the abort, so no second read or match is needed. This
  // time the old file has to be replaced.
  DelegateCall done = convertAndWait(out.path(), "other");
  EXPECT_EQ(done.domain, "");
  EXPECT_NE(readFile(out.file("other.mkv")), "keep me");
}

TEST_F(FacadeConversionTest, ACancelBeforeTheToolsStartIsNotLost) {
  TempDir out;
  // Succeeds unless it is stopped.
  standInFfmpeg("printf 'written' > \"$out\"\nsleep 3\n");
  struct Case {
    const char* name;
    bool chained;  // match and conversion in one call, cancelled while matching
  } cases[] = {{"right after startConversion", false}, {"during match and conversion", true}};
  for (const Case& c : cases) {
    // Each row reads again because the row before it ended in an abort. The count is taken after
    // this read, so it leaves out everything earlier.
    facade->blockingRead(clip);
    size_t before = delegate->snapshot().size();
    if (c.chained) {
      facade->startMatch("mkv", out.path(), c.name);
    } else {
      facade->startMatch("mkv");
      ASSERT_TRUE(delegate->waitForCalls(before + 1)) << c.name;
      facade->startConversion(out.path(), c.name);
    }
    // Follows the start without any wait. If the cancel were lost, the script would finish after
    // its three seconds and the row would end in success with a file in place.
    facade->cancelConversion();
    // The chained form reports once, the separate form once for the match and once for the
    // conversion.
    ASSERT_TRUE(delegate->waitForCalls(before + (c.chained ? 1 : 2))) << c.name;
    EXPECT_EQ(delegate->snapshot().back().domain, "ABORTED") << c.name;
    EXPECT_FALSE(std::filesystem::exists(out.file(std::string(c.name) + ".mkv"))) << c.name;
  }
}

TEST_F(FacadeConversionTest, OutputsThatAreMissingOrEmptyAreErrors) {
  struct Case {
    const char* name;
    std::string script;
    std::string logLine;
  };
  std::vector<Case> cases = {
      {"missing", "exit 0\n", "Conversion Error - File Not Created"},
      {"empty", ": > \"$out\"\n", "Conversion Error - File is Empty"},
  };
  ASSERT_TRUE(readAndMatch(clip, "mkv"));
  TempDir out;
  // A file already stands under the final name. A check of that name alone would find it and miss
  // that the tool wrote nothing, and the failed runs must leave it as it was.
  writeFile(out.file("final.mkv"), "earlier");
  for (const Case& c : cases) {
    standInFfmpeg(c.script);
    DelegateCall done = convertAndWait(out.path(), "final");
    EXPECT_EQ(done.domain, "Error") << c.name;
    EXPECT_EQ(done.status, 6) << c.name;
    EXPECT_NE(logText().find(c.logLine), std::string::npos) << c.name;
    EXPECT_EQ(readFile(out.file("final.mkv")), "earlier") << c.name;
  }
}

TEST_F(FacadeConversionTest, AFolderThatCannotTakeTheOutputIsAnErrorThatSaysWhy) {
  // Hides the fixture's folder of the same name for this test; the clip still lives in the
  // fixture's.
  TempDir dir;
  writeFile(dir.file("notes.txt"), "not a folder");
  struct Case {
    const char* name;
    std::string location;
    const char* why;
  } cases[] = {
      {"missing folder", dir.file("none"), "No such file or directory"},
      {"a file as the folder", dir.file("notes.txt"), "Not a directory"},
      {"below a file", dir.file("notes.txt/sub"), "Not a directory"},
  };
  ASSERT_TRUE(readAndMatch(clip, "mkv"));
  for (const Case& c : cases) {
    DelegateCall done = convertAndWait(c.location, "clip");
    EXPECT_EQ(done.domain, "Error") << c.name;
    ASSERT_TRUE(done.reason) << c.name;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(done.reason->rfind("Unable to write into " + c.location + ": ", 0), 0u)
        << c.name << ": " << *done.reason;
    EXPECT_NE(done.reason->find(c.why), std::string::npos) << c.name << ": " << *done.reason;
  }
}

// Names of up to 255 bytes are what the file system allows; the partial
// output must not need more.
TEST_F(FacadeConversionTest, ALongestNameStillConverts) {
  ASSERT_TRUE(readAndMatch(clip, "mkv"));
  TempDir out;
  // 255 less the 4 bytes of ".mkv" gives 251 letters, so the finished name is exactly 255 bytes
  // long.
  std::string base(255 - std::string(".mkv").size(), 'n');
  DelegateCall done = convertAndWait(out.path(), base);
  EXPECT_EQ(done.domain, "") << logText();
  EXPECT_EQ(facade->getFinalFile(), out.file(base + ".mkv"));
  EXPECT_GT(readFile(out.file(base + ".mkv")).size(), 0u);
}

// The rows pin the order of the rules: an abort outranks an error text, an error text outranks a
// good file, and only then is the file itself looked at. With a pipe, an empty file is no error.
TEST(ConversionOutcomeTest, FirstMatchingRuleDecides) {
  TempDir dir;
  writeFile(dir.file("full"), "data");
  writeFile(dir.file("empty"), "");
  struct Case {
    const char* name;
    bool aborted;
    std::string error;
    std::string file;
    bool pipe;
    const char* domain;
    std::string logText;
  };
  std::vector<Case> cases = {
      {"success", false, "", dir.file("full"), false, nullptr, ""},
      {"aborted wins", true, "boom", dir.file("full"), false, "ABORTED", "Conversion Aborted"},
      // The job drops ffmpeg's late error texts itself; one left over is a
      // failure even when the file is there.
      {"error with output", false, "boom", dir.file("full"), false, "Error",
       "Conversion Error - boom"},
      {"no output", false, "", dir.file("none"), false, "Error",
       "Conversion Error - File Not Created"},
      {"empty", false, "", dir.file("empty"), false, "Error", "Conversion Error - File is Empty"},
      {"empty in pipe mode", false, "", dir.file("empty"), true, nullptr, ""},
  };
  for (const Case& c : cases) {
    ConversionOutcome o = judgeConversion(c.aborted, c.error, c.file, c.pipe);
    // A null domain stands for success; "none" replaces it so that both sides are real strings.
    EXPECT_STREQ(o.domain ? o.domain : "none", c.domain ? c.domain : "none") << c.name;
    EXPECT_EQ(o.logText, c.logText) << c.name;
  }
}

TEST_F(FacadeConversionTest, PipeModeWritesIntoAnOwnerOnlyNamedPipe) {
  ASSERT_TRUE(readAndMatch(clip, "mkv"));
  // Opening a named pipe for writing blocks until someone opens it for reading. The script
  // therefore waits, and the checks of the pipe and its folder can run before anything is read.
  standInFfmpeg("printf 'streamed' > \"$out\"\n");
  facade->setBUsePipe(true);
  facade->startConversion(dir.path(), "piped");
  // The path has to be known as soon as startConversion returns, since the host needs it to start
  // reading.
  std::string pipe = facade->getFinalFile();
  // In a private folder of this conversion's own inside the temp folder, so
  // that conversions of files of the same name never share a pipe.
  std::filesystem::path folder = std::filesystem::path(pipe).parent_path();
  EXPECT_EQ(std::filesystem::path(pipe).filename(), "piped.mkv");
  EXPECT_EQ(folder.parent_path(), VXRunTask::tempDirectory());
  struct stat info;
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask removes the file type bits and leaves only the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(pipe), "streamed");  // the host reads while the tool writes
  ASSERT_TRUE(delegate->waitForCalls(3));
  EXPECT_EQ(delegate->snapshot()[2].domain, "");
  ::unlink(pipe.c_str());

  // A second conversion of the same name gets a path of its own.
  facade->startConversion(dir.path(), "piped");
  std::string second = facade->getFinalFile();
  EXPECT_NE(second, pipe);
  EXPECT_EQ(readFile(second), "streamed");
  ASSERT_TRUE(delegate->waitForCalls(4));
  ::unlink(second.c_str());
  std::weak_ptr<ConverterInterface> gone = facade;
  facade.reset();  // the conversion thread lets go of it once its delegate call has returned
  // Waits at most 1000 times 10 milliseconds, about ten seconds, for the last owner to let go.
  for (int i = 0; i < 1000 && !gone.expired(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(gone.expired());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(second).parent_path()))
      << "the facade removes its emptied conversion folder";
}

TEST_F(FacadeConversionTest, PreservedTimestampsFollowASuccessOnly) {
  // The first entry is the access time, the second the modification time, which is the one
  // compared later.
  timespec old[2] = {{978307200, 0}, {978307200, 0}};  // 2001-01-01
  ASSERT_EQ(::utimensat(AT_FDCWD, clip.c_str(), old, 0), 0);
  ASSERT_TRUE(setPreference("preserve.timestamps", true));
  ASSERT_TRUE(readAndMatch(clip, "mkv"));
  TempDir out;
  ASSERT_EQ(convertAndWait(out.path(), "kept").domain, "");
  struct stat info;
  ASSERT_EQ(::stat(out.file("kept.mkv").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 978307200);

  ASSERT_TRUE(setPreference("preserve.timestamps", false));
  ASSERT_EQ(convertAndWait(out.path(), "fresh").domain, "");
  ASSERT_EQ(::stat(out.file("fresh.mkv").c_str(), &info), 0);
  // Without the preference the copy carries the time of its own writing, which is later than the
  // source's.
  EXPECT_GT(info.st_mtim.tv_sec, 978307200);
}

TEST_F(FacadeConversionTest, ALimitOfZeroKeepsTheJobsEarlierLimit) {
  ASSERT_TRUE(readAndMatch(clip, "mkv"));
  facade->setLimit(600);
  facade->setThreadCount(2);
  std::vector<std::string> args = facade->matchPlan(dir.path(), "x").ffmpegArguments;
  // A zero does not clear the limit: the plan made after it must still carry -t 600.000, just like
  // the one before.
  facade->setLimit(0);
  std::vector<std::string> again = facade->matchPlan(dir.path(), "x").ffmpegArguments;
  for (const auto& list : {args, again}) {
    auto t = std::find(list.begin(), list.end(), "-t");
    // Stops before the next line would read past the end of a list without -t.
    ASSERT_NE(t, list.end());
    EXPECT_EQ(*(t + 1), "600.000");
    EXPECT_NE(std::find(list.begin(), list.end(), "-threads"), list.end());
    EXPECT_EQ(list.back(), dir.file("x.mkv"));
  }
}

TEST_F(FacadeConversionTest, RawRunsReportNothingAndKeepTheStatusAtFive) {
  standInFfmpeg("echo \"raw run $*\"\n");
  facade->startFFMPEG({"-version"});
  EXPECT_EQ(facade->getStatus(), 5);
  // A raw run sends no delegate call; its thread lets go of the facade when done.
  ASSERT_TRUE(eventually([&] { return facade.use_count() == 1; }));
  EXPECT_NE(facade->logString().find("raw run -version"), std::string::npos);
  EXPECT_EQ(facade->getStatus(), 5);
  // Nothing was read or matched in this test, so the delegate must have received no call
  // whatsoever.
  EXPECT_TRUE(delegate->snapshot().empty());
  EXPECT_NE(logText().find("ARGULMENTS == "), std::string::npos);
  EXPECT_NE(logText().find("Pushing arg -version"), std::string::npos);
}

}  // namespace
}  // namespace vexa::test
