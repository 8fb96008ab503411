#pragma once
// CDrawingElement: the base of every entity that is drawn. It adds the flag word (hidden, casts
// and receives shadows, soft, smooth, locked, selected), a material whose use count it keeps and
// a layer; it decides how the element looks in a host's drawing context and stores these
// properties in every drawable entity's record.

#include "BoundingBox3d.h"
#include "Color.h"
#include "Entity.h"
#include "BoundedLine3d.h"
#include "Point3d.h"

#include <cstdint>

namespace kestor::gl {
class IDrawingHelper;
}

class CComponentBase;
class CInstancePath;
class CLayerBase;
class CMaterialBase;
class IDrawingContext;
class IEyeProvider;
class IPicker;
class IRegion;
class IRenderingSettings;

class CDrawingElement : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CDrawingElement)

 public:
  enum Flag : uint32_t {
    kHidden = 1u << 0,
    kCastsShadows = 1u << 1,
    kReceivesShadows = 1u << 2,
    kSoft = 1u << 3,
    kSmooth = 1u << 4,
    kLocked = 1u << 5,
    kSelected = 1u << 6,
    // Carried over by CopyDrawingPropertiesFrom, never stored.
    kCarriedFlags = 7u << 7,
    // What the record stores.
    kStoredFlags = 0x3Fu,
    // Face orientation marks; the value kOrientationVisited alone means visited.
    kOrientationMarks = 0x1C00u,
    kOrientationVisited = 0x400u,
    // Set where a corner of the face takes a smoothed normal.
    kVertexNormalMark = 0x2000u,
    // Set while a coplanar merge runs: on a face whose vertices all lie on its plane, and on an
    // edge still waiting for its turn as a merge candidate.
    kKnownPlaneMark = 0x4000u,
    kMergeCandidateMark = 0x8000u,
    // Set while a component takes a list of entities, or a merge lists the edges at its new
    // faces' vertices: on each element taken or listed, so that a repeat (an edge that two faces
    // bring along) is taken once. Cleared before the call returns.
    kTakenMark = 0x10000u,
    kPassMarks = kOrientationMarks | kVertexNormalMark | kKnownPlaneMark | kMergeCandidateMark | kTakenMark,
  };

  // Shadows on, no material, the active model's current layer unless that is the default layer.
  CDrawingElement();
  // Flag bits 0 to 5, material and layer of the source; no material use is added (undo copies).
  CDrawingElement(const CDrawingElement& other);
  CDrawingElement& operator=(const CDrawingElement&) = delete;

  // --- entity slots -----------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  // Releases the material use, then erases the entity.
  bool Erase() override;
  CEntity* Clone() const override;
  // Undo's exchange: flag bits 0 to 5, materials and layers swap; use counts stay.
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  // The parent component's map removes and erases every relationship the element takes part in.
  void RemoveRelationships();
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  // The drawing element's tests (CEntity's first), for a derived class's check that passed the
  // skip switch, the cache and its class test.
  int32_t CheckDrawingElementTests(int32_t mode, ValidityCache* cache);
  bool IsDrawingElement() const override;
  int32_t GetClassId() const override;

  // --- display slots ----------------------------------------------------------------------------
  virtual void ReleaseDrawingCache(kestor::gl::IDrawingHelper* helper);
  virtual void Draw(IDrawingContext& context);
  // Nearest and farthest distance from the eye; false (both 0) without geometry.
  virtual bool GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest);
  virtual void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                           kestor::geometry::CBoundingBox3d& box) const;
  virtual void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const;
  virtual bool MeetsRegion(const IRegion* region);
  virtual kestor::geometry::CBoundingBox3d GetBoundingBox() const;
  virtual bool IsVisibleInContext(const IDrawingContext* context) const;
  virtual bool IsHiddenInContext(const IDrawingContext* context) const;
  virtual bool IsLayerHidden(const IDrawingContext* context) const;
  // kPickHit, kPickCovered; 0 in the base.
  virtual int32_t Pick(IPicker& picker);
  virtual bool IntersectRay(const kestor::geometry::CBoundedLine3d& ray, double scale, kestor::geometry::CPoint3d& point,
                            CInstancePath& path, bool skipHidden);
  virtual bool IsInSelectedPath(const IDrawingContext* context) const;
  virtual void SetSmooth(bool smooth);
  // The smooth bit; with options, false while their smooth-edge switch is off.
  bool GetSmooth(const IRenderingSettings* options) const;
  virtual bool CanHaveMaterial() const;
  virtual CMaterialBase* GetMaterial() const;
  virtual void SetMaterial(CMaterialBase* material);
  virtual CMaterialBase* GetDisplayMaterial(const IDrawingContext* context) const;
  virtual bool IsOnDefaultLayer() const;
  // The layer field, or the default layer of the model's (else the active model's) layer manager.
  virtual CLayerBase* GetLayer() const;
  virtual void SetLayer(CLayerBase* layer);
  // Removes and erases the element through the component; false without one.
  virtual bool RemoveFromComponent(CComponentBase* component);
  virtual void CopyDrawingPropertiesFrom(CDrawingElement& other);
  virtual void Explode(IDrawingContext* context);
  virtual bool CanExplode() const;
  virtual void OnAttachmentsChanged();
  virtual void NotifyAttachmentHosts();
  // After a transform set moved the element: placements refresh what they are glued to.
  virtual void OnTransformed();
  // A colour of 0 is not handed on.
  virtual void ApplyColor(IDrawingContext& context, kestor::utils::CColor color);
  virtual void ApplyDisplayColor(IDrawingContext& context);
  virtual kestor::utils::CColor GetDefaultColor(const IRenderingSettings& options) const;
  virtual kestor::utils::CColor GetDisplayColor(const IDrawingContext& context) const;
  virtual bool UsesHighlightColors() const;

  // --- flags ------------------------------------------------------------------------------------
  uint32_t GetFlags() const noexcept { return m_flags; }
  bool IsHidden() const noexcept { return (m_flags & kHidden) != 0; }
  bool CastsShadows() const noexcept { return (m_flags & kCastsShadows) != 0; }
  bool ReceivesShadows() const noexcept { return (m_flags & kReceivesShadows) != 0; }
  bool IsSoft() const noexcept { return (m_flags & kSoft) != 0; }
  bool IsSmooth() const noexcept { return (m_flags & kSmooth) != 0; }
  bool IsLocked() const noexcept { return (m_flags & kLocked) != 0; }
  bool IsSelected() const noexcept { return (m_flags & kSelected) != 0; }
  // Each marks the element changed when the bit really changes.
  void SetHidden(bool on) { SetFlag(kHidden, on); }
  void SetCastsShadows(bool on) { SetFlag(kCastsShadows, on); }
  void SetReceivesShadows(bool on) { SetFlag(kReceivesShadows, on); }
  void SetSoft(bool on) { SetFlag(kSoft, on); }
  void SetLocked(bool on) { SetFlag(kLocked, on); }
  // The selection set's bit; not marked and never stored.
  void SetSelected(bool on) noexcept { m_flags = on ? m_flags | kSelected : m_flags & ~kSelected; }
  // Bit 0 of the second word: the reversed bit of faces. Not marked and never stored.
  bool GetSecondFlag() const noexcept { return (m_secondFlags & 1u) != 0; }
  void SetSecondFlag(bool on) noexcept { m_secondFlags = on ? m_secondFlags | 1u : m_secondFlags & ~1u; }
  // Flag bits 7 to 9 (in place, unshifted).
  uint32_t GetCarriedFlags() const noexcept { return m_flags & kCarriedFlags; }
  void SetCarriedFlags(uint32_t bits) noexcept { m_flags = (m_flags & ~kCarriedFlags) | (bits & kCarriedFlags); }
  // Flag bits 10 to 16: marks of the whole-content passes (face orientation, vertex normals,
  // coplanar merge, a component taking a list).
  // Never stored, copied or marked changed.
  uint32_t GetPassMarks() const noexcept { return m_flags & kPassMarks; }
  void SetPassMarks(uint32_t mask, uint32_t bits) noexcept {
    mask &= kPassMarks;
    m_flags = (m_flags & ~mask) | (bits & mask);
  }

  // --- material and layer -----------------------------------------------------------------------
  // The active model's plain material of the colour; 0, or an element that cannot have a
  // material, does nothing.
  void SetMaterialColor(kestor::utils::CColor color, bool markChanged);
  // 0 without a material.
  kestor::utils::CColor GetMaterialColor() const;
  // The raw layer field; null means the default layer.
  CLayerBase* GetLayerField() const noexcept { return m_layer; }
  // An instance on the context's path has the locked (hidden) flag.
  bool IsInLockedPath(const IDrawingContext* context) const;
  bool IsInHiddenPath(const IDrawingContext* context) const;
  // Blends toward the background by the context's fade mode.
  void FadeTowardBackground(const IDrawingContext& context, kestor::utils::CColor& color) const;
  static bool IsContextFading(const IDrawingContext& context);

 protected:
  void SetFlag(uint32_t bit, bool on);
  // Bits 1 to 31 of the second word are never stored nor copied: subclasses keep small caches
  // there instead of adding fields (a model holds millions of edges and faces).
  uint32_t GetCacheBits() const noexcept { return m_secondFlags >> 1; }
  void SetCacheBits(uint32_t bits) noexcept { m_secondFlags = (m_secondFlags & 1u) | (bits << 1); }
  // A material read from a record: one use more, without notification.
  void TakeLoadedMaterial(CMaterialBase* material);

 private:
  // The material of a record's colour form.
  void TakeLoadedColor(kestor::utils::CColor color);
  // The default layer of the element's model, else of the active model.
  CLayerBase* FindDefaultLayer() const;
  // The tests of the element's own fields (its parent, material and layer).
  int32_t CheckOwnFields(int32_t mode, ValidityCache* cache);

  uint32_t m_flags = kCastsShadows | kReceivesShadows;
  uint32_t m_secondFlags = 0;
  CMaterialBase* m_material = nullptr;
  CLayerBase* m_layer = nullptr;
};
