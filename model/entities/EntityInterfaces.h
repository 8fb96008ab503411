#pragma once
// The abstract interfaces through which callers walk, fill and filter any container of entities
// without knowing its class.

#include <cstdint>

class CEntity;

class IEntityIterator {
 public:
  virtual ~IEntityIterator() = default;
  // Back to the first element.
  virtual void Reset() = 0;
  // Writes the next element and answers true; false at the end.
  virtual bool Next(CEntity*& entity) = 0;
};

class IEntityContainer {
 public:
  virtual ~IEntityContainer() = default;
  virtual int32_t GetCount() const = 0;
  virtual bool IsEmpty() const = 0;
  virtual bool Contains(const CEntity* entity) const = 0;
  virtual void Add(CEntity* entity) = 0;
  // Whether the entity was there.
  virtual bool Remove(CEntity* entity) = 0;
  // Empties the container; no entity is erased.
  virtual void RemoveAll() = 0;
  // Null out of range.
  virtual CEntity* GetAt(uint32_t index) const = 0;
  // Owned by the caller.
  virtual IEntityIterator* NewIterator() = 0;
};

// A predicate over entities for the matchers and filtered iterators.
class IEntityMatch {
 public:
  virtual ~IEntityMatch() = default;
  virtual bool Matches(CEntity* entity) = 0;
  virtual void OnBegin() {}
  virtual void OnEnd() {}
};
