#pragma once
// A quad-grid component written to and read from a component archive, for the benchmarks that
// measure the archive and what runs beside it.

#include "Archive.h"
#include "Component.h"
#include "Curve.h"
#include "File.h"
#include "FileFormatVersion.h"
#include "LayerManager.h"
#include "QuadGrid.h"
#include "UndoRecording.h"
#include "VersionMap.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace grid_archive_bench {

// Millions of objects are freed between iterations: keep the memory mapped, so that every
// iteration meets the allocator in the same state instead of faulting the pages in again.
inline const int g_keepMemoryMapped = [] {
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return 0;
}();

// The folder both kinds of file are written to: $PD_BENCH_DIR, else the system's temporary folder.
inline std::filesystem::path BenchFolder() {
  const char* chosen = std::getenv("PD_BENCH_DIR");
  return chosen != nullptr ? std::filesystem::path(chosen) : std::filesystem::temp_directory_path();
}

inline std::u16string U16(const std::filesystem::path& path) {
  const std::string text = path.string();
  return std::u16string(text.begin(), text.end());
}

struct Erased {
  void operator()(CComponent* component) const {
    UndoRecordingSuspendScope suspend;
    component->Erase();
  }
};
using ComponentPtr = std::unique_ptr<CComponent, Erased>;

inline ComponentPtr GridComponent(int64_t n) {
  // The component finds the layer manager's record, and an edge the curve's, by its class name;
  // naming the classes links them, as the shared library does.
  benchmark::DoNotOptimize(&CLayerManager::s_runtimeClass);
  benchmark::DoNotOptimize(&CCurve::s_runtimeClass);
  QuadGrid grid(n);
  grid.Build(n);
  ComponentPtr root(new CComponent);
  for (CEdge* edge : grid.edges) root->Add(edge);
  for (CFace* face : grid.faces) root->Add(face);
  grid.Release();
  return root;
}

[[gnu::noinline]] inline void WriteArchive(const CComponent& root, const std::filesystem::path& path, int32_t target) {
  kestor::mfc::FileFormatVersionScope version(target);
  kestor::mfc::CFile file;
  const std::u16string name = U16(path);
  if (!file.Open(name.c_str(), kestor::mfc::CFile::kModeCreate | kestor::mfc::CFile::kModeWrite)) throw std::runtime_error("cannot create");
  kestor::mfc::CArchive archive(&file, kestor::mfc::CArchive::kStore, kestor::mfc::CArchive::kModelFileBufferSize);
  // As a model's save: nothing asks which object got which index.
  archive.SetStoredEntriesKept(false);
  archive.WriteObject(&root);
  archive.Close();
  file.Close();
}

[[gnu::noinline]] inline ComponentPtr ReadArchive(const std::filesystem::path& path, int32_t target) {
  auto* map = new kestor::mfc::CVersionMap;
  for (const auto& [className, classVersion] : kestor::mfc::GetRegisteredVersionMap(target)->GetEntries()) {
    map->SetVersion(className, classVersion);
  }
  kestor::mfc::CurrentVersionMapScope scope(map);
  kestor::mfc::CFile file;
  const std::u16string name = U16(path);
  if (!file.Open(name.c_str(), kestor::mfc::CFile::kModeRead)) throw std::runtime_error("cannot open");
  kestor::mfc::CArchive archive(&file, kestor::mfc::CArchive::kLoad, kestor::mfc::CArchive::kModelFileBufferSize);
  ComponentPtr root(static_cast<CComponent*>(archive.ReadObject(&CComponent::s_runtimeClass)));
  archive.Close();
  return root;
}

}  // namespace grid_archive_bench
