/*
 * Gathers faces into shells by walking over shared edges, then decides which shells a boolean
 * keeps. Collect stops at edges with three or more uses and records the shell's own uses there as
 * its boundary. A group grows shells beyond such edges, classifies them by merged label, boundary
 * bend or signed volume, and removes the losers, or joins shells across the boundary into one
 * outer skin. Pass marks on faces are shared state: a marked face counts as taken, so stale marks
 * must be cleared before collecting. Point tests cut a shell at the point's height and search the
 * resulting polygons.
 */
#include "BoolShell.h"

#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "CrossingIntervals.h"
#include "DefinitionList.h"
#include "DrawingElement.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "Face.h"
#include "FaceFinder.h"
#include "Line3d.h"
#include "Loop.h"
#include "Plane3d.h"
#include "VertexOctree.h"
#include "Vertex.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_set>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;

namespace bool_shell_detail {

// Length tolerance of the point, segment and box tests; EndIndex derives its cell width from it,
// so changing it moves both together.
constexpr double kTol = 0.001;
constexpr uint32_t kMarks = CDrawingElement::kOrientationMarks;
constexpr uint32_t kVisited = CDrawingElement::kOrientationVisited;

// Tests the whole mask, so any orientation mark makes a face count as taken, not just the one Mark
// writes.
bool IsMarked(const CFace* face) noexcept { return (face->GetPassMarks() & kMarks) != 0; }
void Mark(CFace* face) noexcept { face->SetPassMarks(kMarks, kVisited); }
void Unmark(CFace* face) noexcept { face->SetPassMarks(kMarks, 0); }

// An object whose record is its class's own is of that class: the cast's search through the
// class tree, a good part of a boolean's work, is left for anything else.
CFace* AsFaceOf(CFaceBase* face) {
  if (face == nullptr) return nullptr;
  return face->GetRuntimeClass() == &CFace::s_runtimeClass ? static_cast<CFace*>(face) : dynamic_cast<CFace*>(face);
}
CFace* FaceOfUse(const CEdgeUseBase* use) { return use != nullptr ? AsFaceOf(use->GetFace()) : nullptr; }
CEdgeUse* AsUse(CEdgeUseBase* use) {
  if (use == nullptr) return nullptr;
  return use->GetRuntimeClass() == &CEdgeUse::s_runtimeClass ? static_cast<CEdgeUse*>(use) : dynamic_cast<CEdgeUse*>(use);
}

// The uses of one edge in partner-ring order, from the edge's first use.
std::vector<CEdgeUse*> UsesOf(const CEdge& edge) {
  std::vector<CEdgeUse*> uses;
  CEnumEdgeUseEdge walk(edge);
  for (CEdgeUseBase* use = nullptr; walk.Next(use, true);) {
    // Uses of another class are left out, so the counts taken from this list, such as the limit of
    // three in Collect, concern CEdgeUse objects alone.
    if (CEdgeUse* own = AsUse(use)) uses.push_back(own);
  }
  return uses;
}

// Every use of the face's loops, loop by loop.
template <class Visit>
void ForEachUseOfFace(const CFace& face, Visit&& visit) {
  for (const CLoop* loop : face.GetLoops()) {
    if (loop == nullptr) continue;
    loop->ForEachEdgeUse([&](CEdgeUse* use) {
      visit(use);
      return true;
    });
  }
}

// Flipping a face here changes its reversed flag and leaves its plane alone, so the side it faces
// has to be read from the normal and the flag together.
CVector3d EffectiveNormal(const CFace& face) {
  CVector3d n = face.GetNormal();
  if (face.IsReversed()) n = CVector3d(-n.x, -n.y, -n.z);
  return n;
}

CVector3d UseVector(const CEdgeUse& use) {
  const CVertex* start = use.GetStartVertex();
  const CVertex* end = use.GetEndVertex();
  // The zero vector for a missing end makes the cross products built on it zero too, so such a use
  // contributes a bend of 0.
  if (start == nullptr || end == nullptr) return {};
  return end->GetPosition() - start->GetPosition();
}

// Compares x and y alone, since the points come from one horizontal section. The per-axis checks
// turn away distant pairs before anything is squared.
bool SamePoint2d(const CPoint3d& a, const CPoint3d& b) {
  return std::fabs(a.x - b.x) < kTol && std::fabs(a.y - b.y) < kTol &&
         (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) < kTol * kTol;
}

// Segment ends filed in cells twice the tolerance wide, so that chaining reads only neighbours.
class EndIndex {
 public:
  void Add(const CPoint3d& p, std::size_t segment, int end) { m_cells[Key(Cell(p.x), Cell(p.y), Cell(p.z))].push_back({segment, end}); }
  // The first live end (not `exceptSegment`) within the tolerance of the point.
  template <class Live, class Point>
  bool Find(const CPoint3d& p, std::size_t exceptSegment, Live&& live, Point&& point, std::size_t& segment, int& end) const {
    // Cells are 0.002 wide and the tolerance is 0.001, so a matching end lies in the point's own
    // cell or a direct neighbour; hence the 27 cells. For example, x = 0.0019 falls in cell 0 and
    // x = 0.0021 in cell 1, though they are 0.0002 apart.
    const int64_t cx = Cell(p.x);
    const int64_t cy = Cell(p.y);
    const int64_t cz = Cell(p.z);
    for (int64_t dx = -1; dx <= 1; ++dx) {
      for (int64_t dy = -1; dy <= 1; ++dy) {
        for (int64_t dz = -1; dz <= 1; ++dz) {
          const auto found = m_cells.find(Key(cx + dx, cy + dy, cz + dz));
          if (found == m_cells.end()) continue;
          for (const auto& [s, e] : found->second) {
            // Ends are not taken out of the index when their segment is consumed; the caller's
            // predicate hides them instead.
            if (s == exceptSegment || !live(s)) continue;
            if (point(s, e).IsEqual(p, kTol)) {
              segment = s;
              end = e;
              return true;
            }
          }
        }
      }
    }
    return false;
  }

