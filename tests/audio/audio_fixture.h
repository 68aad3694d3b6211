// What the player's tests share: SDL's "disk" output, whose file holds the
// samples that reached the device, tone clips made by ffmpeg, a look at a
// tone's frequency, length and loudness, and waiting for notifications.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/clip_maker.h"
#include "support/temp_dir.h"
#include "vexa/audio_player.h"

namespace vexa::test {

constexpr int kRate = 44100;
// lavfi's sine source writes at 1/8 of full scale; "-ac 2" spreads the mono
// tone over both channels 3 dB down.
const double kSineAmplitude = 0.125 / std::sqrt(2.0);

// A `seconds` long sine of `frequency` Hz, stereo, written by ffmpeg with
// `codecArgs` (e.g. {"-c:a", "flac"}) to dir/name; "" on failure.
inline std::string makeTone(const std::string& dir, const std::string& name, double frequency,
                            double seconds, const std::vector<std::string>& codecArgs = {}) {
  std::string out = dir + "/" + name;
  std::vector<std::string> args = {"-f",
                                   "lavfi",
                                   "-i",
                                   "sine=frequency=" + std::to_string(frequency) +
                                       ":sample_rate=" + std::to_string(kRate) +
                                       ":duration=" + std::to_string(seconds),
                                   "-ac",
                                   "2"};
  args.insert(args.end(), codecArgs.begin(), codecArgs.end());
  args.push_back(out);
  return runFfmpeg(args, out) ? out : "";
}

struct Tone {
  double seconds = 0;    // from the first to the last sample that is not silent
  double frequency = 0;  // from the sign changes in between
  double peak = 0;
  double loudSeconds = 0;  // of the samples that are not exactly zero
};

// `rate`: the output's, which is the played file's own.
inline Tone analyse(const std::string& rawFile, int rate = kRate) {
  std::ifstream in(rawFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t frames = bytes.size() / (2 * sizeof(float));
  std::vector<float> left(frames);
  for (size_t i = 0; i < frames; ++i) {
    std::memcpy(&left[i], bytes.data() + i * 2 * sizeof(float), sizeof(float));
  }
  Tone tone;
  auto loud = [](float s) { return std::fabs(s) > 1e-3f; };
  auto first = std::find_if(left.begin(), left.end(), loud);
  if (first == left.end()) return tone;
  auto last = std::find_if(left.rbegin(), left.rend(), loud).base();
  tone.seconds = static_cast<double>(last - first) / rate;
  int changes = 0;
  for (auto it = first + 1; it < last; ++it) {
    if ((*(it - 1) < 0) != (*it < 0)) ++changes;
    tone.peak = std::max(tone.peak, static_cast<double>(std::fabs(*it)));
  }
  // The output's silence is exact zeros; a tone has hardly any.
  long nonZero = std::count_if(first, last, [](float s) { return s != 0.0f; });
  tone.loudSeconds = static_cast<double>(nonZero) / rate;
  tone.frequency = tone.seconds > 0 ? changes / 2.0 / tone.seconds : 0;
  return tone;
}

// Counts each notification of a player and lets a test wait for one.
// Declare it before the player, so that it outlives the player's observers.
class Notifications {
 public:
  void watch(VexaAudioPlayer& player) {
    for (const char* name : {VexaAudioPlayer::kPlayFinished, VexaAudioPlayer::kLoadFinished}) {
      player.addObserver(name, [this, name](VexaAudioPlayer&) {
        std::lock_guard<std::mutex> guard(mutex);
        ++counts[name];
        changed.notify_all();
      });
    }
  }
  // True once `name` has come `count` times; false after a generous wait.
  bool waitFor(const std::string& name, int count = 1) {
    std::unique_lock<std::mutex> guard(mutex);
    return changed.wait_for(guard, std::chrono::seconds(60), [&] { return counts[name] >= count; });
  }
  int count(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex);
    return counts[name];
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, int> counts;
};

// Waits, re-checking every few milliseconds, until `done` holds; false after
// a generous time-out.
template <typename Done>
bool eventually(Done done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Each test plays into its own disk file and converts into its own
// temporary folder. SDL reads these when an output is opened; the tests
// set them before any player exists.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    played = dir.file("played.raw");
    std::filesystem::create_directory(dir.file("tmp"));
    ::setenv("TMPDIR", dir.file("tmp").c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
    fastOutput(true);
  }
  // fast: a buffer of ~23 ms goes out every millisecond; otherwise in real
  // time.
  static void fastOutput(bool fast) {
    if (fast) {
      ::setenv("SDL_DISKAUDIODELAY", "1", 1);
    } else {
      ::unsetenv("SDL_DISKAUDIODELAY");
    }
  }
  // Files left in the private temporary folder.
  std::vector<std::string> leftInTemp() {
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.file("tmp"))) {
      // ThreadSanitizer's runtime has a file of its own there for a moment
      // at start; it is neither the player's nor a sign the player started.
      if (e.path().filename().string().starts_with("tsan.rodata.")) continue;
      if (!e.is_directory()) left.push_back(e.path().string());
    }
    return left;
  }

  TempDir dir;
  std::string played;
};

}  // namespace vexa::test
