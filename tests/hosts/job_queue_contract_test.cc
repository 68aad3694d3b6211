// The job queue's contract, run against each store that instantiates it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "job_queue_contract.h"

namespace vexa::test {
namespace {

using hosts::JobPace;
using hosts::JobRecord;
using hosts::JobState;

constexpr int64_t kLong = 60000;  // a lease that does not lapse during a test
constexpr int64_t kLapsed = 0;    // a lease that has lapsed once taken

// The defaults make two samples of one source equal, so a test varies only what it is about. The
// empty last option shows whether a store keeps an empty argument instead of losing it when it
// writes the list.
JobRecord sample(const std::string& source, int64_t mtime = 7) {
  JobRecord job;
  job.source = source;
  job.destination = "mp4";
  job.outputFolder = "/out";
  job.outputName = "name";
  job.options = {"--set", "crf=20", "--faststart", ""};
  job.definitionHash = "abc";
  job.sourceSize = 1234;
  job.sourceMtime = mtime;
  return job;
}

TEST_P(JobQueueContract, AddRecordsTheJobAsGivenAndPending) {
  auto queue = open();
  auto first = queue->add(sample("/a.mov"));
  auto second = queue->add(sample("/b.mov"));
  EXPECT_TRUE(first.added);
  EXPECT_LT(first.id, second.id);
  std::vector<JobRecord> jobs = queue->list();
  ASSERT_EQ(jobs.size(), 2u);
  const JobRecord& job = jobs[0];
  // Built afresh, so the stored record is compared with what was handed in and not with anything
  // the queue returned.
  JobRecord given = sample("/a.mov");
  EXPECT_EQ(job.id, first.id);
  EXPECT_EQ(job.source, given.source);
  EXPECT_EQ(job.destination, given.destination);
  EXPECT_EQ(job.outputFolder, given.outputFolder);
  EXPECT_EQ(job.outputName, given.outputName);
  EXPECT_EQ(job.options, given.options);
  EXPECT_EQ(job.definitionHash, given.definitionHash);
  EXPECT_EQ(job.sourceSize, given.sourceSize);
  EXPECT_EQ(job.sourceMtime, given.sourceMtime);
  EXPECT_EQ(job.state, JobState::Pending);
  EXPECT_EQ(job.attempts, 0);
  EXPECT_GT(job.addedAt, 0);
  EXPECT_EQ(queue->job(second.id)->source, "/b.mov");
  // An unknown id gives an empty result and no error.
  EXPECT_FALSE(queue->job(second.id + 100).has_value());
}

TEST_P(JobQueueContract, AddOnlyIfNewKeepsOneJobPerUnchangedSource) {
  auto queue = open();
  // The true asks for a job only if the same source, unchanged, has none yet. Otherwise nothing is
  // added and the answer carries the id of the job already there.
  auto first = queue->add(sample("/a.mov"), true);
  auto again = queue->add(sample("/a.mov"), true);
  EXPECT_FALSE(again.added);
  EXPECT_EQ(again.id, first.id);
  // Done or not, an unchanged file is known; a changed one is a new job.
  auto taken = queue->take("w", kLong);
  ASSERT_TRUE(queue->finish(taken->id, "w", "/out/name.mp4"));
  EXPECT_FALSE(queue->add(sample("/a.mov"), true).added);
  // Only the modification time differs, 8 instead of 7, and that is enough to make it a new job.
  EXPECT_TRUE(queue->add(sample("/a.mov", 8), true).added);
  EXPECT_TRUE(queue->add(sample("/a.mov")).added);  // without onlyIfNew: always
  // The three are the first job, the one for the changed file and the one added without the
  // condition.
  EXPECT_EQ(queue->list().size(), 3u);
}

TEST_P(JobQueueContract, NewestOfOutputFindsTheLatestJobOfTheSameSourceAndOutput) {
  auto queue = open();
  queue->add(sample("/a.mov"));
  auto newest = queue->add(sample("/a.mov", 8));
  queue->add(sample("/b.mov", 9));
  JobRecord otherName = sample("/a.mov", 10);
  otherName.outputName = "other";
  queue->add(otherName);
  // No job has the modification time 11, so a match shows that the time plays no part. Of the two
  // jobs for /a.mov with this output, the later one is found; the newer jobs for another source or
  // another name are passed over.
  std::optional<JobRecord> found = queue->newestOfOutput(sample("/a.mov", 11));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, newest.id);
  EXPECT_EQ(found->sourceMtime, 8);
  JobRecord otherFolder = sample("/a.mov");
  otherFolder.outputFolder = "/elsewhere";
  EXPECT_FALSE(queue->newestOfOutput(otherFolder).has_value());
  EXPECT_FALSE(queue->newestOfOutput(sample("/c.mov")).has_value());
}

TEST_P(JobQueueContract, TakeLeasesTheOldestPendingJob) {
  auto queue = open();
  EXPECT_FALSE(queue->take("w", kLong).has_value());
  auto a = queue->add(sample("/a.mov")).id;
  queue->add(sample("/b.mov"));
  // Read before the take, so that the lease, which starts later, can only expire at or after
  // before + kLong.
  int64_t before = hosts::nowMillis();
  auto taken = queue->take("w1", kLong);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, a);
  EXPECT_EQ(taken->state, JobState::Running);
  // The attempt is counted when the job is taken, not when it ends, so a worker that vanishes has
  // used one up too.
  EXPECT_EQ(taken->attempts, 1);
  EXPECT_EQ(taken->leaseHolder, "w1");
  EXPECT_GE(taken->leaseExpiry, before + kLong);
  EXPECT_EQ(taken->options, sample("").options);
  EXPECT_EQ(queue->take("w2", kLong)->source, "/b.mov");
  // Both jobs are leased for a minute, so there is nothing to hand out although neither is
  // finished.
  EXPECT_FALSE(queue->take("w3", kLong).has_value());
  auto counts = queue->counts();
  EXPECT_EQ(counts.running, 2);
  EXPECT_EQ(counts.pending, 0);
}

