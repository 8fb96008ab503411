/*
 * Keeps a component definition: its identity, insertion point and thumbnail, and the list of
 * placements that show it. Each placement points back at its definition, so AddInstance and
 * RemoveInstance change both ends together and post a notification. Questions about use, such as
 * occurrences, parents or stale thumbnails, climb from the placements to the definitions holding
 * them, with guards against a definition nested in itself. Serialize reads older records by class
 * version, CheckValidity reports or repairs damage, and WriteComparisonReport matches the contents
 * with those of another definition.
 */
#include "ComponentDefinition.h"

#include "Archive.h"
#include "Attribute.h"
#include "ComponentBehavior.h"
#include "ComponentInstance.h"
#include "ComponentNotification.h"
#include "ComponentQueries.h"
#include "DefinitionList.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "EntitySet.h"
#include "Face.h"
#include "FeatureSwitches.h"
#include "FileFormatVersion.h"
#include "FixedKeyDictionaryRegistry.h"
#include "GuidArchive.h"
#include "GuidText.h"
#include "LayerBase.h"
#include "MaterialBase.h"
#include "ModelContext.h"
#include "Octree.h"
#include "Thumbnail.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "VersionMap.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CComponentDefinition, CComponent, kestor::mfc::VersionableSchema(11))

namespace {
using component_queries::RefuseRecord;
using component_queries::FindDictionary;
using component_queries::IsPlacement;
const kestor::mfc::ClassVersionRegistrar s_componentDefinitionVersions{&CComponentDefinition::s_runtimeClass,
                                                    {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11}};

using kestor::geometry::LengthTolerance;
constexpr const char16_t* kAppliedSchemaTypes = u"AppliedSchemaTypes";
constexpr int32_t kFirstVersionWithClassifications = 14000;

PerimeterFinderFactory g_perimeterFinderFactory = nullptr;

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

void Post(int32_t code, CEntity* definition, const void* placement = nullptr) {
  PostComponentNotification(code, definition, reinterpret_cast<intptr_t>(placement));
}

CComponent* ParentComponentOf(const CComponentInstance* placement) {
  return dynamic_cast<CComponent*>(placement->GetParent());
}

// The definitions nested in a definition at any depth, the definition included; a damaged
// file's placement cycle ends at definitions already collected.
void CollectNestedDefinitions(const CComponentDefinitionBase* start, std::unordered_set<const CEntity*>& out) {
  std::vector<const CComponentDefinitionBase*> pending{start};
  while (!pending.empty()) {
    const CComponentDefinitionBase* definition = pending.back();
    pending.pop_back();
    // Inserting before the entities are read marks the definition as handled, so a second way to
    // it, or a cycle back to it, adds nothing.
    if (!out.insert(definition).second) continue;
    const auto& entities = definition->GetEntities();
    for (uint64_t slot = 0; slot < entities.GetSlotCount(); ++slot) {
      const CDrawingElement* element = entities.GetSlot(slot);
      if (element == OrderedSet<CDrawingElement*>::Marker()) continue;
      if (const auto* placement = dynamic_cast<const CComponentPlacementBase*>(element)) {
        if (const CComponentDefinitionBase* nested = placement->GetDefinition()) pending.push_back(nested);
      }
    }
  }
}

// Takes "AppliedSchemaTypes" and the dictionaries it names off a definition for the length of a
// write to an old target, and puts them back afterwards, also when the write throws.
class ClassificationSaveScope {
 public:
  explicit ClassificationSaveScope(CComponentDefinition& definition) : m_definition(definition) {
    // For targets from 14000 on m_taken stays empty, which makes the destructor do nothing.
    if (kestor::mfc::GetFileFormatVersion() >= kFirstVersionWithClassifications) return;
    CAttributeNamed* schemas = FindDictionary(&definition, kestor_ustring(kAppliedSchemaTypes));
    if (schemas == nullptr) return;
    UndoRecordingSuspendScope suspend;
    m_taken.push_back(schemas);
    // Each key is taken as the name of another dictionary on the same definition. With keys A and
    // B but only A present, m_taken ends as the schema dictionary and A. The search keeps a
    // dictionary from being taken twice, which would also restore it twice. Removal waits for the
    // next loop, since this one is still reading schemas.
    for (const auto& [key, value] : schemas->GetDictionary()) {
      CAttributeNamed* named = FindDictionary(&definition, key);
      if (named != nullptr && std::find(m_taken.begin(), m_taken.end(), named) == m_taken.end()) m_taken.push_back(named);
    }
    for (CAttribute* attribute : m_taken) {
      // The extra reference keeps the attribute alive after the definition lets it go; the
      // destructor gives it back only once AddAttribute has attached the attribute again.
      attribute->AddRef();
      definition.RemoveAttribute(attribute);
    }
  }
  ~ClassificationSaveScope() {
    if (m_taken.empty()) return;
    UndoRecordingSuspendScope suspend;
    for (CAttribute* attribute : m_taken) {
      m_definition.AddAttribute(attribute);
      attribute->Release();
    }
  }
  ClassificationSaveScope(const ClassificationSaveScope&) = delete;
  ClassificationSaveScope& operator=(const ClassificationSaveScope&) = delete;

 private:
  CComponentDefinition& m_definition;
  std::vector<CAttribute*> m_taken;
};

}  // namespace

PerimeterFinderFactory SetPerimeterFinderFactory(PerimeterFinderFactory factory) noexcept {
  return std::exchange(g_perimeterFinderFactory, factory);
}

// --- construction --------------------------------------------------------------------------------

CComponentDefinition::CComponentDefinition() : m_creationTime(Now()) {
  // A definition has a behaviour from construction on: Serialize refuses to store without one, and
  // CheckValidity reports its absence as severely broken.
  m_behavior = new CComponentBehavior;
  m_behavior->SetParent(this);
  // A definition is never drawn by itself: no layer of its own.
  SetLayer(nullptr);
}

