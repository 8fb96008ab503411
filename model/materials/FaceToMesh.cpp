/*
 * Collects the triangles of a tesselated face into a polygon mesh supplied by the caller. The
 * constructors reserve room and prepare the texture helper; Begin and Vertex then take the vertex
 * stream, three vertices to a triangle. A point new to the mesh gets the texture coordinates and
 * normal that the mesh flags ask for. NormalAt prefers the component's smoothed vertex normals,
 * found through the corner index, and falls back to the face normal.
 */
#include "FaceToMesh.h"

#include "ComponentBase.h"
#include "EdgeUse.h"
#include "Face.h"
#include "FaceProjection.h"
#include "Loop.h"
#include "Tolerance.h"
#include "Vertex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

using kestor::geometry::CPoint3d;
using kestor::geometry::CPolygonMesh;
using kestor::geometry::CVector3d;
using kestor::geometry::LengthTolerance;
using kestor::geometry::LengthToleranceSquared;

// The face's edge uses by the position of their start vertices: the first use (in loop order)
// within the tolerance of a point. Small faces are scanned; large ones are looked up in cells twice
// the tolerance wide, so that finding the corners of every point of a face stays linear.
class CFaceToMesh::CornerIndex {
 public:
  explicit CornerIndex(const CFace& face) {
    for (int32_t i = 0; i < face.GetNumLoops(); ++i) {
      const CLoop* loop = face.GetLoop(i);
      if (loop == nullptr) continue;
      loop->ForEachEdgeUse([&](CEdgeUse* use) {
        if (const CVertex* start = use->GetStartVertex()) m_corners.push_back({start->GetPosition(), use});
        return true;
      });
    }
    // Find repeats this size test, so both must use the same limit: up to 16 corners no cells
    // exist and the list is scanned.
    if (m_corners.size() <= kScanned) return;
    m_cells.reserve(m_corners.size());
    for (std::size_t k = 0; k < m_corners.size(); ++k) {
      int64_t c[3];
      if (Cell(m_corners[k].position, 0.0, c)) m_cells[Key(c[0], c[1], c[2])].push_back(static_cast<int32_t>(k));
    }
  }

  const CEdgeUse* Find(const CPoint3d& p) const {
    if (m_corners.size() <= kScanned) {
      for (const Corner& corner : m_corners) {
        if (Near(corner.position, p)) return corner.use;
      }
      return nullptr;
    }
    int64_t low[3], high[3];
    // The search box is as wide as one cell, so it touches about two cells per axis. With
    // tolerance t, x = 0.5t gives floor(-0.25) = -1 and floor(0.75) = 0.
    if (!Cell(p, -LengthTolerance, low) || !Cell(p, LengthTolerance, high)) return nullptr;
    int32_t best = std::numeric_limits<int32_t>::max();
    for (int64_t x = low[0]; x <= high[0]; ++x) {
      for (int64_t y = low[1]; y <= high[1]; ++y) {
        for (int64_t z = low[2]; z <= high[2]; ++z) {
          const auto it = m_cells.find(Key(x, y, z));
          if (it == m_cells.end()) continue;
          for (int32_t k : it->second) {
            // The smallest index wins, which is the first use in loop order, the same answer the
            // scan gives.
            if (k < best && Near(m_corners[static_cast<std::size_t>(k)].position, p)) best = k;
          }
        }
      }
    }
    return best == std::numeric_limits<int32_t>::max() ? nullptr : m_corners[static_cast<std::size_t>(best)].use;
  }

 private:
  static constexpr std::size_t kScanned = 16;
  static constexpr double kCell = 2.0 * LengthTolerance;

  struct Corner {
    CPoint3d position;
    const CEdgeUse* use;
  };

  static bool Near(const CPoint3d& a, const CPoint3d& b) { return (a - b).LengthSquared() <= LengthToleranceSquared; }
  // False for coordinates no cell holds (not finite or beyond 64-bit cells).
  static bool Cell(const CPoint3d& p, double offset, int64_t out[3]) {
    const double v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      // Rounding down keeps cells equally wide across zero: -0.3 goes to cell -1, where a plain
      // cast would put it in cell 0 beside 0.3.
      const double c = std::floor((v[i] + offset) / kCell);
      // The negated comparison also rejects NaN, and the limit keeps the cast below within the
      // range of int64_t.
      if (!(std::fabs(c) < 4e18)) return false;
      out[i] = static_cast<int64_t>(c);
    }
    return true;
  }
  static uint64_t Key(int64_t x, int64_t y, int64_t z) {
    // Cells that share a key only share a list; every candidate is compared exactly.
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<uint64_t>(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return h;
  }

  std::vector<Corner> m_corners;
  std::unordered_map<uint64_t, std::vector<int32_t>> m_cells;
};

