/*
 * Keeps, for each side of a face, a matrix from texture coordinates to face-plane coordinates with
 * its inverse, an optional projection direction, and pins. The solver turns one to four pins into
 * such a matrix; PositionMaterialOnFace feeds it points in the face-plane frame and stores the
 * result through SetFaceTextureCoordsSide, which adds the attribute if the face has none. Flag
 * bits tell whether matrix and direction are in force. Transform re-expresses both sides when the
 * face moves, and Serialize rebuilds the inverses on load instead of storing them.
 */
#include "FaceTextureCoords.h"

#include "Archive.h"
#include "Exception.h"
#include "FileFormatVersion.h"
#include "Line3d.h"
#include "Material.h"
#include "Matrix4x4.h"
#include "Texture.h"
#include "Validity.h"
#include "VersionMap.h"

#include <cmath>
#include <utility>

using kestor::geometry::CMatrix3x3;
using kestor::geometry::CMatrix4x4;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;

// Serialize compares the schema number found in the file with its v >= tests, so data appended to
// the record needs a higher number here and a matching test there.
PD_IMPLEMENT_PERSISTENT_CLASS(CFaceTextureCoords, CAttribute, kestor::mfc::VersionableSchema(4))

// --- records ---------------------------------------------------------------------------------------

void TextureProjection::Reset() {
  flags = 0;
  matrix = CMatrix3x3();
  inverse = CMatrix3x3();
  direction = CUnitVector3d();
  pins.clear();
}

// Recomputes the inverse along with the matrix, since GetSideInverse hands out the stored inverse
// as it is. Direction and pins stay as they were.
void TextureProjection::SetMatrix(const CMatrix3x3& m) {
  matrix = m;
  matrix.Inverse(inverse);
  flags |= kMatrixSet;
}

bool TextureProjection::IsValid() const {
  if (HasMatrix() && (!matrix.IsValid() || !inverse.IsValid())) return false;
  if ((flags & kDirectionSet) != 0 && !direction.IsValid()) return false;
  // m[8] is the homogeneous divisor of the mapped texture origin (0, 0, 1), so a value near zero
  // would send that origin towards infinity. The identity passes with 1.
  if (std::fabs(matrix.m[8]) < 1e-6) return false;
  for (const TexturePin& pin : pins) {
    if (!std::isfinite(pin.texture.x) || !std::isfinite(pin.texture.y) || !std::isfinite(pin.plane.x) ||
        !std::isfinite(pin.plane.y)) {
      return false;
    }
  }
  return true;
}

// Pins are left out, so two sides with the same placement count as equal even when different pins
// led to it.
bool TextureProjection::IsEqual(const TextureProjection& other) const {
  return flags == other.flags && direction == other.direction && matrix.IsEqual(other.matrix, 0.001);
}

// --- the pin solver ------------------------------------------------------------------------------------

namespace {

constexpr double kPinTolerance = 0.001;

// Maps the three unit vectors to the homogeneous points a, b and c. The inverse takes those points
// back to the unit vectors, which lets the solver chain one frame into another.
CMatrix3x3 Columns(const CPoint2d& a, const CPoint2d& b, const CPoint2d& c) {
  CMatrix3x3 m;
  const double e[9] = {a.x, a.y, 1.0, b.x, b.y, 1.0, c.x, c.y, 1.0};
  for (int i = 0; i < 9; ++i) m.m[i] = e[i];
  return m;
}

// Columns (a, 1), (b, 1), (a + r, 1) with r = b - a turned by +90 degrees.
bool PinFrame(const CPoint2d& a, const CPoint2d& b, CMatrix3x3& frame) {
  // The third point completes a right angle with equal legs, so two pins give turning, uniform
  // scale and shift but no shear. Pins closer than 0.001 define no usable direction and are
  // refused.
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double squared = dx * dx + dy * dy;
  if (squared <= 1e-20 || std::sqrt(squared) < kPinTolerance) return false;
  frame = Columns(a, b, CPoint2d(a.x - dy, a.y + dx));
  return true;
}

CMatrix3x3 Compose(const CMatrix3x3& first, const CMatrix3x3& then) {
  CMatrix3x3 out;
  CMatrix3x3::ConcatenateNormalized(first, then, out);
  return out;
}

CMatrix3x3 Inverted(const CMatrix3x3& m) {
  CMatrix3x3 out;
  m.Inverse(out);
  return out;
}

bool SamePoint(const CPoint2d& a, const CPoint2d& b, double tolerance) {
  return std::hypot(a.x - b.x, a.y - b.y) <= tolerance;
}

// Corners that coincide or lie on one line would make the matrix from Columns singular, leaving
// SolvePinMatrix nothing to invert.
bool IsTriangle(const CPoint2d& a, const CPoint2d& b, const CPoint2d& c, double tolerance) {
  if (SamePoint(a, b, tolerance) || SamePoint(b, c, tolerance) || SamePoint(a, c, tolerance)) return false;
  return !kestor::geometry::IsNearLine(CPoint3d(b.x, b.y, 0.0), CPoint3d(c.x, c.y, 0.0), CPoint3d(a.x, a.y, 0.0),
                                       tolerance);
}

}  // namespace

