// Points and vectors: the kernel's own comparisons and arithmetic on the interface structures.
#include <cmath>

#include "ValueConversion.h"
#include "ValueShapes.h"
#include "plandrix/PDPointVector.h"

// The exported functions are defined inside this file's namespace (a C name is the same function
// wherever it is defined), so that its helpers need no qualification and leak nowhere. They
// repeat PD_EXPORT: the visibility of the global declaration does not reach them here.
namespace plandrix::pdapi::points_vectors_detail {

namespace geo = kestor::geometry;

// One tolerance serves the point and vector equality tests, the unit length tests and the 3D same
// direction test. In the last it bounds a difference between unit vectors, not a length in the
// model.
constexpr double kTolerance = geo::LengthTolerance;

// The root is left to the kernel's LengthFromSquared, as in the 2D point distance, so both treat
// very small values alike.
double Length2(const PDVector2D& v) { return geo::LengthFromSquared(v.x * v.x + v.y * v.y); }

// The 2D direction tests refuse a vector that is exactly (0, 0); a NaN is not zero.
void RefuseZero(const PDVector2D& v) {
  // The comparison is exact and has no tolerance: (1e-300, 0) passes although its squared length
  // underflows to 0, while (-0.0, 0) is refused because negative zero equals zero.
  if (v.x == 0.0 && v.y == 0.0) Fail(PD_ERROR_INVALID_ARGUMENT);
}
// The 3D ones refuse a vector whose direction is (0, 0, 0).
geo::CUnitVector3d DirectionOrRefuse(const PDVector3D& v) {
  // The test looks at the converted direction and not at the components of v, so whatever
  // ToDirection turns into no direction is refused as well. Callers can then use the result
  // without testing it again.
  const geo::CUnitVector3d u = ToDirection(v);
  if (!u.IsNonZero()) Fail(PD_ERROR_INVALID_ARGUMENT);
  return u;
}

extern "C" {

// --- points ----------------------------------------------------------------------------------------

PD_EXPORT PDResult PDPoint2DDistanceToPDPoint2D(const PDPoint2D* a, const PDPoint2D* b, double* distance) {
  // The sign of the differences does not matter, as they are squared: (1, 2) and (4, 6) give -3
  // and -4, then 25, and so a distance of 5.
  return BinaryValue(a, b, distance, [](const PDPoint2D& p, const PDPoint2D& q) {
    const double dx = p.x - q.x;
    const double dy = p.y - q.y;
    return geo::LengthFromSquared(dx * dx + dy * dy);
  });
}

PD_EXPORT PDResult PDPoint2DGetEqual(const PDPoint2D* a, const PDPoint2D* b, bool* equal) {
  // Equality within a tolerance is not transitive: a may equal b and b equal c while a and c
  // differ, so the result does not suit a hash or a sort key.
  return BinaryValue(a, b, equal,
                     [](const PDPoint2D& p, const PDPoint2D& q) { return ToCore(p).IsEqual(ToCore(q), kTolerance); });
}

PD_EXPORT PDResult PDPoint2DOffset(const PDPoint2D* point, const PDVector2D* vector, PDPoint2D* out) {
  // The kernel has one 2D type for points and vectors, so the conversion back has to be named:
  // PointFromCore here, VectorFromCore where a vector is returned.
  return BinaryValue(point, vector, out,
                     [](const PDPoint2D& p, const PDVector2D& v) { return PointFromCore(ToCore(p) + ToCore(v)); });
}

PD_EXPORT PDResult PDPoint2DToPDPoint2D(const PDPoint2D* from, const PDPoint2D* to, PDVector2D* vector) {
  // The start is subtracted from the end, so the vector leads from the first point to the second:
  // (1, 1) to (4, 5) gives (3, 4). Exchanging the two would reverse it.
  return BinaryValue(from, to, vector,
                     [](const PDPoint2D& p, const PDPoint2D& q) { return VectorFromCore(ToCore(q) - ToCore(p)); });
}

PD_EXPORT PDResult PDPoint2DTransform(const PDTransformation2D* transformation, PDPoint2D* point) {
  return TransformValue(transformation, point, [](const PDTransformation2D& t, const PDPoint2D& p) {
    // Points use TransformedPoint and vectors TransformedVector; the two must not be exchanged,
    // because a translation moves a position but leaves a displacement as it is.
    return PointFromCore(ToCore(t).TransformedPoint(ToCore(p)));
  });
}

PD_EXPORT PDResult PDPoint3DDistanceToPDPoint3D(const PDPoint3D* a, const PDPoint3D* b, double* distance) {
  return BinaryValue(a, b, distance,
                     [](const PDPoint3D& p, const PDPoint3D& q) { return ToCore(p).Distance(ToCore(q)); });
}

PD_EXPORT PDResult PDPoint3DGetEqual(const PDPoint3D* a, const PDPoint3D* b, bool* equal) {
  return BinaryValue(a, b, equal,
                     [](const PDPoint3D& p, const PDPoint3D& q) { return ToCore(p).IsEqual(ToCore(q), kTolerance); });
}

PD_EXPORT PDResult PDPoint3DLessThan(const PDPoint3D* a, const PDPoint3D* b, bool* less) {
  // No tolerance is passed to this ordering, so do not assume that two points of which neither is
  // less are those that PDPoint3DGetEqual calls equal.
  return BinaryValue(a, b, less, [](const PDPoint3D& p, const PDPoint3D& q) { return ToCore(p).LessThan(ToCore(q)); });
}

PD_EXPORT PDResult PDPoint3DOffset(const PDPoint3D* point, const PDVector3D* vector, PDPoint3D* out) {
  return BinaryValue(point, vector, out,
                     [](const PDPoint3D& p, const PDVector3D& v) { return FromCore(ToCore(p) + ToCore(v)); });
}

PD_EXPORT PDResult PDPoint3DTransform(const PDTransformation* transformation, PDPoint3D* point) {
  return TransformValue(transformation, point, [](const PDTransformation& t, const PDPoint3D& p) {
    return FromCore(ToCore(t).TransformedPoint(ToCore(p)));
  });
}

// --- 2D vectors ------------------------------------------------------------------------------------

PD_EXPORT PDResult PDVector2DCreate(PDVector2D* vector, const PDPoint2D* from, const PDPoint2D* to) {
  // Only the argument order differs: the output comes first here and last there. The checks and
  // the result are those of the called function.
  return PDPoint2DToPDPoint2D(from, to, vector);
}

PD_EXPORT PDResult PDVector2DAngleBetween(const PDVector2D* a, const PDVector2D* b, double* angle) {
  // A zero vector is not refused here, unlike in the direction tests below; what it yields is left
  // to the kernel's AngleTo.
  return BinaryValue(a, b, angle,
                     [](const PDVector2D& u, const PDVector2D& v) { return ToCore(u).AngleTo(ToCore(v)); });
}

PD_EXPORT PDResult PDVector2DCross(const PDVector2D* a, const PDVector2D* b, double* cross) {
  // The result is a signed number, so the order of the operands counts: (1, 0) with (0, 1) gives
  // 1, and the other way round -1. Parallel vectors give 0.
  return BinaryValue(a, b, cross, [](const PDVector2D& u, const PDVector2D& v) { return u.x * v.y - u.y * v.x; });
}

PD_EXPORT PDResult PDVector2DDot(const PDVector2D* a, const PDVector2D* b, double* dot) {
  return BinaryValue(a, b, dot, [](const PDVector2D& u, const PDVector2D& v) { return u.x * v.x + u.y * v.y; });
}

PD_EXPORT PDResult PDVector2DGetLength(const PDVector2D* vector, double* length) {
  return UnaryValue(vector, length, [](const PDVector2D& v) { return Length2(v); });
}

PD_EXPORT PDResult PDVector2DIsEqual(const PDVector2D* a, const PDVector2D* b, bool* equal) {
  return BinaryValue(a, b, equal,
                     [](const PDVector2D& u, const PDVector2D& v) { return ToCore(u).IsEqual(ToCore(v), kTolerance); });
}

PD_EXPORT PDResult PDVector2DIsParallelTo(const PDVector2D* a, const PDVector2D* b, bool* parallel) {
  return BinaryValue(a, b, parallel, [](const PDVector2D& u, const PDVector2D& v) {
    // Both vectors are tested before the kernel is asked, so a zero vector ends in an error and
    // not in a true or false that would have no meaning.
    RefuseZero(u);
    RefuseZero(v);
    return ToCore(u).IsParallel(ToCore(v));
  });
}

PD_EXPORT PDResult PDVector2DIsSameDirectionAs(const PDVector2D* a, const PDVector2D* b, bool* same) {
  return BinaryValue(a, b, same, [](const PDVector2D& u, const PDVector2D& v) {
    RefuseZero(u);
    RefuseZero(v);
    return ToCore(u).IsSameDirection(ToCore(v));
  });
}

PD_EXPORT PDResult PDVector2DIsPerpendicularTo(const PDVector2D* a, const PDVector2D* b, bool* perpendicular) {
  return BinaryValue(a, b, perpendicular, [](const PDVector2D& u, const PDVector2D& v) {
    RefuseZero(u);
    RefuseZero(v);
    return ToCore(u).IsPerpendicular(ToCore(v));
  });
}

PD_EXPORT PDResult PDVector2DIsUnitVector(const PDVector2D* vector, bool* unit) {
  // The length itself is compared with 1, not its square, so the tolerance applies directly to the
  // length. A NaN component makes the comparison false, hence not a unit vector.
  return UnaryValue(vector, unit, [](const PDVector2D& v) { return std::fabs(Length2(v) - 1.0) < kTolerance; });
}

PD_EXPORT PDResult PDVector2DIsValid(const PDVector2D* vector, bool* valid) {
  // Written as the negation of the zero test, so it agrees with RefuseZero: a vector with a NaN
  // component counts as valid, and only (0, 0) does not.
  return UnaryValue(vector, valid, [](const PDVector2D& v) { return !(v.x == 0.0 && v.y == 0.0); });
}

PD_EXPORT PDResult PDVector2DNormalize(PDVector2D* vector) {
  return InPlaceValue(vector, [](const PDVector2D& v) {
    const double squared = v.x * v.x + v.y * v.y;
    // The limit is on the squared length and keeps the division below away from zero. A NaN is not
    // below the limit and passes through to the result. For (3, 4) the square is 25 and the length
    // 5, which gives (0.6, 0.8).
    if (squared < geo::MinSquaredLength) Fail(PD_ERROR_INVALID_ARGUMENT);
    const double length = std::sqrt(squared);
    return PDVector2D{v.x / length, v.y / length};
  });
}

PD_EXPORT PDResult PDVector2DReverse(PDVector2D* vector) {
  return InPlaceValue(vector, [](const PDVector2D& v) { return PDVector2D{-v.x, -v.y}; });
}

PD_EXPORT PDResult PDVector2DSetLength(PDVector2D* vector, double length) {
  return InPlaceValue(vector, [length](const PDVector2D& v) {
    // The length is tested before the vector, so a zero vector with length 0 reports the range
    // error. The absolute value lets a negative length such as -2 through to the kernel.
    if (std::fabs(length) < geo::MinLength) Fail(PD_ERROR_OUT_OF_RANGE);
    geo::CPoint2d scaled = ToCore(v);
    // The scaling works on a local copy, as v is read-only; a false result means that this vector
    // could not be given the length.
    if (!scaled.SetLength(length)) Fail(PD_ERROR_INVALID_ARGUMENT);
    return VectorFromCore(scaled);
  });
}

PD_EXPORT PDResult PDVector2DTransform(const PDTransformation2D* transformation, PDVector2D* vector) {
  return TransformValue(transformation, vector, [](const PDTransformation2D& t, const PDVector2D& v) {
    return VectorFromCore(ToCore(t).TransformedVector(ToCore(v)));
  });
}

// --- 3D vectors ------------------------------------------------------------------------------------

PD_EXPORT PDResult PDVector3DCreate(PDVector3D* vector, const PDPoint3D* from, const PDPoint3D* to) {
  return BinaryValue(from, to, vector,
                     [](const PDPoint3D& p, const PDPoint3D& q) { return FromCore(ToCore(q) - ToCore(p)); });
}

PD_EXPORT PDResult PDVector3DAngleBetween(const PDVector3D* a, const PDVector3D* b, double* angle) {
  // The angle is taken between directions, so the lengths of the vectors do not enter. As in 2D, a
  // vector without direction is not refused here.
  return BinaryValue(a, b, angle,
                     [](const PDVector3D& u, const PDVector3D& v) { return ToDirection(u).AngleTo(ToDirection(v)); });
}

PD_EXPORT PDResult PDVector3DCross(const PDVector3D* a, const PDVector3D* b, PDVector3D* out) {
  // The operand order must stay as it is, because exchanging the operands negates the result.
  return BinaryValue(
      a, b, out, [](const PDVector3D& u, const PDVector3D& v) { return FromCore(ToCore(u).CrossProduct(ToCore(v))); });
}

PD_EXPORT PDResult PDVector3DDot(const PDVector3D* a, const PDVector3D* b, double* dot) {
  return BinaryValue(a, b, dot, [](const PDVector3D& u, const PDVector3D& v) { return ToCore(u).Dot(ToCore(v)); });
}

PD_EXPORT PDResult PDVector3DGetLength(const PDVector3D* vector, double* length) {
  return UnaryValue(vector, length, [](const PDVector3D& v) { return ToCore(v).Length(); });
}

PD_EXPORT PDResult PDVector3DIsEqual(const PDVector3D* a, const PDVector3D* b, bool* equal) {
  // The vectors are compared with their lengths: (1, 0, 0) and (2, 0, 0) are unequal here, yet
  // have the same direction for PDVector3DIsSameDirectionAs.
  return BinaryValue(a, b, equal,
                     [](const PDVector3D& u, const PDVector3D& v) { return ToCore(u).IsEqual(ToCore(v), kTolerance); });
}

PD_EXPORT PDResult PDVector3DIsParallelTo(const PDVector3D* a, const PDVector3D* b, bool* parallel) {
  return BinaryValue(a, b, parallel, [](const PDVector3D& u, const PDVector3D& v) {
    const geo::CUnitVector3d du = DirectionOrRefuse(u);
    return du.IsParallel(DirectionOrRefuse(v));
  });
}

PD_EXPORT PDResult PDVector3DIsSameDirectionAs(const PDVector3D* a, const PDVector3D* b, bool* same) {
  return BinaryValue(a, b, same, [](const PDVector3D& u, const PDVector3D& v) {
    const geo::CUnitVector3d du = DirectionOrRefuse(u);
    // Two unit vectors that agree within the tolerance have the same direction: (2, 0, 0) and (5,
    // 0, 0) both become (1, 0, 0). The opposite (-1, 0, 0) differs by 2 in x and fails.
    return du.IsEqual(DirectionOrRefuse(v), kTolerance);
  });
}

PD_EXPORT PDResult PDVector3DIsPerpendicularTo(const PDVector3D* a, const PDVector3D* b, bool* perpendicular) {
  return BinaryValue(a, b, perpendicular, [](const PDVector3D& u, const PDVector3D& v) {
    const geo::CUnitVector3d du = DirectionOrRefuse(u);
    return du.IsPerpendicular(DirectionOrRefuse(v));
  });
}

PD_EXPORT PDResult PDVector3DIsUnitVector(const PDVector3D* vector, bool* unit) {
  return UnaryValue(vector, unit, [](const PDVector3D& v) { return std::fabs(ToCore(v).Length() - 1.0) < kTolerance; });
}

PD_EXPORT PDResult PDVector3DIsValid(const PDVector3D* vector, bool* valid) {
  // This asks the vector itself, whereas DirectionOrRefuse asks its direction, so the two tests
  // are separate and a change to one does not carry over to the other.
  return UnaryValue(vector, valid, [](const PDVector3D& v) { return ToCore(v).IsNonZero(); });
}

PD_EXPORT PDResult PDVector3DLessThan(const PDVector3D* a, const PDVector3D* b, bool* less) {
  return BinaryValue(a, b, less,
                     [](const PDVector3D& u, const PDVector3D& v) { return ToCore(u).LessThan(ToCore(v)); });
}

PD_EXPORT PDResult PDVector3DGetArbitraryAxes(const PDVector3D* zAxis, PDVector3D* xAxis, PDVector3D* yAxis) {
  // There are two outputs, so the checks are written out here; all three pointers are tested
  // before either axis is written.
  return Run([&] {
    CheckInput(zAxis);
    CheckOutput(xAxis);
    CheckOutput(yAxis);
    // The normal is a local value and both axes are computed before the outputs are assigned, so
    // xAxis or yAxis may point to the same vector as zAxis.
    const geo::CUnitVector3d normal = DirectionOrRefuse(*zAxis);
    geo::CUnitVector3d x, y;
    normal.GetArbitraryAxes(x, y);
    *xAxis = FromCore(x);
    *yAxis = FromCore(y);
  });
}

PD_EXPORT PDResult PDVector3DLinearCombination(const PDVector3D* vectors, const double* weights, size_t count,
                                               PDVector3D* out) {
  return Run([&] {
    CheckInput(vectors);
    CheckInput(weights);
    CheckOutput(out);
    // The kernel combines two or three vectors, so other counts are refused before an array
    // element is read.
    if (count != 2 && count != 3) Fail(PD_ERROR_OUT_OF_RANGE);
    using geo::CVector3d;
    // The third vector and weight are read only when count is 3, so arrays of two are enough for
    // count 2. Weights 2 and 3 on (1, 0, 0) and (0, 1, 0) give (2, 3, 0). The sum is complete
    // before out is written, so out may be one of the input vectors.
    const CVector3d sum = count == 2
                              ? CVector3d::Combine(weights[0], ToCore(vectors[0]), weights[1], ToCore(vectors[1]))
                              : CVector3d::Combine3(weights[0], ToCore(vectors[0]), weights[1], ToCore(vectors[1]),
                                                    weights[2], ToCore(vectors[2]));
    *out = FromCore(sum);
  });
}

PD_EXPORT PDResult PDVector3DNormalize(PDVector3D* vector) {
  return InPlaceValue(vector, [](const PDVector3D& v) {
    const double squared = ToCore(v).LengthSquared();
    // The same limit as in 2D, tested before the root and the division: (0, 0, 2) has the square 4
    // and the length 2 and becomes (0, 0, 1).
    if (squared < geo::MinSquaredLength) Fail(PD_ERROR_INVALID_ARGUMENT);
    const double length = std::sqrt(squared);
    return PDVector3D{v.x / length, v.y / length, v.z / length};
  });
}

PD_EXPORT PDResult PDVector3DReverse(PDVector3D* vector) {
  return InPlaceValue(vector, [](const PDVector3D& v) { return PDVector3D{-v.x, -v.y, -v.z}; });
}

PD_EXPORT PDResult PDVector3DSetLength(PDVector3D* vector, double length) {
  return InPlaceValue(vector, [length](const PDVector3D& v) {
    geo::CVector3d scaled = ToCore(v);
    // Unlike the 2D function this one has no length test of its own: a length near 0 goes to the
    // kernel, and a refusal is reported as an invalid argument, not as out of range.
    if (!scaled.SetLength(length)) Fail(PD_ERROR_INVALID_ARGUMENT);
    return FromCore(scaled);
  });
}

PD_EXPORT PDResult PDVector3DTransform(const PDTransformation* transformation, PDVector3D* vector) {
  return TransformValue(transformation, vector, [](const PDTransformation& t, const PDVector3D& v) {
    return FromCore(ToCore(t).TransformedVector(ToCore(v)));
  });
}

}  // extern "C"

}  // namespace plandrix::pdapi::points_vectors_detail
