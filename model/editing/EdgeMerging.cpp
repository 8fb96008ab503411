// The vertex and edge steps of the merge: crossing edges, coincident vertices, vertices on edges,
// collapsed and duplicate edges, curves that branch, and the planes of the faces that moved.
#include "MergeController.h"

#include "CellRows.h"
#include "Component.h"
#include "Curve.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "LargeBlock.h"
#include "Loop.h"
#include "Octree.h"
#include "SegmentBoxIndex.h"
#include "SegmentIntersection.h"
#include "Vertex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

namespace edge_merging_detail {

constexpr double kTol = 0.001;
constexpr double kTolSquared = kTol * kTol;
// How many entities ahead of a pass its table lookups are asked for.
constexpr uint64_t kLookAhead = 16;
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

// The vertices of the octree in its storing order, filed for box queries in a grid whose cells
// are about as wide as the edges that ask (the octree's own cells are ten tolerances wide, so an
// edge of length L would read L / 0.01 of them). The set of vertices is fixed while the second
// vertex pass runs; an erased one is passed over.
class VertexBoxIndex {
 public:
  VertexBoxIndex(const kestor::mfc::LargeVector<CVertex*>& vertices, double cell, const CPointerSet& gone)
      : m_vertices(vertices), m_cell(cell), m_gone(gone) {
    kestor::mfc::LargeVector<std::pair<uint64_t, uint32_t>> keyed;
    keyed.reserve(vertices.size());
    for (uint32_t i = 0; i < vertices.size(); ++i) {
      const CPoint3d& p = vertices[i]->GetPosition();
      const int64_t index[3] = {Index(p.x), Index(p.y), Index(p.z)};
      for (int axis = 0; axis < 3; ++axis) {
        m_lowIndex[axis] = std::min(m_lowIndex[axis], index[axis]);
        m_highIndex[axis] = std::max(m_highIndex[axis], index[axis]);
      }
      keyed.emplace_back(Key(index[1], index[2]) | Rows::XOf(index[0]), i);
    }
    std::sort(keyed.begin(), keyed.end());
    m_order.resize(keyed.size());
    for (size_t i = 0; i < keyed.size(); ++i) m_order[i] = keyed[i].second;
    // A cell's vertices are a run of m_order.
    m_rows.Build(keyed.size(), [&keyed](size_t i) { return keyed[i].first; }, m_firsts);
  }
  // Every live vertex inside the box (bounds included), in storing order.
  void Query(const CBoundingBox3d& box, std::vector<CVertex*>& found) {
    found.clear();
    m_hits.clear();
    // A vertex moved onto an edge may have left its cell by up to the tolerance. Cells outside
    // the stored vertices' index range hold none: the tolerance band of a flat model's edges
    // would otherwise ask twice the cells it needs.
    int64_t low[3] = {Index(box.xmin - kTol), Index(box.ymin - kTol), Index(box.zmin - kTol)};
    int64_t high[3] = {Index(box.xmax + kTol), Index(box.ymax + kTol), Index(box.zmax + kTol)};
    double cells = 1;
    for (int axis = 0; axis < 3; ++axis) {
      low[axis] = std::max(low[axis], m_lowIndex[axis]);
      high[axis] = std::min(high[axis], m_highIndex[axis]);
      cells *= high[axis] < low[axis] ? 0.0 : static_cast<double>(high[axis] - low[axis]) + 1;
    }
    if (cells > static_cast<double>(m_rows.GetCellCount())) {
      for (uint32_t i = 0; i < m_vertices.size(); ++i) m_hits.push_back(i);
    } else if (cells > 0) {
      for (int64_t z = low[2]; z <= high[2]; ++z) {
        for (int64_t y = low[1]; y <= high[1]; ++y) {
          m_rows.ForEachInRow(Key(y, z), low[0], high[0], [this](uint32_t cell) {
            for (uint32_t k = m_firsts[cell]; k < m_firsts[cell + 1]; ++k) m_hits.push_back(m_order[k]);
          });
        }
      }
      std::sort(m_hits.begin(), m_hits.end());
      // Cells far apart may share a key.
      m_hits.erase(std::unique(m_hits.begin(), m_hits.end()), m_hits.end());
    }
    for (uint32_t i : m_hits) {
      CVertex* vertex = m_vertices[i];
      if (!m_gone.IsEmpty() && m_gone.Contains(vertex)) continue;
      const CPoint3d& p = vertex->GetPosition();
      if (p.x >= box.xmin && p.x <= box.xmax && p.y >= box.ymin && p.y <= box.ymax && p.z >= box.zmin && p.z <= box.zmax) {
        found.push_back(vertex);
      }
    }
  }

