#include "Component.h"

#include "Archive.h"
#include "Attribute.h"
#include "ComponentDefinitionBase.h"
#include "ComponentFontRecord.h"
#include "ComponentPlacementBase.h"
#include "ComponentQueries.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "EntitySet.h"
#include "GeometryFinder.h"
#include "Face.h"
#include "LargeBlock.h"
#include "LayerBase.h"
#include "Loop.h"
#include "EdgeUse.h"
#include "Material.h"
#include "MaterialManager.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "PIDManager.h"
#include "PageListModel.h"
#include "Relationship.h"
#include "SectionPlaneBase.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "ValidityRun.h"
#include "VersionMap.h"
#include "VertexNormals.h"
#include "Vertex.h"

#include <cstring>
#include <unordered_set>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;

PD_IMPLEMENT_PERSISTENT_CLASS(CComponent, CDrawingElement, kestor::mfc::VersionableSchema(11))

namespace {
using component_queries::RefuseRecord;
using component_queries::RecorderFor;
using component_queries::PlacedDefinition;
using component_queries::AsElement;
constexpr uint64_t kReservedSlots = 1024;
constexpr const char* kSectionPlaneActivated = "Section Plane Activated";

using Entities = OrderedSet<CDrawingElement*>;

bool IsSectionPlane(const CEntity* entity) { return entity->GetClassId() == kClassSectionPlane; }

// The placements' definitions are reached through the narrow placement base.
CSectionPlaneBase* AsSectionPlane(CEntity* entity) { return dynamic_cast<CSectionPlaneBase*>(entity); }

void ClearSlices(CEntity* plane) {
  if (CSectionPlaneBase* section = AsSectionPlane(plane)) section->ClearSliceCache();
}

// A material that a record brought in and that no manager, layer or image holds would have no
// owner (a damaged file): the component's manager takes it, so that it is freed with the model.
void AdoptLooseMaterial(CMaterialManager* manager, CMaterialBase* base) {
  if (manager == nullptr || base == nullptr || base->GetParent() != nullptr || base->IsDestroyed()) return;
  auto* material = dynamic_cast<CMaterial*>(base);
  if (material == nullptr) return;
  if (manager->FindMaterialByName(material->GetName()) != nullptr) {
    material->SetName(manager->MakeUniqueName(material->GetName()));
  }
  manager->AddMaterial(material);
}

// The components whose records are being read on this thread, one inside the other.
thread_local int32_t t_componentLoadNesting = 0;

struct ComponentLoadNestingScope {
  explicit ComponentLoadNestingScope(const CArchive& archive) {
    if (t_componentLoadNesting >= CComponent::kMaxLoadNesting) RefuseRecord(archive, CArchiveException::kGeneric);
    ++t_componentLoadNesting;
  }
  ~ComponentLoadNestingScope() { --t_componentLoadNesting; }
  ComponentLoadNestingScope(const ComponentLoadNestingScope&) = delete;
  ComponentLoadNestingScope& operator=(const ComponentLoadNestingScope&) = delete;
};

// While a whole model is repaired: every entity that some component of it lists, gathered on the
// first need. A repair must not erase what another component still lists (the parent pointers of a
// damaged file do not say which one), nor drop what none lists (nothing would free it). Additions
// during the repair are added here; erased entities stay, so a stale entry only keeps an entity
// alive (a leak in a damaged file), never frees a listed one.
struct ListedEntities {
  CComponent* top = nullptr;
  bool gathered = false;
  std::unordered_set<const CEntity*> entities;
};
thread_local ListedEntities* t_listed = nullptr;

// The outermost component above this one: definitions sit in a definition list in a component.
CComponent* OutermostComponent(CComponent* component) {
  CComponent* top = component;
  int32_t steps = 0;
  for (CEntity* up = component->GetParent(); up != nullptr && steps < (1 << 20); up = up->GetParent(), ++steps) {
    if (auto* outer = dynamic_cast<CComponent*>(up)) top = outer;
  }
  return top;
}

struct ListedEntitiesScope {
  ListedEntitiesScope(CComponent* component, int32_t mode) {
    if (mode != kValidityRepair || t_listed != nullptr) return;
    m_listed.top = OutermostComponent(component);
    t_listed = &m_listed;
    m_open = true;
  }
  ~ListedEntitiesScope() {
    if (m_open) t_listed = nullptr;
  }
  ListedEntitiesScope(const ListedEntitiesScope&) = delete;
  ListedEntitiesScope& operator=(const ListedEntitiesScope&) = delete;
  ListedEntities m_listed;
  bool m_open = false;
};

void NoteListed(const CEntity* entity) {
  if (t_listed != nullptr && t_listed->gathered) t_listed->entities.insert(entity);
}

// Whether some component of the model being repaired lists the entity (outside a repair: whether
// its parent component does).
bool IsListedAnywhere(const CDrawingElement* element) {
  if (t_listed == nullptr) {
    const auto* listing = dynamic_cast<const IEntityContainer*>(element->GetParentComponent());
    return listing != nullptr && listing->Contains(element);
  }
  if (!t_listed->gathered) {
    std::vector<CComponent*> pending{t_listed->top};
    std::unordered_set<const CComponent*> visited{t_listed->top};
    std::vector<CComponentBase*> definitions;
    while (!pending.empty()) {
      CComponent* component = pending.back();
      pending.pop_back();
      for (int32_t i = 0; i < component->GetCount(); ++i) t_listed->entities.insert(component->GetAt(static_cast<uint32_t>(i)));
      definitions.clear();
      component->GetComponentDefinitions(definitions);
      for (CComponentBase* definition : definitions) {
        auto* inner = dynamic_cast<CComponent*>(definition);
        if (inner != nullptr && visited.insert(inner).second) pending.push_back(inner);
      }
    }
    t_listed->gathered = true;
  }
  return t_listed->entities.count(element) != 0;
}

// A damaged face that the repair erases may reach edges that no component lists: nothing would
// reach them (nor their vertices) once the face is gone, so the face's component lists them as loose
// edges. They are not erased: a use of another damaged face may still name one. A damaged ring is
// walked both ways and through the partners, each use once.
void EraseFaceWithUnlistedEdges(CComponent& component, CFace* face) {
  std::vector<CEdge*> unlisted;
  std::unordered_set<CEdge*> seenEdges;
  std::unordered_set<CEdgeUseBase*> seenUses;
  std::vector<CEdgeUseBase*> pending;
  for (CLoop* loop : face->GetLoops()) {
    if (loop != nullptr && loop->GetFirstUse() != nullptr) pending.push_back(loop->GetFirstUse());
  }
  while (!pending.empty()) {
    CEdgeUseBase* base = pending.back();
    pending.pop_back();
    if (base == nullptr || !seenUses.insert(base).second) continue;
    auto* use = dynamic_cast<CEdgeUse*>(base);
    if (use == nullptr) continue;
    CEdge* edge = use->GetEdge();
    if (edge != nullptr && seenEdges.insert(edge).second && !IsListedAnywhere(edge)) unlisted.push_back(edge);
    pending.push_back(use->GetNext());
    pending.push_back(use->GetPrevious());
    pending.push_back(use->GetPartner());
  }
  component.RemoveAndEraseEntity(face);
  for (CEdge* edge : unlisted) component.AddEntity(edge);
}
}  // namespace