TEST_P(JobQueueContract, ChangesNeedTheCurrentLease) {
  auto queue = open();
  auto id = queue->add(sample("/a.mov")).id;
  queue->take("w1", kLong);
  // All four changes are tried under a name that does not hold the lease. Each must report false
  // and leave the job as it was, since w1 goes on with it below.
  EXPECT_FALSE(queue->renew(id, "w2", kLong, 0.5));
  EXPECT_FALSE(queue->finish(id, "w2", "/x"));
  EXPECT_FALSE(queue->fail(id, "w2", "no"));
  EXPECT_FALSE(queue->release(id, "w2"));
  EXPECT_TRUE(queue->renew(id, "w1", kLong, 0.5, {.framesPerSecond = 24.5, .speed = 1.25}));
  JobRecord renewed = *queue->job(id);
  EXPECT_DOUBLE_EQ(renewed.progress, 0.5);
  EXPECT_DOUBLE_EQ(renewed.pace.framesPerSecond, 24.5);
  EXPECT_DOUBLE_EQ(renewed.pace.speed, 1.25);
  ASSERT_TRUE(queue->release(id, "w1"));
  // The same worker takes the job again, so the zeros come from the new attempt and not from a
  // change of holder.
  JobPace next = queue->take("w1", kLong)->pace;
  EXPECT_EQ(next.framesPerSecond, 0) << "a new attempt's pace is not known yet";
  EXPECT_EQ(next.speed, 0);
  EXPECT_FALSE(queue->retry(id)) << "a running job is not retried";
  EXPECT_TRUE(queue->finish(id, "w1", "/out/name.mp4"));
  JobRecord done = *queue->job(id);
  EXPECT_EQ(done.state, JobState::Done);
  EXPECT_EQ(done.finalOutput, "/out/name.mp4");
  EXPECT_DOUBLE_EQ(done.progress, 1.0);
  EXPECT_GT(done.endedAt, 0);
  // Finishing ends the lease, so a repeated call is refused even for the worker that did the work.
  EXPECT_FALSE(queue->finish(id, "w1", "/out/name.mp4")) << "finished once only";
  EXPECT_FALSE(queue->take("w1", kLong).has_value()) << "a done job is never taken again";
}

TEST_P(JobQueueContract, ALapsedLeasePassesTheJobOn) {
  auto queue = open();
  auto id = queue->add(sample("/a.mov")).id;
  // A lease of 0 ms has run out by the time of the next take, which plays a worker that
  // disappeared without waiting for it.
  queue->take("gone", kLapsed);
  auto taken = queue->take("next", kLong);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->id, id);
  EXPECT_EQ(taken->attempts, 2);
  // The first worker may come back late. Its name no longer matches the lease, so it cannot
  // overwrite the result of the worker that took over.
  EXPECT_FALSE(queue->renew(id, "gone", kLong, 0.1));
  EXPECT_FALSE(queue->finish(id, "gone", "/x"));
  EXPECT_TRUE(queue->finish(id, "next", "/y"));
  EXPECT_EQ(queue->job(id)->finalOutput, "/y");
}

