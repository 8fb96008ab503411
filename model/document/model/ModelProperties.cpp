// The model's descriptive data and geo-location: "ModelProperties" in the model's own attribute
// container, "GeoReference" on the root component. Bookkeeping writes are not undoable.
#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ContributorManager.h"
#include "Layer.h"
#include "LayerManager.h"
#include "ModelGeoLocation.h"
#include "PageList.h"
#include "PlandrixModel.h"

#include "ModelGeoLocation.h"
#include "ViewPage.h"
#include "ShadowInfo.h"
#include "Utm.h"

using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace model_properties_detail {

constexpr const char16_t* kGeoReference = u"GeoReference";
constexpr const char16_t* kUsesGeoReferencing = u"UsesGeoReferencing";
constexpr const char16_t* kLocationSource = u"LocationSource";
constexpr const char16_t* kLatitude = u"Latitude";
constexpr const char16_t* kLongitude = u"Longitude";
constexpr const char16_t* kZValueCentered = u"ZValueCentered";

// The head readers in ModelHead.cpp apply the same test; the two must agree, or a name could read
// differently before and after loading.
bool ReadsAsNull(const kestor_ustring& text) { return text.size() == 4 && text.CompareNoCase(u"NULL") == 0; }

// A snapshot is a group whose "Source" dictionary holds a true "Location Snapshot"; a missing
// dictionary or a value GetBool cannot give counts as no.
bool IsLocationSnapshot(const CEntity* entity) {
  if (entity == nullptr || entity->GetClassId() != kClassGroup) return false;
  const auto* source = dynamic_cast<const CAttributeNamed*>(entity->FindAttribute(kClassAttributeNamed, u"Source"));
  bool snapshot = false;
  return source != nullptr && source->GetValue(u"Location Snapshot").GetBool(snapshot) && snapshot;
}

}  // namespace model_properties_detail

namespace mpd = model_properties_detail;

// --- model properties ----------------------------------------------------------------------------

CAttributeNamed* CPlandrixModel::FindModelPropertiesIn(const CAttributeContainer* container) {
  if (container == nullptr) return nullptr;
  CAttribute* found = container->Find(kClassAttributeNamed, kModelPropertiesName);
  if (found == nullptr || found->GetClassId() != kClassAttributeNamed) return nullptr;
  return dynamic_cast<CAttributeNamed*>(found);
}

CAttributeNamed* CPlandrixModel::FindModelProperties() const { return FindModelPropertiesIn(m_attributes); }

CAttributeNamed* CPlandrixModel::GetOrCreateModelProperties() {
  // Making the container or the dictionary leaves no undo step. The result is not null: what is
  // missing is created, and an existing dictionary is returned as it is.
  UndoRecordingSuspendScope quiet;
  if (m_attributes == nullptr) m_attributes = new CAttributeContainer;
  if (CAttributeNamed* found = FindModelProperties()) return found;
  auto* properties = new CAttributeNamed(kModelPropertiesName);
  m_attributes->Add(properties);
  return properties;
}

kestor_ustring CPlandrixModel::GetModelPropertyText(const kestor_ustring& key) const {
  const CAttributeNamed* properties = FindModelProperties();
  if (properties == nullptr) return {};
  const auto& dictionary = properties->GetDictionary();
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return {};
  kestor_ustring text = found->second.ToText();
  if (mpd::ReadsAsNull(text)) text.clear();
  return text;
}

kestor_ustring CPlandrixModel::GetName() const { return GetModelPropertyText(u"Name"); }
kestor_ustring CPlandrixModel::GetDescription() const { return GetModelPropertyText(u"Description"); }
kestor_ustring CPlandrixModel::GetTags() const { return GetModelPropertyText(u"Tags"); }

void CPlandrixModel::SetModelProperty(const kestor_ustring& key, const kestor_ustring& text) {
  // The scope inside GetOrCreateModelProperties ends with that call, so SetValue needs this one to
  // stay out of undo. Writing an empty text still creates the dictionary.
  UndoRecordingSuspendScope quiet;
  GetOrCreateModelProperties()->SetValue(key, CTypedValue::FromString(text));
}

void CPlandrixModel::SetName(const kestor_ustring& text) { SetModelProperty(u"Name", text); }
void CPlandrixModel::SetDescription(const kestor_ustring& text) { SetModelProperty(u"Description", text); }
void CPlandrixModel::SetTags(const kestor_ustring& text) { SetModelProperty(u"Tags", text); }

