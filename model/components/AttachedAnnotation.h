#pragma once
// What moving content between definitions and models, and exploding placements, need of the
// annotations that are attached to other entities without owning them (texts and dimensions).
// The annotation classes implement these; the components reach them by a cast of the entity.

#include "Point3d.h"

#include <cstdint>
#include <unordered_map>

class CEntity;
class CEntitySet;

// Source entity to its copy, as a copier hands them out.
using EntityCopyMap = std::unordered_map<CEntity*, CEntity*>;

class IAttachedAnnotation {
 public:
  virtual ~IAttachedAnnotation() = default;
  // Whether one of the annotation's references goes into the placement.
  virtual bool RefersIntoPlacement(const CEntity* placement) const = 0;
  // Inserts the entities the annotation is attached to; with `recursive`, also the entities on
  // the placement paths that lead to them.
  virtual void GatherReferencedEntities(CEntitySet& set, bool recursive) const = 0;
  // Where the annotation is attached to `old`, it is attached to `replacement` instead; a null
  // replacement leaves it attached to nothing there.
  virtual void ReplaceReferencedEntity(CEntity* old, CEntity* replacement) = 0;
  // The placement `old` gives its content away: references through it lose it from their path
  // and, with `copies`, follow each source entity to its copy.
  virtual void ReplaceReference(CEntity* old, const EntityCopyMap* copies) = 0;
};

// An annotation drawn with a font. Fonts are entities of the annotation layer.
class IFontedAnnotation {
 public:
  virtual ~IFontedAnnotation() = default;
  // The font to carry to another model: a text's own font (null when it has none), a
  // dimension's font or else its style's.
  virtual CEntity* GetTransferFont() const = 0;
  // Replaces the font with reference counting; null returns to the style's font.
  virtual void SetFont(CEntity* font, bool markChanged) = 0;
};

// A text that may stand at a place in the view rather than in the model.
class IViewText {
 public:
  virtual ~IViewText() = default;
  virtual bool GetViewFlag() const = 0;
  virtual void SetViewFlag(bool flag) = 0;
  // The text's evaluated model point.
  virtual kestor::geometry::CPoint3d GetPoint() const = 0;
  // Fractions of the view's width and height; marks the text changed.
  virtual void SetScreenPosition(double x, double y) = 0;
  // 0 none, 1 and 2 the leader kinds; marks changed when it differs.
  virtual void SetLeaderType(int32_t type) = 0;
};