// From two pins on, the matrix is the inverse texture frame followed by the plane frame, so a
// texture pin travels through the common frame to its plane pin. A refused set leaves the
// identity. The tolerance matters to the three-pin case alone; two pins use kPinTolerance.
bool SolvePinMatrix(const TexturePin* pins, int32_t count, double tolerance, CMatrix3x3& matrix) {
  matrix = CMatrix3x3();
  switch (count) {
    case 0: return true;
    case 1:
      // One pin only shifts: texture (2, 3) pinned to plane (5, 7) gives a translation by (3, 4).
      matrix = CMatrix3x3::Translation(pins[0].plane.x - pins[0].texture.x, pins[0].plane.y - pins[0].texture.y);
      return true;
    case 2: {
      CMatrix3x3 t, p;
      // Texture pins (0, 0) and (1, 0) on plane pins (0, 0) and (0, 2) get the third points (0, 1)
      // and (-2, 0), hence a quarter turn with scale 2.
      if (!PinFrame(pins[0].texture, pins[1].texture, t) || !PinFrame(pins[0].plane, pins[1].plane, p)) return false;
      matrix = Compose(Inverted(t), p);
      return true;
    }
    case 3: {
      if (!IsTriangle(pins[0].texture, pins[1].texture, pins[2].texture, tolerance) ||
          !IsTriangle(pins[0].plane, pins[1].plane, pins[2].plane, tolerance)) {
        return false;
      }
      const CMatrix3x3 t = Columns(pins[0].texture, pins[1].texture, pins[2].texture);
      const CMatrix3x3 p = Columns(pins[0].plane, pins[1].plane, pins[2].plane);
      matrix = Compose(Inverted(t), p);
      return true;
    }
    case 4: {
      // Pins 2 and 3 change places in both quads alike, so a square corner stands for the same pin
      // in texture and plane.
      const CPoint2d textureQuad[4] = {pins[0].texture, pins[1].texture, pins[3].texture, pins[2].texture};
      const CPoint2d planeQuad[4] = {pins[0].plane, pins[1].plane, pins[3].plane, pins[2].plane};
      CMatrix3x3 t, p;
      if (CMatrix3x3::SquareToQuad(textureQuad, t) < 0 || CMatrix3x3::SquareToQuad(planeQuad, p) < 0) return false;
      matrix = Compose(Inverted(t), p);
      return true;
    }
    default: return false;
  }
}

bool SolvePinMatrixDescending(const TexturePin* pins, int32_t count, double tolerance, CMatrix3x3& matrix,
                              int32_t& used) {
  used = 0;
  // Drops pins from the end until the rest can be solved, so earlier pins take precedence. Three
  // pins on one line fail at n = 3 and give used = 2 if the first two are far enough apart. A
  // single pin can always be solved, so false means the count was zero or less.
  for (int32_t n = count > 4 ? 4 : count; n >= 1; --n) {
    if (SolvePinMatrix(pins, n, tolerance, matrix)) {
      used = n;
      return true;
    }
  }
  matrix = CMatrix3x3();
  return false;
}

// --- the attribute --------------------------------------------------------------------------------------

CFaceTextureCoords::CFaceTextureCoords() = default;

