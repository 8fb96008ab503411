#pragma once
// CSectionPlane: a plane that cuts the contents of the component holding it. Everything on the
// negative side of the plane counts as removed; a component has at most one active plane. The
// plane keeps a name, a short symbol for its arrows, a frame rectangle of the component's contents
// in its own 2D frame (for picking) and its cached slice.

#include "BoundingBox2d.h"
#include "BoundingBox3d.h"
#include "DrawingElement.h"
#include "Plane3d.h"
#include "SectionPlaneBase.h"
#include "Transformation3d.h"
#include "UString.h"

#include <cstdint>
#include <memory>

class CComponent;
class CRenderingOptions;
class CSectionPlane;
class CSectionPlaneSlice;
class IPickContext;

// A holder of section planes other than a component (a component is asked directly): its active
// plane and the bounds of its contents.
class ISectionPlaneHost {
 public:
  virtual ~ISectionPlaneHost() = default;
  // The active plane while its parent is still this component; null when none.
  virtual CSectionPlane* GetActiveSectionPlane() const = 0;
  // Drops the slices of the old and the new active plane, marks the component changed and posts
  // "Section Plane Activated"; nothing when unchanged.
  virtual void SetActiveSectionPlane(CSectionPlane* plane) = 0;
  // Recomputed when stale; empty for an empty component.
  virtual kestor::geometry::CBoundingBox3d GetBounds() = 0;
};

// The model's active section plane, as the model document keeps it.
class IActiveSectionPlaneModel {
 public:
  virtual ~IActiveSectionPlaneModel() = default;
  virtual CSectionPlane* GetActiveSectionPlane() const = 0;
  virtual void SetActiveSectionPlane(CSectionPlane* plane) = 0;
};

class CSectionPlane : public CSectionPlaneBase {
  PD_DECLARE_PERSISTENT_CLASS(CSectionPlane)

 public:
  // The distance that cut geometry keeps from the plane, on its kept side.
  static constexpr double kShift = 0.001;

