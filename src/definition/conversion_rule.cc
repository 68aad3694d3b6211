/*
 * Builds a rule from pairs, each joining a source expression to the attribute maps it may produce,
 * and answers whether the rule serves a destination. A rule files a pair twice, by declaration
 * order for the dump and by type for the counts. The definition pointer is borrowed and read only
 * when the direct destination test fails.
 */
#include "definition/conversion_rule.h"

#include <algorithm>

#include "definition/definition.h"

namespace vexa {

VXConversionRulePair::VXConversionRulePair(std::string t) : type(std::move(t)) {}

void VXConversionRulePair::setRuleFrom(VXExpression* expression) { from.reset(expression); }

void VXConversionRulePair::addRuleTo(const VXAttributeMap& map) { to.push_back(map); }

std::string VXConversionRulePair::dump() const {
  std::string text = type;
  if (!name.empty()) text += "(" + name + ")";
  text += "\n";
  if (from) {
    text += "  " + from->dump(0) + "\n";
  } else {
    text += "  No From Rule\n";
  }
  if (to.empty()) {
    text += "  No To Rule\n";
  } else {
    for (const auto& map : to) text += "  " + map.dump() + "\n";
  }
  return text;
}

void VXConversionRule::add_pair(VXConversionRulePair* pair) {
  // Takes ownership once; both lists below copy this shared pointer. Wrapping the raw pointer
  // separately for each list would delete the pair twice.
  VXConversionRulePairPtr shared(pair);
  auto& list = pairsByType[shared->type];
  if (!list) list = std::make_shared<std::vector<VXConversionRulePairPtr>>();
  list->push_back(shared);
  pairs.push_back(shared);
}

bool VXConversionRule::appliesTo(const std::string& code) const {
  auto serves = [this](const std::string& c) {
    return std::find(destinations.begin(), destinations.end(), c) != destinations.end();
  };
  if (serves(code)) return true;
  if (!definition_) return false;
  // "canuse" is looked up in this entry's own definition, one step only.
  VXAttributePtr alias = definition_->destinationPropertiesFor(code).get("canuse");
  if (!alias) return false;
  // With destinations {"a"} and "canuse" = "a" set on "b", code "b" is served.
  return serves(alias->stringValue());
}

int VXConversionRule::ruleCountForType(const std::string& type) const {
  // Uses find, not [], so that asking about an absent type adds no entry and the method can stay
  // const.
  auto it = pairsByType.find(type);
  if (it == pairsByType.end() || !it->second) return 0;
  return static_cast<int>(it->second->size());
}

std::string VXConversionRule::dump() const {
  std::string text = "ConversionRule(";
  for (size_t i = 0; i < destinations.size(); ++i) {
    if (i) text += ",";
    text += destinations[i];
  }
  text += ")\n";
  for (const auto& pair : pairs) text += pair->dump();
  text += "\n";
  return text;
}

}  // namespace vexa
