/*
 * Turns the loose segments where a plane cuts a model into filled triangles, and lists the points
 * where the contours do not close. Build loads the segments into a planar graph of vertices and
 * edges, cleans it, traces its faces, attaches holes, drops every second nesting level and
 * tessellates the rest. The order of the steps matters, since tracing relies on merged ends, edges
 * split at their crossings and no dead ends. Vertices and edges are flagged rather than erased, so
 * the indices that link them stay valid. Points are kept in 3D and as u, v in the plane, the
 * latter for grids and inside tests.
 */
#include "SliceFaceBuilder.h"

#include "BoundingBox3d.h"
#include "SegmentIntersection.h"
#include "Tesselator.h"
#include "Tolerance.h"
#include "Transformation3d.h"
#include "Vector3d.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <unordered_map>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

namespace {

// Points closer than this count as one, and an edge is split at a vertex this near to it. Grid
// cells are at least 100 times as long, so a search of the neighbouring cells cannot miss a point
// within it.
constexpr double kTol = 0.001;
// IntersectSegments: a point strictly inside both segments.
constexpr int kCrossingInside = kestor::geometry::kSegmentInsideAB | kestor::geometry::kSegmentInsideCD;

// Cells of a square grid in the plane's own 2D frame, hashed. Vertices sit in the cell of their
// point; edges in every cell near their line. Replaces the octrees of a model arrangement: with
// the cell as long as a typical segment, every query touches a few cells.
struct CellKey {
  int64_t i;
  int64_t j;
  bool operator==(const CellKey& o) const noexcept { return i == o.i && j == o.j; }
};
struct CellHash {
  std::size_t operator()(const CellKey& k) const noexcept {
    // The products are unsigned, so negative indices wrap without undefined behaviour. Different
    // multipliers keep (i, j) and (j, i) from colliding as a rule.
    return static_cast<std::size_t>(k.i * 0x9E3779B97F4A7C15ull) ^ static_cast<std::size_t>(k.j * 0xC2B2AE3D27D4EB4Full + 0x165667B1ull);
  }
};
using Grid = std::unordered_map<CellKey, std::vector<int>, CellHash>;

// A vertex with inGrid set stands for its location. One that was merged into another keeps its
// slot but has no edges and is not in the grid.
struct Vertex {
  CPoint3d p;
  double u = 0.0;
  double v = 0.0;
  std::vector<int> edges;
  bool inGrid = false;
};

// A dead edge has left the graph. An ignored one is part of a dead end: face tracing skips it, but
// CollectOpenEnds still reads it.
struct Edge {
  int v[2];
  bool hidden;
  bool alive = true;
  bool ignored = false;
};

// One use of an edge by a loop: walked from `from` to the edge's other vertex.
struct Use {
  int edge;
  int from;
};

struct Face {
  std::vector<std::vector<Use>> loops;  // the first is the outer loop
  CVector3d normal;
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  bool outline = false;
  bool alive = true;
  // Zero means that AssignLevelsAndDropEven did not reach the face; such a face is kept.
  int level = 0;
};

class Arrangement {
 public:
  Arrangement(const CPlane3d& plane, const std::vector<CSliceFaceBuilder::Segment>& segments)
      : m_plane(plane), m_normal(plane.Normal()) {
    // The frame has its origin on the plane and its z axis along the normal, so its inverse
    // delivers u and v as x and y.
    m_toPlane = CTransformation3d::FromOriginZAxis(plane.PointClosestToOrigin(), plane.Normal()).Inverse();
    // Segments of a damaged model that are not finite are left out.
    std::vector<const CSliceFaceBuilder::Segment*> usable;
    for (const auto& s : segments) {
      if (!s.start.IsValid() || !s.end.IsValid()) continue;
      if (!std::isfinite(s.start.Distance(s.end))) continue;
      usable.push_back(&s);
    }
    // A cell as long as the median segment (never below the tolerance scale): a few absurdly long
    // segments of a damaged model do not make one cell of everything. Edges much longer than a
    // cell are kept aside (IsLong) and met by a scan, so no walk through the grid is long.
    std::vector<double> lengths;
    lengths.reserve(usable.size());
    for (const auto* p : usable) lengths.push_back(p->start.Distance(p->end));
    double median = 1.0;
    if (!lengths.empty()) {
      // With lengths 1, 2 and 500 the middle index is 1 and the cell becomes 2 long; the mean
      // would give about 168.
      auto middle = lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2);
      std::nth_element(lengths.begin(), middle, lengths.end());
      median = *middle;
    }
    m_cell = std::max(median, 100 * kTol);
    for (const auto* p : usable) {
      const auto& s = *p;
      // Each segment starts with two vertices of its own, even where segments meet; MergeEnds
      // joins them later.
      const int a = NewVertex(s.start);
      const int b = NewVertex(s.end);
      NewEdge(a, b, !s.shown);
    }
  }