CComponentDefinition::CComponentDefinition(CComponent& component)
    : CComponentDefinitionBase(component), m_creationTime(Now()) {
  CopyAttributesFrom(component, true);
  AdoptAttributesFrom(component);
  m_behavior = new CComponentBehavior;
  m_behavior->SetParent(this);
  SetLayer(nullptr);
}

// The copy takes over the thumbnail pointer, the list of placements and the GUID as they are; it
// makes no new thumbnail or GUID and calls no SetDefinition on the placements. m_behavior,
// m_perimeterFinder and m_thumbnailStale are left out, matching the members that CopyFrom
// exchanges.
CComponentDefinition::CComponentDefinition(const CComponentDefinition& other)
    : CComponentDefinitionBase(other),
      m_guid(other.m_guid),
      m_name(other.m_name),
      m_description(other.m_description),
      m_path(other.m_path),
      m_creationTime(other.m_creationTime),
      m_axesModified(other.m_axesModified),
      m_insertPoint(other.m_insertPoint),
      m_instances(other.m_instances),
      m_type(other.m_type),
      m_thumbnail(other.m_thumbnail) {}

CComponentDefinition::~CComponentDefinition() { delete m_perimeterFinder; }

// The new definition is in no definition list yet; the caller has to add it. The name is taken as
// given, without a check for duplicates, and the behaviour comes from the constructor.
CComponentDefinition* CComponentDefinition::Create(const kestor_ustring& name, uint32_t type) {
  auto* definition = new CComponentDefinition;
  definition->SetName(name);
  definition->SetType(type);
  definition->RegenerateGuid();
  definition->SetCreationTimeNow();
  definition->SetThumbnail(new CThumbnail);
  return definition;
}

CEntity* CComponentDefinition::Clone() const { return new CComponentDefinition(*this); }
int32_t CComponentDefinition::GetClassId() const { return kClassComponentDefinition; }

CComponentPlacementBase* CComponentDefinition::GetPlacement(uint32_t index) const {
  return index < m_instances.size() ? m_instances[index] : nullptr;
}

// --- identity and description --------------------------------------------------------------------

void CComponentDefinition::SetName(const kestor_ustring& name) {
  // An equal name returns at once, without a change mark or a notification. Otherwise the
  // notification comes last, so that receivers already read the new name.
  if (name == m_name) return;
  SetChanged();
  m_name = name;
  Post(kDefinitionRenamed, this);
}

void CComponentDefinition::SetDescription(const kestor_ustring& description) {
  if (description == m_description) return;
  SetChanged();
  m_description = description;
}

void CComponentDefinition::SetPath(const kestor_ustring& path) {
  // The comparison ignores case: setting Door.abc over door.abc changes nothing, and the old
  // spelling stays.
  if (path.CompareNoCase(m_path) == 0) return;
  SetChanged();
  m_path = path;
}

void CComponentDefinition::SetGuid(const kestor::utils::GUID& guid) {
  SetChanged();
  CopyGuid(m_guid, guid);
}

void CComponentDefinition::RegenerateGuid() {
  SetChanged();
  kestor::utils::CreateGuid(m_guid);
}

void CComponentDefinition::SetCreationTime(int64_t time) {
  SetChanged();
  m_creationTime = time;
}

void CComponentDefinition::SetCreationTimeNow() { SetCreationTime(Now()); }

void CComponentDefinition::SetType(uint32_t type) {
  if (type == m_type) return;
  SetChanged();
  m_type = type;
}

void CComponentDefinition::SetAxesModified(bool modified) {
  if (modified == m_axesModified) return;
  SetChanged();
  m_axesModified = modified;
}

void CComponentDefinition::SetInsertPoint(const CPoint3d& point, bool snapFlag) {
  CPoint3d target(point);
  // With snapFlag set and a behaviour that snaps, the point is brought onto the plane z = 0: (2,
  // 3, 4) becomes (2, 3, 0). The comparison uses the flattened point, so if (2, 3, 0) is stored
  // already, nothing is marked changed.
  if (snapFlag && m_behavior != nullptr && m_behavior->GetSnapsTo()) target.z = 0;
  if (target.IsEqual(m_insertPoint, LengthTolerance)) return;
  SetChanged();
  m_insertPoint = target;
}

void CComponentDefinition::ClearInsertPoint() {
  if (m_insertPoint.IsEqual(CPoint3d(0, 0, 0), LengthTolerance)) return;
  SetChanged();
  m_insertPoint = CPoint3d(0, 0, 0);
}

void CComponentDefinition::SetInsertPointToBoundsCenter() {
  CPoint3d center = GetBoundsCenter();
  center.z = 0;
  if (center.IsEqual(m_insertPoint, LengthTolerance)) return;
  SetChanged();
  m_insertPoint = center;
}

void CComponentDefinition::SetThumbnail(CThumbnail* thumbnail) {
  // Without this test, setting the current thumbnail again would erase it and then keep it. The
  // definition takes the thumbnail over: it becomes the parent, and erases it when another
  // replaces it.
  if (thumbnail == m_thumbnail) return;
  SetChanged();
  if (m_thumbnail != nullptr) m_thumbnail->Erase();
  m_thumbnail = thumbnail;
  if (m_thumbnail != nullptr) m_thumbnail->SetParent(this);
}

void CComponentDefinition::RefreshThumbnail() {
  if (m_thumbnail == nullptr) return;
  const CCamera camera(m_thumbnail->GetCamera());
  m_thumbnail->SetCamera(camera);
  m_thumbnail->SetImage(nullptr);
}

// --- placements ----------------------------------------------------------------------------------

