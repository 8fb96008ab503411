#pragma once
// One run of the model check in a mode that repairs nothing (report, or report for saving). A
// valid result is never cached, so an entity reached from many others (an edge from its faces,
// a vertex from its edges) would be checked again and again. While a run is open, a check that
// came back valid and appended nothing is not repeated for that entity in the same run with the
// same cache, unless an entity, a vertex's edge list or the cache changed meanwhile: the problem
// text and the results stay exactly what the repeated checks would give.

#include "Validity.h"

class CEntity;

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

// Whether the entity was found valid earlier in the open run, for this mode and cache.
bool IsKnownValid(const CEntity* entity, int32_t mode, const ValidityCache* cache);
// Remembers a check that answered 0 and appended nothing, when a run for this mode and cache is open.
void RememberValid(const CEntity* entity, int32_t mode, const ValidityCache* cache);