  std::size_t EdgeCount() const { return m_edges.size(); }

  void MakeFaces() {
    // Crossings enter the grid first, so that MergeEnds can snap nearby ends onto them and
    // SplitAtVertices can cut at ends and crossings in one pass.
    FindCrossings();
    MergeEnds();
    SplitAtVertices();
    RemoveHiddenEdges();
    RemoveDuplicates();
    RemoveZeroLength();
    IgnoreDangling();
    FindFaces();
    MakeHoles();
    // MakeHoles still needs the outlines as hole boundaries. Kept as faces, they would cover their
    // whole group a second time.
    for (Face& f : m_faces) {
      if (f.outline) f.alive = false;
    }
  }

  void AssignLevelsAndDropEven();
  void Triangulate(std::vector<CPoint3d>& out) const;
  void CollectOpenEnds(std::vector<CPoint3d>& out) const;

 private:
  int NewVertex(const CPoint3d& p) {
    Vertex& v = m_vertices.emplace_back();
    v.p = p;
    const CPoint3d q = m_toPlane.TransformedPoint(p);
    v.u = q.x;
    v.v = q.y;
    return static_cast<int>(m_vertices.size() - 1);
  }
  int NewEdge(int a, int b, bool hidden) {
    m_edges.push_back({{a, b}, hidden});
    const int e = static_cast<int>(m_edges.size() - 1);
    m_vertices[a].edges.push_back(e);
    if (b != a) m_vertices[b].edges.push_back(e);
    return e;
  }
  int Other(int e, int v) const { return m_edges[e].v[0] == v ? m_edges[e].v[1] : m_edges[e].v[0]; }
  CellKey CellOf(double u, double v) const { return {CellIndex(u / m_cell), CellIndex(v / m_cell)}; }
  // Far-out coordinates share the outermost cells instead of overflowing the index.
  static int64_t CellIndex(double x) {
    constexpr double kLimit = 4.0e15;
    return static_cast<int64_t>(std::floor(std::clamp(x, -kLimit, kLimit)));
  }
  // Spans more cells than a walk should take: met by a scan instead of through the grid.
  bool IsLong(int e) const {
    const Vertex& a = m_vertices[m_edges[e].v[0]];
    const Vertex& b = m_vertices[m_edges[e].v[1]];
    const CellKey p = CellOf(a.u, a.v);
    const CellKey q = CellOf(b.u, b.v);
    return std::abs(q.i - p.i) + std::abs(q.j - p.j) > kMaxWalk;
  }
  static constexpr int64_t kMaxWalk = 64;
  // The cells the edge passes through, in order.
  void TraversedCells(int e, std::vector<CellKey>& cells) const;
  // Those cells and their neighbours, each once: every point within a cell of the edge.
  void EdgeCells(int e, std::vector<CellKey>& cells) const;
  // Also removes the edge from the lists of its ends, so a caller must not be iterating over one
  // of those lists.
  void Detach(int e) {
    for (int end : m_edges[e].v) {
      auto& list = m_vertices[end].edges;
      list.erase(std::remove(list.begin(), list.end(), e), list.end());
    }
    m_edges[e].alive = false;
  }
  // The vertex within the tolerance already in the grid, else `vertex` itself, now stored.
  int InsertVertex(int vertex);
  void MoveEnds(int from, int to);

  void FindCrossings();
  void MergeEnds();
  void SplitAtVertices();
  void RemoveHiddenEdges();
  void RemoveDuplicates();
  void RemoveZeroLength();
  void IgnoreDangling();
  void FindFaces();
  bool TraceLoop(int edge, bool reversed, Face& face);
  void MakeHoles();
  // Strictly inside the loop's polygon, farther than the tolerance from its boundary.
  bool InsideLoop(const std::vector<Use>& loop, double u, double v) const;
  bool InsideFace(const Face& face, double u, double v) const;

  CPlane3d m_plane;
  CVector3d m_normal;
  CTransformation3d m_toPlane;
  double m_cell = 1.0;
  std::vector<Vertex> m_vertices;
  std::vector<Edge> m_edges;
  std::vector<Face> m_faces;
  // Entries are not taken out again, so readers have to check inGrid on the vertices they find.
  Grid m_vertexGrid;
  std::vector<uint8_t> m_passed;
  std::vector<int> m_touched;
};