CComponentInstance* CComponentDefinition::CreateInstance() {
  // Makes the entity that fits m_type and links it, or returns null for an unknown type. No parent
  // is set here; the caller must put the placement into a component, since CheckInstances treats
  // one without a parent component as dangling.
  CComponentInstance* placement = nullptr;
  switch (m_type) {
    case kPlainComponent:
      placement = new CComponentInstance;
      break;
    case kGroupDefinition:
      placement = new CGroup;
      break;
    case kImageDefinition: {
      // The image entity sits in a later layer; its class record is found by name.
      const kestor::mfc::CRuntimeClass* images = kestor::mfc::FindRuntimeClass("CImage");
      if (images == nullptr) return nullptr;
      kestor::mfc::CObject* made = images->CreateObject();
      placement = dynamic_cast<CComponentInstance*>(made);
      if (placement == nullptr) {
        delete made;
        return nullptr;
      }
      break;
    }
    default:
      return nullptr;
  }
  const bool plain = m_type == kPlainComponent;
  if (plain) {
    // The placement's dictionaries go on before AddInstance, so they are there when kInstanceAdded
    // is posted.
    if (auto made = FixedKeyDictionaryRegistry::Get().CreateDictionaries(kClassComponentInstance)) {
      for (CAttributeNamed* dictionary : *made) placement->AddAttribute(dictionary);
    }
  }
  AddInstance(placement);
  if (plain) {
    if (auto made = FixedKeyDictionaryRegistry::Get().CreateDictionaries(kClassComponentDefinition)) {
      for (CAttributeNamed* dictionary : *made) {
        // The definition may already carry a dictionary of this name, for example from an earlier
        // placement. The existing one wins, and the new one is deleted with undo recording
        // suspended, as it was never attached.
        if (FindDictionary(this, dictionary->GetName()) == nullptr) {
          AddAttribute(dictionary);
        } else {
          UndoRecordingSuspendScope suspend;
          delete dictionary;
        }
      }
    }
  }
  return placement;
}

void CComponentDefinition::AddInstance(CComponentInstance* placement) {
  if (placement == nullptr) return;
  SetChanged();
  // Nothing here looks for an earlier entry or an earlier definition. A placement that belongs to
  // another definition must be unlinked from it first, as MoveInstancesTo does, or two lists would
  // name it; added twice, it would still be listed after one RemoveInstance.
  m_instances.push_back(placement);
  placement->SetDefinition(this);
  Post(kInstanceAdded, this, placement);
}

void CComponentDefinition::RemoveInstance(CComponentInstance* placement) {
  SetChanged();
  auto found = std::find(m_instances.begin(), m_instances.end(), placement);
  if (found == m_instances.end()) return;
  m_instances.erase(found);
  placement->SetDefinition(nullptr);
  Post(kInstanceRemoved, this, placement);
}

void CComponentDefinition::MoveInstancesTo(CComponentDefinition* other) {
  SetChanged();
  if (other == nullptr || other == this) return;
  // The list is taken out whole first, so this definition is already empty when the first
  // kInstanceAdded is posted. With 3 placements here and 2 in other the result is 0 and 5, and
  // this method posts no kInstanceRemoved. The attachment hosts are told once, after the last
  // move.
  const std::vector<CComponentInstance*> moving(std::move(m_instances));
  m_instances.clear();
  for (CComponentInstance* placement : moving) {
    placement->SetDefinition(nullptr);
    other->AddInstance(placement);
  }
  other->NotifyAttachmentHosts();
}

void CComponentDefinition::DetachAllInstances() {
  SetChanged();
  for (CComponentInstance* placement : m_instances) placement->SetDefinition(nullptr);
  m_instances.clear();
}

bool CComponentDefinition::HasInstance(const CComponentInstance* placement) const {
  return std::find(m_instances.begin(), m_instances.end(), placement) != m_instances.end();
}

// Counts direct placements only; one inside a nested definition has that definition as its parent.
// Null counts the placements that have no parent.
int32_t CComponentDefinition::CountInstancesIn(const CComponent* component) const {
  return static_cast<int32_t>(std::count_if(m_instances.begin(), m_instances.end(),
                                            [&](const CComponentInstance* p) { return p->GetParent() == component; }));
}

namespace {

// The occurrences of each definition once: nested placements would otherwise cost the product of
// the placement counts along every chain. A definition met again while its own count is open (a
// damaged file that places a definition inside itself) counts once instead of without end.
int64_t CountOccurrencesOf(const CComponentDefinition* definition,
                           std::unordered_map<const CComponentDefinition*, int64_t>& counted) {
  // Marks a count that is still being worked out; a finished count is 0 or more and can't be
  // mistaken for it.
  constexpr int64_t kOpen = -1;
  const auto [entry, inserted] = counted.try_emplace(definition, kOpen);
  if (!inserted) return entry->second == kOpen ? 1 : entry->second;
  int64_t count = 0;
  // Each placement adds the occurrences of its holder. A wheel placed 4 times in a car that the
  // root holds twice gives 2 + 2 + 2 + 2 = 8: the first placement counts the car, the other three
  // read the stored 2. A placement whose parent is no component adds 0.
  for (const CComponentInstance* placement : definition->GetInstances()) {
    CEntity* parent = placement->GetParent();
    // A definition is itself a CComponent, so it has to be tested first; otherwise each holder
    // would count as 1.
    if (auto* holder = dynamic_cast<const CComponentDefinition*>(parent)) {
      count += CountOccurrencesOf(holder, counted);
    } else if (dynamic_cast<const CComponent*>(parent) != nullptr) {
      ++count;
    }
  }
  // The key is looked up again because the recursion may have inserted entries and rehashed the
  // map, which invalidates the iterator held in entry.
  counted[definition] = count;
  return count;
}

}  // namespace

int64_t CComponentDefinition::CountOccurrences() const {
  std::unordered_map<const CComponentDefinition*, int64_t> counted;
  return CountOccurrencesOf(this, counted);
}

namespace {

// Visits the placements of the definition and, when recursive, of every definition that holds one
// of them, each definition once (a damaged file may nest one in itself); true when `visit` stops.
template <class Visit>
bool WalkPlacementsUp(const CComponentDefinition* start, bool recursive, Visit visit) {
  std::vector<const CComponentDefinition*> pending{start};
  std::unordered_set<const CComponentDefinition*> walked;
  while (!pending.empty()) {
    const CComponentDefinition* definition = pending.back();
    pending.pop_back();
    if (!walked.insert(definition).second) continue;
    for (const CComponentInstance* placement : definition->GetInstances()) {
      if (visit(placement)) return true;
      if (!recursive) continue;
      if (auto* holder = dynamic_cast<const CComponentDefinition*>(placement->GetParent())) pending.push_back(holder);
    }
  }
  return false;
}

}  // namespace