namespace component_font_record {
// Constant-initialised, so that the installing layer's start-up may run in any order.
ComponentFontRecordReader g_reader = nullptr;
}  // namespace component_font_record

void SetComponentFontRecordReader(ComponentFontRecordReader reader) noexcept { component_font_record::g_reader = reader; }
ComponentFontRecordReader GetComponentFontRecordReader() noexcept { return component_font_record::g_reader; }

const kestor::mfc::CRuntimeClass* SectionPlaneRuntimeClass() noexcept {
  // The class sits in a later layer; its record is found once that layer is linked.
  static const kestor::mfc::CRuntimeClass* record = nullptr;
  if (record == nullptr) record = kestor::mfc::FindRuntimeClass("CSectionPlane");
  return record;
}

// --- construction --------------------------------------------------------------------------------

std::vector<CComponentDefinitionBase*> CComponent::GetListedDefinitions() const {
  if (m_definitions == nullptr) return {};
  return m_definitions->GetDefinitions();
}

CComponent::CComponent() {
  m_entities.Reserve(kReservedSlots);
  CreateOwnedObjects();
}

CComponent::CComponent(const CComponent& other)
    : CComponentBase(other), IEntityContainer(), m_activeSectionPlane(other.m_activeSectionPlane) {
  m_entities.Reserve(kReservedSlots);
}

CComponent::CComponent(CComponent& source, bool take) : m_storedTransform(source.m_storedTransform) {
  m_entities.Reserve(source.m_entities.Size());
  for (CDrawingElement* element : EntitySlots(source.m_entities)) {
    if (element == Entities::Marker()) continue;
    if (m_entities.Insert(element) && IsSectionPlane(element)) ++m_heldSectionPlanes;
    NoteListed(element);
    if (BelongsToAnnotationSet(element)) m_annotations.Insert(element);
  }
  m_relationships = source.m_relationships;
  m_definitions = source.m_definitions;
  m_ownMaterial = source.m_ownMaterial;
  m_materials = source.m_materials;
  m_layers = source.m_layers;
  m_activeSectionPlane = source.m_activeSectionPlane;
  AdoptOwnedObjects();
  m_normalCache = source.GetVertexNormalCache();
  if (!take) return;
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element != Entities::Marker()) element->SetParent(this);
  }
  source.ResetEntitySet();
  source.m_annotations.~OrderedSet();
  new (&source.m_annotations) Entities();
  source.m_relationships = nullptr;
  source.m_definitions = nullptr;
  source.m_ownMaterial = nullptr;
  source.m_materials = nullptr;
  source.m_layers = nullptr;
  source.m_activeSectionPlane = nullptr;
  source.m_normalCache = nullptr;
  source.m_sectionPlanes.clear();
  source.InvalidateBounds();
  PostEntityChanged(&source);
}

CComponent::~CComponent() { delete m_normalCache; }

void CComponent::EnterOwnedObjects(kestor::mfc::CArchive& archive) {
  // The parts the constructor made are read in place: the load frees them if it fails.
  for (kestor::mfc::CObject* part : {static_cast<kestor::mfc::CObject*>(m_relationships),
                                     static_cast<kestor::mfc::CObject*>(m_definitions),
                                     static_cast<kestor::mfc::CObject*>(m_materials),
                                     static_cast<kestor::mfc::CObject*>(m_layers)}) {
    archive.EnterMadeObject(part);
  }
  if (m_layers != nullptr) {
    if (CLayerBase* layer = m_layers->GetDefaultLayer()) {
      archive.EnterMadeObject(layer);
      archive.EnterMadeObject(layer->GetMaterial());
    }
  }
}

void CComponent::CreateOwnedObjects() {
  m_relationships = new CRelationshipMap;
  m_definitions = new CDefinitionList;
  m_materials = new CMaterialManager;
  // The layer classes sit above this layer; their record is found once they are linked.
  if (const kestor::mfc::CRuntimeClass* layers = LayerManagerRuntimeClass()) {
    kestor::mfc::CObject* made = layers->CreateObject();
    m_layers = dynamic_cast<CLayerManagerBase*>(made);
    if (m_layers == nullptr) delete made;
  }
  AdoptOwnedObjects();
  if (m_layers != nullptr) m_layers->CreateDefaultLayer();
}

void CComponent::AdoptOwnedObjects() {
  if (m_definitions != nullptr) m_definitions->SetParent(this);
  if (m_materials != nullptr) m_materials->SetParent(this);
  if (m_layers != nullptr) m_layers->SetParent(this);
}

CEntity* CComponent::Clone() const { return new CComponent(*this); }

void CComponent::CopyFrom(CEntity& other) {
  CDrawingElement::CopyFrom(other);
  if (auto* component = dynamic_cast<CComponent*>(&other)) {
    std::swap(m_activeSectionPlane, component->m_activeSectionPlane);
  }
}

int32_t CComponent::GetClassId() const { return kClassComponent; }

CModelContext* CComponent::GetModel() const {
  if (m_model != nullptr) return m_model;
  if (CEntity* parent = GetParent()) return parent->GetModel();
  return nullptr;
}

VertexNormalCache* CComponent::GetVertexNormalCache() {
  if (m_normalCache == nullptr) m_normalCache = new VertexNormalCache;
  return m_normalCache;
}

const IVertexNormals* CComponent::GetVertexNormals() {
  VertexNormalCache* cache = GetVertexNormalCache();
  BuildVertexNormals(*cache, *this);
  return cache;
}

