// ca_convert: encodes a WAV stream (a named pipe or a file) to AAC or ALAC in
// an .m4a or .caf file, by running ffmpeg.

#include <string>
#include <vector>

#include "common/ffmpeg_process.h"
#include "common/tool_args.h"
#include "common/tool_main.h"

namespace vexa::tools {
namespace {

constexpr char kTool[] = "ca_convert";

constexpr char kHelp[] =
    "Usage: ca_convert INPUT [-tags FILE [-tags-from-stream]] [-metadata KEY VALUE]...\n"
    "                  [-d aac|alac] [-b BITS] [-s RATE] [-c N] [-language CODE]\n"
    "                  [-cover FILE] [-faststart] -o OUTPUT\n"
    "\n"
    "Encodes the WAV stream read from INPUT (a named pipe or a file) to OUTPUT.\n"
    "The container follows OUTPUT's extension: .m4a (MPEG-4 audio, AAC or\n"
    "ALAC) or .caf (ALAC only).\n"
    "\n"
    "  -tags FILE           write the tags of the media file FILE\n"
    "  -tags-from-stream    FILE keeps its tags with its first audio stream (Ogg)\n"
    "  -metadata KEY VALUE  tag to write (repeatable), over FILE's; an empty\n"
    "                       VALUE removes it\n"
    "  -d FORMAT            aac (default) or alac\n"
    "  -b BITS              AAC bit rate in bits per second (ignored for alac)\n"
    "  -s RATE              output sample rate in Hz (default: the input's)\n"
    "  -c N                 output channel count (default: the input's)\n"
    "                       -b, -s and -c given as 0 keep the default\n"
    "  -language CODE       the audio's language (ISO 639-2, such as eng)\n"
    "  -cover FILE          .m4a: cover art, the picture of FILE (its first video\n"
    "                       stream, as an mp3's attached picture)\n"
    "  -faststart           .m4a: the index before the audio data\n"
    "  -o OUTPUT            file to write\n"
    "  --help               this text\n";

// Reads all options first, checks how they fit together, then builds ffmpeg's arguments in the
// order ffmpeg needs: inputs, output options, output name. Bad usage and unreadable files throw
// before ffmpeg is started.
int run(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--help") {
    printSecondsEncoderHelp(kHelp);
    return kExitSuccess;
  }
  // The input always comes first, so a name beginning with "-" stays a name.
  if (argc < 2) throw UsageError("missing INPUT");
  std::string input = argv[1];
  // Holds ready-made ffmpeg arguments, two entries for each tag, so it can be appended below as it
  // is.
  std::vector<std::string> metadata;
  std::string format = "aac", output, cover, language;
  TagSource tags;
  // 0 means "not given" and "keep the default" alike; the matching ffmpeg option is then left out.
  long bits = 0, rate = 0, channels = 0;
  bool fastStart = false;
  for (ArgCursor args(argc, argv, 2); !args.done();) {
    std::string option = args.take();
    if (option == "-metadata") {
      takeMetadata(args, metadata);
    } else if (option == "-tags") {
      tags.file = args.value(option);
    } else if (option == "-tags-from-stream") {
      tags.fromStream = true;
    } else if (option == "-language") {
      language = args.value(option);
    } else if (option == "-d") {
      format = args.value(option);
      // The accepted words are also ffmpeg's encoder names, and the value is passed unchanged to
      // -c:a below.
      if (format != "aac" && format != "alac") {
        throw UsageError("option -d needs aac or alac, not \"" + format + "\"");
      }
    } else if (option == "-b") {
      bits = parseCount(option, args.value(option));
    } else if (option == "-s") {
      rate = parseCount(option, args.value(option));
    } else if (option == "-c") {
      channels = parseCount(option, args.value(option));
    } else if (option == "-cover") {
      cover = args.value(option);
    } else if (option == "-faststart") {
      fastStart = true;
    } else if (option == "-o") {
      output = args.value(option);
    } else {
      throw UsageError("unknown option \"" + option + "\"");
    }
  }
  if (output.empty()) throw UsageError("missing -o OUTPUT");
  std::string ext = lowerExtension(output);
  // "Song.M4A" gives "m4a" and so the muxer "ipod"; "song.wav" or a name without extension gives
  // "" and is refused.
  std::string muxer = ext == "m4a" ? "ipod" : ext == "caf" ? "caf" : "";
  if (muxer.empty()) {
    throw UsageError("output " + output + " must end in .m4a or .caf");
  }
  // Checked after the loop because -d and -o may come in either order. As aac is the default, a
  // .caf output without -d alac ends here too.
  if (muxer == "caf" && format == "aac") {
    throw UsageError("AAC cannot be written to .caf (use -d alac or an .m4a output)");
  }
  requireReadable(input);