void CComponentDefinition::CollectParentComponents(CEntitySet& set, bool recursive) const {
  WalkPlacementsUp(this, recursive, [&](const CComponentInstance* placement) {
    if (CComponent* parent = ParentComponentOf(placement)) set.Insert(parent);
    return false;
  });
}

bool CComponentDefinition::IsPlacedIn(const CComponent* component, bool recursive) const {
  // Stops at the first match. A knob in a door that is in a house counts as placed in the house
  // only with recursive set.
  return WalkPlacementsUp(this, recursive,
                          [&](const CComponentInstance* placement) { return placement->GetParent() == component; });
}

CDefinitionList* GetRootDefinitionList(const CEntity* entity) {
  CModelContext* model = entity != nullptr ? entity->GetModel() : nullptr;
  // An entity that is null or has no model falls back to the active model, so the result then
  // depends on which model is active.
  if (model == nullptr) model = GetActiveModel();
  if (model == nullptr) return nullptr;
  auto* root = dynamic_cast<CComponent*>(model->GetRootComponent());
  return root != nullptr ? root->GetDefinitionList() : nullptr;
}

CDefinitionList* CComponentDefinition::GetOwningDefinitionList() const {
  // A definition outside any list, such as one just made by Create, gets the root's list instead.
  if (auto* list = dynamic_cast<CDefinitionList*>(GetParent())) return list;
  return GetRootDefinitionList(this);
}

void CComponentDefinition::MarkThumbnailStale() { MarkThumbnailsStale({this}); }

void CComponentDefinition::MarkThumbnailsStale(const std::vector<CComponentDefinition*>& changed) {
  // Holders that are stale already are still climbed through: one of theirs may have been made
  // again since. One walk for all, so that shared holders are passed once.
  std::vector<CComponentDefinition*> pending;
  std::unordered_set<const CComponentDefinition*> seen;
  for (CComponentDefinition* definition : changed) {
    if (definition != nullptr && seen.insert(definition).second) pending.push_back(definition);
  }
  while (!pending.empty()) {
    CComponentDefinition* definition = pending.back();
    pending.pop_back();
    definition->m_thumbnailStale = true;
    for (const CComponentInstance* placement : definition->m_instances) {
      auto* holder = dynamic_cast<CComponentDefinition*>(ParentComponentOf(placement));
      if (holder != nullptr && seen.insert(holder).second) pending.push_back(holder);
    }
  }
}

void CComponentDefinition::InvalidateParentBounds() {
  for (CComponentInstance* placement : m_instances) {
    CComponent* parent = ParentComponentOf(placement);
    // A definition placed directly in itself would otherwise call back into its own
    // InvalidateBounds.
    if (parent != nullptr && parent != this) parent->InvalidateBounds();
  }
}

bool CComponentDefinition::IsNestedInFileComponent() const {
  std::vector<const CComponentDefinition*> visiting;
  return IsNestedInFileComponent(visiting);
}

bool CComponentDefinition::IsNestedInFileComponent(std::vector<const CComponentDefinition*>& visiting) const {
  // True when each placement lies in a definition that has a path or is nested this way itself.
  // One placement whose parent is not a definition is enough for false, and so is having no
  // placements at all.
  if (m_instances.empty()) return false;
  // visiting holds the chain being climbed, not all definitions met: each leaves it on return, so
  // a holder shared by two branches is examined in both, and only coming back to an open one gives
  // false.
  if (std::find(visiting.begin(), visiting.end(), this) != visiting.end()) return false;
  visiting.push_back(this);
  bool nested = true;
  for (const CComponentInstance* placement : m_instances) {
    const auto* holder = dynamic_cast<const CComponentDefinition*>(placement->GetParent());
    if (holder == nullptr || (holder->m_path.empty() && !holder->IsNestedInFileComponent(visiting))) {
      nested = false;
      break;
    }
  }
  visiting.pop_back();
  return nested;
}

// --- attributes read by name ---------------------------------------------------------------------

bool CComponentDefinition::IsFlexComponent() const {
  // With the switch off the answer is false even if the dictionary is present, and
  // SetFlexComponent leaves the dictionary alone.
  return kestor::utils::IsFeatureSwitchOn("SupportsFlexComponents") &&
         FindDictionary(this, kestor_ustring(u"FlexComponent")) != nullptr;
}

void CComponentDefinition::SetFlexComponent(bool flex) {
  if (!kestor::utils::IsFeatureSwitchOn("SupportsFlexComponents")) return;
  CAttributeNamed* existing = FindDictionary(this, kestor_ustring(u"FlexComponent"));
  if (flex && existing == nullptr) {
    AddAttribute(new CAttributeNamed(kestor_ustring(u"FlexComponent")));
  } else if (!flex && existing != nullptr) {
    RemoveAttribute(existing);
  }
}

bool CComponentDefinition::IsHiddenInBrowser() const {
  const CAttributeNamed* dynamic = FindDictionary(this, kestor_ustring(u"dynamic_attributes"));
  bool hidden = false;
  return dynamic != nullptr && dynamic->GetValue(kestor_ustring(u"_hideinbrowser")).GetBool(hidden) && hidden;
}

CAttributeNamed* CComponentDefinition::GetGeoReference() const {
  return FindDictionary(this, kestor_ustring(u"GeoReference"));
}

bool CComponentDefinition::UsesGeoReferencing() const {
  const CAttributeNamed* reference = GetGeoReference();
  bool uses = false;
  return reference != nullptr && reference->GetValue(kestor_ustring(u"UsesGeoReferencing")).GetBool(uses) && uses;
}

// --- openings ------------------------------------------------------------------------------------