void Arrangement::TraversedCells(int e, std::vector<CellKey>& cells) const {
  cells.clear();
  const Vertex& a = m_vertices[m_edges[e].v[0]];
  const Vertex& b = m_vertices[m_edges[e].v[1]];
  CellKey c = CellOf(a.u, a.v);
  const CellKey last = CellOf(b.u, b.v);
  cells.push_back(c);
  // Walk the grid lines the segment crosses, nearest first.
  const double du = b.u - a.u;
  const double dv = b.v - a.v;
  const double inf = std::numeric_limits<double>::infinity();
  const int64_t stepI = du > 0 ? 1 : -1;
  const int64_t stepJ = dv > 0 ? 1 : -1;
  // nextU and nextV are the fractions of the edge at which it meets the next grid line in each
  // direction. With a cell of 1 and u running from 0.5 to 2.5, nextU is 0.25 and then 0.75, which
  // gives cells 0, 1 and 2. An edge that does not change in u has infinity there and is not
  // stepped that way.
  double nextU = du != 0 ? ((static_cast<double>(c.i) + (du > 0 ? 1 : 0)) * m_cell - a.u) / du : inf;
  double nextV = dv != 0 ? ((static_cast<double>(c.j) + (dv > 0 ? 1 : 0)) * m_cell - a.v) / dv : inf;
  const double deltaU = du != 0 ? m_cell / std::fabs(du) : inf;
  const double deltaV = dv != 0 ? m_cell / std::fabs(dv) : inf;
  // The number of steps is the grid distance between the end cells, so rounding cannot make the
  // walk run on. If rounding led it astray, the last cell is added afterwards.
  for (int64_t steps = std::abs(last.i - c.i) + std::abs(last.j - c.j); steps > 0 && !(c == last); --steps) {
    if (nextU < nextV) {
      c.i += stepI;
      nextU += deltaU;
    } else {
      c.j += stepJ;
      nextV += deltaV;
    }
    cells.push_back(c);
  }
  if (!(cells.back() == last)) cells.push_back(last);
}

