// Entity lists and their iterators.
#include "EntityLists.h"

#include "ApiFrame.h"
#include "plandrix/PDEntity.h"

#include <memory>

namespace plandrix::pdapi::entity_lists_detail {

EntityListIterator* IteratorOf(const PDEntityListIteratorRef& reference) noexcept {
  return static_cast<EntityListIterator*>(reference.ptr);
}

// Compares with the list's present size, not the size at Begin, so an iterator at position 3 is
// out of range once its list shrinks to 3 entries. The list is only borrowed and must still exist
// when this runs.
bool InRange(const EntityListIterator& iterator) noexcept {
  return iterator.inRange && iterator.list != nullptr && iterator.position < iterator.list->entries.size();
}

}  // namespace plandrix::pdapi::entity_lists_detail

extern "C" {

PDResult PDEntityListCreate(PDEntityListRef* list) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckCreate(list);
    list->ptr = new EntityList;
  });
}

PDResult PDEntityListRelease(PDEntityListRef* list) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckRelease(list);
    // Frees the array of pointers only; the entities in it are not deleted.
    delete EntityListOf(*list);
    // Clears the caller's reference only; other copies of it still hold the old address.
    list->ptr = nullptr;
  });
}

PDResult PDEntityListSize(PDEntityListRef list, size_t* size) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckSubject(list);
    CheckOutput(size);
    *size = EntityListOf(list)->entries.size();
  });
}

// Attaches an iterator that PDEntityListIteratorCreate has already made. Calling it again rewinds
// the iterator or moves it to another list.
PDResult PDEntityListBegin(PDEntityListRef list, PDEntityListIteratorRef* iterator) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckSubject(list);
    CheckInterfaceOutput(iterator);
    EntityListIterator& it = *entity_lists_detail::IteratorOf(*iterator);
    it.list = EntityListOf(list);
    it.position = 0;
    // On an empty list the iterator starts out of range, so the first GetEntity gives
    // PD_ERROR_NO_DATA.
    it.inRange = !it.list->entries.empty();
  });
}

PDResult PDEntityListIteratorCreate(PDEntityListIteratorRef* iterator) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckCreate(iterator);
    // A new iterator has no list, so it stays out of range until PDEntityListBegin attaches it.
    iterator->ptr = new EntityListIterator;
  });
}

PDResult PDEntityListIteratorRelease(PDEntityListIteratorRef* iterator) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckRelease(iterator);
    delete entity_lists_detail::IteratorOf(*iterator);
    iterator->ptr = nullptr;
  });
}

PDResult PDEntityListIteratorGetEntity(PDEntityListIteratorRef iterator, PDEntityRef* entity) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckSubject(iterator);
    CheckOutput(entity);
    const EntityListIterator& it = *entity_lists_detail::IteratorOf(iterator);
    // A null entry inside the list also ends as PD_ERROR_NO_DATA, so only
    // PDEntityListIteratorIsInRange tells it from the end.
    CEntity* current = entity_lists_detail::InRange(it) ? it.list->entries[it.position] : nullptr;
    *entity = PDEntityRef{current};
    return current != nullptr ? PD_ERROR_NONE : PD_ERROR_NO_DATA;
  });
}

PDResult PDEntityListIteratorIsInRange(PDEntityListIteratorRef iterator, bool* in_range) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckSubject(iterator);
    CheckOutput(in_range);
    *in_range = entity_lists_detail::InRange(*entity_lists_detail::IteratorOf(iterator));
  });
}

PDResult PDEntityListIteratorNext(PDEntityListIteratorRef iterator) {
  using namespace plandrix::pdapi;
  return Run([&] {
    CheckSubject(iterator);
    EntityListIterator& it = *entity_lists_detail::IteratorOf(iterator);
    // With two entries, the first call moves to position 1 and succeeds; the second moves to 2,
    // clears the flag and returns PD_ERROR_OUT_OF_RANGE. Later calls leave the position alone and
    // return the same error.
    if (it.inRange) {
      ++it.position;
      if (it.list == nullptr || it.position >= it.list->entries.size()) it.inRange = false;
    }
    return it.inRange ? PD_ERROR_NONE : PD_ERROR_OUT_OF_RANGE;
  });
}

}  // extern "C"
