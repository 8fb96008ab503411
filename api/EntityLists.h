#pragma once
// The interface-side entity list and its forward iterator: the list holds entity pointers (8 bytes
// an entry) in the order they were put in; an iterator points into one list's array and must be
// attached again after that list is filled again.

#include "plandrix/PDTypes.h"

#include <cstddef>
#include <vector>

class CEntity;

namespace plandrix::pdapi {

struct EntityList {
  std::vector<CEntity*> entries;
};

struct EntityListIterator {
  const EntityList* list = nullptr;
  std::size_t position = 0;
  // Cleared for good when the position runs off the end.
  bool inRange = false;
};

inline EntityList* EntityListOf(const PDEntityListRef& reference) noexcept {
  return static_cast<EntityList*>(reference.ptr);
}

}  // namespace plandrix::pdapi
