// RIRivodev: makes an intermediate QuickTime movie that ffmpeg converts
// further, or a still image of a media file, by running ffmpeg.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "RIRivodev/source_duration.h"
#include "common/ffmpeg_process.h"
#include "common/tool_args.h"
#include "common/tool_main.h"

namespace vexa::tools {
namespace {

constexpr char kTool[] = "RIRivodev";

constexpr char kHelp[] =
    "Usage: RIRivodev convert [-t SECONDS] -i SOURCE [-s WxH -r RATE] MOVIE\n"
    "       RIRivodev thumbnail [-w W -h H] -i SOURCE OUT\n"
    "\n"
    "convert    writes the QuickTime movie MOVIE from SOURCE: every video stream\n"
    "           as H.264 and every audio stream as 16-bit PCM, each kind in the\n"
    "           source's order. Prints \"Completed <n>%\" lines, the last one\n"
    "           \"Completed 100%\".\n"
    "  -t SECONDS   convert only the first SECONDS of SOURCE\n"
    "  -s WxH       scale the video to W by H (odd sides are rounded down to even;\n"
    "               0x0 keeps the source's size)\n"
    "  -r RATE      video frame rate, e.g. 25, 29.97 or 30000/1001\n"
    "\n"
    "thumbnail  writes one still image of SOURCE, about one second in (at the\n"
    "           start of clips shorter than two seconds). OUT's extension picks\n"
    "           the format: .jpg/.jpeg, .png, .tif/.tiff or .bmp.\n"
    "  -w W, -h H   scale the image to W by H (one alone keeps the aspect)\n"
    "\n"
    "The last argument is always the file to write. Exits 0 on success;\n"
    "otherwise prints one line on stderr, removes the output and exits non-zero.\n";

// The source must open as media; its length (0 when unknown) scales the
// progress and places the thumbnail.
double requireMedia(const std::string& source) {
  // Runs before libavformat opens the source, so an unreadable path is reported apart from a file
  // that is not media.
  requireReadable(source);
  std::optional<double> duration = sourceDuration(source);
  // This tests whether there is a value, not whether it is zero: a source of unknown length gives
  // 0.0 and passes.
  if (!duration) throw ToolFailure("cannot read " + source + " as media");
  return *duration;
}

// libx264 with 4:2:0 chroma needs even sides.
int evenSide(int side) { return std::max(2, side - side % 2); }

// Parses the options, then builds one ffmpeg command line whose order matters: what follows -i
// applies to the output. MOVIE is taken off the end first, and the cursor gets argc - 1 so that it
// is not read as an option. In "RIRivodev convert -i a.avi out.mov" argc is 5, MOVIE is argv[4]
// and the options are argv[2] and argv[3].
int convert(int argc, char** argv) {
  // With argc 2 the last argument would be the word "convert" itself.
  if (argc < 3) throw UsageError("missing MOVIE");
  std::string movie = argv[argc - 1];
  // Without -s the source's size is kept but rounded down to even sides, so a width of 853 becomes
  // trunc(426.5)*2 = 852.
  std::string source, scale = "scale=trunc(iw/2)*2:trunc(ih/2)*2";
  double limit = 0;
  std::optional<std::string> rate;
  for (ArgCursor args(argc - 1, argv, 2); !args.done();) {
    std::string option = args.take();
    if (option == "-t") {
      limit = parsePositiveNumber(option, args.value(option));
    } else if (option == "-i") {
      source = args.value(option);
    } else if (option == "-s") {
      auto [w, h] = parseSize(option, args.value(option));
      // 0x0 leaves the default filter in place. Otherwise 853x481 becomes 852:480, and a side of 1
      // becomes 2.
      if (w > 0) scale = "scale=" + std::to_string(evenSide(w)) + ":" + std::to_string(evenSide(h));
    } else if (option == "-r") {
      rate = args.value(option);
      // A rational ("24000/1001") keeps NTSC rates exact.
      size_t slash = rate->find('/');
      // Only checks the text; ffmpeg gets the rate as it was typed. Without a slash substr()
      // returns the whole string, and "30000/1001" is checked as 30000 and then 1001.
      parsePositiveNumber(option, rate->substr(0, slash));
      if (slash != std::string::npos) parsePositiveNumber(option, rate->substr(slash + 1));
    } else {
      throw UsageError("unknown option \"" + option + "\"");
    }
  }
  if (source.empty()) throw UsageError("missing -i SOURCE");
  double duration = requireMedia(source);
  // The length that counts as 100%: the limit if it is shorter than the source or the source's
  // length is unknown. With a 12 second source, -t 5 gives 5 and -t 20 gives 12. It stays 0 when
  // neither is known.
  double total = limit > 0 && (duration <= 0 || limit < duration) ? limit : duration;

  std::vector<std::string> ffargs = {"-i", ffmpegUrl(source)};
  if (limit > 0) ffargs.insert(ffargs.end(), {"-t", std::to_string(limit)});
  // The engine addresses the movie's streams as the source's (n-th video,
  // n-th audio), so every stream of both kinds is kept, in order.
  ffargs.insert(ffargs.end(), {"-map", "0:v?", "-map", "0:a?", "-c:v", "libx264", "-preset",
                               "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p", "-vf", scale});
  // Placed after -i, -r sets the output's frame rate by repeating or dropping frames; before -i it
  // would change how the input is timed.
  if (rate) ffargs.insert(ffargs.end(), {"-r", *rate});
  // "-f mov" fixes the container whatever MOVIE's extension is.
  ffargs.insert(ffargs.end(), {"-c:a", "pcm_s16le", "-f", "mov", ffmpegUrl(movie)});

  // Starts at -1 so that 0% is printed too; after that a line appears only when the whole percent
  // changes.
  int shown = -1;
  int status = runEncode(kTool, ffargs, movie, [&](double seconds) {
    // Without a known length there is nothing to divide by, so no percentages are shown until the
    // final 100.
    if (total <= 0) return;
    // 100 only once the movie is complete.
    int percent = std::clamp(static_cast<int>(std::floor(seconds / total * 100)), 0, 99);
    if (percent != shown) printPercentProgress(shown = percent);
  });
  // Depends on the exit status alone, so a failed run never prints 100, and a successful one does
  // even when the length was unknown.
  if (status == kExitSuccess) printPercentProgress(100);
  return status;
}

// Maps OUT's extension to the name of an ffmpeg encoder; JPEG files come from "mjpeg".
std::string imageEncoder(const std::string& out) {
  std::string ext = lowerExtension(out);
  if (ext == "jpg" || ext == "jpeg") return "mjpeg";
  if (ext == "png") return "png";
  if (ext == "tif" || ext == "tiff") return "tiff";
  if (ext == "bmp") return "bmp";
  throw UsageError("output " + out + " must end in .jpg, .jpeg, .png, .tif, .tiff or .bmp");
}

int thumbnail(int argc, char** argv) {
  if (argc < 3) throw UsageError("missing OUT");
  std::string out = argv[argc - 1];
  std::string source;
  // -1 is also what ffmpeg's scale filter takes as "keep the aspect", so "-w 320" alone becomes
  // scale=320:-1.
  long width = -1, height = -1;
  for (ArgCursor args(argc - 1, argv, 2); !args.done();) {
    std::string option = args.take();
    if (option == "-w") {
      width = parsePositiveInteger(option, args.value(option));
    } else if (option == "-h") {
      height = parsePositiveInteger(option, args.value(option));
    } else if (option == "-i") {
      source = args.value(option);
    } else {
      throw UsageError("unknown option \"" + option + "\"");
    }
  }
  if (source.empty()) throw UsageError("missing -i SOURCE");
  // Chosen before the source is opened, so a wrong extension is reported as a usage error first.
  std::string encoder = imageEncoder(out);
  double duration = requireMedia(source);

  std::vector<std::string> ffargs;
  // Before -i, -ss seeks in the input. A 1.5 second clip, or one of unknown length (0), is read
  // from its start, where a seek could pass the last frame.
  if (duration >= 2) ffargs.insert(ffargs.end(), {"-ss", "1"});
  ffargs.insert(ffargs.end(), {"-i", ffmpegUrl(source), "-map", "0:v:0", "-frames:v", "1"});
  if (width > 0 || height > 0) {
    ffargs.insert(ffargs.end(),
                  {"-vf", "scale=" + std::to_string(width) + ":" + std::to_string(height)});
  }
  // -update makes the image muxer take the name as it stands ("%d" in it is
  // not a frame-number pattern).
  ffargs.insert(ffargs.end(), {"-c:v", encoder, "-update", "1", "-f", "image2", ffmpegUrl(out)});
  // A single image has no progress to report, hence no callback.
  return runEncode(kTool, ffargs, out, nullptr);
}

int run(int argc, char** argv) {
  std::string command = argc >= 2 ? argv[1] : "";
  if (command == "--help") {
    std::fputs(kHelp, stdout);
    return kExitSuccess;
  }
  if (command == "convert") return convert(argc, argv);
  if (command == "thumbnail") return thumbnail(argc, argv);
  throw UsageError(command.empty() ? "missing command (convert or thumbnail)"
                                   : "unknown command \"" + command + "\"");
}

}  // namespace
}  // namespace vexa::tools

int main(int argc, char** argv) {
  // run() catches nothing: UsageError and ToolFailure leave it through this lambda into runTool.
  return vexa::tools::runTool(vexa::tools::kTool, [&] { return vexa::tools::run(argc, argv); });
}
