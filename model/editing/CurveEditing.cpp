#include "CurveEditing.h"

#include "Component.h"
#include "Curve.h"
#include "Face.h"
#include "Localization.h"
#include "Loop.h"
#include "Vertex.h"

#include <cmath>
#include <numbers>
#include <unordered_set>

using kestor::geometry::CPoint3d;
using kestor::utils::GetLocalizedString;
using kestor::utils::kestor_ustring;

namespace {

constexpr double kCurveEditTolerance = 0.001;

}  // namespace

kestor_ustring CheckArcParameters(double radius, int32_t segments, double angle) {
  if (!std::isfinite(radius) || radius > 1e9) return GetLocalizedString("Radius too large.");
  if (segments < 1 || !std::isfinite(angle) || radius * angle / segments < kCurveEditTolerance)
    return GetLocalizedString("Radius is too small or number of segments is too large for given angle.");
  if (std::fabs(angle - 2.0 * std::numbers::pi) < kCurveEditTolerance && std::numbers::pi * radius * radius < kCurveEditTolerance)
    return GetLocalizedString("Radius is too small.");
  if ((1.0 - std::cos(angle / segments)) * radius <= kCurveEditTolerance)
    return GetLocalizedString("Number of segments is too large for given angle and radius.");
  return {};
}

kestor_ustring LastEdgeLengthMessage() { return GetLocalizedString("Length of last edge cannot be changed"); }

void RepairFacesAtVertices(const std::vector<CVertex*>& vertices) {
  std::vector<CFace*> faces;
  std::unordered_set<const CFace*> seen;
  for (const CVertex* vertex : vertices) {
    if (vertex == nullptr) continue;
    CEnumFaceVertex walk(*vertex);
    for (CFaceBase* base = nullptr; walk.Next(base);) {
      auto* face = dynamic_cast<CFace*>(base);
      if (face != nullptr && seen.insert(face).second) faces.push_back(face);
    }
  }
  if (faces.empty()) return;
  auto* component = dynamic_cast<CComponentBase*>(faces.front()->GetParent());
  for (CFace* face : faces) {
    face->SetChanged();
    for (int32_t i = 0; i < face->GetNumLoops(); ++i) {
      if (CLoop* loop = face->GetLoop(i)) {
        loop->SetChanged();
        loop->UpdateConvexity(face->GetNormal(), false);
      }
    }
    if (face->RecomputePlane(nullptr, true)) {
      face->ResetBounds();
      continue;
    }
    std::vector<CFace*> triangles;
    std::vector<CEdge*> edges;
    if (face->Triangulate(component, nullptr, &triangles, &edges, true)) {
      for (CFace* triangle : triangles) {
        triangle->SetChanged();
        triangle->RecomputePlane(nullptr, true);
      }
    } else {
      face->ResetBounds();
    }
  }
}

kestor_ustring MoveCurveVertices(CCurve* curve, const std::vector<CPoint3d>& positions) {
  std::vector<CVertex*> vertices;
  if (curve != nullptr) curve->GetVertices(vertices);
  if (curve == nullptr || vertices.size() != positions.size()) return GetLocalizedString("Cannot move selected objects!");
  for (const CPoint3d& p : positions) {
    if (!p.IsValid()) return GetLocalizedString("Cannot move selected objects!");
  }
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i]->SetPosition(positions[i]);
  RepairFacesAtVertices(vertices);
  return {};
}