 private:
  // Rounds down rather than toward zero, so that the cell around zero is no wider than the others:
  // -0.0005 goes to cell -1, not 0.
  static int64_t Cell(double v) { return static_cast<int64_t>(std::floor(v / (2 * kTol))); }
  // Two cells may mix to the same key. That costs extra comparisons but gives no false match,
  // because Find measures the distance of each candidate.
  static uint64_t Key(int64_t x, int64_t y, int64_t z) {
    return (static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull) ^ (static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full) ^
           (static_cast<uint64_t>(z) * 0x165667B19E3779F9ull);
  }
  std::unordered_map<uint64_t, std::vector<std::pair<std::size_t, int>>> m_cells;
};

}  // namespace bool_shell_detail

namespace bsd = bool_shell_detail;

// The label sits in the carried flags from bit 7 upward: flags of 384 give label 3. Null gives 0,
// the same as a face with those bits clear.
uint32_t bool_labels::Of(const CFace* face) noexcept { return face != nullptr ? face->GetCarriedFlags() >> 7 : 0; }

// Tells how the surface of another label bends away from this use's face. Among the faces round
// the edge with a different label it picks the one whose normal, turned as if both ran the edge
// the same way, is closest to this face's, and returns that face's effective normal dotted with w.
// With n = (0,0,1) and a use vector of (2,0,0), w is (0,2,0); a chosen normal of (0,-1,0) gives
// -2, which Classify reads as going. The result grows with the edge length.
double BoundaryBend(const CEdgeUse* use) {
  const CFace* face = bsd::FaceOfUse(use);
  const CEdge* edge = use != nullptr ? use->GetEdge() : nullptr;
  if (face == nullptr || edge == nullptr) return 0;
  CVector3d n = face->GetNormal();
  // Taken before the normal is turned for a reversed face: w has to stay on the same side of the
  // edge whichever way the face is flagged.
  const CVector3d w = n.CrossProduct(bsd::UseVector(*use));
  if (face->IsReversed()) n = CVector3d(-n.x, -n.y, -n.z);
  const uint32_t label = bool_labels::Of(face);
  const bool reversed = use->IsEffectivelyReversed();
  // The comparison is strict, so a face whose turned normal is exactly opposite to n is not
  // chosen, and without another candidate the bend stays 0.
  double best = -1;
  double result = 0;
  for (CEdgeUse* other : bsd::UsesOf(*edge)) {
    const CFace* otherFace = bsd::FaceOfUse(other);
    if (other == use || otherFace == nullptr) continue;
    const uint32_t otherLabel = bool_labels::Of(otherFace);
    if (otherLabel == label) continue;
    CVector3d m = bsd::EffectiveNormal(*otherFace);
    bool d = other->IsEffectivelyReversed();
    // A merged face of opposite ways stands for the side that runs against this use.
    if (otherLabel == bool_labels::kMergedOppositeWays && d != reversed) {
      m = CVector3d(-m.x, -m.y, -m.z);
      d = !d;
    }
    // Two versions of the normal are needed: the turned one ranks the candidates, the unturned one
    // carries the sign of the bend.
    const CVector3d m0 = m;
    if (d != reversed) m = CVector3d(-m.x, -m.y, -m.z);
    if (m.Dot(n) > best) {
      best = m.Dot(n);
      result = m0.Dot(w);
    }
  }
  return result;
}

// --- shell ---------------------------------------------------------------------------------------

void CBoolShell::AddFace(CFace* face) {
  // Does not look for duplicates; callers test the mark first, and marking here keeps the face
  // from being added again.
  if (face == nullptr) return;
  m_faces.push_back(face);
  bsd::Mark(face);
}

// The comparison is strict, so of several vertices at the same greatest height the first one met
// stays.
void CBoolShell::NoteTop(CVertex* vertex) {
  if (vertex != nullptr && (m_topVertex == nullptr || vertex->GetPosition().z > m_topVertex->GetPosition().z)) {
    m_topVertex = vertex;
  }
}

// Breadth-first walk shared by both collectors: the visitor adds neighbours to the end of m_faces,
// and the loop goes on until it has passed the last one. The top vertex is gathered on the way
// from the start vertex of each use.
template <class Visit>
void CBoolShell::Grow(CFace* seed, Visit&& visit) {
  if (seed == nullptr) return;
  AddFace(seed);
  // The list grows while it is walked.
  for (std::size_t next = m_faces.size() - 1; next < m_faces.size(); ++next) {
    bsd::ForEachUseOfFace(*m_faces[next], [&](CEdgeUse* use) {
      NoteTop(use->GetStartVertex());
      if (use->GetEdge() != nullptr) visit(use, bsd::UsesOf(*use->GetEdge()));
    });
  }
}