CFaceTextureCoords::CFaceTextureCoords(const CFaceTextureCoords& other)
    : CFaceTextureCoordsBase(other), m_front(other.m_front), m_back(other.m_back) {}

CFaceTextureCoords::~CFaceTextureCoords() = default;

int32_t CFaceTextureCoords::GetClassId() const { return kClassFaceTextureCoords; }

CEntity* CFaceTextureCoords::Clone() const {
  auto* copy = new CFaceTextureCoords(*this);
  copy->SetRefCountDirectly(GetRefCount());
  copy->SetSaveFlag(GetSaveFlag());
  return copy;
}

CAttribute* CFaceTextureCoords::CloneAttribute() const {
  auto* copy = new CFaceTextureCoords(*this);
  copy->m_front.pins.clear();
  copy->m_back.pins.clear();
  return copy;
}

void CFaceTextureCoords::CopyFrom(CEntity& other) {
  CAttribute::CopyFrom(other);
  if (auto* coords = kestor::mfc::DynamicDowncast<CFaceTextureCoords>(&other)) {
    // The records are exchanged, not copied: other ends up with the former records of this
    // attribute.
    std::swap(m_front, coords->m_front);
    std::swap(m_back, coords->m_back);
  }
}

void CFaceTextureCoords::SetFront(const TextureProjection& record) {
  SetChanged();
  m_front = record;
}

void CFaceTextureCoords::SetBack(const TextureProjection& record) {
  SetChanged();
  m_back = record;
}

void CFaceTextureCoords::SetSideMatrix(TextureProjection& side, const CMatrix3x3& matrix) {
  SetChanged();
  side.SetMatrix(matrix);
}

void CFaceTextureCoords::SetFrontMatrix(const CMatrix3x3& matrix) { SetSideMatrix(m_front, matrix); }
void CFaceTextureCoords::SetBackMatrix(const CMatrix3x3& matrix) { SetSideMatrix(m_back, matrix); }

void CFaceTextureCoords::SetSideDirection(TextureProjection& side, const CUnitVector3d& direction, bool on) {
  // Differences below 0.001 in all three components count as no change, so with the bit also equal
  // the call neither marks the attribute nor replaces the stored value. StoreSideDirection skips
  // this test.
  const bool same = std::fabs(direction.x - side.direction.x) < 0.001 && std::fabs(direction.y - side.direction.y) < 0.001 &&
                    std::fabs(direction.z - side.direction.z) < 0.001;
  if (same && ((side.flags & TextureProjection::kDirectionSet) != 0) == on) return;
  SetChanged();
  side.direction = direction;
  if (on) {
    side.flags |= TextureProjection::kDirectionSet;
  } else {
    side.flags &= ~static_cast<uint32_t>(TextureProjection::kDirectionSet);
  }
}

void CFaceTextureCoords::SetFrontDirection(const CUnitVector3d& direction, bool on) { SetSideDirection(m_front, direction, on); }
void CFaceTextureCoords::SetBackDirection(const CUnitVector3d& direction, bool on) { SetSideDirection(m_back, direction, on); }

void CFaceTextureCoords::SetSidePins(bool front, const std::vector<TexturePin>& pins) {
  SetChanged();
  (front ? m_front : m_back).pins = pins;
}

void CFaceTextureCoords::SwapSides() {
  SetChanged();
  std::swap(m_front, m_back);
}

void CFaceTextureCoords::ResetSide(bool front) {
  SetChanged();
  (front ? m_front : m_back).Reset();
}

void CFaceTextureCoords::ResetSideMatrix(bool front) {
  SetChanged();
  TextureProjection& side = front ? m_front : m_back;
  side.matrix = CMatrix3x3();
  side.inverse = CMatrix3x3();
  side.flags &= ~static_cast<uint32_t>(TextureProjection::kMatrixSet);
}

void CFaceTextureCoords::ResetSideDirection(bool front) {
  SetChanged();
  TextureProjection& side = front ? m_front : m_back;
  side.direction = CUnitVector3d();
  side.flags &= ~static_cast<uint32_t>(TextureProjection::kDirectionSet);
}

