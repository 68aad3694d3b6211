#include "conversion/tone_map.h"

#include <cctype>

#include "base/diagnostics.h"
#include "media/text_helpers.h"

namespace vexa {

namespace {

// The -pix_fmt value of the stream's arguments, "" when they give none.
std::string writtenPixelFormat(const std::vector<std::string>& args, size_t first, int index) {
  const std::string option = formatString("-pix_fmt:%d", index);
  for (size_t i = first; i + 1 < args.size(); ++i) {
    if (args[i] == option || args[i] == "-pix_fmt") return args[i + 1];
  }
  return "";
}

// Planar YUV formats of more than 8 bits name their depth ("yuv420p10le").
bool eightBit(const std::string& pixelFormat) {
  return !pixelFormat.empty() && pixelFormat.find("p10") == std::string::npos &&
         pixelFormat.find("p12") == std::string::npos &&
         pixelFormat.find("p16") == std::string::npos;
}

// BT.2020 primaries: mediainfo's "BT.2020", ffmpeg's "bt2020".
bool widePrimaries(VXVideoInfo& video) {
  if (!video.hasProperty("primaries")) return false;
  std::string name;
  for (char c : video.getStringValue("primaries")) {
    if (c != '.') name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return name.starts_with("bt2020");
}

}  // namespace

std::string hdrTransfer(VXVideoInfo& video) {
  if (!video.hasProperty("transfer")) return "";
  std::string transfer = video.getStringValue("transfer");
  // mediainfo: "PQ", "HLG"; ffmpeg: "smpte2084", "arib-std-b67".
  if (matchName(transfer, "PQ") || matchName(transfer, "smpte2084")) return "PQ";
  if (matchName(transfer, "HLG") || matchName(transfer, "arib-std-b67")) return "HLG";
  return "";
}

std::string addToneMap(VXVideoInfo& video, std::vector<std::string>& args, size_t first,
                       int index) {
  const std::string transfer = hdrTransfer(video);
  const bool wide = widePrimaries(video);
  if ((transfer.empty() && !wide) || !eightBit(writtenPixelFormat(args, first, index))) return "";
  // HDR: to linear light in floating point, BT.709 primaries, the
  // highlights compressed (hable, colours kept: desat=0), then BT.709
  // limited range. The source's own description is named, as not every
  // decoder passes it with the frames. BT.2020 SDR shares BT.709's
  // transfer curve and needs only its primaries and matrix converted.
  const std::string chain =
      transfer.empty()
          ? std::string(
                "zscale=pin=bt2020:min=bt2020nc:tin=bt709:p=bt709:m=bt709:t=bt709:r=tv,"
                "format=yuv420p")
          : formatString(
                "zscale=tin=%s:pin=bt2020:min=bt2020nc:t=linear:npl=100,"
                "format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
                "zscale=t=bt709:m=bt709:r=tv,format=yuv420p",
                transfer == "PQ" ? "smpte2084" : "arib-std-b67");
  bool merged = false;
  for (size_t i = first; i + 1 < args.size() && !merged; ++i) {
    if (args[i] == "-vf") {
      args[i + 1] += "," + chain;
      merged = true;
    }
  }
  if (!merged) args.insert(args.end(), {"-vf", chain});
  for (const char* option : {"-color_primaries", "-color_trc", "-colorspace"}) {
    args.push_back(formatString("%s:%d", option, index));
    args.push_back("bt709");
  }
  return transfer.empty() ? ", its BT.2020 colours converted to BT.709"
                          : ", tone-mapped from HDR (" + transfer + ") to SDR BT.709";
}

}  // namespace vexa
