// The batch's policy for output names, decided for every file of the run
// before the first conversion starts: an output never replaces a file the
// run reads, nor another file's output of the run, and replaces an existing
// file only with --overwrite.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vexa::hosts {

enum class ExistingOutput { Refuse, Overwrite, Skip };

struct PlannedOutput {
  std::string source;  // as given
  std::string output;  // the path the conversion would write; "" when none is planned
};

enum class Verdict { Convert, Skip, Refuse };

struct OutputDecision {
  Verdict verdict = Verdict::Convert;
  std::string reason;  // for Skip and Refuse: "OUT exists (use --overwrite or --skip-existing)"
};

// Decides outputs one at a time, in the run's order, as files are planned:
// a decision depends only on the files of the run and the outputs decided
// before it. Not thread-safe.
class OutputPlanner {
 public:
  // `sources` are every file the run converts, `readFiles` the other files
  // every conversion reads (--add).
  OutputPlanner(const std::vector<std::string>& sources, const std::vector<std::string>& readFiles,
                ExistingOutput policy);
  OutputDecision decide(const PlannedOutput& planned);

 private:
  ExistingOutput policy;
  std::map<std::string, std::string> read;     // comparable path -> as given
  std::map<std::string, std::string> written;  // comparable output -> its source
};

// One decision per entry of `planned`, in order (an entry with no output is
// Convert with no reason: it has nothing to check). `readFiles` are the
// other files every conversion reads (--add). Earlier entries win a clash.
std::vector<OutputDecision> decideOutputs(const std::vector<PlannedOutput>& planned,
                                          const std::vector<std::string>& readFiles,
                                          ExistingOutput policy);

// `path` absolute, with the symbolic links of its existing part resolved,
// so two names of one file compare equal.
std::string comparablePath(const std::string& path);

}  // namespace vexa::hosts