IPerimeterFinder* CComponentDefinition::GetPerimeterFinder() {
  // Built on first use and kept, with the axes as they are at that moment; ResetPerimeterFinder
  // drops it so that the next call builds one with the current axes. Null while no factory is
  // installed.
  if (m_perimeterFinder == nullptr && g_perimeterFinderFactory != nullptr) {
    UndoRecordingSuspendScope suspend;
    m_perimeterFinder = g_perimeterFinderFactory(*this, GetAxesTransform());
  }
  return m_perimeterFinder;
}

void CComponentDefinition::ResetPerimeterFinder() {
  // The member is null before the finder is deleted, and the hosts are told afterwards, so a host
  // that asks for the finder can't be given the old one.
  delete std::exchange(m_perimeterFinder, nullptr);
  NotifyAttachmentHosts();
}

// --- comparison report ---------------------------------------------------------------------------

namespace {

// Nested definitions deeper than this come only from a definition that places itself.
constexpr int kMaxComparisonDepth = 64;
int g_comparisonDepth = 0;

// vertices counts edge ends, not distinct vertices: a missing corner shared by three edges adds 3.
// faces counts distinct faces, as it is the size of a set.
struct ComparisonCounts {
  int32_t vertices = 0;
  int32_t edges = 0;
  int32_t faceCounts = 0;
  int32_t faces = 0;
  int32_t placements = 0;
};

// The face of the B edge that carries the A face: an equal plane, as many vertices and loops, and
// a loop through the same positions from the two uses on.
bool FaceHasCounterpart(const CEdgeUse& useA, const CEdge& edgeB) {
  const auto* faceA = kestor::mfc::DynamicDowncast<CFace>(useA.GetFace());
  if (faceA == nullptr) return false;
  CEnumEdgeUseEdge usesB(edgeB);
  CEdgeUseBase* base = nullptr;
  while (usesB.Next(base)) {
    const auto* useB = kestor::mfc::DynamicDowncast<CEdgeUse>(base);
    const auto* faceB = useB != nullptr ? kestor::mfc::DynamicDowncast<CFace>(useB->GetFace()) : nullptr;
    if (faceB == nullptr) continue;
    // The plane and the counts are compared first, and the loops are followed only for faces that
    // pass. An edge may bound several faces, so the uses of the B edge are tried until one fits.
    if (!faceA->GetPlane().IsEqual(faceB->GetPlane(), true, LengthTolerance)) continue;
    if (faceA->GetNumVertices() != faceB->GetNumVertices() || faceA->GetNumLoops() != faceB->GetNumLoops()) continue;
    if (useA.MatchesLoopOf(*useB)) return true;
  }
  return false;
}

}  // namespace

