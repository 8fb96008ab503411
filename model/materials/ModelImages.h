#pragma once
// What materials and textures ask of the model document: its equal images (so that copies share
// one CDib) and the flag it raises when a material it did not hold was dropped. The model
// document implements this beside CModelContext; the active model is asked through it.

class CDib;

class IModelImages {
 public:
  // An image of the model equal to `image` (CDib::IsSameImage), or null.
  virtual CDib* FindEqualImage(const CDib& image) = 0;
  // A manager erased a current material it did not hold.
  virtual void NoteDroppedCurrentMaterial() = 0;

 protected:
  ~IModelImages() = default;
};

// The active model's side of this interface; null without an active model or when it has none.
IModelImages* GetActiveModelImages() noexcept;
