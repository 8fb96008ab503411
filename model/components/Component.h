#pragma once
// CComponent: the container of model geometry. The root component holds a model's loose
// entities and every definition is one too. It keeps its elements in insertion order, caches
// its bounds, owns a relationship map, a definition list, a material manager and a layer
// manager, and stores all of them in its record.

#include "BoundingBox3d.h"
#include "ComponentBase.h"
#include "EntityInterfaces.h"
#include "LargeBlock.h"
#include "OrderedSet.h"
#include "PidInterfaces.h"
#include "PolylineExplodeTarget.h"
#include "Point2d.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "UString.h"
#include "UndoRecording.h"
#include "Vector3d.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class CDefinitionList;
class CLayerManagerBase;
class CMaterialManager;
class CMaterialBase;
class CComponentDefinitionBase;
class CEdge;
class CEntitySet;
class CLayerBase;
class COctreeBase;
class CFace;
class CGeometryAtIndex;
class CVertex;
class CPIDManager;
class CInstancePath;
struct VertexNormalCache;
class CLineStyleManager;

// Old to new, for moving content into another model; a null value stands for none (the default
// layer, no material, the style's font).
using LayerMap = std::unordered_map<CLayerBase*, CLayerBase*>;
using MaterialMap = std::unordered_map<CMaterialBase*, CMaterialBase*>;
using FontMap = std::unordered_map<CEntity*, CEntity*>;

// One side's material of a polygon for CComponent::BuildFacesFromPoints: with 1 to 4 pairs of a
// model point and a texture point a textured material is positioned by them.
struct FaceBuildMaterial {
  CMaterialBase* material = nullptr;
  int32_t pairCount = 0;
  kestor::geometry::CPoint3d modelPoints[4];
  kestor::geometry::CPoint2d texturePoints[4];
};

// One polygon for CComponent::BuildFacesFromPoints: indices into the point list, optionally per
// edge (edge i runs from corner i to the next) its soft, smooth and hidden bytes and its layer.
struct FaceBuildPolygon {
  struct EdgeProperties {
    uint8_t soft = 0;
    uint8_t smooth = 0;
    uint8_t hidden = 0;
    CLayerBase* layer = nullptr;
  };
  std::vector<int32_t> corners;
  std::vector<EdgeProperties> edges;
  CLayerBase* layer = nullptr;
  bool reverse = false;
  FaceBuildMaterial front;
  FaceBuildMaterial back;
};

// Moves a component's content with everything that follows it; the editing layer installs its
// transform set here. Without one, the content's gathered entities are transformed one by one.
class CComponent;
using ComponentContentTransformer = void (*)(CComponent& component,
                                             const kestor::geometry::CTransformation3d& transformation);
void SetComponentContentTransformer(ComponentContentTransformer transformer) noexcept;
ComponentContentTransformer GetComponentContentTransformer() noexcept;

// The element gets a persistent id of the model when it has none, and so do an edge's vertices
// and curve, which are written with it and referred to by id too.
void AssignMissingPersistentIds(CModelContext& model, CEntity* element);

// Persistent id to the entity holding it, for one validity run of a component. A run meets
// every entity of the component: with Reserve, the ids below the manager's next id (nearly all)
// are kept in a table indexed by the id instead of a hash map of millions of nodes. A slot holds
// 32 bits, the holder's distance from a base in steps of 8 bytes: an entity too far from the base
// (the model's entities lie together in their pools) is kept beside the table by its id.
class PersistentIdMap {
 public:
  // Ids below `limit` go to the table, unless it would be much larger than the `entities` met.
  void Reserve(uint64_t limit, std::size_t entities);
  // As a map's emplace: the entity held for the id (the given one when it is new), and whether
  // it is new.
  std::pair<CEntity*, bool> emplace(uint64_t id, CEntity* entity);
  // Throws std::out_of_range for an id not held.
  CEntity* at(uint64_t id) const;

  // Whether the table holds the entity under the id, and whether the run has settled it (met it
  // again and gave it a result): vertices and curves are met once per edge.
  enum Meeting { kNotHeld, kHeld, kSettled };
  Meeting Meet(uint64_t id, const CEntity* entity) const noexcept {
    return MeetAt(id < m_table.size() ? &m_table[static_cast<std::size_t>(id)] : nullptr, id, entity);
  }
  // Only for an id the table holds.
  void Settle(uint64_t id) noexcept { m_table[static_cast<std::size_t>(id)] |= kSettledBit; }

