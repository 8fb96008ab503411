// 3D and 2D transformations through the opened library.
#include "ValueTables.h"

namespace transformation_test {

using namespace value_tables;

// Checks the library's transformation functions against matrices built by hand. Small helpers
// build the expected 4 x 4 matrices, and tables of rows pair a call with its result code, expected
// value and, where rounding matters, a tolerance. For 3D, null checks come first, then
// constructors, products and inverses, interpolation and queries; one last test does the same for
// 2D. Some results are also applied to points, which shows their meaning independently of the
// matrix layout. The two families differ: scaling about a point keeps the negated point fixed in
// 3D but the point itself in 2D, and 2D results are rounded to float.
constexpr double kPi = 3.141592653589793;

class TransformationTest : public LibrarySuite {};

// Columns x, y, z, the translation and the weight.
PDTransformation Entries(PDVector3D x, PDVector3D y, PDVector3D z, PDVector3D t, double w = 1) {
  // The entries run column by column: x in 0 to 2, y in 4 to 6, z in 8 to 10, the translation in
  // 12 to 14 and the weight in 15. Entries 3, 7 and 11 are 0; the tests that need other values
  // there set them afterwards.
  return {{x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, t.x, t.y, t.z, w}};
}
const PDTransformation kIdentity = Entries({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
// The translation is stored as given, not divided by the weight: Moved(2, 4, 6, 2) has its origin
// at (1, 2, 3).
PDTransformation Moved(double x, double y, double z, double w = 1) {
  return Entries({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}, w);
}
// Also supplies the special cases: a negative factor mirrors, and a factor of 0 makes the matrix
// singular.
PDTransformation Diagonal(double x, double y, double z) { return Entries({x, 0, 0}, {0, y, 0}, {0, 0, z}, {0, 0, 0}); }
// About the z axis through the origin, then moved.
PDTransformation TurnedAboutZ(double angle, PDVector3D t = {0, 0, 0}, double w = 1) {
  const double c = std::cos(angle), s = std::sin(angle);
  // A positive angle turns x towards y: a quarter turn takes (1, 0, 0) to (0, 1, 0), up to
  // rounding. The move is put in after the turn, so it is not turned itself.
  return Entries({c, s, 0}, {-s, c, 0}, {0, 0, 1}, t, w);
}

TEST_F(TransformationTest, EveryFunctionChecksInTheOrderOfItsTable) {
  const PDPoint3D p{1, 2, 3};
  const PDVector3D v{0, 0, 1};
  const PDTransformation t = kIdentity;
  const PDTransformation singular = Diagonal(0, 0, 0);

  auto translation = PD_VALUE_FUNCTION(PDTransformationTranslation);
  // A row pairs an index into n with the code for that pointer being null, and the rows stand in
  // the order of the checks. Here the vector (1) comes before the output (0), so with both null
  // the answer is kNullIn.
  CheckOrder<2, PDTransformation>(
      "PDTransformationTranslation", {{1, kNullIn}, {0, kNullOut}},
      [&](const std::array<bool, 2>& n, PDTransformation* out) { return translation(Or(n[0], out), Or(n[1], &v)); });
  auto scale = PD_VALUE_FUNCTION(PDTransformationScale);
  // The factor is passed by value, which leaves the output as the one pointer to check.
  CheckOrder<1, PDTransformation>(
      "PDTransformationScale", {{0, kNullOut}},
      [&](const std::array<bool, 1>& n, PDTransformation* out) { return scale(Or(n[0], out), 2); });
  auto nonUniform = PD_VALUE_FUNCTION(PDTransformationNonUniformScale);
  CheckOrder<1, PDTransformation>(
      "PDTransformationNonUniformScale", {{0, kNullOut}},
      [&](const std::array<bool, 1>& n, PDTransformation* out) { return nonUniform(Or(n[0], out), 1, 2, 3); });
  auto aboutPoint = PD_VALUE_FUNCTION(PDTransformationScaleAboutPoint);
  CheckOrder<2, PDTransformation>(
      "PDTransformationScaleAboutPoint", {{1, kNullIn}, {0, kNullOut}},
      [&](const std::array<bool, 2>& n, PDTransformation* out) { return aboutPoint(Or(n[0], out), Or(n[1], &p), 2); });
  auto nonUniformAboutPoint = PD_VALUE_FUNCTION(PDTransformationNonUniformScaleAboutPoint);
  CheckOrder<2, PDTransformation>("PDTransformationNonUniformScaleAboutPoint", {{1, kNullIn}, {0, kNullOut}},
                                  [&](const std::array<bool, 2>& n, PDTransformation* out) {
                                    return nonUniformAboutPoint(Or(n[0], out), Or(n[1], &p), 1, 2, 3);
                                  });
  auto rotation = PD_VALUE_FUNCTION(PDTransformationRotation);
  // The output is checked between the two inputs: point, output, axis. With output and axis both
  // null the answer is kNullOut, with point and output both null it is kNullIn.
  CheckOrder<3, PDTransformation>("PDTransformationRotation", {{1, kNullIn}, {0, kNullOut}, {2, kNullIn}},
                                  [&](const std::array<bool, 3>& n, PDTransformation* out) {
                                    return rotation(Or(n[0], out), Or(n[1], &p), Or(n[2], &v), 1);
                                  });
  auto axes = PD_VALUE_FUNCTION(PDTransformationSetFromPointAndAxes);
  // Unlike the scalings and the rotation, the two functions that set from a point look at the
  // output first and then at their inputs from left to right.
  CheckOrder<5, PDTransformation>("PDTransformationSetFromPointAndAxes",
                                  {{0, kNullOut}, {1, kNullIn}, {2, kNullIn}, {3, kNullIn}, {4, kNullIn}},
                                  [&](const std::array<bool, 5>& n, PDTransformation* out) {
                                    return axes(Or(n[0], out), Or(n[1], &p), Or(n[2], &v), Or(n[3], &v), Or(n[4], &v));
                                  });
  auto normal = PD_VALUE_FUNCTION(PDTransformationSetFromPointAndNormal);
  CheckOrder<3, PDTransformation>("PDTransformationSetFromPointAndNormal", {{0, kNullOut}, {1, kNullIn}, {2, kNullIn}},
                                  [&](const std::array<bool, 3>& n, PDTransformation* out) {
                                    return normal(Or(n[0], out), Or(n[1], &p), Or(n[2], &v));
                                  });
  auto multiply = PD_VALUE_FUNCTION(PDTransformationMultiply);
  // The output is the last parameter here, so the index order and the order of the checks agree:
  // both factors, then the output.
  CheckOrder<3, PDTransformation>("PDTransformationMultiply", {{0, kNullIn}, {1, kNullIn}, {2, kNullOut}},
                                  [&](const std::array<bool, 3>& n, PDTransformation* out) {
                                    return multiply(Or(n[0], &t), Or(n[1], &t), Or(n[2], out));
                                  });
  // A singular input or a weight out of range is looked at after every pointer.
  UnaryOrder<PDTransformation>("PDTransformationGetInverse", PD_VALUE_FUNCTION(PDTransformationGetInverse), singular);
  auto interpolate = PD_VALUE_FUNCTION(PDTransformationInterpolate);
  // The weight 2 lies outside 0 to 1 and would be refused by itself, so a null pointer has to be
  // reported ahead of it. The order is first transformation, output, second transformation.
  CheckOrder<3, PDTransformation>("PDTransformationInterpolate", {{1, kNullIn}, {0, kNullOut}, {2, kNullIn}},
                                  [&](const std::array<bool, 3>& n, PDTransformation* out) {
                                    return interpolate(Or(n[0], out), Or(n[1], &t), Or(n[2], &t), 2);
                                  });
  // These queries have one input and one output. The identity is a valid input for them, which
  // leaves the pointers as the thing under test; their values are checked in Queries.
  UnaryOrder<Flag>("PDTransformationIsIdentity", PD_VALUE_FUNCTION(PDTransformationIsIdentity), t);
  UnaryOrder<Flag>("PDTransformationIsMirrored", PD_VALUE_FUNCTION(PDTransformationIsMirrored), t);
  UnaryOrder<PDPoint3D>("PDTransformationGetOrigin", PD_VALUE_FUNCTION(PDTransformationGetOrigin), t);
  UnaryOrder<PDVector3D>("PDTransformationGetXAxis", PD_VALUE_FUNCTION(PDTransformationGetXAxis), t);
  UnaryOrder<PDVector3D>("PDTransformationGetYAxis", PD_VALUE_FUNCTION(PDTransformationGetYAxis), t);
  UnaryOrder<PDVector3D>("PDTransformationGetZAxis", PD_VALUE_FUNCTION(PDTransformationGetZAxis), t);
  UnaryOrder<double>("PDTransformationGetZRotation", PD_VALUE_FUNCTION(PDTransformationGetZRotation), t);
}

TEST_F(TransformationTest, Constructors) {
  auto translation = PD_VALUE_FUNCTION(PDTransformationTranslation);
  auto scale = PD_VALUE_FUNCTION(PDTransformationScale);
  auto nonUniform = PD_VALUE_FUNCTION(PDTransformationNonUniformScale);
  auto aboutPoint = PD_VALUE_FUNCTION(PDTransformationScaleAboutPoint);
  auto nonUniformAboutPoint = PD_VALUE_FUNCTION(PDTransformationNonUniformScaleAboutPoint);
  auto rotation = PD_VALUE_FUNCTION(PDTransformationRotation);
  auto axes = PD_VALUE_FUNCTION(PDTransformationSetFromPointAndAxes);
  auto normal = PD_VALUE_FUNCTION(PDTransformationSetFromPointAndNormal);
  using T = PDTransformation;
  // Lambdas have distinct types, so they are wrapped in one std::function type that the rows of a
  // table can share. The wrapped lambdas refer to the local points and vectors, which must outlive
  // the table.
  auto call = [](auto f) { return std::function<PDResult(T*)>(f); };
  const PDPoint3D p{1, 2, 3};
  const PDPoint3D xPoint{1, 0, 0};
  const PDVector3D v{1, 2, 3};
  // The length 5 is deliberate: the rotation axis and the normal must give the same result as a
  // unit vector. The axes below have lengths 2, 3 and 4 for the same reason.
  const PDVector3D up5{0, 0, 5};
  const PDVector3D x2{2, 0, 0}, y3{0, 3, 0}, z4{0, 0, 4}, zero{0, 0, 0};
  // Non-uniform scaling by 2, 3, 4 about (1, 2, 3) moves by (1 * 1, 2 * 2, 3 * 3) = (1, 4, 9). The
  // rotation takes (1, 0, 0) to (0, 1, 0), and the move (1, -1, 0) brings it back, so that point
  // stays fixed. A zero axis cannot be normalised; it is accepted and gives a zero column. The
  // quarter turn needs a tolerance because its cosine is not exactly 0.
  CheckRows<T>(
      "constructors",
      {
          {"translation", call([&](T* out) { return translation(out, &v); }), kOk, Moved(1, 2, 3)},
          {"scale", call([&](T* out) { return scale(out, 2); }), kOk, Diagonal(2, 2, 2)},
          {"non-uniform scale", call([&](T* out) { return nonUniform(out, 1, 1, -1); }), kOk, Diagonal(1, 1, -1)},
          // The translation is (scale - 1) p: the negated point stays fixed.
          {"scale about a point", call([&](T* out) { return aboutPoint(out, &xPoint, 2); }), kOk,
           Entries({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 0, 0})},
          {"non-uniform scale about a point", call([&](T* out) { return nonUniformAboutPoint(out, &p, 2, 3, 4); }), kOk,
           Entries({2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {1, 4, 9})},
          // About the z axis through (1, 0, 0), the axis normalised.
          {"rotation", call([&](T* out) { return rotation(out, &xPoint, &up5, kPi / 2); }), kOk,
           TurnedAboutZ(kPi / 2, {1, -1, 0}), 1e-15},
          // Normalised axes; the translation is the negated point.
          {"point and axes", call([&](T* out) { return axes(out, &p, &x2, &y3, &z4); }), kOk, Moved(-1, -2, -3)},
          {"point and a zero axis", call([&](T* out) { return axes(out, &p, &zero, &y3, &z4); }), kOk,
           Entries({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, -2, -3})},
          {"point and normal", call([&](T* out) { return normal(out, &p, &up5); }), kOk, Moved(-1, -2, -3)},
      });

  // What the scaling about (1, 0, 0) does to points: (-1, 0, 0) stays, (1, 0, 0) goes to (3, 0, 0).
  T scaling{};
  ASSERT_EQ(aboutPoint(&scaling, &xPoint, 2), kOk);
  auto transform = PD_VALUE_FUNCTION(PDPoint3DTransform);
  // The scaling maps x to 2x + 1, so -1 gives -1 and 1 gives 3, while y and z stay 0.
  CheckRows<PDPoint3D>(
      "scaled points",
      {
          Applied("the negated point", transform, scaling, PDPoint3D{-1, 0, 0}, kOk, PDPoint3D{-1, 0, 0}),
          Applied("the point", transform, scaling, PDPoint3D{1, 0, 0}, kOk, PDPoint3D{3, 0, 0}),
      });
}

TEST_F(TransformationTest, ProductsAndInverses) {
  auto multiply = PD_VALUE_FUNCTION(PDTransformationMultiply);
  auto inverse = PD_VALUE_FUNCTION(PDTransformationGetInverse);
  using T = PDTransformation;
  // The inner lambda copies both matrices, because it runs after this call has returned and
  // references to the parameters would dangle by then.
  auto product = [&](T a, T b) { return [=](T* out) { return multiply(&a, &b, out); }; };
  // Scaling then moving maps x to 2x + 1, moving then scaling to 2(x + 1) = 2x + 2, hence the
  // moves of 1 and 2. The inverse of a turn turns back and moves by the negated move turned back.
  // The limit is on the determinant, not on a single factor: factors of 1e-6 give 1e-18 and are
  // refused, factors of 1e-4 give 1e-12 and are inverted, with a wider tolerance since the result
  // has entries of 1e4.
  CheckRows<T>(
      "products",
      {
          // The second applies first: scaled by 2, then moved by (1, 0, 0); and the other way.
          {"move after scale", product(Moved(1, 0, 0), Diagonal(2, 2, 2)), kOk,
           Entries({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 0, 0})},
          {"scale after move", product(Diagonal(2, 2, 2), Moved(1, 0, 0)), kOk,
           Entries({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 0})},
          {"move after turn", product(Moved(1, 0, 0), TurnedAboutZ(kPi / 2)), kOk, TurnedAboutZ(kPi / 2, {1, 0, 0}),
           1e-15},
          {"weights multiply", product(Moved(0, 0, 0, 2), Moved(0, 0, 0, 4)), kOk, Moved(0, 0, 0, 8)},
          Unary<T>("inverse of a translation", inverse, Moved(1, 2, 3), kOk, Moved(-1, -2, -3)),
          // p -> (p + (2, 0, 0)) / 2 is undone by q -> (q - (1, 0, 0)) / 0.5.
          Unary<T>("inverse with a weight", inverse, Moved(2, 0, 0, 2), kOk, Moved(-1, 0, 0, 0.5)),
          Unary<T>("inverse of a turn", inverse, TurnedAboutZ(0.5, {1, 2, 0}), kOk,
                   TurnedAboutZ(-0.5, {-(std::cos(0.5) + 2 * std::sin(0.5)), std::sin(0.5) - 2 * std::cos(0.5), 0}),
                   1e-15),
          Unary<T>("scale 0", inverse, Diagonal(0, 0, 0), kArgument),
          Unary<T>("determinant below 1e-15", inverse, Diagonal(1e-6, 1e-6, 1e-6), kArgument),
          Unary<T>("determinant above 1e-15", inverse, Diagonal(1e-4, 1e-4, 1e-4), kOk, Diagonal(1e4, 1e4, 1e4), 1e-9),
          // A weight of 1e16 is a stored scale of 1e-16.
          Unary<T>("stored scale below 1e-15", inverse, Moved(0, 0, 0, 1e16), kArgument),
          Unary<T>("weight 0", inverse, Moved(1, 0, 0, 0), kArgument),
      });

  // Applied after the transformation, the inverse gives every point back.
  const T t = Entries({0, 2, 0}, {-3, 0, 0}, {0, 0, 1}, {4, 5, 6}, 2);
  T inverted{}, both{};
  ASSERT_EQ(inverse(&t, &inverted), kOk);
  // The first factor applies second, so the inverse goes first. The matrix turns, stretches by 2
  // and 3, moves and has weight 2: (7, -8, 9) goes to (28, 19, 15) / 2 = (14, 9.5, 7.5), and the
  // inverse must bring that back to (7, -8, 9).
  ASSERT_EQ(multiply(&inverted, &t, &both), kOk);
  auto transform = PD_VALUE_FUNCTION(PDPoint3DTransform);
  CheckRows<PDPoint3D>("round trip",
                       {Applied("a point", transform, both, PDPoint3D{7, -8, 9}, kOk, PDPoint3D{7, -8, 9}, 1e-12)});
}

TEST_F(TransformationTest, InterpolationCopiesNearItsEndsAndTurnsAlongTheShorterArc) {
  auto interpolate = PD_VALUE_FUNCTION(PDTransformationInterpolate);
  using T = PDTransformation;
  // Holds copies of both ends and of the weight for the later call. The output is the first
  // argument here, while the product takes it last.
  auto between = [&](T a, T b, double weight) { return [=](T* out) { return interpolate(out, &a, &b, weight); }; };
  T stray = Moved(1, 2, 3);
  // Values that have no place in a plain transformation, so a result that merely copied the end
  // unchanged would be noticed.
  stray.entries[3] = stray.entries[7] = stray.entries[11] = 7;
  // Half of a quarter turn and half of the move from 0 to 2. The weight is not halved: it is the 2
  // of the second end.
  const T half = TurnedAboutZ(kPi / 4, {1, 0, 0}, 2);
  // In the shorter arc row the angles are pi + 0.5 apart, so the short way runs backwards over pi
  // - 0.5. Half of that from -pi/2 + 0.25 ends at -pi + 0.5, the same direction as pi + 0.5; the
  // long way would have given 0.5. In the last row both ends have the same turn, so without their
  // scaling the identity is left.
  CheckRows<T>("interpolation",
               {
                   {"weight above 1", between(kIdentity, kIdentity, 1.5), kRange},
                   {"weight below 0", between(kIdentity, kIdentity, -0.1), kRange},
                   // Within tol of an end: that end, its entries 3, 7 and 11 made 0.
                   {"near 0 gives t1", between(stray, TurnedAboutZ(1), 0.0005), kOk, Moved(1, 2, 3)},
                   {"near 1 gives t2", between(TurnedAboutZ(1), stray, 0.9995), kOk, Moved(1, 2, 3)},
                   // Halfway: the translation halfway, the turn halfway, and t2's weight.
                   {"halfway", between(kIdentity, TurnedAboutZ(kPi / 2, {2, 0, 0}, 2), 0.5), kOk, half, 1e-15},
                   {"shorter arc", between(TurnedAboutZ(-kPi / 2 + 0.25), TurnedAboutZ(kPi / 2 + 0.25 + 0.5), 0.5), kOk,
                    TurnedAboutZ(kPi + 0.5), 1e-12},
                   // Scaling in the 3 x 3 parts is dropped.
                   {"scaling dropped", between(kIdentity, Diagonal(2, 2, 2), 0.5), kOk, kIdentity},
               });
}

TEST_F(TransformationTest, Queries) {
  auto identity = PD_VALUE_FUNCTION(PDTransformationIsIdentity);
  auto mirrored = PD_VALUE_FUNCTION(PDTransformationIsMirrored);
  auto origin = PD_VALUE_FUNCTION(PDTransformationGetOrigin);
  auto xAxis = PD_VALUE_FUNCTION(PDTransformationGetXAxis);
  auto yAxis = PD_VALUE_FUNCTION(PDTransformationGetYAxis);
  auto zAxis = PD_VALUE_FUNCTION(PDTransformationGetZAxis);
  auto zRotation = PD_VALUE_FUNCTION(PDTransformationGetZRotation);
  PDTransformation stray = kIdentity;
  // These entries must not affect the answer, so the matrix still has to count as the identity.
  stray.entries[3] = stray.entries[7] = stray.entries[11] = 5;
  PDTransformation stretched = kIdentity;
  // Off by 0.0011, just more than the tolerance of 0.001.
  stretched.entries[0] = 1.0011;
  // The tolerance itself is excluded: 0.0009 passes and 0.001 does not. For the weight, 1 / 1.0005
  // is about 0.9995 and passes, while 1 / 1.002 is about 0.998 and fails. The mirrored rows follow
  // the sign of the determinant: one or three negative factors make it negative, while scaling by
  // 2, 3, 4 or turning keeps it positive.
  CheckRows<Flag>("flags", {
                               Unary<Flag>("identity", identity, kIdentity, kOk, kTrue),
                               Unary<Flag>("moved within tol", identity, Moved(0.0009, 0, -0.0009), kOk, kTrue),
                               Unary<Flag>("moved by tol", identity, Moved(0, 0.001, 0), kOk, kFalse),
                               // The stored scale 1/w is what is compared with 1.
                               Unary<Flag>("weight 1.0005", identity, Moved(0, 0, 0, 1.0005), kOk, kTrue),
                               Unary<Flag>("weight 1.002", identity, Moved(0, 0, 0, 1.002), kOk, kFalse),
                               Unary<Flag>("entries 3, 7, 11 ignored", identity, stray, kOk, kTrue),
                               Unary<Flag>("stretched beyond tol", identity, stretched, kOk, kFalse),
                               Unary<Flag>("mirrored in z", mirrored, Diagonal(1, 1, -1), kOk, kTrue),
                               Unary<Flag>("mirrored through the origin", mirrored, Diagonal(-1, -1, -1), kOk, kTrue),
                               Unary<Flag>("scaled", mirrored, Diagonal(2, 3, 4), kOk, kFalse),
                               Unary<Flag>("turned", mirrored, TurnedAboutZ(2), kOk, kFalse),
                           });
  // The second row stores (2, 4, 6) with weight 2, so returning the raw translation would fail.
  CheckRows<PDPoint3D>(
      "origin", {
                    Unary<PDPoint3D>("translation", origin, Moved(1, 2, 3), kOk, PDPoint3D{1, 2, 3}),
                    Unary<PDPoint3D>("divided by the weight", origin, Moved(2, 4, 6, 2), kOk, PDPoint3D{1, 2, 3}),
                });
  // Normalising keeps the sign: the y column (0, -4, 0) gives (0, -1, 0), not its positive
  // direction.
  CheckRows<PDVector3D>(
      "axes", {
                  Unary<PDVector3D>("x normalised", xAxis, Diagonal(3, 4, 5), kOk, PDVector3D{1, 0, 0}),
                  Unary<PDVector3D>("y normalised", yAxis, Diagonal(3, -4, 5), kOk, PDVector3D{0, -1, 0}),
                  Unary<PDVector3D>("z normalised", zAxis, Diagonal(3, 4, 5), kOk, PDVector3D{0, 0, 1}),
                  Unary<PDVector3D>("x turned", xAxis, TurnedAboutZ(kPi / 2), kOk, PDVector3D{0, 1, 0}, 1e-15),
              });
  PDTransformation tilted{};
  const PDPoint3D o{0, 0, 0};
  const PDVector3D x{1, 0, 0};
  // The matrix comes from the library's own rotation: a tilt of 0.3 about x moves the z column
  // away from the z axis without any turn about that column.
  ASSERT_EQ(PD_VALUE_FUNCTION(PDTransformationRotation)(&tilted, &o, &x, 0.3), kOk);
  // Angles are reported as positive turns, so -0.5 comes back as 2 pi - 0.5, about 5.783. The
  // tilted case is compared less strictly than the plain turns, 1e-7 against 1e-12.
  CheckRows<double>("z rotation", {
                                      Unary<double>("identity", zRotation, kIdentity, kOk, 0.0),
                                      Unary<double>("counter-clockwise", zRotation, TurnedAboutZ(0.5), kOk, 0.5, 1e-12),
                                      Unary<double>("clockwise is the rest of the turn", zRotation, TurnedAboutZ(-0.5),
                                                    kOk, 2 * kPi - 0.5, 1e-12),
                                      // Measured about the z column, from its own arbitrary x axis.
                                      Unary<double>("tilted about x", zRotation, tilted, kOk, 0.0, 1e-7),
                                  });
}

TEST_F(TransformationTest, TwoDimensionalTransformationsGoThroughSinglePrecision) {
  auto translation = PD_VALUE_FUNCTION(PDTransformation2DTranslation);
  auto scale = PD_VALUE_FUNCTION(PDTransformation2DScale);
  auto nonUniform = PD_VALUE_FUNCTION(PDTransformation2DNonUniformScale);
  auto aboutPoint = PD_VALUE_FUNCTION(PDTransformation2DScaleAboutPoint);
  auto nonUniformAboutPoint = PD_VALUE_FUNCTION(PDTransformation2DNonUniformScaleAboutPoint);
  auto rotation = PD_VALUE_FUNCTION(PDTransformation2DRotation);
  auto multiply = PD_VALUE_FUNCTION(PDTransformation2DMultiply);
  auto inverse = PD_VALUE_FUNCTION(PDTransformation2DGetInverse);
  auto identity = PD_VALUE_FUNCTION(PDTransformation2DIsIdentity);
  using T = PDTransformation2D;
  // As for the 3D constructors, one std::function type lets different lambdas stand in the same
  // table.
  auto call = [](auto f) { return std::function<PDResult(T*)>(f); };
  // Both factors are copied into the returned lambda, which runs after the parameters are gone.
  auto product = [&](T a, T b) { return [=](T* out) { return multiply(&a, &b, out); }; };

  const PDVector2D v{1, 2};
  const PDPoint2D p{1, 2};
  // The order matches the 3D counterparts: a null vector or point is reported before a null
  // output.
  CheckOrder<2, T>("PDTransformation2DTranslation", {{1, kNullIn}, {0, kNullOut}},
                   [&](const std::array<bool, 2>& n, T* out) { return translation(Or(n[0], out), Or(n[1], &v)); });
  CheckOrder<1, T>("PDTransformation2DScale", {{0, kNullOut}},
                   [&](const std::array<bool, 1>& n, T* out) { return scale(Or(n[0], out), 2); });
  CheckOrder<1, T>("PDTransformation2DNonUniformScale", {{0, kNullOut}},
                   [&](const std::array<bool, 1>& n, T* out) { return nonUniform(Or(n[0], out), 2, 3); });
  CheckOrder<2, T>("PDTransformation2DScaleAboutPoint", {{1, kNullIn}, {0, kNullOut}},
                   [&](const std::array<bool, 2>& n, T* out) { return aboutPoint(Or(n[0], out), Or(n[1], &p), 2); });
  CheckOrder<2, T>(
      "PDTransformation2DNonUniformScaleAboutPoint", {{1, kNullIn}, {0, kNullOut}},
      [&](const std::array<bool, 2>& n, T* out) { return nonUniformAboutPoint(Or(n[0], out), Or(n[1], &p), 2, 3); });
  // With no axis in 2D, the point and the output are the pointers left to check, in that order.
  CheckOrder<2, T>("PDTransformation2DRotation", {{1, kNullIn}, {0, kNullOut}},
                   [&](const std::array<bool, 2>& n, T* out) { return rotation(Or(n[0], out), Or(n[1], &p), 1); });
  // The first four entries are the 2 x 2 part and the last two the move. The determinant of the
  // singular one is 1 * 4 - 2 * 2 = 0, so its inverse would be refused, but null pointers have to
  // be reported first.
  const T t{1, 0, 0, 1, 0, 0}, singular{1, 2, 2, 4, 0, 0};
  // The output is again the last parameter and the last pointer checked.
  CheckOrder<3, T>(
      "PDTransformation2DMultiply", {{0, kNullIn}, {1, kNullIn}, {2, kNullOut}},
      [&](const std::array<bool, 3>& n, T* out) { return multiply(Or(n[0], &t), Or(n[1], &t), Or(n[2], out)); });
  UnaryOrder<T>("PDTransformation2DGetInverse", inverse, singular);
  UnaryOrder<Flag>("PDTransformation2DIsIdentity", identity, t);

  const double tenth = 0.10000000149011612;  // 0.1 rounded to float
  // The cast selects the float cosine. Rounded to float, pi/2 lies slightly above the true value,
  // so the cosine is a tiny negative number. It is computed here instead of written out because
  // the rotation row below compares its result closely with it.
  const float cs = std::cos(static_cast<float>(kPi / 2));
  EXPECT_NEAR(cs, -4.371139e-8, 1e-13) << "the float cosine of pi/2 is not 0";
  const PDPoint2D twos{2, 2}, onesTwo{1, 2}, pivot{1, 0};
  // 0.1 has no exact float, so a move by it shows whether the value went through single precision;
  // numbers such as 2 or 3 would come out the same either way.
  const PDVector2D tenthX{0.1, 0};
  // The move that keeps a point fixed is (1 - scale) p: (1 - 3) * 2 = -4 for the uniform case, and
  // (1 - 3) * 1 = -2 with (1 - 4) * 2 = -6 for the other. The rotation about (1, 0) moves by 1 -
  // cs and -1, where the subtraction is done in float too. The inverse halves x and quarters y, so
  // the move (2, 4) becomes (-1, -1). As in 3D, the second factor of a product applies first.
  CheckRows<T>(
      "2D",
      {
          {"translation rounded", call([&](T* out) { return translation(out, &tenthX); }), kOk, T{1, 0, 0, 1, tenth, 0},
           kBits},
          {"scale rounded", call([&](T* out) { return scale(out, 0.1); }), kOk, T{tenth, 0, 0, tenth, 0, 0}, kBits},
          {"non-uniform scale", call([&](T* out) { return nonUniform(out, 2, 3); }), kOk, T{2, 0, 0, 3, 0, 0}},
          // The 2D scalings keep the point itself fixed.
          {"scale about a point", call([&](T* out) { return aboutPoint(out, &twos, 3); }), kOk, T{3, 0, 0, 3, -4, -4}},
          {"non-uniform scale about a point", call([&](T* out) { return nonUniformAboutPoint(out, &onesTwo, 3, 4); }),
           kOk, T{3, 0, 0, 4, -2, -6}},
          {"rotation in float", call([&](T* out) { return rotation(out, &pivot, kPi / 2); }), kOk,
           T{cs, -1, 1, cs, static_cast<double>(1.0f - cs), -1}, kBits},
          {"move after scale", product(T{1, 0, 0, 1, 1, 0}, T{2, 0, 0, 2, 0, 0}), kOk, T{2, 0, 0, 2, 1, 0}},
          {"scale after move", product(T{2, 0, 0, 2, 0, 0}, T{1, 0, 0, 1, 1, 0}), kOk, T{2, 0, 0, 2, 2, 0}},
          {"product rounds its inputs", product(T{0.1, 0, 0, 1, 0, 0}, T{1, 0, 0, 1, 0, 0}), kOk,
           T{tenth, 0, 0, 1, 0, 0}, kBits},
          Unary<T>("inverse", inverse, T{2, 0, 0, 4, 2, 4}, kOk, T{0.5, 0, 0, 0.25, -1, -1}),
          Unary<T>("inverse of a singular one", inverse, singular, kArgument),
          // The determinant 1e-13 in float is below 1e-12.
          Unary<T>("determinant below 1e-12", inverse, T{1e-7, 0, 0, 1e-6, 0, 0}, kArgument),
      });
  // Unlike the 3D query there is no tolerance: a difference of 1e-15 or 1e-300 already gives
  // false. Negative zeros pass because -0.0 compares equal to 0.
  CheckRows<Flag>("identity", {
                                  Unary<Flag>("identity", identity, T{1, 0, 0, 1, 0, 0}, kOk, kTrue),
                                  Unary<Flag>("negative zeros", identity, T{1, -0.0, -0.0, 1, -0.0, 0}, kOk, kTrue),
                                  // Rounded to float these would be the identity; the doubles are compared.
                                  Unary<Flag>("a of 1 + 1e-15", identity, T{1 + 1e-15, 0, 0, 1, 0, 0}, kOk, kFalse),
                                  Unary<Flag>("tiny ty", identity, T{1, 0, 0, 1, 0, 1e-300}, kOk, kFalse),
                              });

  // The scaling about (2, 2) keeps it; the rotation about (1, 0) takes (2, 0) to about (1, 1).
  T scaling{}, turn{};
  ASSERT_EQ(aboutPoint(&scaling, &twos, 3), kOk);
  ASSERT_EQ(rotation(&turn, &pivot, kPi / 2), kOk);
  auto transform = PD_VALUE_FUNCTION(PDPoint2DTransform);
  // The scaling gives 3 * 2 - 4 = 2 for both coordinates. The turn gives x = 2 * cs + 1, about 1,
  // and y = 2 - 1 = 1; the tolerance of 1e-6 covers the float cosine that is not quite 0.
  CheckRows<PDPoint2D>("2D points",
                       {
                           Applied("fixed point", transform, scaling, PDPoint2D{2, 2}, kOk, PDPoint2D{2, 2}),
                           Applied("turned", transform, turn, PDPoint2D{2, 0}, kOk, PDPoint2D{1, 1}, 1e-6),
                       });
}

}  // namespace transformation_test
