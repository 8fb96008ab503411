/*
 * Holds attributes as an ordered list of raw pointers, each entry normally standing for one
 * reference count. Add and reading take a count per entry; Remove and the bulk releases give it
 * back through ReleaseHold, where an attribute that reaches 0 erases itself. Copying, CopyFrom and
 * RemoveAt move or drop pointers without touching counts, so their callers must account for the
 * holds. In the archive the saved entries follow one another up to a null object.
 */
#include "Archive.h"
#include "Attribute.h"
#include "EntitySet.h"
#include "Exception.h"
#include "FileFormatVersion.h"

#include <vector>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CAttributeContainer, CEntity, kestor::mfc::VersionableSchema(0))

CAttributeContainer::CAttributeContainer() = default;

// No AddRef here: an attribute with count 1 keeps count 1 while two lists name it, so only one of
// the two lists may release it.
CAttributeContainer::CAttributeContainer(const CAttributeContainer& other)
    : CEntity(other), m_attributes(other.m_attributes) {}

CAttributeContainer::~CAttributeContainer() = default;

// Both refusals come before SetChanged, so a failed Add leaves no trace. For a shared attribute
// the parent is the container that added it last.
bool CAttributeContainer::Add(CAttribute* attribute) {
  if (attribute == nullptr || m_attributes.GetCount() == CPointerList<CAttribute>::kMaxCount) return false;
  SetChanged();
  m_attributes.Append(attribute);
  attribute->SetParent(this);
  attribute->AddRef();
  return true;
}

void CAttributeContainer::Remove(CAttribute* attribute) {
  const int32_t index = m_attributes.Find(attribute);
  if (index < 0) return;
  SetChanged();
  m_attributes.RemoveAt(static_cast<uint32_t>(index));
  ReleaseHold(attribute);
}

// Release may have deleted the attribute when it answers 0, so the pointer is read again only for
// a count above 0; the order of the two tests matters.
void CAttributeContainer::ReleaseHold(CAttribute* attribute) {
  // A survivor that another container holds must not keep pointing at this one, which may go.
  if (attribute->Release() > 0 && attribute->GetParent() == this) attribute->SetParent(nullptr);
}

void CAttributeContainer::RemoveAt(int32_t index) {
  if (index < 0 || index >= m_attributes.GetCount()) return;
  SetChanged();
  m_attributes.RemoveAt(static_cast<uint32_t>(index));
}

// The class id must match exactly, so a derived class with its own id is not found.
// CAttribute::HasName answers false, so a plain attribute never matches by name.
CAttribute* CAttributeContainer::Find(int32_t classId, const kestor_ustring& name) const {
  for (CAttribute* attribute : m_attributes) {
    if (attribute != nullptr && attribute->GetClassId() == classId && attribute->HasName(name)) return attribute;
  }
  return nullptr;
}

CAttribute* CAttributeContainer::FindByClassId(int32_t classId) const {
  for (CAttribute* attribute : m_attributes) {
    if (attribute != nullptr && attribute->GetClassId() == classId) return attribute;
  }
  return nullptr;
}

CAttributeNamed* CAttributeContainer::GetGeoReference() const {
  static const kestor_ustring name(u"GeoReference");
  return static_cast<CAttributeNamed*>(Find(kClassAttributeNamed, name));
}

CAttribute* CAttributeContainer::GetAt(int32_t index) const noexcept {
  return index >= 0 && index < m_attributes.GetCount() ? m_attributes[static_cast<uint32_t>(index)] : nullptr;
}

// With sharedOnly an entry with count 2 drops to 1 and lives on, while one with count 1 is left
// alone, so this mode brings no count to 0.
void CAttributeContainer::ReleaseEntries(bool sharedOnly) {
  // Releasing may erase an attribute, and with it whatever it owns: the list is emptied first and
  // the releases work on the entries taken out of it.
  CPointerList<CAttribute> entries;
  entries.Swap(m_attributes);
  for (CAttribute* attribute : entries) {
    if (attribute != nullptr && (!sharedOnly || attribute->GetRefCount() > 1)) ReleaseHold(attribute);
  }
}

