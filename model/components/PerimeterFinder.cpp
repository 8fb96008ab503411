/*
 * Finds the outlines of openings in the xy plane of the given axes, and the nested instances that
 * cut in that same plane. Compute copies the edges lying in the plane into scratch geometry; Build
 * then prunes dangling chains, closes faces with the finder from g_faceFinderFactory, merges
 * neighbours and keeps the outermost faces, one for an opening. Edges and faces are the finder's
 * own and are erased by Clear, whereas the instances are borrowed from the container. Removing an
 * edge or face leaves a null entry in its list until Compact runs.
 */
#include "PerimeterFinder.h"

#include "ComponentBehavior.h"
#include "ComponentInstance.h"
#include "Edge.h"
#include "Face.h"
#include "Tolerance.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

namespace {
using kestor::geometry::LengthTolerance;
// Nested cutting definitions deeper than this are damage (a definition placed inside itself).
constexpr int32_t kMaxNesting = 64;

// Null until SetFaceFinderFactory is called. Build then makes no faces, and its last step erases
// the edges for want of one, so no openings are found.
FaceFinderFactory g_faceFinderFactory = nullptr;

// The last coefficient makes the plane equation zero at the origin: z axis (0, 0, 1) and origin
// (5, 2, 3) give (0, 0, 1, -3), which holds for points at height 3.
CPlane3d GluePlaneOf(const CTransformation3d& axes) {
  const CVector3d z = axes.ZAxis();
  const CPoint3d origin = axes.Origin();
  return CPlane3d(z.x, z.y, z.z, -(z.x * origin.x + z.y * origin.y + z.z * origin.z));
}

IPerimeterFinder* MakePerimeterFinder(IEntityContainer& entities, const CTransformation3d& axes) {
  auto* finder = new CPerimeterFinder;
  finder->Compute(entities, axes);
  return finder;
}

// Definitions find their openings through this finder.
const bool g_installed = [] {
  SetPerimeterFinderFactory(&MakePerimeterFinder);
  return true;
}();
}  // namespace

void SetFaceFinderFactory(FaceFinderFactory factory) noexcept { g_faceFinderFactory = factory; }
FaceFinderFactory GetFaceFinderFactory() noexcept { return g_faceFinderFactory; }

CPerimeterFinder::~CPerimeterFinder() {
  // Must come before Clear: the erased geometry is scratch, and undo must not record its removal.
  UndoRecordingSuspendScope suspend;
  Clear();
}

void CPerimeterFinder::Compute(IEntityContainer& container, const CTransformation3d& axes) {
  Clear();
  const CPlane3d plane = GluePlaneOf(axes);
  Collect(container, plane, axes);
  Build(plane.Normal());
}

void CPerimeterFinder::Clear() {
  for (CFace* face : std::exchange(m_faces, {})) {
    if (face != nullptr) face->Erase();
  }
  for (CEdge* edge : std::exchange(m_edges, {})) {
    if (edge != nullptr) edge->Erase();
  }
  m_instances.clear();
}

void CPerimeterFinder::Collect(IEntityContainer& container, const CPlane3d& plane, const CTransformation3d& /*axes*/) {
  std::unique_ptr<IEntityIterator> entities(container.NewIterator());
  if (entities == nullptr) return;
  std::unordered_map<const CVertex*, CVertex*> copies;
  // Edges that share a vertex must share its copy too: a square gives four vertices, not eight.
  // With separate copies each edge would dangle at both ends and Build would prune it.
  auto copyOf = [&](const CVertex* source) {
    auto [slot, added] = copies.try_emplace(source, nullptr);
    if (added) slot->second = new CVertex(source->GetPosition());
    return slot->second;
  };
  for (CEntity* entity = nullptr; entities->Next(entity);) {
    if (entity == nullptr) continue;
    const int32_t classId = entity->GetClassId();
    if (classId == kClassEdge) {
      const auto* edge = static_cast<const CEdge*>(entity);
      const CVertex* start = edge->GetStartVertex();
      const CVertex* end = edge->GetEndVertex();
      if (start == nullptr || end == nullptr) continue;
      if (!start->GetPosition().IsOnPlane(plane) || !end->GetPosition().IsOnPlane(plane)) continue;
      m_edges.push_back(new CEdge(copyOf(start), copyOf(end), false));
    } else if (classId == kClassComponentInstance || classId == kClassGroup) {
      auto* instance = dynamic_cast<CComponentInstance*>(entity);
      CComponentDefinition* definition = instance != nullptr ? instance->GetDefinition() : nullptr;
      const CComponentBehavior* behavior = definition != nullptr ? definition->GetBehavior() : nullptr;
      if (behavior == nullptr || !behavior->CutsOpening()) continue;
      // Brings the definition's axes into the container's coordinates, so that both planes are
      // compared in one system.
      const CPlane3d glue = GluePlaneOf(instance->GetTransform() * definition->GetAxesTransform());
      if (glue.IsEqual(plane, false, LengthTolerance)) m_instances.push_back(instance);
    }
  }
}

