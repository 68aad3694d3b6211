// vexa serve [--listen ADDR:PORT] [--root DIR]... [--inbox DIR] [--queue URL]
// [--jobs N] [--no-worker] [--token-file FILE] [--host-name NAME]...
// [--max-upload BYTES]: the converter as a web app on this machine; its
// worker slots run the queue's jobs as `vexa worker --follow` does.
// Ctrl-C or SIGTERM stops it: running jobs go back to the queue, exit 0.
#include <malloc.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "cli/batch_run.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/own_commands.h"
#include "cli/queue_options.h"
#include "cli/stop_signals.h"
#include "cli/user_settings.h"
#include "cli/worker_host.h"
#include "hosts/serve/access_token.h"
#include "hosts/serve/request_guard.h"
#include "hosts/serve/web_server.h"

namespace vexa::cli {
namespace {

namespace fs = std::filesystem;

struct ServeOptions {
  std::string listen = "127.0.0.1:8470";
  std::vector<std::string> roots;
  std::string inbox, queue, tokenFile;
  std::vector<std::string> hostNames;
  int jobs = 1;
  bool noWorker = false;
  int64_t maxUpload = int64_t{20} << 30;
};

// "127.0.0.1:8470", "[::1]:8470"; false when it is neither.
bool splitListen(const std::string& text, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  char* end = nullptr;
  long p = std::strtol(text.c_str() + colon + 1, &end, 10);
  if (*end != '\0' || p < 0 || p > 65535 || colon + 1 == text.size()) return false;
  port = static_cast<int>(p);
  return !host.empty();
}

std::optional<std::string> realFolder(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr || !fs::is_directory(buffer)) return std::nullopt;
  return std::string(buffer);
}

int serve(const ServeOptions& o, const GlobalOptions& globals) {
  hosts::ServeSettings settings;
  if (!splitListen(o.listen, settings.host, settings.port)) {
    printError("--listen " + o.listen + ": give ADDRESS:PORT, as 127.0.0.1:8470 or [::1]:8470");
    return ExitUsage;
  }
  if (!o.tokenFile.empty()) {
    std::string why;
    std::optional<std::string> token = hosts::loadAccessToken(o.tokenFile, why);
    if (!token) {
      printError(why);
      return ExitUsage;
    }
    settings.token = *token;
  } else if (!hosts::isLoopback(settings.host)) {
    printError("--listen " + o.listen +
               " reaches beyond this machine: give --token-file FILE (made when missing) so "
               "that only those with the token can use it");
    return ExitUsage;
  }
  for (const std::string& root : o.roots.empty() ? std::vector<std::string>{"."} : o.roots) {
    std::optional<std::string> real = realFolder(root);
    if (!real) {
      printError("--root " + root + ": not a folder");
      return ExitUsage;
    }
    settings.roots.push_back(*real);
  }
  if (!o.inbox.empty()) {
    std::error_code ignored;
    fs::create_directories(o.inbox, ignored);
    std::optional<std::string> real = realFolder(o.inbox);
    if (!real) {
      printError("--inbox " + o.inbox + ": not a folder that can be made");
      return ExitUsage;
    }
    settings.inbox = *real;
  }
  settings.hostNames = o.hostNames;
  settings.maxUpload = o.maxUpload;
  std::string url = o.queue.empty() ? hosts::defaultQueueUrl() : o.queue;
  // The children open the queue with the password this server was given,
  // from --queue-password-file as well as from the environment.
  std::string error;
  std::optional<std::string> password = queuePassword(error);
  if (!password) {
    printError(error);
    return ExitFailure;
  }
  settings.run = ownCommands(globals, url, *password);
  catchStopSignals();
  // The server answers from a pool of hundreds of threads, and glibc would
  // give each of them an allocation arena of its own to keep memory in: a
  // few shared ones keep the server small at no cost that shows.
  mallopt(M_ARENA_MAX, 4);
  auto queue = openQueueOrSay(url);
  if (!queue) return ExitFailure;
  hosts::WebServer server(settings, *queue);
  std::string why;
  if (!server.bind(why)) {
    printError(why);
    return ExitUsage;
  }
  std::string shown =
      settings.host.find(':') != std::string::npos ? "[" + settings.host + "]" : settings.host;
  std::printf("http://%s:%d/\n", shown.c_str(), server.port());
  std::fflush(stdout);

  std::unique_ptr<hosts::JobQueue> workerQueue;
  TerminalReport report(globals.quiet ? ProgressMode::None : ProgressMode::Plain, {});
  std::unique_ptr<hosts::QueueWorker> worker;
  std::thread working;
  if (!o.noWorker) {
    workerQueue = openQueueOrSay(url);
    if (!workerQueue) return ExitFailure;
    hosts::WorkerSettings ws = commandWorkerSettings(ProgressMode::None);
    ws.jobs = o.jobs;
    ws.follow = true;
    ws.onProgress = [&server](int64_t id, const ConversionProgress& p) {
      server.progressed(id, {p.fraction, p.framesPerSecond, p.speed, p.secondsRemaining});
    };
    worker = std::make_unique<hosts::QueueWorker>(*workerQueue, ws, report);
    working = std::thread([&] { worker->run(); });
  }
  // The signal wakes this thread; the server is stopped from here, not
  // from the handler.
  hosts::Wakeup stop;
  std::thread stopper([&] {
    if (o.noWorker) wakeOnStop(&stop);
    while (!stopRequested()) stop.wait(std::chrono::milliseconds(500));
    server.stop();
  });
  server.run();
  if (working.joinable()) working.join();
  stopper.join();
  if (o.noWorker) wakeOnStop(nullptr);
  return ExitSuccess;
}

void registerServe(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("serve", "the converter as a web app in a browser");
  auto o = std::make_shared<ServeOptions>();
  command->add_option("--listen", o->listen, "address and port (default 127.0.0.1:8470)")
      ->option_text("ADDR:PORT");
  command->add_option("--root", o->roots, "a folder the page may browse (default: this one)")
      ->option_text("DIR");
  command->add_option("--inbox", o->inbox, "where uploads go (made when missing)")
      ->option_text("DIR");
  addQueueOption(*command, o->queue);
  command->add_option("--jobs", o->jobs, "convert up to N jobs at once here")
      ->option_text("N")
      ->check(CLI::Range(1, 64));
  command->add_flag("--no-worker", o->noWorker, "serve only: workers elsewhere convert");
  command
      ->add_option("--token-file", o->tokenFile,
                   "the secret users give (made with mode 0600 when missing)")
      ->option_text("FILE");
  command->add_option("--host-name", o->hostNames, "a name the server is reached by")
      ->option_text("NAME");
  command->add_option("--max-upload", o->maxUpload, "largest upload in bytes (default 20 GiB)")
      ->option_text("BYTES")
      ->check(CLI::Range(int64_t{1}, std::numeric_limits<int64_t>::max()));
  command->callback([&globals, &status, o, command] {
    applyEngineOutput(globals);
    // Its jobs and plans take the rest, through the queue add and match it runs.
    std::optional<hosts::UserConfig> userSettings = loadUserSettings(status);
    if (!userSettings) return;
    takeJobsSetting(*userSettings, *command, o->jobs);
    status = serve(*o, globals);
  });
}

CommandRegistration registration(73, &registerServe);

}  // namespace
}  // namespace vexa::cli