  // The same questions asked of the table's slot for an id, which one look-up finds: null for an
  // id beyond the table. A slot stays where it is for the map's life.
  uint32_t* SlotOf(uint64_t id) noexcept {
    return id < m_table.size() ? &m_table[static_cast<std::size_t>(id)] : nullptr;
  }
  Meeting MeetAt(const uint32_t* slot, uint64_t id, const CEntity* entity) const noexcept {
    if (slot == nullptr || *slot == 0 || HolderOf(id, *slot) != entity) return kNotHeld;
    return (*slot & kSettledBit) != 0 ? kSettled : kHeld;
  }
  // A free slot of SlotOf takes the entity, as emplace would.
  void Take(uint32_t& slot, uint64_t id, CEntity* entity);

 private:
  // A slot is 0 while free, else the holder's steps from the base plus 1, shifted past the bit
  // that says the run settled it; kFar names a holder kept in m_far.
  static constexpr uint32_t kSettledBit = 1;
  static constexpr uint32_t kFar = 0xFFFFFFFEu;
  static constexpr uintptr_t kStep = 8;
  static constexpr uintptr_t kSteps = (uintptr_t{1} << 31) - 2;

  const CEntity* HolderOf(uint64_t id, uint32_t slot) const noexcept {
    if ((slot & ~kSettledBit) == kFar) return FarHolder(id);
    return reinterpret_cast<const CEntity*>(m_base + (static_cast<uintptr_t>(slot >> 1) - 1) * kStep);
  }
  const CEntity* FarHolder(uint64_t id) const noexcept;
  uint32_t SlotFor(uint64_t id, CEntity* entity);
  uint32_t FarSlot(uint64_t id, CEntity* entity);

  // Given back to the system when the check ends, not kept for reuse: the check fills it once
  // per load, and kept it would stay counted in the memory of the save that follows.
  kestor::mfc::ReturnedLargeVector<uint32_t> m_table;
  uintptr_t m_base = 0;
  bool m_hasBase = false;
  std::unordered_map<uint64_t, CEntity*> m_far;
  std::unordered_map<uint64_t, CEntity*> m_others;
};

// The slots of an entity set in order, deleted markers included, for range loops.
class EntitySlots {
 public:
  class Position {
   public:
    Position(const OrderedSet<CDrawingElement*>* set, uint64_t slot) noexcept : m_set(set), m_slot(slot) {}
    CDrawingElement* operator*() const noexcept { return m_set->GetSlot(m_slot); }
    Position& operator++() noexcept {
      ++m_slot;
      return *this;
    }
    bool operator!=(const Position& other) const noexcept { return m_slot != other.m_slot; }

   private:
    const OrderedSet<CDrawingElement*>* m_set;
    uint64_t m_slot;
  };
  explicit EntitySlots(const OrderedSet<CDrawingElement*>& set) noexcept : m_set(&set) {}
  Position begin() const noexcept { return {m_set, 0}; }
  Position end() const noexcept { return {m_set, m_set->GetSlotCount()}; }

 private:
  const OrderedSet<CDrawingElement*>* m_set;
};

