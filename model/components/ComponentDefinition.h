#pragma once
// CComponentDefinition: a component that can be placed many times. Besides its content it keeps
// its identity (GUID, name, description, source path, creation time), the placements made of it,
// its behaviour, the kind of placement it makes (component, group, image) and its thumbnail.

#include "ComponentDefinitionBase.h"
#include "Guid.h"
#include "Point3d.h"
#include "UString.h"

#include <cstdint>
#include <vector>

class CAttributeNamed;
class CComponentBehavior;
class CComponentInstance;
class CEntitySet;
class CFace;
class CThumbnail;

// What a definition needs of the finder of its openings; the finder's layer implements it and
// installs its factory.
class IPerimeterFinder {
 public:
  virtual ~IPerimeterFinder() = default;
  // The opening faces (outer loops only, facing against the glue plane's normal).
  virtual int32_t GetNumOpenings() const = 0;
  // Null for an index out of range.
  virtual CFace* GetOpeningFace(int32_t index) const = 0;
  virtual int32_t GetOpeningNumVertices(int32_t index) const = 0;
  // Three doubles per outer-loop vertex, placed by the transformation.
  virtual void GetOpeningPoints(int32_t index, double* out, const kestor::geometry::CTransformation3d& transformation) const = 0;
  // Placements of nested cutting definitions on the same glue plane.
  virtual int32_t GetNumInstances() const = 0;
  virtual CComponentInstance* GetInstance(int32_t index) const = 0;
  // The openings here and, recursively, those of the nested cutting instances.
  virtual int32_t GetTotalNumOpenings() const = 0;
};
using PerimeterFinderFactory = IPerimeterFinder* (*)(IEntityContainer& entities,
                                                     const kestor::geometry::CTransformation3d& axes);
// Answers the factory it replaces.
PerimeterFinderFactory SetPerimeterFinderFactory(PerimeterFinderFactory factory) noexcept;

// The definition list of the root component of the entity's model (or the active model).
CDefinitionList* GetRootDefinitionList(const CEntity* entity);

class CComponentDefinition : public CComponentDefinitionBase {
  PD_DECLARE_PERSISTENT_CLASS(CComponentDefinition)

 public:
  // The class record's create function: empty identity, creation time now, a new behaviour,
  // type 0, no thumbnail, no layer.
  CComponentDefinition();
  // Takes over the component's entities, owned objects and attribute dictionaries.
  explicit CComponentDefinition(CComponent& component);
  // Undo snapshots: the component's clone part, identity, placements and type; the thumbnail is
  // shared, behaviour and perimeter finder left null.
  CComponentDefinition(const CComponentDefinition& other);
  CComponentDefinition& operator=(const CComponentDefinition&) = delete;
  // Frees the perimeter finder; behaviour and thumbnail go with Erase.
  ~CComponentDefinition() override;

  // Default construction, then name, type, a new GUID, creation time now and a new thumbnail.
  static CComponentDefinition* Create(const kestor::utils::kestor_ustring& name, uint32_t type);

  // --- entity and component slots -----------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  void NotifyAttachmentHosts() override;
  // Every placement's hook.
  void OnTransformed() override { NotifyAttachmentHosts(); }
  bool CanContainInstanceOf(const CComponentDefinitionBase* definition) const override;
  void InvalidateBounds() override;
  void AddEntityBounds(const CDrawingElement* element) override;
  bool CanBePlacedIn(const CComponent* component) const;

  // --- narrow base ----------------------------------------------------------------------------------
  int32_t GetDefinitionType() const override { return static_cast<int32_t>(m_type); }
  kestor::utils::kestor_ustring GetName() const override { return m_name; }
  void SetName(const kestor::utils::kestor_ustring& name) override;
  kestor::utils::kestor_ustring GetPath() const override { return m_path; }
  uint32_t GetPlacementCount() const override { return static_cast<uint32_t>(m_instances.size()); }
  CComponentPlacementBase* GetPlacement(uint32_t index) const override;

