/*
 * Exercises predicates and expression trees against a scripted value provider and checks both
 * their results and their printed form. The fixture fills the provider with left values and
 * parameters before each test, and the provider appends each lookup to one shared call list.
 * Comparing that list shows which operands were consulted and in what order, which is how
 * short-circuiting is proved. The list keeps growing within a test, so a test that compares it
 * after an earlier evaluation has to clear it first.
 */
#include "expression/expression.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexa {
namespace {

// A provider that knows a few left values, resolves right values as they
// are (parameters through a table) and records every call.
class RecordingValues : public VXPredicateValues {
 public:
  std::map<std::string, VXAttributePtr> lefts;
  std::map<std::string, VXAttributePtr> parameters;
  std::vector<std::string> calls;

  VXAttributePtr getLeft(const std::string& name) override {
    // Logged before the lookup, so a name that is not in the table still leaves an entry and then
    // answers null.
    calls.push_back("L:" + name);
    auto it = lefts.find(name);
    return it == lefts.end() ? nullptr : it->second;
  }
  VXAttributePtr getRight(const VXAttribute* attribute) override {
    // The log holds the attribute as written, not what it resolves to: a number appears as
    // R:1.000000 and the parameter "on" as R:PARAM(on), even though its value is "T".
    calls.push_back("R:" + attribute->stringValue());
    switch (attribute->type) {
      case ATTR_NUMBER:
        return std::make_shared<VXAttributeNumber>(attribute->numberValue());
      case ATTR_STRING:
        return std::make_shared<VXAttributeString>(attribute->stringValue());
      case ATTR_WILDCARD:
        return std::make_shared<VXAttributeWildcard>();
      case ATTR_PARAMETER: {
        // The cast relies on the type tag just switched on; an attribute tagged ATTR_PARAMETER
        // must really be a VXAttributeParameter.
        auto it = parameters.find(static_cast<const VXAttributeParameter*>(attribute)->name);
        return it == parameters.end() ? nullptr : it->second;
      }
      default:
        // Function attributes end up here, which is how a test gets a right value that cannot be
        // resolved.
        return nullptr;
    }
  }
};

VXAttribute* num(double v) { return new VXAttributeNumber(v); }
VXAttribute* str(const char* t) { return new VXAttributeString(t); }

// AND, OR and NOT nodes take expressions as operands, so a comparison has to be wrapped in a node
// of its own.
VXExpression* leaf(const char* left, VXPredicateOperator op, VXAttribute* right) {
  return new VXExpression(new VXPredicate(left, op, right));
}

class ExpressionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    values.lefts["width"] = std::make_shared<VXAttributeNumber>(1920);
    values.lefts["codec"] = std::make_shared<VXAttributeString>("h264");
    values.lefts["fps"] = std::make_shared<VXAttributeNumber>(25);
    // "T" and "1" are texts that count as true when a parameter is tested alone; "yes" is here as
    // a text that does not.
    values.parameters["on"] = std::make_shared<VXAttributeString>("T");
    values.parameters["one"] = std::make_shared<VXAttributeString>("1");
    values.parameters["yes"] = std::make_shared<VXAttributeString>("yes");
  }
  RecordingValues values;
};

TEST_F(ExpressionTest, PredicateOperators) {
  struct Row {
    VXPredicateOperator op;
    const char* printed;
    double right;
    bool result;
  };
  // Each row compares the left value 1920 with the row's number, so the PRED_LE row asks 1920 <=
  // 1280 and expects false.
  const std::vector<Row> rows = {
      {PRED_EQ, "=", 1920, true}, {PRED_NE, "!=", 1920, false}, {PRED_GE, ">=", 1920, true},
      {PRED_GT, ">", 1280, true}, {PRED_LE, "<=", 1280, false}, {PRED_LT, "<", 3840, true},
  };
  for (const auto& row : rows) {
    VXPredicate p("width", row.op, num(row.right));
    EXPECT_EQ(p.operatorString(), row.printed);
    EXPECT_EQ(p.test(&values), row.result) << row.printed;
  }
  // A value outside the six operators above prints as empty text and tests false, although 1920
  // and 1 are both resolvable.
  VXPredicate odd("width", static_cast<VXPredicateOperator>(9), num(1));
  EXPECT_EQ(odd.operatorString(), "");
  EXPECT_FALSE(odd.test(&values));
  // A predicate built from a single attribute has no comparison, and its operator prints as
  // "NULL".
  EXPECT_EQ(VXPredicate(new VXAttributeParameter("x")).operatorString(), "NULL");
}