void Arrangement::EdgeCells(int e, std::vector<CellKey>& cells) const {
  std::vector<CellKey> traversed;
  TraversedCells(e, traversed);
  cells.clear();
  // One cell yields 9 entries; two side by side yield 18, of which 12 remain after the duplicates
  // are removed.
  for (const CellKey& c : traversed) {
    for (int64_t di = -1; di <= 1; ++di) {
      for (int64_t dj = -1; dj <= 1; ++dj) cells.push_back({c.i + di, c.j + dj});
    }
  }
  std::sort(cells.begin(), cells.end(), [](const CellKey& x, const CellKey& y) { return x.i != y.i ? x.i < y.i : x.j < y.j; });
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

int Arrangement::InsertVertex(int vertex) {
  const Vertex& v = m_vertices[vertex];
  const CellKey c = CellOf(v.u, v.v);
  for (int64_t di = -1; di <= 1; ++di) {
    for (int64_t dj = -1; dj <= 1; ++dj) {
      auto it = m_vertexGrid.find({c.i + di, c.j + dj});
      if (it == m_vertexGrid.end()) continue;
      for (int other : it->second) {
        // The first vertex found within the tolerance wins, not the nearest one, so the outcome
        // depends on the order of insertion.
        if (other != vertex && m_vertices[other].inGrid && m_vertices[other].p.IsEqual(v.p, kTol)) return other;
      }
    }
  }
  if (!v.inGrid) {
    m_vertexGrid[c].push_back(vertex);
    m_vertices[vertex].inGrid = true;
  }
  return vertex;
}

// The two vertices must differ, because one list is walked while the other grows. If both ends of
// an edge arrive at the same vertex, the edge is listed there once and has no length until a later
// step detaches it.
void Arrangement::MoveEnds(int from, int to) {
  for (int e : m_vertices[from].edges) {
    for (int& end : m_edges[e].v) {
      if (end == from) end = to;
    }
    auto& list = m_vertices[to].edges;
    if (std::find(list.begin(), list.end(), e) == list.end()) list.push_back(e);
  }
  m_vertices[from].edges.clear();
}

void Arrangement::FindCrossings() {
  Grid edgeGrid;
  std::vector<CellKey> cells;
  std::vector<int> longEdges;
  // Edges where they pass; a query looks one cell around, so crossings near a cell's border are met.
  for (int e = 0; e < static_cast<int>(m_edges.size()); ++e) {
    if (IsLong(e)) {
      longEdges.push_back(e);
      continue;
    }
    TraversedCells(e, cells);
    for (const CellKey& c : cells) edgeGrid[c].push_back(e);
  }
  const std::size_t count = m_edges.size();
  // Only points strictly inside both edges are added here. Where an end touches another edge a
  // vertex already exists, and SplitAtVertices cuts there. NewVertex may move the vertex storage,
  // so no reference to a vertex may be held across that call.
  auto cross = [&](int e, int other) {
    CPoint3d m;
    const Edge& x = m_edges[e];
    const Edge& y = m_edges[other];
    if (kestor::geometry::IntersectSegments(m, m_vertices[x.v[0]].p, m_vertices[x.v[1]].p, m_vertices[y.v[0]].p,
                                            m_vertices[y.v[1]].p) == kCrossingInside) {
      InsertVertex(NewVertex(m));
    }
  };
  // Each pair once: the later edge of a pair is met from the earlier one.
  std::vector<int> seen(count, -1);
  for (int e = 0; e < static_cast<int>(count); ++e) {
    if (IsLong(e)) {
      for (int other = e + 1; other < static_cast<int>(count); ++other) cross(e, other);
      continue;
    }
    EdgeCells(e, cells);
    for (const CellKey& c : cells) {
      auto it = edgeGrid.find(c);
      if (it == edgeGrid.end()) continue;
      for (int other : it->second) {
        if (other <= e || seen[other] == e) continue;
        seen[other] = e;
        cross(e, other);
      }
    }
    // Long edges are absent from edgeGrid, so a short edge meets the later ones here; the earlier
    // ones met it in their own scan.
    for (int other : longEdges) {
      if (other > e) cross(e, other);
    }
  }
}

void Arrangement::MergeEnds() {
  for (int e = 0; e < static_cast<int>(m_edges.size()); ++e) {
    for (int k = 0; k < 2; ++k) {
      const int vertex = m_edges[e].v[k];
      // The first end at a location enters the grid, unless a crossing is already there, and later
      // ends hand their edges over to it.
      const int kept = InsertVertex(vertex);
      if (kept != vertex) MoveEnds(vertex, kept);
    }
  }
}

void Arrangement::SplitAtVertices() {
  std::vector<CellKey> cells;
  std::vector<int> found;
  std::vector<int> seen(m_vertices.size(), -1);
  // The size is read again on each turn, so the pieces that NewEdge appends are examined and split
  // as well.
  for (int e = 0; e < static_cast<int>(m_edges.size()); ++e) {
    if (!m_edges[e].alive) continue;
    const CPoint3d start = m_vertices[m_edges[e].v[0]].p;
    CBoundingBox3d box;
    box.Add(start);
    box.Add(m_vertices[m_edges[e].v[1]].p);
    box.Expand(kTol);
    found.clear();
    if (IsLong(e)) {
      for (int vertex = 0; vertex < static_cast<int>(m_vertices.size()); ++vertex) {
        if (m_vertices[vertex].inGrid && box.Contains(m_vertices[vertex].p)) found.push_back(vertex);
      }
    } else {
      EdgeCells(e, cells);
      for (const CellKey& c : cells) {
        auto it = m_vertexGrid.find(c);
        if (it == m_vertexGrid.end()) continue;
        for (int vertex : it->second) {
          if (!m_vertices[vertex].inGrid || seen[vertex] == e || !box.Contains(m_vertices[vertex].p)) continue;
          seen[vertex] = e;
          found.push_back(vertex);
        }
      }
    }
    // The edge's own ends are in the grid and always among the hits, so two hits mean that nothing
    // lies between them.
    if (found.size() == 2) continue;
    CVector3d d = m_vertices[m_edges[e].v[1]].p - start;
    double length = d.Length();
    if (length < 1e-10) continue;
    d /= length;
    for (int vertex : found) {
      const CVector3d w = m_vertices[vertex].p - start;
      // d has unit length, so the length of the cross product is the distance from the line, and
      // 1e-6 is the square of 0.001.
      if (d.CrossProduct(w).LengthSquared() >= 1e-6) continue;
      const double t = d.Dot(w);
      if (t < kTol || t > length - kTol) continue;
      const int oldEnd = m_edges[e].v[1];
      auto& list = m_vertices[oldEnd].edges;
      list.erase(std::remove(list.begin(), list.end(), e), list.end());
      m_edges[e].v[1] = vertex;
      m_vertices[vertex].edges.push_back(e);
      NewEdge(vertex, oldEnd, m_edges[e].hidden);
      // The edge now stops at the new vertex. Take an edge of length 10 with vertices at 3 and 7,
      // found in that order: it shrinks to 0 to 3, the vertex at 7 is passed over as beyond its
      // end, and the new edge from 3 to 10 is cut at 7 when its own turn comes.
      length = (m_vertices[vertex].p - start).Length();
    }
  }
}

void Arrangement::RemoveHiddenEdges() {
  std::vector<int> removed;
  for (int e = 0; e < static_cast<int>(m_edges.size()); ++e) {
    const Edge& edge = m_edges[e];
    if (!edge.alive || !edge.hidden) continue;
    // A hidden edge survives only as a single link between shown edges: each end needs another
    // live edge, and none of the others may be hidden. Two hidden edges in a row therefore both
    // go. The verdicts are gathered before anything is detached, so they do not depend on the
    // order of the edges.
    bool stays = true;
    for (int end : edge.v) {
      int others = 0;
      int hiddenOthers = 0;
      for (int x : m_vertices[end].edges) {
        if (x == e || !m_edges[x].alive) continue;
        ++others;
        if (m_edges[x].hidden) ++hiddenOthers;
      }
      if (others == 0 || hiddenOthers != 0) stays = false;
    }
    if (!stays) removed.push_back(e);
  }
  std::vector<char> going(m_edges.size(), 0);
  for (int e : removed) going[e] = 1;
  for (int e : removed) {
    for (int end : m_edges[e].v) {
      // Has to run before Detach, which empties the lists read here. A vertex about to lose all
      // its edges no longer stands for a location.
      bool all = true;
      for (int x : m_vertices[end].edges) all = all && going[x] != 0;
      if (all) m_vertices[end].inGrid = false;
    }
  }
  for (int e : removed) Detach(e);
}

void Arrangement::RemoveDuplicates() {
  for (int vertex = 0; vertex < static_cast<int>(m_vertices.size()); ++vertex) {
    if (!m_vertices[vertex].inGrid) continue;
    // A copy, because Detach changes the vertex's own list during the loop.
    const std::vector<int> edges = m_vertices[vertex].edges;
    if (edges.size() < 2) continue;
    const int far = Other(edges[0], vertex);
    for (std::size_t k = 1; k < edges.size(); ++k) {
      if (m_edges[edges[k]].alive && Other(edges[k], vertex) == far) Detach(edges[k]);
    }
  }
}

void Arrangement::RemoveZeroLength() {
  for (int e = 0; e < static_cast<int>(m_edges.size()); ++e) {
    // An edge without length gives TraceLoop no direction to turn from.
    if (m_edges[e].alive && m_vertices[m_edges[e].v[0]].p.IsEqual(m_vertices[m_edges[e].v[1]].p, kTol)) Detach(e);
  }
}

void Arrangement::IgnoreDangling() {
  // Peels dead ends from the tip inwards. For a chain a-b-c that hangs off a triangle at c, a has
  // degree 1, so a-b goes; b drops to 1 and b-c goes; c falls from 3 to 2 and the peeling stops.
  // Otherwise TraceLoop could walk into a tip, find no way on and give up the loop.
  std::vector<int> degree(m_vertices.size(), 0);
  for (const Edge& e : m_edges) {
    if (!e.alive) continue;
    ++degree[e.v[0]];
    ++degree[e.v[1]];
  }
  std::vector<int> pending;
  for (int v = 0; v < static_cast<int>(m_vertices.size()); ++v) {
    if (degree[v] == 1) pending.push_back(v);
  }
  while (!pending.empty()) {
    const int v = pending.back();
    pending.pop_back();
    // Both ends of a lone edge are queued, and handling one of them has already brought the other
    // to 0.
    if (degree[v] != 1) continue;
    for (int e : m_vertices[v].edges) {
      if (!m_edges[e].alive || m_edges[e].ignored) continue;
      m_edges[e].ignored = true;
      for (int end : m_edges[e].v) {
        if (--degree[end] == 1) pending.push_back(end);
      }
      break;
    }
  }
}

// Starts along the given edge and takes the rightmost edge at each vertex, seen with the normal
// towards the viewer, until it is back at the start vertex. An edge may be passed twice, as a
// bridge between two parts is walked there and back; a third pass means that the walk is circling
// without closing. On failure no loop is stored in the face.
bool Arrangement::TraceLoop(int edge, bool reversed, Face& face) {
  // Passes per edge, cleared again on the way out.
  m_passed.resize(m_edges.size(), 0);
  // The destructor resets just the touched entries on every return path, so a trace costs what its
  // own length costs and not the size of the graph.
  struct Clear {
    std::vector<uint8_t>& passed;
    std::vector<int>& touched;
    ~Clear() {
      for (int e : touched) passed[static_cast<std::size_t>(e)] = 0;
      touched.clear();
    }
  } clear{m_passed, m_touched};
  auto pass = [&](int e) {
    if (m_passed[static_cast<std::size_t>(e)]++ == 0) m_touched.push_back(e);
    return m_passed[static_cast<std::size_t>(e)];
  };
  const int start = m_edges[edge].v[reversed ? 1 : 0];
  int current = Other(edge, start);
  CVector3d dir = m_vertices[current].p - m_vertices[start].p;
  if (!dir.Normalize()) return false;
  std::vector<Use> loop{{edge, start}};
  pass(edge);
  int previous = edge;
  while (true) {
    int best = -1;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (int x : m_vertices[current].edges) {
      if (x == previous || !m_edges[x].alive || m_edges[x].ignored) continue;
      const int far = Other(x, current);
      if (m_plane.Distance(m_vertices[far].p) >= kTol) continue;
      CVector3d w = m_vertices[far].p - m_vertices[current].p;
      if (!w.Normalize()) continue;
      // bend runs from 0 for straight on to -2 for turning back. Left turns keep it and right
      // turns flip its sign, so a right angle scores 1 to the right and -1 to the left, and the
      // highest score belongs to the sharpest right turn.
      const double bend = dir.Dot(w) - 1.0;
      const double score = dir.CrossProduct(w).Dot(m_normal) >= 0.0 ? bend : -bend;
      if (score > bestScore) {
        bestScore = score;
        best = x;
      }
    }
    if (best < 0) return false;
    if (pass(best) > 2) return false;
    const int far = Other(best, current);
    loop.push_back({best, current});
    if (far == start) break;
    dir = m_vertices[far].p - m_vertices[current].p;
    if (!dir.Normalize()) return false;
    current = far;
    previous = best;
  }
  // Newell's normal of the loop, and its box in the plane.
  CVector3d n;
  face.umin = face.vmin = std::numeric_limits<double>::max();
  face.umax = face.vmax = -std::numeric_limits<double>::max();
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vertex& a = m_vertices[loop[i].from];
    const Vertex& b = m_vertices[loop[(i + 1) % loop.size()].from];
    n.x += (a.p.y - b.p.y) * (a.p.z + b.p.z);
    n.y += (a.p.z - b.p.z) * (a.p.x + b.p.x);
    n.z += (a.p.x - b.p.x) * (a.p.y + b.p.y);
    face.umin = std::min(face.umin, a.u);
    face.umax = std::max(face.umax, a.u);
    face.vmin = std::min(face.vmin, a.v);
    face.vmax = std::max(face.vmax, a.v);
  }
  face.normal = n;
  // Turning right walks a bounded face clockwise, so its normal opposes the plane's. A loop whose
  // normal agrees with the plane's runs around the outside of its group.
  face.outline = n.Dot(m_normal) > 0.0;
  face.loops.push_back(std::move(loop));
  return true;
}