  // Forcing the WAV demuxer: a pipe cannot be probed twice, and anything
  // else is a caller's mistake that should fail plainly.
  std::vector<std::string> ffargs = {"-f", "wav", "-i", ffmpegUrl(input)};
  // For a .caf output the cover is ignored without an error, and its file is not even checked.
  const bool withCover = !cover.empty() && muxer == "ipod";
  if (withCover) {
    requireReadable(cover);
    ffargs.insert(ffargs.end(), {"-i", ffmpegUrl(cover)});
  }
  if (!tags.file.empty()) requireReadable(tags.file);
  // The tag file has to be added after the WAV and the cover, because ffmpeg numbers inputs in the
  // order they are given and the mappings below rely on those numbers.
  std::vector<std::string> tagFile = tagInput(tags);
  ffargs.insert(ffargs.end(), tagFile.begin(), tagFile.end());
  // The picture is copied without re-encoding, and the attached_pic disposition marks it as cover
  // art rather than an ordinary video track.
  if (withCover) {
    ffargs.insert(ffargs.end(), {"-map", "0:a:0", "-map", "1:v:0", "-c:v", "copy",
                                 "-disposition:v:0", "attached_pic"});
  } else {
    ffargs.insert(ffargs.end(), {"-map", "0:a:0", "-vn"});
  }
  // The WAV is input 0. With a cover as input 1 the tag file is input 2; without one it is input
  // 1. A wrong index would copy the tags of another input or make ffmpeg fail.
  std::vector<std::string> tagCopy = tagMapping(tags, withCover ? 2 : 1);
  ffargs.insert(ffargs.end(), tagCopy.begin(), tagCopy.end());
  ffargs.insert(ffargs.end(), metadata.begin(), metadata.end());
  // The language belongs to the audio stream, not to the file as a whole, hence the stream
  // specifier s:a:0.
  if (!language.empty()) ffargs.insert(ffargs.end(), {"-metadata:s:a:0", "language=" + language});
  ffargs.insert(ffargs.end(), {"-c:a", format});
  if (format == "aac" && bits > 0) ffargs.insert(ffargs.end(), {"-b:a", std::to_string(bits)});
  if (rate > 0) ffargs.insert(ffargs.end(), {"-ar", std::to_string(rate)});
  if (channels > 0) ffargs.insert(ffargs.end(), {"-ac", std::to_string(channels)});
  // Only the MP4 family of muxers knows this flag, so it is dropped for .caf.
  if (fastStart && muxer == "ipod") ffargs.insert(ffargs.end(), {"-movflags", "+faststart"});
  // The output comes last because ffmpeg applies options to the next file named after them. Naming
  // the muxer keeps ffmpeg from choosing one by the extension.
  ffargs.insert(ffargs.end(), {"-f", muxer, ffmpegUrl(output)});

  // The plain path goes along beside the "file:" form in ffargs, since runEncode may have to
  // remove that file after a failure.
  return runEncode(kTool, ffargs, output, printSecondsProgress);
}

}  // namespace
}  // namespace vexa::tools

int main(int argc, char** argv) {
  // The body runs inside runTool so that the exceptions thrown by run become an error line and an
  // exit status.
  return vexa::tools::runTool(vexa::tools::kTool, [&] { return vexa::tools::run(argc, argv); });
}
