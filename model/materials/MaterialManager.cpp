/*
 * Keeps an ordered list of materials, finds them by name, colour, picture or file, and looks after
 * the current material. The list, the set of held materials and the name index describe the same
 * materials and have to change together; the suffix hints only shorten the search for a free
 * numbered name. Add and Remove do the bookkeeping and send the notices, while AddMaterial and
 * RemoveMaterial put undo records around them. The current material may be loose, that is, not in
 * the list; the manager then erases it as soon as another takes its place. Several methods
 * therefore settle the current material before they empty the held set, which is what tells the
 * two cases apart.
 */
#include "MaterialManager.h"

#include "Archive.h"
#include "Dib.h"
#include "Material.h"
#include "MaterialNotification.h"
#include "ModelImages.h"
#include "Texture.h"
#include "TextureProjection.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "VersionMap.h"
#include "WideFormat.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <string>

using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CMaterialManager, CEntity, kestor::mfc::VersionableSchema(4))

kestor_ustring MaterialNameKey(const kestor_ustring& name) {
  // Upper case makes names match without regard to case: "Brick" and "BRICK" give one key. Access
  // to the name index has to go through this function, or entries are missed.
  kestor_ustring key(name);
  key.MakeUpper();
  return key;
}

namespace {

// The name without its trailing digits, and the number they spell (0 when none).
kestor_ustring SplitSuffix(const kestor_ustring& name, int64_t& number) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] >= u'0' && name[end - 1] <= u'9') --end;
  number = 0;
  // The limit of 2^40 keeps the number far from overflow: one more digit after it can reach only
  // about 1.1e13. "Brick07" gives the number 7 and the base "Brick".
  for (std::size_t i = end; i < name.size() && number < (int64_t{1} << 40); ++i) number = number * 10 + (name[i] - u'0');
  return name.substr(0, end);
}

// When no operation is recording there is nothing to note, and the caller goes on with the
// addition as usual.
void RecordAddition(CMaterial* material, IEntityContainer* container) {
  if (CUndoRecorder* recorder = GetRecordingUndoOperation()) recorder->RecordAdd(material, container);
}

void RecordRemoval(CMaterial* material, IEntityContainer* container) {
  if (CUndoRecorder* recorder = GetRecordingUndoOperation()) recorder->RecordRemove(material, container);
}

}  // namespace

// Entity-owned materials are passed over within the same call unless all are wanted, so a true
// result always comes with a material; at the end the entity is set to null.
bool CMaterialIterator::Next(CEntity*& entity) {
  while (m_next < m_materials.size()) {
    CMaterial* material = m_materials[m_next++];
    if (m_all || !material->IsEntityOwned()) {
      entity = material;
      return true;
    }
  }
  entity = nullptr;
  return false;
}

CMaterialManager::CMaterialManager() { m_nameIndex.reserve(8); }

// Frees the loose materials that Serialize set aside. Those in the list are not touched here.
CMaterialManager::~CMaterialManager() {
  for (CMaterial* orphan : m_orphans) delete orphan;
}

int32_t CMaterialManager::GetClassId() const { return kClassMaterialManager; }

// --- name index --------------------------------------------------------------------------------------

void CMaterialManager::IndexMaterial(CMaterial* material) {
  // An entry that another material has under the same key is overwritten, so callers make the name
  // unique first, and ForgetKey checks whose entry it is before removing it.
  m_nameIndex[MaterialNameKey(material->GetName())] = material;
  m_nameIndex[MaterialNameKey(material->GetDisplayName())] = material;
}

void CMaterialManager::ForgetKey(const kestor_ustring& key, const CMaterial* material) {
  auto found = m_nameIndex.find(key);
  if (found == m_nameIndex.end() || found->second != material) return;  // another material's key stays
  m_nameIndex.erase(found);
  int64_t number = 0;
  const kestor_ustring base = SplitSuffix(key, number);
  auto hint = m_suffixHints.find(base);
  // Lets a freed number be used again. With a hint of 5 for "BRICK", forgetting "BRICK3" lowers it
  // to 3, and the next search starts there; without this the gap would be skipped.
  if (hint != m_suffixHints.end() && number >= 1 && number < hint->second) hint->second = number;
}

