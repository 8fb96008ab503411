/*
 * Keeps the one run that is open at a time and hands out the marks by which entities remember that
 * they were found valid. A scope's constructor starts the run, and the mark functions answer from
 * it while mode and cache match, restarting it first when a generation has moved. TakeCheckMark
 * draws on the same counter, so no number is given out twice.
 */
#include "ValidityRun.h"

#include "Entity.h"
#include "Vertex.h"

namespace validity_run_detail {

constexpr uint32_t kLastMark = (1u << kValidityRunMarkBits) - 1;

// The last mark handed out in this process.
uint32_t g_lastMark = 0;

bool Matches(const Run& run, int32_t mode, const ValidityCache* cache) {
  return run.open && run.mode == mode && run.cache == cache;
}

void Restart(Run& run) {
  // An untaken mark is used again: with mark 7 on no entity, a change only rereads the
  // generations; once 7 is taken, the next start gives 8.
  if (run.markTaken || run.mark == 0) {
    run.mark = g_lastMark < kLastMark ? ++g_lastMark : 0;
    run.markTaken = false;
  }
  run.changes = GetEntityChangeGeneration();
  run.edgeLists = VertexEdgeListGeneration();
  run.cachedResults = run.cache->Generation();
}

uint32_t ToKeep(Run& run) {
  if (!Unchanged(run)) Restart(run);
  run.markTaken = run.markTaken || run.mark != 0;
  return run.mark;
}

}  // namespace validity_run_detail

uint32_t validity_detail::TakeCheckMark() noexcept {
  using validity_run_detail::g_lastMark;
  return g_lastMark < validity_run_detail::kLastMark ? ++g_lastMark : 0;
}

ValidityRunScope::ValidityRunScope(int32_t mode, const ValidityCache* cache) {
  validity_run_detail::Run& run = validity_run_detail::TheRun();
  // A nested scope returns here with m_opened false, so its destructor leaves the outer run open.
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

uint32_t ValidityRunMarkToKeep(int32_t mode, const ValidityCache* cache) {
  validity_run_detail::Run& run = validity_run_detail::TheRun();
  return validity_run_detail::Matches(run, mode, cache) ? validity_run_detail::ToKeep(run) : 0;
}

uint32_t UncachedValidityRunMarkToKeep(int32_t mode) {
  validity_run_detail::Run& run = validity_run_detail::TheRun();
  return validity_run_detail::Matches(run, mode, run.cache) ? validity_run_detail::ToKeep(run) : 0;
}
