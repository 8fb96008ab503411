/*
 * Computes texture coordinates for points of a face, and plane points back from them. The setup
 * calls fill a frame and a matrix for each asked side through SetupSide; a side not asked for
 * keeps what it had. The queries then apply the frame, next the matrix, and GetUV finally divides
 * by q. When a writer is given, set up only after all its faces are loaded, since a projective
 * side's matrix is computed from the entry's box at that moment and does not follow later growth.
 */
#include "UVHelper.h"

#include "Face.h"
#include "FaceTextureCoords.h"
#include "Line3d.h"
#include "Material.h"
#include "Texture.h"
#include "TextureWriter.h"

#include <cmath>

using kestor::geometry::CLine3d;
using kestor::geometry::CMatrix3x3;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;

namespace {

const CMaterial* SideMaterial(const CFace& face, bool front) {
  return dynamic_cast<const CMaterial*>(front ? face.GetMaterial() : face.GetBackMaterial());
}

const CTexture* TextureOf(const CMaterial* material) {
  return material != nullptr ? material->GetTexture() : nullptr;
}

// Serves texture sizes and box extents alike; a box without width thus scales by 1 instead of
// dividing by zero.
double InverseSize(double size) { return std::isfinite(size) && size != 0.0 ? 1.0 / size : 1.0; }

}  // namespace

CMatrix3x3 TextureScaleMatrix(double xSize, double ySize) {
  return CMatrix3x3::Scaling(InverseSize(xSize), InverseSize(ySize));
}

CMatrix3x3 GetSideTextureMatrix(const CFace& face, bool front, const CMaterial* fallback) {
  const CMaterial* material = SideMaterial(face, front);
  // The fallback counts only when the side has no CMaterial, and gives a scale without any
  // placement. A material that lacks a texture does not fall back.
  if (material == nullptr) {
    const CTexture* texture = TextureOf(fallback);
    return texture != nullptr ? TextureScaleMatrix(texture->GetXSize(), texture->GetYSize()) : CMatrix3x3();
  }
  const CTexture* texture = material->GetTexture();
  if (texture == nullptr) return CMatrix3x3();
  const CMatrix3x3 scale = TextureScaleMatrix(texture->GetXSize(), texture->GetYSize());
  CMatrix3x3 placement;
  const CFaceTextureCoords* coords = GetFaceTextureCoords(&face);
  if (coords != nullptr && coords->GetSide(front).HasMatrix()) placement = coords->GetSide(front).inverse;
  CMatrix3x3 result;
  // Placement comes before scale: if the placement doubles the texture, plane x 48 goes back to
  // texture-space 24, which is 1 repeat of a texture 24 wide.
  CMatrix3x3::ConcatenateNormalized(placement, scale, result);
  return result;
}

void UVHelper::Setup(const CFace* face, bool front, bool back, const TextureWriter* writer, int32_t textureIndex) {
  if (face == nullptr) return;
  if (front) SetupSide(*face, true, writer, textureIndex, nullptr);
  if (back) SetupSide(*face, false, writer, textureIndex, nullptr);
}

void UVHelper::SetupWithFallback(const CFace* face, bool front, bool back, const CMaterial* fallback) {
  if (face == nullptr) return;
  // Index 0 with no writer leads SetupSide to GetSideTextureMatrix, the branch that uses the
  // fallback.
  if (front) SetupSide(*face, true, nullptr, 0, fallback);
  if (back) SetupSide(*face, false, nullptr, 0, fallback);
}

