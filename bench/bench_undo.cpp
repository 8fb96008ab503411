// Undo on a large edit: one operation that changes every vertex of a model of a million
// vertices, committed, undone and redone; and what one recorded change holds in memory.
#include "Entity.h"
#include "Point3d.h"
#include "UndoManager.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <vector>

namespace {

using kestor::geometry::CPoint3d;

// An entity of a vertex's size: the entity part, a position and its edge list (a pointer and
// two 16-bit counts).
class PointEntity : public CEntity {
 public:
  PointEntity() = default;
  PointEntity(const PointEntity& other) = default;
  CEntity* Clone() const override { return new PointEntity(*this); }
  void CopyFrom(CEntity& other) override {
    CEntity::CopyFrom(other);
    std::swap(m_position, static_cast<PointEntity&>(other).m_position);
  }
  void Move(double dx) {
    SetChanged();
    m_position = CPoint3d(m_position.x + dx, m_position.y, m_position.z);
  }

 private:
  CPoint3d m_position;
  void* m_edges = nullptr;
  uint16_t m_edgeCount = 0;
  uint16_t m_edgeCapacity = 0;
};

std::size_t HeapInUse() { return mallinfo2().uordblks; }

// Every vertex moved in one operation; the heap the operation holds per vertex as a counter.
void BM_UndoMoveEveryVertex(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::unique_ptr<PointEntity>> vertices;
  {
    UndoRecordingSuspendScope quiet;
    for (std::size_t i = 0; i < count; ++i) vertices.push_back(std::make_unique<PointEntity>());
  }
  CUndoManager manager(nullptr, 100);
  SetCurrentUndoManager(&manager);
  double bytesPerChange = 0;
  for (auto _ : state) {
    const std::size_t before = HeapInUse();
    manager.Start(7, u"Move", false, false);
    for (auto& vertex : vertices) vertex->Move(1.0);
    manager.Commit(0, false);
    bytesPerChange = static_cast<double>(HeapInUse() - before) / static_cast<double>(count);
    manager.Undo(true);
    manager.Redo();
    state.PauseTiming();
    manager.ClearUndoStack();
    state.ResumeTiming();
  }
  SetCurrentUndoManager(nullptr);
  state.counters["bytes_per_change"] = bytesPerChange;
  state.counters["sizeof_entity"] = static_cast<double>(sizeof(PointEntity));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UndoMoveEveryVertex)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