TEST_P(JobQueueContract, TakeAnswersTheLowestIdOfPendingAndLapsedJobs) {
  auto queue = open();
  auto a = queue->add(sample("/a.mov")).id;
  auto b = queue->add(sample("/b.mov")).id;
  auto c = queue->add(sample("/c.mov")).id;
  queue->take("held", kLong);    // a
  queue->take("gone", kLapsed);  // b
  // Three kinds of jobs now stand in line: a released, b with its lease run out, c not yet taken.
  // A store that served all pending jobs before lapsed ones would answer a, c, b.
  ASSERT_TRUE(queue->release(a, "held"));
  // a pending below the lapsed b, which is below the pending c.
  std::vector<int64_t> order;
  while (auto job = queue->take("next", kLong)) order.push_back(job->id);
  EXPECT_EQ(order, (std::vector<int64_t>{a, b, c}));
}

TEST_P(JobQueueContract, StatusListsRunningJobsAndCountsOtherDefinitions) {
  // With a single attempt allowed, one failure is enough to bring a job to the failed state.
  auto queue = open({.maxAttempts = 1});
  auto addWith = [&](const std::string& source, const std::string& hash) {
    JobRecord job = sample(source);
    job.definitionHash = hash;
    return queue->add(job).id;
  };
  auto done = addWith("/done-old.mov", "old");
  auto failed = addWith("/failed-old.mov", "old");
  auto running = addWith("/running-old.mov", "old");
  addWith("/pending-old.mov", "old");
  addWith("/pending-now.mov", "now");
  // Takes follow the order of adding, so the first gets /done-old.mov, the second /failed-old.mov
  // and the third /running-old.mov. The other two stay pending.
  queue->finish(queue->take("w", kLong)->id, "w", "/out/done.mp4");
  queue->fail(queue->take("w", kLong)->id, "w", "broken");
  queue->take("w", kLong);
  EXPECT_EQ(queue->job(done)->state, JobState::Done);
  EXPECT_EQ(queue->job(failed)->state, JobState::Failed);
  std::vector<JobRecord> now = queue->running();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].id, running);
  EXPECT_EQ(now[0].leaseHolder, "w");
  // Done jobs are not counted: they will not convert again.
  EXPECT_EQ(queue->unfinishedOfOtherDefinition("now"), 3);
  EXPECT_EQ(queue->unfinishedOfOtherDefinition("old"), 1);
}

TEST_P(JobQueueContract, FailingTooOftenMarksTheJobFailed) {
  auto queue = open({.maxAttempts = 2});
  auto id = queue->add(sample("/a.mov")).id;
  queue->take("w", kLong);
  // The take raised the attempts to 1 and the release brings them back to 0, so interruptions do
  // not use up the two that are allowed.
  ASSERT_TRUE(queue->release(id, "w"));  // interrupted: not counted
  EXPECT_EQ(queue->job(id)->attempts, 0);
  queue->take("w", kLong);
  // One of two attempts is used, so the job goes back to pending and keeps the reason. The second
  // failure reaches the limit and leaves it failed.
  ASSERT_TRUE(queue->fail(id, "w", "first"));
  EXPECT_EQ(queue->job(id)->state, JobState::Pending);
  EXPECT_EQ(queue->job(id)->lastReason, "first");
  queue->take("w", kLong);
  ASSERT_TRUE(queue->fail(id, "w", "second"));
  JobRecord failed = *queue->job(id);
  EXPECT_EQ(failed.state, JobState::Failed);
  EXPECT_EQ(failed.lastReason, "second");
  EXPECT_EQ(failed.attempts, 2);
  EXPECT_FALSE(queue->take("w", kLong).has_value());

  // A job whose workers keep vanishing ends failed too.
  auto lost = queue->add(sample("/b.mov")).id;
  // Two takes with lapsed leases use up both attempts. The third take may not hand the job out
  // again: it answers nothing, and the job is then found failed with a reason supplied by the
  // queue, as no worker reported one.
  queue->take("gone", kLapsed);
  queue->take("gone", kLapsed);
  EXPECT_FALSE(queue->take("w", kLong).has_value());
  EXPECT_EQ(queue->job(lost)->state, JobState::Failed);
  EXPECT_NE(queue->job(lost)->lastReason.find("stopped answering"), std::string::npos);
}

