#pragma once
// Make-unique: gives a placement a copy of its definition to itself, so that editing it leaves
// the other placements alone. The copy is made by the editing layer's copier, which shares the
// model's materials, layers, fonts and other definitions instead of copying them.

#include <memory>

class CComponentInstance;
class CEntity;
class CEntitySet;
class CInstancePath;
class CModelContext;
class IEntityIterator;

// Copies entities with everything they own, through the archive; the editing layer builds it.
class IEntityCopier {
 public:
  virtual ~IEntityCopier() = default;
  // The entities the iterator walks are referenced by the copies, not copied; the copier owns
  // the iterator.
  virtual void AddSharedIterator(IEntityIterator* iterator) = 0;
  // The copy of the entity with all it owns; null when nothing was copied.
  virtual CEntity* CopyInstance(CEntity* entity) = 0;
  // The copy made of the entity; null when none was made.
  virtual CEntity* GetCopyOf(const CEntity* entity) const = 0;
};

// Makes a copier that shares nothing yet. Process-wide; the editing layer installs it, and while
// none is installed no definition is made unique.
using EntityCopierFactory = std::unique_ptr<IEntityCopier> (*)();
void SetEntityCopierFactory(EntityCopierFactory factory) noexcept;
EntityCopierFactory GetEntityCopierFactory() noexcept;

// What make-unique needs of the model document beyond CModelContext; the document implements it.
class IComponentControllerModel {
 public:
  // Over the model's fonts; owned by the caller; null when there are none.
  virtual IEntityIterator* NewFontIterator() const = 0;
  // The placements being edited, outermost first.
  virtual const CInstancePath& GetActiveEditPath() const = 0;

 protected:
  ~IComponentControllerModel() = default;
};

// A text or dimension that may refer to entities inside a placement; the annotations implement it.
class CComponentController {
 public:
  CComponentController(CModelContext* model, CComponentInstance* placement);
  virtual ~CComponentController();
  CComponentController(const CComponentController&) = delete;
  CComponentController& operator=(const CComponentController&) = delete;

  // Copies the definition even when this placement is its only one. False without a model (or
  // without a copier installed); else true once the placement has its own definition.
  static bool MakeUnique(CModelContext* model, CComponentInstance* placement);
  // The same, but false at once when the definition has this placement alone.
  static bool MakeUniqueIfShared(CModelContext* model, CComponentInstance* placement);

  // The copy the controller's copier made of the entity; null when none.
  CEntity* GetCopyOf(const CEntity* entity) const;

 private:
  bool Run();
  void MoveAnnotations();

  CModelContext* m_model;
  CComponentInstance* m_placement;
  std::unique_ptr<IEntityCopier> m_copier;
};