// Hands out a pointer to the array's elements, so it should not be kept across a change to the
// properties. Null stands for no dictionary, no key or a value that is not an array.
const std::vector<CTypedValue>* CPlandrixModel::GetContributorList() const {
  const CAttributeNamed* properties = FindModelProperties();
  if (properties == nullptr) return nullptr;
  const auto& dictionary = properties->GetDictionary();
  auto found = dictionary.find(kModelContributorsKey);
  if (found == dictionary.end() || found->second.GetType() != CTypedValue::kArray) return nullptr;
  return found->second.GetArrayElements();
}

// The root component decides; the "IsDynamic" value in the properties is a copy made by
// WriteModelFlags.
bool CPlandrixModel::IsDynamic() const { return m_rootComponent != nullptr && m_rootComponent->IsDynamic(); }
bool CPlandrixModel::IsClassified() const { return m_rootComponent != nullptr && m_rootComponent->IsClassified(); }

void CPlandrixModel::WriteModelFlags() {
  CAttributeNamed* properties = GetOrCreateModelProperties();
  if (properties == nullptr) return;
  {
    // Copies the root component's flags to where ReadModelPropertiesTexts finds them in a file's
    // head. The scope is closed before SyncModelProperties, so it does not cover what that call
    // writes.
    UndoRecordingSuspendScope quiet;
    properties->SetValue(u"IsDynamic", CTypedValue(IsDynamic()));
    properties->SetValue(u"IsClassified", CTypedValue(IsClassified()));
  }
  if (m_contributors) m_contributors->SyncModelProperties();
}

bool CPlandrixModel::AddContributor(const kestor_ustring& userId, const kestor_ustring& nickname) {
  return m_contributors && m_contributors->AddContributor(userId, nickname);
}

bool CPlandrixModel::AddContributorToEntity(const kestor_ustring& userId, const kestor_ustring& nickname,
                                            CEntity* entity) {
  // An entity of another model is refused, so one model's contributors are not written onto
  // another's.
  if (!m_contributors || entity == nullptr || entity->GetModel() != this) return false;
  return m_contributors->AddContributorToEntity(userId, nickname, entity);
}

void CPlandrixModel::ClearContributors() {
  if (!m_contributors) return;
  m_contributors->ClearContributors();
  m_contributors->ResetPendingChanges();
}

void CPlandrixModel::SetLastModifiedBy(const kestor_ustring& userId) {
  if (m_contributors) m_contributors->SetLastModifiedByIfPending(userId);
}

void CPlandrixModel::AddAttributeDictionary(CAttribute* dictionary) {
  if (dictionary == nullptr) return;
  // No suspend scope is opened here, unlike in GetOrCreateModelProperties, so the caller's undo
  // state applies.
  if (m_attributes == nullptr) m_attributes = new CAttributeContainer;
  m_attributes->Add(dictionary);
}

void CPlandrixModel::RemoveAttributeDictionary(CAttribute* dictionary) {
  if (m_attributes == nullptr || dictionary == nullptr) return;
  m_attributes->Remove(dictionary);
  if (m_attributes->GetCount() == 0) {
    // An emptied container is dropped and the member goes back to null. It is cleared before the
    // erase, so it does not point at a container that is being erased.
    CAttributeContainer* container = std::exchange(m_attributes, nullptr);
    EraseUnheld(container);
  }
}

CAttribute* CPlandrixModel::GetAttributeAt(int32_t index) const {
  return m_attributes != nullptr ? m_attributes->GetAt(index) : nullptr;
}

// --- geo-location --------------------------------------------------------------------------------

CAttributeNamed* CPlandrixModel::GetGeoReference() const {
  if (m_rootComponent == nullptr) return nullptr;
  return dynamic_cast<CAttributeNamed*>(m_rootComponent->FindAttribute(kClassAttributeNamed, mpd::kGeoReference));
}

bool CPlandrixModel::UsesGeoReferencing() const {
  const CAttributeNamed* reference = GetGeoReference();
  // A dictionary alone is not enough: the flag must be there and be true.
  bool uses = false;
  return reference != nullptr && reference->GetValue(mpd::kUsesGeoReferencing).GetBool(uses) && uses;
}

bool CPlandrixModel::IsLocationManual() const {
  const CAttributeNamed* reference = GetGeoReference();
  // Without a dictionary the location counts as manual, but a dictionary lacking "LocationSource"
  // does not.
  if (reference == nullptr) return true;
  kestor_ustring source;
  return reference->GetValue(mpd::kLocationSource).GetText(source) && source.CompareNoCase(u"Manual") == 0;
}

