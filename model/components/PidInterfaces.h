#pragma once
// What the persistent-id passes need of components, placements and instance paths. The
// component, the placements and the instance path implement these.

#include <cstdint>
#include <vector>

class CEntity;
class CPIDManager;

// A component or component definition: the content that placements show and id paths enter.
class IPidContent {
 public:
  // Appends the live entities of the ordered entity set in its order: a snapshot that stays
  // valid while the set changes.
  virtual void SnapshotEntities(std::vector<CEntity*>& out) const = 0;

 protected:
  ~IPidContent() = default;
};

// A placement (instance, group or image): the definition it places.
class IPidPlacement {
 public:
  // Null when the placement has no definition.
  virtual IPidContent* GetPlacedContent() const = 0;

 protected:
  ~IPidPlacement() = default;
};

// The model: the root component where id paths start.
class IPidModel {
 public:
  virtual IPidContent* GetRootContent() const = 0;

 protected:
  ~IPidModel() = default;
};

// A path of nested placements, outermost first, with an optional leaf entity.
class IPidInstancePath {
 public:
  virtual bool IsValid() const = 0;
  virtual int32_t GetInstanceCount() const = 0;
  // Null out of range.
  virtual CEntity* GetInstanceAt(int32_t index) const = 0;
  // Null without a leaf.
  virtual CEntity* GetLeaf() const = 0;
  // Adds a placement at the inner end.
  virtual void Push(CEntity* placement) = 0;
  // The entity becomes the leaf.
  virtual void Append(CEntity* leaf) = 0;

 protected:
  ~IPidInstancePath() = default;
};

// The model's persistent-id manager, for the checks and passes that renumber; the model document
// implements it beside CModelContext.
class IPidManagerModel {
 public:
  // Null while the model has none.
  virtual CPIDManager* GetPIDManager() const = 0;

 protected:
  ~IPidManagerModel() = default;
};
