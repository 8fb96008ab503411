// Annotations on the hot paths: the font manager's check recounts every font holder of a model in
// one pass, and section cuts clip every drawn triangle by the active planes.
#include "FontManager.h"
#include "ModelContext.h"
#include "PolygonClip.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;

// Holds undo recording suspended for a scope: the constructor keeps the earlier state in saved and
// the destructor hands it back, however the scope is left. Declared first in a function, it is
// destroyed last, so the other locals are torn down with recording still suspended.
struct NoUndo {
  NoUndo() { SaveAndSuspendUndoRecording(saved, true); }
  ~NoUndo() { RestoreUndoRecording(saved); }
  uint8_t saved = 0;
};

class Text final : public CEntity, public IFontHolder {
 public:
  explicit Text(CPdFont* font) : m_font(font) {}
  int32_t GetClassId() const override { return kClassText; }
  CPdFont* GetOwnFont() const override { return m_font; }

 private:
  // Not owned: the text only points at a font obtained from the manager and never deletes it.
  CPdFont* m_font;
};

class Component final : public IEntityContainer {
 public:
  class Iterator final : public IEntityIterator {
   public:
    explicit Iterator(const std::vector<CEntity*>& entities) : m_entities(entities) {}
    void Reset() override { m_at = 0; }
    bool Next(CEntity*& entity) override {
      if (m_at == m_entities.size()) return false;
      entity = m_entities[m_at++];
      return true;
    }

   private:
    // A reference to the component's own vector, not a copy, so the component must outlive the
    // iterator. The position is an index, which stays usable if the vector reallocates.
    const std::vector<CEntity*>& m_entities;
    std::size_t m_at = 0;
  };
  int32_t GetCount() const override { return static_cast<int32_t>(entities.size()); }
  bool IsEmpty() const override { return entities.empty(); }
  bool Contains(const CEntity*) const override { return false; }
  void Add(CEntity* e) override { entities.push_back(e); }
  bool Remove(CEntity*) override { return false; }
  void RemoveAll() override { entities.clear(); }
  CEntity* GetAt(uint32_t i) const override { return entities[i]; }
  IEntityIterator* NewIterator() override { return new Iterator(entities); }
  std::vector<CEntity*> entities;
};

// The smallest model the counting can walk: one component, returned whatever index is asked for,
// and style fonts taken from the manager's first three entries. These styles thus refer to fonts
// that texts use too.
class Model final : public IFontModel {
 public:
  CFontManager* GetFontManager() override { return &manager; }
  CTextStyle* GetTextStyle() override { return nullptr; }
  CPdFont* GetTextStyleFont() override { return manager.GetFont(0); }
  CPdFont* GetTextStyleSecondFont() override { return manager.GetFont(1); }
  CPdFont* GetDimensionStyleFont() override { return manager.GetFont(2); }
  int32_t GetComponentCount() override { return 1; }
  IEntityContainer* GetComponentAt(int32_t) override { return &root; }
  CFontManager manager;
  Component root;
};

// A million texts, each with one of twenty fonts of its own.
void BM_CountFontReferences(benchmark::State& state) {
  NoUndo noUndo;
  Model model;
  std::vector<CPdFont*> fonts;
  // The requests differ only in 8 + i, which runs from 8 to 27, so no two ask for the same font.
  for (int i = 0; i < 20; ++i) fonts.push_back(model.manager.FindOrCreateFont(u"Arial", false, false, 8 + i, 0, false, 1.0));
  std::vector<std::unique_ptr<Text>> texts;
  for (int64_t i = 0; i < state.range(0); ++i) {
    // Fonts are dealt out in turn: texts 0, 20 and 40 share the first one, and a million texts put
    // 50,000 on each font. The vector owns the texts, while the root receives bare pointers.
    texts.push_back(std::make_unique<Text>(fonts[static_cast<std::size_t>(i) % fonts.size()]));
    model.root.Add(texts.back().get());
  }
  for (auto _ : state) {
    // A new result for each pass, so counts from one pass cannot carry over into the next.
    CFontManager::FontCounts counts;
    CFontManager::CountFontReferences(model, CFontManager::kCountLevelCheck, counts);
    benchmark::DoNotOptimize(counts);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  model.manager.RemoveAll();
}
BENCHMARK(BM_CountFontReferences)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Triangles of a grid, half of them crossing the plane.
void BM_ClipTrianglesByPlane(benchmark::State& state) {
  std::vector<CPoint3d> triangles;
  const auto n = static_cast<int>(state.range(0));
  for (int i = 0; i < n; ++i) {
    const double x = i % 1000;
    // Integer division gives each run of 1000 triangles one z, cycling through -1, 0 and 1. For i
    // = 1500, x is 500 and z is 0, so the corners lie at 0, 0.5 and -0.5 and straddle the plane z
    // = 0. Runs at -1 or 1 stay wholly on one side, since the offsets reach only half a unit.
    const double z = (i / 1000) % 3 - 1.0;
    triangles.insert(triangles.end(), {{x, 0, z}, {x + 1, 0, z + 0.5}, {x, 1, z - 0.5}});
  }
  const CPlane3d plane(0, 0, 1, 0);
  std::vector<CPoint3d> out;
  for (auto _ : state) {
    // Clearing keeps the vector's capacity, so later passes can reuse the room taken by the first
    // instead of timing its growth again.
    out.clear();
    ClipTrianglesByPlane(triangles, plane, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClipTrianglesByPlane)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
