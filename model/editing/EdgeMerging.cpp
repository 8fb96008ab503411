// The vertex and edge steps of the merge: crossing edges, coincident vertices, vertices on edges,
// collapsed and duplicate edges, curves that branch, and the planes of the faces that moved.
#include "MergeController.h"

#include "Component.h"
#include "Curve.h"
#include "Edge.h"
#include "EdgeOctree.h"
#include "EdgeUse.h"
#include "Face.h"
#include "Loop.h"
#include "Octree.h"
#include "SegmentIntersection.h"
#include "Vertex.h"

#include <algorithm>
#include <memory>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

namespace edge_merging_detail {

constexpr double kTol = 0.001;
constexpr double kTolSquared = kTol * kTol;
// Strictly inside both segments.
constexpr int kCrossingCode = kestor::geometry::kSegmentInsideAB + kestor::geometry::kSegmentInsideCD;

CBoundingBox3d SegmentBox(const CPoint3d& a, const CPoint3d& b) {
  CBoundingBox3d box;
  box.Add(a);
  box.Add(b);
  box.Expand(kTol);
  return box;
}

CCurve* CurveOf(const CEdge* edge) { return edge != nullptr ? dynamic_cast<CCurve*>(edge->GetCurve()) : nullptr; }

// The loops that use the edge, in the order of its uses.
std::vector<CLoop*> LoopsOf(const CEdge& edge) {
  std::vector<CLoop*> loops;
  CEnumLoopEdge enumerator(edge);
  for (CLoopBase* loop = nullptr; enumerator.Next(loop);) {
    if (auto* own = dynamic_cast<CLoop*>(loop)) loops.push_back(own);
  }
  return loops;
}

// Keeps the work set's slots in place while a walk by index runs (erasures leave markers).
class WorkSetWalk {
 public:
  explicit WorkSetWalk(OrderedSet<CDrawingElement*>& set) : m_guard(set.Begin()) {}

 private:
  OrderedSet<CDrawingElement*>::Iterator m_guard;
};

}  // namespace edge_merging_detail

namespace emd = edge_merging_detail;

// --- crossing edges ---------------------------------------------------------------------------------

bool CMergeController::IntersectNewEdges() {
  CEdgeOctree tree(m_workBox);
  for (uint64_t slot = 0; slot < m_workSet.GetSlotCount(); ++slot) {
    CDrawingElement* element = m_workSet.GetSlot(slot);
    if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
    if (CEdge* edge = AsEdge(element); edge != nullptr && edge->GetStartVertex() != nullptr && edge->GetEndVertex() != nullptr) {
      tree.Insert(edge);
    }
  }
  const double dx = std::max(0.0, (m_workBox.xmax - m_workBox.xmin) / 3);
  const double dy = std::max(0.0, (m_workBox.ymax - m_workBox.ymin) / 3);
  const double dz = std::max(0.0, (m_workBox.zmax - m_workBox.zmin) / 3);

  std::vector<CEdge*> newEdges;
  for (CEntity* entity : *m_newEntities) {
    if (entity->GetClassId() == kClassEdge) newEdges.push_back(static_cast<CEdge*>(entity));
  }
  std::unordered_set<const CEdge*> processed;
  processed.reserve(newEdges.size());
  std::unordered_set<CEdge*> found;
  std::vector<std::pair<uint64_t, CEdge*>> candidates;
  std::vector<CVertex*> made;
  for (CEdge* edge : newEdges) {
    processed.insert(edge);
    const CVertex* startVertex = edge->GetStartVertex();
    const CVertex* endVertex = edge->GetEndVertex();
    if (startVertex == nullptr || endVertex == nullptr) continue;
    const CPoint3d start = startVertex->GetPosition();
    const CPoint3d end = endVertex->GetPosition();
    const CBoundingBox3d box = emd::SegmentBox(start, end);
    const double ex = box.xmax - box.xmin;
    const double ey = box.ymax - box.ymin;
    const double ez = box.zmax - box.zmin;
    found.clear();
    if (ex * ey > dx * dy || ex * ez > dx * dz || ey * ez > dy * dz) {
      // Long against the work area: three shorter boxes along the segment.
      const CVector3d step = (end - start) * (1.0 / 3.0);
      for (int i = 0; i < 3; ++i) {
        tree.FindInBox(emd::SegmentBox(start + step * i, start + step * (i + 1)), found);
      }
    } else {
      tree.FindInBox(box, found);
    }
    // In work-set order, so that the vertices come in the same order on every run.
    candidates.clear();
    for (CEdge* candidate : found) {
      if (!processed.contains(candidate)) candidates.emplace_back(m_workSet.IndexOf(candidate), candidate);
    }
    std::sort(candidates.begin(), candidates.end());
    for (const auto& entry : candidates) {
      CEdge* other = entry.second;
      CPoint3d point;
      const int code = kestor::geometry::IntersectSegments(point, start, end, other->GetStartVertex()->GetPosition(),
                                                           other->GetEndVertex()->GetPosition());
      if (code == emd::kCrossingCode) made.push_back(new CVertex(point));
    }
  }
  for (CVertex* vertex : made) {
    m_newEntities->Insert(vertex);
    m_crossingVertices.insert(vertex);
  }
  tree.Clear();
  return !made.empty();
}

