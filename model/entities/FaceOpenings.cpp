/*
 * Turns the openings reported by the installed source into placed loops that can be tested,
 * measured and walked. An enumerator asks the source once, when it is constructed, and wraps each
 * result with its host face; later calls read that stored list. A single relationship is checked
 * through COpening, which builds an enumerator for it and asks every loop in turn. Without a
 * source there are no openings and no relationship counts as cutting.
 */
#include "FaceOpenings.h"

#include "Face.h"
#include "Loop.h"
#include "Polygon2d.h"
#include "Relationship.h"

#include <cmath>

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CPolygon2d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

namespace {
const IFaceOpeningSource* g_source = nullptr;

CFace* DrivingFace(const CRelationship* relationship) {
  return relationship != nullptr ? kestor::mfc::DynamicDowncast<CFace>(relationship->GetDriving()) : nullptr;
}
}  // namespace

const IFaceOpeningSource* GetFaceOpeningSource() noexcept { return g_source; }
void SetFaceOpeningSource(const IFaceOpeningSource* source) noexcept { g_source = source; }

void GetFaceOpenings(const CFace& face, const IDrawingContext* context, std::vector<FaceOpeningLoop>& out) {
  if (g_source != nullptr) g_source->GetOpenings(face, context, out);
}

void IFaceOpeningSource::GetRelationshipOpenings(CRelationship&, const IDrawingContext*, std::vector<FaceOpeningLoop>&) const {}

bool IFaceOpeningSource::IsCuttingRelationship(const CRelationship&, const IDrawingContext*) const { return false; }

// --- openings --------------------------------------------------------------------------------------

bool COpening::IsInside(const CPolygon2d& polygon) const {
  if (m_relationship == nullptr) return true;
  // No context is passed, so openings count whether or not they are visible in some view.
  CEnumOpeningLoopFace loops(m_relationship, nullptr);
  for (int32_t i = 0; i < loops.GetCount(); ++i) {
    if (!loops.GetAt(i)->IsInside(polygon)) return false;
  }
  return true;
}

bool COpening::SetFromRelationship(const IDrawingContext* context, CRelationship* relationship) {
  if (relationship == nullptr || g_source == nullptr || DrivingFace(relationship) == nullptr) return false;
  // On failure the relationship held before stays, so a reused object still refers to the earlier
  // one.
  if (!g_source->IsCuttingRelationship(*relationship, context)) return false;
  m_relationship = relationship;
  return true;
}

CFace* COpening::GetHostFace() const { return DrivingFace(m_relationship); }

COpeningLoop::COpeningLoop(const FaceOpeningLoop& loop, const CFace* host)
    : m_transformation(loop.placement), m_reversed(loop.reversed), m_loop(loop.loop), m_host(host) {
  m_relationship = loop.relationship;
}

bool COpeningLoop::IsInside(const CPolygon2d& polygon) const {
  if (m_loop == nullptr || m_host == nullptr) return false;
  CPolygon2d placed;
  // The loop is in its definition's coordinates; the transformation brings it onto the host before
  // it is flattened in the host plane's frame, which the polygon must share.
  m_loop->ToPolygon2d(m_host->GetPlane(), placed, &m_transformation);
  return polygon.ContainsPolygon(placed, false);
}

void COpeningLoop::GetPoints(double* out, bool withNormals) const {
  if (m_loop == nullptr || out == nullptr) return;
  const CVector3d normal = m_host != nullptr ? m_host->GetNormal() : CVector3d(0, 0, 1);
  m_loop->ForEachVertexPosition([&](const CPoint3d& position) {
    const CPoint3d p = m_transformation.TransformedPoint(position);
    *out++ = p.x;
    *out++ = p.y;
    *out++ = p.z;
    // The pointer advances by 3 or 6 doubles a vertex, so a loop of four vertices fills 12 or 24.
    if (withNormals) {
      *out++ = normal.x;
      *out++ = normal.y;
      *out++ = normal.z;
    }
    return true;
  });
}

double COpeningLoop::GetArea(const CTransformation3d* extra) const {
  if (m_loop == nullptr || m_host == nullptr) return 0.0;
  CPlane3d plane = m_host->GetPlane();
  CTransformation3d placement = m_transformation;
  if (extra != nullptr) {
    // Plane and loop must move together, or the area would be measured about a normal the loop no
    // longer has. In the product the instance's placement acts first and `extra` second.
    extra->TransformPlane(plane);
    placement = *extra * m_transformation;
  }
  // The result is negative whichever way the loop winds, so it can simply be added to the
  // outline's area: 20 and an opening of 6 give 14.
  return -std::fabs(m_loop->GetSignedArea(plane.Normal(), &placement));
}

// --- enumerators -----------------------------------------------------------------------------------

CEnumOpeningLoopFace::CEnumOpeningLoopFace(const CFace& face, const IDrawingContext* context) : m_face(&face) {
  std::vector<FaceOpeningLoop> found;
  GetFaceOpenings(face, context, found);
  Take(found);
}

CEnumOpeningLoopFace::CEnumOpeningLoopFace(CRelationship* relationship, const IDrawingContext* context)
    : m_face(DrivingFace(relationship)) {
  // A null relationship has no driving face, so this test also guards the dereference below.
  if (m_face == nullptr || g_source == nullptr) return;
  std::vector<FaceOpeningLoop> found;
  g_source->GetRelationshipOpenings(*relationship, context, found);
  Take(found);
}

void CEnumOpeningLoopFace::Take(const std::vector<FaceOpeningLoop>& found) {
  // Placements are copied, but loop and host are kept as plain pointers and must outlive the
  // enumerator.
  m_loops.reserve(found.size());
  for (const FaceOpeningLoop& loop : found) m_loops.emplace_back(loop, m_face);
}

bool CEnumOpeningLoopFace::Next(const COpeningLoop*& loop) {
  if (m_index >= m_loops.size()) return false;
  // The pointer handed out refers to the enumerator's own storage and is valid only while the
  // enumerator lives.
  loop = &m_loops[m_index++];
  return true;
}

int32_t CEnumOpeningLoopFace::GetTotalNumVertices() const {
  int32_t total = 0;
  for (const COpeningLoop& loop : m_loops) {
    if (loop.GetLoop() != nullptr) total += loop.GetLoop()->GetNumEdgeUses();
  }
  return total;
}

const COpeningLoop* CEnumOpeningLoopFace::GetAt(int32_t index) const {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  return index >= 0 && static_cast<size_t>(index) < m_loops.size() ? &m_loops[static_cast<size_t>(index)] : nullptr;
}

// --- face ------------------------------------------------------------------------------------------

CEnumOpeningLoopFace* CFace::NewOpeningEnumerator(const IDrawingContext* context) const {
  // The caller owns the enumerator and has to delete it.
  return new CEnumOpeningLoopFace(*this, context);
}