// The shares deferred so far were owed under the axes they came under.
void CComponent::SetAxesTransform(const CTransformation3d& transformation) {
  AddDeferredAxesBounds();
  m_axes = transformation;
}
void CComponent::ResetAxes() {
  AddDeferredAxesBounds();
  m_axes.SetIdentity();
}

bool CComponent::CanContainInstanceOf(const CComponentDefinitionBase*) const { return true; }

// --- annotation set ------------------------------------------------------------------------------

bool CComponent::BelongsToAnnotationSet(const CEntity* entity) { return IsAnnotationClass(entity->GetClassId()); }

bool CComponent::IsAnnotationClass(int32_t classId) {
  switch (classId) {
    case kClassComponentInstance:
    case kClassDimension:
    case kClassDimensionLinear:
    case kClassDimensionRadial:
    case kClassGroup:
    case kClassText:
      return true;
    default:
      return false;
  }
}

void CComponent::AddToAnnotationSet(CDrawingElement* element) {
  if (element != nullptr && BelongsToAnnotationSet(element)) m_annotations.Insert(element);
}

void CComponent::RemoveFromAnnotationSet(CDrawingElement* element) {
  if (element != nullptr && BelongsToAnnotationSet(element)) m_annotations.Erase(element);
}

void CComponent::ResetEntitySet() {
  m_entities.~OrderedSet();
  new (&m_entities) Entities();
  m_heldSectionPlanes = 0;
}

void CComponent::ClearAnnotationSet() {
  m_annotations.~OrderedSet();
  new (&m_annotations) Entities();
}

// --- container -----------------------------------------------------------------------------------

int32_t CComponent::GetCount() const { return static_cast<int32_t>(m_entities.Size()); }
bool CComponent::IsEmpty() const { return m_entities.IsEmpty(); }

bool CComponent::Contains(const CEntity* entity) const {
  auto* element = AsElement(const_cast<CEntity*>(entity));
  return element != nullptr && m_entities.Contains(element);
}

void CComponent::Add(CEntity* entity) {
  CDrawingElement* element = AsElement(entity);
  if (element == nullptr) return;
  const bool onlySectionPlanes = m_entities.Size() == m_heldSectionPlanes;
  if (m_entities.Insert(element) && IsSectionPlane(element)) ++m_heldSectionPlanes;
  NoteListed(element);
  AddToAnnotationSet(element);
  element->SetParent(this);
  if (m_geometryIndex != nullptr && element->GetClassId() == kClassEdge) {
    if (auto* edge = dynamic_cast<CEdge*>(element)) m_geometryIndex->Insert(edge);
  }
  if (onlySectionPlanes) {
    InvalidateBounds();
  } else {
    AddEntityBounds(element);
    // What the recomputation would find for the element, so that a valid cache stays whole.
    if (m_boundsValid) {
      CComponentDefinitionBase* definition = PlacedDefinition(element);
      if (!m_viewDependent) {
        const int32_t id = element->GetClassId();
        if (definition != nullptr) {
          m_viewDependent = definition->HasViewDependentContent();
        } else if (id == kClassConstructionLine || id == kClassText) {
          m_viewDependent = true;
        }
      }
      if (!m_hasSectionPlanes && (IsSectionPlane(element) || (definition != nullptr && definition->HasSectionPlanes()))) {
        m_hasSectionPlanes = true;
      }
    }
  }
  if (IsSectionPlane(element) &&
      std::find(m_sectionPlanes.begin(), m_sectionPlanes.end(), element) == m_sectionPlanes.end()) {
    m_sectionPlanes.push_back(element);
  }
  CModelContext* model = element->GetModel();
  if (model == nullptr) model = GetActiveModel();
  if (model != nullptr) AssignMissingPersistentIds(*model, element);
  PostEntityChanged(element);
}

void AssignMissingPersistentIds(CModelContext& model, CEntity* element) {
  const auto assign = [&model](CEntity* entity) {
    if (entity != nullptr && entity->SupportsPersistentId() && entity->GetPersistentId() == 0) {
      model.AssignPersistentId(entity);
    }
  };
  assign(element);
  if (const auto* edge = dynamic_cast<const CEdge*>(element)) {
    assign(edge->GetStartVertex());
    assign(edge->GetEndVertex());
    assign(edge->GetCurve());
  }
}

bool CComponent::Remove(CEntity* entity) {
  CDrawingElement* element = AsElement(entity);
  if (element == nullptr) return false;
  PostEntityChanged(element);
  if (!m_entities.Erase(element)) return false;
  if (IsSectionPlane(element)) --m_heldSectionPlanes;
  RemoveFromAnnotationSet(element);
  element->SetParent(nullptr);
  InvalidateBounds();
  if (IsSectionPlane(element)) ForgetSectionPlane(element);
  return true;
}

void CComponent::ForgetSectionPlane(CDrawingElement* plane) {
  auto found = std::find(m_sectionPlanes.begin(), m_sectionPlanes.end(), plane);
  if (found != m_sectionPlanes.end()) m_sectionPlanes.erase(found);
}

void CComponent::RemoveAll() {
  ResetEntitySet();
  ClearAnnotationSet();
  if (m_relationships != nullptr) m_relationships->RemoveAll();
  if (m_definitions != nullptr) m_definitions->RemoveAll();
  if (m_materials != nullptr) m_materials->RemoveAll();
  m_sectionPlanes.clear();
  PostEntityChanged(this);
}

CEntity* CComponent::GetAt(uint32_t index) const {
  if (index >= m_entities.Size()) return nullptr;
  auto& entities = const_cast<Entities&>(m_entities);
  entities.Compact();
  return entities.GetSlot(index);
}

IEntityIterator* CComponent::NewIterator() { return m_entities.NewIterator(); }

// --- content -------------------------------------------------------------------------------------

void CComponent::AddEntity(CDrawingElement* element) {
  if (element == nullptr) return;
  if (CUndoRecorder* recorder = RecorderFor(this)) recorder->RecordAdd(element, this);
  Add(element);
}

bool CComponent::RemoveEntity(CDrawingElement* element) {
  if (!Remove(element)) return false;
  if (CUndoRecorder* recorder = RecorderFor(this)) recorder->RecordRemove(element, this);
  return true;
}

