#pragma once
// TextureProjection: one face side's texture placement: a 3x3 homogeneous matrix from texture
// space (inches: texture coordinate x texture size) to the plane coordinates of the face texture
// frame, its inverse, an optional projection direction, and the pins it was made from.

#include "Matrix3x3.h"
#include "Point2d.h"
#include "UnitVector3d.h"

#include <cstdint>
#include <utility>
#include <vector>

struct TexturePin {
  kestor::geometry::CPoint2d texture;  // texture-space point
  kestor::geometry::CPoint2d plane;    // plane point of the face texture frame
};

struct TextureProjection {
  enum Flags : uint32_t {
    kMatrixSet = 1,
    kDirectionSet = 2,
  };

  uint32_t flags = 0;
  kestor::geometry::CMatrix3x3 matrix;
  kestor::geometry::CMatrix3x3 inverse;
  kestor::geometry::CUnitVector3d direction;
  std::vector<TexturePin> pins;

  bool HasMatrix() const noexcept { return (flags & kMatrixSet) != 0; }
  bool HasDirection() const noexcept { return (flags & kDirectionSet) != 0 && direction.IsNonZero(); }
  bool IsEmpty() const noexcept { return flags == 0 && !direction.IsNonZero(); }
  // Flags 0, identity matrices, zero direction, no pins.
  void Reset();
  // The matrix and its recomputed inverse, with bit 0.
  void SetMatrix(const kestor::geometry::CMatrix3x3& m);
  // Non-finite entries, a direction that is not a unit vector while set, a vanishing last matrix
  // entry or a non-finite pin make a record invalid.
  bool IsValid() const;
  // Flags, directions and matrices equal (matrices within 0.001).
  bool IsEqual(const TextureProjection& other) const;
};

// Maps every pin's texture point onto its plane point: 0 pins the identity, 1 a translation, 2 a
// similarity, 3 an affine and 4 a projective map. False (matrix the identity) when the pins are
// degenerate or more than 4.
bool SolvePinMatrix(const TexturePin* pins, int32_t count, double tolerance, kestor::geometry::CMatrix3x3& matrix);
// All pins first, then one fewer each time down to one; `used` tells how many gave the matrix.
bool SolvePinMatrixDescending(const TexturePin* pins, int32_t count, double tolerance,
                              kestor::geometry::CMatrix3x3& matrix, int32_t& used);
