// The player's conversion of a file it cannot play directly: read, match
// for the destination "wav", convert into a folder of its own, one step per
// delegate call of the facade.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/audio_player_impl.h"
#include "vexa/converter_delegate.h"

namespace vexa {

class PlayerConversion : public ConverterDelegate {
 public:
  PlayerConversion(std::shared_ptr<VexaAudioPlayer::Impl> player, uint64_t load)
      : player(std::move(player)), load(load) {}
  // The facade goes with its delegate, once its last thread is done.
  ~PlayerConversion() override { player->chainGone(); }

  void finishedReadWithError(ConverterInterface& converter, const ConverterError* error) override;
  void finishedMatchWithError(ConverterInterface& converter, const ConverterError* error) override;
  void finishedConversionWithError(ConverterInterface& converter,
                                   const ConverterError* error) override;

 private:
  const std::shared_ptr<VexaAudioPlayer::Impl> player;
  const uint64_t load;
  std::string folder;  // written by the match step, read by the conversion step after it
};

}  // namespace vexa
