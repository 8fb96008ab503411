#pragma once
// What moving content between definitions and models, and exploding placements, need of the
// annotations that are attached to other entities without owning them (texts and dimensions).
// The annotation classes implement these; the components reach them by a cast of the entity.

#include "Point3d.h"
#include "Transformation3d.h"

#include <cstdint>
#include <unordered_map>

class CEntity;
class CEntitySet;
class CInstancePath;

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
  // The entities of the set go (or, with `markOnly`, are left behind by a copy): an attachment
  // outside the set is detached, or only marked so that the next write stores it as a free point.
  virtual void OnEntitiesErased(const CEntitySet& set, bool markOnly) = 0;
  // What the annotation is attached to moved by `transformation`. `followMode` 1: it was gathered
  // without being selected; 2: selected, but something it is attached to stays; 3: selected and
  // everything moves. A text without a leader takes `textTransformation` instead; `path` (may be
  // null) is the placements the move was seen through.
  virtual void TransformFollowing(const kestor::geometry::CTransformation3d& transformation,
                                  const kestor::geometry::CTransformation3d& textTransformation, int32_t mode,
                                  int32_t followMode, const CInstancePath* path) = 0;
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
