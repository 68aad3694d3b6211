#include "cli/version_text.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <vector>

#include "cli/list_text.h"
#include "cli/queue_options.h"
#include "vexa/definition_check.h"
#include "vexa/tool_location.h"

extern char** environ;

namespace vexa::cli {
namespace {

// What `tool` prints to standard output for `argument`; "" when it cannot
// be run.
std::string outputOf(const std::string& tool, const std::string& argument) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {tool, argument};
  char* argv[] = {args[0].data(), args[1].data(), nullptr};
  pid_t pid;
  bool started = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; started && (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeFds[0]);
  int raw;
  if (started) ::waitpid(pid, &raw, 0);
  return text;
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
  return found.empty() ? "version unknown" : found;
}

std::string toolLine(const std::string& name, const std::string& argument, bool last) {
  std::string path = toolLocation(name);
  if (path.empty()) return name + ": not found in " + joinedList(toolFolders(), ":");
  return name + ": " + path + " (" + versionLine(outputOf(path, argument), last) + ")";
}

}  // namespace

std::string versionText(const GlobalOptions& globals) {
  std::string definition = definitionFilePath(globals.definitionFile);
  std::error_code error;
  std::string where = std::filesystem::exists(definition, error)
                          ? definition + " (hash " + definitionHash(globals) + ")"
                          : definition + " (missing)";
  return std::string("vexa ") + kProgramVersion + "\n" + toolLine("ffmpeg", "-version", false) +
         "\n" + toolLine("mediainfo", "--Version", true) + "\ndefinition: " + where;
}

}  // namespace vexa::cli