// Checks in one direction: each edge and placement of this definition needs a counterpart in
// other, while an element that only other has is not listed. With report false no element is
// unhidden or put on a layer, no text is written, and the first mismatch ends the call; nested
// definitions are compared that way.
bool CComponentDefinition::WriteComparisonReport(CComponentDefinition* other, bool report, kestor_ustring& text) {
  if (other == nullptr) return false;
  // At the limit the pair counts as different, which ends a comparison of definitions that contain
  // themselves.
  if (g_comparisonDepth >= kMaxComparisonDepth) return false;
  struct Depth {
    Depth() { ++g_comparisonDepth; }
    ~Depth() { --g_comparisonDepth; }
  } depth;

  kestor_ustring header;
  CLayerBase* same = nullptr;
  CLayerBase* different = nullptr;
  if (report) {
    header = u"The following elements in component '" + GetName() + u"' have no\n corresponding element in component '" +
             other->GetName() + u"'\n";
    if (CModelContext* model = GetModel()) {
      if (CLayerManagerBase* layers = model->GetLayerManager()) {
        // For a component named Door the layers are Door_same and Door_diff. They are asked for
        // only with report set, so nested comparisons add none.
        same = layers->FindOrAddLayerNamed(GetName() + u"_same");
        different = layers->FindOrAddLayerNamed(GetName() + u"_diff");
      }
    }
  }

  // Only the vertices of other go in, so a vertex of this definition looked up later leads to the
  // one other has at that position, or to null.
  COctree octree;
  std::vector<CComponentPlacementBase*> placements;
  for (CDrawingElement* element : EntitySlots(other->GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    if (auto* edge = kestor::mfc::DynamicDowncast<CEdge>(element)) {
      octree.FindOrAddVertex(edge->GetStartVertex());
      octree.FindOrAddVertex(edge->GetEndVertex());
    } else if (IsPlacement(element)) {
      if (auto* placement = dynamic_cast<CComponentPlacementBase*>(element)) placements.push_back(placement);
    }
  }

  ComparisonCounts counts;
  bool allMatch = true;
  std::unordered_set<const CFace*> unmatchedFaces;
  std::vector<CFace*> faces;
  const auto mark = [&](CDrawingElement& element, bool matches) {
    // A report changes the model: elements are unhidden and sorted onto the two layers. The header
    // is written with the first mismatch, so an empty text stays empty when everything matches.
    if (!report) return;
    element.SetHidden(false);
    if (CLayerBase* layer = matches ? same : different) element.SetLayer(layer);
    if (!matches) {
      if (text.IsEmpty()) text.Append(header);
      text.Append(u"   " + element.GetDisplayName() + u"\n");
    }
  };

  for (CDrawingElement* element : EntitySlots(GetEntities())) {
    if (element == OrderedSet<CDrawingElement*>::Marker() || element == nullptr) continue;
    bool matches = true;
    if (auto* edge = kestor::mfc::DynamicDowncast<CEdge>(element)) {
      CVertex* start = edge->GetStartVertex() != nullptr ? octree.FindVertex(edge->GetStartVertex()) : nullptr;
      CVertex* end = edge->GetEndVertex() != nullptr ? octree.FindVertex(edge->GetEndVertex()) : nullptr;
      // The tests go from vertices to edge to face count to faces, and the first that fails
      // decides which count grows. An edge with a missing end adds to vertices and not to edges.
      counts.vertices += (start == nullptr ? 1 : 0) + (end == nullptr ? 1 : 0);
      CEdge* counterpart = start != nullptr && end != nullptr ? start->FindEdgeTo(end) : nullptr;
      if (start == nullptr || end == nullptr) {
        matches = false;
      } else if (counterpart == nullptr) {
        ++counts.edges;
        matches = false;
      } else if (counterpart->GetNumFaces() != edge->GetNumFaces()) {
        ++counts.faceCounts;
        matches = false;
      } else {
        // Equal numbers of faces are not enough: each face on this edge must also be found on the
        // counterpart. The loop goes on after a miss so that unmatchedFaces gets them all.
        CEnumEdgeUseEdge uses(*edge);
        CEdgeUseBase* base = nullptr;
        while (uses.Next(base)) {
          const auto* use = kestor::mfc::DynamicDowncast<CEdgeUse>(base);
          if (use == nullptr || FaceHasCounterpart(*use, *counterpart)) continue;
          matches = false;
          if (const auto* face = kestor::mfc::DynamicDowncast<CFace>(use->GetFace())) unmatchedFaces.insert(face);
        }
      }
    } else if (IsPlacement(element)) {
      auto* placement = dynamic_cast<CComponentPlacementBase*>(element);
      matches = false;
      if (placement != nullptr) {
        const CTransformation3d transform = placement->GetTransform();
        auto* definition = dynamic_cast<CComponentDefinition*>(placement->GetDefinition());
        for (CComponentPlacementBase* candidate : placements) {
          // A counterpart has the same class and an equal transform. The same definition settles
          // it at once; different ones are compared by a nested call with report off, whose text
          // is thrown away.
          if (candidate->GetClassId() != placement->GetClassId() || candidate->GetTransform() != transform) continue;
          auto* candidateDefinition = dynamic_cast<CComponentDefinition*>(candidate->GetDefinition());
          kestor_ustring unused;
          if (candidate->GetDefinition() == placement->GetDefinition() ||
              (definition != nullptr && definition->WriteComparisonReport(candidateDefinition, false, unused))) {
            matches = true;
            break;
          }
        }
      }
      if (!matches) ++counts.placements;
    } else if (auto* face = kestor::mfc::DynamicDowncast<CFace>(element)) {
      // Faces are judged through their edges; they are marked once every edge has been.
      faces.push_back(face);
      continue;
    } else {
      continue;
    }
    if (!matches) {
      allMatch = false;
      if (!report) return false;
    }
    mark(*element, matches);
  }
  // allMatch needs no update here, as the edge that put a face into unmatchedFaces has cleared it
  // already.
  for (CFace* face : faces) mark(*face, unmatchedFaces.count(face) == 0);
  counts.faces = static_cast<int32_t>(unmatchedFaces.size());

  if (report) {
    const auto line = [&](int32_t count, const char* format) {
      if (count == 0) return;
      char buffer[96];
      // The longest format has 46 characters after the number, line break included, and the number
      // takes at most 11, so 96 bytes are enough. A count of 12 is padded to five places, three
      // spaces and then 12.
      std::snprintf(buffer, sizeof buffer, format, static_cast<int>(count));
      text.Append(kestor_ustring::FromUtf8(buffer));
    };
    line(counts.vertices, "%5d non-matching vertices\n");
    line(counts.edges, "%5d non-matching edges\n");
    line(counts.faceCounts, "%5d edges that bound a different number of faces\n");
    line(counts.faces, "%5d non-matching faces (edges or loops)\n");
    line(counts.placements, "%5d non-matching instances/groups\n");
    if (!text.IsEmpty()) text.Append(kestor_ustring(u"\n"));
  }
  return allMatch;
}

// --- entity and component slots ------------------------------------------------------------------

bool CComponentDefinition::Erase() {
  SetChanged();
  // Posted before anything is taken apart, so that receivers still find the behaviour and the
  // thumbnail in place.
  Post(kDefinitionErasing, this);
  // The behaviour keeps its owner: undoing the erase revives both, and the undo snapshot holds none.
  if (m_behavior != nullptr && !m_behavior->IsDestroyed()) m_behavior->Erase();
  if (m_thumbnail != nullptr) std::exchange(m_thumbnail, nullptr)->Erase();
  return CComponent::Erase();
}

void CComponentDefinition::Transform(const CTransformation3d& transformation) {
  if (transformation.isIdentity) return;
  SetChanged();
  CComponent::Transform(transformation);
  CPoint3d moved = transformation.TransformedPoint(m_insertPoint);
  if (m_behavior != nullptr && m_behavior->GetSnapsTo()) moved.z = 0;
  if (!moved.IsEqual(m_insertPoint, LengthTolerance)) m_insertPoint = moved;
  // Transforming the contents alone would move what each placement shows. The inverse makes up for
  // it: contents moved by +5 in x get placements moved by -5, and the result stays where it was in
  // the model.
  const CTransformation3d inverse = transformation.Inverse();
  // The loop runs over a copy of the list, so a change to m_instances during SetTransform can't
  // break the iteration; NotifyAttachmentHosts does the same.
  for (CComponentInstance* placement : std::vector<CComponentInstance*>(m_instances)) {
    placement->SetTransform(placement->GetTransform() * inverse);
  }
}

void CComponentDefinition::CopyFrom(CEntity& other) {
  CComponent::CopyFrom(other);
  auto* definition = dynamic_cast<CComponentDefinition*>(&other);
  if (definition == nullptr) return;
  const bool sameType = m_type == definition->m_type;
  // Each swap leaves the old value in the other definition, so the same call serves to go back and
  // forth. The behaviour, the perimeter finder and the stale flag are not exchanged.
  std::swap(m_guid, definition->m_guid);
  std::swap(m_path, definition->m_path);
  std::swap(m_creationTime, definition->m_creationTime);
  std::swap(m_axesModified, definition->m_axesModified);
  std::swap(m_instances, definition->m_instances);
  std::swap(m_name, definition->m_name);
  std::swap(m_description, definition->m_description);
  std::swap(m_insertPoint, definition->m_insertPoint);
  std::swap(m_type, definition->m_type);
  std::swap(m_thumbnail, definition->m_thumbnail);
  // A changed type is posted in place of a rename. Otherwise a rename is posted whether or not the
  // name differs, unless the GUID now held is null.
  if (!sameType) {
    Post(kDefinitionTypeSwapped, this);
  } else if (!kestor::utils::IsNullGuid(m_guid)) {
    Post(kDefinitionRenamed, this);
  }
}

void CComponentDefinition::NotifyAttachmentHosts() {
  for (CComponentInstance* placement : std::vector<CComponentInstance*>(m_instances)) placement->NotifyAttachmentHosts();
}

bool CComponentDefinition::CanContainInstanceOf(const CComponentDefinitionBase* definition) const {
  if (definition == nullptr || definition == this) return false;
  std::unordered_set<const CEntity*> nested;
  // Placing must not close a loop. If a door holds a knob, the set for the door is {door, knob};
  // when the knob is asked whether it can contain the door, the set contains this and the answer
  // is false.
  CollectNestedDefinitions(definition, nested);
  if (nested.count(this) != 0) return false;
  CEntitySet holders;
  // The second test climbs through the instance lists, where the first went down through the
  // entity slots, so a loop that shows in only one of the two is still refused.
  CollectParentComponents(holders, true);
  for (const CEntity* member : nested) {
    if (holders.Contains(member)) return false;
  }
  return true;
}

bool CComponentDefinition::CanBePlacedIn(const CComponent* component) const {
  return component != nullptr && component->CanContainInstanceOf(this);
}

void CComponentDefinition::InvalidateBounds() {
  // An already invalid box stops the climb, on the rule that the holders were invalidated along
  // with it. The base call comes before the climb, so a cycle of placements ends here when it
  // returns to this definition.
  if (!AreBoundsValid()) return;
  CComponent::InvalidateBounds();
  InvalidateParentBounds();
}

void CComponentDefinition::AddEntityBounds(const CDrawingElement* element) {
  CComponent::AddEntityBounds(element);
  if (element == nullptr) return;
  // From here on the box measured along the axes is kept up. The share of a placement is put off
  // through DeferAxesBounds; other elements are added at once, with the inverse axes transform
  // bringing them into axes coordinates.
  if (component_queries::PlacedDefinition(element) != nullptr) {
    DeferAxesBounds(element);
  } else {
    // A section plane's share depends on the box so far: what waits comes first.
    if (element->GetClassId() == kClassSectionPlane) AddDeferredAxesBounds();
    CBoundingBox3d axesBox(GetAxesBoundsField());
    element->AccumulateBoundsTransformed(GetAxesTransform().Inverse(), axesBox);
    SetAxesBounds(axesBox);
  }
  InvalidateParentBounds();
}

// --- record --------------------------------------------------------------------------------------

void CComponentDefinition::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    if (m_behavior == nullptr) RefuseRecord(archive, kestor::mfc::CArchiveException::kGeneric);
    // Both scopes must surround CComponent::Serialize and the writes after it. The classification
    // scope is declared last and so puts its dictionaries back first.
    FixedDictionarySaveScope fixed(this, kDefinitionSetName);
    ClassificationSaveScope classifications(*this);
    CComponent::Serialize(archive);
    kestor::mfc::GuidArchive(m_guid, archive);
    archive.WriteString(m_name);
    archive.WriteString(m_description);
    archive.WriteString(m_path);
    archive.WriteTime(m_creationTime);
    archive.WriteBool(m_axesModified);
    archive.WritePoint3d(m_insertPoint);
    m_behavior->Serialize(archive);
    archive.WriteInt32(m_type);
    archive.WriteObject(m_thumbnail);
    return;
  }

  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  // The behaviour the constructor made is read in place: the load frees it if it fails.
  archive.EnterMadeObject(m_behavior);
  CComponent::Serialize(archive);
  kestor::mfc::GuidArchive(m_guid, archive);
  // The order of the reads is the file layout. A field that the record's version lacks is not read
  // and keeps its earlier value unless a branch here handles it, so a new field needs a version
  // test of its own.
  if (v >= 3) {
    archive.ReadString(m_name);
    archive.ReadString(m_description);
  }
  if (v >= 4) {
    archive.ReadString(m_path);
  } else {
    // Older records hold a list of paths. Each read goes into m_path, so the last one stays; with
    // a count of 0 the path is left alone.
    int32_t count = 0;
    archive.ReadInt32(count);
    if (count > 0) {
      archive.CheckReadCount(static_cast<uint64_t>(count), 1);
      for (int32_t i = 0; i < count; ++i) archive.ReadString(m_path);
    }
  }
  archive.ReadTime(m_creationTime);
  if (v >= 9) archive.ReadBool(m_axesModified);
  if (v >= 5) archive.ReadPoint3d(m_insertPoint);
  if (v < 6) {
    // The placements link themselves when their own records are read.
    m_instances.clear();
    int32_t count = 0;
    archive.ReadInt32(count);
    if (count > 0) {
      archive.CheckReadCount(static_cast<uint64_t>(count), 2);
      // The results are ignored, but the objects have to be read so that the archive stands at the
      // behaviour record afterwards.
      for (int32_t i = 0; i < count; ++i) archive.ReadObject(&CComponentInstance::s_runtimeClass);
    }
  }
  if (v >= 2) {
    if (m_behavior == nullptr) {
      m_behavior = new CComponentBehavior;
      m_behavior->SetParent(this);
      archive.EnterMadeObject(m_behavior);
    }
    m_behavior->Serialize(archive);
  }
  if (v >= 8) archive.ReadInt32(m_type);
  if (v >= 10) {
    if (m_thumbnail != nullptr) std::exchange(m_thumbnail, nullptr)->Erase();
    m_thumbnail = static_cast<CThumbnail*>(archive.ReadObject(&CThumbnail::s_runtimeClass));
    if (m_thumbnail != nullptr) m_thumbnail->SetParent(this);
  }
  if (v < 7) SetLayer(nullptr);
  if (v < 11) AddDefaultDefinitionDictionaries(this, archive);
  // Reached with a record older than version 10 or one that stores null, so a loaded definition
  // has a thumbnail in either case.
  if (m_thumbnail == nullptr) {
    m_thumbnail = new CThumbnail;
    m_thumbnail->SetParent(this);
    // Freed with the rest should a later record of the load fail.
    archive.EnterMadeObject(m_thumbnail);
    m_thumbnail->ResetCamera();
  }
}

