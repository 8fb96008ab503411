#pragma once
// One run of the model check in a mode that repairs nothing (report, or report for saving). A
// valid result is never cached, so an entity reached from many others (an edge from its faces,
// a vertex from its edges) would be checked again and again. While a run is open, a check that
// came back valid and appended nothing is not repeated for that entity in the same run with the
// same cache, unless an entity, a vertex's edge list or the cache changed meanwhile: the problem
// text and the results stay exactly what the repeated checks would give.
//
// A model of millions of entities would spend most of its check looking entities up in a set,
// so the entity keeps the memory itself: a mark that names the run (and the state of the model
// within it) in which it was found valid. A change starts a new mark, so every earlier one is
// forgotten at once without touching the entities. A mark an entity took is never handed out
// again: once the marks run out, every check runs again (slower, with the same results).

#include "Entity.h"
#include "Validity.h"
#include "Vertex.h"

#include <cstddef>
#include <cstdint>

class ValidityRunScope {
 public:
  // Opens a run unless one is open already, or the mode repairs, or there is no cache.
  ValidityRunScope(int32_t mode, const ValidityCache* cache);
  ~ValidityRunScope();
  ValidityRunScope(const ValidityRunScope&) = delete;
  ValidityRunScope& operator=(const ValidityRunScope&) = delete;

 private:
  bool m_opened = false;
};

// Marks fit this many bits (an edge use keeps its mark in its padding); 0 is no mark.
inline constexpr uint32_t kValidityRunMarkBits = 24;

namespace validity_run_detail {
struct Run {
  bool open = false;
  int32_t mode = -1;
  const ValidityCache* cache = nullptr;
  uint64_t changes = 0;
  uint64_t edgeLists = 0;
  // A check's answer also depends on the results cached for what it reaches: the cache's
  // generation moves on with every stored result that could change an answer.
  uint64_t cachedResults = 0;
  // 0 once the marks ran out. Kept after the run closes: while no entity took it, the next
  // start uses it again.
  uint32_t mark = 0;
  bool markTaken = false;
};

inline Run& TheRun() noexcept {
  static Run run;
  return run;
}

// Anything changed since the mark was taken (an entity, a vertex's edge list, a result cached):
// the entities holding it are no longer known valid.
inline bool Unchanged(const Run& run) noexcept {
  return run.changes == GetEntityChangeGeneration() && run.edgeLists == VertexEdgeListGeneration() &&
         run.cachedResults == run.cache->Generation();
}
}  // namespace validity_run_detail

// The mark of the open run for this mode and cache while nothing changed since it was taken;
// 0 without such a run. An entity that holds it was found valid.
inline uint32_t CurrentValidityRunMark(int32_t mode, const ValidityCache* cache) noexcept {
  const validity_run_detail::Run& run = validity_run_detail::TheRun();
  return run.open && run.mode == mode && run.cache == cache && validity_run_detail::Unchanged(run) ? run.mark : 0;
}
// The mark to keep after a check that answered 0 and appended nothing: a new one when something
// changed since the current one was taken; 0 without a run for this mode and cache.
uint32_t ValidityRunMarkToKeep(int32_t mode, const ValidityCache* cache);
// The same, answered inline while the current mark is taken and holds (nearly every time).
inline uint32_t KeepValidityRunMark(int32_t mode, const ValidityCache* cache) {
  const validity_run_detail::Run& run = validity_run_detail::TheRun();
  if (run.open && run.mode == mode && run.cache == cache && run.markTaken && validity_run_detail::Unchanged(run)) {
    return run.mark;
  }
  return ValidityRunMarkToKeep(mode, cache);
}

// The same for a check made without a cache (it tests the entity alone, not what it reaches)
// while a run of this mode is open with any cache. Such a check answers the same for a cached
// check's entity; a class keeps these marks apart from those of its cached checks.
inline uint32_t CurrentUncachedValidityRunMark(int32_t mode) noexcept {
  const validity_run_detail::Run& run = validity_run_detail::TheRun();
  return run.open && run.mode == mode && validity_run_detail::Unchanged(run) ? run.mark : 0;
}
uint32_t UncachedValidityRunMarkToKeep(int32_t mode);
inline uint32_t KeepUncachedValidityRunMark(int32_t mode) {
  const validity_run_detail::Run& run = validity_run_detail::TheRun();
  if (run.open && run.mode == mode && run.markTaken && validity_run_detail::Unchanged(run)) return run.mark;
  return UncachedValidityRunMarkToKeep(mode);
}
