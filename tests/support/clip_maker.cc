/*
 * Builds small media clips by running ffmpeg on its synthetic sources. Each maker puts together an
 * argument list and hands it to runFfmpeg, which runs it through runCommand and then checks the
 * file written. Failures travel up as a nonzero status, then false, then an empty path. Helper
 * inputs such as the subtitle, the cover and the unrotated clip are written to the same folder and
 * stay there.
 */
#include "support/clip_maker.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

extern char** environ;

namespace vexa::test {
namespace {

// Returns the exit status, or -1 when the pipe or the start failed or a signal ended the command.
// With `output` set, standard output is appended to it and standard error goes where the caller's
// goes; with null, both are read and dropped.
int runCommand(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> cargs;
  for (const auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
  cargs.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (!output) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  pid_t pid;
  int rc = posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its write end, or read() below would never see the end of the
  // output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::array<char, 4096> buffer;
  ssize_t n;
  // The pipe is drained before waitpid, since a child blocked on a full pipe would never exit.
  while ((n = read(fds[0], buffer.data(), buffer.size())) > 0) {
    if (output) output->append(buffer.data(), static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool nonEmptyFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

// `output` is only checked, not added to the command, so callers must also name it in `args`. The
// buffer is passed to keep ffmpeg's error messages on the test's own standard error.
bool runFfmpeg(const std::vector<std::string>& args, const std::string& output) {
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string ignored;
  return runCommand(argv, &ignored) == 0 && nonEmptyFile(output);
}

std::string makeMp4H264Aac(const std::string& dir, const std::string& name, double seconds) {
  std::string out = dir + "/" + name;
  std::string t = std::to_string(seconds);
  bool ok = runFfmpeg(
      {"-f",       "lavfi",   "-i",        "testsrc2=size=320x240:rate=25:duration=" + t,
       "-f",       "lavfi",   "-i",        "sine=frequency=440:sample_rate=44100:duration=" + t,
       "-c:v",     "libx264", "-preset",   "ultrafast",
       "-pix_fmt", "yuv420p", "-c:a",      "aac",
       "-b:a",     "96k",     "-shortest", out},
      out);
  return ok ? out : std::string();
}

// The explicit maps fix the stream order as video, two audio, subtitle; by default ffmpeg would
// take just one audio stream. "ger" and "fre" are the bibliographic ISO 639-2 codes for what is
// also written "deu" and "fra". If the subtitle file cannot be written, ffmpeg fails on the
// missing input and the result is "".
std::string makeMkvTwoAudioAndSubtitle(const std::string& dir, const std::string& name) {
  std::string srt = dir + "/subs-for-" + name + ".srt";
  if (FILE* f = std::fopen(srt.c_str(), "w")) {
    std::fputs("1\n00:00:00,000 --> 00:00:01,500\nHello\n\n", f);
    std::fclose(f);
  }
  std::string out = dir + "/" + name;
  bool ok = runFfmpeg({"-f",
                       "lavfi",
                       "-i",
                       "testsrc2=size=320x240:rate=25:duration=2",
                       "-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=440:duration=2",
                       "-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=660:duration=2",
                       "-i",
                       srt,
                       "-map",
                       "0:v",
                       "-map",
                       "1:a",
                       "-map",
                       "2:a",
                       "-map",
                       "3:s",
                       "-c:v",
                       "libx264",
                       "-preset",
                       "ultrafast",
                       "-pix_fmt",
                       "yuv420p",
                       "-c:a",
                       "aac",
                       "-c:s",
                       "srt",
                       "-metadata:s:a:0",
                       "language=eng",
                       "-metadata:s:a:1",
                       "language=ger",
                       "-metadata:s:s:0",
                       "language=fre",
                       out},
                      out);
  return ok ? out : std::string();
}

// Two runs: the first draws a single frame as a JPEG, the second adds it to the audio as a video
// stream marked attached_pic, which makes it cover art rather than a playable track.
std::string makeMp3WithCover(const std::string& dir, const std::string& name) {
  std::string cover = dir + "/cover-for-" + name + ".jpg";
  if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x64:duration=1", "-frames:v", "1", cover},
                 cover)) {
    return std::string();
  }
  std::string out = dir + "/" + name;
  bool ok = runFfmpeg({"-f",
                       "lavfi",
                       "-i",
                       "sine=frequency=440:duration=2",
                       "-i",
                       cover,
                       "-map",
                       "0:a",
                       "-map",
                       "1:v",
                       "-c:a",
                       "libmp3lame",
                       "-b:a",
                       "128k",
                       "-c:v",
                       "mjpeg",
                       "-disposition:v",
                       "attached_pic",
                       "-id3v2_version",
                       "3",
                       "-metadata",
                       "title=Test Song",
                       "-metadata",
                       "artist=Vexa",
                       "-metadata",
                       "album=Fixtures",
                       out},
                      out);
  return ok ? out : std::string();
}

// The streams are copied, not encoded again, so the frames stay as they were and only the rotation
// information changes.
std::string makeRotatedMp4(const std::string& dir, int degrees, const std::string& name) {
  std::string plain = dir + "/unrotated-for-" + name;
  if (makeMp4H264Aac(dir, "unrotated-for-" + name).empty()) return std::string();
  std::string out = dir + "/" + name;
  // The mp4 muxer turns the "rotate" tag into a display matrix.
  bool ok = runFfmpeg(
      {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(degrees), out},
      out);
  return ok ? out : std::string();
}

// The sine source is mono, so "-ac 2" makes it stereo. At 44100 Hz, 2 channels and 2 bytes per
// sample, two seconds hold 352800 bytes of samples.
std::string makeWav(const std::string& dir, const std::string& name, double seconds) {
  std::string out = dir + "/" + name;
  bool ok = runFfmpeg({"-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
                       "-ac", "2", "-c:a", "pcm_s16le", out},
                      out);
  return ok ? out : std::string();
}

// Output of a command that exits nonzero is thrown away; "" can also mean that it succeeded and
// printed nothing.
std::string captureOutput(const std::vector<std::string>& argv) {
  std::string output;
  return runCommand(argv, &output) == 0 ? output : std::string();
}

}  // namespace vexa::test