class CComponent : public CComponentBase,
                   public IEntityContainer,
                   public IErasureListener,
                   public IPidContent,
                   public IPolylineExplodeTarget {
  PD_DECLARE_PERSISTENT_CLASS(CComponent)

 public:
  // Components (definitions, in definitions or placed in one another) nested deeper than this in
  // a file are refused: reading recurses once per level, and the deepest accepted file must read
  // on a reader thread of 1 MiB of stack.
  static constexpr int32_t kMaxLoadNesting = 256;

  // Empty, with its four owned objects and the default layer.
  CComponent();
  // The drawing-element part and the active section plane; no owned objects (undo's clones).
  CComponent(const CComponent& other);
  // Takes over (take set) or shares (take clear) the other component's content and owned objects.
  CComponent(CComponent& source, bool take);
  CComponent& operator=(const CComponent&) = delete;
  // Frees only the component's own memory.
  ~CComponent() override;

  // --- entity slots -----------------------------------------------------------------------------
  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  void Transform(const kestor::geometry::CTransformation3d& transformation) override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override { return true; }
  CModelContext* GetModel() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;
  void ReleaseDrawingCache(kestor::gl::IDrawingHelper* helper) override;
  bool GetDistanceRange(const IEyeProvider& eye, double& nearest, double& farthest) override;
  void AccumulateBoundsTransformed(const kestor::geometry::CTransformation3d& transformation,
                                   kestor::geometry::CBoundingBox3d& box) const override;
  void AccumulateBounds(kestor::geometry::CBoundingBox3d& box) const override;
  virtual void EraseAllEntities();
  virtual void EraseContents();
  // The parts its constructor made belong to a load that reads the component in place (or that
  // made it and fails before its record): a failed load frees them.
  void EnterOwnedObjects(kestor::mfc::CArchive& archive);
  virtual bool CanContainInstanceOf(const CComponentDefinitionBase* definition) const;
  void InvalidateBounds() override;
  virtual void AddEntityBounds(const CDrawingElement* element);

  // --- component base ---------------------------------------------------------------------------
  bool RemoveAndEraseEntity(CDrawingElement* element) override;
  CRelationshipMap* GetRelationshipMap() const override { return m_relationships; }

  // --- container --------------------------------------------------------------------------------
  int32_t GetCount() const override;
  bool IsEmpty() const override;
  bool Contains(const CEntity* entity) const override;
  void Add(CEntity* entity) override;
  bool Remove(CEntity* entity) override;
  void RemoveAll() override;
  CEntity* GetAt(uint32_t index) const override;
  IEntityIterator* NewIterator() override;
  // Appends the definitions of the component's definition list, in its order.
  void GetComponentDefinitions(std::vector<CComponentBase*>& definitions) const override;
  // The vertex-normal cache, built first when it is not valid.
  const IVertexNormals* GetVertexNormals() override;
  CComponentBase* GetPlacedDefinition(const CDrawingElement* element) const override;

  // --- content ----------------------------------------------------------------------------------
  // Record the addition (when recording), then add.
  void AddEntity(CDrawingElement* element) override;
  // A polyline exploded here: plain vertices and edges, merged through the installed editing
  // operations (no glue); without them the new entities stay as they are.
  CEntity* NewVertex(const kestor::geometry::CPoint3d& position) override;
  CDrawingElement* NewEdge(CEntity* start, CEntity* end) override;
  void MergeNewEntities(CEntitySet& entities) override;
  int64_t GetEntityCount() const override { return static_cast<int64_t>(m_entities.Size()); }
  bool RemoveEntity(CDrawingElement* element);
  void AddEntities(const std::vector<CEntity*>& entities);
  void RemoveRelationship(CRelationship* relationship);
  // Empties both sets; unless `keep`, lets go of the owned objects without erasing them.
  void Clear(bool keep);

  OrderedSet<CDrawingElement*>& GetEntities() noexcept { return m_entities; }
  const OrderedSet<CDrawingElement*>& GetEntities() const noexcept { return m_entities; }
  OrderedSet<CDrawingElement*>& GetAnnotationSet() noexcept { return m_annotations; }
  void AddToAnnotationSet(CDrawingElement* element);
  void RemoveFromAnnotationSet(CDrawingElement* element);
  void ClearAnnotationSet();
  // Class ids 5, 12, 13, 14, 20 and 36 go into the annotation set.
  static bool BelongsToAnnotationSet(const CEntity* entity);
  static bool IsAnnotationClass(int32_t classId);

  // --- bounds (recomputed on demand) ------------------------------------------------------------
  void InvalidateBoundsIfOutside(const kestor::geometry::CPoint3d& point) override;
  const kestor::geometry::CBoundingBox3d& GetBounds();
  kestor::geometry::CPoint3d GetBoundsCenter() override;
  kestor::geometry::CBoundingBox3d GetAxesBounds();
  bool HasViewDependentContent();
  bool HasSectionPlanes();
  bool AreBoundsValid() const noexcept { return m_boundsValid; }
  // For definitions, which maintain the box in axes coordinates.
  void SetAxesBounds(const kestor::geometry::CBoundingBox3d& box) noexcept { m_axesBounds = box; }
  // The axes box as it stands, without recomputing (for definitions growing it).
  const kestor::geometry::CBoundingBox3d& GetAxesBoundsField() const noexcept { return m_axesBounds; }
  // For definitions: the element's share of the axes box is added when the box is next asked.
  // Invalid bounds start the box again when they are recomputed: nothing is owed to them.
  void DeferAxesBounds(const CDrawingElement* element) {
    if (m_boundsValid || m_computingBounds) m_axesPending.push_back(element);
  }
  // Adds the deferred shares, in the order they came, under the present axes.
  void AddDeferredAxesBounds();

  // --- owned objects and accessors --------------------------------------------------------------
  CDefinitionList* GetDefinitionList() const noexcept { return m_definitions; }
  // The definitions of the list; a copy, so that a pass may change the list.
  std::vector<CComponentDefinitionBase*> GetListedDefinitions() const;
  CMaterialManager* GetMaterialManager() const noexcept { return m_materials; }
  CLayerManagerBase* GetLayerManager() const noexcept { return m_layers; }
  CMaterialBase* GetOwnMaterial() const noexcept { return m_ownMaterial; }
  // Made empty on first use.
  VertexNormalCache* GetVertexNormalCache();
  const kestor::geometry::CTransformation3d& GetStoredTransform() const noexcept { return m_storedTransform; }
  const kestor::geometry::CTransformation3d& GetAxesTransform() const noexcept { return m_axes; }
  void SetAxesTransform(const kestor::geometry::CTransformation3d& transformation);
  void ResetAxes();
  const kestor::geometry::CTransformation3d& GetEditTransform() const noexcept { return m_editTransform; }
  void SetEditTransform(const kestor::geometry::CTransformation3d& t) noexcept { m_editTransform = t; }
  // The root component's model; the document sets it.
  void SetModel(CModelContext* model) noexcept { m_model = model; }

  // --- repair and analysis passes ---------------------------------------------------------------
  // Of the dictionaries named "ModelDepot" and of those named "TempShadowInfo", only the last of
  // each name stays.
  void RemoveDuplicateDictionaries();
  // Counts every material's users again, this component and its definitions included; a changed
  // count is posted as "Material Notification" (code 6) when `notify`.
  void CalculateMaterialUseCount(bool notify);
  // One use for the component's own material (notified), each live element's material and a
  // face's back material; then the same for every definition of the list.
  void AddMaterialUses();
  // The stored transformation of old records goes into the content, here and in every definition;
  // definitions then move their insertion point to the origin.
  void ApplyStoredTransform();
  // The radius of the arc of the last edge (in slot order) on a circular arc curve; 0 without one.
  double GetLastArcRadius() const;
  // Cuts every edge-curve link of the content and its definitions and drops the pending curve
  // checks (a failed load).
  void DetachCurves();
  // "missing" and "out of range" persistent ids; in fix mode the entity gets a new id.
  static void CheckPersistentIds(CComponent* component, int32_t mode, ValidityCache* cache, CPIDManager* manager,
                                 CEntity* entity);
  // Ids held by two entities of one run; in fix mode the later one gets new ids until its id is free.
  static void ComputePersistentIdDuplicates(CComponent* component, int32_t mode, ValidityCache* cache,
                                            CPIDManager* manager, PersistentIdMap& ids, CEntity* entity);
  // Both of the above for one entity met in a run, the entities met again answered by the table.
  // `notVertex`: the caller knows that the entity is not of the exact vertex class (its class id
  // says so), which spares the class question.
  static void CheckPersistentIdsOfMet(int32_t mode, ValidityCache* cache, CPIDManager* manager, PersistentIdMap& ids,
                                      CEntity* entity, bool notVertex = false);
  // The same for an edge met by the check, then its vertices and its curve, in one call.
  static void CheckPersistentIdsOfEdge(int32_t mode, ValidityCache* cache, CPIDManager* manager, PersistentIdMap& ids,
                                       CEdge& edge);
  // The persistent-id manager of the component's model; null without one.
  CPIDManager* GetPIDManager() const;
  // Joins coplanar faces of equal materials and texture placement across their edges. False, and
  // nothing changed, while no face editing is installed (GetFaceEditing).
  bool MergeCoplanarFaces(bool viaList, bool recurse);
  // Makes every connected group of faces agree with its first face; true.
  bool OrientFacesConsistently(bool viaList, bool recurse);
  // No placement, every edge between exactly two faces, at least 6 edges and 4 faces.
  bool IsSolid() const;
  // Clears the orientation marks of every face.
  void ClearFaceMarks();
  // Over the faces among the entities: each reversed bit toggled (loops and planes untouched);
  // CFace::Reverse on each; the 3-bit solid label written into each, other bits kept.
  void FlipFaceReversedBits();
  void ReverseAllFaces();
  void SetFaceSolidLabels(uint32_t label);
  // The paths to every edge and face at the point (component coordinates), through placements.
  // The vertices at the point, the edges through it and, with `faces`, the faces holding it,
  // within the length tolerance; through the operation's CGeometryAtIndex while one lives.
  void FindGeometryAt(const kestor::geometry::CPoint3d& point, std::vector<CVertex*>* vertices,
                      std::vector<CEdge*>* edges, std::vector<CFace*>* faces);
  CGeometryAtIndex* GetGeometryIndex() const noexcept { return m_geometryIndex; }
  void SetGeometryIndex(CGeometryAtIndex* index) noexcept { m_geometryIndex = index; }
  void FindPathsAtPoint(const kestor::geometry::CPoint3d& point, std::vector<CInstancePath>& paths);
  // Before the vertex normals are built: every face's vertex-normal mark cleared and every index
  // of its uses back to 0. Answers whether the component has a smooth edge.
  bool ResetEdgeMarks();
  // Triangulates the faces of more than 3 vertices that are not planar, here and in every
  // definition; whether any was split. False, nothing changed, while no face editing is installed.
  bool SplitNonPlanarFaces();
  // Removes and erases the relationships whose driving or driven entity is missing or elsewhere,
  // here and in every definition; true when none was removed.
  bool CleanUpRelationships();
  // The area of the faces and, through placements, of their definitions under `transformation`.
  // With `limit`, only the faces it holds count, and each placement stands in it while it is walked.
  double GetFaceAreaSum(const kestor::geometry::CTransformation3d& transformation, CEntitySet* limit) const;
  // Into a component without entities: vertices for the points (found or added through `merging`
  // when one is given), edges for the polygons (an edge of this component between the two
  // vertices is reused) and a face for every polygon whose points fit a plane. False, nothing
  // made, when the component holds entities or a polygon names a point that is not there.
  bool BuildFacesFromPoints(const std::vector<kestor::geometry::CPoint3d>& points,
                            const std::vector<FaceBuildPolygon>& polygons, COctreeBase* merging);
  // The live entities in slot order, for the persistent-id passes.
  void SnapshotEntities(std::vector<CEntity*>& out) const override;
  // An erased merge candidate leaves the candidate list (its place becomes null).
  void OnErased(CEntity* entity) override;

  // --- content transfer -------------------------------------------------------------------------
  // Readies the source's content for this component: its used layers and its materials found or
  // copied here, its definitions merged into this list, its elements re-pointed; the source keeps
  // only its default layer and no material. The caller moves the entities afterwards.
  void MergeFrom(CComponent& source);
  // A key missing from the map maps to none, and the map gains it. Each answers true.
  bool RemapLayers(LayerMap& map);
  bool RemapMaterials(MaterialMap& map);
  bool RemapFonts(FontMap& map);
  bool ReplaceLayer(CLayerBase* old, CLayerBase* replacement);
  // ReplaceLayer for every layer of the set in one walk of the component and its definitions.
  bool ReplaceLayers(const std::unordered_set<const CLayerBase*>& old, CLayerBase* replacement);
  bool ReplaceMaterial(CMaterialBase* old, CMaterialBase* replacement);
  // ReplaceMaterial for every material of the set in one walk of the component and its definitions.
  bool ReplaceMaterials(const std::unordered_set<const CMaterialBase*>& old, CMaterialBase* replacement);
  // The component's own material (always appended), then each element's and face back's
  // material not yet present; then each definition of the list the same way.
  void CollectUsedMaterials(std::vector<CMaterialBase*>& materials) const;
  // The definitions that the live placements among the entities place; with `recursive`, theirs too.
  void CollectDefinitions(CEntitySet& set, bool recursive) const;
  // Each non-default layer's dash pattern found in the manager (by name, else by its bits) or
  // copied into it; the layer then takes that pattern, or none when the manager refuses the copy.
  void CopyLineStylesTo(CLineStyleManager& manager);
  void CopyLayerLineStyleTo(CLineStyleManager& manager, CLayerBase* layer);
  // A dictionary "AppliedSchemaTypes" is attached.
  bool IsClassified() const;
  // "dynamic_attributes" holds a value "_hasbehaviors" that converts to true.
  bool IsDynamic() const;
  // The "ModelID" of the "ModelDepot" dictionary; the two changes run without undo recording.
  kestor::utils::kestor_ustring GetDepotModelId() const;
  void SetDepotModelId(const kestor::utils::kestor_ustring& id);
  void RemoveDepotModelId();
  // --- drawing and picking ----------------------------------------------------------------------
  // In window mode 2: 0 when something was only partly taken, 1 with a hit, 2 without; in the
  // other modes 1 with a hit, else 0.
  int32_t Pick(IPicker& picker) override;
  // The nearest hit of the entities along the ray, with the path to it.
  bool IntersectRay(const kestor::geometry::CBoundedLine3d& ray, double scale, kestor::geometry::CPoint3d& point,
                    CInstancePath& path, bool skipHidden) override;
  // The same for a line unbounded both ways.
  bool IntersectRay(const kestor::geometry::CLine3d& ray, double scale, kestor::geometry::CPoint3d& point,
                    CInstancePath& path, bool skipHidden);
  // The annotation pass: texts, dimensions and the annotations of placed definitions.
  void DrawAnnotations(IDrawingContext& context);
  // 1 in view (or not to be culled), 0 outside, -1 partly inside (partial visibility switched on).
  int32_t TestBoundsInView(IDrawingContext& context);
  // The box of what is shown: hidden entities only when the options draw them, nothing on a
  // hidden layer; section planes last.
  kestor::geometry::CBoundingBox3d GetVisibleBounds(const kestor::geometry::CTransformation3d& transformation,
                                                    const IRenderingSettings* options);

  // --- section planes ---------------------------------------------------------------------------
  // The active plane when it belongs to this component.
  CDrawingElement* GetActiveSectionPlane() const;
  CDrawingElement* GetActiveSectionPlaneField() const noexcept { return m_activeSectionPlane; }
  void SetActiveSectionPlane(CDrawingElement* plane);
  const std::vector<CDrawingElement*>& GetSectionPlanes() const noexcept { return m_sectionPlanes; }
  bool HasActiveSectionPlaneInside();
  // New planes like the other's active plane and each plane of its list, held by this component
  // (not among its entities); answers how many planes the other's list holds.
  int32_t CopySectionPlanesFrom(CComponent& other);

 private:
  // Drops the component's own material when its own manager holds it (before that manager erases it).
  void ReleaseMaterialOfOwnManager();
  void RecomputeBounds();
  void EnsureBounds() {
    if (!m_boundsValid) RecomputeBounds();
  }
  int32_t TestBoundsInView(IDrawingContext& context, bool& previousPartial);
  // The active section plane when it clips under these options.
  CDrawingElement* ClippingSectionPlane(const IRenderingSettings& options) const;
  void ReadEntityList(kestor::mfc::CArchive& archive);
  void ReadActiveSectionPlane(kestor::mfc::CArchive& archive);
  void ReadInPlace(kestor::mfc::CArchive& archive, CEntity* owned, const char* what);
  void CreateOwnedObjects();
  void AdoptOwnedObjects();
  void ForgetSectionPlane(CDrawingElement* plane);
  void ResetEntitySet();
  // The definitions that the two geometry passes recurse into.
  std::vector<CComponent*> RecursionTargets(bool viaList) const;
  void ClearMergeCandidates();

  OrderedSet<CDrawingElement*> m_entities;
  OrderedSet<CDrawingElement*> m_annotations;
  // How many of the entities are section planes.
  uint64_t m_heldSectionPlanes = 0;
  kestor::geometry::CTransformation3d m_storedTransform;
  CRelationshipMap* m_relationships = nullptr;
  CDefinitionList* m_definitions = nullptr;
  kestor::geometry::CBoundingBox3d m_bounds;
  bool m_boundsValid = false;
  bool m_viewDependent = false;
  bool m_hasSectionPlanes = false;
  // Set while the bounds are recomputed: a definition that places itself stops here.
  bool m_computingBounds = false;
  // Set while the visible bounds are walked (a definition that places itself stops here).
  bool m_walkingVisibleBounds = false;
  CMaterialManager* m_materials = nullptr;
  CLayerManagerBase* m_layers = nullptr;
  CMaterialBase* m_ownMaterial = nullptr;
  kestor::geometry::CTransformation3d m_axes;
  kestor::geometry::CBoundingBox3d m_axesBounds;
  // Placements whose share of the axes box waits until the box is asked: a placement's share
  // walks everything it places, nested placements too, so growing the box at every add made
  // placements nested level on level cost the cube of the depth. Only drawing asks for it.
  std::vector<const CDrawingElement*> m_axesPending;
  kestor::geometry::CTransformation3d m_editTransform;
  CDrawingElement* m_activeSectionPlane = nullptr;
  std::vector<CDrawingElement*> m_sectionPlanes;
  CModelContext* m_model = nullptr;
  std::vector<CEdge*> m_mergeCandidates;
  // The candidates erased before their turn, while MergeCoplanarFaces runs: their slots may hold
  // freed pointers.
  std::unordered_set<const CEntity*> m_mergeCandidatesErased;
  VertexNormalCache* m_normalCache = nullptr;
  CGeometryAtIndex* m_geometryIndex = nullptr;
};
