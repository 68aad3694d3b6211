// A batch of conversions as `convert` runs it: files are read and matched
// and their outputs decided in the run's order (an existing file kept
// unless --overwrite, clashes refused), and converted up to N at once as
// soon as they are decided, with their progress shown. The files named on
// the command line are all decided before the first conversion starts.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "cli/batch_progress.h"
#include "cli/file_conversion.h"
#include "cli/stop_signals.h"
#include "hosts/batch/batch_inputs.h"
#include "hosts/batch/output_plan.h"

namespace vexa::cli {

struct BatchSettings {
  ConversionSettings conversion;
  hosts::ExistingOutput existing = hosts::ExistingOutput::Refuse;
  int jobs = 1;
  ProgressMode progress = ProgressMode::Plain;
  bool jsonSummary = false;  // --json: the summary array on stdout instead of the paths
  // --dry-run: each file's plan on stdout instead of its conversion; nothing is written.
  bool dryRun = false;
};

// --overwrite, --skip-existing (exclusive), --include and --exclude.
void addBatchOptions(CLI::App& command, bool& overwrite, bool& skipExisting,
                     hosts::InputFilter& filter);

// The mode for --progress `name` ("" for the default: a bar on a terminal,
// plain lines elsewhere, none with -q).
ProgressMode progressMode(const std::string& name, bool quiet);

// Converts `inputs` and answers the exit status: 0 when every file
// converted or was skipped, otherwise the first failure's in input order,
// 130 when stopped.
int runBatch(const hosts::InputList& inputs, const BatchSettings& settings);

}  // namespace vexa::cli