void Arrangement::FindFaces() {
  std::vector<int> uses(m_edges.size(), 0);
  std::vector<int> singleUseFrom(m_edges.size(), -1);
  for (int e = 0; e < static_cast<int>(m_edges.size()); ++e) {
    if (!m_edges[e].alive || m_edges[e].ignored || uses[e] > 0) continue;
    // The edges of this group that bound exactly one face, by identity; the first starts the
    // next trace, on the side its face left open.
    std::set<int> open;
    int from = e;
    bool reversed = false;
    // An edge has a face on either side, so a group is complete once no edge is left with a single
    // use. For a lone square the first trace opens all four edges and the second walks them the
    // other way and closes them; one of the two faces is the outline. A trace that fails ends the
    // group, and the faces found so far stay.
    while (true) {
      Face face;
      if (!TraceLoop(from, reversed, face)) break;
      for (const Use& use : face.loops[0]) {
        const int count = ++uses[use.edge];
        if (count == 1) {
          open.insert(use.edge);
          singleUseFrom[use.edge] = use.from;
        } else {
          open.erase(use.edge);
        }
      }
      m_faces.push_back(std::move(face));
      if (open.empty()) break;
      from = *open.begin();
      // Opposite to the way the face that holds it walked it.
      const bool walkedForward = singleUseFrom[from] == m_edges[from].v[0];
      reversed = walkedForward;
    }
  }
}

