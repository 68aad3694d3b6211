// Deciding the outputs of a batch up front.
#include "hosts/batch/output_plan.h"

#include <sys/stat.h>

#include <filesystem>

namespace vexa::hosts {

// weakly_canonical resolves the part of the path that exists and normalises the rest, so an output
// not yet created can be compared, and two spellings through a link come out equal.
std::string comparablePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::weakly_canonical(path, error);
  if (error) full = std::filesystem::absolute(path, error).lexically_normal();
  return full.string();
}

OutputPlanner::OutputPlanner(const std::vector<std::string>& sources,
                             const std::vector<std::string>& readFiles, ExistingOutput policy)
    : policy(policy) {
  // Every file the run reads is registered before the first decide(), so an output that would
  // overwrite a source still waiting its turn is refused too.
  for (const std::string& file : readFiles) read.emplace(comparablePath(file), file);
  for (const std::string& file : sources) read.emplace(comparablePath(file), file);
}

// Calls depend on their order: of two sources planned for one output, the first to get Convert
// keeps it and the second is refused.
OutputDecision OutputPlanner::decide(const PlannedOutput& p) {
  OutputDecision d;
  if (p.output.empty()) return d;
  std::string target = comparablePath(p.output);
  struct stat info;
  // lstat does not follow links, so a dangling link at the output path counts as existing.
  bool exists = ::lstat(p.output.c_str(), &info) == 0;
  // Clashes within the run are tested before the policy, so no choice of policy lets one through.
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
  // Only an output that will be written claims its path; a skipped or refused one does not.
  if (d.verdict == Verdict::Convert) written.emplace(target, p.source);
  return d;
}

std::vector<OutputDecision> decideOutputs(const std::vector<PlannedOutput>& planned,
                                          const std::vector<std::string>& readFiles,
                                          ExistingOutput policy) {
  std::vector<std::string> sources;
  for (const PlannedOutput& p : planned) sources.push_back(p.source);
  OutputPlanner planner(sources, readFiles, policy);
  std::vector<OutputDecision> decisions;
  for (const PlannedOutput& p : planned) decisions.push_back(planner.decide(p));
  return decisions;
}

}  // namespace vexa::hosts