void CPerimeterFinder::EraseUnusedEdges() {
  for (CEdge*& edge : m_edges) {
    if (edge != nullptr && edge->GetNumFaces() == 0) std::exchange(edge, nullptr)->Erase();
  }
}

void CPerimeterFinder::Compact() {
  std::erase(m_edges, nullptr);
  std::erase(m_faces, nullptr);
}

void CPerimeterFinder::Build(const CVector3d& planeNormal) {
  // 1. Right to left, then top to bottom, by midpoint.
  std::stable_sort(m_edges.begin(), m_edges.end(), [](const CEdge* a, const CEdge* b) {
    const CPoint3d p = a->GetMidpoint();
    const CPoint3d q = b->GetMidpoint();
    // x values closer than the tolerance count as equal and y decides: midpoints (10, 0), (5, 8),
    // (5, 2) come in this order. Step 4 takes its starting edges in the same order.
    if (std::fabs(p.x - q.x) >= LengthTolerance) return p.x > q.x;
    return p.y > q.y;
  });

  // 2. Dangling chains go.
  auto& edges = m_edges;
  std::unordered_map<const CEdge*, size_t> slots;
  slots.reserve(edges.size());
  for (size_t i = 0; i < edges.size(); ++i) slots.emplace(edges[i], i);
  // Take a chain A-B-C hanging from a square at C: A has one edge, so AB goes; B then has one, so
  // BC goes; C keeps two and the walk ends. The step count bounds the walk by the number of edges.
  auto pruneFrom = [&](CVertex* vertex) {
    for (size_t steps = 0; vertex != nullptr && vertex->GetNumEdges() == 1 && steps <= edges.size(); ++steps) {
      CEdge* only = vertex->GetEdge(0);
      // The far vertex is looked up and judged before Erase, which may take it away together with
      // the edge.
      CVertex* next = only->GetOtherVertex(vertex);
      // A vertex left without edges goes with the edge.
      const bool nextGoes = next == nullptr || next == vertex || next->GetNumEdges() <= 1;
      if (auto slot = slots.find(only); slot != slots.end()) edges[slot->second] = nullptr;
      only->Erase();
      if (nextGoes) break;
      vertex = next;
    }
  };
  for (size_t i = 0; i < edges.size(); ++i) {
    CEdge* edge = edges[i];
    if (edge == nullptr) continue;
    // Pruning from the start erases this edge, so its end may be looked at only in the other
    // branch.
    if (edge->GetStartVertex() != nullptr && edge->GetStartVertex()->GetNumEdges() == 1) {
      pruneFrom(edge->GetStartVertex());
    } else if (edge->GetEndVertex() != nullptr && edge->GetEndVertex()->GetNumEdges() == 1) {
      pruneFrom(edge->GetEndVertex());
    }
  }
  // 3.
  Compact();

  // 4. Faces closed by each edge that has none yet, all facing against the plane normal.
  if (g_faceFinderFactory != nullptr) {
    const std::vector<CEdge*> present = m_edges;
    for (size_t i = 0; i < present.size(); ++i) {
      CEdge* edge = present[i];
      if (edge == nullptr || edge->GetNumFaces() != 0) continue;
      CIterateFaces faces(m_faces);
      std::unique_ptr<IFaceFinder> finder(g_faceFinderFactory(faces, m_edges));
      if (finder == nullptr || !finder->FindFaces(edge)) continue;
      for (int32_t k = 0; k < finder->GetFaceCount(); ++k) {
        CFace* face = finder->GetFace(k);
        if (face == nullptr) continue;
        if (face->GetNormal().IsEqual(planeNormal, LengthTolerance)) face->Reverse();
        m_faces.push_back(face);
      }
      for (CEdge* marked : present) {
        // Marks left by one search must not influence the next.
        if (marked != nullptr) marked->SetPassMarks(CDrawingElement::kOrientationMarks, 0);
      }
    }
  }

  // 5. Faces that share an edge become one.
  for (size_t rounds = m_edges.size() + m_faces.size() + 1; rounds > 0; --rounds) {
    // Each round picks one edge with more than one face, dissolves it and searches anew, since
    // merging may remove other edges as well. The round limit ends the loop even if an edge should
    // persist.
    CEdge* shared = nullptr;
    for (CEdge* edge : m_edges) {
      if (edge != nullptr && edge->GetNumFaces() > 1) {
        shared = edge;
        break;
      }
    }
    // With three or more faces on the edge there is no clear pair to merge, so merging stops
    // altogether; the steps below still run.
    if (shared == nullptr || shared->GetNumFaces() > 2) break;
    CFace* first = nullptr;
    CFace* second = nullptr;
    {
      // The inner block destroys the enumerator before the faces it walks are merged or erased.
      std::unique_ptr<CEnumFace> faces(shared->NewFaceEnumerator());
      CFaceBase* face = nullptr;
      if (faces->Next(face)) first = static_cast<CFace*>(face);
      if (faces->Next(face)) second = static_cast<CFace*>(face);
    }
    if (first == nullptr || second == nullptr) break;
    // The face lies on both sides of the edge. Splitting yields either a further loop of the same
    // face or the loop of a separate face; both are dropped, since only the outer outline is
    // wanted.
    if (first == second) {
      if (CLoop* loop = first->SplitAtEdge(shared)) {
        if (loop->GetFace() == first) {
          first->RemoveLoop(loop, true);
        } else if (auto* made = static_cast<CFace*>(loop->GetFace())) {
          made->Erase();
        }
      }
    } else {
      // When first fills a hole of second the two are swapped, so that the surrounding face is the
      // one that stays.
      if (CLoop* hole = first->FindMatchingInnerLoop(); hole != nullptr && hole->GetFace() == second) {
        std::swap(first, second);
      }
      first->MergeFace(second, shared);
      const int32_t index = IndexOfFace(second);
      if (index >= 0) m_faces[static_cast<size_t>(index)] = nullptr;
      second->Erase();
    }
    EraseUnusedEdges();
  }

  // 6. Only the outermost outlines stay.
  for (CFace* face : m_faces) {
    if (face != nullptr) face->RemoveInnerLoops();
  }
  // Writing i + 1 < size() avoids the wrap of size() - 1 on an empty list. A pair is met once and
  // tested both ways: with a small square inside a large one, the small one goes whichever comes
  // first.
  for (size_t i = 0; i + 1 < m_faces.size(); ++i) {
    for (size_t j = i; j < m_faces.size(); ++j) {
      CFace* inner = m_faces[i];
      CFace* outer = m_faces[j];
      if (inner == nullptr) break;
      if (outer == nullptr || inner == outer) continue;
      if (inner->IsInsideFace(outer)) {
        std::exchange(m_faces[i], nullptr)->Erase();
        break;
      }
      if (outer->IsInsideFace(inner)) std::exchange(m_faces[j], nullptr)->Erase();
    }
  }

  // 7.
  EraseUnusedEdges();
  Compact();
}

