// A split job in a list: shown once with its pieces, its progress the
// pieces' weighted by the length each converts.
#include "hosts/queue/split_jobs.h"

#include <gtest/gtest.h>

namespace vexa::test {
namespace {

using hosts::JobRecord;
using hosts::JobState;

JobRecord job(int64_t id, int64_t parent = 0, double weight = 0, JobState state = JobState::Pending,
              double progress = 0) {
  JobRecord j;
  j.id = id;
  j.parent = parent;
  j.weight = weight;
  j.state = state;
  j.progress = progress;
  if (parent != 0) j.piece = "chunk " + std::to_string(id);
  return j;
}

TEST(SplitJobs, PiecesGoUnderTheirParentInTheOrderOfId) {
  // Job 2 was added between the film and its split; piece 9's parent is
  // not in the list (removed meanwhile) and is listed on its own.
  std::vector<hosts::JobWithPieces> grouped = hosts::groupPieces(
      {job(1, 0, 0, JobState::Waiting), job(2), job(3, 1, 60), job(4, 1, 30), job(9, 7, 5)});
  ASSERT_EQ(grouped.size(), 3u);
  EXPECT_EQ(grouped[0].job.id, 1);
  ASSERT_EQ(grouped[0].pieces.size(), 2u);
  EXPECT_EQ(grouped[0].pieces[0].id, 3);
  EXPECT_EQ(grouped[0].pieces[1].id, 4);
  EXPECT_EQ(grouped[1].job.id, 2);
  EXPECT_TRUE(grouped[1].pieces.empty());
  EXPECT_EQ(grouped[2].job.id, 9);
}

TEST(SplitJobs, ProgressIsWeightedByLengthThenTheJoin) {
  struct Case {
    const char* name;
    JobRecord parent;
    std::vector<JobRecord> pieces;
    double progress;
  } cases[] = {
      {"nothing yet", job(1, 0, 0, JobState::Waiting), {job(2, 1, 90), job(3, 1, 10)}, 0.0},
      // The long piece done and the short one half way: 95 % of the video.
      {"weighted",
       job(1, 0, 0, JobState::Waiting),
       {job(2, 1, 90, JobState::Done, 1), job(3, 1, 10, JobState::Running, 0.5)},
       0.98 * 0.95},
      {"a done piece counts whole whatever it last renewed",
       job(1, 0, 0, JobState::Waiting),
       {job(2, 1, 50, JobState::Done, 0.3), job(3, 1, 50)},
       0.98 * 0.5},
      {"pieces without weights count alike",
       job(1, 0, 0, JobState::Waiting),
       {job(2, 1, 0, JobState::Done), job(3, 1, 0), job(4, 1, 0), job(5, 1, 0)},
       0.98 * 0.25},
      {"joining",
       job(1, 0, 0, JobState::Running, 0.5),
       {job(2, 1, 90, JobState::Done), job(3, 1, 10, JobState::Done)},
       0.98 + 0.02 * 0.5},
      {"done", job(1, 0, 0, JobState::Done, 1), {job(2, 1, 90, JobState::Done)}, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(hosts::splitProgress(c.parent, c.pieces), c.progress, 1e-9) << c.name;
  }
}

}  // namespace
}  // namespace vexa::test