kestor::mfc::CArchive& operator>>(kestor::mfc::CArchive& archive, CComponentDefinition*& definition) {
  definition = static_cast<CComponentDefinition*>(archive.ReadObject(&CComponentDefinition::s_runtimeClass));
  return archive;
}

// --- validity ------------------------------------------------------------------------------------

void CComponentDefinition::CheckInstances(int32_t mode, ValidityCache* cache, int32_t& result) {
  // Counting down lets an entry be erased without skipping one: removing index 4 of 6 shifts only
  // index 5, which has been checked already.
  for (size_t i = m_instances.size(); i-- > 0;) {
    CComponentInstance* placement = m_instances[i];
    if (placement == nullptr || !placement->IsKindOf(&CComponentInstance::s_runtimeClass)) {
      AppendValidityProblem("Instance %d of %s is not valid\n", static_cast<int32_t>(i), m_name.c_str());
      SetValidityResult(placement, kSeverelyBroken, cache);
      result = kSeverelyBroken;
      return;
    }
    // A placement must have a component as its parent. The repair for one that has none unlinks it
    // on both sides before erasing it.
    if (ParentComponentOf(placement) != nullptr) continue;
    AppendValidityProblem("Found dangling %s", placement->GetDisplayName().c_str());
    if (ReportValidityFixOrEndLine(this, mode)) {
      SetChanged();
      m_instances.erase(m_instances.begin() + static_cast<std::ptrdiff_t>(i));
      placement->SetDefinition(nullptr);
      placement->Erase();
    } else {
      result = CombineValidityResults(result, kRepairable);
    }
  }
}

