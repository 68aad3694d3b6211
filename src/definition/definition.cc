/*
 * Collects the definition in the order it is declared and answers look-ups by scanning the lists
 * from the front. Rules are built through two cursors: start_rules_entry sets currentRule,
 * start_rule_from adds a pair to it and sets currentPair, and the calls that end or name a rule
 * act on that pair. The cursors are plain pointers into objects owned elsewhere, so the building
 * calls depend on their order. Look-ups by container or codec return null, or empty text, when
 * nothing matches.
 */
#include "definition/definition.h"

#include <algorithm>
#include <cstring>

#include "base/diagnostics.h"

namespace vexa {
namespace {

// Changes A to Z alone, so the result does not depend on the locale and the bytes of a UTF-8
// character pass through untouched.
std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A missing attribute and one with empty text both come out as "", so callers cannot tell them
// apart.
std::string textOf(const VXAttributePtr& attribute) {
  return attribute ? attribute->stringValue() : std::string();
}

}  // namespace

// ---------------------------------------------------------------- VXContainer

VXContainer::VXContainer(std::string n, std::vector<std::string> exts, VXAttributeMap props)
    : name(std::move(n)), extensions(std::move(exts)), properties(std::move(props)) {}

// The whole extension is compared, without trimming: "MP4" finds a declared "mp4", but ".mp4" does
// not.
bool VXContainer::hasExtension(const std::string& type) const {
  std::string wanted = asciiLower(type);
  for (const auto& extension : extensions) {
    if (asciiLower(extension) == wanted) return true;
  }
  return false;
}

VXAttributePtr VXContainer::getReader() const { return properties.get("reader"); }
VXAttributePtr VXContainer::getWorkingExtension() const {
  return properties.get("workingextension");
}
VXAttributePtr VXContainer::getDecoder() const { return properties.get("decoder"); }
VXAttributePtr VXContainer::getEncoder() const { return properties.get("encoder"); }
VXAttributePtr VXContainer::getThumbnailDecoder() const { return properties.get("thumbnail"); }

bool VXContainer::isIllegal() const {
  VXAttributePtr illegal = properties.get("illegal");
  return illegal && illegal->boolValue();
}

// -------------------------------------------------------------------- VXCodec

VXCodec::VXCodec(std::string n, std::vector<std::string> pats)
    : name(std::move(n)), patterns(std::move(pats)) {}

bool VXCodec::matchesCodec(const std::string& text) const {
  for (const auto& pattern : patterns) {
    if (checkMatch(pattern, text)) return true;
  }
  return false;
}

// Only a star at either end is a wildcard; one in the middle is compared literally. Pattern "avc*"
// gives core "avc" and accepts "AVC1", lowered to "avc1". A lone "*" leaves an empty core and
// accepts any text, while an empty pattern accepts only empty text.
bool VXCodec::checkMatch(const std::string& pattern, const std::string& caseText) {
  // Reports spell one codec in several cases ("XviD", "xvid", "XVID").
  auto lower = [](std::string s) {
    // tolower is undefined for negative values, which a plain char above 0x7f may be, hence the
    // cast.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::string text = lower(caseText);
  bool leading = !pattern.empty() && pattern.front() == '*';
  std::string core = lower(leading ? pattern.substr(1) : pattern);
  bool trailing = !core.empty() && core.back() == '*';
  if (trailing) core.pop_back();
  if (leading && trailing) return text.find(core) != std::string::npos;
  if (trailing) return text.size() >= core.size() && text.compare(0, core.size(), core) == 0;
  if (leading) {
    // The length test must come first: for a text shorter than the core the subtraction below
    // would wrap round and compare would throw.
    return text.size() >= core.size() &&
           text.compare(text.size() - core.size(), core.size(), core) == 0;
  }
  return text == core;
}

VXAttributePtr VXCodec::getAttribute(const std::string& attributeName) const {
  auto it = options.find("default");
  if (it == options.end()) return nullptr;
  return it->second.get(attributeName);
}

VXAttributePtr VXCodec::getAttribute(const std::string& attributeName,
                                     const std::string& flavour) const {
  VXAttributePtr flavoured =
      flavour.empty() ? nullptr : getAttribute(attributeName + "-" + flavour);
  return flavoured ? flavoured : getAttribute(attributeName);
}

// ---------------------------------------------------------------- VXParameter

VXParameter::VXParameter(std::string n, VXAttributeMap props)
    : name(std::move(n)), properties(std::move(props)) {}

VXAttributePtr VXParameter::getDefaultAsAttribute() const { return properties.get("default"); }

// --------------------------------------------------------------- VXDefinition

void VXDefinition::add_destination(const std::string& code) { destinations.push_back(code); }

// Belongs to the destination added last, so it must follow its add_destination; before any
// destination the map is dropped. A second map for the same code replaces the first instead of
// merging with it.
void VXDefinition::add_destination_properties(const VXAttributeMap& map) {
  if (destinations.empty()) return;
  destinationProperties[destinations.back()] = map;
}

void VXDefinition::add_container(const std::string& name,
                                 const std::vector<std::string>& extensions,
                                 const VXAttributeMap& properties) {
  containers.push_back(std::make_shared<VXContainer>(name, extensions, properties));
}

void VXDefinition::add_codec(const std::string& name, const std::vector<std::string>& patterns) {
  codecs.push_back(std::make_shared<VXCodec>(name, patterns));
}

// The codec must already be added under exactly this name, else the option set is dropped
// silently. Repeating an option name replaces its whole map.
void VXDefinition::add_codec_option(const std::string& codecName, const std::string& optionName,
                                    const VXAttributeMap& properties) {
  for (const auto& codec : codecs) {
    if (codec->name == codecName) {
      codec->options[optionName] = properties;
      return;
    }
  }
}

void VXDefinition::add_parameter(const std::string& name, const VXAttributeMap& properties) {
  parameters.push_back(std::make_shared<VXParameter>(name, properties));
}

// The returned pointer lasts as long as the pool: a deque does not move its elements when it grows
// at the end, whereas a vector would move short strings together with their characters. Null is
// stored as "".
const char* VXDefinition::allocate_string(const char* text) {
  stringPool.emplace_back(text ? text : "");
  return stringPool.back().c_str();
}

// Drops the first and last character without checking that they are quotes: a quoted abc has
// length 5, and 3 characters are kept from the second on. Below length 2 the result is "", since
// length - 2 would wrap round.
const char* VXDefinition::allocate_string_strip_quotes(const char* text) {
  size_t length = text ? std::strlen(text) : 0;
  if (length < 2) {
    stringPool.emplace_back();
  } else {
    stringPool.emplace_back(text + 1, length - 2);
  }
  return stringPool.back().c_str();
}

// The rule keeps a plain pointer to this definition for its look-ups, so it must not make them
// after the definition is gone. currentRule stays valid while the list grows, because only the
// shared pointers move.
void VXDefinition::start_rules_entry() {
  auto rule = std::make_shared<VXConversionRule>(this);
  rules.push_back(rule);
  currentRule = rule.get();
}

void VXDefinition::add_rule_destination(const std::string& code) {
  if (currentRule) currentRule->destinations.push_back(code);
}

// Outside a rules entry currentPair becomes null, which makes the calls that follow discard their
// input instead of adding it to an earlier pair.
void VXDefinition::start_rule_from(const std::string& type) {
  if (!currentRule) {
    currentPair = nullptr;
    return;
  }
  // The rule takes over the pair; currentPair merely points at it.
  auto* pair = new VXConversionRulePair(type);
  currentPair = pair;
  currentRule->add_pair(pair);
}

// Owns the expression in either case, so the caller must not delete it, even when there is no pair
// to receive it.
void VXDefinition::end_rule_from(VXExpression* expression) {
  if (currentPair) {
    currentPair->setRuleFrom(expression);
  } else {
    delete expression;
  }
}

// The caller fills the map and must hand it back to end_rule_to, which deletes it whether or not a
// pair takes its contents.
VXAttributeMap* VXDefinition::start_rule_to() { return new VXAttributeMap(); }

void VXDefinition::end_rule_to(VXAttributeMap* map) {
  if (!map) return;
  if (currentPair) currentPair->addRuleTo(*map);
  delete map;
}

void VXDefinition::name_rule(const std::string& name) {
  if (currentPair) currentPair->name = name;
}

VXContainerPtr VXDefinition::match_container(const std::string& type) const {
  for (const auto& container : containers) {
    if (container->hasExtension(type)) return container;
  }
  return nullptr;
}

std::string VXDefinition::getContainerReader(const std::string& type) const {
  VXContainerPtr container = match_container(type);
  return container ? textOf(container->getReader()) : std::string();
}

std::string VXDefinition::getContainerWorkingExtension(const std::string& type) const {
  VXContainerPtr container = match_container(type);
  return container ? textOf(container->getWorkingExtension()) : std::string();
}

VXCodecPtr VXDefinition::match_codec(const std::string& text) const {
  for (const auto& codec : codecs) {
    // The name counts as a case-sensitive prefix, unlike the patterns. Both tests run on one codec
    // before the next is tried, so a codec "aac" declared ahead of "aac_latm" also takes the text
    // "aac_latm".
    bool prefix =
        text.size() >= codec->name.size() && text.compare(0, codec->name.size(), codec->name) == 0;
    if (prefix || codec->matchesCodec(text)) return codec;
  }
  return nullptr;
}

VXParameterPtr VXDefinition::match_parameter(const std::string& name) const {
  for (const auto& parameter : parameters) {
    if (parameter->name == name) return parameter;
  }
  return nullptr;
}

const VXAttributeMap& VXDefinition::destinationPropertiesFor(const std::string& code) const {
  // Allocated once and never destroyed, so the returned reference stays good even while other
  // static objects are torn down at exit.
  static const VXAttributeMap& empty = *new const VXAttributeMap;
  auto it = destinationProperties.find(code);
  return it == destinationProperties.end() ? empty : it->second;
}

namespace {

// An unknown code or an unset property logs "NO" and a property set to false logs "false", though
// both return false.
bool destinationFlag(const VXDefinition& definition, const std::string& code, const char* property,
                     const char* label) {
  diagPrintf("%s\n", std::string(70, '-').c_str());
  VXAttributePtr flag = definition.destinationPropertiesFor(code).get(property);
  if (flag) {
    bool value = flag->boolValue();
    diagPrintf("%s = %s\n", label, value ? "true" : "false");
    return value;
  }
  diagPrintf("%s = NO\n", label);
  return false;
}

}  // namespace

bool VXDefinition::isDestinationAudioOnly(const std::string& code) const {
  return destinationFlag(*this, code, "isaudio", "isDestinationAudioOnly");
}

bool VXDefinition::isDestinationVideoOnly(const std::string& code) const {
  return destinationFlag(*this, code, "isvideo", "isDestinationVideoOnly");
}

std::string VXDefinition::dump() const {
  std::string text = "Defintition Dump\n";
  for (const auto& code : destinations) {
    text += "Destination(" + code + ")\n";
    for (const auto& [name, value] : destinationPropertiesFor(code).entries) {
      // An entry may hold a null attribute, which is printed as NULL rather than dereferenced.
      text += "\t" + name + " = " + (value ? value->stringValue() : std::string("NULL")) + "\n";
    }
  }
  for (const auto& container : containers) text += "Container(" + container->name + ")\n";
  for (const auto& rule : rules) text += rule->dump();
  for (const auto& codec : codecs) text += "Codec(" + codec->name + ")\n";
  for (const auto& parameter : parameters) text += "Parameter(" + parameter->name + ")\n";
  text += "\nRules\n";
  return text;
}

}  // namespace vexa
