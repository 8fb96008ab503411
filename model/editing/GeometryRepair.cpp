/*
 * Three repair passes over a component's own entities, each working from a list gathered before it
 * edits. Edge removal picks its edges first and then erases them through a set that listens for
 * erasures. Separation collects borrowed edges and shared vertices, makes the copies, then moves
 * the edge uses and edges of this component onto them. Orientation spreads outward from a starting
 * face through edges with two uses, reversing faces that disagree. The model-wide separation runs
 * its pass twice over all listed components, and that order matters.
 */
#include "GeometryRepair.h"

#include "Component.h"
#include "ComponentDefinitionBase.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "EntitySet.h"
#include "Face.h"
#include "MergeController.h"
#include "PlandrixModel.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <cmath>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using kestor::geometry::CVector3d;

namespace {

// Used both for comparing planes and, per component, for comparing normals.
constexpr double kRepairTolerance = 0.001;

// The component's entities of one class, in its order, erased slots skipped.
CEntitySet CollectOfClass(const CComponent* component, int32_t classId) {
  CEntitySet out;
  for (CDrawingElement* element : EntitySlots(component->GetEntities())) {
    if (element != OrderedSet<CDrawingElement*>::Marker() && element != nullptr && element->GetClassId() == classId)
      out.Insert(element);
  }
  return out;
}

// Decides whether an edge merely divides one flat surface. Anything other than exactly two faces
// keeps the edge, so a border edge or one where three faces meet is never a candidate.
bool FacesMatchAcross(const CEdge* edge) {
  if (edge->GetNumFaces() != 2) return false;
  const CEdgeUseBase* use = edge->GetFirstEdgeUse();
  const CEdgeUseBase* partner = use != nullptr ? use->GetPartner() : nullptr;
  const auto* first = use != nullptr ? dynamic_cast<const CFace*>(use->GetFace()) : nullptr;
  const auto* second = partner != nullptr ? dynamic_cast<const CFace*>(partner->GetFace()) : nullptr;
  if (first == nullptr || second == nullptr) return false;
  if (!first->GetPlane().IsEqual(second->GetPlane(), false, kRepairTolerance)) return false;
  const CVector3d a = first->GetNormal();
  const CVector3d b = second->GetNormal();
  // Sharing a plane does not settle the facing: normals (0,0,1) and (0,0,-1) differ by 2 in z and
  // fail here. Written as a negated "within tolerance", so a NaN component also counts as a
  // mismatch.
  if (!(std::fabs(a.x - b.x) <= kRepairTolerance && std::fabs(a.y - b.y) <= kRepairTolerance &&
        std::fabs(a.z - b.z) <= kRepairTolerance))
    return false;
  return first->GetMaterial() == second->GetMaterial();
}

// Uses in ring order, taken before any of them is moved.
std::vector<CEdgeUse*> UsesOf(const CEdge* edge) {
  std::vector<CEdgeUse*> uses;
  CEnumEdgeUseEdge walk(*edge);
  for (CEdgeUseBase* use = nullptr; walk.Next(use, true);) {
    if (auto* u = dynamic_cast<CEdgeUse*>(use)) uses.push_back(u);
  }
  return uses;
}

CComponent* ParentComponentOf(const CEntity* entity) {
  // Null for a null entity, for one without a parent and for one whose parent is not a component.
  return entity != nullptr ? dynamic_cast<CComponent*>(entity->GetParent()) : nullptr;
}

}  // namespace

// --- coplanar edges ----------------------------------------------------------------------------------

void RemoveCoplanarEdges(CComponent* component) {
  if (component != nullptr) RemoveCoplanarEdgesInSet(component, CollectOfClass(component, kClassEdge));
}

void RemoveCoplanarEdgesInSet(CComponent* component, const CEntitySet& edges) {
  if (component == nullptr) return;
  CEdgeEraseSet eraseSet(component);
  // Erasing one edge may erase others in the set. As a listener the set drops those, so the loop
  // below never takes an edge that is already gone. The set's destructor ends the registration.
  if (auto* manager = dynamic_cast<CUndoManager*>(GetCurrentUndoManager())) manager->AddListener(&eraseSet);
  for (CEntity* entity : edges) {
    // All edges are judged before the first is erased; the loop below does not test them again.
    if (CEdge* edge = AsEdge(entity); edge != nullptr && FacesMatchAcross(edge)) eraseSet.Insert(edge);
  }
  while (!eraseSet.IsEmpty()) {
    CEntity* first = eraseSet.GetFirst();
    static_cast<CEdge*>(first)->RemoveFromComponent(component);
    // An edge that stays (a face on a hidden layer keeps it) must not be taken again.
    eraseSet.Remove(first);
  }
}