CFace* CPerimeterFinder::GetOpeningFace(int32_t index) const {
  return index >= 0 && index < GetNumOpenings() ? m_faces[static_cast<size_t>(index)] : nullptr;
}

int32_t CPerimeterFinder::GetOpeningNumVertices(int32_t index) const {
  const CFace* face = GetOpeningFace(index);
  return face != nullptr ? face->GetNumVertices() : 0;
}

void CPerimeterFinder::GetOpeningPoints(int32_t index, double* out, const CTransformation3d& transformation) const {
  const CFace* face = GetOpeningFace(index);
  const CLoop* outer = face != nullptr ? face->GetOuterLoop() : nullptr;
  if (outer == nullptr || out == nullptr) return;
  // Writes three doubles a vertex without a bound, so a four-cornered outline needs room for 12;
  // GetOpeningNumVertices gives the count.
  outer->ForEachVertexPosition([&](const CPoint3d& position) {
    const CPoint3d p = transformation.TransformedPoint(position);
    *out++ = p.x;
    *out++ = p.y;
    *out++ = p.z;
    return true;
  });
}

CComponentInstance* CPerimeterFinder::GetInstance(int32_t index) const {
  return index >= 0 && index < GetNumInstances() ? m_instances[static_cast<size_t>(index)] : nullptr;
}

