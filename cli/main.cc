// The vexa host program: global options, then one of the registered
// commands. All conversion logic lives in the library.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "cli/command_help.h"
#include "cli/exit_status.h"
#include "cli/one_line.h"
#include "cli/process_title.h"
#include "cli/version_text.h"
#include "hosts/descriptions/description_cache.h"
#include "hosts/queue/queue_environment.h"
#include "vexa/alert.h"
#include "vexa/diagnostics.h"
#include "vexa/read_ahead.h"

namespace vexa::cli {
namespace {

// Command files hand in a registrar through a static CommandRegistration before main starts; main
// sorts them, lets each add its subcommand, then parses. Parsing runs the chosen command's
// callback, which writes its exit status into main's variable. The list lives inside a function so
// that it exists at the first registration, whichever source file is initialised first.
std::vector<std::pair<int, CommandRegistrar>>& registrations() {
  static std::vector<std::pair<int, CommandRegistrar>> list;
  return list;
}

// Why `path` cannot be the host's definition, "" when it can: a missing
// file must not quietly leave the library's own in use, nor a FIFO block
// the load.
std::string definitionFileProblem(const std::string& path) {
  // O_NONBLOCK lets a FIFO without a writer open at once, to be refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return path + ": " + std::strerror(errno);
  struct stat info;
  std::string problem;
  if (::fstat(fd, &info) != 0) {
    // errno is read before close() can change it.
    problem = path + ": " + std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    problem = path + " is a folder, not a definition file";
  } else if (!S_ISREG(info.st_mode)) {
    problem = path + " is not a regular file";
  }
  ::close(fd);
  return problem;
}

// Reads look in the description cache first, unless --no-cache. A cache
// that cannot be opened costs speed only: said once, and left out.
void useDescriptionCache(const GlobalOptions& globals) {
  if (globals.noCache) {
    vexa::setDescriptionStore(nullptr);
    return;
  }
  std::string path = vexa::hosts::defaultDescriptionCachePath(), why;
  std::shared_ptr<vexa::hosts::DescriptionCache> cache =
      vexa::hosts::DescriptionCache::open(path, &why);
  if (!cache) {
    printError("the description cache " + path + " cannot be used (" + why +
               "): every file is inspected again; --no-cache silences this");
  }
  vexa::setDescriptionStore(cache);
}

}  // namespace

CommandRegistration::CommandRegistration(int order, CommandRegistrar registrar) {
  registrations().emplace_back(order, registrar);
}

void printError(const std::string& message) {
  std::fprintf(stderr, "vexa: %s\n", oneLine(message).c_str());
}

void applyEngineOutput(const GlobalOptions& globals) {
  vexa::setDiagnosticSink(globals.verbose ? vexa::standardErrorSink() : vexa::discardingSink());
  vexa::setLogSink(globals.verbose ? vexa::standardErrorSink() : vexa::discardingSink());
  vexa::setHostDefinitionFile(globals.definitionFile);
  useDescriptionCache(globals);
  // Without a definition no command can do its work: the alert is the
  // message, and the command ends there.
  vexa::setAlertHook([](const std::string& message, const std::string& informativeText) {
    std::fprintf(stderr, "%s\n%s\n", message.c_str(), informativeText.c_str());
    std::exit(ExitFailure);
  });
}

}  // namespace vexa::cli

int main(int argc, char** argv) {
  using namespace vexa::cli;
  // Before anything reads them or starts a tool: `ps` and the tools'
  // environments must not show the queue's password.
  std::vector<std::string> args = hideQueuePasswords(argc, argv);
  vexa::hosts::takeQueueEnvironment();
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);
  argv = argp.data();
  CLI::App app{"vexa: convert media files for a destination"};
  app.require_subcommand(1);
  GlobalOptions globals;
  app.add_option("--definition", globals.definitionFile,
                 "use FILE as the host's conversion definition")
      ->option_text("FILE")
      ->check(CLI::Validator(definitionFileProblem, "FILE"));
  // After --definition, whose value is stored first, wherever it is on the line.
  app.set_version_flag(
      "--version", [&globals] { return versionText(globals); },
      "the version, with the tools and the definition in use");
  app.add_flag("-v,--verbose", globals.verbose, "engine diagnostics and log lines go to stderr");
  app.add_flag("-q,--quiet", globals.quiet, "no progress output");
  app.add_flag("--no-cache", globals.noCache,
               "inspect every file again instead of using the description cache");
  app.fallthrough();

  int status = ExitSuccess;
  auto& list = registrations();
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [order, registrar] : list) registrar(app, globals, status);
  finishHelp(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A near miss is said as such rather than as CLI11's general complaint.
    if (e.get_exit_code() != 0) {
      std::string hint = typoHint(app, argc, argv);
      if (!hint.empty()) {
        printError(hint);
        return ExitUsage;
      }
    }
    int code = app.exit(e);
    return code == 0 ? ExitSuccess : ExitUsage;
  }
  return status;
}