TEST_P(JobQueueContract, RetryAndRemove) {
  auto queue = open({.maxAttempts = 1});
  auto failed = queue->add(sample("/a.mov")).id;
  auto done = queue->add(sample("/b.mov")).id;
  auto pending = queue->add(sample("/c.mov")).id;
  queue->take("w", kLong);
  queue->fail(failed, "w", "broken");
  queue->take("w", kLong);
  queue->finish(done, "w", "/out/b.mp4");
  auto counts = queue->counts();
  EXPECT_EQ(counts.failed, 1);
  EXPECT_EQ(counts.done, 1);
  EXPECT_EQ(counts.pending, 1);

  // A retry starts from nothing: the attempts return to 0 and the old reason is cleared. Otherwise
  // a job with one attempt allowed would already have used it.
  EXPECT_EQ(queue->retryFailed(), 1);
  JobRecord again = *queue->job(failed);
  EXPECT_EQ(again.state, JobState::Pending);
  EXPECT_EQ(again.attempts, 0);
  EXPECT_EQ(again.lastReason, "");
  // A finished job may be retried as well, which makes it pending again, so the removal of done
  // jobs further down leaves it in place.
  EXPECT_TRUE(queue->retry(done));
  EXPECT_EQ(queue->job(done)->state, JobState::Pending);
  EXPECT_FALSE(queue->retry(done + 100));

  // Both retried jobs are pending again and the lower id is taken first, which is the one that
  // failed before.
  queue->take("w", kLong);
  queue->finish(failed, "w", "/out/a.mp4");
  EXPECT_EQ(queue->removeDone(), 1);
  EXPECT_TRUE(queue->remove(pending));
  EXPECT_FALSE(queue->remove(pending));
  ASSERT_EQ(queue->list().size(), 1u);
  EXPECT_EQ(queue->list()[0].id, done);
  auto later = queue->add(sample("/d.mov")).id;
  // The job with the highest id has just been removed. A store that picked the highest existing id
  // plus one would give that number out again, and a late worker or a leftover file could then be
  // matched to the wrong job.
  EXPECT_GT(later, pending) << "ids are not reused";
}

TEST_P(JobQueueContract, RemovingARunningJobRefusesItsWorker) {
  auto queue = open();
  auto id = queue->add(sample("/a.mov")).id;
  queue->take("w", kLong);
  // Removal does not wait for the worker. It learns of it at its next renewal or when it tries to
  // finish, both of which are refused because the job is gone.
  EXPECT_TRUE(queue->remove(id));
  EXPECT_FALSE(queue->renew(id, "w", kLong, 0.2));
  EXPECT_FALSE(queue->finish(id, "w", "/x"));
}

// Pages of one state or of all, and the jobs above an id (what is new
// since a look), each with the count of all the slice takes.
TEST_P(JobQueueContract, APageHoldsTheSlicesJobsInTheOrderOfId) {
  auto queue = open();
  std::vector<int64_t> ids;
  for (int i = 0; i < 7; ++i) ids.push_back(queue->add(sample("/" + std::to_string(i))).id);
  // After these two takes ids[0] is running, ids[1] is done and ids[2] to ids[6] are pending,
  // which gives the totals 1, 1 and 5 below.
  queue->take("w", kLong);  // ids[0]
  queue->finish(queue->take("w", kLong)->id, "w", "/out/1.mp4");
  using hosts::JobSlice;
  auto idsOf = [](const hosts::JobPage& page) {
    std::vector<int64_t> out;
    for (const JobRecord& job : page.jobs) out.push_back(job.id);
    return out;
  };
  // The total counts what the state and afterId select, before offset and limit cut the page.
  // Pending jobs are ids[2] to ids[6], so offset 2 with limit 2 shows ids[4] and ids[5] of 5.
  // Above ids[4] there are two jobs, of which limit 1 shows the first.
  struct Case {
    const char* name;
    JobSlice slice;
    std::vector<int64_t> jobs;
    int64_t total;
  } cases[] = {
      {"all", {}, ids, 7},
      {"pending, second page",
       {.state = JobState::Pending, .offset = 2, .limit = 2},
       {ids[4], ids[5]},
       5},
      {"pending, past the end", {.state = JobState::Pending, .offset = 5}, {}, 5},
      {"running", {.state = JobState::Running}, {ids[0]}, 1},
      {"done", {.state = JobState::Done}, {ids[1]}, 1},
      {"failed", {.state = JobState::Failed}, {}, 0},
      {"new since", {.afterId = ids[4], .limit = 1}, {ids[5]}, 2},
      {"pending new since",
       {.state = JobState::Pending, .afterId = ids[1]},
       {ids[2], ids[3], ids[4], ids[5], ids[6]},
       5},
  };
  for (const Case& c : cases) {
    hosts::JobPage page = queue->page(c.slice);
    EXPECT_EQ(idsOf(page), c.jobs) << c.name;
    EXPECT_EQ(page.total, c.total) << c.name;
  }
  hosts::JobPage one = queue->page({.state = JobState::Done});
  ASSERT_EQ(one.jobs.size(), 1u);
  EXPECT_EQ(one.jobs[0].finalOutput, "/out/1.mp4") << "whole records";
}