CFaceToMesh::CFaceToMesh(const CFace* face, CPolygonMesh& mesh, const TextureWriter* writer, int32_t textureIndex)
    : CFaceTesselator(face), m_mesh(mesh) {
  SizeMesh();
  // The helper is prepared from the flags as they are now, while Vertex reads them again later, so
  // the mesh flags have to be set before construction.
  m_helper.Setup(face, (mesh.Flags() & CPolygonMesh::kFrontTextureCoords) != 0,
                 (mesh.Flags() & CPolygonMesh::kBackTextureCoords) != 0, writer, textureIndex);
}

CFaceToMesh::CFaceToMesh(const CFace* face, CPolygonMesh& mesh, const UVHelper& helper)
    : CFaceTesselator(face), m_mesh(mesh), m_helper(helper) {
  SizeMesh();
}

CFaceToMesh::CFaceToMesh(const CFace* face, CPolygonMesh& mesh, const CMaterial* fallback)
    : CFaceTesselator(face), m_mesh(mesh) {
  SizeMesh();
  m_helper.SetupWithFallback(face, (mesh.Flags() & CPolygonMesh::kFrontTextureCoords) != 0,
                             (mesh.Flags() & CPolygonMesh::kBackTextureCoords) != 0, fallback);
}

CFaceToMesh::~CFaceToMesh() = default;

void CFaceToMesh::SizeMesh() {
  if (m_face == nullptr) return;
  const int32_t vertices = std::max(0, m_face->GetNumVertices());
  // A face with V vertices and L loops splits into V + 2L - 4 triangles: a square gives 4 + 2 - 4
  // = 2, a square with a square hole 8 + 4 - 4 = 8. An empty face gives -4, clamped to 0.
  const int64_t triangles = int64_t{vertices} + 2 * int64_t{m_face->GetNumLoops()} - 4;
  m_mesh.Allocate(vertices, static_cast<int>(std::clamp<int64_t>(triangles, 0, std::numeric_limits<int>::max())));
}

void CFaceToMesh::Begin(unsigned int) { m_pendingCount = 0; }

void CFaceToMesh::Vertex(const double point[3]) {
  const CPoint3d p(point[0], point[1], point[2]);
  const int before = m_mesh.PointCount();
  const int index = m_mesh.AddPoint(p);
  // The sign carries the edge flag: with m_edgeFlag off, index 7 is passed on as -7.
  m_pending[m_pendingCount++] = m_edgeFlag ? index : -index;
  // Each three vertices close a triangle whatever Begin was told, so strips or fans must not
  // arrive here.
  if (m_pendingCount == 3) {
    m_mesh.AddPolygon(3, m_pending);
    m_pendingCount = 0;
  }
  if (m_mesh.PointCount() == before) return;  // shared: set when it first arrived
  const int flags = m_mesh.Flags();
  if (flags & CPolygonMesh::kFrontTextureCoords) m_mesh.SetFrontSTQ(index, m_helper.GetFrontUVQ(p));
  if (flags & CPolygonMesh::kBackTextureCoords) m_mesh.SetBackSTQ(index, m_helper.GetBackUVQ(p));
  if (flags & CPolygonMesh::kNormals) m_mesh.SetNormal(index, kestor::geometry::CUnitVector3d(NormalAt(p)));
}

CVector3d CFaceToMesh::NormalAt(const CPoint3d& point) {
  if (m_face == nullptr) return CVector3d(0.0, 0.0, 1.0);
  const CVector3d normal = m_face->GetNormal();
  // The lookup runs once and a null result is remembered too. The corner index is built only when
  // there are normals, so the null test below also covers m_corners.
  if (!m_normalsLooked) {
    m_normalsLooked = true;
    auto* component = dynamic_cast<CComponentBase*>(m_face->GetParentComponent());
    m_normals = component != nullptr ? component->GetVertexNormals() : nullptr;
    if (m_normals != nullptr) m_corners = std::make_unique<CornerIndex>(*m_face);
  }
  if (m_normals == nullptr) return normal;
  const CEdgeUse* use = m_corners->Find(point);
  if (use == nullptr) return normal;
  // The zero default marks a corner without a smoothed normal; its length fails the test below and
  // the face normal is used.
  const CVector3d smoothed = m_normals->GetVertexNormal(*use, CVector3d());
  return smoothed.LengthSquared() > 0.0 ? smoothed : normal;
}
