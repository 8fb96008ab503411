// Section cuts: closing the cut segments of a component into filled faces, and slicing a
// component of many boxes (six faces each) by its active plane, fills included. Both should grow
// linearly with what is cut.
#include "Component.h"
#include "Edge.h"
#include "Face.h"
#include "ModelContext.h"
#include "RenderingOptions.h"
#include "SectionPlane.h"
#include "SectionPlaneSlice.h"
#include "SliceFaceBuilder.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;

// Squares in a grid: each closes into one fill.
void BM_SliceFaceBuilder(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  // Rounded up so that every square has a cell: 100 squares give 10 columns, 1,000 give 32 with
  // the last row partly filled.
  const int side = static_cast<int>(std::ceil(std::sqrt(count)));
  for (auto _ : state) {
    CSliceFaceBuilder builder;
    for (int i = 0; i < count; ++i) {
      // A step of 2 for squares of side 1 leaves a gap of 1, so neighbours share no point and no
      // loop can join another. With 10 columns, square 13 starts at (6, 2).
      const double x = 2.0 * (i % side);
      const double y = 2.0 * (i / side);
      // The four segments run head to tail and the last ends where the first began, which is what
      // makes the outline closed.
      builder.AddShownSegment(x, y, 0, x + 1, y, 0);
      builder.AddShownSegment(x + 1, y, 0, x + 1, y + 1, 0);
      builder.AddShownSegment(x + 1, y + 1, 0, x, y + 1, 0);
      builder.AddShownSegment(x, y + 1, 0, x, y, 0);
    }
    // The plane z = 0, in which all the segments lie.
    builder.Build(CPlane3d(0, 0, 1, 0));
    benchmark::DoNotOptimize(builder.GetTriangles().data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SliceFaceBuilder)->RangeMultiplier(10)->Range(100, 10'000)->Complexity(benchmark::oN);

class Model final : public CModelContext {
 public:
  CMaterialManagerBase* GetMaterialManager() const override { return nullptr; }
  CLayerManagerBase* GetLayerManager() const override { return nullptr; }
  // Unlike the other getters this returns a real object, through which the fill setting of the
  // benchmark can be read.
  const IRenderingSettings* GetRenderingOptions() const override { return &options; }
  CComponentBase* GetRootComponent() const override { return root; }
  void AssignPersistentId(CEntity*) override {}

  CRenderingOptions options;
  CComponent* root = nullptr;
};

// Builds a unit cube from 8 vertices, with 12 edges that neighbouring faces share.
void AddBox(CComponent& component, double x, double y) {
  const CPoint3d p[8] = {{x, y, 0},     {x + 1, y, 0},     {x + 1, y + 1, 0}, {x, y + 1, 0},
                         {x, y, 1},     {x + 1, y, 1},     {x + 1, y + 1, 1}, {x, y + 1, 1}};
  // Corners run counter-clockwise seen from outside, so the plane taken from the first three faces
  // outwards: 0, 3, 2 gives the bottom a normal of (0, 0, -1).
  const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  CVertex* v[8];
  for (int i = 0; i < 8; ++i) v[i] = new CVertex(p[i]);
  std::vector<std::pair<std::pair<int, int>, CEdge*>> edges;
  auto edgeOf = [&](int a, int b) {
    // The lower index comes first, so the side 3 to 0 of one face and 0 to 3 of another find the
    // same edge. The linear search stays short, as a box has only 12 edges.
    const std::pair<int, int> key = std::minmax(a, b);
    for (auto& [k, e] : edges) {
      if (k == key) return e;
    }
    CEdge* e = new CEdge(v[key.first], v[key.second], false);
    edges.push_back({key, e});
    return e;
  };
  for (const auto& f : faces) {
    CEdge* ring[4];
    // The remainder closes the ring: the top face asks for 4-5, 5-6, 6-7 and 7-4.
    for (int i = 0; i < 4; ++i) ring[i] = edgeOf(f[i], f[(i + 1) % 4]);
    component.Add(new CFace(4, ring, CPlane3d::FromThreePoints(p[f[0]], p[f[1]], p[f[2]])));
  }
  // Edges are added from the list, not from the faces, so each goes in once although two faces use
  // it.
  for (auto& [k, e] : edges) component.Add(e);
}

void BM_SliceBoxes(benchmark::State& state) {
  const UndoRecordingSuspendScope noUndo;
  const auto count = static_cast<int>(state.range(0));
  const int side = static_cast<int>(std::ceil(std::sqrt(count)));
  Model model;
  model.options.SetSectionCutFilled(state.range(1) != 0);
  auto* root = new CComponent;
  model.root = root;
  root->SetModel(&model);
  for (int i = 0; i < count; ++i) AddBox(*root, 2.0 * (i % side), 2.0 * (i / side));
  auto* plane = new CSectionPlane;
  // The plane z = 0.5 passes halfway up every box, crossing its four side faces and missing the
  // bottom and top.
  plane->SetPlane(CPlane3d(0, 0, 1, -0.5));
  root->Add(plane);
  plane->Activate();
  for (auto _ : state) {
    const CSectionPlaneSlice* slice = plane->GetSlice(true);
    benchmark::DoNotOptimize(slice->GetTriangles().data());
  }
  state.counters["faces"] = 6.0 * count;
  // The content is erased while the local model it points to is still alive and recording is still
  // suspended.
  root->Erase();
}
// Second argument: cut faces filled (1) or lines only (0).
BENCHMARK(BM_SliceBoxes)
    ->ArgsProduct({{100, 1'000, 10'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
