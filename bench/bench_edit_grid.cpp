// Moving and erasing every face of an n x n quad grid in a model: the move with the auto-fold
// around it inside a recording operation, and the erasure of faces whose inner edges are soft
// (those go with them).

#include "Component.h"
#include "Edge.h"
#include "EntitySet.h"
#include "EraseController.h"
#include "Face.h"
#include "GrowthRuns.h"
#include "PlandrixModel.h"
#include "QuadGrid.h"
#include "TransformEntities.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "Vector3d.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace bench_edit_grid_detail {

using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;

// A model whose root holds the grid; the faces are the set to edit.
struct GridModel {
  explicit GridModel(int64_t n, bool softInner) {
    UndoRecordingSuspendScope quiet;
    SetActiveModel(model.get());
    root = dynamic_cast<CComponent*>(model->GetRootComponent());
    QuadGrid grid(n);
    grid.Build(n);
    for (CEdge* edge : grid.edges) {
      if (softInner && edge->GetNumFaces() == 2) edge->SetSoft(true);
      root->AddEntity(edge);
    }
    for (CFace* face : grid.faces) {
      root->AddEntity(face);
      faces.Insert(face);
    }
    grid.Release();
  }
  ~GridModel() {
    UndoRecordingSuspendScope quiet;
    SetActiveModel(nullptr);
    model.reset();
  }
  size_t Count(int32_t classId) const {
    size_t count = 0;
    for (CDrawingElement* element : EntitySlots(root->GetEntities())) {
      if (element != OrderedSet<CDrawingElement*>::Marker() && element->GetClassId() == classId) ++count;
    }
    return count;
  }

  std::unique_ptr<CPlandrixModel> model = std::make_unique<CPlandrixModel>(false);
  CComponent* root = nullptr;
  CEntitySet faces;
};

int64_t Side(const benchmark::State& state) {
  return static_cast<int64_t>(std::llround(std::sqrt(static_cast<double>(state.range(0)))));
}

void BM_TransformGrid(benchmark::State& state) {
  const int64_t n = Side(state);
  const CTransformation3d shift = CTransformation3d::Translation(CVector3d(0.5, 0.25, 2));
  size_t faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto grid = std::make_unique<GridModel>(n, false);
    CUndoManager* undo = grid->model->GetUndoManager();
    uint8_t saved = 0;
    SaveAndEnableUndoRecording(saved);
    undo->Start(86, u"Move", false, false);
    state.ResumeTiming();
    benchmark::DoNotOptimize(TransformEntities(grid->root, grid->faces, shift, nullptr));
    state.PauseTiming();
    undo->Commit(0, false);
    RestoreDisabledUndoRecording(saved);
    faces = grid->Count(kClassFace);
    grid.reset();
    state.ResumeTiming();
  }
  state.counters["faces"] = static_cast<double>(faces);
}

void BM_EraseGrid(benchmark::State& state) {
  const int64_t n = Side(state);
  size_t edgesLeft = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto grid = std::make_unique<GridModel>(n, true);
    state.ResumeTiming();
    {
      UndoRecordingSuspendScope quiet;
      CEraseController controller;
      EraseEntities(&controller, grid->faces, grid->model.get());
    }
    state.PauseTiming();
    edgesLeft = grid->Count(kClassEdge);
    grid.reset();
    state.ResumeTiming();
  }
  // The hard rim stays, its straight runs joined into the four sides.
  state.counters["edges_left"] = static_cast<double>(edgesLeft);
}

BENCHMARK(BM_TransformGrid)->Apply(QuarterAndMillionFaces);
BENCHMARK(BM_EraseGrid)->Apply(QuarterAndMillionFaces);

}  // namespace bench_edit_grid_detail
