// Rules entries and rule pairs: for an element of a type that satisfies a
// "from" expression, produce one of the target attribute maps.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "attribute/attribute_map.h"
#include "expression/expression.h"

namespace vexa {

class VXDefinition;

class VXConversionRulePair {
 public:
  explicit VXConversionRulePair(std::string type);
  virtual ~VXConversionRulePair() = default;

  void setRuleFrom(VXExpression* expression);  // takes over
  void addRuleTo(const VXAttributeMap& map);
  std::string dump() const;

  std::string type;  // "container", "video", "audio", "subtitle"
  std::string name;  // empty unless named
  std::unique_ptr<VXExpression> from;
  std::vector<VXAttributeMap> to;
};

using VXConversionRulePairPtr = std::shared_ptr<VXConversionRulePair>;

class VXConversionRule {
 public:
  // `definition` answers the "canuse" look-up of appliesTo; may be null.
  explicit VXConversionRule(const VXDefinition* definition = nullptr) : definition_(definition) {}
  virtual ~VXConversionRule() = default;

  void add_pair(VXConversionRulePair* pair);  // takes over
  // Serves `code` directly or through its "canuse" alias (one step).
  bool appliesTo(const std::string& code) const;
  int ruleCountForType(const std::string& type) const;
  bool hasVideoRules() const { return ruleCountForType("video") > 0; }
  bool hasAudioRules() const { return ruleCountForType("audio") > 0; }
  std::string dump() const;

  std::vector<std::string> destinations;
  std::map<std::string, std::shared_ptr<std::vector<VXConversionRulePairPtr>>> pairsByType;
  std::vector<VXConversionRulePairPtr> pairs;

 private:
  const VXDefinition* definition_;
};

using VXConversionRulePtr = std::shared_ptr<VXConversionRule>;

}  // namespace vexa