// --- vertices -----------------------------------------------------------------------------------------

bool CMergeController::MergeVertices(bool moveOntoEdges) {
  COctree octree;
  bool changed = false;
  const auto offer = [&](CVertex* vertex) {
    if (vertex == nullptr) return;
    CVertex* kept = octree.FindOrAddVertex(vertex);
    if (kept == nullptr || kept == vertex) return;
    kept->Merge(vertex);
    m_mergedVertices.Insert(kept);
    changed = true;
  };
  {
    emd::WorkSetWalk walk(m_workSet);
    for (uint64_t slot = 0; slot < m_workSet.GetSlotCount(); ++slot) {
      CDrawingElement* element = m_workSet.GetSlot(slot);
      CEdge* edge = AsEdge(element == OrderedSet<CDrawingElement*>::Marker() ? nullptr : element);
      if (edge == nullptr) continue;
      offer(edge->GetStartVertex());
      offer(edge->GetEndVertex());
    }
  }
  if (MergeNewVertices(octree)) changed = true;
  ReportProgress(70.0, static_cast<double>(m_component->GetCount()));

  std::vector<CVertex*> near;
  {
    emd::WorkSetWalk walk(m_workSet);
    for (uint64_t slot = 0; slot < m_workSet.GetSlotCount(); ++slot) {
      CDrawingElement* element = m_workSet.GetSlot(slot);
      CEdge* edge = AsEdge(element == OrderedSet<CDrawingElement*>::Marker() ? nullptr : element);
      if (edge == nullptr) continue;
      CheckCancel();
      CVertex* startVertex = edge->GetStartVertex();
      CVertex* endVertex = edge->GetEndVertex();
      if (startVertex == nullptr || endVertex == nullptr) continue;
      octree.FindVerticesInBox(emd::SegmentBox(startVertex->GetPosition(), endVertex->GetPosition()), near);
      if (near.size() < 3) continue;
      const CPoint3d a = startVertex->GetPosition();
      CVector3d u = endVertex->GetPosition() - a;
      double length = u.Length();
      if (length <= 0) continue;
      u = u * (1.0 / length);
      // A split folds edges that already join the vertex to an end: it may take this edge, the
      // edge it made or (with their last edge) vertices of the list.
      m_trackErasures = true;
      m_erasedMeanwhile.clear();
      for (CVertex* vertex : near) {
        if (ErasedMeanwhile(vertex) || vertex == edge->GetStartVertex() || vertex == edge->GetEndVertex()) continue;
        const CVector3d w = vertex->GetPosition() - a;
        const double s = u.Dot(w);
        if (u.CrossProduct(w).LengthSquared() >= emd::kTolSquared || s < emd::kTol || s > length - emd::kTol) continue;
        if (moveOntoEdges) vertex->SetPosition(a + u * s);
        const bool wasNew = m_newEntities->Contains(edge);
        CEdge* added = edge->Split(vertex);
        if (!ErasedMeanwhile(vertex)) m_mergedVertices.Insert(vertex);
        const bool edgeGone = ErasedMeanwhile(edge);
        if (added != nullptr && !ErasedMeanwhile(added)) {
          if (wasNew) m_newEntities->Insert(added);
          m_workSet.Insert(added);
        }
        if (added != nullptr) changed = true;
        if (edgeGone) break;
        if (added != nullptr) {
          if (edge->GetEndVertex() == nullptr) break;
          u = edge->GetEndVertex()->GetPosition() - a;
          length = u.Length();
          if (length <= 0) break;
          u = u * (1.0 / length);
        }
      }
      m_trackErasures = false;
      m_erasedMeanwhile.clear();
    }
  }
  octree.Clear(false);
  return changed;
}

