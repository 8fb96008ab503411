#pragma once
// Predicates over entities (IEntityMatch), for the passes that select entities and the filtered iterator that
// walks them, and the material stack that a walk through placements keeps.

#include "EntityInterfaces.h"

#include <vector>

class CComponentBase;
class CEntitySet;
class CLayerBase;
class CMaterialBase;
class CPlacementBase;

namespace kestor::mfc {
struct CRuntimeClass;
}

// Accepts what the set (not owned) does not hold.
class CNotInSetMatch final : public IEntityMatch {
 public:
  explicit CNotInSetMatch(const CEntitySet* set) noexcept : m_set(set) {}
  bool Matches(CEntity* entity) override;

 private:
  const CEntitySet* m_set;
};

// Takes from the inner iterator the entities the match accepts; a null match accepts all.
// Neither is owned.
class CFilteredIterator final : public IEntityIterator {
 public:
  CFilteredIterator(IEntityIterator* inner, IEntityMatch* match) noexcept : m_inner(inner), m_match(match) {}
  void Reset() override;
  bool Next(CEntity*& entity) override;

 private:
  IEntityIterator* m_inner;
  IEntityMatch* m_match;
};

// --- further predicates (the matches they hold are not owned) --------------------------------------

class AndMatch final : public IEntityMatch {
 public:
  AndMatch(IEntityMatch* a, IEntityMatch* b) noexcept : m_a(a), m_b(b) {}
  bool Matches(CEntity* entity) override { return m_a->Matches(entity) && m_b->Matches(entity); }

 private:
  IEntityMatch* m_a;
  IEntityMatch* m_b;
};

class OrMatch final : public IEntityMatch {
 public:
  OrMatch(IEntityMatch* a, IEntityMatch* b) noexcept : m_a(a), m_b(b) {}
  bool Matches(CEntity* entity) override { return m_a->Matches(entity) || m_b->Matches(entity); }

 private:
  IEntityMatch* m_a;
  IEntityMatch* m_b;
};

class NotMatch final : public IEntityMatch {
 public:
  explicit NotMatch(IEntityMatch* match) noexcept : m_match(match) {}
  bool Matches(CEntity* entity) override { return !m_match->Matches(entity); }

 private:
  IEntityMatch* m_match;
};

class InSetMatch final : public IEntityMatch {
 public:
  explicit InSetMatch(const CEntitySet* set) noexcept : m_set(set) {}
  bool Matches(CEntity* entity) override;

 private:
  const CEntitySet* m_set;
};

// A drawing element on the layer.
class LayerMatch final : public IEntityMatch {
 public:
  explicit LayerMatch(const CLayerBase* layer) noexcept : m_layer(layer) {}
  bool Matches(CEntity* entity) override;

 private:
  const CLayerBase* m_layer;
};

// The materials in force while walking into placements, innermost last.
using MaterialStack = std::vector<CMaterialBase*>;

// A face whose back material, or without one the top of the stack, is the material.
class FaceBackMaterialMatch final : public IEntityMatch {
 public:
  FaceBackMaterialMatch(const CMaterialBase* material, const MaterialStack* stack) noexcept
      : m_material(material), m_stack(stack) {}
  bool Matches(CEntity* entity) override;

 private:
  const CMaterialBase* m_material;
  const MaterialStack* m_stack;
};

// A face whose (front) material, or without one the top of the stack, is the material.
class FaceFrontMaterialMatch final : public IEntityMatch {
 public:
  FaceFrontMaterialMatch(const CMaterialBase* material, const MaterialStack* stack) noexcept
      : m_material(material), m_stack(stack) {}
  bool Matches(CEntity* entity) override;

 private:
  const CMaterialBase* m_material;
  const MaterialStack* m_stack;
};

// An entity whose parent is the entity.
class ParentMatch final : public IEntityMatch {
 public:
  explicit ParentMatch(const CEntity* parent) noexcept : m_parent(parent) {}
  bool Matches(CEntity* entity) override;

 private:
  const CEntity* m_parent;
};

// An entity whose dynamic type is exactly the run-time class.
class ExactTypeMatch final : public IEntityMatch {
 public:
  explicit ExactTypeMatch(const kestor::mfc::CRuntimeClass* type) noexcept : m_type(type) {}
  bool Matches(CEntity* entity) override;

 private:
  const kestor::mfc::CRuntimeClass* m_type;
};

// Keeps the stack while a walk enters and leaves components and placements: a component's
// material always, a placement's when it has one.
class MaterialStackVisitor {
 public:
  explicit MaterialStackVisitor(MaterialStack* stack) noexcept : m_stack(stack) {}
  void OnEnter(const CComponentBase& component);
  void OnEnter(const CPlacementBase& placement);
  void OnLeave(const CComponentBase& component);
  void OnLeave(const CPlacementBase& placement);

 private:
  MaterialStack* m_stack;
};
