// vexa play FILE [--volume V] [--device NAME] | vexa play --list-devices:
// previews a file through the audio preview player until it has played to
// its end. On a terminal, space pauses and resumes, the arrows seek 10 s
// and q stops (status 0). Ctrl-C stops playing and ends with status 130
// once the player has cleaned up after itself.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/player_keys.h"
#include "cli/progress_display.h"
#include "hosts/worker/wakeup.h"
#include "vexa/audio_player.h"

namespace vexa::cli {
namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<hosts::Wakeup*> gWakeup{nullptr};  // the running command's, for the signal handler

void onInterrupt(int) {
  gInterrupted = true;
  if (hosts::Wakeup* wakeup = gWakeup.load()) wakeup->notify();
}

struct PlayOptions {
  std::string file, device;
  double volume = 1.0;
  bool listDevices = false;
};

// "1:05.3"
std::string clockText(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounded to tenths before splitting, so carries work: 59.96 becomes 600 tenths and prints
  // 1:00.0, not 0:60.0.
  int tenths = static_cast<int>(seconds * 10 + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

// How far the arrows move.
constexpr double kSeekStep = 10.0;

// "0:01.2 / 0:02.0  playing", and the keys when they work. `paused`: the
// user paused, which the player reports as stopped while at 0.
std::string statusText(VexaAudioPlayer& player, bool paused, bool keys) {
  static const char* const kStateNames[] = {"stopped", "playing", "paused", "loading"};
  int state = player.state();
  if (state == 3) return std::string(kStateNames[3]) + "...";
  std::string text = clockText(player.currentPosition()) + " / " + clockText(player.duration()) +
                     "  " + kStateNames[paused && state != 1 ? 2 : state];
  if (keys)
    text +=
        paused ? "   space: play, arrows: 10 s, q: quit" : "   space: pause, arrows: 10 s, q: quit";
  return text;
}

int listDevices() {
  std::vector<std::string> names = VexaAudioPlayer::outputDevices();
  if (names.empty()) {
    // An empty list may mean that sound is unavailable or only that no names are offered; the
    // default output's problem, asked for with "", decides which.
    std::string problem = VexaAudioPlayer::outputProblem("");
    if (!problem.empty()) {
      printError(problem);
      return ExitFailure;
    }
    std::fprintf(stderr, "vexa: only the default sound output is offered\n");
  }
  for (const std::string& name : names) std::printf("%s\n", name.c_str());
  return ExitSuccess;
}

int play(const PlayOptions& o, bool quiet) {
  std::string problem = VexaAudioPlayer::outputProblem(o.device);
  if (!problem.empty()) {
    printError(problem + (o.device.empty() ? "" : "; vexa play --list-devices names the outputs"));
    return ExitFailure;
  }
  hosts::Wakeup changed;  // finished, loaded, or interrupted
  gWakeup = &changed;
  struct Unregister {
    ~Unregister() { gWakeup = nullptr; }
  } unregister;
  std::atomic<bool> finished{false};
  bool terminal = !quiet && ::isatty(STDERR_FILENO);
  ProgressPrinter printer(stderr, terminal);
  int status = ExitSuccess;
  std::string endLine;
  {
    VexaAudioPlayer player;
    player.addObserver(VexaAudioPlayer::kPlayFinished, [&](VexaAudioPlayer&) {
      finished = true;
      changed.notify();
    });
    player.addObserver(VexaAudioPlayer::kLoadFinished, [&](VexaAudioPlayer&) { changed.notify(); });
    player.setDevice(o.device);
    player.setVolume(o.volume);
    player.loadFile(o.file);
    player.play();
    PlayerKeys keys(STDIN_FILENO);
    bool paused = false;
    for (;;) {
      if (gInterrupted) {
        endLine = "stopped at " + clockText(player.currentPosition()) + " of " +
                  clockText(player.duration());
        player.stop();
        status = ExitInterrupted;
        break;
      }
      if (finished) {
        endLine = "played " + clockText(player.duration());
        break;
      }
      if (!player.isLoading() && player.state() == 3) {
        printer.finish();
        printError(o.file + ": " + player.errorString());
        return ExitReadError;
      }
      if (terminal) printer.show(statusText(player, paused, keys.active()));
      // On a terminal the line moves on five times a second; otherwise only
      // events (and keys) wake this thread.
      int timeout = terminal ? 200 : -1;
      if (!keys.active()) {
        changed.wait(std::chrono::milliseconds(timeout));
        continue;
      }
      pollfd waits[] = {{keys.descriptor(), POLLIN, 0}, {changed.descriptor(), POLLIN, 0}};
      if (::poll(waits, 2, timeout) > 0 && (waits[1].revents & POLLIN)) {
        changed.wait(std::chrono::milliseconds(0));  // taken
      }
      if (!(waits[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      bool quit = false;
      for (PlayerKey key : keys.read()) {
        if (key == PlayerKey::PauseOrPlay) {
          paused ? player.play() : player.pause();
          paused = !paused;
        } else if (key == PlayerKey::Forward) {
          player.seek(player.currentPosition() + kSeekStep);
        } else if (key == PlayerKey::Back) {
          player.seek(std::max(0.0, player.currentPosition() - kSeekStep));
        } else if (key == PlayerKey::Quit) {
          quit = true;
        }
      }
      if (quit) {
        endLine = "stopped at " + clockText(player.currentPosition()) + " of " +
                  clockText(player.duration());
        player.stop();
        break;
      }
    }
  }  // the player stops, and removes a converted file, before the end line
  printer.finish();
  if (!quiet) std::fprintf(stderr, "%s: %s\n", o.file.c_str(), endLine.c_str());
  return status;
}

void registerPlay(CLI::App& app, const GlobalOptions& globals, int& status) {
  CLI::App* command = app.add_subcommand("play", "preview the audio of a media file");
  auto o = std::make_shared<PlayOptions>();
  command->add_option("FILE", o->file, "the media file");
  command->add_option("--volume", o->volume, "0 (silent) to 1 (as recorded; default)")
      ->option_text("V")
      ->check(CLI::Range(0.0, 1.0));
  command->add_option("--device", o->device, "the sound output (see --list-devices)")
      ->option_text("NAME");
  command->add_flag("--list-devices", o->listDevices, "name the sound outputs and exit");
  command->callback([&globals, &status, o] {
    applyEngineOutput(globals);
    if (o->listDevices) {
      status = listDevices();
      return;
    }
    if (o->file.empty()) {
      printError("play needs a FILE (or --list-devices)");
      status = ExitUsage;
      return;
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    status = play(*o, globals.quiet);
    // Default signal handling returns once play() is over.
    action.sa_handler = SIG_DFL;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  });
}

CommandRegistration registration(70, &registerPlay);

}  // namespace
}  // namespace vexa::cli
