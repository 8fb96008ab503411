// Planes, rays and boxes through the opened library.
#include "ValueTables.h"

namespace plane_ray_box_test {

using namespace value_tables;

// Plane, ray and box functions are fetched from the library by name and called with small
// hand-computed inputs. The first test passes null arguments to find out which check answers
// first. The others build tables of rows, each joining a call with the result code and mostly a
// value it must give, and hand them to CheckRows. The fixture adds no state to LibrarySuite, so
// the tests do not depend on each other's order.
class PlaneRayBoxTest : public LibrarySuite {};

TEST_F(PlaneRayBoxTest, EveryFunctionChecksInTheOrderOfItsTable) {
  const PDPlane3D plane{0, 0, 1, -1};
  const PDPoint3D p{1, 2, 3};
  const PDVector3D v{0, 0, 1};
  const PDRay3D ray{{0, 0, 0}, {0, 0, 1}};
  const PDBoundingBox3D box{{0, 0, 0}, {1, 1, 1}};
  const PDTransformation t{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

  auto coefficients = PD_VALUE_FUNCTION(PDPlane3DSetWithCoefficients);
  // The four coefficients travel by value, so the output is the one argument here that can be
  // null.
  CheckOrder<1, PDPlane3D>(
      "PDPlane3DSetWithCoefficients", {{0, kNullOut}},
      [&](const std::array<bool, 1>& n, PDPlane3D* out) { return coefficients(Or(n[0], out), 0, 0, 1, 0); });
  auto points = PD_VALUE_FUNCTION(PDPlane3DSetWithPoints);
  // Each pair holds an argument position and the code due when that argument is null, listed in
  // the order of checking. The first point (1) comes before the output (0), so with both null the
  // answer is kNullIn.
  CheckOrder<4, PDPlane3D>("PDPlane3DSetWithPoints", {{1, kNullIn}, {0, kNullOut}, {2, kNullIn}, {3, kNullIn}},
                           [&](const std::array<bool, 4>& n, PDPlane3D* out) {
                             // The same point three times spans no plane, but collinear points are
                             // not refused, so this cannot hide a null code.
                             return points(Or(n[0], out), Or(n[1], &p), Or(n[2], &p), Or(n[3], &p));
                           });
  auto pointNormal = PD_VALUE_FUNCTION(PDPlane3DSetWithPointAndNormal);
  CheckOrder<3, PDPlane3D>("PDPlane3DSetWithPointAndNormal", {{1, kNullIn}, {0, kNullOut}, {2, kNullIn}},
                           [&](const std::array<bool, 3>& n, PDPlane3D* out) {
                             return pointNormal(Or(n[0], out), Or(n[1], &p), Or(n[2], &v));
                           });
  UnaryOrder<PDVector3D>("PDPlane3DGetNormal", PD_VALUE_FUNCTION(PDPlane3DGetNormal), plane);
  UnaryOrder<PDPoint3D>("PDPlane3DGetPosition", PD_VALUE_FUNCTION(PDPlane3DGetPosition), plane);
  BinaryOrder<double>("PDPlane3DDistanceTo", PD_VALUE_FUNCTION(PDPlane3DDistanceTo), plane, p);
  BinaryOrder<Flag>("PDPlane3DIsOn", PD_VALUE_FUNCTION(PDPlane3DIsOn), plane, p);
  BinaryOrder<PDPoint3D>("PDPlane3DProjectTo", PD_VALUE_FUNCTION(PDPlane3DProjectTo), plane, p);
  // The plane is changed in place and fills the output slot; the transformation is the one pure
  // input.
  UnaryOrder<PDPlane3D>("PDPlane3DTransform", PD_VALUE_FUNCTION(PDPlane3DTransform), t);
  BinaryOrder<double>("PDRay3DDistanceTo", PD_VALUE_FUNCTION(PDRay3DDistanceTo), ray, p);
  BinaryOrder<Flag>("PDRay3DIsOn", PD_VALUE_FUNCTION(PDRay3DIsOn), ray, p);
  BinaryOrder<PDPoint3D>("PDRay3DProjectTo", PD_VALUE_FUNCTION(PDRay3DProjectTo), ray, p);
  UnaryOrder<PDPoint3D>("PDBoundingBox3DGetMidPoint", PD_VALUE_FUNCTION(PDBoundingBox3DGetMidPoint), box);
}

TEST_F(PlaneRayBoxTest, PlanesAreStoredWithAUnitNormal) {
  auto coefficients = PD_VALUE_FUNCTION(PDPlane3DSetWithCoefficients);
  auto points = PD_VALUE_FUNCTION(PDPlane3DSetWithPoints);
  auto pointNormal = PD_VALUE_FUNCTION(PDPlane3DSetWithPointAndNormal);
  auto transform = PD_VALUE_FUNCTION(PDPlane3DTransform);
  // The inner lambda copies the function and the numbers, because the row runs after this helper
  // has returned and its parameters are gone.
  auto with = [&](double a, double b, double c, double d) {
    return [=](PDPlane3D* out) { return coefficients(out, a, b, c, d); };
  };
  // The addresses passed on are those of the copies inside the closure, which live as long as the
  // row does.
  auto through = [&](PDPoint3D p1, PDPoint3D p2, PDPoint3D p3) {
    return [=](PDPlane3D* out) { return points(out, &p1, &p2, &p3); };
  };
  auto at = [&](PDPoint3D point, PDVector3D normal) {
    return [=](PDPlane3D* out) { return pointNormal(out, &point, &normal); };
  };
  // The translation sits in entries 12 to 14. Moving the plane z = 1 up by 3 puts it at z = 4,
  // hence the last coefficient -4.
  const PDTransformation up3{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 3, 1}};
  const PDTransformation scale2{{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}};
  // All four coefficients are divided by the length of the normal: (3, 0, 4, 10) has length 5 and
  // gives (0.6, 0, 0.8, 2), with 2e-16 left for rounding. For three points the normal is the cross
  // product of the edges, so swapping two points flips it: (0, 1, 0) x (1, 0, 0) = (0, 0, -1), and
  // at z = 5 the last coefficient is 5. Degenerate input still answers kOk, so a caller has to
  // look at the normal to notice it.
  CheckRows<PDPlane3D>(
      "planes", {
                    {"coefficients scaled", with(0, 0, 2, -4), kOk, PDPlane3D{0, 0, 1, -2}},
                    {"coefficients 3-4-5", with(3, 0, 4, 10), kOk, PDPlane3D{0.6, 0, 0.8, 2}, 2e-16},
                    // A normal too short to scale becomes (0, 0, 0) and d stays.
                    {"coefficients without a normal", with(1e-11, 0, 0, 3), kOk, PDPlane3D{0, 0, 0, 3}},
                    {"three points", through({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), kOk, PDPlane3D{0, 0, 1, 0}},
                    {"three points, clockwise", through({0, 0, 5}, {0, 1, 5}, {1, 0, 5}), kOk, PDPlane3D{0, 0, -1, 5}},
                    {"collinear points", through({0, 0, 0}, {1, 1, 1}, {2, 2, 2}), kOk, PDPlane3D{0, 0, 0, 0}},
                    {"point and normal", at({0, 0, 2}, {0, 0, 5}), kOk, PDPlane3D{0, 0, 1, -2}},
                    {"point and a normal too short", at({1, 2, 3}, {0, 0, 1e-11}), kOk, PDPlane3D{0, 0, 0, 0}},
                    // Through the inverse transpose, normalised again.
                    Applied("moved up by 3", transform, up3, PDPlane3D{0, 0, 1, -1}, kOk, PDPlane3D{0, 0, 1, -4}),
                    Applied("scaled by 2, unnormalised in", transform, scale2, PDPlane3D{0, 0, 4, -4}, kOk,
                            PDPlane3D{0, 0, 1, -2}),
                });
}

TEST_F(PlaneRayBoxTest, PlaneQueriesWorkOnTheNormalisedPlane) {
  auto normal = PD_VALUE_FUNCTION(PDPlane3DGetNormal);
  auto position = PD_VALUE_FUNCTION(PDPlane3DGetPosition);
  auto distance = PD_VALUE_FUNCTION(PDPlane3DDistanceTo);
  auto on = PD_VALUE_FUNCTION(PDPlane3DIsOn);
  auto project = PD_VALUE_FUNCTION(PDPlane3DProjectTo);
  // Divided by 2 this is z - 2 = 0. Used as it stands, minus the last coefficient times the normal
  // would put the position at z = 8 instead of 2.
  const PDPlane3D z2{0, 0, 2, -4};
  CheckRows<PDVector3D>("normal",
                        {
                            Unary<PDVector3D>("unit", normal, z2, kOk, PDVector3D{0, 0, 1}),
                            Unary<PDVector3D>("none", normal, PDPlane3D{0, 0, 0, 3}, kOk, PDVector3D{0, 0, 0}),
                        });
  // The second plane lies 0.0005 from the origin, and the position expected is the origin itself,
  // not z = 0.0005.
  CheckRows<PDPoint3D>("points", {
                                     Unary<PDPoint3D>("position", position, z2, kOk, PDPoint3D{0, 0, 2}),
                                     Unary<PDPoint3D>("position within tol of the origin", position,
                                                      PDPlane3D{0, 0, 1, -0.0005}, kOk, PDPoint3D{0, 0, 0}),
                                     Binary<PDPoint3D>("projection", project, PDPlane3D{0, 0, 10, -10},
                                                       PDPoint3D{3, 4, 5}, kOk, PDPoint3D{3, 4, 1}),
                                 });
  // 10 * 5 - 10 = 40, divided by the length 10, is 4. Below the plane 10 * -1 - 10 = -20 gives -2,
  // and the row wants 2: the distance carries no sign.
  CheckRows<double>(
      "distance", {
                      Binary<double>("scaled plane", distance, PDPlane3D{0, 0, 10, -10}, PDPoint3D{3, 4, 5}, kOk, 4.0),
                      Binary<double>("below", distance, PDPlane3D{0, 0, 10, -10}, PDPoint3D{3, 4, -1}, kOk, 2.0),
                      // No normal: every distance is |d|.
                      Binary<double>("no normal", distance, PDPlane3D{0, 0, 0, -3}, PDPoint3D{7, 8, 9}, kOk, 3.0),
                  });
  CheckRows<Flag>("on",
                  {
                      Binary<Flag>("within tol", on, PDPlane3D{0, 0, 1, -1}, PDPoint3D{5, 5, 1.0009}, kOk, kTrue),
                      Binary<Flag>("beyond tol", on, PDPlane3D{0, 0, 1, -1}, PDPoint3D{5, 5, 1.0011}, kOk, kFalse),
                  });
}

TEST_F(PlaneRayBoxTest, RaysMeasureAgainstTheLineThroughTheirOrigin) {
  auto distance = PD_VALUE_FUNCTION(PDRay3DDistanceTo);
  auto on = PD_VALUE_FUNCTION(PDRay3DIsOn);
  auto project = PD_VALUE_FUNCTION(PDRay3DProjectTo);
  // The direction has length 5, so a result that forgot to divide by it would be off.
  const PDRay3D up{{0, 0, 0}, {0, 0, 5}};
  // The direction is not exactly zero, just too short to be scaled to a unit vector.
  const PDRay3D none{{1, 1, 1}, {0, 0, 1e-11}};
  // The first point is sqrt(9 + 16) = 5 from the z axis, whatever its height. Measured to a
  // half-line, the point at z = -7 would be sqrt(4 + 49), about 7.28, away instead of 2.
  CheckRows<double>("distance",
                    {
                        Binary<double>("off the line", distance, up, PDPoint3D{3, 4, 100}, kOk, 5.0),
                        // The line is infinite: behind the origin counts too.
                        Binary<double>("behind the origin", distance, up, PDPoint3D{0, 2, -7}, kOk, 2.0),
                        // Without a direction the ray is its origin, and the distance is the one to that point.
                        Binary<double>("no direction", distance, none, PDPoint3D{1, 1, 4}, kOk, 3.0),
                    });
  CheckRows<Flag>("on", {
                            Binary<Flag>("within tol", on, up, PDPoint3D{0.0005, 0, 100}, kOk, kTrue),
                            Binary<Flag>("beyond tol", on, up, PDPoint3D{0.0011, 0, 100}, kOk, kFalse),
                            Binary<Flag>("no direction, far off", on, none, PDPoint3D{1, 1, 4}, kOk, kFalse),
                            Binary<Flag>("no direction, at the origin", on, none, PDPoint3D{1, 1, 1}, kOk, kTrue),
                        });
  // The point is 4 along x from the origin of the ray, which is 2 times the direction (2, 0, 0),
  // so it lands at 1 + 2 * 2 = 5.
  CheckRows<PDPoint3D>(
      "projection", {
                        Binary<PDPoint3D>("onto the line", project, PDRay3D{{1, 0, 0}, {2, 0, 0}}, PDPoint3D{5, 3, 4},
                                          kOk, PDPoint3D{5, 0, 0}),
                        Binary<PDPoint3D>("no direction", project, none, PDPoint3D{5, 3, 4}, kOk, PDPoint3D{1, 1, 1}),
                    });
}

TEST_F(PlaneRayBoxTest, TheMidPointTakesTheBoxAsPassed) {
  auto mid = PD_VALUE_FUNCTION(PDBoundingBox3DGetMidPoint);
  // Each coordinate is half the sum of the two corners, with no sorting first: x from 2 and 0 is
  // still 1. For the empty box 1e30 and -1e30 cancel, so the answer is the origin with kOk, the
  // same as for a box centred there.
  CheckRows<PDPoint3D>(
      "mid point", {
                       Unary<PDPoint3D>("box", mid, PDBoundingBox3D{{0, 0, 0}, {2, 4, 6}}, kOk, PDPoint3D{1, 2, 3}),
                       Unary<PDPoint3D>("minimum above maximum", mid, PDBoundingBox3D{{2, 0, 0}, {0, 4, 0}}, kOk,
                                        PDPoint3D{1, 2, 0}),
                       Unary<PDPoint3D>("empty box", mid, PDBoundingBox3D{{1e30, 1e30, 1e30}, {-1e30, -1e30, -1e30}},
                                        kOk, PDPoint3D{0, 0, 0}),
                   });
}

}  // namespace plane_ray_box_test
