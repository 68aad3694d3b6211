/*
 * Evaluates one condition by asking the value provider for both sides and comparing the answers,
 * or by taking the truth of the right side alone when there is no comparison operator. The
 * predicate keeps no result, so the same one can be tested against different providers.
 */
#include "expression/predicate.h"

namespace vexa {

// The increment comes before the value is taken, so the first id is 1.
std::atomic<int> VXPredicate::nPredicateId{0};

VXPredicate::VXPredicate(std::string l, VXPredicateOperator o, VXAttribute* r)
    : id(++nPredicateId), left(std::move(l)), op(o), right(r) {}

VXPredicate::VXPredicate(VXAttribute* r) : id(++nPredicateId), op(PRED_NULL), right(r) {}

bool VXPredicate::test(VXPredicateValues* values) const {
  // The left value is asked for also in a single-attribute test, and ignored.
  VXAttributePtr l = values->getLeft(left);
  VXAttributePtr r = values->getRight(right.get());
  if (op == PRED_NULL) return r ? r->boolValue() : false;
  // A missing side fails every comparison, != included: codec != "aac" is false when there is no
  // codec value.
  if (!l || !r) return false;
  switch (op) {
    case PRED_EQ:
      return *l == *r;
    case PRED_NE:
      return *l != *r;
    case PRED_GE:
      return *l >= *r;
    case PRED_GT:
      return *l > *r;
    case PRED_LE:
      return *l <= *r;
    case PRED_LT:
      return *l < *r;
    default:
      return false;
  }
}

std::string VXPredicate::operatorString() const {
  switch (op) {
    case PRED_EQ:
      return "=";
    case PRED_NE:
      return "!=";
    case PRED_GE:
      return ">=";
    case PRED_GT:
      return ">";
    case PRED_LE:
      return "<=";
    case PRED_LT:
      return "<";
    case PRED_NULL:
      return "NULL";
  }
  return "";
}

std::string VXPredicate::dump() const {
  std::string value = right ? right->stringValue() : std::string("NULL");
  // A single-attribute test has no left name, so only its value is printed.
  if (op == PRED_NULL) return value;
  return left + " " + operatorString() + " " + value;
}

}  // namespace vexa