// Crosses edges with at most two uses. At three or more it is ambiguous which face continues the
// surface, so the walk stops and the use goes into the boundary. An edge with a single use is
// neither crossed nor recorded, so an empty boundary does not prove the shell closed.
void CBoolShell::Collect(CComponent& component, CFace* seed) {
  (void)component;
  Grow(seed, [&](CEdgeUse* use, const std::vector<CEdgeUse*>& around) {
    if (around.size() >= 3) {
      AppendBoundaryUse(use);
      return;
    }
    for (CEdgeUse* other : around) {
      CFace* neighbour = bsd::FaceOfUse(other);
      if (neighbour != nullptr && !bsd::IsMarked(neighbour)) {
        AddFace(neighbour);
        break;
      }
    }
  });
}

// Unlike Collect, goes on through edges with any number of uses, so the shell takes in whatever is
// connected by edges and records no boundary.
void CBoolShell::CollectConnected(CFace* seed) {
  Grow(seed, [&](CEdgeUse*, const std::vector<CEdgeUse*>& around) {
    for (CEdgeUse* other : around) {
      CFace* neighbour = bsd::FaceOfUse(other);
      if (neighbour != nullptr && !bsd::IsMarked(neighbour)) AddFace(neighbour);
    }
  });
}

// Gives the faces one consistent side, starting from the first face with its flag cleared. The old
// marks are dropped first, so that afterwards a mark means the walk reached this face;
// ChooseOuterShell relies on that. Boundary edges are not crossed.
void CBoolShell::Orient() {
  if (m_faces.empty()) return;
  for (CFace* face : m_faces) bsd::Unmark(face);
  CFace* first = m_faces.front();
  first->SetSecondFlag(false);
  bsd::Mark(first);
  std::vector<CFace*> work{first};
  for (std::size_t next = 0; next < work.size(); ++next) {
    CFace* face = work[next];
    bsd::ForEachUseOfFace(*face, [&](CEdgeUse* use) {
      CEdge* edge = use->GetEdge();
      if (edge == nullptr || HasBoundaryEdge(edge)) return;
      for (CEdgeUse* other : bsd::UsesOf(*edge)) {
        CFace* neighbour = bsd::FaceOfUse(other);
        if (neighbour == nullptr || neighbour == face) continue;
        if (!bsd::IsMarked(neighbour)) {
          // Neighbours on the same side run their shared edge in opposite directions. If the
          // neighbour's own direction equals the effective direction of this use, it has to be
          // reversed: both false gives true, one true and one false gives false.
          neighbour->SetSecondFlag(other->IsReversed() == use->IsEffectivelyReversed());
          bsd::Mark(neighbour);
          work.push_back(neighbour);
        }
        break;
      }
    });
  }
}

// The tests run in order of certainty. A merged label on the first face settles the whole shell;
// otherwise the boundary bend of greatest magnitude decides; a shell without boundary falls back
// to its signed volume. A bend or volume of exactly 0 stays.
int32_t CBoolShell::Classify(bool flag, BendFunction bend) {
  const uint32_t label = m_faces.empty() ? 0 : bool_labels::Of(m_faces.front());
  if (label == bool_labels::kMergedSameWay) return m_class = bool_classes::kMergedStays;
  if (label == bool_labels::kMergedOppositeWays) return m_class = bool_classes::kMergedGoes;
  if (!m_boundary.empty()) {
    double x = 0;
    for (const CEdgeUse* use : m_boundary) {
      const double value = bend(use);
      if (std::fabs(value) > std::fabs(x)) x = value;
      // A bend beyond 1 in magnitude is taken as clear enough, and the remaining uses are not
      // read. Bends of 0.2, -0.6 and 0.3 leave x at -0.6, so the shell goes.
      if (std::fabs(x) > 1) break;
    }
    return m_class = x < 0 ? bool_classes::kGoes : bool_classes::kStays;
  }
  const double volume = SignedVolume();
  if (flag) return m_class = volume < 0 ? bool_classes::kGoes : bool_classes::kStays;
  return m_class = volume > 0 ? bool_classes::kGoes : bool_classes::kStays;
}

// Adds up the cones from the origin to the faces. With plane equations of the form ax + by + cz +
// d = 0, outward normals give a negative result: a unit cube centred on the origin has d = -0.5 on
// six faces of area 1, so the sum is -3 and the result -1. Classify's comparisons depend on this
// sign.
double CBoolShell::SignedVolume() const {
  double sum = 0;
  for (const CFace* face : m_faces) {
    const double d = face->IsReversed() ? -face->GetPlane().d : face->GetPlane().d;
    sum += face->GetArea() * d;
  }
  return sum / 3.0;
}

// The use is entered twice, in the ordered boundary and, through an iterator to that entry, under
// its edge. Changes must go through this method and EraseEntry, or the two fall out of step.
void CBoolShell::AppendBoundaryUse(CEdgeUse* use) {
  if (use == nullptr) return;
  m_boundary.push_back(use);
  m_byEdge[use->GetEdge()].push_back(std::prev(m_boundary.end()));
}

