/*
 * Turns reported codec names and channel counts into display text, falling back to the given value
 * where no friendlier wording is listed.
 */
#include "cli/codec_names.h"

#include <optional>

#include "vexa/converter_interface.h"

namespace vexa::cli {

// The reported text is first reduced to the definition's name, and only that is looked up in the
// table.
std::string readableCodec(const std::string& reported, int sampleSize) {
  // By the definition's names, so every spelling a reader uses is covered.
  static const struct {
    const char* name;
    const char* readable;
  } kNames[] = {
      {"h264", "H.264"},
      {"hevc", "H.265 (HEVC)"},
      {"mpeg4", "MPEG-4 Part 2"},
      {"mpeg2video", "MPEG-2"},
      {"vp8", "VP8"},
      {"vp9", "VP9"},
      {"av1", "AV1"},
      {"aac", "AAC"},
      {"alac", "Apple Lossless"},
      {"mp2", "MP2"},
      {"mp3", "MP3"},
      {"ac3", "AC-3"},
      {"eac3", "E-AC-3"},
      {"dts", "DTS"},
      {"flac", "FLAC"},
      {"vorbis", "Vorbis"},
      {"opus", "Opus"},
      {"tta", "TTA"},
      {"mov_text", "MP4 timed text"},
      {"subrip", "SubRip"},
      {"ass", "ASS"},
      {"webvtt", "WebVTT"},
      {"dvd_subtitle", "DVD subtitles"},
      {"hdmv_pgs_subtitle", "PGS"},
  };
  std::optional<std::string> name = ConverterInterface::codecNameFor(reported);
  if (!name) return reported;
  // Handled before the table because the text depends on the sample size: 16 gives "PCM 16-bit", 0
  // gives plain "PCM".
  if (*name == "pcm") {
    return sampleSize > 0 ? "PCM " + std::to_string(sampleSize) + "-bit" : std::string("PCM");
  }
  for (const auto& entry : kNames) {
    if (*name == entry.name) return entry.readable;
  }
  // A name the definition knows but the table lacks also comes back as it was reported.
  return reported;
}

// Only the count is known here, so 6 is taken as "5.1", while 3 becomes "3 channels".
std::string channelsText(int channels) {
  switch (channels) {
    case 1:
      return "mono";
    case 2:
      return "stereo";
    case 6:
      return "5.1";
    case 8:
      return "7.1";
    default:
      return std::to_string(channels) + " channels";
  }
}

}  // namespace vexa::cli
