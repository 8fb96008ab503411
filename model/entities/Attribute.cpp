#include "Attribute.h"

#include "Archive.h"
#include "FileFormatVersion.h"
#include "UndoRecording.h"

using kestor::mfc::CArchive;

PD_IMPLEMENT_PERSISTENT_CLASS(CAttribute, CEntity, kestor::mfc::VersionableSchema(0))

CAttribute::CAttribute() = default;

CAttribute::CAttribute(const CAttribute& other) : CEntity(other), m_saveFlag(other.m_saveFlag) {}

int32_t CAttribute::AddRef() {
  SetChanged();
  return ++m_refCount;
}

int32_t CAttribute::Release() {
  SetChanged();
  if (m_refCount > 0) --m_refCount;
  const int32_t count = m_refCount;
  if (count == 0) Erase();  // may delete this
  return count;
}

CEntity* CAttribute::Clone() const {
  auto* copy = new CAttribute(*this);
  copy->m_refCount = m_refCount;
  return copy;
}

CAttribute* CAttribute::CloneAttribute() const {
  CEntity* copy = Clone();
  if (copy == nullptr) return nullptr;
  if (auto* attribute = kestor::mfc::DynamicDowncast<CAttribute>(copy)) return attribute;
  delete copy;
  return nullptr;
}

CAttribute* CAttribute::Duplicate() const {
  CAttribute* copy = CloneAttribute();
  if (copy == nullptr) return nullptr;
  // A duplicate is a new attribute that no container holds yet; the clone's copied count would
  // keep it alive after its one container let go.
  copy->SetRefCountDirectly(0);
  // A clone made by a constructor was recorded as created already; a second record would make
  // the operation hold (and free) it twice.
  CUndoRecorder* operation = GetRecordingUndoOperation();
  if (operation != nullptr && !operation->HasRecordFor(copy)) operation->RecordCreate(copy);
  if (IsEntityIdAssignmentEnabled()) copy->AssignNewId();
  return copy;
}

bool CAttribute::HasName(const kestor::utils::kestor_ustring&) const { return false; }

void CAttribute::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  if (auto* attribute = kestor::mfc::DynamicDowncast<CAttribute>(&other)) {
    std::swap(m_refCount, attribute->m_refCount);
    std::swap(m_saveFlag, attribute->m_saveFlag);
  }
}

void CAttribute::Serialize(CArchive& archive) {
  CEntity::Serialize(archive);
  if (archive.IsStoring()) {
    if (kestor::mfc::IsFileFormatAtLeast4000(kestor::mfc::GetFileFormatVersion())) archive.WriteInt32(0);
  } else {
    uint32_t ignored = 0;
    archive.ReadInt32(ignored);
  }
}

int32_t CAttribute::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CAttribute", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [] { return int32_t{kValid}; });
}