 private:
  using Rows = CCellRows<21>;
  int64_t Index(double coordinate) const noexcept { return GridCellIndex(coordinate, m_cell); }
  // The row of y and z.
  static uint64_t Key(int64_t y, int64_t z) noexcept {
    constexpr uint64_t mask = (uint64_t{1} << 21) - 1;
    return ((static_cast<uint64_t>(y) & mask) << 21) | ((static_cast<uint64_t>(z) & mask) << 42);
  }

  const kestor::mfc::LargeVector<CVertex*>& m_vertices;
  double m_cell;
  const CPointerSet& m_gone;
  Rows m_rows;
  // The vertices in cell order; a cell's run of them starts at its entry of m_firsts.
  kestor::mfc::LargeVector<uint32_t> m_order;
  kestor::mfc::LargeVector<uint32_t> m_firsts;
  // The least and greatest cell index of the stored vertices along each axis.
  int64_t m_lowIndex[3] = {INT64_MAX, INT64_MAX, INT64_MAX};
  int64_t m_highIndex[3] = {INT64_MIN, INT64_MIN, INT64_MIN};
  std::vector<uint32_t> m_hits;
};

// The median length of the work set's edges, at least ten tolerances: the index's cell width.
double TypicalEdgeLength(const OrderedSet<CDrawingElement*>& workSet) {
  // Room for every element at once: pages are touched only as far as edges fill them, and a
  // million-face work set grows no list by copying.
  kestor::mfc::LargeVector<double> lengths;
  lengths.reserve(workSet.Size());
  for (uint64_t slot = 0; slot < workSet.GetSlotCount(); ++slot) {
    CDrawingElement* element = workSet.GetSlot(slot);
    const CEdge* edge = AsEdge(element == OrderedSet<CDrawingElement*>::Marker() ? nullptr : element);
    if (edge != nullptr && edge->GetStartVertex() != nullptr && edge->GetEndVertex() != nullptr) {
      lengths.push_back(edge->GetLength());
    }
  }
  if (lengths.empty()) return 10 * kTol;
  auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
  std::nth_element(lengths.begin(), middle, lengths.end());
  return std::max(10 * kTol, *middle);
}


// Stores the vertex in the octree, or folds it into the vertex stored within the tolerance; true
// when it was folded. A stored vertex answers itself: nothing stored within the tolerance before
// it, and what came within it later was folded into it.
bool OfferVertex(COctree& octree, CVertex* vertex, kestor::mfc::LargeVector<CVertex*>& stored, CPointerSet& storedSet,
                 CInsertionOrderSet<CVertex*>& merged) {
  if (vertex == nullptr || storedSet.Contains(vertex)) return false;
  CVertex* kept = octree.FindOrAddVertex(vertex);
  if (kept == nullptr) return false;
  if (kept == vertex) {
    if (storedSet.Insert(vertex)) stored.push_back(vertex);
    return false;
  }
  kept->Merge(vertex);
  merged.Insert(kept);
  return true;
}

}  // namespace edge_merging_detail

namespace emd = edge_merging_detail;

// --- crossing edges ---------------------------------------------------------------------------------

