/*
 * Runs a conversion as a chain of callbacks, each starting the next step. An error ends the chain,
 * and the first two steps also end it when their load is no longer current. Each ending goes
 * through chainEnded with the load number, which tells the player which load it concerns.
 */
#include "audio/player_conversion.h"

#include <unistd.h>

#include "facade/output_naming.h"
#include "task/run_task.h"

namespace vexa {
namespace {

constexpr const char* kDestination = "wav";
constexpr const char* kBaseName = "playfile";
constexpr double kLimitSeconds = 600.0;

// A reason that is present but empty is still used; the domain stands in only when there is none.
std::string reasonOf(const ConverterError& error) { return error.reason.value_or(error.domain); }

}  // namespace

void PlayerConversion::finishedReadWithError(ConverterInterface& converter,
                                             const ConverterError* error) {
  if (error) return player->chainEnded(load, "", "", reasonOf(*error));
  if (!player->isCurrent(load)) return player->chainEnded(load, "", "", "");
  converter.startMatch(kDestination);
}

void PlayerConversion::finishedMatchWithError(ConverterInterface& converter,
                                              const ConverterError* error) {
  if (error) return player->chainEnded(load, "", "", reasonOf(*error));
  if (!player->isCurrent(load)) return player->chainEnded(load, "", "", "");
  // A folder of this conversion's own: other players, in this process or
  // another, convert into theirs.
  std::string temp = VXRunTask::tempDirectory();
  folder = makeConversionFolder(temp);
  if (folder.empty()) {
    return player->chainEnded(load, "", "",
                              "no folder for the converted file can be made in " + temp);
  }
  ::unlink((folder + "/" + kBaseName + ".wav").c_str());
  converter.setLimit(kLimitSeconds);
  converter.setOverride(std::string("2"), "channels");
  converter.startConversion(folder, kBaseName);
  player->conversionStarted(load, converter);
}

void PlayerConversion::finishedConversionWithError(ConverterInterface& converter,
                                                   const ConverterError* error) {
  std::string failure;
  if (error) {
    std::string why = converter.errorString();
    // The converter's own text comes first, then the error's reason, then its domain.
    failure = "the conversion for playing failed (" + (why.empty() ? reasonOf(*error) : why) + ")";
  }
  // The folder is handed over even on failure, and without asking isCurrent, so the player learns
  // of it for an outdated load too.
  player->chainEnded(load, folder, converter.getFinalFile(), failure);
}

}  // namespace vexa
