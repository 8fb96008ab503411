#pragma once
// Small helpers that several component files share.

#include "Archive.h"
#include "Attribute.h"
#include "ComponentDefinitionBase.h"
#include "ComponentPlacementBase.h"
#include "DrawingElement.h"
#include "Exception.h"
#include "PlacementBase.h"
#include "UndoRecording.h"

namespace component_queries {

inline bool IsPlacement(const CEntity* entity) { return IsPlacementClassId(entity->GetClassId()); }

inline CDrawingElement* AsElement(CEntity* entity) {
  return entity != nullptr && entity->IsDrawingElement() ? static_cast<CDrawingElement*>(entity) : nullptr;
}

// The definition a placement shows; null for every other entity.
inline CComponentDefinitionBase* PlacedDefinition(const CEntity* element) {
  const auto* placement = dynamic_cast<const CComponentPlacementBase*>(element);
  return placement != nullptr ? placement->GetDefinition() : nullptr;
}

// The open operation's recorder while recording is on.
inline CUndoRecorder* RecorderFor(const CEntity* entity) {
  return IsUndoRecordingOn() ? entity->GetUndoRecorder() : nullptr;
}

inline CAttributeNamed* FindDictionary(const CEntity* entity, const kestor::utils::kestor_ustring& name) {
  return dynamic_cast<CAttributeNamed*>(entity->FindAttribute(kClassAttributeNamed, name));
}

// Ends the read of a record the archive cannot take, naming the archive's file.
[[noreturn]] inline void RefuseRecord(const kestor::mfc::CArchive& archive, int32_t cause) {
  kestor::mfc::ThrowArchiveException(cause, archive.GetFilePath().c_str());
}

}  // namespace component_queries