bool Arrangement::InsideLoop(const std::vector<Use>& loop, double u, double v) const {
  bool inside = false;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vertex& a = m_vertices[loop[i].from];
    const Vertex& b = m_vertices[loop[(i + 1) % loop.size()].from];
    // On the boundary within the tolerance: not inside.
    const double du = b.u - a.u;
    const double dv = b.v - a.v;
    const double len2 = du * du + dv * dv;
    double t = len2 > 0.0 ? ((u - a.u) * du + (v - a.v) * dv) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    if (std::hypot(a.u + t * du - u, a.v + t * dv - v) < kTol) return false;
    // A ray towards larger u flips the result at each edge it crosses. A corner level with the ray
    // is assigned to one side by the strict comparisons, so it is not counted twice. They can
    // differ only when dv is not zero, which protects the division.
    if ((a.v > v) != (b.v > v) && u < a.u + (v - a.v) * du / dv) inside = !inside;
  }
  return inside;
}

bool Arrangement::InsideFace(const Face& face, double u, double v) const {
  if (!InsideLoop(face.loops[0], u, v)) return false;
  for (std::size_t k = 1; k < face.loops.size(); ++k) {
    if (InsideLoop(face.loops[k], u, v)) return false;
  }
  return true;
}

void Arrangement::MakeHoles() {
  std::vector<int> outlines;
  std::vector<int> regions;
  for (int f = 0; f < static_cast<int>(m_faces.size()); ++f) (m_faces[f].outline ? outlines : regions).push_back(f);
  if (outlines.empty() || regions.empty()) return;
  // Outlines by the cell of their first point, the cell sized for about one outline each.
  double umin = std::numeric_limits<double>::max(), umax = -umin, vmin = umin, vmax = -umin;
  for (int f : outlines) {
    umin = std::min(umin, m_faces[f].umin);
    umax = std::max(umax, m_faces[f].umax);
    vmin = std::min(vmin, m_faces[f].vmin);
    vmax = std::max(vmax, m_faces[f].vmax);
  }
  const double area = std::max(umax - umin, kTol) * std::max(vmax - vmin, kTol);
  // For example, 25 outlines spread over 10 by 10 give a cell of 2.
  const double cell = std::max(std::sqrt(area / static_cast<double>(outlines.size())), kTol);
  auto cellOf = [&](double u, double v) {
    return CellKey{CellIndex((u - umin) / cell), CellIndex((v - vmin) / cell)};
  };
  Grid grid;
  for (std::size_t k = 0; k < outlines.size(); ++k) {
    const Vertex& p = m_vertices[m_faces[outlines[k]].loops[0][0].from];
    grid[cellOf(p.u, p.v)].push_back(static_cast<int>(k));
  }
  std::vector<int> candidates;
  for (int r : regions) {
    Face& region = m_faces[r];
    // Only outlines whose first point lies in the region's box can lie inside it.
    const double ulo = std::max(region.umin, umin) - kTol, uhi = std::min(region.umax, umax) + kTol;
    const double vlo = std::max(region.vmin, vmin) - kTol, vhi = std::min(region.vmax, vmax) + kTol;
    if (ulo > uhi || vlo > vhi) continue;
    const CellKey lo = cellOf(ulo, vlo);
    const CellKey hi = cellOf(uhi, vhi);
    candidates.clear();
    for (int64_t i = lo.i; i <= hi.i; ++i) {
      for (int64_t j = lo.j; j <= hi.j; ++j) {
        auto it = grid.find({i, j});
        if (it != grid.end()) candidates.insert(candidates.end(), it->second.begin(), it->second.end());
      }
    }
    // Sorting brings the outlines back into the order in which they were traced, whatever cells
    // they fell into.
    std::sort(candidates.begin(), candidates.end());
    for (int k : candidates) {
      const Face& outline = m_faces[outlines[k]];
      if (outline.umin < region.umin - kTol || outline.umax > region.umax + kTol || outline.vmin < region.vmin - kTol ||
          outline.vmax > region.vmax + kTol) {
        continue;
      }
      const Vertex& first = m_vertices[outline.loops[0][0].from];
      // One point decides for the whole outline, as separate groups no longer cross after the
      // splitting. A region's own outline is turned away because none of its points lies strictly
      // inside the region, and an outline within an accepted hole is turned away by the hole test.
      if (!InsideFace(region, first.u, first.v)) continue;
      // Holes that lie within the new outline give way to it, so only the outermost ones remain.
      // Going backwards keeps the indices right while erasing, and stopping at 1 spares the outer
      // loop.
      for (std::size_t h = region.loops.size(); h-- > 1;) {
        const Vertex& holeStart = m_vertices[region.loops[h][0].from];
        if (InsideLoop(outline.loops[0], holeStart.u, holeStart.v)) region.loops.erase(region.loops.begin() + static_cast<std::ptrdiff_t>(h));
      }
      region.loops.push_back(outline.loops[0]);
    }
  }
}