// Paused by one process, the queue starts nothing for any worker; what runs
// goes on to its end, and a resume gives the jobs out in their order.
TEST_P(JobQueueContract, APausedQueueStartsNothingUntilResumed) {
  auto queue = open();
  // A second queue object on the same store plays another process. The pause is set through one
  // and read through the other, so it has to live in the store and not in the object.
  auto elsewhere = open();
  auto running = queue->add(sample("/a.mov")).id;
  auto abandoned = queue->add(sample("/b.mov")).id;
  auto pending = queue->add(sample("/c.mov")).id;
  EXPECT_FALSE(queue->paused()) << "a new queue runs";
  queue->take("w1", kLong);      // running
  queue->take("gone", kLapsed);  // abandoned
  elsewhere->setPaused(true);
  EXPECT_TRUE(queue->paused());
  EXPECT_FALSE(queue->take("w2", kLong).has_value()) << "neither pending nor lapsed jobs start";
  // The pause affects only taking. The worker already converting keeps its lease and can deliver
  // its result.
  EXPECT_TRUE(queue->renew(running, "w1", kLong, 0.5));
  EXPECT_TRUE(queue->finish(running, "w1", "/out/a.mp4"));
  EXPECT_EQ(queue->job(pending)->state, JobState::Pending);
  elsewhere->setPaused(true);  // twice is once
  // Pauses are not counted, so one resume ends them however often the queue was paused.
  elsewhere->setPaused(false);
  EXPECT_FALSE(queue->paused());
  std::vector<int64_t> order;
  while (auto job = queue->take("w2", kLong)) order.push_back(job->id);
  // The abandoned job has the lower id and comes first, although its lease lapsed before the pause
  // and the other was never taken.
  EXPECT_EQ(order, (std::vector<int64_t>{abandoned, pending}));
}

