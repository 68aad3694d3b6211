// What a host can count on from the facade: it never ends, stalls or
// misleads its host. Every failure carries a reason and a code, and
// errorString() says the same; reads can be cancelled and time out, giving
// up their turn at once; a blocking call from inside a delegate call fails
// at once; a throwing delegate is contained; shutdown and the end of the
// process leave no partial output and no tool behind. Real tools on a
// generated clip; scripts stand in for tools that must hang or fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "facade/throttle.h"
#include "facade_fixture.h"
#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "task/tool_lookup.h"
#include "vexa/alert.h"
#include "vexa/diagnostics.h"
#include "vexa/preferences.h"

namespace vexa::test {
namespace {

bool isEmptyFolder(const std::string& path) {
  return std::filesystem::is_empty(std::filesystem::path(path));
}

class FacadeFaultsTest : public FacadeTest {
 protected:
  void SetUp() override {
    FacadeTest::SetUp();
    clip = makeMp4H264Aac(dir.path());
  }
  // The tool `name` replaced by a shell script; $out is its last argument.
  void standIn(const std::string& name, const std::string& body) {
    writeScript(tools.file(name), "for out; do :; done\n" + body);
    setToolDirectories({tools.path()});
  }

  TempDir tools;
  TempDir out;
  std::string clip;
};

TEST_F(FacadeFaultsTest, EveryFailureHasAReasonACodeAndTheSameTextInErrorString) {
  struct Case {
    const char* name;
    // Runs the failing operation on a fresh facade; the delegate's last
    // call is the failure.
    std::function<void(ConverterInterface&, RecordingDelegate&)> run;
    const char* call;
    const char* domain;
    int code;
    const char* reasonPart;
    int status;
  };
  std::string missing = dir.file("missing.mp4");
  std::vector<Case> cases = {
      {"read of a missing file", [&](auto& f, auto&) { f.blockingRead(missing); }, "read", "READ",
       kErrorReadPath, "No such file or directory", 2},
      {"match after a failed read",
       [&](auto& f, auto&) {
         f.blockingRead(missing);
         f.startMatch("mkv");
       },
       "match", "MATCH", kErrorMatchReadFailed, "No such file or directory", 4},
      {"match and conversion after a failed read",
       [&](auto& f, auto&) {
         f.blockingRead(missing);
         f.startMatch("mkv", out.path(), "film");
       },
       "match", "MATCH", kErrorMatchReadFailed, "No such file or directory", 4},
      {"no rule for the destination",
       [&](auto& f, auto&) {
         f.blockingRead(clip);
         f.startMatch("no-such-destination");
       },
       "match", "MATCH", kErrorMatchNoRule, "Unable to match", 4},
      {"conversion without a match",
       [&](auto& f, auto&) {
         f.blockingRead(clip);
         f.startConversion(out.path(), "film");
       },
       "conversion", "Error", kErrorConversionNotMatched, "match", 6},
      {"a failing tool",
       [&](auto& f, auto& d) {
         f.blockingRead(clip);
         f.startMatch("mkv");
         d.waitForCalls(2);
         standIn("ffmpeg", "echo 'Error opening output files: Invalid argument' >&2\nexit 1\n");
         f.startConversion(out.path(), "film");
       },
       "conversion", "Error", kErrorConversionTool, "Error opening output", 6},
      {"thumbnail of a missing source",
       [&](auto& f, auto&) {
         f.generateThumbnail(missing, out.file("still.png"), {{"time", "1"}});
       },
       "thumbnail", "THUMBNAIL", kErrorThumbnailSource, "No such file or directory", 0},
  };
  for (const Case& c : cases) {
    auto d = std::make_shared<RecordingDelegate>();
    auto f = ConverterInterface::create(d);
    c.run(*f, *d);
    // The failure is the call after which nothing more comes: the read
    // before a match, if any, came first.
    ASSERT_TRUE(eventually([&] {
      auto calls = d->snapshot();
      return !calls.empty() && calls.back().name == c.call;
    })) << c.name;
    setToolDirectories({});
    DelegateCall last = d->snapshot().back();
    EXPECT_EQ(last.domain, c.domain) << c.name;
    EXPECT_EQ(last.code, c.code) << c.name;
    ASSERT_TRUE(last.reason) << c.name;
    EXPECT_NE(last.reason->find(c.reasonPart), std::string::npos) << c.name << ": " << *last.reason;
    EXPECT_EQ(f->errorString(), *last.reason) << c.name;
    EXPECT_EQ(last.status, c.status) << c.name;
    if (c.code != kErrorConversionTool) {
      EXPECT_EQ(f->getFinalFile(), "") << c.name << ": no conversion started";
    }
    EXPECT_TRUE(isEmptyFolder(out.path())) << c.name;
    // The next operation starts without the old failure.
    f->blockingRead(clip);
    EXPECT_EQ(f->errorString(), "") << c.name;
  }
}

TEST_F(FacadeFaultsTest, AStuckReadIsCancelledOrTimesOutAndGivesUpItsTurnAtOnce) {
  struct Case {
    const char* name;
    bool timeLimit;  // else the host cancels
    int code;
    const char* reasonPart;
  } cases[] = {
      {"cancelled", false, kErrorReadCancelled, "cancelled"},
      {"timed out", true, kErrorReadTimedOut, "read.timeout"},
  };
  for (const Case& c : cases) {
    // An inspection tool that never answers, as on a hung network share.
    standIn("mediainfo", "exec sleep 600\n");
    standIn("ffmpeg", "exec sleep 600\n");
    if (c.timeLimit) {
      ASSERT_TRUE(setPreference("read.timeout", 1.0));
    }
    auto stuck = std::make_shared<RecordingDelegate>();
    auto waiting = std::make_shared<RecordingDelegate>();
    auto a = ConverterInterface::create(stuck);
    auto b = ConverterInterface::create(waiting);
    a->startRead(clip);
    ASSERT_TRUE(eventually([] { return readThrottle().running() == 1; })) << c.name;
    b->startRead(clip);
    ASSERT_TRUE(eventually([] { return readThrottle().waitingCount() == 1; })) << c.name;

    // A read waiting for its turn leaves the queue when cancelled.
    b->cancel();
    ASSERT_TRUE(waiting->waitForCalls(1)) << c.name;
    EXPECT_EQ(waiting->snapshot()[0].code, kErrorReadCancelled) << c.name;
    EXPECT_EQ(readThrottle().waitingCount(), 0) << c.name;

    if (!c.timeLimit) a->cancel();
    ASSERT_TRUE(stuck->waitForCalls(1)) << c.name;
    DelegateCall failed = stuck->snapshot()[0];
    EXPECT_EQ(failed.domain, "READ") << c.name;
    EXPECT_EQ(failed.code, c.code) << c.name;
    ASSERT_TRUE(failed.reason) << c.name;
    EXPECT_NE(failed.reason->find(c.reasonPart), std::string::npos) << *failed.reason;
    EXPECT_EQ(readThrottle().running(), 0) << c.name << ": the turn was given up before the "
                                           << "delegate call";

    // The next read, with tools that answer, goes ahead.
    setToolDirectories({});
    removePreference("read.timeout");
    a->blockingRead(clip);
    EXPECT_EQ(stuck->snapshot().back().domain, "") << c.name;
  }
}

// Calls another operation from inside its read's delegate call.
class ReentrantDelegate : public RecordingDelegate {
 public:
  explicit ReentrantDelegate(std::function<void(ConverterInterface&)> inside)
      : inside(std::move(inside)) {}
  void finishedReadWithError(ConverterInterface& c, const ConverterError* e) override {
    if (!entered.exchange(true)) inside(c);
    RecordingDelegate::finishedReadWithError(c, e);
  }