int32_t CPerimeterFinder::GetTotalNumOpenings() const { return TotalOpenings(0); }

// Counts a nested finder once for each instance: one opening here and two instances of a
// definition with one opening make 3. A longer cycle of definitions is stopped by the depth, one
// that leads straight back here by the test against this.
int32_t CPerimeterFinder::TotalOpenings(int32_t depth) const {
  int32_t total = GetNumOpenings();
  if (depth >= kMaxNesting) return total;
  for (const CComponentInstance* instance : m_instances) {
    CComponentDefinition* definition = instance->GetDefinition();
    auto* nested = definition != nullptr ? dynamic_cast<CPerimeterFinder*>(definition->GetPerimeterFinder()) : nullptr;
    if (nested != nullptr && nested != this) total += nested->TotalOpenings(depth + 1);
  }
  return total;
}

CEdge* CPerimeterFinder::GetEdge(int32_t index) const {
  return index >= 0 && index < GetNumEdges() ? m_edges[static_cast<size_t>(index)] : nullptr;
}

int32_t CPerimeterFinder::IndexOfEdge(const CEdge* edge) const {
  auto found = std::find(m_edges.begin(), m_edges.end(), edge);
  // A null argument must give -1, although find would stop at a slot emptied by a removal.
  return edge != nullptr && found != m_edges.end() ? static_cast<int32_t>(found - m_edges.begin()) : -1;
}

int32_t CPerimeterFinder::IndexOfFace(const CFace* face) const {
  auto found = std::find(m_faces.begin(), m_faces.end(), face);
  return face != nullptr && found != m_faces.end() ? static_cast<int32_t>(found - m_faces.begin()) : -1;
}

void CPerimeterFinder::RemoveEdge(CEdge* edge) {
  const int32_t index = IndexOfEdge(edge);
  if (index < 0) return;
  m_edges[static_cast<size_t>(index)] = nullptr;
  edge->Erase();
}

void CPerimeterFinder::RemoveFace(CFace* face) {
  const int32_t index = IndexOfFace(face);
  if (index < 0) return;
  m_faces[static_cast<size_t>(index)] = nullptr;
  face->Erase();
}

bool CEnumUnusedEdges::Next(CEdge*& edge) {
  while (m_index < m_edges->size()) {
    CEdge* candidate = (*m_edges)[m_index++];
    if (candidate != nullptr && candidate->GetNumFaces() == 0) {
      edge = candidate;
      return true;
    }
  }
  return false;
}

bool CEnumMultiUseEdges::Next(CEdge*& edge) {
  while (m_index < m_edges->size()) {
    CEdge* candidate = (*m_edges)[m_index++];
    if (candidate == nullptr) continue;
    const int32_t faces = candidate->GetNumFaces();
    if (faces > 2) {
      // Moving to the end makes later calls return false too: an edge with more than two faces
      // ends the enumeration for good, as it ends the merging in Build.
      m_index = m_edges->size();
      return false;
    }
    if (faces == 2) {
      edge = candidate;
      return true;
    }
  }
  return false;
}

// Yields emptied slots as well, so true can come with a null entity.
bool CIterateFaces::Next(CEntity*& entity) {
  if (m_index >= m_faces->size()) return false;
  entity = (*m_faces)[m_index++];
  return true;
}
