// Faces into triangles: a grid of quads meshed one face after another into one mesh with texture
// coordinates (linear in faces), single faces of many corners (a round face: n log n) and a comb
// whose teeth line up across the sweep (the tessellator's worst shape, growing with the teeth).
#include "Face.h"
#include "FaceToMesh.h"
#include "Material.h"
#include "QuadGrid.h"
#include "TextureWriter.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using kestor::geometry::CPoint3d;
using kestor::geometry::CPolygonMesh;

// Counts the triangles.
class CountTriangles final : public CFaceTesselator {
 public:
  using CFaceTesselator::CFaceTesselator;
  void Begin(unsigned int) override {}
  void Vertex(const double*) override { ++vertices; }
  // Holds emitted vertices, not triangles: Vertex adds one per call and nothing divides the total.
  int64_t vertices = 0;
};

// Owns one face and its edges. Keep it a single object: each run of the destructor erases the same
// pointers, so a copy would erase them twice.
struct RingFace {
  std::vector<CVertex*> vertices;
  std::vector<CEdge*> edges;
  CFace* face = nullptr;

  explicit RingFace(const std::vector<CPoint3d>& points) {
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
    // The modulo closes the ring: with four points the last edge joins point 3 to point 0, so
    // callers must not repeat the first point.
    for (size_t i = 0; i < vertices.size(); ++i) edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % vertices.size()], false));
    // The plane is fixed at z = 0 facing +z, so the points must lie in it; both callers pass z as
    // 0.
    face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), kestor::geometry::CPlane3d(0, 0, 1, 0));
  }
  ~RingFace() {
    // The face goes first, while the edges it was built from still exist.
    face->Erase();
    for (CEdge* edge : edges) edge->Erase();
  }
};

void BM_FaceToMeshGrid(benchmark::State& state) {
  // Declared before the grid and therefore destroyed after it, so undo recording is still
  // suspended while the grid is torn down.
  UndoRecordingSuspendScope suspend;
  const int64_t n = state.range(0);
  QuadGrid grid(n);
  grid.Build(n);
  for (auto _ : state) {
    // One mesh takes all the faces of an iteration and the next iteration starts an empty one, so
    // its growth is part of the time.
    CPolygonMesh mesh(CPolygonMesh::kFrontTextureCoords | CPolygonMesh::kNormals);
    for (CFace* face : grid.faces) {
      CFaceToMesh toMesh(face, mesh, nullptr, 0);
      toMesh.Tesselate(nullptr, false, false);
    }
    benchmark::DoNotOptimize(mesh.PolygonCount());
  }
  state.SetItemsProcessed(state.iterations() * n * n);
  // The fit is over faces, not the grid's side: 64, 256 and 512 stand for 4,096, 65,536 and
  // 262,144.
  state.SetComplexityN(n * n);
}
BENCHMARK(BM_FaceToMeshGrid)->Arg(64)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->Complexity();

void BM_TesselateRoundFace(benchmark::State& state) {
  UndoRecordingSuspendScope suspend;
  const int64_t n = state.range(0);
  std::vector<CPoint3d> points;
  for (int64_t k = 0; k < n; ++k) {
    // k stops short of n, so the full turn never repeats the first point.
    const double a = 6.283185307179586 * static_cast<double>(k) / static_cast<double>(n);
    points.emplace_back(1000 * std::cos(a), 1000 * std::sin(a), 0);
  }
  RingFace ring(points);
  for (auto _ : state) {
    // A new counter per iteration starts again from zero; the ring itself is built once, outside
    // the timing.
    CountTriangles out(ring.face);
    out.Tesselate(nullptr, false, false);
    benchmark::DoNotOptimize(out.vertices);
  }
  state.SetComplexityN(n);
}
BENCHMARK(BM_TesselateRoundFace)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

// Teeth along y pointing in +x: every sweep position crosses all of them.
void BM_TesselateComb(benchmark::State& state) {
  UndoRecordingSuspendScope suspend;
  const int64_t teeth = state.range(0);
  std::vector<CPoint3d> points = {CPoint3d(0, 0, 0)};
  // Each tooth adds four corners: out at x = 100, up by 1, back to x = 1, up by 1 again. The strip
  // from x = 0 to 1 joins the teeth into one outline. Two teeth give 2 * 4 + 2 = 10 corners.
  for (int64_t i = 0; i < teeth; ++i) {
    const double y = 2.0 * static_cast<double>(i);
    points.emplace_back(100, y, 0);
    points.emplace_back(100, y + 1, 0);
    points.emplace_back(1, y + 1, 0);
    points.emplace_back(1, y + 2, 0);
  }
  points.emplace_back(0, 2.0 * static_cast<double>(teeth), 0);
  RingFace ring(points);
  for (auto _ : state) {
    CountTriangles out(ring.face);
    out.Tesselate(nullptr, false, false);
    benchmark::DoNotOptimize(out.vertices);
  }
  // Measured in teeth; the corner count is 4 * teeth + 2, so the fitted growth is the same for
  // either.
  state.SetComplexityN(teeth);
}
BENCHMARK(BM_TesselateComb)->RangeMultiplier(10)->Range(100, 10000)->Unit(benchmark::kMillisecond)->Complexity();

// Registering every face of a large model with a few textures.
void BM_TextureWriterLoadFaces(benchmark::State& state) {
  UndoRecordingSuspendScope suspend;
  const int64_t n = state.range(0);
  QuadGrid grid(n);
  grid.Build(n);
  std::vector<std::unique_ptr<CMaterial>> materials;
  for (int k = 0; k < 8; ++k) {
    materials.push_back(std::make_unique<CMaterial>());
    materials.back()->SetTexture(new CTexture(kestor::utils::kestor_ustring(u"t.png"), nullptr, 1, 1));
  }
  // Materials are dealt out in turn, so face 9 gets material 1 and consecutive faces in the list
  // always differ in material.
  for (size_t i = 0; i < grid.faces.size(); ++i) grid.faces[i]->SetMaterial(materials[i % materials.size()].get());
  for (auto _ : state) {
    TextureWriter writer;
    for (CFace* face : grid.faces) benchmark::DoNotOptimize(writer.LoadFace(face, true));
  }
  // The materials are declared after the grid and so are destroyed before it. Without this the
  // faces would be left pointing at destroyed materials while the grid is torn down.
  for (CFace* face : grid.faces) face->SetMaterial(nullptr);
  state.SetItemsProcessed(state.iterations() * n * n);
  state.SetComplexityN(n * n);
}
BENCHMARK(BM_TextureWriterLoadFaces)->Arg(256)->Arg(512)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
