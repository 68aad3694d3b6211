// Deciding the outputs of a batch up front.
#include "hosts/batch/output_plan.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace vexa::hosts {

// Settles before any conversion starts which outputs may be written. decideOutputs compares paths
// in the form comparablePath gives them, with links and dots resolved even where the last parts do
// not exist yet, so two spellings of one file meet.
std::string comparablePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
  if (error) full = std::filesystem::absolute(path, error).lexically_normal();
  return full.string();
}

std::vector<OutputDecision> decideOutputs(const std::vector<PlannedOutput>& planned,
                                          const std::vector<std::string>& readFiles,
                                          ExistingOutput policy) {
  std::map<std::string, std::string> read;  // comparable path -> as given
  // All files read are gathered first, so an output is also checked against sources later in the
  // list.
  for (const std::string& file : readFiles) read.emplace(comparablePath(file), file);
  for (const PlannedOutput& p : planned) read.emplace(comparablePath(p.source), p.source);
  std::map<std::string, std::string> written;  // comparable output -> its source

  std::vector<OutputDecision> decisions;
  for (const PlannedOutput& p : planned) {
    OutputDecision& d = decisions.emplace_back();
    // Its default decision stays in place, keeping decisions[i] paired with planned[i].
    if (p.output.empty()) continue;
    std::string target = comparablePath(p.output);
    struct stat info;
    // lstat sees the link itself, so a dangling link counts as existing.
    bool exists = ::lstat(p.output.c_str(), &info) == 0;
    // Tested before the policy: even overwriting may not replace a file this run reads.
    if (auto it = read.find(target); it != read.end()) {
      d = {Verdict::Refuse, p.output + " would replace " + it->second + ", a file of this run"};
    } else if (auto earlier = written.find(target); earlier != written.end()) {
      d = {Verdict::Refuse, p.output + " is already the output of " + earlier->second};
    } else if (exists && S_ISDIR(info.st_mode)) {
      d = {Verdict::Refuse, p.output + " is a folder: name another output"};
    } else if (exists && policy == ExistingOutput::Refuse) {
      d = {Verdict::Refuse, p.output + " exists (use --overwrite or --skip-existing)"};
    } else if (exists && policy == ExistingOutput::Skip) {
      d = {Verdict::Skip, p.output + " exists"};
    }
    // Only a conversion claims its target. With a.mov and a.avi both going to a new a.mp4, the
    // first converts and the second is refused.
    if (d.verdict == Verdict::Convert) written.emplace(target, p.source);
  }
  return decisions;
}

}  // namespace vexa::hosts