void CFaceTextureCoords::StoreSideDirection(bool front, const CUnitVector3d& direction, bool on) {
  SetChanged();
  TextureProjection& side = front ? m_front : m_back;
  side.direction = direction;
  side.flags = on ? side.flags | TextureProjection::kDirectionSet : side.flags & ~static_cast<uint32_t>(TextureProjection::kDirectionSet);
}

void CFaceTextureCoords::StoreSideMatrix(bool front, const CMatrix3x3& matrix, const CMatrix3x3& inverse, bool on) {
  SetChanged();
  TextureProjection& side = front ? m_front : m_back;
  side.matrix = matrix;
  side.inverse = inverse;
  side.flags = on ? side.flags | TextureProjection::kMatrixSet : side.flags & ~static_cast<uint32_t>(TextureProjection::kMatrixSet);
}

void CFaceTextureCoords::ComposeSideMatrix(bool front, const CMatrix3x3& matrix) {
  TextureProjection& side = front ? m_front : m_back;
  // Tested before SetChanged, so a call without effect leaves the attribute unmarked.
  if (side.IsEmpty() || matrix.IsIdentity()) return;
  SetChanged();
  side.SetMatrix(Compose(side.matrix, matrix));
}

CEntity* CFaceTextureCoords::GetOwnerFace() const {
  CEntity* container = GetParent();
  return container != nullptr ? container->GetParent() : nullptr;
}

// --- transformation --------------------------------------------------------------------------------------

namespace {

// Point to (x . p, y . p, n . p + d) with x and y the axes derived from the normal.
CMatrix4x4 PlaneMatrix(const CPlane3d& plane) {
  // The axes come from the normal alone and need not turn along with a rotated face. TransformSide
  // has to make up that difference.
  const CVector3d normal = plane.Normal();
  CUnitVector3d x, y;
  normal.GetArbitraryAxes(x, y);
  CMatrix4x4 m;
  const double rows[3][4] = {{x.x, x.y, x.z, 0.0}, {y.x, y.y, y.z, 0.0}, {normal.x, normal.y, normal.z, plane.d}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) m(r, c) = rows[r][c];
  }
  return m;
}

CPlane3d TransformedPlane(const CPlane3d& plane, const CTransformation3d& transformation) {
  CPlane3d result;
  CVector3d normal = transformation.TransformedVector(plane.Normal());
  normal.Normalize();
  result.SetPointNormal(transformation.TransformedPoint(plane.PointClosestToOrigin()), normal);
  return result;
}

// Derives r, which takes old plane coordinates to new ones: out to model space, through the
// transformation, into the new plane. It is computed as the inverse of the opposite path. Moving a
// face in z = 0 with normal (0, 0, 1) by (0, 0, 5) changes d from 0 to -5 and leaves r the
// identity, so the placement keeps its numbers.
void TransformSide(TextureProjection& side, const CTransformation3d& transformation, const CPlane3d& facePlane) {
  if (side.flags == 0) return;
  CPlane3d reference = facePlane;
  // With a projection direction the image is measured across that direction, not across the face
  // normal. This has to read the direction before it is transformed below.
  if (side.HasDirection()) reference.SetPointNormal(facePlane.PointClosestToOrigin(), side.direction);
  const CMatrix4x4 oldPlane = PlaneMatrix(reference);
  const CMatrix4x4 newPlane = PlaneMatrix(TransformedPlane(reference, transformation));
  CMatrix4x4 inverseX, inverseNew, r;
  transformation.Inverse().ToMatrix4x4(inverseX);
  newPlane.Inverse(inverseNew);
  (oldPlane * inverseX * inverseNew).Inverse(r);
  if (side.HasMatrix()) {
    CMatrix4x4 embedded;
    side.matrix.ToMatrix4x4(embedded);
    // r stands on the left because it acts after the existing matrix: texture to old plane, then
    // old plane to new.
    side.matrix = CMatrix3x3::FromMatrix4x4(r * embedded);
    side.matrix.Inverse(side.inverse);
    for (TexturePin& pin : side.pins) {
      // Pins lie in the plane, hence the 0. Moving them by the same r keeps them in agreement with
      // the matrix.
      double v[4] = {pin.plane.x, pin.plane.y, 0.0, 1.0};
      r.Transform4(v);
      if (v[3] != 0.0) pin.plane = CPoint2d(v[0] / v[3], v[1] / v[3]);
    }
  }
  if (side.HasDirection()) {
    CVector3d direction = transformation.TransformedVector(side.direction);
    side.direction = CUnitVector3d(direction);
  }
}

}  // namespace