bool CMergeController::MergeNewVertices(COctree& octree) {
  std::vector<CEntity*> entities;
  m_newEntities->ToVector(entities);
  bool merged = false;
  const auto offer = [&](CVertex* vertex) {
    if (vertex == nullptr) return;
    CVertex* kept = octree.FindOrAddVertex(vertex);
    if (kept == nullptr || kept == vertex) return;
    kept->Merge(vertex);
    m_mergedVertices.Insert(kept);
    merged = true;
  };
  for (CEntity* entity : entities) {
    // Before the first merge nothing of the copy has gone; after it, what left the set is erased.
    if (merged && !m_newEntities->Contains(entity)) continue;
    const int32_t classId = entity->GetClassId();
    if (classId == kClassVertex) {
      offer(static_cast<CVertex*>(entity));
    } else if (classId == kClassEdge) {
      auto* edge = static_cast<CEdge*>(entity);
      offer(edge->GetStartVertex());
      offer(edge->GetEndVertex());
    }
  }
  return merged;
}

// --- collapsed and duplicate edges --------------------------------------------------------------

void CMergeController::CollectTouchedEdges() {
  m_touchedEdges.Clear();
  for (size_t slot = 0; slot < m_mergedVertices.GetSlotCount(); ++slot) {
    CVertex* vertex = m_mergedVertices.GetSlot(slot);
    if (vertex == nullptr) continue;
    for (CEdge* edge : vertex->GetEdgeList()) m_touchedEdges.Insert(edge);
  }
}

void CMergeController::RemoveDegenerateLoops(std::vector<CLoop*>& loops) {
  std::vector<CLoop*>* savedLoops = m_repairLoops;
  m_repairLoops = &loops;
  for (size_t i = 0; i < loops.size(); ++i) {
    CLoop* loop = loops[i];
    if (loop == nullptr) continue;
    auto* face = dynamic_cast<CFace*>(loop->GetFace());
    if (face != nullptr) face->ResetBounds();
    if (loop->GetFirstUse() == nullptr || loop->GetNumEdgeUses() < 3) {
      if (loop->IsOuter()) {
        if (face != nullptr) {
          m_newEntities->Remove(face);
          m_component->RemoveAndEraseEntity(face);
        }
      } else if (face != nullptr) {
        face->RemoveLoop(loop, true);
      }
    }
    for (size_t j = i + 1; j < loops.size(); ++j) {
      if (loops[j] == loop) loops[j] = nullptr;
    }
  }
  m_repairLoops = savedLoops;
}

