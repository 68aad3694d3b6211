/*
 * Binds the shared conversion flags to a ConversionOptions, then flattens that into (name, value)
 * pairs. The check and the hand-over to the converter both read the same pairs, so what was
 * checked is what gets set. The settings file's quality stays outside the pairs and is checked and
 * applied separately, only when --quality is empty. The flags have to be registered before
 * parsing, and the check has to pass before the values are applied.
 */
#include "cli/conversion_options.h"

#include <optional>

#include "cli/command.h"
#include "cli/destination_code.h"
#include "cli/exit_status.h"

namespace vexa::cli {

// CLI11 keeps references to the fields of `o` and writes to them while parsing, so `o` must
// outlive the parse.
void addConversionOptions(CLI::App& command, ConversionOptions& o) {
  command
      .add_option("--quality", o.quality,
                  "picture quality: a level, or a number on the encoder's scale (see vexa "
                  "destinations DEST)")
      ->option_text("LEVEL|NUMBER");
  command.add_option("--speed", o.speed, "encoder speed: fast, medium or slow")
      ->option_text("SPEED");
  command.add_option("--max-size", o.maxSize, "fit the picture into a box, never enlarged")
      ->option_text("WxH|HEIGHT");
  command.add_option("--audio-bitrate", o.audioBitrate, "bit rate of converted audio")
      ->option_text("RATE");
  command
      .add_option("--video-bitrate", o.videoBitrate,
                  "average bit rate of the video, in two passes (re-encodes the video)")
      ->option_text("RATE");
  command
      .add_option("--target-size", o.targetSize,
                  "size of the whole output, such as 700M or 4.7G (re-encodes the video in two "
                  "passes)")
      ->option_text("SIZE");
  command.add_flag("--copy-when-fit", o.copyWhenFit,
                   "copy a fit video stream even when --quality or --speed is given");
  command.add_option("--param", o.params, "set a parameter of the destination (repeatable)")
      ->option_text("NAME=VALUE");
  // Hidden: how a job records the quality of its adder's settings file,
  // which its worker and its plan then take as that file's.
  command.add_option("--standing-quality", o.standingQuality)->group("");
}

std::vector<std::pair<std::string, std::string>> givenParameters(const ConversionOptions& o) {
  std::vector<std::pair<std::string, std::string>> given;
  // The pairs refer to the fields of `o` rather than copying them. Their order is the order of the
  // result, and --param entries follow, so "--speed fast --param speed=slow" yields speed twice,
  // slow last.
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string&>{"quality", o.quality},
        {"speed", o.speed},
        {"max-size", o.maxSize},
        {"audio-bitrate", o.audioBitrate},
        {"video-bitrate", o.videoBitrate},
        {"target-size", o.targetSize}}) {
    // An empty value counts as not given, so --quality "" adds nothing.
    if (!value.empty()) given.emplace_back(name, value);
  }
  if (o.copyWhenFit) given.emplace_back("copy-when-fit", "1");
  for (const std::string& text : o.params) {
    // Splits at the first '=' only: "a=b=c" gives the name "a" and the value "b=c", and "a=" gives
    // "a" with an empty value.
    size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
      given.emplace_back(text, "");  // reported by the check
    } else {
      given.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  return given;
}

std::optional<std::string> conversionOptionsError(const ConversionOptions& o,
                                                  const std::string& destination) {
  // Runs before the destination is looked up, so a malformed --param is reported even for an
  // unknown destination. Empty text has no '=', which ends the test before front() is called on
  // it.
  for (const std::string& text : o.params) {
    if (text.find('=') == std::string::npos || text.front() == '=') {
      return "--param needs NAME=VALUE: " + text;
    }
  }
  std::optional<std::string> code = catalogueCode(destination);
  // No value means no complaint here, not success of the lookup.
  if (!code) return std::nullopt;
  for (const auto& [name, value] : givenParameters(o)) {
    if (std::optional<std::string> why =
            ConverterInterface::parameterValueError(*code, name, value)) {
      return why;
    }
  }
  // A standing quality is checked only where the destination lists that parameter; elsewhere it
  // raises no error, because the user did not ask for it on this command line.
  std::vector<std::string> takes = ConverterInterface::destinationParameters(*code);
  if (o.quality.empty() && !o.standingQuality.empty() &&
      std::find(takes.begin(), takes.end(), "quality") != takes.end()) {
    if (std::optional<std::string> why =
            ConverterInterface::parameterValueError(*code, "quality", o.standingQuality)) {
      // The prefix points the user to the settings file, as no flag on the command line holds the
      // bad value.
      return "the settings file's " + *why;
    }
  }
  return std::nullopt;
}

// `status` is written only on failure; callers stop when the answer is false.
bool checkConversionOptions(const ConversionOptions& o, const std::string& destination,
                            int& status) {
  std::optional<std::string> why = conversionOptionsError(o, destination);
  if (!why) return true;
  printError(*why);
  status = ExitUsage;
  return false;
}

void applyConversionOptions(ConverterInterface& f, const ConversionOptions& o) {
  // setParameter takes the value first and the name second, the reverse of the pair. Both are
  // strings, so a swap would still compile.
  for (const auto& [name, value] : givenParameters(o)) f.setParameter(value, name);
  if (o.quality.empty() && !o.standingQuality.empty()) {
    // Uses a call of its own because a standing quality must not make a copied stream be
    // re-encoded, which an explicit --quality may do.
    f.setStandingParameter(o.standingQuality, "quality");
  }
}

}  // namespace vexa::cli