// Levels spread inwards from the faces that border the open outside. With three nested squares the
// outer ring gets 1, the ring inside it 2 and the innermost square 3, so the middle one is dropped
// and the other two stay filled. Two squares side by side both get 1 and both stay.
void Arrangement::AssignLevelsAndDropEven() {
  // Which faces use each edge, and whether in their outer loop.
  struct EdgeUse {
    int face;
    bool outer;
  };
  std::unordered_map<int, std::vector<EdgeUse>> users;
  std::vector<int> alive;
  for (int f = 0; f < static_cast<int>(m_faces.size()); ++f) {
    if (!m_faces[f].alive) continue;
    alive.push_back(f);
    for (std::size_t l = 0; l < m_faces[f].loops.size(); ++l) {
      for (const Use& use : m_faces[f].loops[l]) users[use.edge].push_back({f, l == 0});
    }
  }
  std::vector<int> frontier;
  for (int f : alive) {
    for (const Use& use : m_faces[f].loops[0]) {
      const auto& list = users[use.edge];
      // The outlines are already dead at this point, so an edge with no other user has nothing
      // beyond it.
      if (std::all_of(list.begin(), list.end(), [&](const EdgeUse& u) { return u.face == f; })) {
        m_faces[f].level = 1;
        frontier.push_back(f);
        break;
      }
    }
  }
  // Level k: a face not yet levelled across one of whose outer edges lies a face of level k - 1.
  for (int level = 2; !frontier.empty(); ++level) {
    std::vector<int> next;
    for (int g : frontier) {
      for (const auto& loop : m_faces[g].loops) {
        for (const Use& use : loop) {
          for (const EdgeUse& u : users[use.edge]) {
            // Asking for an outer-loop use lets a step go sideways or inwards, but not from the
            // contents of a hole back to the face around it. Each face gets its level once, so the
            // frontier runs dry.
            if (u.face == g || !u.outer || m_faces[u.face].level != 0) continue;
            m_faces[u.face].level = level;
            next.push_back(u.face);
          }
        }
      }
    }
    frontier = std::move(next);
  }
  for (int f : alive) {
    if (m_faces[f].level != 0 && m_faces[f].level % 2 == 0) m_faces[f].alive = false;
  }
}

