/*
 * Drives the scanner and grammar over a file or a block of bytes and turns what they recognise
 * into calls on the definition. Grammar actions leave partial results in registers such as
 * current_attribute and current_expression, and later actions consume them, so the order of
 * actions matters. Scanner failures and exhausted memory are recorded through fatal() and settled
 * in run(). Declarations reach the definition as they are completed, so a failed parse leaves the
 * earlier ones in place.
 */
#include "definition/definition_parser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "base/diagnostics.h"
#include "definition/grammar/converter_parser.h"
#include "definition/grammar/converter_scanner.h"

int vxdef_scan_token(VXDEF_STYPE* yylval_param, yyscan_t yyscanner);

// The parser's token source: the flex scanner, with its fatal failures
// turned into the end of the parse (YYerror makes the parser stop without
// a syntax message; the parse's result carries the scanner's text).
int vxdef_lex(VXDEF_STYPE* value, yyscan_t scanner) {
  // The exception has to be converted here: run() catches only std::bad_alloc around the parse, so
  // a VXScannerFatal passing through the parser would escape to the caller.
  try {
    return vxdef_scan_token(value, scanner);
  } catch (const vexa::VXScannerFatal& failure) {
    vxdef_get_extra(scanner)->fatal(failure.what());
  } catch (const std::bad_alloc&) {
    vxdef_get_extra(scanner)->fatal("memory exhausted");
  }
  return VXDEF_VXDEF_error;
}

void vxdef_error(yyscan_t scanner, vexa::VXDefinitionParser* p, const char* message) {
  (void)scanner;
  p->error(message);
}

