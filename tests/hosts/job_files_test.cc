#include "hosts/queue/job_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace vexa::hosts {
namespace {

TEST(JobFiles, ALeftoverCleanupTakesOnlyItsOwnJobsFiles) {
  test::TempDir dir;
  std::string base = jobFileBase(dir.file("film.mkv"), 1);
  EXPECT_EQ(base, ".film.vexa-job-1");
  struct Case {
    const char* name;
    bool removed;
  } cases[] = {
      {".film.vexa-job-1", true},
      {".film.vexa-job-1.mkv", true},
      {".film.vexa-job-1.mkv.part", true},
      {".film.vexa-job-12.mkv", false},  // another job, same leading digits
      {".film.vexa-job-10", false},
      {".film.vexa-job-1-other.mkv", false},
      {"film.mkv", false},
  };
  for (const Case& c : cases) test::writeFile(dir.file(c.name), "x");
  removeJobFiles(dir.path(), base);
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::exists(dir.file(c.name)), !c.removed) << c.name;
  }
}

}  // namespace
}  // namespace vexa::hosts
