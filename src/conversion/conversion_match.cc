// Planning the output streams and finding the first rules entry under which
// the container and every planned video and audio stream match.
#include <algorithm>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "conversion/conversion.h"
#include "conversion/conversion_values.h"

namespace vexa {

namespace {

// Turns the sources' streams into a list of planned output streams, then tries the definition's
// rules entries in order until one accepts the container and each planned video and audio stream.
// The four vectors filled here share one index, the slot number, so they must grow and be cleared
// together. The match methods store the pair that took a slot in streamRules, and matchContainer
// sets containerTarget; both point into the definition's own rules. When no entry fits,
// matchProblem gets a sentence for the user. unplannedReason, logMatch and dump read the state the
// last findConversionMatch left.
void planStream(VXConversion& job, const char* kind, int file, int stream) {
  job.streamTypes.emplace_back(kind);
  job.streamSources.push_back(file);
  job.streamIndexes.push_back(stream);
  job.streamRules.push_back(nullptr);
}

// Tests `pair` against one element and, when it holds, records the name.
bool testPair(VXConversion& job, const VXConversionRulePair& pair, const char* type, VXInfo* info) {
  // A null info comes from streamAt for a position that does not exist, and a pair without a
  // condition never matches; both count as a plain miss.
  if (!info || !pair.from) return false;
  VXConversionValues values(type, info, &job);
  if (!pair.from->test(&values)) return false;
  if (!pair.name.empty()) job.matchedNames.push_back(pair.name);
  return true;
}

// The member pointer selects which list of the media is searched, so one body serves video, audio
// and subtitle streams. An unknown file, a negative index or one past the end gives null, which
// testPair and plannable treat as "no such stream".
template <typename Streams>
VXInfo* streamAt(const VXConversion& job, int file, int stream, Streams VXMediaInfo::*list) {
  VXMediaInfoPtr media = job.movieInfo(file);
  if (!media || stream < 0 || stream >= static_cast<int>((*media.*list).size())) return nullptr;
  return (*media.*list)[stream].get();
}

// The host's chosen streams of one kind that exist and are not excluded, in
// the host's order, each once.
template <typename Streams, typename Excluded>
std::vector<StreamRef> plannable(const std::vector<StreamRef>& chosen, int kind,
                                 Streams VXMediaInfo::*list, const VXConversion& job,
                                 const Excluded& isExcluded) {
  std::vector<StreamRef> streams;
  std::set<std::pair<int, int>> seen;
  for (StreamRef s : chosen) {
    if (!streamAt(job, s.file, s.stream, list) || isExcluded(kind, s.file, s.stream)) continue;
    // insert reports true only for a position not seen before, so choices 0:1, 0:0, 0:1 give 0:1,
    // 0:0.
    if (seen.insert({s.file, s.stream}).second) streams.push_back(s);
  }
  return streams;
}

}  // namespace

bool VXConversion::findConversionMatch(const std::string& code) {
  return findConversionMatch(code, {});
}

// Needs at least one source, since sources[0] is read without a check. It fails in three ways,
// each with its own matchProblem: a container the definition marks illegal, a plan without sound
// or picture, and no entry that fits. On success matchProblem stays empty.
bool VXConversion::findConversionMatch(const std::string& code,
                                       const std::vector<ConversionMod>& mods) {
  destination = code;
  matchProblem.clear();
  pipedEncoder.clear();
  // Either the host's request or the nature of the destination can rule out a kind of stream. The
  // two are merged here, so later messages test bAudioOnly and bVideoOnly again to tell which it
  // was.
  bNoVideo = bAudioOnly || pDefinition->isDestinationAudioOnly(code);
  bNoAudio = bVideoOnly || pDefinition->isDestinationVideoOnly(code);

  VXContainerPtr container = pDefinition->match_container(sources[0]->getContainerType());
  if (container && container->isIllegal()) {
    matchProblem = "a protected " + sources[0]->getContainerType() + " file cannot be converted";
    return false;
  }

  // A job can be matched again for another destination; slots left from the earlier call would
  // otherwise be counted in planned.
  streamTypes.clear();
  streamSources.clear();
  streamIndexes.clear();
  streamRules.clear();
  matchedNames.clear();
  containerTarget = nullptr;

  // A set holds any file or stream position, not only the first hundred.
  excludedStreams.clear();
  for (const ConversionMod& mod : mods) {
    // Only action 0 takes a stream out of the plan. The kind numbers are those unplannedReason
    // uses: 0 video, 1 audio, 2 subtitle.
    if (mod.action == 0) excludedStreams.insert({mod.kind, mod.file, mod.stream});
  }
  auto isExcluded = [&](int kind, int file, int stream) {
    return excludedStreams.count({kind, file, stream}) != 0;
  };

  if (!bNoVideo && !sources[0]->videoStreams.empty()) planStream(*this, "video", 0, 0);
  // Audio-only output takes the first audio stream of each file (the first
  // chosen one), unless the host asks for all.
  const bool firstAudioOnly = bNoVideo && !bAllAudio;
  // The test is on the selection itself, not on what survives of it: if each chosen stream is
  // missing or excluded, no audio is planned, and the code does not fall back to all audio
  // streams.
  if (!bNoAudio && !audioSelection.empty()) {
    for (StreamRef s :
         plannable(audioSelection, 1, &VXMediaInfo::audioStreams, *this, isExcluded)) {
      planStream(*this, "audio", s.file, s.stream);
      if (firstAudioOnly) break;
    }
  } else if (!bNoAudio) {
    for (int file = 0; file < static_cast<int>(sources.size()); ++file) {
      int count = static_cast<int>(sources[file]->audioStreams.size());
      // The cap holds for each file, so two files with three audio streams each plan two slots.
      // The selection branch above stops after a single stream over all files.
      if (firstAudioOnly && count > 1) count = 1;
      for (int stream = 0; stream < count; ++stream) {
        if (!isExcluded(1, file, stream)) planStream(*this, "audio", file, stream);
      }
    }
  }
  // Subtitles are counted apart because an entry may leave them unmatched; the counts below
  // subtract them.
  int subtitles = 0;
  if (!subtitleSelection.empty()) {
    for (StreamRef s :
         plannable(subtitleSelection, 2, &VXMediaInfo::subtitleStreams, *this, isExcluded)) {
      planStream(*this, "subtitle", s.file, s.stream);
      ++subtitles;
    }
  } else {
    for (int file = 0; file < static_cast<int>(sources.size()); ++file) {
      for (int stream = 0; stream < static_cast<int>(sources[file]->subtitleStreams.size());
           ++stream) {
        if (isExcluded(2, file, stream)) continue;
        planStream(*this, "subtitle", file, stream);
        ++subtitles;
      }
    }
  }
  const int planned = static_cast<int>(streamTypes.size());

  bMatched = false;
  // A file the destination would write without any of its sound or picture
  // (a silent film to an audio destination) is no match, not an empty file.
  bool hasStreams = false;
  for (const VXMediaInfoPtr& source : sources) {
    hasStreams = hasStreams || !source->videoStreams.empty() || !source->audioStreams.empty();
  }
  // No video or audio slot was planned although the sources have such streams. Sources that hold
  // only subtitles pass this test and go on to the rules, where the container alone then decides.
  if (planned == subtitles && hasStreams) {
    matchProblem = emptyPlanReason();
    return false;
  }
  bool anyRule = false;   // the destination has a rules entry at all
  bool anyEntry = false;  // one that the kinds of streams planned allow
  for (const VXConversionRulePtr& rule : pDefinition->rules) {
    // An entry that failed may have filled some slots and the container target; without this reset
    // the next entry would find those slots taken and skip them.
    std::fill(streamRules.begin(), streamRules.end(), nullptr);
    containerTarget = nullptr;
    if (!rule->appliesTo(code)) continue;
    anyRule = true;
    // An entry with video rules is meant for output with a picture, so it is passed over when none
    // will be written; the same goes for audio on the next line.
    if (bNoVideo && rule->hasVideoRules()) continue;
    if (bNoAudio && rule->hasAudioRules()) continue;
    anyEntry = true;

    int main = 0;
    int sub = 0;
    // Only the first container pair that holds counts, also when it has no
    // target map to leave in containerTarget.
    bool containerMatched = false;
    // The order of pairs matters: the first pair that holds for a slot keeps it, so specific pairs
    // must stand before general ones. Once a container pair has matched, later ones fall into the
    // slot loop, where no slot has the type "container", and do nothing.
    for (const VXConversionRulePairPtr& pair : rule->pairs) {
      if (!containerMatched && pair->type == "container") {
        containerMatched = matchContainer(*pair);
        main += containerMatched ? 1 : 0;
      } else {
        // One pair may take several slots, so a single audio pair can serve two audio tracks.
        for (int k = 0; k < planned; ++k) {
          if (streamRules[k] || streamTypes[k] != pair->type) continue;
          int file = streamSources[k];
          int stream = streamIndexes[k];
          if (pair->type == "audio") {
            main += matchAudio(k, *pair, file, stream) ? 1 : 0;
          } else if (pair->type == "video") {
            main += matchVideo(k, *pair, file, stream) ? 1 : 0;
          } else if (pair->type == "subtitle") {
            sub += matchSubtitle(k, *pair, file, stream) ? 1 : 0;
          }
        }
      }
      // The extra one is the container. With one video, two audio and one subtitle stream planned
      // is 4, and the loop ends early at 5, when no later pair could add anything.
      if (main + sub == planned + 1) {
        diagWrite("Full Match Succeeded!\n");
        break;
      }
    }
    // Subtitles do not decide the match: in the same example main must reach 4 - 1 + 1 = 4, the
    // container, one video and two audio streams. A subtitle without a pair keeps a null rule.
    if (main == planned - subtitles + 1) {
      bMatched = true;
      return true;
    }
  }
  matchProblem = noEntryReason(anyRule, anyEntry);
  return false;
}

// Reached when only subtitles, or nothing, was planned. The checks run from the conflict between
// request and destination to streams absent from the main file, so the last sentence is left for
// streams that exist but were taken out.
std::string VXConversion::emptyPlanReason() const {
  bool audioOnly = pDefinition->isDestinationAudioOnly(destination);
  if (audioOnly && bVideoOnly) {
    return "video only was asked for, and " + destination + " writes audio only";
  }
  if (audioOnly && sources[0]->audioStreams.empty()) {
    return "the file has no audio stream, and " + destination + " writes audio only";
  }
  if (bAudioOnly && sources[0]->audioStreams.empty()) {
    return "audio only was asked for, and the file has no audio stream";
  }
  if (bVideoOnly && sources[0]->videoStreams.empty()) {
    return "video only was asked for, and the file has no video stream";
  }
  return "every audio and video stream of the file is skipped";
}

std::string VXConversion::noEntryReason(bool anyRule, bool anyEntry) const {
  if (!anyRule) return "the definition has no rules for the destination " + destination;
  // As the destination is not audio only, bNoVideo can come only from bAudioOnly here. The request
  // is blamed if the main file has a picture, otherwise the file is.
  if (!anyEntry && bNoVideo && !pDefinition->isDestinationAudioOnly(destination)) {
    return destination + " writes video, and " +
           (bAudioOnly && !sources[0]->videoStreams.empty()
                ? std::string("audio only was asked for")
                : std::string("the file has no video stream"));
  }
  if (!anyEntry && bNoAudio) return destination + " cannot be written without audio";
  return destination + " has no rule for the streams of this file";
}

bool VXConversion::matchContainer(const VXConversionRulePair& pair) {
  // A pair without targets still matches; the container target stays null
  // and the decisions then treat the container as copied.
  if (!testPair(*this, pair, "container", sources[0].get())) return false;
  containerTarget = pair.to.empty() ? nullptr : &pair.to.front();
  return true;
}

bool VXConversion::matchVideo(int slot, const VXConversionRulePair& pair, int file, int stream) {
  if (!testPair(*this, pair, "video", streamAt(*this, file, stream, &VXMediaInfo::videoStreams)))
    return false;
  // Keeps the address of the definition's own pair, not a copy: ruleReason later finds the pair
  // and its entry by comparing addresses, and the rules must outlive this plan.
  streamRules[slot] = &pair;
  return true;
}

bool VXConversion::matchAudio(int slot, const VXConversionRulePair& pair, int file, int stream) {
  if (!testPair(*this, pair, "audio", streamAt(*this, file, stream, &VXMediaInfo::audioStreams)))
    return false;
  streamRules[slot] = &pair;
  return true;
}

bool VXConversion::matchSubtitle(int slot, const VXConversionRulePair& pair, int file, int stream) {
  if (!testPair(*this, pair, "subtitle",
                streamAt(*this, file, stream, &VXMediaInfo::subtitleStreams)))
    return false;
  streamRules[slot] = &pair;
  return true;
}

std::string VXConversion::unplannedReason(const std::string& kind, int file, int stream) const {
  int kindNumber = kind == "video" ? 0 : kind == "audio" ? 1 : 2;
  if (excludedStreams.count({kindNumber, file, stream})) return "skipped by request";
  if (kind == "video") {
    // bNoVideo is also set by bAudioOnly, so the request is tested first; otherwise the
    // destination would be blamed for what the host asked. The audio checks below keep the same
    // order.
    if (bAudioOnly) return "audio only requested";
    if (bNoVideo) return destination + " keeps no video";
    return "only the main file's first video stream is converted";
  }
  const std::vector<StreamRef>& chosen = kind == "audio" ? audioSelection : subtitleSelection;
  if (!chosen.empty() && std::none_of(chosen.begin(), chosen.end(), [&](StreamRef s) {
        return s.file == file && s.stream == stream;
      })) {
    return "not among the " + kind + " tracks chosen";
  }
  if (bVideoOnly) return "video only requested";
  if (bNoAudio) return destination + " keeps no audio";
  return destination + " takes one audio stream";
}

// Writes one line for each slot, such as "video:h264 ", preferring a target's "debug" text over
// its codec. A pair that held but has no targets reads "Not Matched" here, while dump shows it as
// found.
std::string VXConversion::logMatch() const {
  std::string out;
  for (size_t k = 0; k < streamTypes.size(); ++k) {
    out += streamTypes[k] + ":";
    const VXConversionRulePair* rule = streamRules[k];
    if (rule && !rule->to.empty()) {
      for (const VXAttributeMap& target : rule->to) {
        if (VXAttributePtr debug = target.get("debug")) {
          out += debug->stringValue() + " ";
        } else if (VXAttributePtr codec = target.get("codec")) {
          out += codec->stringValue() + " ";
        } else {
          out += "Unknown";
        }
      }
    } else {
      out += "Not Matched";
    }
    out += "\n";
  }
  return out;
}

std::string VXConversion::dump() const {
  std::string out = "Container -> ";
  out += containerTarget ? "Match Found\n" : "Not Matched\n";
  if (containerTarget) out += "   " + containerTarget->dump() + "\n";
  for (size_t k = 0; k < streamTypes.size(); ++k) {
    const VXConversionRulePair* rule = streamRules[k];
    out += "Stream " + std::to_string(k) + " : " + streamTypes[k] + " - " +
           std::to_string(streamIndexes[k]) + " -> " + (rule ? "Match Found" : "Not Matched") +
           "\n";
    if (!rule) continue;
    for (const VXAttributeMap& target : rule->to) out += "   " + target.dump() + "\n";
  }
  return out;
}

}  // namespace vexa
