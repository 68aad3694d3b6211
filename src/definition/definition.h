// The parsed conversion definition: destinations, containers, codecs,
// parameters and rules, with the look-ups the engine makes. Filled once by
// parse(), read-only afterwards; look-ups may then run on any thread.
// Where several declarations could answer, the first declared wins.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attribute/attribute_map.h"
#include "definition/conversion_rule.h"

namespace vexa {

class VXContainer {
 public:
  VXContainer(std::string n, std::vector<std::string> exts, VXAttributeMap props);

  // Case-insensitive (ASCII) membership in `extensions`.
  bool hasExtension(const std::string& type) const;
  VXAttributePtr getReader() const;            // "reader"
  VXAttributePtr getWorkingExtension() const;  // "workingextension"
  VXAttributePtr getDecoder() const;           // "decoder"
  VXAttributePtr getEncoder() const;           // "encoder"
  VXAttributePtr getThumbnailDecoder() const;  // "thumbnail"
  bool isIllegal() const;                      // "illegal" present and true

  std::string name;
  std::vector<std::string> extensions;
  VXAttributeMap properties;
};

class VXCodec {
 public:
  VXCodec(std::string n, std::vector<std::string> pats);

  bool matchesCodec(const std::string& text) const;
  // A pattern may start and/or end with "*".
  static bool checkMatch(const std::string& pattern, const std::string& text);
  // The attribute `name` of the option set "default", or null.
  VXAttributePtr getAttribute(const std::string& name) const;
  // The same in the flavour's form ("ffmpeg-main" for flavour "main") when
  // the flavour is given and the codec sets that form, else the plain one.
  VXAttributePtr getAttribute(const std::string& name, const std::string& flavour) const;

  std::string name;
  std::vector<std::string> patterns;
  std::map<std::string, VXAttributeMap> options;
};

class VXParameter {
 public:
  VXParameter(std::string n, VXAttributeMap props);
  VXAttributePtr getDefaultAsAttribute() const;  // "default"

  std::string name;
  VXAttributeMap properties;
};

using VXContainerPtr = std::shared_ptr<VXContainer>;
using VXCodecPtr = std::shared_ptr<VXCodec>;
using VXParameterPtr = std::shared_ptr<VXParameter>;

class VXDefinition {
 public:
  VXDefinition() = default;
  VXDefinition(const VXDefinition&) = delete;
  VXDefinition& operator=(const VXDefinition&) = delete;
  virtual ~VXDefinition() = default;

  // Parses the file at `path`; on failure errorText says why. May be called
  // on several definitions in one process (each parse counts lines from 1).
  bool parse(const char* path);
  // The same over definition text in memory.
  bool parseText(std::string_view text);
  bool validate() { return true; }

  // Filling, in file order.
  void add_destination(const std::string& code);
  void add_destination_properties(const VXAttributeMap& map);
  void add_container(const std::string& name, const std::vector<std::string>& extensions,
                     const VXAttributeMap& properties);
  void add_codec(const std::string& name, const std::vector<std::string>& patterns);
  void add_codec_option(const std::string& codecName, const std::string& optionName,
                        const VXAttributeMap& properties);
  void add_parameter(const std::string& name, const VXAttributeMap& properties);
  const char* allocate_string(const char* text);
  const char* allocate_string_strip_quotes(const char* text);

  // Rule building, in file order.
  void start_rules_entry();
  void add_rule_destination(const std::string& code);
  void end_rules_entry() {}
  void start_rule_from(const std::string& type);
  void end_rule_from(VXExpression* expression);
  VXAttributeMap* start_rule_to();
  void end_rule_to(VXAttributeMap* map);
  void name_rule(const std::string& name);

  // Look-ups.
  VXContainerPtr match_container(const std::string& type) const;
  std::string getContainerReader(const std::string& type) const;
  std::string getContainerWorkingExtension(const std::string& type) const;
  VXCodecPtr match_codec(const std::string& text) const;
  VXParameterPtr match_parameter(const std::string& name) const;
  // The destination's properties; an empty map for an unknown code.
  const VXAttributeMap& destinationPropertiesFor(const std::string& code) const;
  // Write their diagnostic lines.
  bool isDestinationAudioOnly(const std::string& code) const;
  bool isDestinationVideoOnly(const std::string& code) const;

  std::string dump() const;

  std::vector<std::string> destinations;
  std::map<std::string, VXAttributeMap> destinationProperties;
  std::vector<VXConversionRulePtr> rules;
  std::vector<VXContainerPtr> containers;
  std::vector<VXCodecPtr> codecs;
  std::vector<VXParameterPtr> parameters;
  std::string errorText;
  std::deque<std::string> stringPool;
  VXConversionRule* currentRule = nullptr;
  VXConversionRulePair* currentPair = nullptr;
};

}  // namespace vexa
