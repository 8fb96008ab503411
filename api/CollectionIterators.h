#pragma once
// The one copy-out behind the array getters that hand out references to the items of a core
// collection: an iterator over the owner's collection, used once by CopyCollectionOut. An
// iterator keeps positions into the collection, never a copy of it, and is valid only during the
// call that built it.

#include "ApiFrame.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

class CComponentDefinition;
class CComponentInstance;
class CDrawingElement;
class CEntity;
class CFontManager;
class CLayer;
class CPdFont;
class CPlmStyle;
class CPlmStyleManager;
class CViewPage;

namespace plandrix::pdapi {

template <class T>
class ICollectionIterator {
 public:
  virtual ~ICollectionIterator() = default;
  // Back to the first item.
  virtual void Reset() = 0;
  // The next item and true; null and false when no item is left.
  virtual bool Next(T** item) = 0;
};

// Items by index through two operations of the owner, bound when the iterator is built. A null
// owner has no items.
template <class Owner, class T>
class IndexedCollectionIterator final : public ICollectionIterator<T> {
 public:
  using CountOf = int32_t (*)(const Owner&);
  using ItemAt = T* (*)(const Owner&, uint32_t);

  IndexedCollectionIterator(const Owner* owner, CountOf count, ItemAt item) noexcept
      : m_owner(owner), m_count(count), m_item(item) {}

  void Reset() override { m_index = 0; }
  bool Next(T** item) override {
    if (m_owner == nullptr || m_count(*m_owner) <= m_index) {
      *item = nullptr;
      return false;
    }
    *item = m_item(*m_owner, static_cast<uint32_t>(m_index));
    ++m_index;
    return true;
  }

 private:
  const Owner* m_owner;
  CountOf m_count;
  ItemAt m_item;
  int32_t m_index = 0;
};

// Items of a standard container of pointers (a vector or a set), in the container's order.
template <class Container, class T>
class CollectionIterator final : public ICollectionIterator<T> {
 public:
  explicit CollectionIterator(const Container& container)
      : m_container(&container), m_position(std::begin(container)), m_end(std::end(container)) {}

  void Reset() override {
    m_position = std::begin(*m_container);
    m_end = std::end(*m_container);
  }
  bool Next(T** item) override {
    if (m_position == m_end) {
      *item = nullptr;
      return false;
    }
    *item = *m_position;
    ++m_position;
    return true;
  }

 private:
  const Container* m_container;
  typename Container::const_iterator m_position;
  typename Container::const_iterator m_end;
};

// The collections the array getters hand out; each factory takes a null owner as a collection
// without items.
// The instances of a definition, by index.
std::unique_ptr<ICollectionIterator<CComponentInstance>> NewInstanceIterator(const CComponentDefinition* definition);
// The fonts of a font manager, by index.
std::unique_ptr<ICollectionIterator<CPdFont>> NewFontIterator(const CFontManager* fonts);
// The layers a scene hides, in the scene's order.
std::unique_ptr<ICollectionIterator<CLayer>> NewSceneLayerIterator(const CViewPage* scene);
// The elements a scene hides, in the set's order.
std::unique_ptr<ICollectionIterator<CEntity>> NewHiddenEntityIterator(const CViewPage* scene);
// The styles of a style manager, in the manager's order.
std::unique_ptr<ICollectionIterator<CPlmStyle>> NewStyleIterator(const CPlmStyleManager* styles);

// The loop of CopyCollectionOut over an iterator already built.
template <class T, class ItemRef>
void CopyFromIterator(ICollectionIterator<T>& iterator, std::size_t capacity, ItemRef items[], std::size_t* count,
                      std::size_t skip) {
  T* item = nullptr;
  for (std::size_t i = 0; i < skip && iterator.Next(&item); ++i) {
  }
  std::size_t copied = 0;
  while (copied < capacity && iterator.Next(&item)) {
    items[copied] = EntityRef<ItemRef>(item);
    ++copied;
  }
  for (std::size_t i = copied; i < capacity; ++i) items[i] = ItemRef{nullptr};
  *count = copied;
}

// The body of an array getter of references: owner invalid 2; items or count null 3. Then passes
// over `skip` items, stores at most `capacity` item references in the iterator's order, nulls
// every slot after the last one stored up to the capacity and sets *count to the number stored.
// A capacity of 0 touches no slot and gives a count of 0. `factory(owner)` builds the iterator
// as a std::unique_ptr; it is destroyed before the call returns, however it ends. After an
// exception (11) the slots and the count are as far as the copy had got.
template <class OwnerRef, class ItemRef, class Factory>
PDResult CopyCollectionOut(OwnerRef owner, std::size_t capacity, ItemRef items[], std::size_t* count,
                           Factory&& factory, std::size_t skip = 0) noexcept {
  return Run([&] {
    CheckSubject(owner);
    CheckOutput(items);
    CheckOutput(count);
    auto iterator = factory(owner);
    CopyFromIterator(*iterator, capacity, items, count, skip);
  });
}

}  // namespace plandrix::pdapi