  // The plane z = 0, kept side z >= 0.
  CSectionPlane();
  // The drawing-element part, plane, name and symbol; no frame, slice, pick depth or pending name.
  CSectionPlane(const CSectionPlane& other);
  CSectionPlane& operator=(const CSectionPlane&) = delete;
  ~CSectionPlane() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  // Any transformation but the identity marks changed, moves the plane and drops the slice.
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  // Undo's exchange: the drawing-element part, plane, name and symbol; this plane's slice goes.
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassSectionPlane; }
  // The point of the plane nearest the box's centre (the origin for an empty box).
  void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override;
  bool CanHaveMaterial() const override { return false; }
  // Hidden by the drawing-element rule, else shown when section planes are displayed or the plane
  // is selected.
  bool IsVisibleInContext(const IDrawingContext* context) const override;
  // A context that is not an IPickContext gets the drawing element's answer.
  int32_t Pick(IPicker& picker) override;
  // Deactivates the model's active plane first when it is this one.
  bool RemoveFromComponent(CComponentBase* component) override;

  // --- plane, name, symbol -----------------------------------------------------------------------
  const kestor::geometry::CPlane3d& GetPlane() const noexcept override { return m_plane; }
  // Nothing when equal within 0.001 with orientation respected; otherwise marks changed, stores the
  // plane and drops the slice.
  void SetPlane(const kestor::geometry::CPlane3d& plane) override;
  // The plane moved 0.001 into the kept side, in which cut geometry is computed.
  kestor::geometry::CPlane3d GetShiftedPlane() const;
  const kestor::utils::kestor_ustring& GetName() const noexcept { return m_name; }
  void SetName(const kestor::utils::kestor_ustring& name);
  // The first three characters of the symbol.
  kestor::utils::kestor_ustring GetSymbol() const;
  // Stores the whole text; false when it is longer than three characters.
  bool SetSymbol(const kestor::utils::kestor_ustring& symbol);
  static bool IsValidSymbol(const kestor::utils::kestor_ustring& symbol) { return symbol.size() < 4; }
  // Names a plane read without name and symbol: "Section <counter>" and the counter; answers the
  // next counter. Planes that are not pending keep their name and answer the counter unchanged.
  int32_t AssignPendingName(int32_t counter);
  bool IsNamePending() const noexcept { return m_namePending; }

  // --- activation ----------------------------------------------------------------------------------
  bool IsActive() const;
  void Activate();
  void Deactivate();
  void ToggleActive();

  // --- frame rectangle and slice ----------------------------------------------------------------------
  // The plane's own 2D frame: origin the plane point nearest the world origin, z the normal.
  kestor::geometry::CTransformation3d GetFrame() const;
  const kestor::geometry::CBoundingBox2d& GetFrameRect() const noexcept { return m_frameRect; }
  // The parent component's bounds (or the origin) projected into the plane's frame.
  void UpdateFrameRect() override;
  // The cached slice; null until it is built again.
  CSectionPlaneSlice* GetCachedSlice() const noexcept { return m_slice.get(); }
  void SetCachedSlice(std::shared_ptr<CSectionPlaneSlice> slice) noexcept { m_slice = std::move(slice); }
  void ClearSliceCache() noexcept override { m_slice.reset(); }
  // Builds the slice of the parent component when none is cached (none without a component).
  void EnsureSlice();
  // With `rebuild`, or when the model wants filled cuts and the cached slice has none, the slice is
  // built afresh.
  CSectionPlaneSlice* GetSlice(bool rebuild);

  // --- picking ---------------------------------------------------------------------------------------
  // Distance of the last pick's nearest hit; the largest finite double while nothing was hit.
  double GetPickDepth() const noexcept { return m_pickDepth; }
  void SetPickDepth(double depth) noexcept { m_pickDepth = depth; }
  void ResetPickDepth() noexcept;
  void LowerPickDepth(double depth) noexcept {
    if (depth < m_pickDepth) m_pickDepth = depth;
  }
  // Both outputs get the pick depth, or (nothing hit yet) the distance to where the pick ray meets
  // the plane; false when it does not meet it.
  bool GetPickDepth(const IPickContext& context, double& nearest, double& farthest) const;
  bool IsVisibleInContext(const IPickContext& context) const;
  bool IsActiveWithCutsShown(const IPickContext& context) const;
  // Answers visible or cutShown.
  bool GetDisplayState(const IPickContext& context, bool& visible, bool& cutShown) const;
  // 1 hit, 0 missed, 2 neither visible nor cut shown (nothing offered).
  int32_t Pick(IPickContext& context);
  // The frame rectangle grown for picking: degenerate sides from a 100-pixel size, then a tenth of
  // the mean side all round.
  kestor::geometry::CBoundingBox2d GrowFrameRect(const IPickContext& context) const;
  // The grown rectangle's corners in model space, (umin, vmin) first, counter-clockwise.
  void GetPickCorners(const IPickContext& context, kestor::geometry::CPoint3d (&corners)[4]) const;
  // Kind 1 (frame edge) or 2 (area), 0 for none.
  int32_t PickFrameOrFace(IPickContext& context, const kestor::geometry::CPoint3d (&corners)[4]);
  // Kind 3 (cut line) or 4 (cut face), 0 for none.
  int32_t PickSlice(IPickContext& context, const CSectionPlaneSlice& slice, bool fills);
  bool PickArrows(IPickContext& context, const kestor::geometry::CPoint3d (&corners)[4]);
  // Reports the kind found; false when nothing was hit.
  bool PickByRay(IPickContext& context, const kestor::geometry::CPoint3d (&corners)[4], bool visible, bool cutShown,
                 bool fills);
  // The frame area to the area receiver; false when it refused a point or there is none.
  bool OfferFrameArea(IPickContext& context, const kestor::geometry::CPoint3d (&corners)[4]) const;
  // The cut points to the point test, then (with fills) the clipped fill triangles to the area
  // receiver; false when the point test refused one.
  bool OfferSlice(IPickContext& context, bool fills);

 private:
  ISectionPlaneHost* GetHost() const;
  CComponent* GetOwningComponent() const;
  bool IsVisibleWith(const IDrawingContext* context, const CRenderingOptions* options) const;

  kestor::geometry::CPlane3d m_plane{0.0, 0.0, 1.0, 0.0};
  kestor::utils::kestor_ustring m_name;
  kestor::utils::kestor_ustring m_symbol;
  kestor::geometry::CBoundingBox2d m_frameRect;
  // The slicer's type is complete only where it is built; shared_ptr carries its deleter.
  std::shared_ptr<CSectionPlaneSlice> m_slice;
  double m_pickDepth = 0.0;
  bool m_namePending = false;
};
