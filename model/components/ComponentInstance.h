#pragma once
// CComponentInstance: a placement of a component definition in a component at a
// transformation. It does not own its definition; the definition lists it among its placements.
// CGroup places a group definition and adds no data.

#include "ComponentDefinition.h"
#include "ComponentPlacementBase.h"
#include "Guid.h"
#include "PidInterfaces.h"
#include "Plane3d.h"
#include "Transformation3d.h"
#include "UString.h"

class CEntitySet;

class CComponentInstance : public CComponentPlacementBase, public IPidPlacement {
  PD_DECLARE_PERSISTENT_CLASS(CComponentInstance)

 public:
  // Identity transformation, no name, no definition, and a new GUID.
  CComponentInstance();
  // Definition, transformation, name and GUID copied unchanged (undo snapshots).
  CComponentInstance(const CComponentInstance& other);
  CComponentInstance& operator=(const CComponentInstance&) = delete;
  ~CComponentInstance() override = default;

  // --- entity and drawing-element slots ---------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  bool GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) override;
  void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override;
  bool MeetsRegion(const IRegion* region) override;
  // By copy, with the placement's layer and material passed on.
  void Explode(IDrawingContext* context) override;
  bool CanExplode() const override;
  void NotifyAttachmentHosts() override;
  void OnTransformed() override { NotifyAttachmentHosts(); }
  virtual bool IsDefinitionUnique() const;
  virtual void OrthonormalizeTransform();

  // --- definition, transformation, name, identity -----------------------------------------------
  CComponentDefinition* GetDefinition() const override { return m_definition; }
  // The pointer only; the definition's AddInstance and RemoveInstance keep its list.
  void SetDefinition(CComponentDefinition* definition);
  kestor::geometry::CTransformation3d GetTransform() const override { return m_transform; }
  // The persistent-id passes enter the placed definition's content.
  IPidContent* GetPlacedContent() const override { return m_definition; }
  void SetTransform(const kestor::geometry::CTransformation3d& transformation);
  const kestor::utils::kestor_ustring& GetName() const noexcept { return m_name; }
  // Trimmed of leading and trailing white space; stored only when it then differs.
  void SetName(const kestor::utils::kestor_ustring& name);
  const kestor::utils::GUID& GetGuid() const noexcept { return m_guid; }
  void SetGuid(const kestor::utils::GUID& guid);
  // The field alone, without a change mark.
  void StoreGuid(const kestor::utils::GUID& guid) noexcept { m_guid = guid; }

  // --- transformation operations (each ends orthonormalized with a notice to the hosts) ---------
  void SetScale(double sx, double sy, double sz);
  void SetUniformScale(double factor);
  // The scale factors as (x, y, z), as CTransformation3d::Scales gives them.
  void SetScales(const kestor::geometry::CVector3d& scales) { SetScale(scales.x, scales.y, scales.z); }
  // Axes made perpendicular again, lengths and mirroring kept.
  void RemoveShear() { OrthogonalizeAxes(); }
  void OrthogonalizeAxes();
  void RemoveMirroring();
  void FollowGluePlane(const kestor::geometry::CVector3d& direction, const kestor::geometry::CPlane3d& oldPlane,
                       const kestor::geometry::CPlane3d& newPlane);
  // The name the editing operations use: a placement glued to a face whose plane was refitted
  // moves onto the new plane along the direction.
  void ProjectOntoPlane(const kestor::geometry::CVector3d& direction, const kestor::geometry::CPlane3d& oldPlane,
                        const kestor::geometry::CPlane3d& newPlane) {
    FollowGluePlane(direction, oldPlane, newPlane);
  }

  // False for a locked placement unless `ignoreLock`; else whether the definition's content is
  // a closed solid.
  bool IsEditableSolid(bool ignoreLock) const;
  // The enclosed volume of a closed solid definition as placed (then carried by `extra` when
  // given); false for any other content, leaving `volume` alone. Orients the faces first.
  bool ComputeVolume(double& volume, const kestor::geometry::CTransformation3d* extra = nullptr) const;