void CFaceTextureCoords::Transform(const CTransformation3d& transformation, const CPlane3d& facePlane) {
  if (m_front.flags == 0 && m_back.flags == 0) return;
  SetChanged();
  TransformSide(m_front, transformation, facePlane);
  TransformSide(m_back, transformation, facePlane);
}

// --- archive record ------------------------------------------------------------------------------------

namespace {

void WritePins(CArchive& archive, const std::vector<TexturePin>& pins) {
  archive.WriteInt32(static_cast<uint32_t>(pins.size()));
  for (const TexturePin& pin : pins) {
    archive.WriteDouble(pin.texture.x).WriteDouble(pin.texture.y).WriteDouble(pin.plane.x).WriteDouble(pin.plane.y);
  }
}

void ReadPins(CArchive& archive, std::vector<TexturePin>& pins) {
  int32_t count = 0;
  archive.ReadInt32(count);
  // Each pin takes 32 bytes: a count the file cannot hold is damage, not an allocation.
  if (count < 0) kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric);
  archive.CheckReadCount(static_cast<uint64_t>(count), 32);
  pins.assign(static_cast<std::size_t>(count), TexturePin{});
  for (TexturePin& pin : pins) {
    archive.ReadDouble(pin.texture.x).ReadDouble(pin.texture.y).ReadDouble(pin.plane.x).ReadDouble(pin.plane.y);
  }
}

}  // namespace

void CFaceTextureCoords::Serialize(CArchive& archive) {
  CAttribute::Serialize(archive);
  if (archive.IsStoring()) {
    if (!kestor::mfc::IsFileFormatAtLeast4000(kestor::mfc::GetFileFormatVersion())) return;
    // The order of these writes is the file layout and has to match the reads below. Inverses are
    // left out because they follow from the matrices.
    archive.WriteMatrix3x3(m_front.matrix);
    archive.WriteUnitVector3d(m_front.direction);
    archive.WriteMatrix3x3(m_back.matrix);
    archive.WriteUnitVector3d(m_back.direction);
    WritePins(archive, m_front.pins);
    WritePins(archive, m_back.pins);
    archive.WriteInt32(m_front.flags).WriteInt32(m_back.flags);
    return;
  }
  // Version 0 holds the front matrix, 1 adds the front direction, 2 the back side, 3 the pins and
  // 4 the flags.
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  archive.ReadMatrix3x3(m_front.matrix);
  if (v >= 1) archive.ReadUnitVector3d(m_front.direction);
  if (v >= 2) {
    archive.ReadMatrix3x3(m_back.matrix);
    archive.ReadUnitVector3d(m_back.direction);
  }
  m_front.matrix.Inverse(m_front.inverse);
  m_back.matrix.Inverse(m_back.inverse);
  if (v >= 3) {
    ReadPins(archive, m_front.pins);
    ReadPins(archive, m_back.pins);
  }
  if (v >= 4) {
    archive.ReadInt32(m_front.flags).ReadInt32(m_back.flags);
  } else {
    // Without stored flags the bits are inferred: an identity matrix with direction (0, 0, 1)
    // gives kDirectionSet alone.
    for (TextureProjection* side : {&m_front, &m_back}) {
      side->flags = (side->matrix.IsIdentity() ? 0u : TextureProjection::kMatrixSet) |
                    (side->direction.IsNonZero() ? TextureProjection::kDirectionSet : 0u);
    }
  }
}

// --- validity ----------------------------------------------------------------------------------------

int32_t CFaceTextureCoords::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CFaceTextureCoords", cache, false, [&] { return CAttribute::CheckValidity(mode, cache); },
      [&] {
        if (mode == kValidityReportForSave || (m_front.IsValid() && m_back.IsValid())) return static_cast<int32_t>(kValid);
        AppendValidityProblem("The front or back texture coordinates for %s is not valid", GetDisplayName().c_str());
        if (ReportValidityFix(this, mode)) {
          SetChanged();
          // Only a failing side is reset, and entirely, pins included; the other keeps its
          // placement.
          if (!m_front.IsValid()) m_front.Reset();
          if (!m_back.IsValid()) m_back.Reset();
          return static_cast<int32_t>(kValid);
        }
        AppendValidityText(u"\n");
        return static_cast<int32_t>(kRepairable);
      });
}