void CMergeController::MergeEdgesAtMergedVertices() {
  CollectTouchedEdges();
  std::unordered_set<const CEntity*> survivorCurves;
  std::vector<CEdge*> survivors;
  std::vector<CEdge*> removed;

  for (size_t slot = 0; slot < m_touchedEdges.GetSlotCount(); ++slot) {
    CEdge* edge = m_touchedEdges.GetSlot(slot);
    if (edge == nullptr) continue;
    CVertex* start = edge->GetStartVertex();
    CVertex* end = edge->GetEndVertex();
    const bool collapsed = start == end || (start != nullptr && end != nullptr && start->GetPosition().IsEqual(end->GetPosition(), emd::kTol));
    if (collapsed) {
      std::vector<CLoop*> loops = emd::LoopsOf(*edge);
      m_newEntities->Remove(edge);
      if (CCurve* curve = emd::CurveOf(edge); curve != nullptr && curve->GetEdgeCount() > 1) {
        const bool atEnd = curve->GetStartEdge() == edge || curve->GetEndEdge() == edge;
        edge->SetCurve(nullptr);
        curve->ReleaseEdge();
        // A curve without start edge has its ends rebuilt below.
        if (atEnd) curve->SetStartEdge(nullptr);
      }
      m_component->RemoveAndEraseEntity(edge);
      RemoveDegenerateLoops(loops);
      removed.push_back(edge);
    } else if (CCurve* curve = emd::CurveOf(edge); curve != nullptr && survivorCurves.insert(curve).second) {
      survivors.push_back(edge);
    }
  }
  // The erasures took the removed edges out of the touched edges and the work set already; a
  // collapsed edge that stayed (a removal refused) leaves both here.
  for (CEdge* edge : removed) {
    m_touchedEdges.Erase(edge);
    m_workSet.Erase(edge);
  }
  for (CEdge* survivor : survivors) {
    // Only a survivor still in the touched edges is alive.
    if (!m_touchedEdges.Contains(survivor)) continue;
    CCurve* curve = emd::CurveOf(survivor);
    if (curve != nullptr && curve->GetStartEdge() == nullptr) curve->RebuildEnds(survivor, curve->GetEdgeCount());
  }

  removed.clear();
  for (size_t slot = 0; slot < m_touchedEdges.GetSlotCount(); ++slot) {
    CEdge* edge = m_touchedEdges.GetSlot(slot);
    if (edge == nullptr) continue;
    CVertex* start = edge->GetStartVertex();
    CVertex* end = edge->GetEndVertex();
    if (start == nullptr || end == nullptr) continue;
    CEdge* other = nullptr;
    for (CEdge* candidate : start->GetEdgeList()) {
      if (candidate != nullptr && candidate != edge && candidate->GetOtherVertex(start) == end && candidate->UsesVertex(start)) {
        other = candidate;
        break;
      }
    }
    if (other == nullptr) continue;
    CCurve* curve = emd::CurveOf(edge);
    if (curve != nullptr && emd::CurveOf(other) == nullptr) {
      other->SetCurve(curve);
      edge->SetCurve(nullptr);
      curve->ReleaseEdge();
      if (curve->GetStartEdge() == edge) curve->SetStartEdge(other);
      if (curve->GetEndEdge() == edge) curve->SetEndEdge(other);
      curve->FitToVertices();
    } else if (curve != nullptr) {
      edge->DissolveCurve();
    }
    std::vector<CLoop*> loops = emd::LoopsOf(*other);
    std::vector<CFace*> faces;
    for (CLoop* loop : loops) faces.push_back(dynamic_cast<CFace*>(loop->GetFace()));
    const bool soft = edge->IsSoft();
    const bool hidden = edge->IsHidden();
    SetRepairLists(&loops, &faces);
    m_trackErasures = true;
    m_erasedMeanwhile.clear();
    other->MergeWith(edge, m_component);
    m_trackErasures = false;
    SetRepairLists(nullptr, nullptr);
    const bool otherGone = ErasedMeanwhile(other);
    const bool edgeGone = ErasedMeanwhile(edge);
    m_erasedMeanwhile.clear();
    if (!otherGone) {
      if (!soft) {
        other->SetSoft(false);
        other->SetSmooth(false);
      }
      if (!hidden) other->SetHidden(false);
    }
    if (!edgeGone) {
      m_newEntities->Remove(edge);
      m_component->RemoveAndEraseEntity(edge);
      removed.push_back(edge);
    }
    std::vector<CLoop*> held;
    for (size_t i = 0; i < loops.size(); ++i) {
      if (loops[i] != nullptr && faces[i] != nullptr && faces[i]->HasLoop(loops[i])) held.push_back(loops[i]);
    }
    RemoveDegenerateLoops(held);
  }
  for (CEdge* edge : removed) m_touchedEdges.Erase(edge);
}

