// Option reading shared by the helper encoders. Option values are taken as
// they stand, whatever they begin with, so a path like "-x.wav" is fine as
// the value of -o.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vexa::tools {

// A bad command line: the tool prints the message and exits with kExitUsage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The run failed (missing or unreadable input, ffmpeg failure): the tool
// prints the message and exits with kExitFailure.
class ToolFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Walks argv[first..argc).
class ArgCursor {
 public:
  ArgCursor(int argc, char** argv, int first) : argc_(argc), argv_(argv), next_(first) {}
  bool done() const { return next_ >= argc_; }
  std::string take() { return argv_[next_++]; }
  // The value after `option`; UsageError when there is none.
  std::string value(const std::string& option);

 private:
  int argc_;
  char** argv_;
  int next_;
};

// ffmpeg's name for a local path: the "file:" protocol prefix stops ffmpeg
// from reading a name such as "-i" as an option or "concat:a|b" as another
// protocol.
std::string ffmpegUrl(const std::string& path);

// The lower-case extension of the path's last component, without the dot;
// "" when it has none.
std::string lowerExtension(const std::string& path);

// Parsers of option values; UsageError naming `option` when `text` does not
// read completely as the value asked for.
long parsePositiveInteger(const std::string& option, const std::string& text);
double parsePositiveNumber(const std::string& option, const std::string& text);
// A positive integer, or 0 for "as the input": the engine writes 0 for a
// value the source's report did not give.
long parseCount(const std::string& option, const std::string& text);
// "WxH" with both sides positive, or "0x0" ({0, 0}: keep the input's size).
std::pair<int, int> parseSize(const std::string& option, const std::string& text);

// The KEY and VALUE after -metadata, appended to `ffargs` as ffmpeg takes
// them ("-metadata", "KEY=VALUE"); any key, as the output's container
// keeps what it can hold. UsageError for an empty key or one with "=".
void takeMetadata(ArgCursor& args, std::vector<std::string>& ffargs);

// The media file whose tags the output gets (-tags FILE), and whether it
// keeps them with its first audio stream, as Ogg does (-tags-from-stream).
struct TagSource {
  std::string file;
  bool fromStream = false;
};
// ffmpeg's input for `source`, to go after the inputs before it ("-i",
// FILE); nothing without a file.
std::vector<std::string> tagInput(const TagSource& source);
// The output options that copy the tags of input `index` (tagInput's);
// without a file, those that copy none, since a WAV stream's own say little.
std::vector<std::string> tagMapping(const TagSource& source, int index);

// ToolFailure unless `path` exists and can be read.
void requireReadable(const std::string& path);

}  // namespace vexa::tools
