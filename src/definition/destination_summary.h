// What a destination does, read from the definition rather than written
// twice: the containers its rules write, per stream kind the codecs it
// copies and the ones it encodes to, and the limits its targets and codec
// templates set.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "definition/definition.h"

namespace vexa {

struct VXDestinationSummary {
  std::vector<std::string> containers;  // container types written, in rule order
  // By stream kind ("video", "audio", "subtitle"), in rule order, no repeats.
  std::map<std::string, std::vector<std::string>> copies;
  std::map<std::string, std::vector<std::string>> encodes;
  std::vector<std::string> limits;  // "video at most 1920x1080", "audio 160000 bit/s" ...
};

// The summary of the rules entries that serve `code` (directly or through
// "canuse"); empty for a code the definition does not know.
VXDestinationSummary summarizeDestination(const VXDefinition& definition, const std::string& code);

}  // namespace vexa