bool CComponent::RemoveAndEraseEntity(CDrawingElement* element) {
  if (element == nullptr) return false;
  element->RemoveRelationships();
  const bool held = RemoveEntity(element);
  // An erased plane cannot stay the active one.
  if (element == m_activeSectionPlane) m_activeSectionPlane = nullptr;
  element->Erase();
  return held;
}

void CComponent::AddEntities(const std::vector<CEntity*>& entities) {
  CUndoRecorder* recorder = RecorderFor(this);
  // Repeats are told apart by a mark on each element taken rather than by a table keyed by
  // address: a list of a million entities then fills no table. The marks go on every way out.
  constexpr uint32_t kTaken = CDrawingElement::kTakenMark;
  // A large block, kept for the next list: a fresh heap block this long would be faulted in anew.
  kestor::mfc::LargeVector<CDrawingElement*> taken;
  taken.reserve(entities.size());
  std::unordered_set<CEntity*> otherHandled;
  auto take = [&taken](CDrawingElement* element) {
    if ((element->GetPassMarks() & kTaken) != 0) return false;
    element->SetPassMarks(kTaken, kTaken);
    taken.push_back(element);
    return true;
  };
  struct ClearMarks {
    kestor::mfc::LargeVector<CDrawingElement*>& elements;
    ~ClearMarks() {
      for (CDrawingElement* element : elements) element->SetPassMarks(kTaken, 0);
    }
  } clearMarks{taken};
  for (CEntity* entity : entities) {
    if (entity == nullptr) continue;
    if (CDrawingElement* element = AsElement(entity)) {
      if (!take(element)) continue;
      if (recorder != nullptr) recorder->RecordAdd(element, this);
      Add(element);
      if (const CFace* face = AsFace(element)) {
        CEnumEdgeFace edges(*face);
        for (CEdge* edge = nullptr; edges.Next(edge);) {
          if (edge == nullptr || !take(edge)) continue;
          if (recorder != nullptr) recorder->RecordAdd(edge, this);
          Add(edge);
        }
      }
    } else if (entity->GetClassId() == kClassRelationship && m_relationships != nullptr) {
      if (otherHandled.insert(entity).second) m_relationships->Add(entity);
    }
  }
}

void CComponent::RemoveRelationship(CRelationship* relationship) {
  if (relationship == nullptr || m_relationships == nullptr) return;
  m_relationships->Remove(relationship);
  relationship->Erase();
}

void CComponent::EraseAllEntities() {
  SetChanged();
  ClearAnnotationSet();
  std::vector<CDrawingElement*> live;
  m_entities.CopyTo(live);
  for (auto it = live.rbegin(); it != live.rend(); ++it) {
    if (m_relationships != nullptr) m_relationships->RemoveAllFor(*it);
    RemoveEntity(*it);
    (*it)->Erase();
  }
  ResetEntitySet();
  m_activeSectionPlane = nullptr;
  InvalidateBounds();
}

void CComponent::ReleaseMaterialOfOwnManager() {
  // The component lets go of a material its own manager holds before the manager erases it.
  CMaterialBase* own = GetMaterial();
  if (own != nullptr && m_materials != nullptr && own->GetParent() == m_materials) TakeLoadedMaterial(nullptr);
}

void CComponent::EraseContents() {
  SetChanged();
  {
    auto keep = m_entities.Begin();
    for (uint64_t slot = 0; slot < m_entities.GetSlotCount(); ++slot) {
      CDrawingElement* element = m_entities.GetSlot(slot);
      if (element != Entities::Marker()) element->Erase();
    }
  }
  ResetEntitySet();
  ClearAnnotationSet();
  PostEntityChanged(this);
  InvalidateBounds();
  if (m_definitions != nullptr) m_definitions->EraseAllDefinitions(true);
  if (m_relationships != nullptr) m_relationships->EraseAll(true);
  ReleaseMaterialOfOwnManager();
  if (m_materials != nullptr) m_materials->EraseAll();
  if (CAttributeContainer* attributes = GetAttributeContainer()) attributes->ReleaseAll();
  m_sectionPlanes.clear();
  m_activeSectionPlane = nullptr;
  SetLayer(nullptr);
  SetMaterial(nullptr);
  m_ownMaterial = nullptr;
  delete m_normalCache;
  m_normalCache = nullptr;
}

bool CComponent::Erase() {
  SetChanged();
  {
    auto keep = m_entities.Begin();
    for (uint64_t slot = 0; slot < m_entities.GetSlotCount(); ++slot) {
      CDrawingElement* element = m_entities.GetSlot(slot);
      if (element != Entities::Marker()) element->Erase();
    }
  }
  if (m_definitions != nullptr) m_definitions->Erase();
  if (m_relationships != nullptr) m_relationships->Erase();
  if (m_layers != nullptr) m_layers->Erase();
  ReleaseMaterialOfOwnManager();
  if (m_materials != nullptr) m_materials->Erase();
  if (m_normalCache != nullptr) {
    m_normalCache->valid = false;
    m_normalCache->normals.clear();
  }
  PostEntityChanged(this);
  return CDrawingElement::Erase();
}

void CComponent::Clear(bool keep) {
  ResetEntitySet();
  ClearAnnotationSet();
  InvalidateBounds();
  PostEntityChanged(this);
  if (keep) return;
  m_relationships = nullptr;
  if (m_definitions != nullptr) m_definitions->SetParent(nullptr);
  m_definitions = nullptr;
  m_ownMaterial = nullptr;
  if (m_materials != nullptr) m_materials->SetParent(nullptr);
  m_materials = nullptr;
  if (m_layers != nullptr) m_layers->SetParent(nullptr);
  m_layers = nullptr;
  m_activeSectionPlane = nullptr;
  m_normalCache = nullptr;
}

namespace component_transform_detail {
ComponentContentTransformer g_contentTransformer = nullptr;
}  // namespace component_transform_detail

void SetComponentContentTransformer(ComponentContentTransformer transformer) noexcept {
  component_transform_detail::g_contentTransformer = transformer;
}
ComponentContentTransformer GetComponentContentTransformer() noexcept {
  return component_transform_detail::g_contentTransformer;
}

