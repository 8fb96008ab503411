#include "ValidityRun.h"

#include "Entity.h"
#include "Vertex.h"

namespace validity_run_detail {

constexpr uint32_t kLastMark = (1u << kValidityRunMarkBits) - 1;

struct Run {
  bool open = false;
  int32_t mode = -1;
  const ValidityCache* cache = nullptr;
  uint64_t changes = 0;
  uint64_t edgeLists = 0;
  // A check's answer also depends on the results cached for what it reaches; the cache only
  // grows within a run, so an unchanged size means unchanged entries.
  size_t cachedResults = 0;
  // 0 once the marks ran out. Kept after the run closes: while no entity took it, the next
  // start uses it again.
  uint32_t mark = 0;
  bool markTaken = false;
};

Run& TheRun() {
  static Run run;
  return run;
}

// The last mark handed out in this process.
uint32_t g_lastMark = 0;

bool Matches(const Run& run, int32_t mode, const ValidityCache* cache) {
  return run.open && run.mode == mode && run.cache == cache;
}

// Anything changed since the mark was taken (an entity, a vertex's edge list, a result cached):
// the entities holding it are no longer known valid.
bool Unchanged(const Run& run) {
  return run.changes == GetEntityChangeGeneration() && run.edgeLists == VertexEdgeListGeneration() &&
         run.cachedResults == run.cache->size();
}

void Restart(Run& run) {
  if (run.markTaken || run.mark == 0) {
    run.mark = g_lastMark < kLastMark ? ++g_lastMark : 0;
    run.markTaken = false;
  }
  run.changes = GetEntityChangeGeneration();
  run.edgeLists = VertexEdgeListGeneration();
  run.cachedResults = run.cache->size();
}

uint32_t Current(const Run& run) { return Unchanged(run) ? run.mark : 0; }

uint32_t ToKeep(Run& run) {
  if (!Unchanged(run)) Restart(run);
  run.markTaken = run.markTaken || run.mark != 0;
  return run.mark;
}

}  // namespace validity_run_detail

ValidityRunScope::ValidityRunScope(int32_t mode, const ValidityCache* cache) {
  validity_run_detail::Run& run = validity_run_detail::TheRun();
  if (run.open || mode == kValidityRepair || cache == nullptr) return;
  run.open = true;
  run.mode = mode;
  run.cache = cache;
  // Entities may still hold the mark of an earlier run: a new one, unless none took it.
  validity_run_detail::Restart(run);
  m_opened = true;
}

ValidityRunScope::~ValidityRunScope() {
  if (!m_opened) return;
  validity_run_detail::Run& run = validity_run_detail::TheRun();
  run.open = false;
  run.cache = nullptr;
}

uint32_t CurrentValidityRunMark(int32_t mode, const ValidityCache* cache) {
  const validity_run_detail::Run& run = validity_run_detail::TheRun();
  return validity_run_detail::Matches(run, mode, cache) ? validity_run_detail::Current(run) : 0;
}

uint32_t ValidityRunMarkToKeep(int32_t mode, const ValidityCache* cache) {
  validity_run_detail::Run& run = validity_run_detail::TheRun();
  return validity_run_detail::Matches(run, mode, cache) ? validity_run_detail::ToKeep(run) : 0;
}

uint32_t CurrentUncachedValidityRunMark(int32_t mode) {
  const validity_run_detail::Run& run = validity_run_detail::TheRun();
  return validity_run_detail::Matches(run, mode, run.cache) ? validity_run_detail::Current(run) : 0;
}

uint32_t UncachedValidityRunMarkToKeep(int32_t mode) {
  validity_run_detail::Run& run = validity_run_detail::TheRun();
  return validity_run_detail::Matches(run, mode, run.cache) ? validity_run_detail::ToKeep(run) : 0;
}
