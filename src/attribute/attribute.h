// Typed, immutable values of the rule language: numbers, texts, functions,
// parameter references and the wildcard, with their text, number and truth
// readings and the six comparisons rules use. Shared through shared_ptr;
// safe to read from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace vexa {

enum VXAttributeType : int {
  ATTR_NUMBER = 0,
  ATTR_STRING = 1,
  ATTR_FUNCTION = 2,
  ATTR_PARAMETER = 3,
  ATTR_WILDCARD = 4,
};

class VXAttribute {
 public:
  virtual ~VXAttribute() = default;
  virtual std::string stringValue() const;  // base: "??"
  virtual double numberValue() const;       // base: 0.0
  virtual bool boolValue() const;           // base: false

  const VXAttributeType type;

 protected:
  explicit VXAttribute(VXAttributeType t) : type(t) {}
};

using VXAttributePtr = std::shared_ptr<VXAttribute>;

class VXAttributeNumber : public VXAttribute {
 public:
  explicit VXAttributeNumber(double v) : VXAttribute(ATTR_NUMBER), value(v) {}
  std::string stringValue() const override;  // "%lf"
  double numberValue() const override { return value; }
  bool boolValue() const override { return value != 0.0; }

  const double value;
};

class VXAttributeString : public VXAttribute {
 public:
  explicit VXAttributeString(std::string v) : VXAttribute(ATTR_STRING), value(std::move(v)) {}
  std::string stringValue() const override { return value; }
  // "%dx%d" reads as the product; otherwise the leading decimal number.
  double numberValue() const override;
  // True for exactly "true", "TRUE", "1" or "T".
  bool boolValue() const override;

  const std::string value;
};

class VXAttributeFunction : public VXAttribute {
 public:
  VXAttributeFunction(std::string n, std::string arg);
  VXAttributeFunction(std::string n, std::string arg1, std::string arg2);
  // name(arg) with one argument, name(...) otherwise.
  std::string stringValue() const override;

  const std::string name;
  const std::vector<std::string> args;
};

class VXAttributeParameter : public VXAttribute {
 public:
  explicit VXAttributeParameter(std::string n) : VXAttribute(ATTR_PARAMETER), name(std::move(n)) {}
  std::string stringValue() const override { return "PARAM(" + name + ")"; }

  const std::string name;
};

class VXAttributeWildcard : public VXAttribute {
 public:
  VXAttributeWildcard() : VXAttribute(ATTR_WILDCARD) {}
  std::string stringValue() const override { return "*"; }
};

// Reads "name@Llevel"; tier 1..4 for base/exte/main/high (first four
// letters, any case), 0 for any other name.
bool isProfile(const std::string& text, int& tier, double& level);

// The rule language's comparisons: the left operand is the media value, the
// right operand the rule value. Not symmetric.
bool operator==(const VXAttribute& a, const VXAttribute& b);
bool operator!=(const VXAttribute& a, const VXAttribute& b);
bool operator<(const VXAttribute& a, const VXAttribute& b);
bool operator>=(const VXAttribute& a, const VXAttribute& b);
bool operator<=(const VXAttribute& a, const VXAttribute& b);
bool operator>(const VXAttribute& a, const VXAttribute& b);

}  // namespace vexa