void CComponent::Transform(const CTransformation3d& transformation) {
  if (transformation.IsIdentity()) return;
  if (ComponentContentTransformer transformer = GetComponentContentTransformer()) {
    transformer(*this, transformation);
    InvalidateBounds();
    return;
  }
  std::vector<CDrawingElement*> live;
  m_entities.CopyTo(live);
  // What moves with the content (an edge's vertices and curve, a face's loops, dictionaries)
  // moves once, however many elements share it.
  CEntitySet moved;
  for (CDrawingElement* element : live) element->GatherRelated(moved);
  for (CEntity* entity : moved) entity->Transform(transformation);
  InvalidateBounds();
}

// --- bounds --------------------------------------------------------------------------------------

void CComponent::InvalidateBounds() {
  m_boundsValid = false;
  m_viewDependent = false;
  m_hasSectionPlanes = false;
}

void CComponent::AddEntityBounds(const CDrawingElement* element) {
  if (element != nullptr) element->AccumulateBounds(m_bounds);
}

void CComponent::InvalidateBoundsIfOutside(const CPoint3d& point) {
  CBoundingBox3d inner(m_bounds);
  inner.Expand(-0.001);
  if (!inner.ContainsStrictly(point)) InvalidateBounds();
}

const CBoundingBox3d& CComponent::GetBounds() {
  EnsureBounds();
  return m_bounds;
}

void CComponent::AccumulateBounds(CBoundingBox3d& box) const {
  const_cast<CComponent*>(this)->EnsureBounds();
  box.AddBox(m_bounds);
}

CPoint3d CComponent::GetBoundsCenter() { return GetBounds().Center(); }

CBoundingBox3d CComponent::GetAxesBounds() {
  EnsureBounds();
  AddDeferredAxesBounds();
  return m_axesBounds;
}

void CComponent::AddDeferredAxesBounds() {
  if (m_axesPending.empty()) return;
  // Invalid bounds are recomputed before they are read, which starts the list again; while they
  // are recomputed the list is this recomputation's own.
  if (m_boundsValid || m_computingBounds) {
    const CTransformation3d toAxes = m_axes.Inverse();
    for (const CDrawingElement* element : m_axesPending) {
      // One that left without the bounds being invalidated no longer counts.
      if (m_entities.Contains(const_cast<CDrawingElement*>(element))) {
        element->AccumulateBoundsTransformed(toAxes, m_axesBounds);
      }
    }
  }
  m_axesPending.clear();
  m_axesPending.shrink_to_fit();
}

bool CComponent::HasViewDependentContent() {
  EnsureBounds();
  return m_viewDependent;
}

bool CComponent::HasSectionPlanes() {
  EnsureBounds();
  return m_hasSectionPlanes;
}

void CComponent::AccumulateBoundsTransformed(const CTransformation3d& transformation, CBoundingBox3d& box) const {
  for (CDrawingElement* element : EntitySlots(const_cast<Entities&>(m_entities))) {
    if (element != Entities::Marker()) element->AccumulateBoundsTransformed(transformation, box);
  }
}

void CComponent::RecomputeBounds() {
  // A definition that places itself (a damaged file) comes back here while its own recomputation
  // runs; it answers the box built so far instead of recursing without end.
  if (m_computingBounds) return;
  m_computingBounds = true;
  m_bounds = CBoundingBox3d();
  m_axesBounds = CBoundingBox3d();
  m_axesPending.clear();
  m_viewDependent = false;
  m_hasSectionPlanes = false;
  m_sectionPlanes.clear();
  {
    auto keep = m_entities.Begin();
    for (uint64_t slot = 0; slot < m_entities.GetSlotCount(); ++slot) {
      CDrawingElement* element = m_entities.GetSlot(slot);
      if (element == Entities::Marker()) continue;
      if (IsSectionPlane(element)) {
        m_sectionPlanes.push_back(element);
        continue;
      }
      AddEntityBounds(element);
      CComponentDefinitionBase* definition = PlacedDefinition(element);
      if (!m_viewDependent) {
        if (definition != nullptr) {
          m_viewDependent = definition->HasViewDependentContent();
        } else if (element->GetClassId() == kClassConstructionLine || element->GetClassId() == kClassText) {
          m_viewDependent = true;
        }
      }
      if (!m_hasSectionPlanes && definition != nullptr && definition->HasSectionPlanes()) m_hasSectionPlanes = true;
    }
  }
  if (!m_sectionPlanes.empty()) {
    m_hasSectionPlanes = true;
    if (m_bounds.xmax < m_bounds.xmin) m_bounds = CBoundingBox3d(0, 0, 0, 0, 0, 0);
    for (CDrawingElement* plane : m_sectionPlanes) AddEntityBounds(plane);
  }
  m_boundsValid = true;
  m_computingBounds = false;
}

bool CComponent::GetDistanceRange(const IEyeProvider&, double& nearest, double& farthest) {
  nearest = 0;
  farthest = 0;
  return false;
}

void CComponent::ReleaseDrawingCache(kestor::gl::IDrawingHelper* helper) {
  for (CDrawingElement* element : EntitySlots(m_entities)) {
    if (element != Entities::Marker()) element->ReleaseDrawingCache(helper);
  }
  if (m_definitions == nullptr) return;
  for (CComponentDefinitionBase* definition : m_definitions->GetDefinitions()) definition->ReleaseDrawingCache(helper);
}

// --- section planes ------------------------------------------------------------------------------

CDrawingElement* CComponent::GetActiveSectionPlane() const {
  return m_activeSectionPlane != nullptr && m_activeSectionPlane->GetParent() == this ? m_activeSectionPlane : nullptr;
}

void CComponent::SetActiveSectionPlane(CDrawingElement* plane) {
  if (plane == m_activeSectionPlane) return;
  // Both cuts change: the old plane no longer cuts, the new one cuts what it did not before.
  ClearSlices(m_activeSectionPlane);
  ClearSlices(plane);
  SetChanged();
  m_activeSectionPlane = plane;
  CNotificationCenter::Instance().PostNotification(kSectionPlaneActivated, this);
}