void CMaterialManager::UnindexMaterial(CMaterial* material) {
  ForgetKey(MaterialNameKey(material->GetName()), material);
  ForgetKey(MaterialNameKey(material->GetDisplayName()), material);
}

// The hints go together with the index, because they say which numbered names in it are taken. The
// rehash asks for the small table that the constructor starts with.
void CMaterialManager::ClearIndex() {
  m_nameIndex.clear();
  m_nameIndex.rehash(8);
  m_suffixHints.clear();
}

bool CMaterialManager::IsNameTaken(const kestor_ustring& name) const {
  return KeyTaken(MaterialNameKey(name));
}

CMaterial* CMaterialManager::FindMaterialByName(const kestor_ustring& name) const {
  // An empty name counts as not found, whatever the index holds.
  if (name.empty()) return nullptr;
  auto found = m_nameIndex.find(MaterialNameKey(name));
  return found != m_nameIndex.end() ? found->second : nullptr;
}

// The display name of a name equals the name, so one key answers for both.
kestor_ustring CMaterialManager::MakeUniqueName(const kestor_ustring& name) {
  // A free name comes back unchanged. With "Brick" and "Brick1" held, "brick" is taken, its base
  // is "brick", "BRICK1" is taken as well, and the result is "brick2". Counting starts from the
  // hint and not from the name's own number, so a taken "Brick7" may become "Brick1".
  if (!KeyTaken(MaterialNameKey(name))) return name;
  int64_t ignored = 0;
  const kestor_ustring base = SplitSuffix(name, ignored);
  const kestor_ustring baseKey = MaterialNameKey(base);
  int64_t& hint = m_suffixHints.try_emplace(baseKey, 1).first->second;
  for (int64_t n = hint;; ++n) {
    const std::string digits = std::to_string(n);
    kestor_ustring key = baseKey;
    key.append(digits.begin(), digits.end());
    if (!KeyTaken(key)) {
      // The hint stays at n and not n + 1, because the name is only proposed here; it is not taken
      // until the caller adds a material with it.
      hint = n;
      kestor_ustring result = base;
      result.append(digits.begin(), digits.end());
      return result;
    }
  }
}

bool CMaterial::Rename(CMaterial* material, const kestor_ustring& name) {
  if (material == nullptr) return false;
  auto* manager = kestor::mfc::DynamicDowncast<CMaterialManager>(material->GetParent());
  // A taken name succeeds only when it is exactly the one the material already has, and then
  // nothing needs to change.
  if (manager != nullptr && manager->IsNameTaken(name)) return name == material->GetName();
  if (manager != nullptr && manager->Holds(material)) {
    // The keys are built from the material's present name, so the entry has to go before SetName
    // and come back after it. In the other order the old key would keep pointing to this material.
    manager->UnindexMaterial(material);
    material->SetName(name);
    manager->IndexMaterial(material);
  } else {
    material->SetName(name);
  }
  return true;
}

// --- container -------------------------------------------------------------------------------------

bool CMaterialManager::Contains(const CEntity* entity) const {
  // Stricter than ContainsMaterial, which looks at the parent alone: the entity must also have a
  // positive id, be alive and be a material.
  return entity != nullptr && entity->GetEntityId() > 0 && !entity->IsDestroyed() &&
         entity->GetClassId() == kClassMaterial && entity->GetParent() == this;
}

bool CMaterialManager::ContainsMaterial(const CMaterial* material) const {
  return material != nullptr && material->GetParent() == this;
}

CEntity* CMaterialManager::GetAt(uint32_t index) const {
  return index < m_materials.size() ? m_materials[index] : nullptr;
}

void CMaterialManager::Add(CEntity* entity) {
  auto* material = kestor::mfc::DynamicDowncast<CMaterial>(entity);
  if (material == nullptr) return;
  // The parent is set even for a material that is already held; the test that follows then stops
  // it from being listed or announced twice.
  material->SetParent(this);
  if (Holds(material)) return;
  IndexMaterial(material);
  m_materials.push_back(material);
  m_held.insert(material);
  PostMaterialNotification(kMaterialAdded, material);
}