// --- shared geometry ---------------------------------------------------------------------------------

bool VertexHasForeignEdge(const CVertex* vertex, const CComponent* component) {
  if (vertex == nullptr) return false;
  for (const CEdge* edge : vertex->GetEdgeList()) {
    // An edge without a parent counts as foreign too, since it differs from the component.
    if (edge->GetParent() != component) return true;
  }
  return false;
}

namespace {

// With facesOnly, only the edges the component's faces borrow (and the vertices at their ends).
bool SeparateComponentGeometry(CComponent* component, bool facesOnly) {
  // For example, edge E1 of this component and edge E2 of another meet at V. V gets a copy W, E1
  // moves to W and E2 stays on V. When the other component is handled next, V carries only its own
  // edge and nothing is copied.
  if (component == nullptr) return false;
  std::vector<CEdge*> foreign;
  std::unordered_set<const CEdge*> listed;
  std::vector<CVertex*> vertices;
  std::unordered_map<CVertex*, CVertex*> copies;  // old vertex to its copy
  const auto takeVertex = [&](CVertex* vertex) {
    // The emplace succeeds only the first time, so each vertex is listed once and gets a single
    // copy, however many edges meet there.
    if (vertex != nullptr && copies.emplace(vertex, nullptr).second) vertices.push_back(vertex);
  };
  for (CDrawingElement* element : EntitySlots(component->GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    if (CFace* face = AsFace(element)) {
      std::unique_ptr<CEnumEdge> walk(face->NewEdgeEnumerator());
      for (CEdge* edge = nullptr; walk->Next(edge);) {
        // An edge between two faces of the component is met twice but copied once, so both faces
        // still share an edge afterwards.
        if (edge == nullptr || edge->GetParent() == component || !listed.insert(edge).second) continue;
        foreign.push_back(edge);
        takeVertex(edge->GetStartVertex());
        takeVertex(edge->GetEndVertex());
      }
    } else if (CEdge* edge = facesOnly ? nullptr : AsEdge(element)) {
      for (CVertex* vertex : {edge->GetStartVertex(), edge->GetEndVertex()}) {
        if (VertexHasForeignEdge(vertex, component)) takeVertex(vertex);
      }
    }
  }
  // Nothing has been created or changed up to this point.
  if (vertices.empty()) return false;

  // All vertex copies must exist before the edges are copied, because neighbouring edge copies
  // have to meet at the same new vertex.
  for (CVertex* vertex : vertices) copies[vertex] = new CVertex(vertex->GetPosition());
  for (CEdge* edge : foreign) {
    auto* copy = new CEdge(copies[edge->GetStartVertex()], copies[edge->GetEndVertex()], false);
    copy->CopyDrawingPropertiesFrom(*edge);
    component->AddEntity(copy);
    for (CEdgeUse* use : UsesOf(edge)) {
      const CFaceBase* face = use->GetFace();
      // Only uses belonging to this component's faces move to the copy; faces of other components
      // stay on the original edge. The direction flag is carried over, which fits because the copy
      // runs from start to end like the original.
      if (face != nullptr && ParentComponentOf(dynamic_cast<const CEntity*>(face)) == component)
        use->SetEdge(copy, use->IsReversed());
    }
  }
  for (CVertex* vertex : vertices) {
    // A copy of the list, because ReplaceVertex takes edges away from this vertex during the loop.
    const std::vector<CEdge*> edges(vertex->GetEdgeList().begin(), vertex->GetEdgeList().end());
    for (CEdge* edge : edges) {
      if (edge->GetParent() == component) edge->ReplaceVertex(vertex, copies[vertex]);
    }
  }
  return true;
}

}  // namespace

bool SeparateSharedGeometry(CComponent* component) { return SeparateComponentGeometry(component, false); }

bool SeparateSharedGeometryInModel(int32_t operationId, const kestor::utils::kestor_ustring& name) {
  CPlandrixModel* model = GetActivePlandrixModel();
  auto* root = model != nullptr ? dynamic_cast<CComponent*>(model->GetRootComponent()) : nullptr;
  if (root == nullptr) return false;
  auto* manager = dynamic_cast<CUndoManager*>(GetCurrentUndoManager());
  // Started only once a root is known, so the early return above leaves no operation open. Every
  // later path reaches the Commit, even when nothing changed.
  if (manager != nullptr) manager->Start(operationId, name, false, false);
  std::vector<CComponent*> components = {root};
  for (CComponentDefinitionBase* definition : root->GetListedDefinitions()) components.push_back(definition);
  // Every component first takes over the edges its faces borrow, then separates its vertices: a
  // component that owns an edge another one's face uses would otherwise move that edge away from
  // the borrower's own edges, leaving the borrower's loop broken.
  bool changed = false;
  // The compound assignment calls the function for every component; a short-circuiting "or" would
  // stop separating after the first change.
  for (CComponent* component : components) changed |= SeparateComponentGeometry(component, true);
  for (CComponent* component : components) changed |= SeparateComponentGeometry(component, false);
  if (manager != nullptr) manager->Commit(3, false);
  return changed;
}

// --- orientation -------------------------------------------------------------------------------------

void OrientComponentFacesConsistently(CComponent* component) {
  if (component != nullptr) OrientFacesConsistently(CollectOfClass(component, kClassFace));
}

// Faces outside the given set are neither reversed nor crossed, so they can split a connected
// surface into regions oriented independently.
void OrientFacesConsistently(const CEntitySet& faces) {
  // Both sets hashed, each with a cursor at its first live slot: "the first face" is the first
  // inserted that is still there, found in amortised constant time.
  CInsertionOrderSet<CFace*> unvisited;
  // Insert refuses null, so entities that are not faces drop out here.
  for (CEntity* entity : faces) unvisited.Insert(AsFace(entity));
  CInsertionOrderSet<CFace*> toVisit;
  size_t unvisitedCursor = 0;
  size_t toVisitCursor = 0;
  const auto takeFirst = [](CInsertionOrderSet<CFace*>& set, size_t& cursor) -> CFace* {
    while (cursor < set.GetSlotCount() && set.GetSlot(cursor) == nullptr) ++cursor;
    // The cursor may rest at the end and still be right later: with 3 slots used up it stands at
    // 3, which is the slot the next inserted face takes.
    if (cursor == set.GetSlotCount()) return nullptr;
    CFace* face = set.GetSlot(cursor);
    set.Erase(face);
    return face;
  };

  std::vector<CFace*> marked;
  for (CFace* face = takeFirst(unvisited, unvisitedCursor); face != nullptr;) {
    marked.clear();
    CEnumEdgeUseFace uses(*face);
    for (CEdgeUseBase* base = nullptr; uses.Next(base, true);) {
      const auto* use = dynamic_cast<const CEdgeUse*>(base);
      const CEdgeUse* partner = use != nullptr ? use->GetPartnerUse() : nullptr;
      // Goes on only when the two uses are each other's partner, meaning the edge has exactly two
      // uses. With three or more, no single neighbour could be chosen to agree with.
      if (partner == nullptr || partner == use || partner->GetPartner() != use) continue;
      auto* other = dynamic_cast<CFace*>(partner->GetFace());
      if (other == nullptr || !unvisited.Contains(other)) continue;
      // Consistently oriented neighbours run along their common edge in opposite directions, so
      // equal flags mean the other face is turned the wrong way.
      if (partner->IsReversed() == use->IsReversed()) marked.push_back(other);
      toVisit.Insert(other);
      // Leaving the unvisited set at once means a face sharing several edges with this one is
      // judged by the first only, and cannot be reversed twice.
      unvisited.Erase(other);
    }
    // Reversal waits until the walk over this face's uses is done, but comes before any of these
    // faces is taken up, so each one passes on its corrected direction.
    for (CFace* wrong : marked) wrong->Reverse();
    face = takeFirst(toVisit, toVisitCursor);
    // Another region starts only when the current one is exhausted; its first face keeps its
    // direction and sets that of the rest.
    if (face == nullptr) face = takeFirst(unvisited, unvisitedCursor);
  }
}