int32_t CComponent::CopySectionPlanesFrom(CComponent& other) {
  // The copies ask this component's bounds; a recomputation then would rebuild the plane list
  // from the entities and lose them.
  EnsureBounds();
  m_hasSectionPlanes = other.m_hasSectionPlanes;
  const kestor::mfc::CRuntimeClass* record = SectionPlaneRuntimeClass();
  // A copy of a plane with the same plane, belonging to this component but not among its entities.
  const auto copy = [&](CEntity* source) -> CSectionPlaneBase* {
    const CSectionPlaneBase* original = AsSectionPlane(source);
    if (original == nullptr || record == nullptr) return nullptr;
    kestor::mfc::CObject* made = record->CreateObject();
    CSectionPlaneBase* plane = dynamic_cast<CSectionPlaneBase*>(made);
    if (plane == nullptr) {
      delete made;
      return nullptr;
    }
    plane->SetPlane(original->GetPlane());
    plane->SetParent(this);
    return plane;
  };
  std::vector<CSectionPlaneBase*> made;
  if (other.m_activeSectionPlane != nullptr) {
    if (CSectionPlaneBase* plane = copy(other.m_activeSectionPlane)) {
      m_activeSectionPlane = plane;
      made.push_back(plane);
    }
  }
  for (CDrawingElement* source : other.m_sectionPlanes) {
    if (CSectionPlaneBase* plane = copy(source)) {
      m_sectionPlanes.push_back(plane);
      made.push_back(plane);
    }
  }
  for (CSectionPlaneBase* plane : made) {
    plane->UpdateFrameRect();
    plane->ClearSliceCache();
  }
  return static_cast<int32_t>(other.m_sectionPlanes.size());
}

bool CComponent::HasActiveSectionPlaneInside() {
  // Definitions already asked stay asked: a damaged file's cycle ends here.
  std::unordered_set<const CComponent*> asked;
  std::vector<CComponent*> pending{this};
  while (!pending.empty()) {
    CComponent* component = pending.back();
    pending.pop_back();
    if (!asked.insert(component).second) continue;
    if (component->GetActiveSectionPlane() != nullptr) return true;
    for (CDrawingElement* element : EntitySlots(component->m_entities)) {
      if (element == Entities::Marker()) continue;
      if (CComponentDefinitionBase* definition = PlacedDefinition(element)) pending.push_back(definition);
    }
  }
  return false;
}

// --- record --------------------------------------------------------------------------------------

void CComponent::ReadInPlace(CArchive& archive, CEntity* owned, const char* /*what*/) {
  // A component made without the class of an owned object cannot read its record.
  if (owned == nullptr) RefuseRecord(archive, CArchiveException::kBadClass);
  owned->Serialize(archive);
}

void CComponent::ReadEntityList(CArchive& archive) {
  // Millions of entities are made and linked here: undo is asked once whether it records.
  const EntityReadScope reading;
  uint32_t count = 0;
  archive.ReadInt32(count);
  // Each entity takes at least its 2-byte tag: a count beyond the bytes left is damage.
  archive.CheckReadCount(count, 2);
  ResetEntitySet();
  // Sized once for the whole list instead of growing through it. The set is indexed once, when it
  // is first looked up: a large model's table comes after the reading, whose own table of loaded
  // objects is gone by then.
  m_entities.ReserveSlots(std::max<uint64_t>(kReservedSlots, count));
  ClearAnnotationSet();
  for (uint32_t i = 0; i < count; ++i) {
    auto* element = static_cast<CDrawingElement*>(archive.ReadObject(&CDrawingElement::s_runtimeClass));
    // An entity listed twice has this component as its parent the second time.
    if (element == nullptr || element->GetParent() != nullptr) continue;
    // A component that holds one of its holders would make a cycle of parents: no walk up ends.
    if (element == this || IsDescendantOf(element)) RefuseRecord(archive, CArchiveException::kGeneric);
    m_entities.AppendUnindexed(element);
    // The class is asked once for the tests below (IsSectionPlane, AsFace, AddToAnnotationSet).
    const int32_t classId = element->GetClassId();
    if (classId == kClassSectionPlane) ++m_heldSectionPlanes;
    element->SetParent(this);
    // Most elements have no material of their own: the call is made for those that have.
    if (CMaterialBase* material = element->GetMaterial()) AdoptLooseMaterial(m_materials, material);
    if (classId == kClassFace) {
      if (CFace* face = AsFace(element)) {
        if (CMaterialBase* back = face->GetBackMaterial()) AdoptLooseMaterial(m_materials, back);
      }
    }
    if (IsAnnotationClass(classId)) m_annotations.Insert(element);
  }
}

// The active plane a record names is one of the component's own entities, read before it; another
// is damage, which the check reports. A plane that only this reference made has no owner: it is let
// go, and erased at the load's end unless a later record listed it; another new object is refused.
void CComponent::ReadActiveSectionPlane(CArchive& archive) {
  const uint64_t before = archive.GetMapCount();
  auto* plane = static_cast<CDrawingElement*>(archive.ReadObject(&CDrawingElement::s_runtimeClass));
  m_activeSectionPlane = plane;
  if (plane == nullptr || archive.GetMapCount() == before || Contains(plane)) return;
  // Anything but a plane here holds more (a definition, a component) than a load's end may erase.
  if (!IsSectionPlane(plane)) RefuseRecord(archive, CArchiveException::kGeneric);
  m_activeSectionPlane = nullptr;
  archive.AtLoadEnd([plane] {
    if (plane->GetParent() == nullptr) plane->Erase();
  });
}

