// Reads through the facade: delegate calls and status words, read errors,
// extra files, first-come-first-served admission of reads.
#include <gtest/gtest.h>

#include "facade/throttle.h"
#include "recording_delegate.h"
#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "task/tool_lookup.h"
#include "vexa/diagnostics.h"

namespace vexa::test {
namespace {

// Runs reads of small generated media files through a converter facade and checks what its
// delegate hears. The fixture ties one recording delegate to one facade and gives each test its
// own temporary folder. A blocking read has recorded its call by the time it returns, so those
// tests take a snapshot at once, while reads started in the background need waitForCalls first.
// Tests that compare several facades, or need a clean record per case, build their own instead of
// using the fixture's.
class FacadeReadTest : public ::testing::Test {
 protected:
  void SetUp() override { setLogSink(discardingSink()); }
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  // Must stay below `delegate`: members are initialised in declaration order, and create() is
  // handed that pointer.
  std::shared_ptr<ConverterInterface> facade = ConverterInterface::create(delegate);
  TempDir dir;
};

TEST_F(FacadeReadTest, AFreshFacadeIsIdleWithEmptyTexts) {
  EXPECT_EQ(facade->getStatus(), 0);
  EXPECT_EQ(facade->errorString(), "");
  EXPECT_EQ(facade->logString(), "");
  EXPECT_EQ(facade->getProgress(), 0.0);
  EXPECT_EQ(facade->getFinalFile(), "");
  EXPECT_EQ(facade->fileCount(), 0);
}

TEST_F(FacadeReadTest, BlockingReadReportsOnTheCallersThreadWithStatusTwo) {
  std::string clip = makeMp4H264Aac(dir.path());
  facade->blockingRead(clip);
  auto calls = delegate->snapshot();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "read");
  EXPECT_EQ(calls[0].domain, "");
  // record() asks the facade for its status from inside the delegate call, so this shows the
  // status was already 2 when the delegate was told, not just after blockingRead returned.
  EXPECT_EQ(calls[0].status, 2);
  EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
  EXPECT_EQ(facade->getStatus(), 2);
  EXPECT_EQ(facade->fileCount(), 1);
  EXPECT_EQ(facade->videoStreamCount(), 1);
  EXPECT_EQ(facade->audioStreamCount(), 1);
  EXPECT_EQ(facade->extraFilename(0), clip);
}

TEST_F(FacadeReadTest, StartReadReportsOnAnotherThreadAndTheHostMayDropTheFacade) {
  std::string clip = makeMp4H264Aac(dir.path());
  facade->startRead(clip);
  // Both values are right: the background read may still be under way (1) or already over (2).
  // Expecting 1 alone would depend on timing.
  EXPECT_EQ(facade->getStatus() == 1 || facade->getStatus() == 2, true);
  facade.reset();  // the read keeps the facade alive until it has reported
  ASSERT_TRUE(delegate->waitForCalls(1));
  auto calls = delegate->snapshot();
  // Look only at the copied fields here. The record also holds a raw facade pointer, and after the
  // reset above that facade may already be gone.
  EXPECT_EQ(calls[0].status, 2);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
}

TEST_F(FacadeReadTest, ReadErrors) {
  struct Case {
    const char* name;
    std::string path;
    // nullopt marks a read that must succeed; it decides both the expected domain and the expected
    // reason below.
    std::optional<std::string> reason;
  };
  writeFile(dir.file("notes.txt"), "not a media file\n");
  writeFile(dir.file("words.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
  std::vector<Case> cases = {
      {"media file", makeMp4H264Aac(dir.path()), std::nullopt},
      {"missing file", dir.file("missing.mp4"), "No such file or directory"},
      {"folder", dir.path(), "Is a directory"},
      {"text file", dir.file("notes.txt"), "not a media file: no audio or video stream found"},
      {"subtitles only", dir.file("words.srt"), "not a media file: no audio or video stream found"},
  };
  for (const Case& c : cases) {
    // A fresh delegate per case keeps the count of one call true for each path, with nothing
    // carried over from the case before.
    auto d = std::make_shared<RecordingDelegate>();
    auto f = ConverterInterface::create(d);
    f->blockingRead(c.path);
    auto calls = d->snapshot();
    ASSERT_EQ(calls.size(), 1u) << c.name;
    EXPECT_EQ(calls[0].domain, c.reason ? "READ" : "") << c.name;
    EXPECT_EQ(calls[0].reason, c.reason) << c.name;
    // The job exists even after a failed read.
    EXPECT_EQ(f->fileCount(), 1) << c.name;
    // Status 2 follows failed and successful reads alike, so only the delegate's error tells them
    // apart.
    EXPECT_EQ(f->getStatus(), 2) << c.name;
  }
}

TEST_F(FacadeReadTest, CopyProtectedFileIsRefusedWithItsStreamsStillVisible) {
  // A stand-in ffmpeg reports a protected AAC stream for a file type the
  // definition does not declare (read with ffmpeg).
  TempDir tools;
  writeScript(tools.file("ffmpeg"),
              "cat <<'EOF'\n"
              "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'song.xyz':\n"
              "  Duration: 00:00:10.00, start: 0.000000, bitrate: 128 kb/s\n"
              "    Stream #0:0(eng): Audio: aac (drms / 0x736D7264), 44100 Hz, stereo, fltp, "
              "128 kb/s\n"
              "EOF\nexit 1\n");
  setToolDirectories({tools.path()});
  writeFile(dir.file("song.xyz"), "protected");
  facade->blockingRead(dir.file("song.xyz"));
  // Reset before the first ASSERT, which returns from the test when it fails and would leave later
  // tests running the fake ffmpeg.
  setToolDirectories({});
  auto calls = delegate->snapshot();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].reason, std::optional<std::string>("The file is copy protected."));
  EXPECT_TRUE(facade->isDRM());
  EXPECT_EQ(facade->audioStreamCount(), 1);
}

TEST_F(FacadeReadTest, ExtraFilesAreAddedAndRemovedAndANewReadDropsThem) {
  std::string clip = makeMp4H264Aac(dir.path());
  writeFile(dir.file("words.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
  facade->blockingRead(clip);
  facade->addExtraFile(dir.file("words.srt"));
  // The count includes the main read, so the first extra file makes 2. Waiting before adding the
  // next file also fixes which one gets index 1 and which gets index 2.
  ASSERT_TRUE(delegate->waitForCalls(2));
  facade->addExtraFile(makeWav(dir.path()));
  ASSERT_TRUE(delegate->waitForCalls(3));
  auto calls = delegate->snapshot();
  EXPECT_EQ(calls[1].name, "extra");
  EXPECT_EQ(calls[1].index, 1);
  EXPECT_EQ(calls[1].domain, "") << "a subtitle sidecar is accepted as an extra file";
  EXPECT_EQ(calls[2].index, 2);
  EXPECT_EQ(calls[2].status, 2) << "extra reads leave the status word alone";
  EXPECT_EQ(facade->fileCount(), 3);
  EXPECT_EQ(facade->subtitleStreamCount(1), 1);

  facade->removeExtraFile(0);
  EXPECT_EQ(facade->fileCount(), 3) << "the main file is never removed";
  facade->removeExtraFile(1);
  EXPECT_EQ(facade->fileCount(), 2);
  EXPECT_EQ(facade->extraFilename(1), dir.file("tone.wav")) << "later entries move down";

  // Two files are left at this point, so a count of 1 afterwards shows that the new read dropped
  // the remaining extra.
  facade->blockingRead(clip);
  EXPECT_EQ(facade->fileCount(), 1);
}

TEST_F(FacadeReadTest, ReadsAreAdmittedOneAtATimeInTheOrderTheyAsked) {
  std::string clip = makeMp4H264Aac(dir.path());
  auto d = std::make_shared<RecordingDelegate>();
  auto a = ConverterInterface::create(d);
  auto b = ConverterInterface::create(d);
  auto c = ConverterInterface::create(d);
  // With the delegate held, A's call stays open inside record() and A keeps the only read
  // admission, so B and C have to queue.
  d->hold();
  a->startRead(clip);
  ASSERT_TRUE(d->waitForEntered(1));
  b->startRead(clip);
  // B must be seen in the queue before C starts. Without this wait the thread scheduler would
  // decide which of them asked first.
  ASSERT_TRUE(eventually([] { return readThrottle().waitingCount() == 1; }));
  c->startRead(clip);
  ASSERT_TRUE(eventually([] { return readThrottle().waitingCount() == 2; }));
  // enteredCount() counts calls before they block, so a second read let in too early would show
  // here even though no call has been recorded yet.
  EXPECT_EQ(d->enteredCount(), 1u) << "B and C wait while A's delegate call is open";
  d->release();
  ASSERT_TRUE(d->waitForCalls(3));
  // Each call is recorded as it returns; with one admission at a time the
  // returns come in ticket order.
  auto calls = d->snapshot();
  EXPECT_EQ(calls[0].facade, a.get());
  EXPECT_EQ(calls[1].facade, b.get());
  EXPECT_EQ(calls[2].facade, c.get());
}

}  // namespace
}  // namespace vexa::test