namespace vexa {

void VXDefinitionParser::fatal(const char* text) {
  // The first failure is kept, as later ones may merely follow from it. The text is copied because
  // it is read after the scanner has been destroyed.
  if (fatal_) return;
  fatal_ = true;
  fatalText_ = text;
}

void VXDefinitionParser::error(const char* message) {
  cd.errorText = formatString("Error #%i:%s", lineNumber, message);
  diagPrintf("%s\n", cd.errorText.c_str());
}

bool VXDefinitionParser::parseFile(FILE* file) { return run(file, std::string_view()); }

bool VXDefinitionParser::parseBytes(std::string_view bytes) { return run(nullptr, bytes); }

bool VXDefinitionParser::run(FILE* file, std::string_view bytes) {
  yyscan_t scanner = nullptr;
  if (vxdef_lex_init_extra(this, &scanner) != 0) {
    cd.errorText = "memory exhausted";
    return false;
  }
  // Starts as failure, so only a parse that really ran and returned 0 counts as accepted.
  int result = 1;
  try {
    if (file) {
      vxdef_set_in(file, scanner);
    } else {
      // Flex scans its own copy of the bytes, so the caller's view needs no terminating zero.
      vxdef__scan_bytes(bytes.data(), static_cast<int>(bytes.size()), scanner);
    }
  } catch (const VXScannerFatal& failure) {
    fatal(failure.what());
  } catch (const std::bad_alloc&) {
    fatal("memory exhausted");
  }
  if (!fatal_) {
    try {
      result = vxdef_parse(scanner, this);
    } catch (const std::bad_alloc&) {
      // An allocation in a grammar action failed.
      fatal("memory exhausted");
    }
  }
  // Reached after caught failures too, so the scanner is released on every such path before the
  // result is chosen.
  vxdef_lex_destroy(scanner);
  if (fatal_) {
    // Replaces anything error() wrote, so the underlying failure is reported.
    cd.errorText = fatalText_;
    return false;
  }
  return result == 0;
}

void VXDefinitionParser::propertyEnd() {
  // Ownership moves into the map, leaving current_attribute empty for the next value.
  current_properties.set(string1, VXAttributePtr(current_attribute.release()));
}

void VXDefinitionParser::fullString(const char* first, VXStringChain* more) {
  full_string = first;
  if (more) {
    // For "a" "b" "c", first is "a" and the chain holds c, b; walking it backwards appends b, then
    // c, giving "abc".
    for (auto it = more->reversed.rbegin(); it != more->reversed.rend(); ++it) full_string += *it;
  }
}

VXStringChain* VXDefinitionParser::chainStart(const char* text) {
  // The parser owns the chains until it is destroyed, so the grammar can pass raw pointers around
  // and an abandoned parse leaks none. The texts themselves are not copied and must outlive the
  // chain's use.
  chains_.push_back(std::make_unique<VXStringChain>());
  chains_.back()->reversed.push_back(text);
  return chains_.back().get();
}

VXStringChain* VXDefinitionParser::chainPrepend(const char* text, VXStringChain* chain) {
  chain->reversed.push_back(text);
  return chain;
}

void VXDefinitionParser::attributeString(const char* text) {
  current_attribute = std::make_unique<VXAttributeString>(text);
}

void VXDefinitionParser::attributeFullString() {
  current_attribute = std::make_unique<VXAttributeString>(full_string);
}

void VXDefinitionParser::attributeNumber(int value) {
  current_attribute = std::make_unique<VXAttributeNumber>(static_cast<double>(value));
}

void VXDefinitionParser::attributeWildcard() {
  current_attribute = std::make_unique<VXAttributeWildcard>();
}

void VXDefinitionParser::attributeCallText(const char* argument) {
  current_attribute = std::make_unique<VXAttributeString>(string1 + "(" + argument + ")");
}

void VXDefinitionParser::functionArgument(const char* name) {
  string2 = name;
  // An empty string3 is how attributeFunction recognises a single argument. Without this, the
  // second argument of an earlier call would be carried into this one.
  string3.clear();
}

void VXDefinitionParser::functionArgument(int value) {
  string2 = formatString("%i", value);
  string3.clear();
}

void VXDefinitionParser::functionArguments(int first, int second) {
  string2 = formatString("%i", first);
  string3 = formatString("%i", second);
}

void VXDefinitionParser::attributeFunction() {
  if (!string3.empty()) {
    current_attribute = std::make_unique<VXAttributeFunction>(string1, string2, string3);
  } else {
    current_attribute = std::make_unique<VXAttributeFunction>(string1, string2);
  }
}

void VXDefinitionParser::targetEntry() {
  // Takes the value out of the register first, so it is freed even when no target map is open.
  VXAttributePtr value(current_attribute.release());
  if (current_rule_to) current_rule_to->set(current_name, std::move(value));
}

void VXDefinitionParser::setLeaf(VXPredicate* predicate, bool negated) {
  auto leaf = std::make_unique<VXExpression>(predicate);
  // Negation wraps the leaf in a NOT node, which takes over the leaf.
  if (negated) leaf = std::make_unique<VXExpression>(EXPR_NOT, leaf.release());
  current_expression = std::move(leaf);
}

void VXDefinitionParser::predicate(VXPredicateOperator op) {
  // Hands the pending attribute to the predicate as its comparison value, so an attribute action
  // must run before this one.
  setLeaf(new VXPredicate(current_name, op, current_attribute.release()), false);
}

void VXDefinitionParser::parameterTest(bool negated) {
  setLeaf(new VXPredicate(new VXAttributeParameter(current_name)), negated);
}

void VXDefinitionParser::ifmatchTest(bool negated) {
  setLeaf(new VXPredicate(new VXAttributeFunction("ifmatch", current_name)), negated);
}

// Joins the operand saved by pushLeft with the one parsed since. For A op B, A is pushed, B
// becomes current, and the joined node replaces B. The stack is last in, first out, so a nested
// expression is completed before the outer left operand is popped.
void VXDefinitionParser::combine(VXExpressionOperator op) {
  if (left_expressions.empty()) return;
  std::unique_ptr<VXExpression> left = std::move(left_expressions.back());
  left_expressions.pop_back();
  if (!left || !current_expression) return;
  current_expression =
      std::make_unique<VXExpression>(left.release(), op, current_expression.release());
}

// ------------------------------------------------------------- VXDefinition

bool VXDefinition::parse(const char* path) {
  // Opened without blocking: a FIFO, a socket or a device, which may block
  // or never end, is refused; a folder goes on to the scanner, whose read
  // error says what is wrong.
  int fd = path ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  struct stat info;
  bool readable =
      fd >= 0 && ::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
  FILE* file = readable ? ::fdopen(fd, "r") : nullptr;
  if (!file) {
    // The descriptor is still ours only when fdopen was not reached or failed; after success,
    // fclose closes it along with the stream.
    if (fd >= 0) ::close(fd);
    errorText = "Unable to open input file";
    return false;
  }
  VXDefinitionParser parser(*this);
  bool accepted = parser.parseFile(file);
  std::fclose(file);
  return accepted;
}

bool VXDefinition::parseText(std::string_view text) {
  // A fresh parser gives each call empty registers and a line count of 1, but the definition
  // itself is not cleared.
  VXDefinitionParser parser(*this);
  return parser.parseBytes(text);
}

}  // namespace vexa