void CMaterialManager::AddMaterial(CMaterial* material) {
  if (material == nullptr) return;
  // Recorded only when Add is going to insert the material, so undo does not get an addition that
  // never took place.
  if (!Holds(material)) RecordAddition(material, this);
  Add(material);
}

// Takes the material out of the list and the index but does not erase it; what becomes of it is up
// to the caller.
bool CMaterialManager::Remove(CEntity* entity) {
  auto* material = kestor::mfc::DynamicDowncast<CMaterial>(entity);
  if (material == nullptr) return false;
  // Has to happen while the material is still held. Afterwards DropCurrentMaterial would take it
  // for a loose one and erase it.
  if (material == m_currentMaterial) SetCurrentMaterial(nullptr, nullptr);
  UnindexMaterial(material);
  if (!Holds(material)) return false;
  m_materials.erase(std::find(m_materials.begin(), m_materials.end(), material));
  m_held.erase(material);
  // Sent while the material still names this manager as its parent, so that a listener can tell
  // where it was removed from.
  PostMaterialNotification(kMaterialRemoved, material);
  material->SetParent(nullptr);
  return true;
}

bool CMaterialManager::RemoveMaterial(CMaterial* material) {
  const bool removed = Remove(material);
  // Recorded only once Remove has confirmed that the material was really in the list.
  if (removed) RecordRemoval(material, this);
  return removed;
}

void CMaterialManager::RemoveAll() {
  std::vector<CMaterial*> materials;
  // Moving the list aside leaves the manager empty before the first notice or erase, and the loop
  // runs over a vector that no code reached from it can change.
  materials.swap(m_materials);
  m_held.clear();
  for (CMaterial* material : materials) {
    // Cleared by hand: the held set is already empty, so DropCurrentMaterial would treat this
    // material as loose and erase it as well.
    if (material == m_currentMaterial) m_currentMaterial = nullptr;
    PostMaterialNotification(kMaterialRemoved, material);
    material->Erase();
  }
  // What remains at this point is a loose current material, which still needs its notice and its
  // erase.
  if (m_currentMaterial != nullptr) {
    PostMaterialNotification(kMaterialRemoved, m_currentMaterial);
    DropCurrentMaterial();
  }
  ClearIndex();
}

// Lets go of the listed materials without erasing or announcing them. The current material is
// dropped while the held set is still filled, otherwise a held one would count as loose and be
// erased.
void CMaterialManager::Clear() {
  DropCurrentMaterial();
  m_materials.clear();
  m_held.clear();
  ClearIndex();
}

void CMaterialManager::EraseAll() {
  CEntity* parent = GetParent();
  // The collective notice is sent only when the manager's parent is at the top, with no parent of
  // its own, and belongs to a model.
  if (parent != nullptr && parent->GetParent() == nullptr && parent->GetModel() != nullptr) {
    PostMaterialNotification(kMaterialsAllErased, nullptr);
  }
  DropCurrentMaterial();
  std::vector<CMaterial*> materials;
  materials.swap(m_materials);
  m_held.clear();
  for (CMaterial* material : materials) {
    // A material without a positive entity id leaves the list but is not erased here.
    if (material->GetEntityId() > 0) material->Erase();
  }
  m_currentPlacement.reset();
  ClearIndex();
}

bool CMaterialManager::Erase() {
  // Needs the held set as it was, so it runs before the list is moved aside and the set cleared.
  DropCurrentMaterial();
  std::vector<CMaterial*> materials;
  materials.swap(m_materials);
  m_held.clear();
  for (CMaterial* material : materials) material->Erase();
  ClearIndex();
  return CEntity::Erase();
}

int32_t CMaterialManager::GetMaterialCount(bool all) const {
  if (all) return GetCount();
  return static_cast<int32_t>(
      std::count_if(m_materials.begin(), m_materials.end(), [](const CMaterial* m) { return !m->IsEntityOwned(); }));
}

