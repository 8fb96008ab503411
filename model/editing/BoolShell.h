#pragma once
// Shells of the solid booleans. After two operands were cut against each other and exploded into
// one component, their faces meet along edges of three or more faces. A shell is a set of faces
// connected through edges of at most two faces; shells touching along edges of more faces form a
// shell group. A shell decides whether it stays, can keep only the outermost skin of its group,
// can be rebuilt as an instance of its own and can classify a point. Marks are the faces'
// orientation bits (0x400 visited), the solid label is in flag bits 7 to 9, the reversed bit is
// the second flag.
//
// A shell owns neither its faces nor its edge uses: destroying a shell or a group leaves the model
// untouched.

#include "Point3d.h"
#include "UString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestor::geometry {
class CPlane3d;
}

class CComponent;
class CComponentInstance;
class CEdge;
class CEdgeUse;
class CFace;
class CVertex;

// Solid labels (bits 7 to 9 of a face's flag word, shifted down).
namespace bool_labels {
constexpr uint32_t kMergedSameWay = 3;
constexpr uint32_t kFirstOperand = 4;
constexpr uint32_t kSecondOperand = 5;
constexpr uint32_t kMergedOppositeWays = 6;
uint32_t Of(const CFace* face) noexcept;
}  // namespace bool_labels

// Results of CBoolShell::Classify: 1 and 3 stay, 2 and 6 go.
namespace bool_classes {
constexpr int32_t kStays = 1;
constexpr int32_t kGoes = 2;
constexpr int32_t kMergedStays = 3;
constexpr int32_t kMergedGoes = 6;
}  // namespace bool_classes

// The direction in which the most nearly parallel face of the other solid at the use's edge turns,
// seen across the use's face (not normalised: it grows with the edge's length); 0 without one.
double BoundaryBend(const CEdgeUse* use);

class CBoolShell {
 public:
  using BendFunction = double (*)(const CEdgeUse* use);

  CBoolShell() = default;
  ~CBoolShell() = default;
  CBoolShell(const CBoolShell&) = delete;
  CBoolShell& operator=(const CBoolShell&) = delete;

  // Appends and marks the face.
  void AddFace(CFace* face);
  // The seed and every face reached through edges of at most two faces; uses on edges of three or
  // more become boundary uses; the highest start vertex met is the top vertex.
  void Collect(CComponent& component, CFace* seed);
  // The seed and every face reached through any edge.
  void CollectConnected(CFace* seed);
  // Reversed bits made to agree with the first face across the shell's manifold edges.
  void Orient();
  // 3 or 6 from the first face's label; else by the boundary bends (2 when the strongest is
  // negative) or, without boundary uses, by the signed volume. Stored and answered.
  int32_t Classify(bool flag) { return Classify(flag, &BoundaryBend); }
  int32_t Classify(bool flag, BendFunction bend);
  // One third of the sum of area times plane offset (negated for reversed faces).
  double SignedVolume() const;
  // Takes the other's faces (each reversed bit toggled with `flip`); entries on edges both lists
  // hold cancel in pairs; the other's remaining entries follow this list's. The other is left
  // empty.
  void Absorb(CBoolShell& other, bool flip);
  // Removes the shell's faces from the component with the edges left without faces.
  void RemoveFaces(CComponent& component);
  // A new definition of the name in the root's definition list holding copies of the shell's
  // faces (vertices and edges shared), and an instance of it added to the target.
  CComponentInstance* MakeInstance(const kestor::utils::kestor_ustring& name, CComponent& root, CComponent& target) const;

  // --- boundary list -------------------------------------------------------------------------
  void AppendBoundaryUse(CEdgeUse* use);
  // The first entry on the use's edge removed; true when one was.
  bool RemoveBoundaryUseOfEdge(const CEdgeUse* use);
  // The last entry, removed; null when empty.
  CEdgeUse* PopBoundaryUse();
  bool HasBoundaryUse(const CEdgeUse* use) const;
  bool HasBoundaryEdge(const CEdge* edge) const;
  const std::list<CEdgeUse*>& GetBoundaryUses() const noexcept { return m_boundary; }
  std::size_t GetBoundaryCount() const noexcept { return m_boundary.size(); }

  // --- point tests ---------------------------------------------------------------------------
  // 1 inside, 2 on a vertex, 4 on an edge, 16 outside (always for a shell with boundary uses).
  int32_t ClassifyPoint(const kestor::geometry::CPoint3d& point) const;
  // The closed polygons the horizontal plane through the point cuts from the shell.
  void SectionPolygons(const kestor::geometry::CPoint3d& point,
                       std::vector<std::vector<kestor::geometry::CPoint3d>>& polygons) const;
  // 3 when the shells cut each other, else 0 this inside the other, 1 the other inside this, 2 apart.
  int32_t Relation(const CBoolShell& other) const;