void CComponent::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    if (m_materials == nullptr || m_layers == nullptr || m_definitions == nullptr || m_relationships == nullptr) {
      RefuseRecord(archive, CArchiveException::kGeneric);
    }
    CDrawingElement::Serialize(archive);
    m_materials->Serialize(archive);
    m_layers->Serialize(archive);
    m_definitions->Serialize(archive);
    archive.WriteInt32(static_cast<uint32_t>(m_entities.Size()));
    // A face brings its loops and edge uses, an edge its vertices: about three objects each.
    archive.ReserveObjects(3 * m_entities.Size());
    // The entities a few slots ahead are asked for while one is written.
    constexpr uint64_t kAhead = 8;
    const uint64_t slots = m_entities.GetSlotCount();
    for (uint64_t slot = 0; slot < slots; ++slot) {
      if (slot + kAhead < slots && m_entities.GetSlot(slot + kAhead) != Entities::Marker()) {
        __builtin_prefetch(m_entities.GetSlot(slot + kAhead));
      }
      CDrawingElement* element = m_entities.GetSlot(slot);
      if (element != Entities::Marker()) archive.WriteObject(element);
    }
    m_relationships->Serialize(archive);
    archive.WriteObject(m_activeSectionPlane);
    return;
  }

  const ComponentLoadNestingScope nesting(archive);
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  EnterOwnedObjects(archive);
  CDrawingElement::Serialize(archive);
  if (v >= 9) {
    ReadInPlace(archive, m_materials, "materials");
    // The component's own material, when no manager holds it, goes with the component's manager.
    AdoptLooseMaterial(m_materials, GetMaterial());
    ReadInPlace(archive, m_layers, "layers");
    ReadInPlace(archive, m_definitions, "definitions");
    ReadEntityList(archive);
    ReadInPlace(archive, m_relationships, "relationships");
    ReadActiveSectionPlane(archive);
    // Class version 10 also carries the model's fonts, read into the active model's font manager.
    if (v == 10) {
      ComponentFontRecordReader reader = GetComponentFontRecordReader();
      if (reader == nullptr) RefuseRecord(archive, CArchiveException::kBadSchema);
      reader(archive);
    }
  } else {
    ReadEntityList(archive);
    if (v < 7) archive.ReadTransform(m_storedTransform);
    if (v >= 1) ReadInPlace(archive, m_relationships, "relationships");
    if (v >= 2) ReadInPlace(archive, m_definitions, "definitions");
    if (v >= 3 && v < 6) {
      uint32_t hasMaterial = 0;
      archive.ReadInt32(hasMaterial);
      if (hasMaterial != 0) {
        const kestor::mfc::CRuntimeClass* materialClass = MaterialRuntimeClass();
        if (materialClass == nullptr) RefuseRecord(archive, CArchiveException::kBadClass);
        m_ownMaterial = dynamic_cast<CMaterialBase*>(static_cast<kestor::mfc::CObject*>(archive.ReadObject(materialClass)));
      }
    }
    if (v >= 4) ReadInPlace(archive, m_materials, "materials");
    if (v >= 5) ReadInPlace(archive, m_layers, "layers");
    if (v >= 8) ReadActiveSectionPlane(archive);
    AdoptLooseMaterial(m_materials, GetMaterial());
  }
  AdoptOwnedObjects();
  InvalidateBounds();
  // A definition that places itself, directly or through others, would make every walk through
  // the placements endless: such a model is refused.
  if (m_definitions != nullptr && !m_definitions->IsEmpty() &&
      CDefinitionList::HasPlacementCycle(m_definitions->GetDefinitions())) {
    RefuseRecord(archive, CArchiveException::kGeneric);
  }
  RemoveDuplicateDictionaries();
  CalculateMaterialUseCount(true);
}

// --- validity ------------------------------------------------------------------------------------