// PRED_NE is false here too, so with a missing left value it is not the opposite of PRED_EQ.
TEST_F(ExpressionTest, UnknownLeftIsFalseForEveryOperator) {
  for (VXPredicateOperator op : {PRED_EQ, PRED_NE, PRED_GE, PRED_GT, PRED_LE, PRED_LT}) {
    VXPredicate p("height", op, num(1));
    EXPECT_FALSE(p.test(&values)) << p.operatorString();
  }
}

TEST_F(ExpressionTest, UnresolvedRightIsFalse) {
  // The left value is known, so only the right one fails. PRED_NE is the telling choice: treating
  // null as merely different from 1920 would give true.
  VXPredicate p("width", PRED_NE, new VXAttributeFunction("limit", "2"));
  EXPECT_FALSE(p.test(&values));
}

TEST_F(ExpressionTest, WildcardRight) {
  EXPECT_TRUE(VXPredicate("fps", PRED_EQ, new VXAttributeWildcard()).test(&values));
  EXPECT_FALSE(VXPredicate("height", PRED_EQ, new VXAttributeWildcard()).test(&values));
  // This left value exists but is a function, and the wildcard still rejects it; a wildcard match
  // needs more than a left value that is not null.
  values.lefts["f"] = std::make_shared<VXAttributeFunction>("f", "x");
  EXPECT_FALSE(VXPredicate("f", PRED_EQ, new VXAttributeWildcard()).test(&values));
}

TEST_F(ExpressionTest, SingleAttributeTests) {
  EXPECT_TRUE(VXPredicate(new VXAttributeParameter("on")).test(&values));
  EXPECT_TRUE(VXPredicate(new VXAttributeParameter("one")).test(&values));
  EXPECT_FALSE(VXPredicate(new VXAttributeParameter("yes")).test(&values));
  EXPECT_FALSE(VXPredicate(new VXAttributeParameter("missing")).test(&values));
  // The left value is asked for, with the empty name, and ignored.
  values.calls.clear();
  VXPredicate(new VXAttributeParameter("on")).test(&values);
  EXPECT_EQ(values.calls, (std::vector<std::string>{"L:", "R:PARAM(on)"}));
}

TEST_F(ExpressionTest, PredicateAsksLeftThenRight) {
  VXPredicate p("codec", PRED_EQ, str("h264"));
  EXPECT_TRUE(p.test(&values));
  EXPECT_EQ(values.calls, (std::vector<std::string>{"L:codec", "R:h264"}));
}

TEST_F(ExpressionTest, PredicateIdsCount) {
  VXPredicate a("x", PRED_EQ, num(1));
  VXPredicate b(num(2));
  // Ids come from one static counter that holds the last id given out, so no other predicate may
  // be created between these two.
  EXPECT_EQ(b.id, a.id + 1);
  EXPECT_EQ(VXPredicate::nPredicateId, b.id);
  EXPECT_GE(a.id, 1);
}

TEST_F(ExpressionTest, AndShortCircuits) {
  VXExpression e(leaf("codec", PRED_EQ, str("aac")), EXPR_AND, leaf("width", PRED_GT, num(1)));
  EXPECT_FALSE(e.test(&values));
  // No "L:width" entry: the right operand was never evaluated once the left one was false.
  EXPECT_EQ(values.calls, (std::vector<std::string>{"L:codec", "R:aac"}));
  values.calls.clear();
  VXExpression f(leaf("codec", PRED_EQ, str("h264")), EXPR_AND, leaf("width", PRED_GT, num(1)));
  EXPECT_TRUE(f.test(&values));
  EXPECT_EQ(values.calls, (std::vector<std::string>{"L:codec", "R:h264", "L:width", "R:1.000000"}));
}

