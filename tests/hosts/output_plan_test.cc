// Output names decided before a batch converts anything.
#include "hosts/batch/output_plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace vexa::test {
namespace {

using hosts::ExistingOutput;
using hosts::Verdict;

// Runs a table of planned source and output pairs through decideOutputs and compares each verdict
// and reason with the expected ones. One temporary folder serves the whole table, so the cases
// count on deciding to leave the disk as it is: taken.mp4 must still be there for the skip case
// after the overwrite case has approved replacing it. Reasons are compared as whole strings, so
// they pin the wording and the path spelling that the plan gave.
TEST(OutputPlan, DecidesEveryOutputUpFront) {
  TempDir dir;
  writeFile(dir.file("a.mov"), "a");
  writeFile(dir.file("b.mov"), "b");
  // Neither a source nor an added file, so the policy alone settles its three cases: Refuse,
  // Convert under Overwrite, and Skip.
  writeFile(dir.file("taken.mp4"), "an existing file");
  writeFile(dir.file("sub.srt"), "subtitles");
  // Its case runs under Overwrite and still expects Refuse, which shows that the policy does not
  // extend to folders.
  std::filesystem::create_directory(dir.file("folder.mp4"));
  // The trailing slash lets one file be spelled two ways: d + "x.mp4" and d + "./x.mp4" must count
  // as the same output.
  std::string d = dir.path() + "/";
  struct Case {
    const char* name;
    std::vector<hosts::PlannedOutput> planned;
    ExistingOutput policy;
    std::vector<Verdict> verdicts;
    // Runs parallel to verdicts and needs the same length, since both are read with the same
    // index; an empty string stands for a plain Convert.
    std::vector<std::string> reasons;
  } cases[] = {
      {"fresh names convert",
       {{d + "a.mov", d + "a.mp4"}, {d + "b.mov", d + "b.mp4"}},
       ExistingOutput::Refuse,
       {Verdict::Convert, Verdict::Convert},
       {"", ""}},
      {"an existing file is kept by default",
       {{d + "a.mov", d + "taken.mp4"}},
       ExistingOutput::Refuse,
       {Verdict::Refuse},
       {d + "taken.mp4 exists (use --overwrite or --skip-existing)"}},
      {"--overwrite replaces it",
       {{d + "a.mov", d + "taken.mp4"}},
       ExistingOutput::Overwrite,
       {Verdict::Convert},
       {""}},
      {"--skip-existing skips it",
       {{d + "a.mov", d + "taken.mp4"}},
       ExistingOutput::Skip,
       {Verdict::Skip},
       {d + "taken.mp4 exists"}},
      {"two sources of one output: the later is refused",
       {{d + "a.mov", d + "x.mp4"}, {d + "b.mov", d + "./x.mp4"}},
       ExistingOutput::Overwrite,
       {Verdict::Convert, Verdict::Refuse},
       {"", d + "./x.mp4 is already the output of " + d + "a.mov"}},
      {"an output over a source of the run, even a later one",
       {{d + "a.mov", d + "b.mov"}, {d + "b.mov", d + "b.mp4"}},
       ExistingOutput::Overwrite,
       {Verdict::Refuse, Verdict::Convert},
       {d + "b.mov would replace " + d + "b.mov, a file of this run", ""}},
      {"an output over an --add file",
       {{d + "a.mov", d + "sub.srt"}},
       ExistingOutput::Overwrite,
       {Verdict::Refuse},
       {d + "sub.srt would replace " + d + "sub.srt, a file of this run"}},
      {"a folder is never replaced",
       {{d + "a.mov", d + "folder.mp4"}},
       ExistingOutput::Overwrite,
       {Verdict::Refuse},
       {d + "folder.mp4 is a folder: name another output"}},
      {"a refused file does not hold its name",
       {{d + "a.mov", d + "a.mov"},
        {d + "b.mov", d + "a.mov/../b.mp4"},
        {d + "b.mov", d + "b.mp4"}},
       ExistingOutput::Refuse,
       {Verdict::Refuse, Verdict::Convert, Verdict::Refuse},
       {d + "a.mov would replace " + d + "a.mov, a file of this run", "",
        d + "b.mp4 is already the output of " + d + "b.mov"}},
      {"no planned output: nothing to decide",
       {{d + "a.mov", ""}},
       ExistingOutput::Refuse,
       {Verdict::Convert},
       {""}},
  };
  for (const Case& c : cases) {
    // sub.srt joins every case as an extra file of the run, so an output on top of it is refused
    // even under Overwrite.
    auto decisions = hosts::decideOutputs(c.planned, {d + "sub.srt"}, c.policy);
    // Fatal on a mismatch, because the loop below indexes verdicts by the number of decisions.
    ASSERT_EQ(decisions.size(), c.verdicts.size()) << c.name;
    for (size_t i = 0; i < decisions.size(); ++i) {
      EXPECT_EQ(decisions[i].verdict, c.verdicts[i]) << c.name << " #" << i;
      EXPECT_EQ(decisions[i].reason, c.reasons[i]) << c.name << " #" << i;
    }
  }
}

}  // namespace
}  // namespace vexa::test