// --- faces ---------------------------------------------------------------------------------------------

CFaceTextureCoords* GetFaceTextureCoords(const CEntity* face) {
  if (face == nullptr) return nullptr;
  return kestor::mfc::DynamicDowncast<CFaceTextureCoords>(face->FindAttributeByClassId(kClassFaceTextureCoords));
}

void SetFaceTextureCoordsSide(CEntity* face, bool front, const TextureProjection& record) {
  if (face == nullptr) return;
  CFaceTextureCoords* coords = GetFaceTextureCoords(face);
  if (coords == nullptr) {
    coords = new CFaceTextureCoords;
    face->AddAttribute(coords);
  }
  coords->SetChanged();
  if (front) {
    coords->SetFront(record);
  } else {
    coords->SetBack(record);
  }
}

void CFaceTextureCoords::CopySideTo(CEntity& face, bool front) const {
  // A copy: the face's own record may be this one.
  const TextureProjection side = GetSide(front);
  SetFaceTextureCoordsSide(&face, front, side);
}

void ClearFaceTextureCoordsSide(CEntity* face, bool front) {
  CFaceTextureCoords* coords = GetFaceTextureCoords(face);
  if (coords == nullptr) return;
  coords->ResetSide(front);
  // An attribute with two empty sides is taken off the face, so a pointer fetched earlier should
  // not be used after this call.
  if (coords->IsEmpty()) face->RemoveAttribute(coords);
}

CTransformation3d GetFaceTextureFrame(const CPlane3d& plane, const CFaceTextureCoords* coords, bool front,
                                      bool materialHasTexture) {
  if (materialHasTexture && coords != nullptr && coords->GetSide(front).HasDirection()) {
    return CTransformation3d::FromOriginZAxis(CPoint3d(0.0, 0.0, 0.0), coords->GetSide(front).direction).Inverse();
  }
  // The inverse turns model points into frame coordinates: for a plane at z = 5 with normal (0, 0,
  // 1), a point (2, 3, 5) gets z = 0.
  return CTransformation3d::FromOriginZAxis(plane.PointClosestToOrigin(), plane.Normal()).Inverse();
}

bool PositionMaterialOnFace(ITexturedFace* face, CMaterial* material, bool front, int32_t count,
                            const CPoint3d* modelPoints, const CPoint2d* texturePoints) {
  if (face == nullptr || material == nullptr || material->GetTexture() == nullptr || count < 1 || count > 4 ||
      modelPoints == nullptr || texturePoints == nullptr) {
    return false;
  }
  const double xs = material->GetTexture()->GetXSize(), ys = material->GetTexture()->GetYSize();
  // Passing no coords selects the plain face-plane frame, whatever direction the side had. That
  // agrees with the record stored below, which sets only the matrix bit.
  const CTransformation3d frame = GetFaceTextureFrame(face->GetFacePlane(), nullptr, front, false);
  TexturePin pins[4];
  for (int32_t i = 0; i < count; ++i) {
    const CPoint3d p = frame.TransformedPoint(modelPoints[i]);
    pins[i].plane = CPoint2d(p.x, p.y);
    // The solver works in texture lengths: u = 0.5 on a texture 200 wide becomes 100.
    pins[i].texture = CPoint2d(texturePoints[i].x * xs, texturePoints[i].y * ys);
  }
  CMatrix3x3 matrix;
  // Solving comes before the first change to the face, so refused pins leave material and
  // placement as they were.
  if (!SolvePinMatrix(pins, count, 1e-10, matrix)) return false;
  face->SetSideMaterial(material, front);
  TextureProjection record;
  record.SetMatrix(matrix);
  // The record replaces the whole side, so an earlier direction and earlier pins are gone.
  record.flags = TextureProjection::kMatrixSet;
  SetFaceTextureCoordsSide(face->GetFaceEntity(), front, record);
  return true;
}
