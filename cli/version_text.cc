/*
 * Assembles the version report as one string with no newline at its end. Each tool is first
 * located, then run with its own version argument, and the telling line is picked from what it
 * printed. A missing tool or definition becomes text in the report, not a failure.
 */
#include "cli/version_text.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "cli/list_text.h"
#include "cli/queue_options.h"
#include "hosts/chunks/tool_run.h"
#include "vexa/definition_check.h"
#include "vexa/tool_location.h"

namespace vexa::cli {
namespace {

// What `tool` prints to standard output for `argument`; "" when it cannot
// be run.
std::string outputOf(const std::string& tool, const std::string& argument) {
  hosts::ToolRun run;
  run.argv = {tool, argument};
  run.program = tool;
  hosts::ToolResult result = hosts::runTool(run);
  return result.started ? result.output : "";
}

// The line that carries the version: for ffmpeg its first ("ffmpeg version
// 5.1 Copyright ..." without the copyright), for mediainfo its last.
std::string versionLine(const std::string& text, bool last) {
  std::istringstream lines(text);
  std::string found;
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    found = line;
    if (!last) break;
  }
  if (size_t copyright = found.find(" Copyright"); copyright != std::string::npos) {
    found.resize(copyright);
  }
  // Also reached when the tool could not be started, since outputOf then gives an empty text.
  return found.empty() ? "version unknown" : found;
}

std::string toolLine(const std::string& name, const std::string& argument, bool last) {
  std::string path = toolLocation(name);
  if (path.empty()) return name + ": not found in " + joinedList(toolFolders(), ":");
  // The located path is what gets run, so the version shown belongs to the binary named beside it.
  return name + ": " + path + " (" + versionLine(outputOf(path, argument), last) + ")";
}

}  // namespace

std::string versionText(const GlobalOptions& globals) {
  std::string definition = definitionFilePath(globals.definitionFile);
  std::error_code error;
  // The hash is asked for only when the file exists. With the error_code overload a path that
  // can't be examined counts as missing instead of throwing.
  std::string where = std::filesystem::exists(definition, error)
                          ? definition + " (hash " + definitionHash(globals) + ")"
                          : definition + " (missing)";
  return std::string("vexa ") + kProgramVersion + "\n" + toolLine("ffmpeg", "-version", false) +
         "\n" + toolLine("mediainfo", "--Version", true) + "\ndefinition: " + where;
}

}  // namespace vexa::cli