int32_t CMaterialManager::GetUsedMaterialCount() const {
  return static_cast<int32_t>(
      std::count_if(m_materials.begin(), m_materials.end(), [](const CMaterial* m) { return m->GetUseCount() > 0; }));
}

CMaterial* CMaterialManager::FindEquivalent(const CMaterial& material) const {
  for (CMaterial* held : m_materials) {
    if (held->IsEquivalent(material)) return held;
  }
  return nullptr;
}

CMaterial* CMaterialManager::FindOrAddCopy(const CMaterial& material) {
  if (CMaterial* equivalent = FindEquivalent(material)) return equivalent;
  auto* copy = new CMaterial;
  *copy = material;
  // The name is settled before the copy is added, because indexing it under a taken key would push
  // the other material out of the index.
  if (KeyTaken(MaterialNameKey(copy->GetDisplayName()))) copy->SetName(MakeUniqueName(copy->GetName()));
  AddMaterial(copy);
  return copy;
}

// A material that is already held comes back as it is. With reuseEquivalent false a new copy is
// made even when an equivalent one exists, and it gets a numbered name if its own is taken.
CMaterial* CMaterialManager::AddCopy(CMaterial* material, bool reuseEquivalent) {
  if (material == nullptr) return nullptr;
  if (Holds(material)) return material;
  if (reuseEquivalent) {
    if (CMaterial* equivalent = FindEquivalent(*material)) return equivalent;
  }
  auto* copy = new CMaterial;
  *copy = *material;
  if (KeyTaken(MaterialNameKey(copy->GetName())) || KeyTaken(MaterialNameKey(copy->GetDisplayName()))) {
    copy->SetName(MakeUniqueName(copy->GetName()));
  }
  AddMaterial(copy);
  return copy;
}

CMaterial* CMaterialManager::GetMaterialForColor(CColor color) {
  for (CMaterial* material : m_materials) {
    if (!(material->GetColor() == color) || material->IsOwnedInManager()) continue;
    const CTexture* texture = material->GetTexture();
    // A texture does not rule a material out when it is an empty shell: no file name and both
    // sizes below 0.001.
    if (texture == nullptr ||
        (texture->GetFileName().empty() && std::fabs(texture->GetXSize()) < 0.001 && std::fabs(texture->GetYSize()) < 0.001)) {
      return material;
    }
  }
  auto* material = new CMaterial;
  material->SetColor(color);
  // The leading star marks an automatic name. The first such material is called "*", the next "*1"
  // and then "*2".
  material->SetName(MakeUniqueName(u"*"));
  AddMaterial(material);
  return material;
}

void CMaterialManager::ResetUseCounts() {
  for (CMaterial* material : m_materials) material->SetUseCount(0);
}

// The current material does not count as unused, which agrees with Purge: it would keep that one
// anyway.
bool CMaterialManager::HasUnusedMaterials() const {
  return std::any_of(m_materials.begin(), m_materials.end(),
                     [&](const CMaterial* m) { return m->GetUseCount() == 0 && m != m_currentMaterial; });
}

void CMaterialManager::Purge(bool entityOwnedOnly) {
  // The candidates are gathered first, because the list must not change while it is being walked.
  std::vector<CMaterial*> unused;
  for (CMaterial* material : m_materials) {
    if (material->GetUseCount() == 0 && material != m_currentMaterial && (!entityOwnedOnly || material->IsEntityOwned())) {
      unused.push_back(material);
    }
  }
  if (unused.empty()) return;
  // One pass keeps the others in order; each removal is still told and recorded.
  const std::unordered_set<const CMaterial*> going(unused.begin(), unused.end());
  m_materials.erase(std::remove_if(m_materials.begin(), m_materials.end(),
                                   [&](const CMaterial* m) { return going.count(m) != 0; }),
                    m_materials.end());
  for (CMaterial* material : unused) {
    UnindexMaterial(material);
    m_held.erase(material);
    PostMaterialNotification(kMaterialRemoved, material);
    material->SetParent(nullptr);
    // The removal is recorded before the material is erased.
    RecordRemoval(material, this);
    EraseUnheld(material);
  }
}

