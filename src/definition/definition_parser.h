// The definition parser's working state: the working registers for one
// parse, and the grammar's actions, which the thin grammar file
// (grammar/converter.y) calls. One instance per parse: nothing is shared
// between parses, so a process may parse as many definitions as it likes,
// on any threads, each starting its line count at 1.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "attribute/attribute_map.h"
#include "definition/definition.h"
#include "expression/expression.h"

namespace vexa {

// The texts of a run of adjacent strings after the first, last one first.
struct VXStringChain {
  std::vector<const char*> reversed;
};

// Thrown by the scanner's fatal-error hook; ends the parse with its text.
class VXScannerFatal {
 public:
  explicit VXScannerFatal(const char* text) : text_(text) {}
  const char* what() const { return text_; }

 private:
  const char* text_;
};

class VXDefinitionParser {
 public:
  explicit VXDefinitionParser(VXDefinition& definition) : cd(definition) {}

  // Runs scanner and grammar over an open file or over bytes in memory.
  bool parseFile(FILE* file);
  bool parseBytes(std::string_view bytes);

  VXDefinition& def() { return cd; }
  int lineNumber = 1;

  // Scanner hooks.
  const char* poolName(const char* text) { return cd.allocate_string(text); }
  const char* poolString(const char* text) { return cd.allocate_string_strip_quotes(text); }
  void fatal(const char* text);

  // yyerror: "Error #line:message" into errorText and the diagnostic stream.
  void error(const char* message);

  // Grammar actions, named after what they build.
  void destinationName(const char* code) { cd.add_destination(code); }
  void destinationEnd() { cd.add_destination_properties(current_properties); }
  void leadName(const char* name) { lead_name = name; }
  void containerEnd() { cd.add_container(lead_name, name_list, current_properties); }
  void codecEnd() { cd.add_codec(lead_name, name_list); }
  void codecOptionEnd() { cd.add_codec_option(lead_name, current_name, current_properties); }
  void parameterEnd() { cd.add_parameter(lead_name, current_properties); }
  void clearNameList() { name_list.clear(); }
  void appendName(const char* text) { name_list.emplace_back(text); }
  void appendFullString() { name_list.push_back(full_string); }
  void clearProperties() { current_properties.entries.clear(); }
  void propertyKey(const char* name) { string1 = name; }
  void propertyEnd();
  void currentName(const char* name) { current_name = name; }
  void setString1(const char* name) { string1 = name; }

  void fullString(const char* first, VXStringChain* more);
  VXStringChain* chainStart(const char* text);
  VXStringChain* chainPrepend(const char* text, VXStringChain* chain);

  void attributeString(const char* text);
  void attributeFullString();
  void attributeNumber(int value);
  void attributeWildcard();
  void attributeCallText(const char* argument);  // string1 + "(" + argument + ")"
  void functionArgument(const char* name);
  void functionArgument(int value);
  void functionArguments(int first, int second);
  void attributeFunction();

  void startRuleFrom(const char* type) { cd.start_rule_from(type); }
  void endRuleFrom() { cd.end_rule_from(current_expression.release()); }
  void startRuleTo() { current_rule_to.reset(cd.start_rule_to()); }
  void endRuleTo() { cd.end_rule_to(current_rule_to.release()); }
  void targetEntry();
  void nameRule(const char* name) { cd.name_rule(name); }

  void predicate(VXPredicateOperator op);
  void parameterTest(bool negated);
  void ifmatchTest(bool negated);
  void pushLeft() { left_expressions.push_back(std::move(current_expression)); }
  void combine(VXExpressionOperator op);

 private:
  bool run(FILE* file, std::string_view bytes);
  void setLeaf(VXPredicate* predicate, bool negated);

  VXDefinition& cd;
  std::string lead_name, current_name, string1, string2, string3, full_string;
  std::vector<std::string> name_list;
  VXAttributeMap current_properties;
  std::unique_ptr<VXAttribute> current_attribute;
  std::unique_ptr<VXExpression> current_expression;
  std::vector<std::unique_ptr<VXExpression>> left_expressions;
  std::unique_ptr<VXAttributeMap> current_rule_to;
  std::vector<std::unique_ptr<VXStringChain>> chains_;
  bool fatal_ = false;
  std::string fatalText_;
};

}  // namespace vexa