  // --- identity and description ---------------------------------------------------------------------
  const kestor::utils::GUID& GetGuid() const noexcept override { return m_guid; }
  void SetGuid(const kestor::utils::GUID& guid);
  void RegenerateGuid();
  const kestor::utils::kestor_ustring& GetDescription() const noexcept { return m_description; }
  void SetDescription(const kestor::utils::kestor_ustring& description);
  // The comparison ignores case.
  void SetPath(const kestor::utils::kestor_ustring& path);
  int64_t GetCreationTime() const noexcept { return m_creationTime; }
  void SetCreationTime(int64_t time);
  void SetCreationTimeNow();
  uint32_t GetType() const noexcept { return m_type; }
  // A type past the image's is damage, which the check mends to a plain component.
  bool HasKnownType() const noexcept { return m_type <= kImageDefinition; }
  void SetType(uint32_t type);
  bool GetAxesModified() const noexcept { return m_axesModified; }
  void SetAxesModified(bool modified);
  const kestor::geometry::CPoint3d& GetInsertPoint() const noexcept { return m_insertPoint; }
  // With snapFlag and a behaviour that snaps to faces, z becomes 0; stored only when it moves
  // by more than the length tolerance.
  void SetInsertPoint(const kestor::geometry::CPoint3d& point, bool snapFlag);
  void ClearInsertPoint() override;
  void SetInsertPointToBoundsCenter();
  CComponentBehavior* GetBehavior() const noexcept override { return m_behavior; }
  CThumbnail* GetThumbnail() const noexcept { return m_thumbnail; }
  void SetThumbnail(CThumbnail* thumbnail);
  void RefreshThumbnail();
  // Set when the thumbnail no longer shows the content: closing the definition after an edit
  // makes it again. Not stored.
  void SetThumbnailStale(bool stale) noexcept { m_thumbnailStale = stale; }
  bool IsThumbnailStale() const noexcept { return m_thumbnailStale; }
  // The content changed: this thumbnail is stale, and so is that of every definition placing it,
  // however deep.
  void MarkThumbnailStale();
  static void MarkThumbnailsStale(const std::vector<CComponentDefinition*>& changed);

  // The list holding the definition: its parent, else the root component's list.
  // (GetDefinitionList answers the definition's own list, as for every component.)
  // --- placements -----------------------------------------------------------------------------------
  // A new placement by the type (null for another type), linked to the definition; the caller
  // adds it to a component.
  CComponentInstance* CreateInstance();
  void AddInstance(CComponentInstance* placement);
  void RemoveInstance(CComponentInstance* placement);
  void MoveInstancesTo(CComponentDefinition* other);
  void DetachAllInstances();
  // No bounds check.
  CComponentInstance* GetInstanceAt(uint32_t index) const { return m_instances[index]; }
  uint32_t GetInstanceCount() const noexcept { return static_cast<uint32_t>(m_instances.size()); }
  const std::vector<CComponentInstance*>& GetInstances() const noexcept { return m_instances; }
  bool HasInstance(const CComponentInstance* placement) const;
  int32_t CountInstancesIn(const CComponent* component) const;
  // Placements in the root count 1, placements inside a definition that definition's occurrences;
  // each definition on the way is counted once.
  int64_t CountOccurrences() const;
  void CollectParentComponents(CEntitySet& set, bool recursive) const;
  bool IsPlacedIn(const CComponent* component, bool recursive) const;
  CDefinitionList* GetOwningDefinitionList() const;
  void InvalidateParentBounds();
  bool IsNestedInFileComponent() const;

  // --- attributes read by name ----------------------------------------------------------------------
  bool IsFlexComponent() const;
  void SetFlexComponent(bool flex);
  bool IsHiddenInBrowser() const;
  CAttributeNamed* GetGeoReference() const;
  bool UsesGeoReferencing() const;

  // --- openings -------------------------------------------------------------------------------------
  // Built on first use with undo recording suspended; null while no finder layer is installed.
  IPerimeterFinder* GetPerimeterFinder();
  void ResetPerimeterFinder();

  // --- comparison -----------------------------------------------------------------------------------
  // Whether every element of this definition has a counterpart in the other. With `report` every
  // element is shown and moved to the "<name>_same" or "<name>_diff" layer, and the mismatches
  // and their counts are appended to the text.
  bool WriteComparisonReport(CComponentDefinition* other, bool report, kestor::utils::kestor_ustring& text);

 private:
  void CheckInstances(int32_t mode, ValidityCache* cache, int32_t& result);
  void MoveDrawingPropertiesDown(int32_t mode, int32_t& result);
  bool IsNestedInFileComponent(std::vector<const CComponentDefinition*>& visiting) const;

  kestor::utils::GUID m_guid{};
  kestor::utils::kestor_ustring m_name;
  kestor::utils::kestor_ustring m_description;
  kestor::utils::kestor_ustring m_path;
  int64_t m_creationTime = 0;
  bool m_axesModified = false;
  kestor::geometry::CPoint3d m_insertPoint;
  std::vector<CComponentInstance*> m_instances;
  CComponentBehavior* m_behavior = nullptr;
  uint32_t m_type = kPlainComponent;
  CThumbnail* m_thumbnail = nullptr;
  bool m_thumbnailStale = false;
  IPerimeterFinder* m_perimeterFinder = nullptr;
};

kestor::mfc::CArchive& operator>>(kestor::mfc::CArchive& archive, CComponentDefinition*& definition);