// The entry is passed by value because callers hand in an element of the very vector this erases
// from. The index is cleaned first, as the edge that serves as key is read through the iterator.
void CBoolShell::EraseEntry(Entry entry) {
  const auto found = m_byEdge.find((*entry)->GetEdge());
  if (found != m_byEdge.end()) {
    std::vector<Entry>& entries = found->second;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i] == entry) {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    // An edge without entries must leave the map, since HasBoundaryEdge asks for the key alone.
    if (entries.empty()) m_byEdge.erase(found);
  }
  m_boundary.erase(entry);
}

// Removes the oldest entry of the use's edge, which may be a different use of that edge than the
// one passed.
bool CBoolShell::RemoveBoundaryUseOfEdge(const CEdgeUse* use) {
  if (use == nullptr) return false;
  const auto found = m_byEdge.find(use->GetEdge());
  if (found == m_byEdge.end() || found->second.empty()) return false;
  EraseEntry(found->second.front());
  return true;
}

CEdgeUse* CBoolShell::PopBoundaryUse() {
  if (m_boundary.empty()) return nullptr;
  CEdgeUse* use = m_boundary.back();
  EraseEntry(std::prev(m_boundary.end()));
  return use;
}

// Asks for this exact use, whereas HasBoundaryEdge is content with any use of the edge.
bool CBoolShell::HasBoundaryUse(const CEdgeUse* use) const {
  if (use == nullptr) return false;
  const auto found = m_byEdge.find(use->GetEdge());
  if (found == m_byEdge.end()) return false;
  for (const Entry& entry : found->second) {
    if (*entry == use) return true;
  }
  return false;
}

bool CBoolShell::HasBoundaryEdge(const CEdge* edge) const { return m_byEdge.contains(edge); }

// Moves the other shell's faces and boundary into this one and leaves it empty of both, so the
// caller can drop it. With flip, the moved faces change side to agree with this shell.
void CBoolShell::Absorb(CBoolShell& other, bool flip) {
  if (&other == this) return;
  for (CFace* face : other.m_faces) {
    if (flip) face->SetSecondFlag(!face->IsReversed());
    m_faces.push_back(face);
  }
  other.m_faces.clear();
  // Entries of one edge in both lists cancel in pairs.
  std::vector<const CEdge*> shared;
  for (const auto& [edge, entries] : other.m_byEdge) {
    if (m_byEdge.contains(edge)) shared.push_back(edge);
  }
  for (const CEdge* edge : shared) {
    // Cancels one entry from each side until one runs out: two here against one there leaves one
    // here, and that edge stays a boundary.
    for (;;) {
      const auto mine = m_byEdge.find(edge);
      const auto theirs = other.m_byEdge.find(edge);
      if (mine == m_byEdge.end() || theirs == other.m_byEdge.end()) break;
      EraseEntry(mine->second.front());
      other.EraseEntry(theirs->second.front());
    }
  }
  // What is left is entered anew, since the other shell's index holds iterators into its own list.
  for (CEdgeUse* use : other.m_boundary) AppendBoundaryUse(use);
  other.m_boundary.clear();
  other.m_byEdge.clear();
  if (other.m_topVertex != nullptr) NoteTop(other.m_topVertex);
}

// Takes the faces out of the component along with edges that no face needs afterwards. An edge
// between two faces of the shell survives the first removal and goes with the second.
void CBoolShell::RemoveFaces(CComponent& component) {
  std::vector<CEdge*> loose;  // of one face at a time; kept, so that a face allocates nothing
  for (CFace* face : m_faces) {
    loose.clear();
    bsd::ForEachUseOfFace(*face, [&](CEdgeUse* use) {
      CEdge* edge = use->GetEdge();
      // The edges have to be noted while the face still has its loops; the count is read again
      // after the removal, before an edge is touched.
      if (edge != nullptr && edge->GetNumFaces() < 2) loose.push_back(edge);
    });
    face->RemoveFromComponent(&component);
    for (CEdge* edge : loose) {
      if (edge->GetNumFaces() != 0) continue;
      edge->DissolveCurve();
      edge->MergeFaces(&component);
    }
  }
  m_faces.clear();
  m_boundary.clear();
  m_byEdge.clear();
}

