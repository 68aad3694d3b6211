// Generates small media files with the real ffmpeg (lavfi sources), for
// integration tests.
#pragma once

#include <string>
#include <vector>

namespace vexa::test {

// Runs ffmpeg with `args` (after "-hide_banner -loglevel error -y") and
// returns true when it exited 0 and `output` exists and is not empty.
bool runFfmpeg(const std::vector<std::string>& args, const std::string& output);

// Common clips; each returns the path written, "" on failure. Two seconds
// unless said otherwise.
std::string makeMp4H264Aac(const std::string& dir, const std::string& name = "clip.mp4",
                           double seconds = 2.0);
std::string makeMkvTwoAudioAndSubtitle(const std::string& dir,
                                       const std::string& name = "clip.mkv");
std::string makeMp3WithCover(const std::string& dir, const std::string& name = "song.mp3");
std::string makeRotatedMp4(const std::string& dir, int degrees,
                           const std::string& name = "rotated.mp4");
std::string makeWav(const std::string& dir, const std::string& name = "tone.wav",
                    double seconds = 2.0);

// Runs a command (no shell) and returns its standard output; "" on failure.
std::string captureOutput(const std::vector<std::string>& argv);

}  // namespace vexa::test