void CMaterialManager::PurgeUnused() { Purge(false); }
void CMaterialManager::PurgeUnusedEntityOwned() { Purge(true); }

void CMaterialManager::AdoptMaterials() {
  for (CMaterial* material : m_materials) material->SetParent(this);
}

void CMaterialManager::CopyMaterialsFrom(const CMaterialManager& other) {
  if (&other == this) return;
  // Pointers are copied here, not materials: AddMaterial makes this manager the parent of the same
  // objects.
  const std::vector<CMaterial*> materials = other.m_materials;
  for (CMaterial* material : materials) AddMaterial(material);
  SetCurrentMaterial(other.m_currentMaterial, other.m_currentPlacement.get());
}

CMaterial* CMaterialManager::FindMaterialByImage(CDib* image) const {
  if (image == nullptr) return nullptr;
  for (CMaterial* material : m_materials) {
    const CTexture* texture = material->GetTexture();
    CDib* own = texture != nullptr ? texture->GetDib() : nullptr;
    // The pointer test comes first and spares the comparison of two pictures when they are one
    // object.
    if (own != nullptr && (own == image || own->IsSameImage(image))) return material;
  }
  return nullptr;
}

CMaterial* CMaterialManager::FindMaterialByEntityText(const kestor_ustring& text) const {
  for (CMaterial* material : m_materials) {
    // The qualified call is needed, because CMaterial has a GetDisplayName of its own that hides
    // the entity text and returns the material's name.
    if (material->CEntity::GetDisplayName() == text) return material;
  }
  return nullptr;
}

CMaterial* CMaterialManager::FindMaterialByTextureFile(const kestor_ustring& fileName) const {
  for (CMaterial* material : m_materials) {
    if (material->HasTexture() && material->GetTexture()->GetFileName().CompareNoCase(fileName) == 0) return material;
  }
  return nullptr;
}

// --- current material ----------------------------------------------------------------------------------

void CMaterialManager::DropCurrentMaterial() {
  // A held material is merely forgotten as the current one, since the list still has it. A loose
  // one has no place in the list, so it is erased below.
  CMaterial* current = std::exchange(m_currentMaterial, nullptr);
  if (current == nullptr || Holds(current)) return;
  {
    // The erase of a loose material must not become an undo step.
    UndoRecordingSuspendScope suspend;
    current->Erase();
  }
  if (IModelImages* model = GetActiveModelImages()) model->NoteDroppedCurrentMaterial();
}

bool CMaterialManager::SetCurrentMaterial(CMaterial* material, const TextureProjection* placement) {
  // Setting the same material again must not drop it: a loose one would be erased and then stored
  // as current once more. The placement is still replaced and the notice still sent.
  if (material != m_currentMaterial) DropCurrentMaterial();
  m_currentMaterial = material;
  if (placement != nullptr) {
    // The manager keeps a copy of its own, without the pins, so the caller's placement need not
    // live on.
    m_currentPlacement = std::make_unique<TextureProjection>(*placement);
    m_currentPlacement->pins.clear();
  } else {
    m_currentPlacement.reset();
  }
  PostMaterialNotification(kMaterialCurrentSet, m_currentMaterial);
  return true;
}

CMaterial* CMaterialManager::GetCurrentMaterial(bool ensureHeld) {
  if (!ensureHeld || m_currentMaterial == nullptr || Holds(m_currentMaterial)) return m_currentMaterial;
  // The copy, or an equivalent from the list, has to be found before SetCurrentMaterial runs,
  // because that call erases the loose material it is taken from.
  CMaterial* held = AddCopy(m_currentMaterial, true);
  // A separate copy is passed on, so that the argument does not point into the member that
  // SetCurrentMaterial replaces.
  const std::unique_ptr<TextureProjection> placement =
      m_currentPlacement ? std::make_unique<TextureProjection>(*m_currentPlacement) : nullptr;
  SetCurrentMaterial(held, placement.get());
  return m_currentMaterial;
}