void CAttributeContainer::ReleaseAll() { ReleaseEntries(false); }

void CAttributeContainer::ReleaseSharedAndEmpty() { ReleaseEntries(true); }

bool CAttributeContainer::Erase() {
  SetChanged();
  ReleaseEntries(false);
  return CEntity::Erase();
}

bool CAttributeContainer::GatherRelated(CEntitySet& set) {
  if (!CEntity::GatherRelated(set)) return false;
  for (CAttribute* attribute : std::vector<CAttribute*>(m_attributes.begin(), m_attributes.end())) {
    if (attribute != nullptr) attribute->GatherRelated(set);
  }
  return true;
}

CEntity* CAttributeContainer::Clone() const { return new CAttributeContainer(*this); }

void CAttributeContainer::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  if (auto* container = kestor::mfc::DynamicDowncast<CAttributeContainer>(&other)) {
    m_attributes.Swap(container->m_attributes);
  }
}

void CAttributeContainer::Serialize(CArchive& archive) {
  CEntity::Serialize(archive);
  if (archive.IsStoring()) {
    if (!kestor::mfc::IsFileFormatAtLeast4000(kestor::mfc::GetFileFormatVersion())) return;
    for (CAttribute* attribute : m_attributes) {
      // CAttributeNamed::Serialize writes nothing for an attribute that is not to be saved, so
      // such an entry must not be handed to the archive at all.
      if (attribute != nullptr && attribute->GetSaveFlag()) archive.WriteObject(attribute);
    }
    archive.WriteObject(nullptr);
    return;
  }
  m_attributes.SetCapacity(0);
  for (;;) {
    auto* attribute = static_cast<CAttribute*>(archive.ReadObject(&CAttribute::s_runtimeClass));
    if (attribute == nullptr) break;
    // More entries than the list can hold: the file is damaged.
    if (!m_attributes.Append(attribute)) {
      kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, archive.GetFilePath().c_str());
    }
    // Counts are not restored from files: CAttribute reads a number and drops it. Each container
    // that reads an attribute therefore counts itself anew.
    attribute->AddRef();
    attribute->SetParent(this);
  }
}

int32_t CAttributeContainer::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CAttributeContainer", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        int32_t result = kValid;
        // Backwards, so that a removal shifts only entries already checked: when entry 2 of 0 to 3
        // goes, old entry 3 moves to 2 and the walk goes on at 1.
        for (int32_t i = m_attributes.GetCount() - 1; i >= 0; --i) {
          CAttribute* entry = m_attributes[static_cast<uint32_t>(i)];
          if (entry == nullptr || !entry->IsKindOf(&CAttribute::s_runtimeClass)) {
            // A null entry has no name to build: it reads as any name that cannot be built.
            const kestor_ustring name = entry != nullptr ? entry->GetDisplayName() : kestor_ustring(u"(Garbage)");
            AppendValidityProblem("Attribute %d (%s) in %s is not valid.\n", i, name.c_str(), GetDisplayName().c_str());
            if (ReportValidityFix(this, mode)) {
              RemoveAt(i);
            } else {
              result = kRepairable;
            }
            continue;
          }
          if (entry->GetRefCount() == 0) {
            AppendValidityProblem("Reference count for attribute %d (%s) in %s is invalid.\n", i,
                                  entry->GetDisplayName().c_str(), GetDisplayName().c_str());
            if (ReportValidityFix(this, mode)) {
              // RemoveAt rather than Remove: Release on a count of 0 would leave it at 0 and erase
              // the attribute.
              RemoveAt(i);
              continue;
            }
            result = kRepairable;
          }
          if (cache != nullptr && MergeChildValidity(entry->CheckValidity(mode, cache), result)) return result;
        }
        return result;
      });
}