// --- curves ---------------------------------------------------------------------------------------

void CMergeController::ListCurve(CCurve* curve, std::vector<CCurve*>& curves) {
  if (curve != nullptr && m_liveCurves.insert(curve).second) curves.push_back(curve);
}

void CMergeController::SplitCurvesAtBranches() {
  std::vector<CCurve*> curves;
  m_liveCurves.clear();
  {
    emd::WorkSetWalk walk(m_workSet);
    for (uint64_t slot = 0; slot < m_workSet.GetSlotCount(); ++slot) {
      CDrawingElement* element = m_workSet.GetSlot(slot);
      CEdge* edge = AsEdge(element == OrderedSet<CDrawingElement*>::Marker() ? nullptr : element);
      if (edge == nullptr) continue;
      for (CVertex* vertex : {edge->GetStartVertex(), edge->GetEndVertex()}) {
        if (vertex == nullptr) continue;
        for (CEdge* other : vertex->GetEdgeList()) ListCurve(emd::CurveOf(other), curves);
      }
    }
  }
  std::vector<CVertex*> vertices;
  while (!curves.empty()) {
    CCurve* curve = curves.back();
    curves.pop_back();
    // A curve erased meanwhile left the live set; a split piece put on again is examined again.
    if (!m_liveCurves.erase(curve)) continue;
    vertices.clear();
    if (curve->GetVertices(vertices) < 2) continue;
    for (size_t i = 1; i < vertices.size(); ++i) {
      if (SplitCurveAtVertex(curve, vertices[i], curves)) break;
    }
  }
  m_liveCurves.clear();
}

bool CMergeController::SplitCurveAtVertex(CCurve* curve, CVertex* vertex, std::vector<CCurve*>& curves) {
  if (vertex == nullptr || curve == nullptr || vertex->GetNumEdges() <= 2) return false;
  int32_t branches = vertex->GetNumEdges() - 2;
  CEdge* first = nullptr;
  CEdge* second = nullptr;
  for (uint32_t i = vertex->GetNumEdges(); i-- > 0;) {
    CEdge* edge = vertex->GetEdge(i);
    if (edge == nullptr) continue;
    if (edge->GetCurve() == curve) {
      if (first == nullptr) {
        first = edge;
      } else if (second == nullptr) {
        second = edge;
      }
      continue;
    }
    bool passes = edge->GetSoft(nullptr);
    if (!passes && edge->GetCurve() == nullptr && edge->GetNumFaces() <= 2) {
      // A plain edge over to the inside of another curve does not break this one.
      CVertex* far = edge->GetOtherVertex(vertex);
      CEdge* a = nullptr;
      CEdge* b = nullptr;
      passes = far != nullptr && far->GetCurvePair(a, b) && a->GetCurve() != curve;
    }
    if (passes) --branches;
  }
  if (branches <= 0 || second == nullptr) return false;
  curve->SplitAt(vertex, first, second);
  CCurve* one = emd::CurveOf(first);
  CCurve* two = emd::CurveOf(second);
  if (one == two) return false;
  ListCurve(one, curves);
  ListCurve(two, curves);
  return true;
}

// --- planes -----------------------------------------------------------------------------------------

void CMergeController::UpdateTouchedFaces() {
  std::unordered_set<CFace*> done;
  for (size_t slot = 0; slot < m_mergedVertices.GetSlotCount(); ++slot) {
    CVertex* vertex = m_mergedVertices.GetSlot(slot);
    if (vertex == nullptr) continue;
    std::unique_ptr<CEnumFace> faces(vertex->NewFaceEnumerator());
    for (CFaceBase* base = nullptr; faces->Next(base);) {
      auto* face = dynamic_cast<CFace*>(base);
      if (face != nullptr && done.insert(face).second) face->RecomputePlane(nullptr, true);
    }
  }
}