bool CMergeController::IntersectNewEdges() {
  CSegmentBoxIndex index(m_workSet);
  const double dx = std::max(0.0, (m_workBox.xmax - m_workBox.xmin) / 3);
  const double dy = std::max(0.0, (m_workBox.ymax - m_workBox.ymin) / 3);
  const double dz = std::max(0.0, (m_workBox.zmax - m_workBox.zmin) / 3);

  // In address order, as the set gives them: the new edges an edge has already been tried with
  // are the new edges below it.
  // Sized to the new entities at once, in a large block: no list grown by copying.
  kestor::mfc::LargeVector<CEdge*> newEdges;
  newEdges.reserve(m_newEntities->GetSize());
  for (CEntity* entity : *m_newEntities) {
    if (entity->GetClassId() == kClassEdge) newEdges.push_back(static_cast<CEdge*>(entity));
  }
  const std::less<const CEdge*> below;
  std::vector<const CSegmentBoxIndex::Entry*> candidates;
  std::vector<CVertex*> made;
  for (size_t i = 0; i < newEdges.size(); ++i) {
    CEdge* edge = newEdges[i];
    const auto tried = [&](const CEdge* candidate) {
      if (!below(candidate, edge)) return candidate == edge;
      return std::binary_search(newEdges.begin(), newEdges.begin() + static_cast<std::ptrdiff_t>(i), candidate, below);
    };
    const CVertex* startVertex = edge->GetStartVertex();
    const CVertex* endVertex = edge->GetEndVertex();
    if (startVertex == nullptr || endVertex == nullptr) continue;
    const CPoint3d start = startVertex->GetPosition();
    const CPoint3d end = endVertex->GetPosition();
    const CBoundingBox3d box = emd::SegmentBox(start, end);
    const double ex = box.xmax - box.xmin;
    const double ey = box.ymax - box.ymin;
    const double ez = box.zmax - box.zmin;
    candidates.clear();
    const auto collect = [&](const CSegmentBoxIndex::Entry& entry) {
      if (!tried(entry.edge)) candidates.push_back(&entry);
    };
    // A work area flat along an axis gives no measure in the two planes through that axis: there
    // every edge would pass for long, its tolerance band against an area of zero.
    const auto exceeds = [](double edgeArea, double limit) { return limit > 0 && edgeArea > limit; };
    if (exceeds(ex * ey, dx * dy) || exceeds(ex * ez, dx * dz) || exceeds(ey * ez, dy * dz)) {
      // Long against the work area: three shorter boxes along the segment.
      const CVector3d step = (end - start) * (1.0 / 3.0);
      for (int i = 0; i < 3; ++i) {
        index.Query(emd::SegmentBox(start + step * i, start + step * (i + 1)), collect);
      }
    } else {
      index.Query(box, collect);
    }
    // In work-set order, so that the vertices come in the same order on every run; each once
    // (the three boxes of a long edge meet some edges twice).
    std::sort(candidates.begin(), candidates.end(), [](const auto* a, const auto* b) { return a->slot < b->slot; });
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (const CSegmentBoxIndex::Entry* other : candidates) {
      CPoint3d point;
      const int code = kestor::geometry::IntersectSegments(point, start, end, other->start, other->end);
      if (code == emd::kCrossingCode) made.push_back(new CVertex(point));
    }
  }
  for (CVertex* vertex : made) {
    m_newEntities->Insert(vertex);
    m_crossingVertices.insert(vertex);
  }
  return !made.empty();
}

// --- vertices -----------------------------------------------------------------------------------------

bool CMergeController::MergeVertices(bool moveOntoEdges) {
  COctree octree;
  bool changed = false;
  // Vertices erased from here on are passed over by the box index below; the pointers are let go
  // on every way out (a cancelling observer throws).
  CPointerSet gone;
  // The octree's vertices in its storing order, for the box queries of the second pass. Room for
  // a vertex per edge end of the work set and per new entity at once, in a large block: only the
  // pages the vertices fill are touched, and the list is never copied to grow.
  kestor::mfc::LargeVector<CVertex*> stored;
  CPointerSet storedSet;
  struct GoneScope {
    CPointerSet*& slot;
    const CPointerSet*& filter;
    ~GoneScope() {
      slot = nullptr;
      filter = nullptr;
    }
  } goneScope{m_goneVertices, m_goneFilter};
  m_goneVertices = &gone;
  // Until the index is built only the stored vertices can matter to it: the vertices folded into
  // others (most of those erased here) are not recorded.
  m_goneFilter = &storedSet;
  // About a vertex for every three members of the work set (a grid's edges and faces): the
  // tables of a large model then do not grow, and get laid out again, on the way.
  octree.Reserve(m_workSet.Size() / 3);
  storedSet.Reserve(m_workSet.Size() / 3);
  stored.reserve(m_workSet.Size() + m_newEntities->GetSize());
  const auto offer = [&](CVertex* vertex) {
    if (emd::OfferVertex(octree, vertex, stored, storedSet, m_mergedVertices)) changed = true;
  };
  {
    emd::WorkSetWalk walk(m_workSet);
    // The cells of the vertices some edges ahead are asked for before they are searched: the
    // table of a large model's cells is read at random. A vertex folded into another is no
    // longer named by the edges ahead; an edge erased meanwhile leaves a marker, or shortens the
    // set when it was the last.
    const auto ahead = [&](uint64_t slot) {
      CDrawingElement* element = m_workSet.GetSlot(slot);
      if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr || element->GetClassId() != kClassEdge) return;
      const auto* edge = static_cast<const CEdge*>(element);
      for (const CVertex* vertex : {edge->GetStartVertex(), edge->GetEndVertex()}) {
        if (vertex != nullptr) octree.Prefetch(vertex->GetPosition());
      }
    };
    for (uint64_t slot = 0; slot < m_workSet.GetSlotCount(); ++slot) {
      if (slot + emd::kLookAhead < m_workSet.GetSlotCount()) ahead(slot + emd::kLookAhead);
      CDrawingElement* element = m_workSet.GetSlot(slot);
      CEdge* edge = AsEdge(element == OrderedSet<CDrawingElement*>::Marker() ? nullptr : element);
      if (edge == nullptr) continue;
      offer(edge->GetStartVertex());
      offer(edge->GetEndVertex());
    }
  }
  if (MergeNewVertices(octree, stored, storedSet)) changed = true;
  m_goneFilter = nullptr;
  storedSet.Clear();
  ReportProgress(70.0, static_cast<double>(m_component->GetCount()));

  std::vector<CVertex*> near;
  emd::VertexBoxIndex index(stored, emd::TypicalEdgeLength(m_workSet), gone);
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
      index.Query(emd::SegmentBox(startVertex->GetPosition(), endVertex->GetPosition()), near);
      if (near.size() < 3) continue;
      const CPoint3d a = startVertex->GetPosition();
      CVector3d u = endVertex->GetPosition() - a;
      double length = u.Length();
      if (length <= 0) continue;
      u = u * (1.0 / length);
      // A split folds edges that already join the vertex to an end: it may take this edge, the
      // edge it made or (with their last edge) vertices of the list.
      m_trackErasures = true;
      m_erasedMeanwhile.Clear();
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
      m_erasedMeanwhile.Clear();
    }
  }
  m_goneVertices = nullptr;
  m_trackErasures = false;
  octree.Clear(false);
  return changed;
}