 private:
  std::function<void(ConverterInterface&)> inside;
  std::atomic<bool> entered{false};
};

TEST_F(FacadeFaultsTest, ABlockingCallFromInsideADelegateCallFailsAtOnce) {
  struct Case {
    const char* name;
    std::function<void(ConverterInterface&)> inside;
    const char* call;
  };
  std::string still = out.file("still.png");
  std::vector<Case> cases = {
      {"blockingRead", [&](ConverterInterface& c) { c.blockingRead(clip); }, "read"},
      {"generateThumbnail",
       [&](ConverterInterface& c) {
         c.generateThumbnail(clip, still, {{"time", "1"}});
       },
       "thumbnail"},
  };
  for (const Case& c : cases) {
    auto d = std::make_shared<ReentrantDelegate>(c.inside);
    auto f = ConverterInterface::create(d);
    // Without the check the inner read waits for the read admission its
    // own outer read holds.
    f->startRead(clip);
    ASSERT_TRUE(d->waitForCalls(2)) << c.name;
    auto calls = d->snapshot();
    EXPECT_EQ(calls[0].name, c.call) << c.name;
    EXPECT_EQ(calls[0].code, kErrorCalledFromDelegate) << c.name;
    ASSERT_TRUE(calls[0].reason) << c.name;
    EXPECT_NE(calls[0].reason->find("inside a delegate call"), std::string::npos) << c.name;
    EXPECT_EQ(calls[1].name, "read") << c.name;
    EXPECT_EQ(calls[1].domain, "") << c.name << ": the outer read is untouched";
  }
  EXPECT_FALSE(std::filesystem::exists(still));
}

class ThrowingDelegate : public RecordingDelegate {
 public:
  void finishedReadWithError(ConverterInterface& c, const ConverterError* e) override {
    RecordingDelegate::finishedReadWithError(c, e);
    throw std::runtime_error("the host's bug");
  }
  void finishedMatchWithError(ConverterInterface& c, const ConverterError* e) override {
    RecordingDelegate::finishedMatchWithError(c, e);
    throw 42;  // not even an exception class
  }
};

TEST_F(FacadeFaultsTest, AThrowingDelegateIsCaughtLoggedAndTheFacadeGoesOn) {
  auto d = std::make_shared<ThrowingDelegate>();
  auto f = ConverterInterface::create(d);
  f->blockingRead(clip);
  f->startMatch("mkv");
  ASSERT_TRUE(d->waitForCalls(2));
  // The match's admission came back although its delegate call threw.
  ASSERT_TRUE(eventually([] { return matchThrottle().running() == 0; }));
  std::string log = logText();
  EXPECT_NE(log.find("threw from finishedReadWithError (the host's bug)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("threw from finishedMatchWithError"), std::string::npos) << log;
  f->blockingRead(clip);
  EXPECT_EQ(d->snapshot().size(), 3u);
  EXPECT_EQ(f->getStatus(), 2);
}

TEST_F(FacadeFaultsTest, ShutdownStopsTheToolsAndRemovesThePartialOutput) {
  facade->blockingRead(clip);
  facade->startMatch("mkv");
  ASSERT_TRUE(delegate->waitForCalls(2));
  standIn("ffmpeg", "printf 'half a film' > \"$out\"\nexec sleep 600\n");
  facade->startConversion(out.path(), "film");
  ASSERT_TRUE(eventually([&] { return !isEmptyFolder(out.path()); }));
  facade->shutdown();
  // Returned after the conversion's delegate call.
  auto calls = delegate->snapshot();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].domain, "ABORTED");
  EXPECT_EQ(calls[2].code, kErrorAborted);
  EXPECT_TRUE(isEmptyFolder(out.path()));
  facade->shutdown();  // nothing runs: returns at once
}

TEST_F(FacadeFaultsTest, AHostReturningFromMainLeavesNoPartialOutput) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process runs this test again: it writes into the parent's folder.
  const char* kFolder = "VEXA_TEST_EXIT_FOLDER";
  if (!std::getenv(kFolder)) ::setenv(kFolder, out.path().c_str(), 1);
  std::string folder = std::getenv(kFolder);
  EXPECT_EXIT(
      {
        facade->blockingRead(clip);
        facade->startMatch("mkv");
        delegate->waitForCalls(2);
        standIn("ffmpeg", "printf 'half a film' > \"$out\"\nexec sleep 600\n");
        facade->startConversion(folder, "film");
        eventually([&] { return !isEmptyFolder(folder); });
        std::exit(0);  // as returning from main does, with the conversion running
      },
      ::testing::ExitedWithCode(0), "");
  ::unsetenv(kFolder);
  EXPECT_TRUE(isEmptyFolder(folder));
}

// A plain test: the fixture's facade would load the definition first.
TEST(FacadeDefinitionTest, ABrokenDefinitionFailsTheOperationsAndTheHostGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  std::string clip = makeMp4H264Aac(dir.path());
  std::string broken = dir.file("broken.vexacnv");
  writeFile(broken, "containers {\n");
  EXPECT_EXIT(
      {
        setLogSink(discardingSink());
        int alerts = 0;
        setAlertHook([&](const std::string&, const std::string&) { ++alerts; });
        setHostDefinitionFile(broken);
        auto d = std::make_shared<RecordingDelegate>();
        auto f = ConverterInterface::create(d);
        f->blockingRead(clip);
        DelegateCall read = d->snapshot().at(0);
        bool failed =
            read.code == kErrorNoDefinition && f->errorString().find(broken) != std::string::npos;
        bool noCatalogue = ConverterInterface::destinationCount() == 0;
        // Another definition, and the host goes on.
        setHostDefinitionFile(VEXA_TEST_DATA_DIR "/converter-definition.vexacnv");
        auto g = ConverterInterface::create(d);
        g->blockingRead(clip);
        bool read2 = d->snapshot().at(1).domain.empty();
        bool catalogue = ConverterInterface::destinationCount() > 0;
        std::fprintf(stderr, "alerts=%d failed=%d noCatalogue=%d read=%d catalogue=%d\n", alerts,
                     failed, noCatalogue, read2, catalogue);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "alerts=1 failed=1 noCatalogue=1 read=1 catalogue=1");
}

}  // namespace
}  // namespace vexa::test