// A split job: its pieces are jobs of their own, taken before it; it is
// taken again, to join them, once none is pending or running.
TEST_P(JobQueueContract, ASplitJobWaitsForItsPieces) {
  auto queue = open();
  auto parent = queue->add(sample("/film.mov")).id;
  // Added before the split, so its id lies below those of the pieces and it is taken ahead of
  // them.
  auto other = queue->add(sample("/other.mov")).id;
  ASSERT_EQ(queue->take("w", kLong)->id, parent);
  std::vector<JobRecord> pieces(3);
  pieces[0].piece = "chunk 0", pieces[0].weight = 60;
  pieces[1].piece = "chunk 1", pieces[1].weight = 30.5;
  pieces[2].piece = "rest", pieces[2].weight = 1;
  // A plan as a worker writes one: lines, quotes and a long run of text.
  pieces[0].plan = "seal 0a1b\n{\"inputs\": [[\"-i\", \"/film.mov\"]]}";
  // Long enough to show a store that shortens a large text. It is compared in full below, both
  // through pieces() and through job().
  pieces[1].plan = std::string(20000, 'p');
  // Like any change to a running job, a split needs the current lease. A refused split must leave
  // no pieces behind: exactly three are counted after the second call.
  EXPECT_FALSE(queue->split(parent, "stranger", "/out/.work", pieces));
  ASSERT_TRUE(queue->split(parent, "w", "/out/.work", pieces));
  EXPECT_FALSE(queue->renew(parent, "w", kLong, 0.5)) << "the split ended the lease";
  JobRecord waiting = *queue->job(parent);
  EXPECT_EQ(waiting.state, JobState::Waiting);
  // Taking the film raised the count to 1 and the split gives that back, so the later take that
  // joins the pieces is attempt 1 again.
  EXPECT_EQ(waiting.attempts, 0) << "a split is not an attempt";
  EXPECT_EQ(waiting.workFolder, "/out/.work");
  EXPECT_EQ(queue->counts().waiting, 1);

  std::vector<JobRecord> made = queue->pieces(parent);
  ASSERT_EQ(made.size(), 3u);
  JobRecord given = sample("/film.mov");
  // A piece brings its own name, weight and plan, and takes the source, destination, output and
  // options from its parent, so a worker can convert it without looking the parent up.
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_GT(made[i].id, other);
    EXPECT_EQ(made[i].parent, parent);
    EXPECT_EQ(made[i].piece, pieces[i].piece);
    EXPECT_DOUBLE_EQ(made[i].weight, pieces[i].weight);
    EXPECT_EQ(made[i].plan, pieces[i].plan);
    EXPECT_EQ(queue->job(made[i].id)->plan, pieces[i].plan);
    EXPECT_EQ(made[i].workFolder, "/out/.work");
    EXPECT_EQ(made[i].state, JobState::Pending);
    EXPECT_EQ(made[i].source, given.source);
    EXPECT_EQ(made[i].destination, given.destination);
    EXPECT_EQ(made[i].outputFolder, given.outputFolder);
    EXPECT_EQ(made[i].outputName, given.outputName);
    EXPECT_EQ(made[i].options, given.options);
    EXPECT_EQ(made[i].sourceSize, given.sourceSize);
  }
  EXPECT_TRUE(queue->pieces(other).empty());
  // A watch adding the film again finds the parent, not a piece.
  EXPECT_EQ(queue->add(sample("/film.mov"), true).id, parent);

  // The order is that of the ids: the other film, then the three pieces. The parent has the lowest
  // id of all and is still passed over while it waits.
  ASSERT_EQ(queue->take("w", kLong)->id, other);
  ASSERT_EQ(queue->take("a", kLong)->id, made[0].id);
  ASSERT_EQ(queue->take("b", kLong)->id, made[1].id);
  ASSERT_EQ(queue->take("c", kLong)->id, made[2].id);
  EXPECT_FALSE(queue->take("d", kLong).has_value()) << "the parent waits";
  EXPECT_TRUE(queue->finish(made[0].id, "a", "/out/.work/chunk-0.mp4"));
  EXPECT_TRUE(queue->finish(made[2].id, "c", "/out/.work/rest.mp4"));
  // Their files are still needed for the join, so done pieces may not be cleaned away before their
  // parent is done.
  EXPECT_EQ(queue->removeDone(), 0) << "the done pieces of a waiting job stay";
  EXPECT_FALSE(queue->take("d", kLong).has_value()) << "a piece is still running";
  EXPECT_FALSE(queue->retry(parent)) << "a waiting job is not retried";
  EXPECT_FALSE(queue->retry(made[0].id)) << "a piece is retried through its parent";
  // This was the last open piece. The parent can be taken from here on, with no further call
  // needed to wake it.
  EXPECT_TRUE(queue->finish(made[1].id, "b", "/out/.work/chunk-1.mp4"));

  std::optional<JobRecord> join = queue->take("d", kLong);
  ASSERT_TRUE(join.has_value());
  EXPECT_EQ(join->id, parent);
  // The joining worker need not be the one that split the film; it learns from the record where
  // the pieces lie.
  EXPECT_EQ(join->workFolder, "/out/.work");
  EXPECT_EQ(join->attempts, 1);
  ASSERT_TRUE(queue->finish(parent, "d", "/out/film.mp4"));
  queue->finish(other, "w", "/out/other.mp4");
  // The count is of the film and the other job. The three pieces are removed along with their
  // parent but not counted.
  EXPECT_EQ(queue->removeDone(), 2);
  EXPECT_TRUE(queue->list().empty()) << "the pieces went with their parent";
}