TEST_F(ExpressionTest, OrShortCircuits) {
  VXExpression e(leaf("codec", PRED_EQ, str("h264")), EXPR_OR, leaf("width", PRED_GT, num(1)));
  EXPECT_TRUE(e.test(&values));
  EXPECT_EQ(values.calls, (std::vector<std::string>{"L:codec", "R:h264"}));
  // Without this the entries of the first expression would precede those of the second in the
  // comparison below.
  values.calls.clear();
  VXExpression f(leaf("codec", PRED_EQ, str("aac")), EXPR_OR, leaf("width", PRED_LT, num(1)));
  EXPECT_FALSE(f.test(&values));
  EXPECT_EQ(values.calls, (std::vector<std::string>{"L:codec", "R:aac", "L:width", "R:1.000000"}));
}

TEST_F(ExpressionTest, NotNegatesAlsoMissingValues) {
  VXExpression notTrue(EXPR_NOT, new VXExpression(new VXPredicate(new VXAttributeParameter("on"))));
  EXPECT_FALSE(notTrue.test(&values));
  // The missing left value makes the comparison false and NOT turns that into true, whereas a
  // plain "height != 1" would be false.
  VXExpression notMissing(EXPR_NOT, leaf("height", PRED_EQ, num(1)));
  EXPECT_TRUE(notMissing.test(&values));
}

TEST_F(ExpressionTest, OddShapes) {
  // A node with a predicate tests it whatever its operator.
  VXExpression withPredicate(new VXPredicate("width", PRED_EQ, num(1920)));
  withPredicate.op = EXPR_OR;
  EXPECT_TRUE(withPredicate.test(&values));
  // EXPR_NULL without predicate tests its operand; other operators are false.
  VXExpression nullNode(EXPR_NULL, leaf("width", PRED_EQ, num(1920)));
  EXPECT_TRUE(nullNode.test(&values));
  EXPECT_EQ(nullNode.dump(), "(NULL width = 1920.000000)");
  VXExpression other(static_cast<VXExpressionOperator>(7), leaf("width", PRED_EQ, num(1920)));
  EXPECT_FALSE(other.test(&values));
  EXPECT_EQ(other.operatorString(), "");
  // NOT uses left when present.
  VXExpression notLeft(EXPR_NOT, nullptr);
  // left is a smart pointer, so the node takes over the new leaf.
  notLeft.left.reset(leaf("width", PRED_EQ, num(1920)));
  EXPECT_FALSE(notLeft.test(&values));
  EXPECT_EQ(notLeft.dump(), "(NOT width = 1920.000000)");
}

TEST_F(ExpressionTest, Dumps) {
  EXPECT_EQ(VXPredicate("codec", PRED_EQ, str("h264")).dump(), "codec = h264");
  EXPECT_EQ(VXPredicate("width", PRED_LE, num(1920)).dump(), "width <= 1920.000000");
  EXPECT_EQ(VXPredicate(new VXAttributeParameter("deinterlace")).dump(), "PARAM(deinterlace)");
  EXPECT_EQ(VXPredicate(new VXAttributeFunction("ifmatch", "main")).dump(), "ifmatch(main)");
  // Each operator node adds one pair of parentheses and a bare predicate adds none, hence the
  // three closing ones at the end of the expected text.
  VXExpression tree(
      leaf("codec", PRED_EQ, str("h264")), EXPR_OR,
      new VXExpression(leaf("width", PRED_GT, num(1280)), EXPR_AND,
                       new VXExpression(EXPR_NOT, new VXExpression(new VXPredicate(
                                                      new VXAttributeParameter("deinterlace"))))));
  EXPECT_EQ(tree.dump(), "(codec = h264 OR (width > 1280.000000 AND (NOT PARAM(deinterlace))))");
  EXPECT_EQ(tree.dump(6), tree.dump(0)) << "the indent does not show";
  EXPECT_EQ(tree.operatorString(), "OR");
  EXPECT_EQ(VXExpression(EXPR_AND, nullptr).operatorString(), "AND");
  EXPECT_EQ(VXExpression(EXPR_NOT, nullptr).operatorString(), "NOT");
  EXPECT_EQ(VXExpression(new VXPredicate(num(1))).operatorString(), "NULL");
}

TEST(ExpressionDeathTest, SameOperandTwiceIsFatal) {
  // The statement runs in a child process, so the failed check ends only that child. The two
  // operands must be distinct nodes; passing one pointer for both is stopped by the check whose
  // text is matched here.
  EXPECT_DEATH(
      {
        VXExpression* same = leaf("a", PRED_EQ, num(1));
        VXExpression bad(same, EXPR_AND, same);
      },
      "left != right");
}

}  // namespace
}  // namespace vexa
