// ttaenc: encodes a WAV stream (a named pipe or a file) to a TTA file, by
// running ffmpeg.

#include <string>
#include <vector>

#include "common/ffmpeg_process.h"
#include "common/tool_args.h"
#include "common/tool_main.h"

namespace vexa::tools {
namespace {

constexpr char kTool[] = "ttaenc";

constexpr char kHelp[] =
    "Usage: ttaenc [-f DURATION] -e INPUT [-tags FILE [-tags-from-stream]]\n"
    "              [-metadata KEY VALUE]... -o OUTPUT\n"
    "\n"
    "Encodes the WAV stream read from INPUT (a named pipe or a file) to the\n"
    "TTA file OUTPUT.\n"
    "\n"
    "  -f DURATION  expected length in seconds (information only, not used)\n"
    "  -e INPUT     WAV input\n"
    "  -tags FILE   write the tags of the media file FILE\n"
    "  -tags-from-stream\n"
    "               FILE keeps its tags with its first audio stream (Ogg)\n"
    "  -metadata KEY VALUE\n"
    "               tag to write (repeatable), over FILE's; an empty VALUE\n"
    "               removes it\n"
    "  -o OUTPUT    file to write\n"
    "  --help       this text\n";

// Collects the options in any order, then builds one ffmpeg command line. A repeated option
// replaces its earlier value, except -metadata, which adds another tag.
int run(int argc, char** argv) {
  std::string input, output;
  std::vector<std::string> metadata;
  TagSource tags;
  for (ArgCursor args(argc, argv, 1); !args.done();) {
    std::string option = args.take();
    if (option == "--help") {
      // Help is given when the loop reaches it, so an earlier bad option still fails, and in "-o
      // --help" the word is the output's name.
      printSecondsEncoderHelp(kHelp);
      return kExitSuccess;
    } else if (option == "-f") {
      // Not needed: the progress lines report ffmpeg's own output time, and
      // the caller divides them by the length it knows.
      args.value(option);
    } else if (option == "-e") {
      input = args.value(option);
    } else if (option == "-metadata") {
      takeMetadata(args, metadata);
    } else if (option == "-tags") {
      tags.file = args.value(option);
    } else if (option == "-tags-from-stream") {
      tags.fromStream = true;
    } else if (option == "-o") {
      output = args.value(option);
    } else {
      throw UsageError("unknown option \"" + option + "\"");
    }
  }
  // An empty value counts as missing, so -e "" ends here as a usage error.
  if (input.empty()) throw UsageError("missing -e INPUT");
  if (output.empty()) throw UsageError("missing -o OUTPUT");
  requireReadable(input);

  if (!tags.file.empty()) requireReadable(tags.file);
  // The WAV must stay the first input: the mapping below takes the audio from input 0 and the tags
  // from input 1. Forcing the demuxer makes other formats fail instead of being converted.
  std::vector<std::string> ffargs = {"-f", "wav", "-i", ffmpegUrl(input)};
  std::vector<std::string> tagFile = tagInput(tags);
  ffargs.insert(ffargs.end(), tagFile.begin(), tagFile.end());
  // An explicit map turns off ffmpeg's own choice of streams, which could otherwise pick audio
  // from the tag file.
  ffargs.insert(ffargs.end(), {"-map", "0:a:0", "-vn"});
  std::vector<std::string> tagCopy = tagMapping(tags, 1);
  ffargs.insert(ffargs.end(), tagCopy.begin(), tagCopy.end());
  ffargs.insert(ffargs.end(), metadata.begin(), metadata.end());
  // Codec and container are both named, so the output's extension plays no part.
  ffargs.insert(ffargs.end(), {"-c:a", "tta", "-f", "tta", ffmpegUrl(output)});
  return runEncode(kTool, ffargs, output, printSecondsProgress);
}

}  // namespace
}  // namespace vexa::tools

int main(int argc, char** argv) {
  // runTool turns what run throws into the error line and exit status 1 or 2.
  return vexa::tools::runTool(vexa::tools::kTool, [&] { return vexa::tools::run(argc, argv); });
}