CMaterial* CMaterialManager::GetHeldCurrentMaterial() const {
  return Holds(m_currentMaterial) ? m_currentMaterial : nullptr;
}

// --- archive record ------------------------------------------------------------------------------------

void CMaterialManager::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    CEntity::Serialize(archive);
    archive.WriteInt32(static_cast<uint32_t>(m_materials.size()));
    for (CMaterial* material : m_materials) archive.WriteObject(material);
    // A loose current material is written as null and so is not saved with the list.
    archive.WriteObject(Holds(m_currentMaterial) ? m_currentMaterial : nullptr);
    return;
  }
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  if (v >= 1) CEntity::Serialize(archive);
  int32_t count = 0;
  archive.ReadInt32(count);
  for (int32_t i = 0; i < count; ++i) {
    CMaterial* material = nullptr;
    archive >> material;
    if (material == nullptr) continue;
    if (Holds(material)) continue;  // a damaged list naming one material twice
    // The name is made unique before the material enters the index: a second "Brick" in the record
    // becomes "Brick1" if that is free.
    if (FindMaterialByName(material->GetName()) != nullptr) material->SetName(MakeUniqueName(material->GetName()));
    AddMaterial(material);
  }
  // A material that none of the lists holds and this record brought in first is taken out of the
  // model; one that an earlier record made (another owner's) is left alone.
  auto readLoose = [&](bool makeCurrent) {
    // Comparing the count before and after the read tells a new object from a reference to one
    // that an earlier record made.
    const uint64_t before = archive.GetMapCount();
    CMaterial* material = nullptr;
    archive >> material;
    if (material == nullptr) return;
    if (Holds(material)) {
      // Set directly and not through SetCurrentMaterial, so loading sends no notice and leaves the
      // placement alone.
      if (makeCurrent) m_currentMaterial = material;
      return;
    }
    if (archive.GetMapCount() > before && material->GetParent() == nullptr) {
      // The texture stays with the orphan and goes with it: freed now, it would free a picture
      // that the load array still lists for a later record to name.
      material->SetDestroyed();
      m_orphans.push_back(material);
      archive.TakeObject(material);  // the destructor frees the orphans
    }
  };
  if (v >= 2) readLoose(true);
  // Only version 3 has a second reference. It has to be read to keep the position in the record
  // right, but it never becomes the current material.
  if (v == 3) readLoose(false);
}

// --- validity --------------------------------------------------------------------------------------------

int32_t CMaterialManager::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CMaterialManager", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        int32_t result = kValid;
        const kestor_ustring me = CEntity::GetDisplayName();
        for (int32_t i = static_cast<int32_t>(m_materials.size()) - 1; i >= 0; --i) {
          CMaterial* material = m_materials[static_cast<std::size_t>(i)];
          // The kind is tested before the material is asked to check itself; a null or foreign
          // entry ends the check with the worst result.
          if (material == nullptr || !kestor::mfc::IsKindOf<CMaterial>(material)) {
            AppendValidityProblem("The material %d in %s is not valid\n", i, me.c_str());
            if (material != nullptr) SetValidityResult(material, kSeverelyBroken, cache);
            return static_cast<int32_t>(kSeverelyBroken);
          }
          // The materials themselves are checked only when there is a cache. A true answer from
          // the merge ends the walk with the result reached so far.
          if (cache != nullptr && MergeChildValidity(material->CheckValidity(mode, cache), result)) return result;
        }
        if (m_currentMaterial != nullptr && Holds(m_currentMaterial) && cache != nullptr &&
            MergeChildValidity(m_currentMaterial->CheckValidity(mode, cache), result)) {
          return result;
        }
        // Left out when checking for a save, as Serialize does not write the placement.
        if (mode != kValidityReportForSave && m_currentPlacement && !m_currentPlacement->IsValid()) {
          AppendValidityProblem("The texture info for %s is not valid\n", me.c_str());
          return static_cast<int32_t>(kInvalid);
        }
        return result;
      });
}
