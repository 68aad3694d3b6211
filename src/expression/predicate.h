// One comparison (left name, operator, right attribute) or a single-attribute
// truth test (PRED_NULL). Immutable after construction.
#pragma once

#include <atomic>
#include <string>

#include "attribute/attribute.h"
#include "expression/predicate_values.h"

namespace vexa {

enum VXPredicateOperator : int {
  PRED_EQ = 0,
  PRED_NE = 1,
  PRED_GE = 2,
  PRED_GT = 3,
  PRED_LE = 4,
  PRED_LT = 5,
  PRED_NULL = 6,
};

class VXPredicate {
 public:
  // Takes over `right`.
  VXPredicate(std::string left, VXPredicateOperator op, VXAttribute* right);
  // A single-attribute test: empty left, PRED_NULL.
  explicit VXPredicate(VXAttribute* right);
  virtual ~VXPredicate() = default;

  bool test(VXPredicateValues* values) const;
  std::string operatorString() const;
  std::string dump() const;

  // Class-wide serial counter. Atomic, since definitions may be parsed on
  // several threads at once.
  static std::atomic<int> nPredicateId;

  int id;
  std::string left;
  VXPredicateOperator op;
  VXAttributePtr right;
};

}  // namespace vexa
