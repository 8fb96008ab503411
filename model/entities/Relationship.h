#pragma once
// Relationships tie a driven entity (a glued instance) to a driving one (the face it is glued to).
// Every component keeps its own in a CRelationshipMap, which owns them.

#include "Entity.h"
#include "EntityInterfaces.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CRelationship : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CRelationship)

 public:
  CRelationship() = default;
  CRelationship(const CRelationship& other) = default;

  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  CEntity* GetDriving() const noexcept { return m_driving; }
  CEntity* GetDriven() const noexcept { return m_driven; }
  // Each marks the relationship changed.
  void SetDriving(CEntity* entity);
  void SetDriven(CEntity* entity);

 private:
  CEntity* m_driving = nullptr;
  CEntity* m_driven = nullptr;
};

class CRelationshipMap : public CEntity, public IEntityContainer {
  PD_DECLARE_PERSISTENT_CLASS(CRelationshipMap)

 public:
  CRelationshipMap() = default;
  // Frees the vector, not the relationships.
  ~CRelationshipMap() override = default;

  // No CEntity part: a count and the references.
  void Serialize(kestor::mfc::CArchive& archive) override;
  // Erases every relationship in order, then the map; the vector keeps its pointers.
  bool Erase() override;
  CEntity* Clone() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  // --- container ---------------------------------------------------------------------------------
  int32_t GetCount() const override;
  bool IsEmpty() const override;
  bool Contains(const CEntity* entity) const override;
  // Appends without duplicate test; the map becomes the parent; the driving drawing element hears.
  void Add(CEntity* relationship) override;
  bool Remove(CEntity* relationship) override;
  void RemoveAll() override;
  CEntity* GetAt(uint32_t index) const override;
  IEntityIterator* NewIterator() override;

  // Ignores a relationship with the same two ends as one held; records the addition for undo.
  void AddRelationship(CRelationship* relationship);
  // Slot 5, recording the removal for undo.
  bool RemoveRelationship(CRelationship* relationship);
  // Removes (recorded) and erases every relationship in which the entity is driving or driven.
  void RemoveAllFor(CEntity* entity);
  int32_t CollectWhereDriving(const CEntity* entity, std::vector<CRelationship*>& out) const;
  int32_t CollectWhereDriven(const CEntity* entity, std::vector<CRelationship*>& out) const;
  void ReplaceEntity(CEntity* oldEntity, CEntity* newEntity);
  void EraseAll(bool empty);

  const std::vector<CRelationship*>& GetRelationships() const noexcept { return m_relationships; }

 private:
  // The index by driving entity, built on the first lookup after the list or any relationship's
  // ends changed: a face asking for what it drives costs one hash lookup, not a pass over the map.
  void EnsureDrivingIndex() const;
  void DropDrivingIndex() noexcept { m_indexEpoch = kNoIndex; }
  static constexpr uint64_t kNoIndex = ~uint64_t{0};

  std::vector<CRelationship*> m_relationships;
  // Driving entity to the position of its first relationship; m_nextSameDriving links each
  // position to the next one with the same driving entity, in map order.
  mutable std::unordered_map<const CEntity*, uint32_t> m_firstByDriving;
  mutable std::vector<uint32_t> m_nextSameDriving;
  mutable uint64_t m_indexEpoch = kNoIndex;
};

class CRelationshipIterator final : public IEntityIterator {
 public:
  explicit CRelationshipIterator(const CRelationshipMap& map) : m_map(&map) {}
  void Reset() override { m_index = 0; }
  bool Next(CEntity*& entity) override;

 private:
  const CRelationshipMap* m_map;
  size_t m_index = 0;
};