void UVHelper::SetupSide(const CFace& face, bool front, const TextureWriter* writer, int32_t textureIndex,
                         const CMaterial* fallback) {
  int32_t id = 0;
  bool affine = true;
  if (writer != nullptr) {
    id = writer->GetTextureIdForFace(&face, front);
    // Asked only for a registered side: IsTextureAffine is false for id 0, which would wrongly
    // choose the box mapping below.
    if (id > 0) affine = writer->IsTextureAffine(id);
  }
  (front ? m_frontFrame : m_backFrame) =
      GetFaceTextureFrame(face.GetPlane(), GetFaceTextureCoords(&face), front, TextureOf(SideMaterial(face, front)) != nullptr);
  CMatrix3x3& matrix = front ? m_frontMatrix : m_backMatrix;
  if (!affine) {
    // The entry's picture covers its box of plane coordinates: map the box onto the unit square.
    const kestor::geometry::CBoundingBox3d box = writer->GetEntryBox(id);
    const double width = box.xmax - box.xmin, height = box.ymax - box.ymin;
    // For a box from x 10 to 30, the scale is 0.05 and the translation -0.5, so 10 maps to 0 and
    // 30 to 1. This is the same box that WriteEntry hands over as the picture's region.
    matrix = CMatrix3x3::Scaling(InverseSize(width), InverseSize(height));
    matrix.m[6] = -box.xmin * matrix.m[0];
    matrix.m[7] = -box.ymin * matrix.m[4];
  } else if (id != 0 || textureIndex == 0) {
    matrix = GetSideTextureMatrix(face, front, fallback);
  } else {
    // The side is not registered but an index was given: only that texture's size is used, not the
    // face's placement.
    const CTexture* texture = writer != nullptr ? writer->GetTexture(textureIndex) : nullptr;
    matrix = texture != nullptr ? TextureScaleMatrix(texture->GetXSize(), texture->GetYSize()) : CMatrix3x3();
  }
  (front ? m_frontUVQPlane : m_backUVQPlane) = CPlane3d();
}

CPoint3d UVHelper::GetUVQ(const CPoint3d& point, bool front) const {
  // The frame's z is dropped and replaced by 1, so a point off the plane gets the coordinates of
  // the plane point with the same x and y.
  const CPoint3d p = GetFrame(front).TransformedPoint(point);
  CPoint3d uvq;
  CMatrix3x3::Multiply(CPoint3d(p.x, p.y, 1.0), GetMatrix(front), uvq);
  return uvq;
}

CPoint3d UVHelper::GetFrontUVQ(const CPoint3d& point) const { return GetUVQ(point, true); }

CPoint3d UVHelper::GetBackUVQ(const CPoint3d& point) const { return GetUVQ(point, false); }

CPoint2d UVHelper::GetUV(const CPoint3d& point, bool front) const {
  const CPoint3d uvq = GetUVQ(point, front);
  if (uvq.z == 0.0 || !std::isfinite(uvq.z)) return CPoint2d();
  return CPoint2d(uvq.x / uvq.z, uvq.y / uvq.z);
}

CPoint2d UVHelper::GetPlanePointAtUV(double u, double v, bool front) {
  const CMatrix3x3& matrix = GetMatrix(front);
  CMatrix3x3 inverse;
  matrix.Inverse(inverse);
  // The cached plane depends only on the matrix, not on u and v. SetupSide zeroes it so that a new
  // matrix gets a new plane.
  CPlane3d& wPlane = front ? m_frontUVQPlane : m_backUVQPlane;
  if (wPlane.a == 0.0 && wPlane.b == 0.0 && wPlane.c == 0.0) {
    // The points M (x, y, 1): their w row of the inverse is 1. (Column-major: row 2 is m2, m5, m8.)
    wPlane = CPlane3d(inverse.m[2], inverse.m[5], inverse.m[8], -1.0);
  }
  // These two planes meet in the line (u t, v t, t), the triples that all divide to (u, v). The w
  // plane picks the one that comes from a point (x, y, 1).
  const CPlane3d uPlane(1.0, 0.0, -u, 0.0);
  const CPlane3d vPlane(0.0, 1.0, -v, 0.0);
  CLine3d line;
  CPoint3d uvq;
  // There is no intersection when (u, v) corresponds to no finite plane point.
  if (!uPlane.IntersectPlane(vPlane, line) || !wPlane.IntersectLine(line, uvq)) return CPoint2d();
  CPoint3d p;
  // With a matrix scaling by 1/24, u 0.5 gives the triple (0.5, v, 1) and the inverse returns x
  // 12.
  CMatrix3x3::Multiply(uvq, inverse, p);
  if (p.z == 0.0 || !std::isfinite(p.z)) return CPoint2d();
  return CPoint2d(p.x / p.z, p.y / p.z);
}