class TriangleCollector final : public kestor::geometry::Tesselator::Callback {
 public:
  explicit TriangleCollector(std::vector<CPoint3d>& out) : m_out(out) {}
  // The primitive type is not looked at; the vertices are gathered as a flat list, three to a
  // triangle.
  void Begin(unsigned int) override {}
  void Vertex(const double p[3]) override { m_out.emplace_back(p[0], p[1], p[2]); }

 private:
  std::vector<CPoint3d>& m_out;
};

void Arrangement::Triangulate(std::vector<CPoint3d>& out) const {
  kestor::geometry::Tesselator tesselator;
  for (const Face& face : m_faces) {
    if (!face.alive) continue;
    // Gathered for each face separately, so a face that fails to tessellate adds nothing and the
    // output stays in whole triangles.
    std::vector<CPoint3d> triangles;
    TriangleCollector collector(triangles);
    if (!tesselator.BeginPolygon(&collector)) continue;
    CVector3d n = face.normal;
    n.Normalize();
    tesselator.SetNormal(n.x, n.y, n.z);
    for (const auto& loop : face.loops) {
      tesselator.BeginContour();
      for (const Use& use : loop) tesselator.AddVertex(m_vertices[use.from].p);
      tesselator.EndContour();
    }
    if (tesselator.EndPolygon() && triangles.size() % 3 == 0) out.insert(out.end(), triangles.begin(), triangles.end());
  }
}

// Reports free ends, and also the points where an edge that bounds no kept face joins one. For a
// chain a-b-c with a free and c on a face, the first edge reports a and the second c, while b is
// left out. Points are added edge by edge, so one can appear more than once.
void Arrangement::CollectOpenEnds(std::vector<CPoint3d>& out) const {
  std::vector<int> faceCount(m_vertices.size(), 0);
  std::vector<char> bounds(m_edges.size(), 0);
  for (const Face& face : m_faces) {
    if (!face.alive) continue;
    for (const auto& loop : face.loops) {
      for (const Use& use : loop) {
        ++faceCount[use.from];
        bounds[use.edge] = 1;
      }
    }
  }
  for (int e = 0; e < static_cast<int>(m_edges.size()); ++e) {
    const Edge& edge = m_edges[e];
    if (!edge.alive) continue;
    const Vertex& s = m_vertices[edge.v[0]];
    const Vertex& t = m_vertices[edge.v[1]];
    bool startTaken = false;
    if (s.edges.size() == 1) {
      out.push_back(s.p);
      startTaken = true;
    }
    // The second test applies only when neither end is free, so a single edge hanging from a face
    // reports its free end alone.
    if (t.edges.size() == 1) {
      out.push_back(t.p);
    } else if (!startTaken && bounds[e] == 0) {
      if (faceCount[edge.v[0]] > 0) out.push_back(s.p);
      if (faceCount[edge.v[1]] > 0) out.push_back(t.p);
    }
  }
}

}  // namespace

bool CSliceFaceBuilder::Build(const CPlane3d& plane) {
  m_triangles.clear();
  m_openEnds.clear();
  Arrangement arrangement(plane, m_segments);
  // Two segments cannot enclose an area. Both result lists are left empty then, and the call still
  // counts as a success.
  if (arrangement.EdgeCount() <= 2) return true;
  arrangement.MakeFaces();
  arrangement.AssignLevelsAndDropEven();
  arrangement.Triangulate(m_triangles);
  arrangement.CollectOpenEnds(m_openEnds);
  return true;
}