void CComponentDefinition::MoveDrawingPropertiesDown(int32_t mode, int32_t& result) {
  std::vector<CDrawingElement*> live;
  if (CMaterialBase* material = GetMaterial()) {
    AppendValidityProblem("Non-default material found for %s", GetDisplayName().c_str());
    if (ReportValidityFixOrEndLine(this, mode)) {
      // The elements are copied out first, so the loop does not depend on the set staying
      // unchanged while they are altered. The definition's own material is cleared only after it
      // has been handed down.
      GetEntities().CopyTo(live);
      for (CDrawingElement* element : live) element->SetMaterial(material);
      SetMaterial(nullptr);
    } else {
      result = CombineValidityResults(result, kRepairable);
    }
  }
  if (CLayerBase* layer = GetLayerField()) {
    AppendValidityProblem("Non-default layer found for %s", GetDisplayName().c_str());
    if (ReportValidityFixOrEndLine(this, mode)) {
      live.clear();
      GetEntities().CopyTo(live);
      for (CDrawingElement* element : live) element->SetLayer(layer);
      SetLayer(nullptr);
    } else {
      result = CombineValidityResults(result, kRepairable);
    }
  }
}

int32_t CComponentDefinition::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CComponentDefinition", cache, false,
      [&] { return CComponent::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        int32_t result = kValid;
        // While reporting for a save, the name, insertion point and type are not checked; the
        // placements, behaviour, thumbnail, material and layer are checked in any mode.
        const bool full = mode != kValidityReportForSave;
        if (full && m_name.empty()) {
          AppendValidityProblem("The name for %s is not valid", GetDisplayName().c_str());
          CDefinitionList* list = GetRootDefinitionList(this);
          // The repair needs a list to make the name unique in. Without one the result is
          // kRepairable even if the fix was accepted.
          if (ReportValidityFixOrEndLine(this, mode) && list != nullptr) {
            SetChanged();
            SetName(list->MakeUniqueName(kestor_ustring(u"Component"), true, this));
          } else {
            result = CombineValidityResults(result, kRepairable);
          }
        }
        // An invalid point is not repaired: it ends the check with kInvalid, whatever result was
        // gathered before.
        if (full && !m_insertPoint.IsValid()) {
          AppendValidityProblem("The insertion point for %s is not valid\n", GetDisplayName().c_str());
          return kInvalid;
        }
        CheckInstances(mode, cache, result);
        if (result == kSeverelyBroken) return result;
        if (m_behavior == nullptr || !m_behavior->IsKindOf(&CComponentBehavior::s_runtimeClass)) {
          AppendValidityProblem("The behavior for %s is not a CComponentBehavior\n", GetDisplayName().c_str());
          SetValidityResult(m_behavior, kSeverelyBroken, cache);
          return kSeverelyBroken;
        }
        // Without a cache, the behaviour and the thumbnail are checked for their class only. When
        // MergeChildValidity returns true, the check ends at once with the merged result.
        if (cache != nullptr && MergeChildValidity(m_behavior->CheckValidity(mode, nullptr), result)) return result;
        if (full && !HasKnownType()) {
          AppendValidityProblem("The type for %s is not valid", GetDisplayName().c_str());
          if (ReportValidityFixOrEndLine(this, mode)) {
            SetChanged();
            m_type = kPlainComponent;
          } else {
            result = CombineValidityResults(result, kRepairable);
          }
        }
        if (m_thumbnail != nullptr && !m_thumbnail->IsKindOf(&CThumbnail::s_runtimeClass)) {
          AppendValidityProblem("The thumbnail for %s is not valid\n", GetDisplayName().c_str());
          SetValidityResult(m_thumbnail, kSeverelyBroken, cache);
          return kSeverelyBroken;
        }
        if (m_thumbnail != nullptr && cache != nullptr &&
            MergeChildValidity(m_thumbnail->CheckValidity(mode, nullptr), result)) {
          return result;
        }
        MoveDrawingPropertiesDown(mode, result);
        return result;
      });
}