// Copies the shell into a new definition and places an instance of it in the target; the shell's
// own faces are left as they are. Vertices are matched by position and edges by their vertex pair,
// so that faces which shared an edge share its copy too.
CComponentInstance* CBoolShell::MakeInstance(const kestor::utils::kestor_ustring& name, CComponent& root,
                                             CComponent& target) const {
  CComponentDefinition* definition = CComponentDefinition::Create(name, CComponentDefinition::kPlainComponent);
  if (CDefinitionList* list = root.GetDefinitionList()) list->AddDefinition(definition, false);
  CComponentInstance* instance = definition->CreateInstance();
  target.AddEntity(instance);

  CVertexOctree octree;
  VertexPairEdgeMap edges;
  const auto keep = [&](const CPoint3d& position) {
    auto* made = new CVertex(position);
    CVertex* kept = octree.Insert(made);
    if (kept != made) made->Erase();
    return kept;
  };
  for (const CFace* source : m_faces) {
    CFace* face = nullptr;
    for (const CLoop* loop : source->GetLoops()) {
      if (loop == nullptr) continue;
      std::vector<CEdge*> loopEdges;
      loop->ForEachEdgeUse([&](CEdgeUse* use) {
        const CEdge* from = use->GetEdge();
        if (from == nullptr || from->GetStartVertex() == nullptr || from->GetEndVertex() == nullptr) return true;
        CVertex* a = keep(from->GetStartVertex()->GetPosition());
        CVertex* b = keep(from->GetEndVertex()->GetPosition());
        CEdge* edge = edges.FindOrCreate(a, b);
        // Null when both ends were joined into one vertex; such an edge is left out of the copied
        // loop.
        if (edge == nullptr) return true;
        // Attributes are copied when the edge is first made; a later face that meets the same edge
        // reuses it unchanged.
        if (edges.LastCreated()) {
          definition->AddEntity(edge);
          edge->SetHidden(from->IsHidden());
          edge->SetLayer(from->GetLayerField());
          edge->SetMaterial(from->GetMaterial());
          edge->SetSoftAndSmooth(from->IsSoft(), from->IsSmooth());
        }
        loopEdges.push_back(edge);
        return true;
      });
      if (loopEdges.empty()) continue;
      const auto count = static_cast<int32_t>(loopEdges.size());
      // The first loop that yields edges makes the face, and later ones become inner loops, built
      // with the opposite normal because holes run the other way round.
      if (face == nullptr) {
        face = new CFace(count, loopEdges.data(), source->GetPlane());
      } else {
        const CVector3d n = source->GetNormal();
        face->AddInnerLoop(new CLoop(count, loopEdges.data(), CVector3d(-n.x, -n.y, -n.z)));
      }
    }
    if (face == nullptr) continue;
    face->SetMaterial(source->GetMaterial());
    face->SetBackMaterial(source->GetBackMaterial());
    face->SetHidden(source->IsHidden());
    face->SetLayer(source->GetLayerField());
    definition->AddEntity(face);
  }
  return instance;
}

// --- point tests ---------------------------------------------------------------------------------

int32_t PointInSectionPolygon(const CPoint3d& point, const std::vector<CPoint3d>& polygon) {
  const std::size_t count = polygon.size();
  for (const CPoint3d& corner : polygon) {
    if (bsd::SamePoint2d(corner, point)) return 2;
  }
  // Heights within the tolerance count as level with the point, so that rounding cannot put a
  // corner on different sides of the ray for its two sides.
  const auto dy = [&](const CPoint3d& p) {
    const double v = p.y - point.y;
    return std::fabs(v) < bsd::kTol ? 0.0 : v;
  };
  bool inside = false;
  for (std::size_t i = 0; i < count; ++i) {
    const CPoint3d& a = polygon[i];
    const CPoint3d& b = polygon[(i + 1) % count];
    // On the segment: within the tolerance of its line, between its ends.
    const double ex = b.x - a.x;
    const double ey = b.y - a.y;
    const double length2 = ex * ex + ey * ey;
    if (length2 > 0) {
      const double t = ((point.x - a.x) * ex + (point.y - a.y) * ey) / length2;
      const double px = a.x + t * ex - point.x;
      const double py = a.y + t * ey - point.y;
      if (t >= 0 && t <= 1 && px * px + py * py < bsd::kTol * bsd::kTol) return 4;
    }
    const double ya = dy(a);
    const double yb = dy(b);
    // Half-open in y, so that a vertex on the ray counts once.
    if ((ya > 0) != (yb > 0)) {
      // For the point (1,2) in the square from (0,0) to (4,4), the right side crosses at x = 4 and
      // toggles, the left one at x = 0 and does not, so the answer is inside. The half-open test
      // also keeps ya and yb apart, so the division is never by zero.
      const double x = a.x + (b.x - a.x) * (0 - ya) / (yb - ya);
      if (x > point.x) inside = !inside;
    }
  }
  return inside ? 1 : 16;
}

// Appends the stretches of the face that lie in the plane. A face whose plane does not meet the
// given one in a line adds nothing.
void FaceSectionSegments(const CPlane3d& plane, const CFace& face, std::vector<std::pair<CPoint3d, CPoint3d>>& segments) {
  CLine3d line;
  if (!line.FromPlanes(face.GetPlane(), plane)) return;
  kestor::geometry::CCrossingIntervals crossings;
  if (!face.GetLineCrossings(line, crossings)) return;
  std::vector<double> parameters;
  crossings.GetParameterList(parameters);
  // Crossings are read in pairs as entry and exit: 1, 3, 5, 8 gives the segments 1 to 3 and 5 to
  // 8. An odd last one is ignored.
  for (std::size_t i = 0; i + 1 < parameters.size(); i += 2) {
    segments.emplace_back(line.PointAt(parameters[i]), line.PointAt(parameters[i + 1]));
  }
}