// A piece that fails for good wakes its parent once the others ended; the
// parent then fails at once, and a retry starts it over without pieces.
TEST_P(JobQueueContract, AFailedPieceFailsItsParentAndARetryStartsOver) {
  auto queue = open({.maxAttempts = 2});
  auto parent = queue->add(sample("/film.mov")).id;
  queue->take("w", kLong);
  std::vector<JobRecord> pieces(2);
  pieces[0].piece = "chunk 0";
  pieces[1].piece = "chunk 1";
  ASSERT_TRUE(queue->split(parent, "w", "/out/.work", pieces));
  std::vector<JobRecord> made = queue->pieces(parent);
  ASSERT_EQ(made.size(), 2u);
  // The first piece's worker vanishes twice: that piece is failed.
  ASSERT_EQ(queue->take("gone", kLapsed)->id, made[0].id);
  // The second lapsed take uses up the last of the two attempts, so the next one passes over this
  // piece and answers the second, leaving the first failed.
  ASSERT_EQ(queue->take("gone", kLapsed)->id, made[0].id);
  ASSERT_EQ(queue->take("w", kLong)->id, made[1].id);
  EXPECT_EQ(queue->job(made[0].id)->state, JobState::Failed);
  // One piece has failed, but the other is still running, and the parent does not start before
  // that one has ended too.
  EXPECT_FALSE(queue->take("x", kLong).has_value());
  EXPECT_TRUE(queue->finish(made[1].id, "w", "/out/.work/chunk-1.mp4"));
  ASSERT_EQ(queue->take("x", kLong)->id, parent);
  // One attempt of two is used, so an ordinary failure would put the parent back to pending.
  // failNow skips the remaining attempt, as joining again cannot succeed without the failed piece.
  EXPECT_EQ(queue->job(parent)->attempts, 1);
  ASSERT_TRUE(queue->failNow(parent, "x", "chunk 1 of 2: broken"));
  JobRecord failed = *queue->job(parent);
  EXPECT_EQ(failed.state, JobState::Failed) << "failed with attempts to spare";
  EXPECT_EQ(failed.lastReason, "chunk 1 of 2: broken");

  // Both the parent and its first piece are failed at this point, yet the count is 1, because a
  // piece is only retried through its parent.
  EXPECT_EQ(queue->retryFailed(), 1) << "the parent, not its failed piece";
  JobRecord again = *queue->job(parent);
  EXPECT_EQ(again.state, JobState::Pending);
  // The retry forgets the work folder and deletes the pieces, including the one that had finished.
  // The next worker gets the film as if it had never been split.
  EXPECT_EQ(again.workFolder, "");
  EXPECT_TRUE(queue->pieces(parent).empty());
  EXPECT_EQ(queue->list().size(), 1u);
  ASSERT_EQ(queue->take("w", kLong)->id, parent);
}

// Cancelling a film: removing the parent, or any one piece, removes the
// whole split job, and the workers converting its pieces are refused.
TEST_P(JobQueueContract, RemovingAPartOfASplitJobRemovesAllOfIt) {
  auto queue = open();
  // The second round runs on the same queue, which the first must have left empty. It removes
  // through the third piece, the only one that is still pending.
  for (bool byPiece : {false, true}) {
    auto parent = queue->add(sample(byPiece ? "/b.mov" : "/a.mov")).id;
    queue->take("w", kLong);
    std::vector<JobRecord> pieces(3);
    ASSERT_TRUE(queue->split(parent, "w", "/out/.work", pieces));
    std::vector<JobRecord> made = queue->pieces(parent);
    ASSERT_EQ(queue->take("a", kLong)->id, made[0].id);
    ASSERT_EQ(queue->take("b", kLong)->id, made[1].id);
    EXPECT_TRUE(queue->remove(byPiece ? made[2].id : parent));
    // Both running pieces lost their record, so neither a renewal nor a result is accepted from
    // their workers.
    EXPECT_FALSE(queue->renew(made[0].id, "a", kLong, 0.5));
    EXPECT_FALSE(queue->finish(made[1].id, "b", "/x"));
    EXPECT_TRUE(queue->list().empty());
    // The counts are checked besides the list, so a store that keeps them separately cannot go on
    // counting removed jobs.
    hosts::StateCounts counts = queue->counts();
    EXPECT_EQ(counts.pending + counts.running + counts.waiting, 0);
    EXPECT_FALSE(queue->take("c", kLong).has_value());
  }
}

