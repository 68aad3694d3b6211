// libFuzzer target: any bytes given as a definition end in a parsed
// definition or an error text, never a crash, a hang or a leak. A parsed
// definition is also dumped and its expressions evaluated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "definition/definition.h"
#include "definition/definition_parser.h"
#include "vexa/diagnostics.h"

namespace {

// Answers every left name with a text and resolves rule values as they are.
class EchoValues : public vexa::VXPredicateValues {
 public:
  vexa::VXAttributePtr getLeft(const std::string& name) override {
    if (name.empty()) return nullptr;
    return std::make_shared<vexa::VXAttributeString>(name);
  }
  vexa::VXAttributePtr getRight(const vexa::VXAttribute* attribute) override {
    if (!attribute || attribute->type == vexa::ATTR_FUNCTION) return nullptr;
    return std::make_shared<vexa::VXAttributeString>(attribute->stringValue());
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vexa::setDiagnosticSink(vexa::discardingSink());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vexa::VXDefinition definition;
  bool ok = definition.parseText(std::string_view(reinterpret_cast<const char*>(data), size));
  // The same bytes read through a FILE (the scanner's other input path)
  // end the same way.
  if (FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r")) {
    vexa::VXDefinition fromFile;
    bool fileOk = vexa::VXDefinitionParser(fromFile).parseFile(file);
    std::fclose(file);
    if (fileOk != ok || fromFile.errorText != definition.errorText) std::abort();
  }
  if (!ok) {
    if (definition.errorText.empty()) std::abort();  // every failure has a text
    return 0;
  }
  (void)definition.dump();
  EchoValues values;
  for (const auto& rule : definition.rules) {
    for (const auto& pair : rule->pairs) {
      if (pair->from) (void)pair->from->test(&values);
    }
    for (const auto& code : definition.destinations) (void)rule->appliesTo(code);
  }
  for (const auto& codec : definition.codecs) (void)definition.match_codec(codec->name + "x");
  for (const auto& container : definition.containers) {
    for (const auto& extension : container->extensions) (void)definition.match_container(extension);
  }
  return 0;
}
