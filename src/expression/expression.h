// The boolean condition tree of a rule's "from" side. A node owns its
// predicate and operands; evaluation only reads, so one tree may be tested
// on several threads at once, each with its own provider.
#pragma once

#include <memory>
#include <string>

#include "expression/predicate.h"

namespace vexa {

enum VXExpressionOperator : int {
  EXPR_AND = 0,
  EXPR_OR = 1,
  EXPR_NOT = 2,
  EXPR_NULL = 3,
};

class VXExpression {
 public:
  // A leaf holding `predicate` (taken over).
  explicit VXExpression(VXPredicate* predicate);
  // A two-operand node (both taken over). REQUIRES: left != right.
  VXExpression(VXExpression* left, VXExpressionOperator op, VXExpression* right);
  // A unary node: left null, right = operand (taken over).
  VXExpression(VXExpressionOperator op, VXExpression* operand);
  virtual ~VXExpression() = default;

  // Short-circuit evaluation, left to right.
  bool test(VXPredicateValues* values) const;
  std::string operatorString() const;
  // `indent` is handed on (plus 2) to the operands; it does not show.
  std::string dump(int indent = 0) const;

  VXExpressionOperator op;
  std::unique_ptr<VXPredicate> predicate;
  std::unique_ptr<VXExpression> left;
  std::unique_ptr<VXExpression> right;
};

}  // namespace vexa