// Cuts the faces with the horizontal plane through the point and chains the segments end to end
// into closed polygons.
void CBoolShell::SectionPolygons(const CPoint3d& point, std::vector<std::vector<CPoint3d>>& polygons) const {
  const CPlane3d plane(0, 0, 1, -point.z);
  std::vector<std::pair<CPoint3d, CPoint3d>> segments;
  for (const CFace* face : m_faces) {
    if (plane.ClassifyBox(face->GetBoundingBox()) == 3) FaceSectionSegments(plane, *face, segments);
  }
  bsd::EndIndex ends;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    ends.Add(segments[i].first, i, 0);
    ends.Add(segments[i].second, i, 1);
  }
  std::vector<bool> used(segments.size(), false);
  const auto live = [&](std::size_t s) { return !used[s]; };
  const auto at = [&](std::size_t s, int e) -> const CPoint3d& { return e == 0 ? segments[s].first : segments[s].second; };
  for (std::size_t start = 0; start < segments.size(); ++start) {
    if (used[start]) continue;
    used[start] = true;
    std::vector<CPoint3d> polygon{segments[start].first};
    CPoint3d tip = segments[start].second;
    const CPoint3d origin = segments[start].first;
    std::size_t segment = 0;
    int end = 0;
    bool closed = false;
    while (!closed) {
      // Closure is tested before the search for a next segment, so the chain ends at its origin
      // instead of running on into another contour that touches there.
      if (tip.IsEqual(origin, bsd::kTol)) {
        closed = true;
        break;
      }
      if (!ends.Find(tip, start, live, at, segment, end)) break;
      used[segment] = true;
      polygon.push_back(tip);
      // The chain enters the segment at the end that matched and leaves by the other one, as
      // segments come in no particular direction.
      tip = at(segment, 1 - end);
    }
    // Open chains and those with fewer than three corners are dropped; their segments stay used
    // and start no other polygon.
    if (closed && polygon.size() >= 3) polygons.push_back(std::move(polygon));
  }
}

// A shell that still has boundary uses answers 16 without any test. Otherwise the first polygon
// that does not answer 16 decides.
int32_t CBoolShell::ClassifyPoint(const CPoint3d& point) const {
  if (!m_boundary.empty()) return 16;
  std::vector<std::vector<CPoint3d>> polygons;
  SectionPolygons(point, polygons);
  for (const std::vector<CPoint3d>& polygon : polygons) {
    const int32_t answer = PointInSectionPolygon(point, polygon);
    if (answer != 16) return answer;
  }
  return 16;
}

namespace bool_shell_detail {

// The end vertex of the edge of the first use of the first loop of the first face.
bool FirstPoint(const std::vector<CFace*>& faces, CPoint3d& point) {
  if (faces.empty() || faces.front()->GetOuterLoop() == nullptr) return false;
  auto* use = bsd::AsUse(faces.front()->GetOuterLoop()->GetFirstEdgeUse());
  if (use == nullptr || use->GetEdge() == nullptr || use->GetEdge()->GetEndVertex() == nullptr) return false;
  point = use->GetEdge()->GetEndVertex()->GetPosition();
  return true;
}

// An edge of `face` meets `other`'s plane at a point not outside `other`.
bool EdgeMeetsFace(const CFace& other, const CFace& face) {
  const CPlane3d& plane = other.GetPlane();
  bool meets = false;
  // The walk has no early stop, so once a hit is found the remaining uses return at once.
  ForEachUseOfFace(face, [&](CEdgeUse* use) {
    const CEdge* edge = use->GetEdge();
    if (meets || edge == nullptr || edge->GetStartVertex() == nullptr || edge->GetEndVertex() == nullptr) return;
    const CPoint3d p = edge->GetStartVertex()->GetPosition();
    const CVector3d v = edge->GetEndVertex()->GetPosition() - p;
    const double length = v.Length();
    const double along = plane.a * v.x + plane.b * v.y + plane.c * v.z;
    // An edge parallel to the plane, or lying in it, has no single meeting point and is passed
    // over.
    if (length <= 0 || std::fabs(along) < 1e-12) return;
    const double t = -plane.Value(p) / along;
    // Multiplying by the length turns the parameter into a distance, so the tolerance is the same
    // for short and long edges. An edge from z = -1 to z = 3 against the plane z = 0 gives t =
    // 0.25, a hit 1 along a length of 4.
    if (t * length < -kTol || t * length > length + kTol) return;
    const CPoint3d hit(p.x + t * v.x, p.y + t * v.y, p.z + t * v.z);
    if (other.ClassifyPoint(hit, kTol, false) != 16) meets = true;
  });
  return meets;
}

}  // namespace bool_shell_detail

// Answers 3 when the surfaces meet, 0 when this shell lies in the other, 1 when the other lies in
// this one, and 2 when they are apart. The meeting test has to come first: one point can stand for
// a whole shell only if the surfaces do not cross.
int32_t CBoolShell::Relation(const CBoolShell& other) const {
  CFaceBoxIndex index;
  for (CFace* face : other.m_faces) index.Insert(face);
  std::vector<CFace*> candidates;
  for (const CFace* face : m_faces) {
    candidates.clear();
    CBoundingBox3d box = face->GetBoundingBox();
    box.Expand(bsd::kTol);
    index.Query(box, candidates);
    for (const CFace* near : candidates) {
      if (bsd::EdgeMeetsFace(*face, *near)) return 3;
    }
  }
  CPoint3d point;
  if (bsd::FirstPoint(m_faces, point) && other.ClassifyPoint(point) != 16) return 0;
  if (bsd::FirstPoint(other.m_faces, point) && ClassifyPoint(point) != 16) return 1;
  return 2;
}

// --- group ---------------------------------------------------------------------------------------

