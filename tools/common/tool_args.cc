/*
 * Turns command-line words into checked values and into argument lists for ffmpeg. Bad option text
 * throws UsageError and an unreadable file ToolFailure, so callers need no error codes. The number
 * parsers build on each other: parseSize uses parseCount, which uses parsePositiveInteger.
 */
#include "common/tool_args.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace vexa::tools {

std::string ArgCursor::value(const std::string& option) {
  // take() does not check the end of argv itself, so this test must come first.
  if (done()) throw UsageError("option " + option + " needs a value");
  return take();
}

void takeMetadata(ArgCursor& args, std::vector<std::string>& ffargs) {
  std::string key = args.value("-metadata");
  std::string value = args.value("-metadata");
  // ffmpeg splits at the first "=": key "a=b" with value "x" would become tag "a" with value
  // "b=x".
  if (key.empty() || key.find('=') != std::string::npos) {
    throw UsageError("metadata key \"" + key + "\" must be a name without \"=\"");
  }
  ffargs.insert(ffargs.end(), {"-metadata", key + "=" + value});
}

std::vector<std::string> tagInput(const TagSource& source) {
  if (source.file.empty()) return {};
  return {"-i", ffmpegUrl(source.file)};
}

std::vector<std::string> tagMapping(const TagSource& source, int index) {
  // Index -1 switches off ffmpeg's default copying of global tags from the first input.
  if (source.file.empty()) return {"-map_metadata", "-1"};
  std::string from = std::to_string(index);
  return {"-map_metadata", source.fromStream ? from + ":s:a:0" : from};
}

std::string ffmpegUrl(const std::string& path) { return "file:" + path; }

std::string lowerExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // In "a.b/c" the last dot belongs to the folder, so there is no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  // tolower is undefined for negative values, which bytes of non-ASCII names can be where char is
  // signed.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

long parsePositiveInteger(const std::string& option, const std::string& text) {
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would reject a good number.
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || v <= 0) {
    throw UsageError("option " + option + " needs a positive integer, not \"" + text + "\"");
  }
  return v;
}

long parseCount(const std::string& option, const std::string& text) {
  if (text == "0") return 0;
  return parsePositiveInteger(option, text);
}

double parsePositiveNumber(const std::string& option, const std::string& text) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // isfinite refuses "inf", "nan" and overflow such as "1e999"; NaN would pass the v <= 0 test.
  if (text.empty() || *end != '\0' || !std::isfinite(v) || v <= 0) {
    throw UsageError("option " + option + " needs a positive number, not \"" + text + "\"");
  }
  return v;
}

std::pair<int, int> parseSize(const std::string& option, const std::string& text) {
  size_t x = text.find('x');
  if (x == std::string::npos) {
    throw UsageError("option " + option + " needs WIDTHxHEIGHT, not \"" + text + "\"");
  }
  // Errors thrown inside are caught so that every bad size ends in the one message below, quoting
  // the whole text. "640x0" is refused for its single zero, "20000x100" for exceeding 16384.
  try {
    long w = parseCount(option, text.substr(0, x));
    long h = parseCount(option, text.substr(x + 1));
    if ((w == 0) != (h == 0)) throw UsageError(option);
    if (w <= 16384 && h <= 16384) return {static_cast<int>(w), static_cast<int>(h)};
  } catch (const UsageError&) {
  }
  throw UsageError("option " + option + " needs WIDTHxHEIGHT, not \"" + text + "\"");
}

void requireReadable(const std::string& path) {
  // access() does not open the file, so a named pipe's writer is left undisturbed.
  if (access(path.c_str(), R_OK) != 0) {
    throw ToolFailure("cannot read " + path + ": " + std::strerror(errno));
  }
}

}  // namespace vexa::tools