  const std::vector<CFace*>& GetFaces() const noexcept { return m_faces; }
  CVertex* GetTopVertex() const noexcept { return m_topVertex; }
  CFace* GetTopFace() const noexcept { return m_topFace; }
  void SetTopFace(CFace* face) noexcept { m_topFace = face; }
  int32_t GetClass() const noexcept { return m_class; }

 private:
  using Entry = std::list<CEdgeUse*>::iterator;
  void NoteTop(CVertex* vertex);
  // Appends and marks the seed, then hands every use of each face reached, with the uses of its
  // edge, to the visitor, which may append faces.
  template <class Visit>
  void Grow(CFace* seed, Visit&& visit);
  void EraseEntry(Entry entry);

  std::vector<CFace*> m_faces;
  std::list<CEdgeUse*> m_boundary;
  // The entries of each edge in list order: finding by edge must not scan the list.
  std::unordered_map<const CEdge*, std::vector<Entry>> m_byEdge;
  CVertex* m_topVertex = nullptr;
  CFace* m_topFace = nullptr;
  int32_t m_class = 0;
};

class CBoolShellGroup {
 public:
  CBoolShellGroup() = default;
  ~CBoolShellGroup() = default;
  CBoolShellGroup(const CBoolShellGroup&) = delete;
  CBoolShellGroup& operator=(const CBoolShellGroup&) = delete;

  void AddShell(std::unique_ptr<CBoolShell> shell) { m_shells.push_back(std::move(shell)); }
  // Every unmarked face beyond a boundary edge of a shell starts a new shell of the group.
  void GrowAcrossNonManifoldEdges(CComponent& component);
  // Shells of class 2 or 6 lose their faces and leave; the others are then joined and dropped.
  bool RemoveOutsideShells(bool flag, CComponent& component);
  // Orients every shell, picks the highest (its top face the steepest within 0.001 of z) and makes
  // its top face look up.
  void ChooseOuterShell();
  // From the outer shell, walks round every boundary edge to the neighbour at the smallest angle
  // outside and absorbs it; shells never reached lose their faces. The group ends empty.
  void KeepOuterShell(CComponent& component);

  const std::vector<std::unique_ptr<CBoolShell>>& GetShells() const noexcept { return m_shells; }
  std::size_t GetOuterIndex() const noexcept { return m_outerIndex; }

 private:
  std::vector<std::unique_ptr<CBoolShell>> m_shells;
  std::size_t m_outerIndex = 0;
};

// One shell per connected set of the component's faces.
void SplitIntoShells(CComponent& component, std::vector<std::unique_ptr<CBoolShell>>& shells);

// 1 inside, 2 on a vertex, 4 on a segment, 16 outside, in x and y (y differences below 0.001 are 0).
int32_t PointInSectionPolygon(const kestor::geometry::CPoint3d& point, const std::vector<kestor::geometry::CPoint3d>& polygon);
// The segments (pairs of points) where the plane's line with the face's plane runs inside the face.
void FaceSectionSegments(const kestor::geometry::CPlane3d& plane, const CFace& face,
                         std::vector<std::pair<kestor::geometry::CPoint3d, kestor::geometry::CPoint3d>>& segments);

// Edges between vertex pairs, each pair once whichever way it is asked.
class VertexPairEdgeMap {
 public:
  CEdge* FindOrCreate(CVertex* a, CVertex* b);
  // Set for the call that created the edge it answered.
  bool LastCreated() const noexcept { return m_lastCreated; }

 private:
  struct PairHash {
    std::size_t operator()(const std::pair<const CVertex*, const CVertex*>& key) const noexcept {
      const auto a = reinterpret_cast<std::uintptr_t>(key.first);
      const auto b = reinterpret_cast<std::uintptr_t>(key.second);
      return std::hash<std::uintptr_t>{}(a * 0x9E3779B97F4A7C15ull ^ (b + (a << 6) + (a >> 2)));
    }
  };
  std::unordered_map<std::pair<const CVertex*, const CVertex*>, CEdge*, PairHash> m_edges;
  bool m_lastCreated = false;
};

// Every reversed bit of the faces toggled.
void FlipReversedBits(const std::vector<CFace*>& faces);

template <class T>
bool VectorContains(const std::vector<T*>& vector, const T* value) {
  for (const T* item : vector) {
    if (item == value) return true;
  }
  return false;
}
// The first occurrence swapped with the last and dropped.
template <class T>
bool VectorRemoveValue(std::vector<T*>& vector, const T* value) {
  for (std::size_t i = 0; i < vector.size(); ++i) {
    if (vector[i] == value) {
      vector[i] = vector.back();
      vector.pop_back();
      return true;
    }
  }
  return false;
}
template <class T>
void VectorRemoveAt(std::vector<T>& vector, std::size_t index) {
  if (index >= vector.size()) return;
  if (index + 1 != vector.size()) vector[index] = std::move(vector.back());
  vector.pop_back();
}
