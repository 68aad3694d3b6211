/*
 * Checks, on real files in a temporary folder, which files a job may treat as its own. Leftovers
 * are recognised by name: files with similar names are written, one cleanup runs, and what remains
 * is compared. A finished output is recognised through a note: each case writes a partial file,
 * then its note, then renames the file to the final name and asks whether the job made it. The
 * note comes before the rename because it is made from the file under its partial name.
 */
#include "hosts/queue/job_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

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
      {".film.vexa-job-1~2-0badcafe.mkv", true},  // an attempt's file
      {".film.vexa-job-1~2-0badcafe.kept", true},
      {".film.vexa-job-12~1-0badcafe.mkv", false},
      {".film.vexa-job-12.mkv", false},  // another job, same leading digits
      {".film.vexa-job-10", false},
      {".film.vexa-job-1-other.mkv", false},
      {"film.mkv", false},
  };
  for (const Case& c : cases) test::writeFile(dir.file(c.name), "x");
  // The base counts only when the name ends there or goes on with "." or "~". Job 12 and "-other"
  // share the leading text and must stay.
  removeJobFiles(dir.path(), base);
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::exists(dir.file(c.name)), !c.removed) << c.name;
  }
}

// The note left by an attempt names the file it renamed: only that file,
// of that job and of that source, is taken for the job's own.
TEST(JobFiles, AKeptNoteNamesOnlyTheFileItsAttemptRenamed) {
  test::TempDir dir;
  std::string final = dir.file("film.mkv");
  JobRecord job;
  job.id = 7;
  job.sourceSize = 1000;
  job.sourceMtime = 123456789;
  struct Case {
    const char* name;
    std::function<void(JobRecord&)> change;  // after the rename
    bool kept;
  } cases[] = {
      {"as renamed", [&](JobRecord&) {}, true},
      {"replaced by another file",
       [&](JobRecord&) {
         // The path is the same as before, so a claim resting on the name alone would wrongly
         // hold.
         std::filesystem::remove(final);
         test::writeFile(final, "another");
       },
       false},
      {"another job", [](JobRecord& j) { j.id = 17; }, false},
      {"the source changed since", [](JobRecord& j) { j.sourceMtime += 1; }, false},
  };
  for (const Case& c : cases) {
    std::string base = attemptFileBase(final, job, "worker");
    std::string partial = dir.file(base + ".mkv");
    test::writeFile(partial, "converted");
    ASSERT_TRUE(writeKeptNote(keptNotePath(final, base), partial, job)) << c.name;
    std::filesystem::rename(partial, final);
    // The change is made to a copy, after the note was written from the unchanged job. The note
    // and the asking job therefore differ in just that one field.
    JobRecord asked = job;
    c.change(asked);
    EXPECT_EQ(keptByJob(final, asked), c.kept) << c.name;
    removeKeptNotes(final, job.id);
    // Asked with the unchanged job, whose claim held in the first case while the note was there.
    EXPECT_FALSE(keptByJob(final, job)) << c.name << ": no note left";
    std::filesystem::remove(final);
  }
}

}  // namespace
}  // namespace vexa::hosts
