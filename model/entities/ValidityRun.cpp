#include "ValidityRun.h"

#include "Entity.h"
#include "Vertex.h"

#include <unordered_set>

namespace validity_run_detail {

struct Run {
  bool open = false;
  int32_t mode = -1;
  const ValidityCache* cache = nullptr;
  uint64_t changes = 0;
  uint64_t edgeLists = 0;
  // A check's answer also depends on the results cached for what it reaches; the cache only
  // grows within a run, so an unchanged size means unchanged entries.
  size_t cachedResults = 0;
  std::unordered_set<const CEntity*> valid;
};

Run& TheRun() {
  static Run run;
  return run;
}

bool Matches(const Run& run, int32_t mode, const ValidityCache* cache) {
  return run.open && run.mode == mode && run.cache == cache;
}

// Anything changed since the valid results were found (an entity, a vertex's edge list, a
// result cached): they are forgotten.
bool Unchanged(const Run& run) {
  return run.changes == GetEntityChangeGeneration() && run.edgeLists == VertexEdgeListGeneration() &&
         run.cachedResults == run.cache->size();
}

void Restart(Run& run) {
  run.valid.clear();
  run.changes = GetEntityChangeGeneration();
  run.edgeLists = VertexEdgeListGeneration();
  run.cachedResults = run.cache->size();
}

}  // namespace validity_run_detail

ValidityRunScope::ValidityRunScope(int32_t mode, const ValidityCache* cache) {
  validity_run_detail::Run& run = validity_run_detail::TheRun();
  if (run.open || mode == kValidityRepair || cache == nullptr) return;
  run.open = true;
  run.mode = mode;
  run.cache = cache;
  validity_run_detail::Restart(run);
  m_opened = true;
}

ValidityRunScope::~ValidityRunScope() {
  if (!m_opened) return;
  validity_run_detail::Run& run = validity_run_detail::TheRun();
  run.open = false;
  run.cache = nullptr;
  run.valid.clear();
}

bool IsKnownValid(const CEntity* entity, int32_t mode, const ValidityCache* cache) {
  const validity_run_detail::Run& run = validity_run_detail::TheRun();
  return validity_run_detail::Matches(run, mode, cache) && validity_run_detail::Unchanged(run) &&
         run.valid.contains(entity);
}

void RememberValid(const CEntity* entity, int32_t mode, const ValidityCache* cache) {
  validity_run_detail::Run& run = validity_run_detail::TheRun();
  if (!validity_run_detail::Matches(run, mode, cache)) return;
  if (!validity_run_detail::Unchanged(run)) validity_run_detail::Restart(run);
  run.valid.insert(entity);
}
