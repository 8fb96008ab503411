// Section planes: their plane, name and symbol, and whether a plane is its component's active one.
#include "ApiFrame.h"
#include "Component.h"
#include "EntityKinds.h"
#include "InterfaceStrings.h"
#include "OperationScope.h"
#include "SectionPlane.h"
#include "ValueConversion.h"
#include "plandrix/PDSectionPlane.h"

namespace plandrix::pdapi::section_planes_detail {

using kestor::utils::kestor_ustring;

// The undo operation of a name or symbol change.
constexpr int32_t kSectionPlanePropertyOperation = 45;

CSectionPlane* SectionPlaneOf(PDSectionPlaneRef plane) noexcept { return static_cast<CSectionPlane*>(EntityOf(plane)); }
kestor_ustring* SectionStringAt(PDStringRef string) noexcept { return ObjectOf<kestor_ustring>(string); }

// plane 2, string 3, *string 4; then the text copied into the caller's string.
template <class Read>
PDResult ReadSectionText(PDSectionPlaneRef plane, PDStringRef* string, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(plane);
    CheckInterfaceOutput(string);
    *SectionStringAt(*string) = read(*SectionPlaneOf(plane));
  });
}

// The parent is asked by its class id, as every kind test of the interface is.
bool IsActiveInComponent(const CSectionPlane& plane) noexcept {
  CEntity* parent = plane.GetParent();
  if (!IsComponentDefinition(parent)) return false;
  return static_cast<const CComponent*>(parent)->GetActiveSectionPlane() == &plane;
}

}  // namespace plandrix::pdapi::section_planes_detail

#define PD_SECTION_PLANES_USE_FRAME \
  using namespace plandrix::pdapi;  \
  using namespace plandrix::pdapi::section_planes_detail

extern "C" {

PDResult PDSectionPlaneCreate(PDSectionPlaneRef* plane) {
  PD_SECTION_PLANES_USE_FRAME;
  return Run([&] {
    CheckCreate(plane);
    *plane = EntityRef<PDSectionPlaneRef>(new CSectionPlane());
  });
}

PDResult PDSectionPlaneRelease(PDSectionPlaneRef* plane) {
  PD_SECTION_PLANES_USE_FRAME;
  return Run([&] {
    CheckRelease(plane);
    CSectionPlane* released = SectionPlaneOf(*plane);
    // A plane that a container holds stays there: erased, it would leave the container with a
    // freed element (and its component with a freed active plane).
    if (released->GetParent() != nullptr) Fail(PD_ERROR_INVALID_INPUT);
    {
      // Without an operation of the caller open nothing would record the erase.
      OperationScope scope = OperationScope::SuspendUndoOnly();
      released->Erase();
    }
    plane->ptr = nullptr;
  });
}

PDResult PDSectionPlaneGetPlane(PDSectionPlaneRef plane, PDPlane3D* value) {
  PD_SECTION_PLANES_USE_FRAME;
  return Run([&] {
    CheckSubject(plane);
    CheckOutput(value);
    *value = FromCore(SectionPlaneOf(plane)->GetPlane());
  });
}

PDResult PDSectionPlaneSetPlane(PDSectionPlaneRef plane, const PDPlane3D* value) {
  PD_SECTION_PLANES_USE_FRAME;
  return Run([&] {
    CheckInput(value);
    CheckSubject(plane);
    SectionPlaneOf(plane)->SetPlane(ToCore(*value));
  });
}

PDResult PDSectionPlaneGetName(PDSectionPlaneRef plane, PDStringRef* name) {
  PD_SECTION_PLANES_USE_FRAME;
  return ReadSectionText(plane, name, [](const CSectionPlane& p) { return p.GetName(); });
}

PDResult PDSectionPlaneGetSymbol(PDSectionPlaneRef plane, PDStringRef* symbol) {
  PD_SECTION_PLANES_USE_FRAME;
  return ReadSectionText(plane, symbol, [](const CSectionPlane& p) { return p.GetSymbol(); });
}

PDResult PDSectionPlaneSetName(PDSectionPlaneRef plane, const char* name) {
  PD_SECTION_PLANES_USE_FRAME;
  return Run([&] {
    CheckSubject(plane);
    CheckInput(name);
    CSectionPlane* target = SectionPlaneOf(plane);
    const kestor_ustring text = TextFromUtf8(name);
    OperationScope scope = OperationScope::ForEntity(kSectionPlanePropertyOperation, target);
    target->SetName(text);
  });
}

PDResult PDSectionPlaneSetSymbol(PDSectionPlaneRef plane, const char* symbol) {
  PD_SECTION_PLANES_USE_FRAME;
  return Run([&] {
    CheckSubject(plane);
    CheckInput(symbol);
    CSectionPlane* target = SectionPlaneOf(plane);
    const kestor_ustring text = TextFromUtf8(symbol);
    // Refused before the scope, so that a refusal neither changes the symbol nor opens a step.
    if (!CSectionPlane::IsValidSymbol(text)) Fail(PD_ERROR_INVALID_INPUT);
    OperationScope scope = OperationScope::ForEntity(kSectionPlanePropertyOperation, target);
    target->SetSymbol(text);
  });
}

PDResult PDSectionPlaneIsActive(PDSectionPlaneRef plane, bool* active) {
  PD_SECTION_PLANES_USE_FRAME;
  return Run([&] {
    CheckSubject(plane);
    CheckOutput(active);
    const bool result = IsActiveInComponent(*SectionPlaneOf(plane));
    *active = result;
  });
}

}  // extern "C"

#undef PD_SECTION_PLANES_USE_FRAME