bool CMergeController::MergeNewVertices(COctree& octree, kestor::mfc::LargeVector<CVertex*>& stored, CPointerSet& storedSet) {
  // A snapshot: what a merge takes out of the set is skipped below, what it adds is not walked.
  kestor::mfc::LargeVector<CEntity*> entities;
  entities.reserve(m_newEntities->GetSize());
  for (CEntity* entity : *m_newEntities) entities.push_back(entity);
  bool merged = false;
  const auto offer = [&](CVertex* vertex) {
    if (emd::OfferVertex(octree, vertex, stored, storedSet, m_mergedVertices)) merged = true;
  };
  for (size_t i = 0; i < entities.size(); ++i) {
    CEntity* entity = entities[i];
    // Before the first merge nothing of the copy has gone; after it, what left the set is erased:
    // an entity ahead is only read while nothing merged.
    if (!merged && i + emd::kLookAhead < entities.size()) {
      const CEntity* ahead = entities[i + emd::kLookAhead];
      if (ahead->GetClassId() == kClassVertex) {
        storedSet.Prefetch(ahead);
      } else if (ahead->GetClassId() == kClassEdge) {
        const auto* edge = static_cast<const CEdge*>(ahead);
        storedSet.Prefetch(edge->GetStartVertex());
        storedSet.Prefetch(edge->GetEndVertex());
      }
    }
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
  CPointerSet survivorCurves;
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
    } else if (CCurve* curve = emd::CurveOf(edge); curve != nullptr && survivorCurves.Insert(curve)) {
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
    // A fold erases the edge from the component, the work set and the touched edges, each a
    // lookup that misses the cache on a large model: asked for ahead (the pointer is only hashed).
    if (slot + emd::kLookAhead < m_touchedEdges.GetSlotCount()) {
      if (CEdge* ahead = m_touchedEdges.GetSlot(slot + emd::kLookAhead)) {
        m_component->GetEntities().Prefetch(ahead);
        m_workSet.Prefetch(ahead);
        m_touchedEdges.Prefetch(ahead);
      }
    }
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
    m_erasedMeanwhile.Clear();
    other->MergeWith(edge, m_component);
    m_trackErasures = false;
    SetRepairLists(nullptr, nullptr);
    const bool otherGone = ErasedMeanwhile(other);
    const bool edgeGone = ErasedMeanwhile(edge);
    m_erasedMeanwhile.Clear();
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
  CPointerSet done;
  for (size_t slot = 0; slot < m_mergedVertices.GetSlotCount(); ++slot) {
    CVertex* vertex = m_mergedVertices.GetSlot(slot);
    if (vertex == nullptr) continue;
    std::unique_ptr<CEnumFace> faces(vertex->NewFaceEnumerator());
    for (CFaceBase* base = nullptr; faces->Next(base);) {
      auto* face = dynamic_cast<CFace*>(base);
      if (face != nullptr && done.Insert(face)) face->RecomputePlane(nullptr, true);
    }
  }
}