void CBoolShellGroup::GrowAcrossNonManifoldEdges(CComponent& component) {
  // The vector grows while it is walked.
  for (std::size_t i = 0; i < m_shells.size(); ++i) {
    const std::vector<CEdgeUse*> boundary(m_shells[i]->GetBoundaryUses().begin(), m_shells[i]->GetBoundaryUses().end());
    for (const CEdgeUse* use : boundary) {
      for (CEdgeUse* other : bsd::UsesOf(*use->GetEdge())) {
        CFace* face = bsd::FaceOfUse(other);
        if (other == use || face == nullptr || bsd::IsMarked(face)) continue;
        bsd::Mark(face);
        auto shell = std::make_unique<CBoolShell>();
        shell->Collect(component, face);
        m_shells.push_back(std::move(shell));
      }
    }
  }
}

namespace bool_shell_detail {

// Which shell of a group holds each boundary use, kept while shells absorb one another.
class BoundaryOwners {
 public:
  explicit BoundaryOwners(const std::vector<std::unique_ptr<CBoolShell>>& shells) {
    for (const auto& shell : shells) Take(*shell);
  }
  void Take(CBoolShell& shell) {
    // Overwrites earlier owners, so calling it after an Absorb files the moved uses under the
    // shell that holds them now.
    for (const CEdgeUse* use : shell.GetBoundaryUses()) m_owners[use] = &shell;
  }
  CBoolShell* Find(const CEdgeUse* use) const {
    const auto found = m_owners.find(use);
    return found != m_owners.end() && found->second->HasBoundaryUse(use) ? found->second : nullptr;
  }

 private:
  std::unordered_map<const CEdgeUse*, CBoolShell*> m_owners;
};

std::size_t IndexOf(const std::vector<std::unique_ptr<CBoolShell>>& shells, const CBoolShell* shell) {
  for (std::size_t i = 0; i < shells.size(); ++i) {
    if (shells[i].get() == shell) return i;
  }
  // The size stands for not found; the callers also meet it when the holder is the shell they have
  // already taken out of the vector.
  return shells.size();
}

}  // namespace bool_shell_detail

bool CBoolShellGroup::RemoveOutsideShells(bool flag, CComponent& component) {
  // Every shell is classified before any is removed, because a bend function such as BoundaryBend
  // reads the other faces round an edge, and these would be gone.
  std::vector<std::size_t> going;
  for (std::size_t i = 0; i < m_shells.size(); ++i) {
    const int32_t kind = m_shells[i]->Classify(flag);
    if (kind == bool_classes::kGoes || kind == bool_classes::kMergedGoes) going.push_back(i);
  }
  for (std::size_t i : going) m_shells[i]->RemoveFaces(component);
  // Runs from the highest index down so that the remaining indices stay valid.
  for (auto it = going.rbegin(); it != going.rend(); ++it) VectorRemoveAt(m_shells, *it);

  // The shells that stay are joined for bookkeeping; no face changes.
  bsd::BoundaryOwners owners(m_shells);
  while (!m_shells.empty()) {
    std::unique_ptr<CBoolShell> taken = std::move(m_shells.front());
    VectorRemoveAt(m_shells, 0);
    while (CEdgeUse* use = taken->PopBoundaryUse()) {
      CEdgeUse* next = use->GetPartnerUse();
      CBoolShell* holder = next != nullptr ? owners.Find(next) : nullptr;
      const std::size_t index = bsd::IndexOf(m_shells, holder);
      if (holder == nullptr || index == m_shells.size()) continue;
      holder->RemoveBoundaryUseOfEdge(next);
      taken->Absorb(*holder, false);
      owners.Take(*taken);
      VectorRemoveAt(m_shells, index);
    }
  }
  return true;
}

// Orients each shell and picks as outer the one that reaches highest, since nothing can enclose it
// there. The result is left in m_outerIndex, with the shell's normals turned outward.
void CBoolShellGroup::ChooseOuterShell() {
  for (const auto& shell : m_shells) {
    for (CFace* face : shell->GetFaces()) bsd::Unmark(face);
  }
  std::vector<double> tops(m_shells.size(), 0.0);
  for (std::size_t i = 0; i < m_shells.size(); ++i) {
    CBoolShell& shell = *m_shells[i];
    shell.Orient();
    CFace* top = nullptr;
    if (CVertex* vertex = shell.GetTopVertex()) {
      std::unique_ptr<CEnumFace> faces(vertex->NewFaceEnumerator());
      for (CFaceBase* base = nullptr; faces != nullptr && faces->Next(base);) {
        CFace* face = bsd::AsFaceOf(base);
        // Only this shell's faces carry marks now.
        if (face == nullptr || !bsd::IsMarked(face)) continue;
        // Of the faces at the top vertex the flattest is the most reliable witness of which way is
        // up, as a near-vertical one has a z of little meaning.
        if (top == nullptr || std::fabs(face->GetNormal().z) > std::fabs(top->GetNormal().z)) top = face;
      }
      tops[i] = vertex->GetPosition().z;
    }
    shell.SetTopFace(top);
    // Cleared again so that the next shell's scan does not mistake these faces for its own where
    // both touch a vertex.
    for (CFace* face : shell.GetFaces()) bsd::Unmark(face);
  }
  m_outerIndex = 0;
  for (std::size_t i = 1; i < m_shells.size(); ++i) {
    const CFace* best = m_shells[m_outerIndex]->GetTopFace();
    const CFace* mine = m_shells[i]->GetTopFace();
    if (mine == nullptr) continue;
    if (best == nullptr) {
      m_outerIndex = i;
    } else if (std::fabs(tops[i] - tops[m_outerIndex]) <= bsd::kTol) {
      if (std::fabs(mine->GetNormal().z) > std::fabs(best->GetNormal().z)) m_outerIndex = i;
    } else if (tops[i] > tops[m_outerIndex]) {
      m_outerIndex = i;
    }
  }
  if (m_shells.empty()) return;
  CBoolShell& outer = *m_shells[m_outerIndex];
  const CFace* top = outer.GetTopFace();
  // The top face of the outer shell must look up. A normal with z = -0.9 and no reversed flag
  // looks down, so the whole shell is flipped; with the flag set it already looks up.
  if (top != nullptr && top->IsReversed() != (top->GetNormal().z < 0)) FlipReversedBits(outer.GetFaces());
}

