#pragma once
// CEntitySet: the set of entity pointers that gathering, erasing, copying and selection use,
// ordered by address; it does not own its entities.

#include "EntityInterfaces.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

class CEntitySet {
 public:
  using Storage = std::set<CEntity*>;

  CEntitySet() = default;
  CEntitySet(const CEntitySet& other) = default;
  CEntitySet& operator=(const CEntitySet& other);
  virtual ~CEntitySet() = default;

  // A new iterator at the first element; owned by the caller.
  virtual IEntityIterator* NewIterator() const;

  // True when the entity was not yet in the set.
  bool Insert(CEntity* entity) { return m_entities.insert(entity).second; }
  void InsertSet(const CEntitySet& set);
  void InsertVector(const std::vector<CEntity*>& entities);
  bool Contains(const CEntity* entity) const { return m_entities.count(const_cast<CEntity*>(entity)) != 0; }
  // True when it was in the set.
  bool Remove(const CEntity* entity) { return m_entities.erase(const_cast<CEntity*>(entity)) != 0; }
  void RemoveSet(const CEntitySet& set);
  void RemoveVector(const std::vector<CEntity*>& entities);
  void Clear() noexcept { m_entities.clear(); }

  std::size_t GetSize() const noexcept { return m_entities.size(); }
  bool IsEmpty() const noexcept { return m_entities.empty(); }
  // The lowest address; null when empty.
  CEntity* GetFirst() const noexcept { return m_entities.empty() ? nullptr : *m_entities.begin(); }
  // Appends the elements in address order; answers the set's size.
  std::size_t ToVector(std::vector<CEntity*>& out) const;
  // The element n places after the first in address order; null when n is not below the size.
  CEntity* GetAt(std::size_t n) const;

  Storage::const_iterator begin() const noexcept { return m_entities.begin(); }
  Storage::const_iterator end() const noexcept { return m_entities.end(); }

 private:
  Storage m_entities;
};

// Stops (answers false) once the set has grown or shrunk since it was made or last reset.
class CEntityIterator final : public IEntityIterator {
 public:
  explicit CEntityIterator(const CEntitySet& set) : m_set(&set) { Reset(); }
  void Reset() override;
  bool Next(CEntity*& entity) override;

 private:
  std::size_t m_expectedSize = 0;
  const CEntitySet* m_set;
  CEntitySet::Storage::const_iterator m_position;
};