// The active component's geometry, the cameras of pages that use one and the view's camera move by
// the same transformation, so the framing is kept. The location is corrected last, and only for a
// geo-referenced model.
void CPlandrixModel::TransformWithGeoLocation(const CTransformation3d& transformation, IModelView* view) {
  if (!transformation.IsIdentity()) {
    if (CComponent* component = GetActiveComponentObject()) component->Transform(transformation);
  }
  if (m_pages != nullptr) {
    for (int32_t i = 0; i < m_pages->GetCount(); ++i) {
      auto* page = dynamic_cast<CViewPage*>(m_pages->GetAt(static_cast<uint32_t>(i)));
      if (page != nullptr && page->Uses(CViewPage::kUseCamera)) page->GetCamera().Transform(transformation);
    }
  }
  if (view != nullptr) {
    view->TransformCamera(transformation);
    view->Refresh();
  }
  if (!UsesGeoReferencing() || m_shadowInfo == nullptr) return;
  // The new origin's old position keeps its place on the globe.
  const kestor::geoutils::UTMReference start(m_shadowInfo->GetLatitude(), m_shadowInfo->GetLongitude(), true);
  // For a move by (100, 0, 0) the new origin is the point that was at (-100, 0) before, so the
  // latitude and longitude are asked for there.
  const CPoint3d movedOrigin = transformation.TransformedPoint(CPoint3d(0, 0, 0));
  CPoint3d geo;
  if (!start.ModelToLatLong(CPoint3d(-movedOrigin.x, -movedOrigin.y, 0.0), geo)) return;
  // geo holds the longitude in x and the latitude in y, while UTMReference takes the latitude
  // first, hence the swap.
  const kestor::geoutils::UTMReference moved(geo.y, geo.x, true);
  double height = 0.0;
  const bool centred = GetGeoZValueCentered(this, height);
  // The height is corrected the same way: with a height of 200, a move up by 50 writes 150. The
  // centred flag is passed on unchanged.
  SetModelGeoLocation(this, moved, -movedOrigin.z + height, centred);
}

void CPlandrixModel::CollectLocationSnapshots(CComponent* component, CEntitySet& set) const {
  // Null starts at the root component. The walk keeps its own list of pending components instead
  // of recursing, so deep nesting does not use up the call stack.
  const CComponent* from = component != nullptr ? component : m_rootComponent;
  if (from == nullptr) return;
  // Definitions placed more than once are walked once.
  std::vector<const CComponent*> pending{from};
  CEntitySet visited;
  while (!pending.empty()) {
    const CComponent* current = pending.back();
    pending.pop_back();
    std::vector<CEntity*> entities;
    current->SnapshotEntities(entities);
    for (CEntity* entity : entities) {
      // A snapshot is itself a group and is walked into as well, so snapshots nested in it are
      // found too.
      if (mpd::IsLocationSnapshot(entity)) set.Insert(entity);
      const int32_t classId = entity->GetClassId();
      if (classId != kClassComponentInstance && classId != kClassGroup && classId != kClassImage) continue;
      const auto* placement = dynamic_cast<const CComponentInstance*>(entity);
      CComponentDefinition* definition = placement != nullptr ? placement->GetDefinition() : nullptr;
      // Insert answers true the first time, so a definition placed ten times is queued once; a
      // chain of definitions that leads back to itself also comes to an end.
      if (definition != nullptr && visited.Insert(definition)) pending.push_back(definition);
    }
  }
}

void CPlandrixModel::SetLocationSnapshotsLocked(bool locked) {
  CEntitySet snapshots;
  CollectLocationSnapshots(nullptr, snapshots);
  for (CEntity* entity : snapshots) {
    if (auto* element = dynamic_cast<CDrawingElement*>(entity)) element->SetLocked(locked);
  }
}

void CPlandrixModel::CollectLocationLayers(std::vector<CLayer*>& layers) const {
  auto* manager = dynamic_cast<CLayerManager*>(GetLayerManager());
  if (manager == nullptr) return;
  // Terrain comes before snapshot, and a layer that is absent is skipped. Results are added to
  // whatever the list already holds.
  for (const char16_t* name : {u"Location Terrain", u"Location Snapshot"}) {
    if (CLayer* layer = manager->FindLayerByName(name)) layers.push_back(layer);
  }
}
