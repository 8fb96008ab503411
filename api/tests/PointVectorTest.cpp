// Points and vectors through the opened library: check order, the tolerances as the model has
// them, and outputs left alone on failure.
#include "ValueTables.h"

namespace point_vector_test {

using namespace value_tables;

// Point and vector functions of the library are checked in 2D and 3D, first for the order of their
// null checks, then row by row for values and refusals. The rows sit on both sides of the
// tolerances: 0.001 for comparisons, 1e-10 for a usable length. Several 2D functions follow other
// rules than their 3D namesakes, and the tables hold those differences, so one side cannot be
// brought in line with the other without a row failing. Helper lambdas bind the arguments that do
// not fit the common one-input and two-input shapes.
class PointVectorTest : public LibrarySuite {};

// Joins the two output vectors of PDVector3DGetArbitraryAxes into one value, because the table
// helpers take a single output type.
struct Axes {
  PDVector3D x;
  PDVector3D y;
};

TEST_F(PointVectorTest, EveryFunctionChecksInTheOrderOfItsTable) {
  const PDPoint2D p2{1, 2};
  // This vector and v3 have to stay non-zero: the direction tests answer kArgument for a zero
  // vector, while the codes wanted here are those for null.
  const PDVector2D v2{1, 2};
  const PDPoint3D p3{1, 2, 3};
  const PDVector3D v3{1, 2, 3};
  const PDTransformation t3{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  const PDTransformation2D t2{1, 0, 0, 1, 0, 0};

  BinaryOrder<double>("PDPoint2DDistanceToPDPoint2D", PD_VALUE_FUNCTION(PDPoint2DDistanceToPDPoint2D), p2, p2);
  BinaryOrder<Flag>("PDPoint2DGetEqual", PD_VALUE_FUNCTION(PDPoint2DGetEqual), p2, p2);
  BinaryOrder<PDPoint2D>("PDPoint2DOffset", PD_VALUE_FUNCTION(PDPoint2DOffset), p2, v2);
  BinaryOrder<PDVector2D>("PDPoint2DToPDPoint2D", PD_VALUE_FUNCTION(PDPoint2DToPDPoint2D), p2, p2);
  // The point is overwritten with its image, so it takes the output slot and the transformation is
  // the input.
  UnaryOrder<PDPoint2D>("PDPoint2DTransform", PD_VALUE_FUNCTION(PDPoint2DTransform), t2);
  BinaryOrder<double>("PDPoint3DDistanceToPDPoint3D", PD_VALUE_FUNCTION(PDPoint3DDistanceToPDPoint3D), p3, p3);
  BinaryOrder<Flag>("PDPoint3DGetEqual", PD_VALUE_FUNCTION(PDPoint3DGetEqual), p3, p3);
  BinaryOrder<Flag>("PDPoint3DLessThan", PD_VALUE_FUNCTION(PDPoint3DLessThan), p3, p3);
  BinaryOrder<PDPoint3D>("PDPoint3DOffset", PD_VALUE_FUNCTION(PDPoint3DOffset), p3, v3);
  UnaryOrder<PDPoint3D>("PDPoint3DTransform", PD_VALUE_FUNCTION(PDPoint3DTransform), t3);

  // The created vector is the output in the middle of the checks, first among the arguments.
  auto create2 = PD_VALUE_FUNCTION(PDVector2DCreate);
  CheckOrder<3, PDVector2D>("PDVector2DCreate", {{1, kNullIn}, {0, kNullOut}, {2, kNullIn}},
                            [&](const std::array<bool, 3>& n, PDVector2D* out) {
                              return create2(Or(n[0], out), Or(n[1], &p2), Or(n[2], &p2));
                            });
  BinaryOrder<double>("PDVector2DAngleBetween", PD_VALUE_FUNCTION(PDVector2DAngleBetween), v2, v2);
  BinaryOrder<double>("PDVector2DCross", PD_VALUE_FUNCTION(PDVector2DCross), v2, v2);
  BinaryOrder<double>("PDVector2DDot", PD_VALUE_FUNCTION(PDVector2DDot), v2, v2);
  UnaryOrder<double>("PDVector2DGetLength", PD_VALUE_FUNCTION(PDVector2DGetLength), v2);
  BinaryOrder<Flag>("PDVector2DIsEqual", PD_VALUE_FUNCTION(PDVector2DIsEqual), v2, v2);
  BinaryOrder<Flag>("PDVector2DIsParallelTo", PD_VALUE_FUNCTION(PDVector2DIsParallelTo), v2, v2);
  BinaryOrder<Flag>("PDVector2DIsSameDirectionAs", PD_VALUE_FUNCTION(PDVector2DIsSameDirectionAs), v2, v2);
  BinaryOrder<Flag>("PDVector2DIsPerpendicularTo", PD_VALUE_FUNCTION(PDVector2DIsPerpendicularTo), v2, v2);
  UnaryOrder<Flag>("PDVector2DIsUnitVector", PD_VALUE_FUNCTION(PDVector2DIsUnitVector), v2);
  UnaryOrder<Flag>("PDVector2DIsValid", PD_VALUE_FUNCTION(PDVector2DIsValid), v2);
  InPlaceOrder<PDVector2D>("PDVector2DNormalize", PD_VALUE_FUNCTION(PDVector2DNormalize));
  InPlaceOrder<PDVector2D>("PDVector2DReverse", PD_VALUE_FUNCTION(PDVector2DReverse));
  auto setLength2 = PD_VALUE_FUNCTION(PDVector2DSetLength);
  // The vector is both read and written, yet null answers kNullIn, not kNullOut. Length 0 is
  // refused with kRange for a real 2D vector, so this also fixes that null is checked before the
  // length.
  CheckOrder<1, PDVector2D>("PDVector2DSetLength, length 0 too", {{0, kNullIn}},
                            [&](const std::array<bool, 1>& n, PDVector2D* v) { return setLength2(Or(n[0], v), 0.0); });
  UnaryOrder<PDVector2D>("PDVector2DTransform", PD_VALUE_FUNCTION(PDVector2DTransform), t2);

  auto create3 = PD_VALUE_FUNCTION(PDVector3DCreate);
  CheckOrder<3, PDVector3D>("PDVector3DCreate", {{1, kNullIn}, {0, kNullOut}, {2, kNullIn}},
                            [&](const std::array<bool, 3>& n, PDVector3D* out) {
                              return create3(Or(n[0], out), Or(n[1], &p3), Or(n[2], &p3));
                            });
  BinaryOrder<double>("PDVector3DAngleBetween", PD_VALUE_FUNCTION(PDVector3DAngleBetween), v3, v3);
  BinaryOrder<PDVector3D>("PDVector3DCross", PD_VALUE_FUNCTION(PDVector3DCross), v3, v3);
  BinaryOrder<double>("PDVector3DDot", PD_VALUE_FUNCTION(PDVector3DDot), v3, v3);
  UnaryOrder<double>("PDVector3DGetLength", PD_VALUE_FUNCTION(PDVector3DGetLength), v3);
  BinaryOrder<Flag>("PDVector3DIsEqual", PD_VALUE_FUNCTION(PDVector3DIsEqual), v3, v3);
  BinaryOrder<Flag>("PDVector3DIsParallelTo", PD_VALUE_FUNCTION(PDVector3DIsParallelTo), v3, v3);
  BinaryOrder<Flag>("PDVector3DIsSameDirectionAs", PD_VALUE_FUNCTION(PDVector3DIsSameDirectionAs), v3, v3);
  BinaryOrder<Flag>("PDVector3DIsPerpendicularTo", PD_VALUE_FUNCTION(PDVector3DIsPerpendicularTo), v3, v3);
  UnaryOrder<Flag>("PDVector3DIsUnitVector", PD_VALUE_FUNCTION(PDVector3DIsUnitVector), v3);
  UnaryOrder<Flag>("PDVector3DIsValid", PD_VALUE_FUNCTION(PDVector3DIsValid), v3);
  BinaryOrder<Flag>("PDVector3DLessThan", PD_VALUE_FUNCTION(PDVector3DLessThan), v3, v3);
  // A zero z axis would be refused too, but only after both outputs.
  auto axes = PD_VALUE_FUNCTION(PDVector3DGetArbitraryAxes);
  const PDVector3D zero{0, 0, 0};
  // Positions 1 and 2 are the two halves of one Axes value, each with a null check of its own.
  CheckOrder<3, Axes>("PDVector3DGetArbitraryAxes", {{0, kNullIn}, {1, kNullOut}, {2, kNullOut}},
                      [&](const std::array<bool, 3>& n, Axes* out) {
                        return axes(Or(n[0], &zero), Or(n[1], &out->x), Or(n[2], &out->y));
                      });
  // A count out of range is looked at last.
  auto combine = PD_VALUE_FUNCTION(PDVector3DLinearCombination);
  const PDVector3D vectors[2] = {{1, 0, 0}, {0, 1, 0}};
  const double weights[2] = {1, 1};
  // The count 7 is larger than both arrays, so no entry may be read before the null checks and the
  // count check are through.
  CheckOrder<3, PDVector3D>("PDVector3DLinearCombination", {{0, kNullIn}, {1, kNullIn}, {2, kNullOut}},
                            [&](const std::array<bool, 3>& n, PDVector3D* out) {
                              return combine(Or(n[0], vectors), Or(n[1], weights), 7, Or(n[2], out));
                            });
  InPlaceOrder<PDVector3D>("PDVector3DNormalize", PD_VALUE_FUNCTION(PDVector3DNormalize));
  InPlaceOrder<PDVector3D>("PDVector3DReverse", PD_VALUE_FUNCTION(PDVector3DReverse));
  auto setLength3 = PD_VALUE_FUNCTION(PDVector3DSetLength);
  // Unlike in 2D, a length of 0 is accepted for 3D vectors, so it would add no second reason to
  // refuse; an ordinary length serves as well.
  CheckOrder<1, PDVector3D>("PDVector3DSetLength", {{0, kNullIn}},
                            [&](const std::array<bool, 1>& n, PDVector3D* v) { return setLength3(Or(n[0], v), 1.0); });
  UnaryOrder<PDVector3D>("PDVector3DTransform", PD_VALUE_FUNCTION(PDVector3DTransform), t3);
}

TEST_F(PointVectorTest, DistancesLengthsAndProducts) {
  auto distance2 = PD_VALUE_FUNCTION(PDPoint2DDistanceToPDPoint2D);
  auto distance3 = PD_VALUE_FUNCTION(PDPoint3DDistanceToPDPoint3D);
  auto length2 = PD_VALUE_FUNCTION(PDVector2DGetLength);
  auto length3 = PD_VALUE_FUNCTION(PDVector3DGetLength);
  auto cross2 = PD_VALUE_FUNCTION(PDVector2DCross);
  auto dot2 = PD_VALUE_FUNCTION(PDVector2DDot);
  auto dot3 = PD_VALUE_FUNCTION(PDVector3DDot);
  // The root is taken only when the squared sum is above the floor, otherwise the answer is 0. NaN
  // fails that comparison and so comes out as 0, while infinity passes it and stays infinite. A
  // distance of 0 therefore does not prove two points equal; the equality test below says no for
  // NaN. The 2D cross product is the signed number 1 * 4 - 2 * 3 = -2.
  CheckRows<double>(
      "distances, lengths, products",
      {
          Binary<double>("2D distance", distance2, PDPoint2D{1, 1}, PDPoint2D{4, 5}, kOk, 5.0),
          // A squared distance of 1e-22 is not above the floor of 1e-20.
          Binary<double>("2D distance below the floor", distance2, PDPoint2D{0, 0}, PDPoint2D{1e-11, 0}, kOk, 0.0),
          Binary<double>("3D distance", distance3, PDPoint3D{1, 2, 3}, PDPoint3D{3, 5, 9}, kOk, 7.0),
          Binary<double>("3D distance below the floor", distance3, PDPoint3D{0, 0, 0}, PDPoint3D{0, 1e-11, 0}, kOk,
                         0.0),
          Binary<double>("3D distance of NaN", distance3, PDPoint3D{kNaN, 0, 0}, PDPoint3D{0, 0, 0}, kOk, 0.0),
          Unary<double>("2D length", length2, PDVector2D{-3, 4}, kOk, 5.0),
          Unary<double>("2D length below the floor", length2, PDVector2D{1e-11, 0}, kOk, 0.0),
          Unary<double>("3D length", length3, PDVector3D{2, -3, 6}, kOk, 7.0),
          Unary<double>("3D length of infinity", length3, PDVector3D{kInf, 0, 0}, kOk, kInf),
          Binary<double>("2D cross", cross2, PDVector2D{1, 2}, PDVector2D{3, 4}, kOk, -2.0),
          Binary<double>("2D dot", dot2, PDVector2D{1, 2}, PDVector2D{3, 4}, kOk, 11.0),
          Binary<double>("3D dot", dot3, PDVector3D{1, 2, 3}, PDVector3D{4, -5, 6}, kOk, 12.0),
      });
}

TEST_F(PointVectorTest, EqualityIsStrictForPointsAndInclusiveFor3DVectors) {
  auto equal2 = PD_VALUE_FUNCTION(PDPoint2DGetEqual);
  auto equal3 = PD_VALUE_FUNCTION(PDPoint3DGetEqual);
  // 2D vectors follow the rule for points; the 3D vectors are the ones that differ.
  auto vectorEqual2 = PD_VALUE_FUNCTION(PDVector2DIsEqual);
  auto vectorEqual3 = PD_VALUE_FUNCTION(PDVector3DIsEqual);
  const PDPoint3D o{0, 0, 0};
  // Points need a squared distance below 1e-6. Three differences of 0.0009 add up to 2.43e-6 and
  // fail, three of 0.0005 to 0.75e-6 and pass. 3D vectors are compared one component at a time, so
  // the same 0.0009 differences count as equal there. Sharing one comparison between the two would
  // break rows on one side.
  CheckRows<Flag>(
      "equality",
      {
          Binary<Flag>("2D within", equal2, PDPoint2D{1, 1}, PDPoint2D{1.0009, 1}, kOk, kTrue),
          // Each axis below tol, the squared distance 1.28e-6 above tol squared.
          Binary<Flag>("2D squared test", equal2, PDPoint2D{0, 0}, PDPoint2D{0.0008, 0.0008}, kOk, kFalse),
          Binary<Flag>("2D exactly tol", equal2, PDPoint2D{0, 0}, PDPoint2D{0.001, 0}, kOk, kFalse),
          Binary<Flag>("2D vector exactly tol", vectorEqual2, PDVector2D{0, 0}, PDVector2D{0.001, 0}, kOk, kFalse),
          Binary<Flag>("2D vector squared test", vectorEqual2, PDVector2D{0, 0}, PDVector2D{0.0008, 0.0008}, kOk,
                       kFalse),
          Binary<Flag>("3D squared test", equal3, o, PDPoint3D{0.0009, 0.0009, 0.0009}, kOk, kFalse),
          Binary<Flag>("3D within", equal3, o, PDPoint3D{0.0005, 0.0005, 0.0005}, kOk, kTrue),
          Binary<Flag>("3D exactly tol", equal3, o, PDPoint3D{0.001, 0, 0}, kOk, kFalse),
          Binary<Flag>("3D NaN", equal3, o, PDPoint3D{kNaN, 0, 0}, kOk, kFalse),
          // No squared test, and the bound itself is inside.
          Binary<Flag>("3D vector, no squared test", vectorEqual3, PDVector3D{0, 0, 0},
                       PDVector3D{0.0009, 0.0009, 0.0009}, kOk, kTrue),
          Binary<Flag>("3D vector exactly tol", vectorEqual3, PDVector3D{0, 0, 0}, PDVector3D{0.001, 0, 0}, kOk, kTrue),
          Binary<Flag>("3D vector beyond", vectorEqual3, PDVector3D{0, 0, 0}, PDVector3D{0, 0, -0.0011}, kOk, kFalse),
      });
}

// Ties within the tolerance do not chain: x values 0, 0.0006 and 0.0012 tie with their neighbours,
// but the first is less than the last. Sorting code that expects a strict weak ordering cannot
// rely on this comparison for points that close together.
TEST_F(PointVectorTest, TheTolerantOrderLetsTheFirstClearlyDifferentCoordinateDecide) {
  auto less = PD_VALUE_FUNCTION(PDPoint3DLessThan);
  // The row for a difference of exactly the tolerance exists for points only; the vector rows fix
  // which coordinate decides.
  auto vectorLess = PD_VALUE_FUNCTION(PDVector3DLessThan);
  // In the first row x differs by 0.0005 and is passed over, then 5 against 1 makes the answer no.
  // A difference of exactly 0.001 already decides, so y and z, which point the other way in that
  // row, are not looked at. If no coordinate decides, neither point is less than the other.
  CheckRows<Flag>(
      "order",
      {
          Binary<Flag>("x within tol, y decides", less, PDPoint3D{0, 5, 0}, PDPoint3D{0.0005, 1, 0}, kOk, kFalse),
          Binary<Flag>("x within tol, y decides the other way", less, PDPoint3D{0.0005, 1, 0}, PDPoint3D{0, 5, 0}, kOk,
                       kTrue),
          Binary<Flag>("x smaller by exactly tol", less, PDPoint3D{0, 9, 9}, PDPoint3D{0.001, 0, 0}, kOk, kTrue),
          Binary<Flag>("x larger by tol", less, PDPoint3D{0.001, 0, 0}, PDPoint3D{0, 9, 9}, kOk, kFalse),
          Binary<Flag>("equal points", less, PDPoint3D{1, 2, 3}, PDPoint3D{1, 2, 3}, kOk, kFalse),
          Binary<Flag>("within tol everywhere", less, PDPoint3D{0, 0, 0}, PDPoint3D{0.0009, 0.0009, 0.0009}, kOk,
                       kFalse),
          Binary<Flag>("z decides", less, PDPoint3D{0, 0, 0}, PDPoint3D{0.0009, -0.0009, 0.0011}, kOk, kTrue),
          Binary<Flag>("vectors: y decides", vectorLess, PDVector3D{0, 5, 0}, PDVector3D{0.0005, 1, 0}, kOk, kFalse),
          Binary<Flag>("vectors: z decides", vectorLess, PDVector3D{0, 0, -1}, PDVector3D{0, 0, 1}, kOk, kTrue),
      });
}

TEST_F(PointVectorTest, DirectionTestsRefuseZeroVectorsAndCompareUnitVectors) {
  auto parallel2 = PD_VALUE_FUNCTION(PDVector2DIsParallelTo);
  auto same2 = PD_VALUE_FUNCTION(PDVector2DIsSameDirectionAs);
  auto perpendicular2 = PD_VALUE_FUNCTION(PDVector2DIsPerpendicularTo);
  auto parallel3 = PD_VALUE_FUNCTION(PDVector3DIsParallelTo);
  auto same3 = PD_VALUE_FUNCTION(PDVector3DIsSameDirectionAs);
  auto perpendicular3 = PD_VALUE_FUNCTION(PDVector3DIsPerpendicularTo);
  // An exactly zero vector is refused by all six functions, whichever argument it is; the rows try
  // both places in turn.
  const PDVector2D x2{1, 0}, zero2{0, 0};
  const PDVector3D x3{1, 0, 0}, zero3{0, 0, 0};
  // Parallel and same direction compare unit vectors: (3, 0.002) has a unit y of about 0.00067 and
  // passes, (1, 0.01) has about 0.01 and does not. The refusal is an exact comparison with 0,
  // which -0.0 meets and NaN does not. Perpendicular skips the scaling, so (1000, 0) and (0.001,
  // 1) have a dot of 1 and fail, although their directions are almost at right angles.
  CheckRows<Flag>("2D", {
                            Binary<Flag>("opposite", parallel2, x2, PDVector2D{-2, 0}, kOk, kTrue),
                            Binary<Flag>("not parallel", parallel2, x2, PDVector2D{1, 0.01}, kOk, kFalse),
                            // Not exactly zero, so no refusal, but too short for a direction.
                            Binary<Flag>("too short", parallel2, PDVector2D{1e-12, 0}, x2, kOk, kFalse),
                            Binary<Flag>("first zero", parallel2, zero2, x2, kArgument),
                            Binary<Flag>("second zero, negative", parallel2, x2, PDVector2D{-0.0, 0}, kArgument),
                            Binary<Flag>("NaN is not zero", parallel2, PDVector2D{kNaN, 0}, x2, kOk, kFalse),
                            Binary<Flag>("same", same2, x2, PDVector2D{3, 0.002}, kOk, kTrue),
                            Binary<Flag>("opposite is not the same", same2, x2, PDVector2D{-2, 0}, kOk, kFalse),
                            Binary<Flag>("same, second zero", same2, x2, zero2, kArgument),
                            Binary<Flag>("perpendicular", perpendicular2, x2, PDVector2D{0, 5}, kOk, kTrue),
                            // On the vectors as passed: a dot of 0.0009 counts, one of 0.001 does not.
                            Binary<Flag>("dot below tol", perpendicular2, x2, PDVector2D{0.0009, 1}, kOk, kTrue),
                            Binary<Flag>("dot exactly tol", perpendicular2, x2, PDVector2D{0.001, 1}, kOk, kFalse),
                            Binary<Flag>("long vectors, not normalised", perpendicular2, PDVector2D{1000, 0},
                                         PDVector2D{0.001, 1}, kOk, kFalse),
                            Binary<Flag>("perpendicular, first zero", perpendicular2, zero2, x2, kArgument),
                        });
  // Here the refusal depends on the length, so 1e-11 is turned away where 2D answers kFalse for
  // 1e-12. The pair (1000, 0, 0) and (0.001, 1, 0), the one that fails in 2D, passes: scaled to
  // unit length the dot is 0.001 / sqrt(1.000001), about 0.0009999995, just under the tolerance.
  CheckRows<Flag>("3D",
                  {
                      Binary<Flag>("opposite", parallel3, x3, PDVector3D{-2, 0, 0}, kOk, kTrue),
                      Binary<Flag>("not parallel", parallel3, x3, PDVector3D{0, 1, 0}, kOk, kFalse),
                      Binary<Flag>("first zero", parallel3, zero3, x3, kArgument),
                      Binary<Flag>("second zero", parallel3, x3, zero3, kArgument),
                      // Shorter than 1e-10 gives no direction, which is refused too.
                      Binary<Flag>("too short is zero", parallel3, x3, PDVector3D{0, 0, 1e-11}, kArgument),
                      Binary<Flag>("NaN is a direction", parallel3, PDVector3D{kNaN, 0, 0}, x3, kOk, kFalse),
                      Binary<Flag>("same", same3, x3, PDVector3D{2, 0, 0}, kOk, kTrue),
                      Binary<Flag>("opposite is not the same", same3, x3, PDVector3D{-2, 0, 0}, kOk, kFalse),
                      Binary<Flag>("same, first zero", same3, zero3, x3, kArgument),
                      Binary<Flag>("perpendicular", perpendicular3, x3, PDVector3D{0, 3, 0}, kOk, kTrue),
                      // Normalised first: the dot of the directions is below tol although that of the vectors is 1.
                      Binary<Flag>("normalised before the dot", perpendicular3, PDVector3D{1000, 0, 0},
                                   PDVector3D{0.001, 1, 0}, kOk, kTrue),
                      Binary<Flag>("not perpendicular", perpendicular3, x3, PDVector3D{1, 1, 0}, kOk, kFalse),
                      Binary<Flag>("perpendicular, second zero", perpendicular3, x3, zero3, kArgument),
                  });
}

TEST_F(PointVectorTest, AnglesBetweenVectors) {
  auto angle2 = PD_VALUE_FUNCTION(PDVector2DAngleBetween);
  auto angle3 = PD_VALUE_FUNCTION(PDVector3DAngleBetween);
  // The 2D function answers this value for a right angle, the 3D one the true nearest double to
  // pi/2. They differ by less than 1e-15, so a row with the usual slack could not tell them apart,
  // hence kBits.
  const double nearHalfPi = 1.570796326794896;  // three units in the last place below pi/2
  const double halfPi = 1.5707963267948966;
  const double pi = 3.141592653589793;
  // In 2D the dot is looked at first, which is why a zero vector answers the right angle and not
  // 0. Only then do the lengths count: 0.0005 * 1000 = 0.5 passes the dot test, but the length
  // 0.0005 is too short and gives 0. Opposite vectors have a dot of -3 and still give pi, so it is
  // the size of the dot that is tested, not its sign. In 3D a zero vector gives pi/2, while NaN
  // comes through as NaN.
  CheckRows<double>(
      "angles",
      {
          Binary<double>("2D right angle is the constant", angle2, PDVector2D{1, 0}, PDVector2D{0, 3}, kOk, nearHalfPi,
                         kBits),
          Binary<double>("2D zero vector answers the right angle", angle2, PDVector2D{0, 0}, PDVector2D{1, 0}, kOk,
                         nearHalfPi, kBits),
          // The dot (0.5) is not below tol, but one length is.
          Binary<double>("2D short vector", angle2, PDVector2D{0.0005, 0}, PDVector2D{1000, 0}, kOk, 0.0, kBits),
          Binary<double>("2D opposite", angle2, PDVector2D{1, 0}, PDVector2D{-3, 0}, kOk, pi, kBits),
          Binary<double>("2D diagonal", angle2, PDVector2D{1, 1}, PDVector2D{2, 0}, kOk, pi / 4, 1e-15),
          Binary<double>("3D zero vector is pi/2", angle3, PDVector3D{1, 0, 0}, PDVector3D{0, 0, 0}, kOk, halfPi,
                         kBits),
          Binary<double>("3D perpendicular is acos 0", angle3, PDVector3D{1, 0, 0}, PDVector3D{0, 3, 0}, kOk, halfPi,
                         kBits),
          Binary<double>("3D opposite", angle3, PDVector3D{2, 0, 0}, PDVector3D{-3, 0, 0}, kOk, pi, kBits),
          Binary<double>("3D same", angle3, PDVector3D{5, 0, 0}, PDVector3D{7, 0, 0}, kOk, 0.0, kBits),
          Binary<double>("3D diagonal", angle3, PDVector3D{1, 1, 0}, PDVector3D{0, 4, 0}, kOk, pi / 4, 1e-15),
          Binary<double>("3D NaN", angle3, PDVector3D{kNaN, 0, 0}, PDVector3D{1, 0, 0}, kOk, kNaN),
      });
}

TEST_F(PointVectorTest, SumsDifferencesAndCrossProducts) {
  auto offset2 = PD_VALUE_FUNCTION(PDPoint2DOffset);
  auto toPoint2 = PD_VALUE_FUNCTION(PDPoint2DToPDPoint2D);
  auto create2 = PD_VALUE_FUNCTION(PDVector2DCreate);
  auto offset3 = PD_VALUE_FUNCTION(PDPoint3DOffset);
  auto create3 = PD_VALUE_FUNCTION(PDVector3DCreate);
  auto cross3 = PD_VALUE_FUNCTION(PDVector3DCross);
  CheckRows<PDPoint2D>(
      "2D points", {Binary<PDPoint2D>("offset", offset2, PDPoint2D{1, 2}, PDVector2D{3, -4}, kOk, PDPoint2D{4, -2})});
  // The row below refers to these two by address, so they have to outlive the CheckRows call.
  const PDPoint2D from2{1, 2}, to2{4, 6};
  // Two functions, one result: the first takes its output last, PDVector2DCreate takes it first.
  // Swapped ends would give (-3, -4).
  CheckRows<PDVector2D>("2D vectors",
                        {
                            Binary<PDVector2D>("to - from", toPoint2, from2, to2, kOk, PDVector2D{3, 4}),
                            {"created", [&](PDVector2D* v) { return create2(v, &from2, &to2); }, kOk, PDVector2D{3, 4}},
                        });
  // NaN and infinity go through as they are.
  CheckRows<PDPoint3D>(
      "3D points",
      {
          Binary<PDPoint3D>("offset", offset3, PDPoint3D{1, 2, 3}, PDVector3D{1, 1, -1}, kOk, PDPoint3D{2, 3, 2}),
          Binary<PDPoint3D>("offset of NaN and infinity", offset3, PDPoint3D{kNaN, kInf, 1}, PDVector3D{1, 1, 1}, kOk,
                            PDPoint3D{kNaN, kInf, 2}),
      });
  // Each difference is to minus from: 2 - 1, 0 - 2 and 3 - 3 give (1, -2, 0).
  const PDPoint3D from3{1, 2, 3}, to3{2, 0, 3};
  // Not const, because the last row has the library write into it. That row is good for one run:
  // afterwards this holds (0, 0, 1), and a second call would give (-1, 0, 0).
  PDVector3D aliased{1, 0, 0};
  const PDVector3D y{0, 1, 0};
  // Swapping the inputs turns the sign, which fixes the right-handed order of the product.
  CheckRows<PDVector3D>(
      "3D vectors",
      {
          {"created", [&](PDVector3D* v) { return create3(v, &from3, &to3); }, kOk, PDVector3D{1, -2, 0}},
          Binary<PDVector3D>("x cross y", cross3, PDVector3D{1, 0, 0}, PDVector3D{0, 1, 0}, kOk, PDVector3D{0, 0, 1}),
          Binary<PDVector3D>("y cross x", cross3, PDVector3D{0, 1, 0}, PDVector3D{1, 0, 0}, kOk, PDVector3D{0, 0, -1}),
          // Both inputs are read before the output is written.
          {"output is the first input",
           [&](PDVector3D* v) {
             // If the x component were stored before z is worked out, the 1 in the first input
             // would already be 0, and z = 1 * 1 - 0 * 0 would come out as 0.
             PDResult r = cross3(&aliased, &y, &aliased);
             *v = aliased;
             return r;
           },
           kOk, PDVector3D{0, 0, 1}},
      });
}

TEST_F(PointVectorTest, NormalizeReverseAndSetLength) {
  auto normalize2 = PD_VALUE_FUNCTION(PDVector2DNormalize);
  auto reverse2 = PD_VALUE_FUNCTION(PDVector2DReverse);
  auto setLength2 = PD_VALUE_FUNCTION(PDVector2DSetLength);
  auto normalize3 = PD_VALUE_FUNCTION(PDVector3DNormalize);
  auto reverse3 = PD_VALUE_FUNCTION(PDVector3DReverse);
  auto setLength3 = PD_VALUE_FUNCTION(PDVector3DSetLength);
  // The function and the length are copied into the inner lambda, since the parameter is gone by
  // the time the row runs. The vector to change comes from the row itself.
  auto length2 = [&](double length) { return [=](PDVector2D* v) { return setLength2(v, length); }; };
  auto length3 = [&](double length) { return [=](PDVector3D* v) { return setLength3(v, length); }; };
  // Dividing matters to the last bit: 3 / 5 is the double 0.6, while 3 * 0.2 gives
  // 0.6000000000000001 and would fail under kBits. Setting a length multiplies by the new length
  // over the old one: 10 / 5 turns (3, 4) into (6, 8), and -5 / 5 reverses it. The limit of 1e-10
  // applies to the size of the length, so -1e-11 is refused as well. A bad length answers kRange,
  // a bad vector kArgument.
  CheckRows<PDVector2D>(
      "2D",
      {
          InPlace("normalized, divided by the length", normalize2, PDVector2D{3, 4}, kOk, PDVector2D{0.6, 0.8}, kBits),
          InPlace("normalize, squared length below 1e-20", normalize2, PDVector2D{1e-11, 0}, kArgument),
          InPlace("reverse makes 0 into -0", reverse2, PDVector2D{0, 1}, kOk, PDVector2D{-0.0, -1}, kBits),
          {"set length", length2(10), kOk, PDVector2D{6, 8}, kSame, PDVector2D{3, 4}},
          {"negative length reverses", length2(-5), kOk, PDVector2D{-3, -4}, kSame, PDVector2D{3, 4}},
          {"length 0", length2(0), kRange, {}, kSame, PDVector2D{3, 4}},
          {"length below 1e-10", length2(-1e-11), kRange, {}, kSame, PDVector2D{3, 4}},
          // The length is looked at before the vector.
          {"length 0 of a zero vector", length2(0), kRange, {}, kSame, PDVector2D{0, 0}},
          {"vector too short", length2(1), kArgument, {}, kSame, PDVector2D{1e-11, 0}},
      });
  // The main difference from 2D is length 0, which is accepted and shrinks the vector to zero. The
  // vector itself still has to be long enough to have a direction, so 1e-11 is refused with
  // kArgument. The last bits count for the reversed zero too, which must be -0.0.
  CheckRows<PDVector3D>(
      "3D", {
                InPlace("normalized", normalize3, PDVector3D{0, -3, 4}, kOk, PDVector3D{0, -0.6, 0.8}, kBits),
                InPlace("normalize, squared length below 1e-20", normalize3, PDVector3D{0, 0, 1e-11}, kArgument),
                InPlace("reverse", reverse3, PDVector3D{1, 0, -2}, kOk, PDVector3D{-1, -0.0, 2}, kBits),
                {"set length", length3(10), kOk, PDVector3D{0, 6, 8}, kSame, PDVector3D{0, 3, 4}},
                {"length 0 gives the zero vector", length3(0), kOk, PDVector3D{0, 0, 0}, kSame, PDVector3D{0, 3, 4}},
                {"negative length reverses", length3(-5), kOk, PDVector3D{0, -3, -4}, kSame, PDVector3D{0, 3, 4}},
                {"vector too short", length3(1), kArgument, {}, kSame, PDVector3D{0, 1e-11, 0}},
            });
}

TEST_F(PointVectorTest, UnitAndValidVectors) {
  auto unit2 = PD_VALUE_FUNCTION(PDVector2DIsUnitVector);
  auto valid2 = PD_VALUE_FUNCTION(PDVector2DIsValid);
  auto unit3 = PD_VALUE_FUNCTION(PDVector3DIsUnitVector);
  auto valid3 = PD_VALUE_FUNCTION(PDVector3DIsValid);
  // Unit means a length within the tolerance of 1 on either side, so 0.998 fails just as 1.002
  // does. Valid means only that some component is not exactly 0. It has to be asked of the
  // components, because the square of 1e-300 underflows to 0 and a length test would call that
  // vector zero. NaN is valid as well, so a yes does not promise that the vector can be
  // normalised.
  CheckRows<Flag>("unit and valid", {
                                        Unary<Flag>("2D unit", unit2, PDVector2D{0.6, 0.8}, kOk, kTrue),
                                        // 1.001 - 1 is slightly below 0.001 in double.
                                        Unary<Flag>("2D 1.001", unit2, PDVector2D{1.001, 0}, kOk, kTrue),
                                        Unary<Flag>("2D 1.002", unit2, PDVector2D{0, 1.002}, kOk, kFalse),
                                        Unary<Flag>("3D unit", unit3, PDVector3D{0, 0.6, -0.8}, kOk, kTrue),
                                        Unary<Flag>("3D short", unit3, PDVector3D{0, 0, 0.998}, kOk, kFalse),
                                        Unary<Flag>("2D zero", valid2, PDVector2D{0, 0}, kOk, kFalse),
                                        Unary<Flag>("2D negative zero", valid2, PDVector2D{-0.0, 0}, kOk, kFalse),
                                        Unary<Flag>("2D tiny", valid2, PDVector2D{0, 1e-300}, kOk, kTrue),
                                        Unary<Flag>("2D NaN", valid2, PDVector2D{kNaN, 0}, kOk, kTrue),
                                        Unary<Flag>("3D zero", valid3, PDVector3D{0, -0.0, 0}, kOk, kFalse),
                                        Unary<Flag>("3D NaN", valid3, PDVector3D{0, 0, kNaN}, kOk, kTrue),
                                    });
}

TEST_F(PointVectorTest, TransformsOfPointsAndVectors) {
  auto point2 = PD_VALUE_FUNCTION(PDPoint2DTransform);
  auto vector2 = PD_VALUE_FUNCTION(PDVector2DTransform);
  auto point3 = PD_VALUE_FUNCTION(PDPoint3DTransform);
  auto vector3 = PD_VALUE_FUNCTION(PDVector3DTransform);
  // The 2D members go through float: 0.1 becomes 0.10000000149011612 before the double arithmetic.
  const PDTransformation2D tenth{0.1, 0, 0, 1, 0.1, 0};
  // The first two entries make up x and the next two y: (1, 1) goes to 2 + 1 + 5 = 8 and 0 + 3 + 7
  // = 10. Read the other way round, the matrix would give (7, 11).
  const PDTransformation2D affine{2, 1, 0, 3, 5, 7};
  // With 0.1 kept in double the first row would come to 0.2. The sum of the two float values is
  // about 3e-9 larger, and kBits holds the function to it.
  CheckRows<PDPoint2D>("2D points", {
                                        Applied("a and tx in float", point2, tenth, PDPoint2D{1, 1}, kOk,
                                                PDPoint2D{0.10000000149011612 + 0.10000000149011612, 1}, kBits),
                                        Applied("affine", point2, affine, PDPoint2D{1, 1}, kOk, PDPoint2D{8, 10}),
                                    });
  // The same matrix without the shift by 5 and 7 leaves 2 + 1 = 3 and 0 + 3 = 3.
  CheckRows<PDVector2D>("2D vectors",
                        {
                            Applied("no translation", vector2, affine, PDVector2D{1, 1}, kOk, PDVector2D{3, 3}),
                        });
  // Translation (2, 4, 6) with weight 2: a point maps to (p + t) / 2, a vector to v / 2.
  const PDTransformation weighted{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 4, 6, 2}};
  // Entries 3, 7 and 11 are ignored.
  const PDTransformation stray{{1, 0, 0, 9, 0, 1, 0, 9, 0, 0, 1, 9, 1, 0, 0, 1}};
  // Weighted: (2 + 2) / 2, (2 + 4) / 2 and (2 + 6) / 2 give (2, 3, 4). In the second row a full
  // projective transform would take 9 + 9 + 9 + 1 = 28 as the divisor; here the divisor is entry
  // 15 alone, which is 1.
  CheckRows<PDPoint3D>(
      "3D points", {
                       Applied("weighted", point3, weighted, PDPoint3D{2, 2, 2}, kOk, PDPoint3D{2, 3, 4}),
                       Applied("entries 3, 7, 11 ignored", point3, stray, PDPoint3D{1, 1, 1}, kOk, PDPoint3D{2, 1, 1}),
                   });
  // A vector drops the translation but is still divided by entry 15, so 2 becomes 1.
  CheckRows<PDVector3D>("3D vectors", {
                                          Applied("weighted, no translation", vector3, weighted, PDVector3D{2, 2, 2},
                                                  kOk, PDVector3D{1, 1, 1}),
                                      });
}

TEST_F(PointVectorTest, ArbitraryAxesSwitchTheirReferenceNearTheZAxis) {
  auto axes = PD_VALUE_FUNCTION(PDVector3DGetArbitraryAxes);
  // The direction is taken by value and copied into the closure, so the address passed to the
  // library stays good until the row has run.
  auto of = [&](PDVector3D z) {
    return [=](Axes* out) {
      const PDResult r = axes(&z, &out->x, &out->y);
      return r;
    };
  };
  // One over the length of (0.0009, 0, 1), needed because the expected x axis has unit length and
  // that row allows only 1e-12.
  const double c = 1 / std::sqrt(1 + 0.0009 * 0.0009);
  // The x axis is the reference crossed with the unit direction, and y is the direction crossed
  // with x. Down is treated like up: y x (0, 0, -1) = (-1, 0, 0). Along x the reference is z, and
  // z x (1, 0, 0) = (0, 1, 0). Between 0.0009 and 0.0011 the x axis jumps by a quarter turn, so
  // nearly equal directions can get very different axes. The last accepted row leaves out the
  // scaling of y, an error of about 6e-7, hence its slack of 1e-6.
  CheckRows<Axes>("axes",
                  {
                      {"up, of any length", of({0, 0, 5}), kOk, Axes{{1, 0, 0}, {0, 1, 0}}},
                      {"down", of({0, 0, -1}), kOk, Axes{{-1, 0, 0}, {0, 1, 0}}},
                      {"along x", of({2, 0, 0}), kOk, Axes{{0, 1, 0}, {0, 0, 1}}},
                      // Within tol of +z component by component: the reference is y.
                      {"just within tol of z", of({0.0009, 0, 1}), kOk, Axes{{c, 0, -0.0009 * c}, {0, 1, 0}}, 1e-12},
                      // Just outside: the reference is z, and x lies along y.
                      {"just outside tol of z", of({0.0011, 0, 1}), kOk, Axes{{0, 1, 0}, {-1, 0, 0.0011}}, 1e-6},
                      {"no direction", of({0, 0, 1e-11}), kArgument},
                  });
}

TEST_F(PointVectorTest, LinearCombinationReadsOnlyCountEntries) {
  auto combine = PD_VALUE_FUNCTION(PDVector3DLinearCombination);
  // Exactly as long as the count: a read past the end is a sanitizer failure.
  const PDVector3D two[2] = {{1, 0, 0}, {0, 1, 0}};
  // One weight per vector: the library gets a single count for both arrays, so they have to be
  // equally long.
  const double twoWeights[2] = {2, 3};
  // The third vector touches every component, so leaving it out would show in all three results.
  const PDVector3D three[3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
  const double threeWeights[3] = {2, 3, 0.5};
  // Only the pointers are copied, not the arrays, so the arrays have to stay alive until CheckRows
  // is done.
  auto with = [&](const PDVector3D* vectors, const double* weights, size_t count) {
    return [=](PDVector3D* out) { return combine(vectors, weights, count, out); };
  };
  // Two entries give 2 * (1, 0, 0) + 3 * (0, 1, 0) = (2, 3, 0); the third adds 0.5 to each
  // component. Of the counts tried, 2 and 3 are accepted, while 0, 1 and 4 answer kRange. With
  // count 4 the arrays hold just three entries, so the refusal has to come before any reading.
  CheckRows<PDVector3D>("linear combination",
                        {
                            {"two", with(two, twoWeights, 2), kOk, PDVector3D{2, 3, 0}},
                            {"three", with(three, threeWeights, 3), kOk, PDVector3D{2.5, 3.5, 0.5}},
                            {"four", with(three, threeWeights, 4), kRange},
                            {"one", with(two, twoWeights, 1), kRange},
                            {"none", with(two, twoWeights, 0), kRange},
                        });
}

}  // namespace point_vector_test