// Starts from the outer shell and, at each boundary use, joins the shell that carries the outer
// skin onward. Absorbed boundaries are worked off in the same loop; shells not reached by then are
// removed from the component, and the group ends up empty.
void CBoolShellGroup::KeepOuterShell(CComponent& component) {
  ChooseOuterShell();
  if (m_shells.empty()) return;
  std::unique_ptr<CBoolShell> outer = std::move(m_shells[m_outerIndex]);
  VectorRemoveAt(m_shells, m_outerIndex);
  bsd::BoundaryOwners owners(m_shells);
  while (CEdgeUse* use = outer->PopBoundaryUse()) {
    const CFace* face = bsd::FaceOfUse(use);
    if (face == nullptr || use->GetEdge() == nullptr) continue;
    const CVector3d n = bsd::EffectiveNormal(*face);
    CVector3d w = face->GetNormal().CrossProduct(bsd::UseVector(*use));
    double length = 0;
    // Both arguments of the arctangent must be on the same scale; without this, w would carry the
    // edge length into the angle.
    w.NormalizeGetLength(length);
    const bool reversed = use->IsEffectivelyReversed();
    CEdgeUse* winner = nullptr;
    double smallest = 0;
    for (CEdgeUse* other : bsd::UsesOf(*use->GetEdge())) {
      const CFace* otherFace = bsd::FaceOfUse(other);
      if (other == use || otherFace == nullptr) continue;
      CVector3d m = otherFace->GetNormal();
      if (other->IsReversed() != reversed) m = CVector3d(-m.x, -m.y, -m.z);
      // The angle from this face, swept through its outer side, to the other face. With n =
      // (0,0,1) and w = (0,1,0), a wall standing up from the edge has m = (0,-1,0) and gives 90
      // degrees, a flat continuation 180, a wall hanging down 270. The smallest is the first face
      // met from outside, so the standing wall wins.
      double angle = std::atan2(-w.Dot(m), m.Dot(n));
      if (angle < 0) angle += 2 * std::numbers::pi;
      if (winner == nullptr || angle < smallest) {
        winner = other;
        smallest = angle;
      }
    }
    CBoolShell* holder = winner != nullptr ? owners.Find(winner) : nullptr;
    const std::size_t index = bsd::IndexOf(m_shells, holder);
    if (holder == nullptr || index == m_shells.size()) continue;
    holder->RemoveBoundaryUseOfEdge(winner);
    // If both uses effectively run the edge the same way, the two shells face opposite sides, and
    // the absorbed one is flipped.
    outer->Absorb(*holder, reversed == winner->IsEffectivelyReversed());
    owners.Take(*outer);
    VectorRemoveAt(m_shells, index);
  }
  for (const auto& shell : m_shells) shell->RemoveFaces(component);
  m_shells.clear();
}

// Marks are cleared once at the start and then kept across the shells, so each face seeds or joins
// exactly one. They are still set on return.
void SplitIntoShells(CComponent& component, std::vector<std::unique_ptr<CBoolShell>>& shells) {
  component.ClearFaceMarks();
  std::vector<CFace*> faces;
  for (CDrawingElement* element : EntitySlots(component.GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    if (CFace* face = AsFace(element)) faces.push_back(face);
  }
  for (CFace* face : faces) {
    if (bsd::IsMarked(face)) continue;
    auto shell = std::make_unique<CBoolShell>();
    shell->CollectConnected(face);
    shells.push_back(std::move(shell));
  }
}

// Returns the one edge for a vertex pair, or null for a missing or repeated vertex. LastCreated
// describes the latest call, so it must be read before the next one.
CEdge* VertexPairEdgeMap::FindOrCreate(CVertex* a, CVertex* b) {
  m_lastCreated = false;
  if (a == nullptr || b == nullptr || a == b) return nullptr;
  // Ordering by id makes both directions meet in one key: ids 7 and 3 are filed as 3, 7. The new
  // edge therefore runs from the lower id, whatever order was asked for.
  if (b->GetEntityId() < a->GetEntityId()) std::swap(a, b);
  auto [slot, added] = m_edges.try_emplace({a, b}, nullptr);
  if (added) {
    slot->second = new CEdge(a, b, false);
    m_lastCreated = true;
  }
  return slot->second;
}

void FlipReversedBits(const std::vector<CFace*>& faces) {
  for (CFace* face : faces) face->SetSecondFlag(!face->IsReversed());
}