  // --- explode ----------------------------------------------------------------------------------
  // By copy, with layer and material passed on; `out` (may be null) receives what was exploded.
  virtual void ExplodeSlot(IDrawingContext* context, CEntitySet* out);
  // Replaces the placement, in its parent, by its definition's content (moved when `inPlace`,
  // else copied), which takes the placement's layer and material where asked; the placement
  // stays for the caller to remove and erase. False, nothing changed, while no editing
  // operations are installed (GetPlacementExplodeOperations) or without definition or parent.
  bool Explode(IDrawingContext* context, CEntitySet* out, bool inPlace, bool applyLayer, bool applyMaterial);

  // --- drawing and picking ----------------------------------------------------------------------
  // Draws a placement's content; DrawWith calls it with the placement's state pushed.
  class Drawer {
   public:
    virtual ~Drawer() = default;
    virtual void DrawContent(CComponentInstance& placement, IDrawingContext& context) = 0;
  };
  // The annotation drawing of the definition.
  void Draw(IDrawingContext& context);
  // Nothing when the placement is not visible; otherwise path, material, layer and display
  // transformation (pushed with `concatenate`) are pushed around the drawer's call.
  void DrawWith(Drawer& drawer, IDrawingContext& context, bool concatenate);
  // The transformation, turned about its own z axis towards the camera for a definition that
  // always faces it (unless the definition is already on the context's path).
  // Without a context, the transformation.
  kestor::geometry::CTransformation3d GetDisplayTransform(const IDrawingContext* context) const override;
  // Into the definition's content when the picker looks inside placements; else the corners of
  // the definition's box: 1, the first corner answer without a hit, or 2 when no corner is kept.
  int32_t Pick(IPicker& picker) override;
  // The ray in the definition's coordinates; a hit comes back in the parent's, with the placement
  // and the content's path appended to the path.
  bool IntersectRay(const kestor::geometry::CBoundedLine3d& ray, double aperture, kestor::geometry::CPoint3d& point,
                    CInstancePath& path, bool skipHidden) override;
  // The definition's axes box grown by what 30 pixels span at its centre.
  void GetDisplayBounds(kestor::geometry::CBoundingBox3d& box, IDrawingContext& context) const;
  // Whether the context's pick line meets that box.
  bool HitsDisplayBounds(IDrawingContext& context) const;
  // The placement's material and layer on the context's stacks: the material is popped only when
  // the placement has one, the layer pushed and popped only when it is not the default layer.
  void PopMaterialFrom(IDrawingContext& context) const;
  void PushLayerOn(IDrawingContext& context) const;
  void PopLayerFrom(IDrawingContext& context) const;

  // --- gluing -----------------------------------------------------------------------------------
  bool IsGlued() const;
  // The plane through the origin normal to the z axis and the first relationship's target when
  // glued; else z = 0 with no target, answering false.
  bool GetGluePlane(kestor::geometry::CPlane3d& plane, CEntity*& target) const;

 protected:
  // The field alone, for subclasses' OrthonormalizeTransform.
  void StoreTransform(const kestor::geometry::CTransformation3d& transformation) { m_transform = transformation; }

 private:
  void StoreRebuilt(const kestor::geometry::CTransformation3d& transformation);
  // The relationships that attach this placement to a target, first one first.
  std::vector<CRelationship*> AttachingRelationships() const;

  CComponentDefinition* m_definition = nullptr;
  kestor::geometry::CTransformation3d m_transform;
  kestor::utils::kestor_ustring m_name;
  kestor::utils::GUID m_guid{};
};

class CGroup : public CComponentInstance {
  PD_DECLARE_PERSISTENT_CLASS(CGroup)

 public:
  CGroup() = default;
  CGroup(const CGroup& other) = default;
  CGroup& operator=(const CGroup&) = delete;

  CEntity* Clone() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  // In place when the definition has this placement alone, else by copy; layer and material
  // passed on with `passOn`.
  virtual void ExplodeGroup(IDrawingContext* context, CEntitySet* out, bool passOn);
};

kestor::mfc::CArchive& operator>>(kestor::mfc::CArchive& archive, CComponentInstance*& placement);
kestor::mfc::CArchive& operator>>(kestor::mfc::CArchive& archive, CGroup*& group);
