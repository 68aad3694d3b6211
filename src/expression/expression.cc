#include "expression/expression.h"

#include <cstdio>
#include <cstdlib>

namespace vexa {

VXExpression::VXExpression(VXPredicate* p) : op(EXPR_NULL), predicate(p) {}

VXExpression::VXExpression(VXExpression* l, VXExpressionOperator o, VXExpression* r) : op(o) {
  if (l == r) {
    // A hard assertion, also in release builds: one object cannot be owned twice.
    std::fprintf(stderr, "Assertion failed: left != right\n");
    std::abort();
  }
  left.reset(l);
  right.reset(r);
}

VXExpression::VXExpression(VXExpressionOperator o, VXExpression* operand) : op(o), right(operand) {}

bool VXExpression::test(VXPredicateValues* values) const {
  if (predicate) return predicate->test(values);
  const VXExpression* only = left ? left.get() : right.get();
  switch (op) {
    case EXPR_AND:
      if (!left || !left->test(values)) return false;
      return right && right->test(values);
    case EXPR_OR:
      if (left && left->test(values)) return true;
      return right && right->test(values);
    case EXPR_NOT:
      return !(only && only->test(values));
    case EXPR_NULL:
      return only && only->test(values);
  }
  return false;
}

std::string VXExpression::operatorString() const {
  switch (op) {
    case EXPR_AND:
      return "AND";
    case EXPR_OR:
      return "OR";
    case EXPR_NOT:
      return "NOT";
    case EXPR_NULL:
      return "NULL";
  }
  return "";
}

std::string VXExpression::dump(int indent) const {
  if (predicate) return predicate->dump();
  if (left && right) {
    return "(" + left->dump(indent + 2) + " " + operatorString() + " " + right->dump(indent + 2) +
           ")";
  }
  const VXExpression* only = left ? left.get() : right.get();
  // Shapes the parser never builds: an operand-less node prints its operator
  // alone; an EXPR_NULL node without predicate prints like a unary node.
  if (!only) return "(" + operatorString() + ")";
  return "(" + operatorString() + " " + only->dump(indent + 2) + ")";
}

}  // namespace vexa
