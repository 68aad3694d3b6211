// What an output stream will be, read back from the arguments built for it:
// the one place that knows every template's options, so the plan a person
// reads says what ffmpeg is really told.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/diagnostics.h"
#include "conversion/quantities.h"
#include "conversion/conversion.h"

namespace vexa {

namespace {

// "25", "24000/1001"; 0 when it is neither.
double frameRateValue(const std::string& text) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (*end == '/') {
    double den = std::strtod(end + 1, &end);
    value = den > 0 ? value / den : 0;
  }
  return *end == '\0' && std::isfinite(value) ? value : 0;
}

// The purpose of one ffmpeg filter as a person names it; "" for the ones
// the plan shows otherwise (scaling is the size) or that only convert
// pixel formats.
std::string filterPurpose(const std::string& filter) {
  std::string name = filter.substr(0, filter.find('='));
  if (name == "yadif" || name == "bwdif" || name == "w3fdif" || name == "estdif") {
    return "deinterlace";
  }
  if (name == "zscale" || name == "tonemap") return "tone-map";
  if (name == "transpose" || name == "hflip" || name == "vflip" || name == "rotate")
    return "rotate";
  if (name == "scale" || name == "format" || name == "setsar" || name == "null") return "";
  return name;
}

// The option `name` for this output stream: "-b:1", or the kind's form
// "-b:a"/"-b:v", or the bare option.
bool isOption(const std::string& arg, const std::string& name, int output) {
  return arg == name || arg == formatString("%s:%d", name.c_str(), output) || arg == name + ":v" ||
         arg == name + ":a";
}

}  // namespace

void describeWrittenStream(const std::vector<std::string>& args, size_t first, int output,
                           VXStreamDecision& d) {
  for (size_t i = first; i + 1 < args.size(); ++i) {
    const std::string& option = args[i];
    const std::string& value = args[i + 1];
    const bool video = d.kind == "video";
    if (video && isOption(option, "-s", output)) {
      d.size = value;
    } else if (video && isOption(option, "-r", output)) {
      if (double fps = frameRateValue(value); fps > 0) d.fps = fps;
    } else if (option == "-crf" || isOption(option, "-crf", output)) {
      d.quality = "CRF " + value;
    } else if (isOption(option, "-q", output) || isOption(option, "-qscale", output)) {
      d.quality = "q " + value;
    } else if (isOption(option, "-b", output) || isOption(option, "-ab", output)) {
      d.bitRate = std::llround(parseBitRate(value).value_or(0));
    } else if (!video && isOption(option, "-ac", output)) {
      d.channels = std::atoi(value.c_str());
    } else if (video && (option == "-vf" || isOption(option, "-filter", output))) {
      size_t start = 0;
      while (start <= value.size()) {
        size_t end = value.find(',', start);
        if (end == std::string::npos) end = value.size();
        std::string purpose = filterPurpose(value.substr(start, end - start));
        if (!purpose.empty() &&
            std::find(d.filters.begin(), d.filters.end(), purpose) == d.filters.end()) {
          d.filters.push_back(purpose);
        }
        start = end + 1;
      }
    }
  }
}

}  // namespace vexa
