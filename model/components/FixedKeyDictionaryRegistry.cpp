/*
 * Keeps template dictionaries by class id and name, and gives copies of them to plain component
 * definitions and their instances that lack one. The registry is made and filled on the first Get
 * and freed with the library. During a load, the objects made here are also entered in the
 * archive. For a save to an older format, the dictionary's save flag is cleared beforehand, and
 * the list of changed dictionaries must be handed back afterwards to set it again.
 */
#include "FixedKeyDictionaryRegistry.h"

#include "Attribute.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "FileFormatVersion.h"
#include "Localization.h"
#include "UndoRecording.h"

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace {
constexpr int32_t kFirstVersionWithFixedDictionaries = 18000;

FixedKeyDictionaryRegistry* g_registry = nullptr;

// Frees the registry with the library.
struct RegistryOwner {
  ~RegistryOwner() {
    delete g_registry;
    // Makes Exists answer false once the registry is gone.
    g_registry = nullptr;
  }
} g_registryOwner;

// The entity must not be null; the save hooks test that first.
bool CarriesFixedDictionaries(const CEntity* entity) {
  switch (entity->GetClassId()) {
    case kClassComponentDefinition:
    case kClassComponentInstance:
    case kClassGroup:
    case kClassImage:
      return true;
    default:
      return false;
  }
}

// `load` null: outside a load, nothing to enter.
void GiveDictionaries(CEntity* entity, int32_t classId, kestor::mfc::CArchive* load) {
  auto made = FixedKeyDictionaryRegistry::Get().CreateDictionaries(classId);
  // Null means the class has no templates, which holds for class ids other than those of
  // definitions and instances.
  if (!made) return;
  // Read before the loop, since afterwards a container that was already there could not be told
  // from one made by adding the dictionaries.
  const bool hadContainer = entity->GetAttributeContainer() != nullptr;
  for (CAttributeNamed* dictionary : *made) {
    // Entering order is each dictionary in template order, then the container if it is new.
    if (load != nullptr) load->EnterMadeObject(dictionary);
    entity->AddAttribute(dictionary);
  }
  // A container the entity already had is not entered here.
  if (load != nullptr && !hadContainer && entity->GetAttributeContainer() != nullptr) {
    load->EnterMadeObject(entity->GetAttributeContainer());
  }
}
}  // namespace

FixedKeyDictionaryRegistry& FixedKeyDictionaryRegistry::Get() {
  if (g_registry == nullptr) {
    // The pointer is set before Fill runs, so a Get reached from within Fill would find this
    // registry instead of making another.
    g_registry = new FixedKeyDictionaryRegistry;
    g_registry->Fill();
  }
  return *g_registry;
}

bool FixedKeyDictionaryRegistry::Exists() noexcept { return g_registry != nullptr; }

FixedKeyDictionaryRegistry::FixedKeyDictionaryRegistry() { RefreshLabels(); }

// Frees the templates only; copies handed out by CreateDictionaries belong to whoever received
// them.
FixedKeyDictionaryRegistry::~FixedKeyDictionaryRegistry() {
  for (auto& [classId, templates] : m_sets) {
    for (auto& [name, dictionary] : templates) delete dictionary;
  }
}

// Looks the labels up again and overwrites the old ones, so it can be called repeatedly. The
// dictionary key "Url" takes its label from the string named "URL".
void FixedKeyDictionaryRegistry::RefreshLabels() {
  m_labels[kestor_ustring(u"Status")] = kestor::utils::GetLocalizedString("Status");
  m_labels[kestor_ustring(u"Owner")] = kestor::utils::GetLocalizedString("Owner");
  m_labels[kestor_ustring(u"Price")] = kestor::utils::GetLocalizedString("Price");
  m_labels[kestor_ustring(u"Size")] = kestor::utils::GetLocalizedString("Size");
  m_labels[kestor_ustring(u"Url")] = kestor::utils::GetLocalizedString("URL");
}

void FixedKeyDictionaryRegistry::Fill() {
  // The templates are never part of a model: no undo record may name them.
  UndoRecordingSuspendScope suspend;
  const CTypedValue empty = CTypedValue::FromString(kestor_ustring());
  auto make = [&](int32_t classId, const char16_t* name, std::initializer_list<const char16_t*> keys) {
    // A new slot starts out null, so the delete matters only when the same class and name are made
    // again; the old template is then replaced.
    auto& slot = m_sets[classId][kestor_ustring(name)];
    delete slot;
    slot = new CAttributeNamed(kestor_ustring(name));
    for (const char16_t* key : keys) slot->SetValue(kestor_ustring(key), empty);
  };
  make(kClassComponentDefinition, kDefinitionSetName, {u"Price", u"Size", u"Url"});
  make(kClassComponentInstance, kInstanceSetName, {u"Status", u"Owner"});
}

// Answers null rather than an empty vector when the class has no templates. The vector holds raw
// pointers that the caller must attach or delete. For a definition it holds one dictionary with
// Price, Size and Url, for an instance one with Status and Owner.
std::unique_ptr<std::vector<CAttributeNamed*>> FixedKeyDictionaryRegistry::CreateDictionaries(int32_t classId) const {
  auto found = m_sets.find(classId);
  if (found == m_sets.end() || found->second.empty()) return nullptr;
  auto made = std::make_unique<std::vector<CAttributeNamed*>>();
  for (const auto& [name, dictionary] : found->second) {
    auto* copy = new CAttributeNamed(name);
    // Values are copied into a new dictionary, so setting one on an entity leaves the template as
    // it was.
    for (const auto& [key, value] : dictionary->GetDictionary()) copy->SetValue(key, value);
    made->push_back(copy);
  }
  return made;
}

