#pragma once
// The fields every entity record begins with (the attribute container, then the persistent id),
// read and written inline by the records of the entities a model holds millions of.
#include "Archive.h"
#include "Entity.h"
#include "FileFormatVersion.h"
#include "VersionMap.h"

namespace entity_record_detail {
enum Fields : uint8_t { kNoFields, kAttributes, kAttributesAndId };
// Storing: what an entity writes for the target it was last worked out for (CEntity::Serialize
// works it out again when the target changes). Single-threaded, as every save is.
inline int32_t g_fieldsTarget = 0;
inline Fields g_fields = kNoFields;
}  // namespace entity_record_detail

inline void CEntity::SerializeEntityFields(kestor::mfc::CArchive& archive) {
  using namespace entity_record_detail;
  if (archive.IsStoring()) {
    if (m_attributes == nullptr && kestor::mfc::GetFileFormatVersion() == g_fieldsTarget) {
      if (g_fields == kNoFields) return;
      if (g_fields == kAttributesAndId && m_persistentId == 0) {
        archive.WriteNullReferenceAndNoId();
        return;
      }
      archive.WriteObject(nullptr);
      if (g_fields == kAttributesAndId) archive.WritePackedIdValue(m_persistentId);
      return;
    }
  } else if (const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass); version >= 5) {
    if (archive.TakeNullReferenceAndNoId()) {
      m_attributes = nullptr;
      m_persistentId = 0;
      return;
    }
  } else if (version != 1 && version < 3) {
    // The oldest records hold neither attributes nor an id.
    m_attributes = nullptr;
    return;
  }
  CEntity::Serialize(archive);
}
