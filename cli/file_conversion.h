// One file through read, match and conversion on a facade of its own: the
// step `convert`, `worker` and `watch` share. Planning (read and match)
// names the output; converting writes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/facade_session.h"
#include "cli/sidecars.h"
#include "hosts/chunks/chunked_run.h"

namespace vexa::cli {

// The conversion asked for, as the command line gave it.
struct ConversionSettings {
  std::string destination;
  std::string folder;  // -o; "" for the source's folder
  std::string name;    // --name; "" for the source's name
  bool pipe = false;
  // False: the final rename fails, the partial file removed, when the
  // output name is taken by then (a file that appeared while converting).
  bool replaceExisting = true;
  SharedOptions shared;
  hosts::ChunkSetting chunks;  // off unless the command splits films
  int slots = 1;               // how many chunks may encode at once
};

struct FileConversion {
  std::string path;                  // the source as given
  SidecarIndex* sidecars = nullptr;  // the batch's; null: the source's folder is read
  std::string folder, base;          // where the output goes, set by planConversion
  Session session;
  std::string planned;  // the output path the match names
  std::vector<std::string>
      notes;           // what the plan cannot apply ("override bits=... is not applied")
  std::string output;  // the file written, once converted
  int status = ExitSuccess;
  std::string reason;       // why it failed
  int code = 0;             // the library's ConverterErrorCode of it; 0 when the host's own
  std::string subject;      // the file `reason` is about: `path`, an --add file, or "" for none
  bool unreadable = false;  // the read failed
  // Set by planConversion when the video is cut into chunks; the facade
  // then only plans, and `chunked` is the running conversion's.
  std::shared_ptr<hosts::SplitDecision> split;
  std::shared_ptr<hosts::ChunkedControl> chunked = std::make_shared<hosts::ChunkedControl>();
};

// Asks a running conversion of `file` to stop; any thread.
void cancelConversion(FileConversion& file);

// 0..1 of the running conversion of `file`; any thread.
double conversionProgress(FileConversion& file);

// Reads and matches `file` into settings.folder (or the source's) plus
// `subfolder`; false with status and reason set when either fails.
bool planConversion(FileConversion& file, const ConversionSettings& settings,
                    const std::string& subfolder = "");

// Converts a planned `file`. Cancel it through file.session.facade from any
// thread; a cancelled conversion ends with ExitInterrupted.
bool runConversion(FileConversion& file, const ConversionSettings& settings);

}  // namespace vexa::cli