// An idle worker's wait for what other queue objects (other processes) do.
// The waits are an hour long, so within the test's patience only what the
// store announces ends them: a new job, whether it came before the wait or
// during it; on a store that announces every change, another worker's job
// ending too; and on every store the caller's interrupt.
TEST_P(JobQueueContract, AWaitForChangesEndsOnWhatTheStoreAnnounces) {
  using Notice = hosts::JobQueue::ChangeNotice;
  using namespace std::chrono_literals;
  auto waiter = open();
  auto other = open();
  // Watching has to start before the first job is added. From here on an announcement must be kept
  // for the next wait, even if nobody is waiting when it arrives.
  Notice notice = waiter->watchChanges();
  if (notice == Notice::None) GTEST_SKIP() << "this store announces nothing: its waits poll";
  EXPECT_EQ(waiter->watchChanges(), notice) << "watching twice is watching once";
  int interrupt[2];
  ASSERT_EQ(::pipe(interrupt), 0);
  // Whether a wait ends once `during` has run while it waits.
  auto ends = [&](const std::function<void()>& during) {
    // The wait runs on its own thread and uses locals by reference. That holds because get() below
    // returns only after the wait is over.
    auto wait = std::async(std::launch::async, [&] { waiter->waitForChange(1h, interrupt[0]); });
    during();
    bool ended = wait.wait_for(60s) == std::future_status::ready;
    char byte = 0;
    if (!ended) {
      // Without this byte a wait that missed its announcement would keep get() blocked for the
      // full hour, and the test would hang instead of failing.
      EXPECT_EQ(::write(interrupt[1], &byte, 1), 1);  // lets it go
    }
    wait.get();
    if (!ended) {
      // The byte is taken out again, because one left in the pipe would end the next wait at once
      // and make it look as if an announcement had arrived.
      EXPECT_EQ(::read(interrupt[0], &byte, 1), 1);
    }
    return ended;
  };
  auto nothing = [] {};
  other->add(sample("/before.mov"));
  EXPECT_TRUE(ends(nothing)) << "a job added between the watch's start and the wait";
  EXPECT_TRUE(ends([&] { other->add(sample("/during.mov")); })) << "a job added during the wait";
  if (notice == Notice::AnyChange) {
    // This takes /before.mov, the older of the two jobs. It happens before the wait begins, so the
    // next line depends on the change being remembered.
    int64_t id = other->take("elsewhere", kLong)->id;
    EXPECT_TRUE(ends(nothing)) << "another worker's take";
    EXPECT_TRUE(ends([&] { other->finish(id, "elsewhere", "/out/before.mp4"); }))
        << "another worker's job ending";
  }
  char byte = 1;
  // This byte stays in the pipe, which does no harm only because no wait follows. A new check has
  // to go above this line or read the byte first.
  EXPECT_TRUE(ends([&] { EXPECT_EQ(::write(interrupt[1], &byte, 1), 1); })) << "the interrupt";
  ::close(interrupt[0]);
  ::close(interrupt[1]);
}

TEST_P(JobQueueContract, ConcurrentWorkersTakeEveryJobOnce) {
  constexpr int kJobs = 40, kWorkers = 4;
  auto setup = open();
  for (int i = 0; i < kJobs; ++i) setup->add(sample("/f" + std::to_string(i)));
  // One list per worker, sized before the threads start. A thread writes to its own list alone, so
  // no lock is needed, and the lists are read only after all have been joined.
  std::vector<std::vector<int64_t>> taken(kWorkers);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      auto queue = open();  // each as a process of its own would
      std::string name = "w" + std::to_string(w);
      // The loop ends at the first empty answer. That is no early end, because all jobs were added
      // beforehand and none returns to pending, as the leases outlast the test.
      while (auto job = queue->take(name, kLong)) {
        taken[w].push_back(job->id);
        EXPECT_TRUE(queue->finish(job->id, name, job->source + ".mp4"));
      }
    });
  }
  for (auto& t : workers) t.join();
  // The multiset keeps an id taken twice and the set below does not. Both sizes being 40 means
  // that no job was missed and none was given to two workers.
  std::multiset<int64_t> all;
  for (const auto& ids : taken) all.insert(ids.begin(), ids.end());
  EXPECT_EQ(all.size(), static_cast<size_t>(kJobs));
  EXPECT_EQ(std::set<int64_t>(all.begin(), all.end()).size(), static_cast<size_t>(kJobs));
  EXPECT_EQ(setup->counts().done, kJobs);
}

}  // namespace
}  // namespace vexa::test
