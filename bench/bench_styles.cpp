// Loading a model reads its style manager: every style passes AddStyle, which makes a name taken
// ignoring case unique, so a file of many styles of one name must not try every taken number per
// style (the name index answers at once).
#include "Archive.h"
#include "MemFile.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "UndoRecording.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench_styles_detail {

using kestor::mfc::CArchive;
using kestor::mfc::CMemFile;
using kestor::utils::kestor_ustring;

// A manager record of `count` styles, all named "Style" (sameName) or each its own name; written
// field by field, since a manager would have made the names unique already.
std::vector<uint8_t> ManagerRecord(int64_t count, bool sameName) {
  UndoRecordingSuspendScope noUndo;
  std::vector<CPlmStyle*> styles;
  for (int64_t i = 0; i < count; ++i) {
    auto* style = new CPlmStyle;
    style->GetContent().SetName(sameName ? kestor_ustring("Style") : kestor_ustring(("Look " + std::to_string(i)).c_str()));
    styles.push_back(style);
  }
  CMemFile file(1 << 20);
  {
    CArchive ar(&file, CArchive::kStore);
    CPlmStyleManager empty;
    empty.CEntity::Serialize(ar);
    ar.WriteInt32(static_cast<uint32_t>(count));
    for (const CPlmStyle* style : styles) ar.WriteObject(style);
    ar.WriteObject(nullptr);
    ar.WriteObject(nullptr);
    ar.WriteBool(false);
    ar.Close();
  }
  for (CPlmStyle* style : styles) style->Erase();
  const auto length = static_cast<std::size_t>(file.GetLength());
  return std::vector<uint8_t>(file.GetBuffer(), file.GetBuffer() + length);
}

void ReadManager(benchmark::State& state, bool sameName) {
  UndoRecordingSuspendScope noUndo;
  const std::vector<uint8_t> bytes = ManagerRecord(state.range(0), sameName);
  for (auto _ : state) {
    CMemFile file(static_cast<uint32_t>(bytes.size()));
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.Seek(0, CMemFile::kBegin);
    CPlmStyleManager manager;
    {
      CArchive ar(&file, CArchive::kLoad);
      manager.Serialize(ar);
    }
    benchmark::DoNotOptimize(manager.GetCount());
    state.PauseTiming();
    manager.Clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// "Style", "Style1" ... "StyleN-1": each clash takes the next free number at once.
void BM_ReadStyleManagerOneName(benchmark::State& state) { ReadManager(state, true); }
BENCHMARK(BM_ReadStyleManagerOneName)->Arg(1'000)->Arg(16'000)->Unit(benchmark::kMillisecond);

// Distinct names: the cost of reading the styles themselves.
void BM_ReadStyleManagerDistinctNames(benchmark::State& state) { ReadManager(state, false); }
BENCHMARK(BM_ReadStyleManagerDistinctNames)->Arg(1'000)->Arg(16'000)->Unit(benchmark::kMillisecond);

}  // namespace bench_styles_detail
