// The value provider a rule's "from" expression is tested against: the
// container of a job or one of its streams. Turns value names into
// attributes read from the media description (container and codec names
// canonicalised through the definition) and rule attributes into comparable
// ones (parameters through the host, ifmatch through the job). Lives on the
// stack for one test; holds nothing it owns.
#pragma once

#include <string>

#include "expression/predicate_values.h"
#include "media/info.h"

namespace vexa {

class VXConversion;
class VXDefinition;
class VXExternalContext;

class VXConversionValues : public VXPredicateValues {
 public:
  // type: "container", "video", "audio" or "subtitle"; info: the element.
  VXConversionValues(std::string type, VXInfo* info, VXConversion* conversion);

  // A fresh attribute for the value `name` of the element, or null.
  VXAttributePtr getLeft(const std::string& name) override;
  // A comparable value for a rule attribute, or null.
  VXAttributePtr getRight(const VXAttribute* attribute) override;

  VXConversion* conversion;
  const VXDefinition* definition;
  VXExternalContext* context;
  std::string type;
  VXInfo* info;
};

}  // namespace vexa