int32_t CComponent::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CComponent", cache, false, [&] { return CDrawingElement::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        // Edges and vertices reached many times are checked once in a run that repairs nothing.
        ValidityRunScope run(mode, cache);
        const ListedEntitiesScope listed(this, mode);
        int32_t result = kValid;
        if (m_activeSectionPlane != nullptr && !Contains(m_activeSectionPlane)) {
          AppendValidityProblem("The active section plane for %s is not valid\n", GetDisplayName().c_str());
          if (mode == kValidityRepair) {
            // Erased only when it is a plane that no component lists: another kind of entity (even
            // this component's own placement) or a listed plane stays with its owner.
            CDrawingElement* plane = std::exchange(m_activeSectionPlane, nullptr);
            if (IsSectionPlane(plane) && !IsListedAnywhere(plane)) plane->Erase();
          } else {
            result = kRepairable;
          }
        }
        CPIDManager* pids = GetPIDManager();
        PersistentIdMap ids;
        std::unordered_set<const CComponentDefinitionBase*> placementsChecked;
        // The edges of a component share their parent: its cast is made once, not per edge.
        CEntity* lastParent = nullptr;
        CEntity* lastRawParent = nullptr;
        // The definition whose placements were asked for last: its edges follow one another.
        CComponentDefinitionBase* lastPlacedDefinition = nullptr;
        CComponentDefinitionBase* lastDefinition = nullptr;
        const auto checkIds = [&](CEntity* entity, bool notVertex = false) {
          CheckPersistentIdsOfMet(mode, cache, pids, ids, entity, notVertex);
        };
        // Edges, faces, then the rest; every pass also checks the model's pages.
        std::vector<CEntity*> pages;
        if (const auto* pageModel = dynamic_cast<const IPageListModel*>(GetModel())) {
          if (IEntityContainer* list = pageModel->GetPageList()) {
            for (uint32_t i = 0; i < static_cast<uint32_t>(list->GetCount()); ++i) {
              if (CEntity* page = list->GetAt(i)) pages.push_back(page);
            }
          }
        }
        // Each slot's pass, read once: a byte a slot, where a pass kept as a copy of the set costs a
        // pointer an entity. Only a mode that repairs copies its passes: its repairs erase and add
        // entities while the passes run. The other modes change nothing and walk the set itself.
        // The bytes of a large set take huge pages: in small pages their first touch alone cost a
        // fault every 4 KB, more than the passes that read them.
        constexpr uint8_t kNoPass = 3;
        const auto passOf = [](const CDrawingElement* element) -> uint8_t {
          const int32_t id = element->GetClassId();
          return id == kClassEdge ? 0 : id == kClassFace ? 1 : 2;
        };
        const bool repairs = mode == kValidityRepair;
        std::size_t counts[3] = {0, 0, 0};
        kestor::mfc::ReturnedLargeVector<uint8_t> slotPasses(m_entities.GetSlotCount(), kNoPass);
        const auto classify = [&](uint64_t slot, CDrawingElement* element) {
          slotPasses[slot] = passOf(element);
          ++counts[slotPasses[slot]];
          return slotPasses[slot];
        };
        if (pids != nullptr) ids.Reserve(pids->GetNextId(), m_entities.Size() + pages.size());
        std::vector<CEntity*> passes[3];
        if (repairs) {
          for (uint64_t slot = 0; slot < slotPasses.size(); ++slot) {
            CDrawingElement* element = m_entities.GetSlot(slot);
            if (element != Entities::Marker()) classify(slot, element);
          }
          for (int pass = 0; pass < 3; ++pass) passes[pass].reserve(counts[pass] + pages.size());
          for (uint64_t slot = 0; slot < slotPasses.size(); ++slot) {
            if (slotPasses[slot] != kNoPass) passes[slotPasses[slot]].push_back(m_entities.GetSlot(slot));
          }
        }
        // False when the item is so broken that the check stops.
        const auto visit = [&](CEntity* item) {
          const int32_t id = item->GetClassId();
          const bool element = item->IsDrawingElement();
          if (!element && id != kClassPlandrixPage && id != kClassViewPage) {
            AppendValidityProblem("Entity %s should be a %s but it is not\n", item->GetDisplayName().c_str(),
                                  u"CDrawingElement");
            SetValidityResult(item, kSeverelyBroken, cache);
            return false;
          }
          if (pids != nullptr) {
            // The exact class answers without the search through the class tree; no class below
            // CEdge answers another class id.
            const bool exactEdge = id == kClassEdge && item->HasRecordOf<CEdge>();
            CEdge* edge = exactEdge ? static_cast<CEdge*>(item) : id == kClassEdge ? dynamic_cast<CEdge*>(item) : nullptr;
            if (edge == nullptr) {
              // Only the vertex class answers the vertex's class id.
              checkIds(item, id != kClassVertex);
            } else {
              // The edge (the item itself), then its vertices and its curve.
              CheckPersistentIdsOfEdge(mode, cache, pids, ids, *edge);
              // Once per definition: a placement met again adds nothing but time. An edge of the
              // exact class whose parent is the component found last has that component (a
              // component is its own edges' parent component).
              CEntity* raw = exactEdge ? edge->CEntity::GetParent() : nullptr;
              if (raw == nullptr || raw != lastRawParent) {
                CEntity* parent = edge->GetParentComponent();
                lastRawParent = parent != nullptr && parent == raw ? raw : nullptr;
                if (parent != lastParent) {
                  lastParent = parent;
                  lastDefinition = dynamic_cast<CComponentDefinitionBase*>(parent);
                }
              }
              CComponentDefinitionBase* definition = lastDefinition;
              if (definition != nullptr && definition != lastPlacedDefinition) {
                lastPlacedDefinition = definition;
                if (placementsChecked.insert(definition).second) {
                  for (uint32_t i = 0; i < definition->GetPlacementCount(); ++i) checkIds(definition->GetPlacement(i));
                }
              }
            }
          }
          if (cache == nullptr) return true;
          const int32_t own = item->CheckValidity(mode, cache);
          if (own == kSeverelyBroken) return false;
          if (own == kInvalid) {
            AppendValidityProblem("Entity %s should be erased", item->GetDisplayName().c_str());
            // A page stays: the page list holds it, and erasing it here would leave the list
            // pointing at a freed page.
            if (mode == kValidityRepair && element) {
              AppendValidityText(kestor::utils::kestor_ustring(u" - done\n"));
              if (auto* face = dynamic_cast<CFace*>(item)) {
                EraseFaceWithUnlistedEdges(*this, face);
              } else {
                RemoveAndEraseEntity(static_cast<CDrawingElement*>(item));
              }
            } else {
              if (mode == kValidityRepair) AppendValidityText(kestor::utils::kestor_ustring(u"\n"));
              result = CombineValidityResults(result, kRepairable);
            }
          } else if (own == kRepairable) {
            result = CombineValidityResults(result, kRepairable);
          }
          return true;
        };
        for (int pass = 0; pass < 3; ++pass) {
          if (repairs) {
            passes[pass].insert(passes[pass].end(), pages.begin(), pages.end());
            for (CEntity* item : passes[pass]) {
              if (!visit(item)) return kSeverelyBroken;
            }
            continue;
          }
          if (pass == 0) {
            // The edges are checked as the walk that sorts the slots meets them: nothing of the
            // set changes while it runs.
            for (uint64_t slot = 0; slot < slotPasses.size() && slot < m_entities.GetSlotCount(); ++slot) {
              CDrawingElement* element = m_entities.GetSlot(slot);
              if (element != Entities::Marker() && classify(slot, element) == 0 && !visit(element)) return kSeverelyBroken;
            }
          } else {
            // The walk jumps from one slot of the pass to the next and ends at the pass's last
            // slot: a pass of a few entities (the placements) costs no walk through the others.
            std::size_t left = counts[pass];
            const uint8_t* bytes = slotPasses.data();
            for (uint64_t slot = 0; left > 0 && slot < slotPasses.size(); ++slot) {
              const void* next = std::memchr(bytes + slot, pass, slotPasses.size() - slot);
              if (next == nullptr) break;
              slot = static_cast<uint64_t>(static_cast<const uint8_t*>(next) - bytes);
              if (slot >= m_entities.GetSlotCount()) break;
              --left;
              CDrawingElement* element = m_entities.GetSlot(slot);
              if (element != Entities::Marker() && !visit(element)) return kSeverelyBroken;
            }
          }
          for (CEntity* page : pages) {
            if (!visit(page)) return kSeverelyBroken;
          }
        }
        if (mode == kValidityRepair && cache != nullptr) {
          // Repairing a face may list an edge that only its loops reached (a removed inner loop):
          // it is checked as the edge pass would have, or the file written next fails the check.
          std::vector<CEntity*>& checked = passes[0];
          std::sort(checked.begin(), checked.end());
          std::vector<CEntity*> late;
          for (CDrawingElement* element : EntitySlots(m_entities)) {
            if (element == Entities::Marker() || passOf(element) != 0) continue;
            if (!std::binary_search(checked.begin(), checked.end(), static_cast<CEntity*>(element))) late.push_back(element);
          }
          for (CEntity* item : late) {
            if (!visit(item)) return kSeverelyBroken;
          }
        }
        if (m_definitions != nullptr && !m_definitions->IsKindOf(&CDefinitionList::s_runtimeClass)) {
          AppendValidityProblem("The definition list for %s is not a CDefinitionList\n", GetDisplayName().c_str());
          SetValidityResult(m_definitions, kSeverelyBroken, cache);
          return kSeverelyBroken;
        }
        return result;
      });
}

void CComponent::GetComponentDefinitions(std::vector<CComponentBase*>& definitions) const {
  if (m_definitions == nullptr) return;
  const auto& held = m_definitions->GetDefinitions();
  definitions.insert(definitions.end(), held.begin(), held.end());
}

CComponentBase* CComponent::GetPlacedDefinition(const CDrawingElement* element) const {
  if (element == nullptr) return nullptr;
  const int32_t id = element->GetClassId();
  return id == kClassComponentInstance || id == kClassGroup ? PlacedDefinition(element) : nullptr;
}
