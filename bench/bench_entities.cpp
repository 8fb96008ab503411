// Entities on the main road of a conversion: every entity of a model is created once on load,
// every attribute dictionary is read and written, and every edit marks its entity changed.
#include "Archive.h"
#include "Attribute.h"
#include "Entity.h"
#include "FileFormatVersion.h"
#include "MemFile.h"
#include "TypedValue.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using kestor::mfc::CArchive;
using kestor::mfc::CMemFile;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// Recording is off while a model loads or converts; nothing is kept for undo.
struct NoUndo {
  // Each benchmark declares its NoUndo first, so it is destroyed last and the final erases still
  // run with recording suspended.
  NoUndo() { SaveAndSuspendUndoRecording(saved, true); }
  ~NoUndo() { RestoreUndoRecording(saved); }
  uint8_t saved = 0;
};

void BM_CreateAndEraseEntities(benchmark::State& state) {
  NoUndo noUndo;
  std::vector<CEntity*> entities(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The loop variable is a reference, so every pass refills the same slots, and the whole batch
    // is alive before the first erase.
    for (CEntity*& entity : entities) entity = new CEntity;
    for (CEntity* entity : entities) entity->Erase();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateAndEraseEntities)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_DictionarySetValue(benchmark::State& state) {
  NoUndo noUndo;
  std::vector<kestor_ustring> keys;
  // The keys are converted ahead of the loop, so the timing covers SetValue alone.
  for (int i = 0; i < 16; ++i) keys.push_back(kestor_ustring::FromUtf8(("key " + std::to_string(i)).c_str()));
  auto* dictionary = new CAttributeNamed(kestor_ustring(u"dictionary"));
  const CTypedValue value(2.5);
  for (auto _ : state) {
    // The dictionary outlives the passes: from the second one on, every key has been set before.
    for (const kestor_ustring& key : keys) dictionary->SetValue(key, value);
  }
  dictionary->Erase();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(BM_DictionarySetValue);

// Entities with a container of one dictionary of eight values each, written and read back.
std::vector<CEntity*> MakeEntitiesWithDictionaries(int64_t count) {
  std::vector<CEntity*> entities;
  for (int64_t i = 0; i < count; ++i) {
    auto* entity = new CEntity;
    auto* dictionary = new CAttributeNamed(kestor_ustring(u"info"));
    for (int k = 0; k < 8; ++k) {
      // Even k stores the entity's index as a double, odd k a text: entity 5 gets 5.0 under "value
      // 0" and "text" under "value 1".
      dictionary->SetValue(kestor_ustring::FromUtf8(("value " + std::to_string(k)).c_str()),
                           k % 2 == 0 ? CTypedValue(static_cast<double>(i)) : CTypedValue::FromUtf8("text"));
    }
    entity->AddAttribute(dictionary);
    entities.push_back(entity);
  }
  return entities;
}

uint64_t WriteEntities(CMemFile& file, const std::vector<CEntity*>& entities) {
  kestor::mfc::FileFormatVersionScope target(19000);
  // Rewinding makes each call overwrite the previous pass, so the position returned is the size of
  // one pass.
  file.Seek(0, CMemFile::kBegin);
  CArchive ar(&file, CArchive::kStore);
  for (const CEntity* entity : entities) ar.WriteObject(entity);
  // Closing flushes what the archive still buffers; a position taken earlier could fall short.
  ar.Close();
  return file.GetPosition();
}

void BM_WriteEntityDictionaries(benchmark::State& state) {
  NoUndo noUndo;
  const std::vector<CEntity*> entities = MakeEntitiesWithDictionaries(state.range(0));
  CMemFile file(16 << 20);
  // This untimed write yields the byte count and has the file at full length before timing starts.
  const uint64_t bytes = WriteEntities(file, entities);
  for (auto _ : state) WriteEntities(file, entities);
  for (CEntity* entity : entities) entity->Erase();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteEntityDictionaries)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_ReadEntityDictionaries(benchmark::State& state) {
  NoUndo noUndo;
  CMemFile file(16 << 20);
  uint64_t bytes = 0;
  {
    // The sources are erased before timing, leaving only their bytes in the file.
    const std::vector<CEntity*> entities = MakeEntitiesWithDictionaries(state.range(0));
    bytes = WriteEntities(file, entities);
    for (CEntity* entity : entities) entity->Erase();
  }
  std::vector<CEntity*> read;
  read.reserve(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    file.Seek(0, CMemFile::kBegin);
    {
      // A new archive for each pass starts with no record of objects already loaded, and the block
      // ends it before the timer pauses.
      CArchive ar(&file, CArchive::kLoad);
      // The file holds no entity count, so this loop must read exactly as many as were written.
      for (int64_t i = 0; i < state.range(0); ++i) {
        read.push_back(static_cast<CEntity*>(ar.ReadObject(&CEntity::s_runtimeClass)));
      }
    }
    state.PauseTiming();
    for (CEntity* entity : read) entity->Erase();
    // Without clearing, the next pass would erase these entities again; the reserved capacity
    // stays.
    read.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadEntityDictionaries)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