CTypedValue FixedKeyDictionaryRegistry::GetTemplateValue(const kestor_ustring& name, const kestor_ustring& key) const {
  for (const auto& [classId, templates] : m_sets) {
    for (const auto& [templateName, dictionary] : templates) {
      // Names are compared without regard to case, hence the scan instead of a map lookup. The
      // first match decides, even if its dictionary lacks the key.
      if (templateName.CompareNoCase(name) == 0) return dictionary->GetValue(key);
    }
  }
  return CTypedValue();
}

kestor_ustring FixedKeyDictionaryRegistry::GetLabel(const kestor_ustring& key) const {
  auto found = m_labels.find(key);
  // An unknown key gives an empty label.
  return found != m_labels.end() ? found->second : kestor_ustring();
}

bool FixedKeyDictionaryRegistry::IsTemplateName(const kestor_ustring& name) const {
  for (const auto& [classId, templates] : m_sets) {
    if (templates.count(name) != 0) return true;
  }
  return false;
}

bool FixedKeyDictionaryRegistry::TemplateHasKey(const kestor_ustring& name, const kestor_ustring& key) const {
  for (const auto& [classId, templates] : m_sets) {
    auto found = templates.find(name);
    if (found == templates.end()) continue;
    const auto& values = found->second->GetDictionary();
    auto value = values.find(key);
    // The first class with a template of this name settles the answer; later classes are not
    // asked. A key whose value has type kEmpty counts as absent.
    return value != values.end() && value->second.GetType() != CTypedValue::kEmpty;
  }
  return false;
}

bool FixedKeyDictionaryRegistry::HasNonEmptyText(const Values& values) {
  for (const auto& [key, value] : values) {
    kestor_ustring text;
    // Only strings count: a Size of "10" makes the answer true, while a number or an empty string
    // does not.
    if (value.GetType() == CTypedValue::kString && value.GetText(text) && !text.empty()) return true;
  }
  return false;
}

// --- giving the dictionaries -----------------------------------------------------------------------

namespace {
// A definition of an unknown type is one the check makes plain: it gets what a plain one gets, so
// that the model read is already the one its own save reads as.
bool TakesPlainDictionaries(const CComponentDefinition& definition) {
  return definition.GetType() == CComponentDefinitionBase::kPlainComponent || !definition.HasKnownType();
}

void GiveDefinitionDictionaries(CComponentDefinition* definition, kestor::mfc::CArchive* load) {
  if (definition == nullptr || !TakesPlainDictionaries(*definition)) return;
  // A dictionary already there, such as one that was read, is kept with its values, so calling
  // this twice adds nothing more.
  if (definition->FindAttribute(kClassAttributeNamed, kestor_ustring(kDefinitionSetName)) != nullptr) return;
  GiveDictionaries(definition, kClassComponentDefinition, load);
}
}  // namespace

void AddDefaultDefinitionDictionaries(CComponentDefinition* definition, kestor::mfc::CArchive& load) {
  GiveDefinitionDictionaries(definition, &load);
}

void AddDefaultDefinitionDictionaries(CComponentDefinition* definition) { GiveDefinitionDictionaries(definition, nullptr); }

void AddDefaultInstanceDictionaries(CComponentInstance* placement, kestor::mfc::CArchive& load) {
  if (placement == nullptr) return;
  // What the instance gets depends on its definition's type, so the definition must be set before
  // this is called; without one nothing is added.
  const CComponentDefinition* definition = placement->GetDefinition();
  if (definition == nullptr || !TakesPlainDictionaries(*definition)) return;
  if (placement->FindAttribute(kClassAttributeNamed, kestor_ustring(kInstanceSetName)) != nullptr) return;
  GiveDictionaries(placement, kClassComponentInstance, &load);
}

// --- save hooks ------------------------------------------------------------------------------------

std::vector<CAttribute*> ExcludeFixedDictionaryFromSave(CEntity* entity, const kestor_ustring& name) {
  std::vector<CAttribute*> changed;
  if (entity == nullptr || !CarriesFixedDictionaries(entity)) return changed;
  // The version must be set before this call: 17999 clears the flag, while 18000 leaves the
  // dictionary to be saved.
  if (kestor::mfc::GetFileFormatVersion() >= kFirstVersionWithFixedDictionaries) return changed;
  if (CAttribute* dictionary = entity->FindAttribute(kClassAttributeNamed, name)) {
    dictionary->SetSaveFlag(false);
    // Records what was changed; an empty list means there is nothing to restore.
    changed.push_back(dictionary);
  }
  return changed;
}

void RestoreFixedDictionarySave(CEntity* entity, const std::vector<CAttribute*>& dictionaries) {
  if (entity == nullptr || !CarriesFixedDictionaries(entity)) return;
  // Sets the flag to true whatever it was, so pass only the list returned for this entity before
  // the save.
  for (CAttribute* dictionary : dictionaries) dictionary->SetSaveFlag(true);
}
