// Component instances and groups: definition, name, GUID, transformation, lock, volume and
// attachments, and writing an instance's definition as a model file of its own. Groups share the
// instance bodies.
#include "ComponentRefs.h"
#include "DefinitionSaveAs.h"
#include "EntityRoutines.h"
#include "Guid.h"
#include "InterfaceStrings.h"
#include "OperationScope.h"
#include "Relationship.h"
#include "UndoRecording.h"
#include "ValueConversion.h"
#include "plandrix/PDComponentInstance.h"
#include "plandrix/PDGroup.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace plandrix::pdapi::component_instances_detail {

using kestor::utils::kestor_ustring;

// Operation numbers of this family.
constexpr int32_t kPlacementNameOperation = 49;
constexpr int32_t kPlacementTransformOperation = 35;
constexpr int32_t kCreateGroupOperation = 32;

// The whole text is a GUID of one of the accepted forms: the standard form is checked digit by
// digit first, since its reader would stop early and take what follows as ignorable.
bool IsStandardGuidShape(std::string_view text) {
  // The braced form is 36 characters plus two braces, so 38; both ends must be braces before they
  // are cut off, and the rest is then checked like a bare 36-character text. A text with only one
  // brace has 37 characters and fails the length test below.
  if (text.size() == 38) {
    if (text.front() != '{' || text.back() != '}') return false;
    text = text.substr(1, 36);
  }
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Dashes at 8, 13, 18 and 23 split the 36 characters into groups of 8, 4, 4, 4 and 12. A dash
    // anywhere else fails the digit test, and a digit in one of these four places fails the dash
    // test.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The length picks the reader: 36 or 38 for the standard form, 22 for compact, 20 for base 85.
// These lengths do not overlap, so no text is tried by two readers. A text of 36 or 38 that fails
// the shape test matches neither shorter length and is refused.
bool ParseWholeGuid(const char* utf8, kestor::utils::GUID& guid) {
  // The lengths tested below are bytes of the UTF-8 text, so a character outside ASCII counts more
  // than once.
  const std::string text = TextFromUtf8(utf8).ToUtf8();
  if (IsStandardGuidShape(text)) return kestor::utils::ParseStandardGuidText(text.c_str(), guid);
  if (text.size() == 22) return kestor::utils::ParseCompactGuidText(text.c_str(), guid);
  if (text.size() == 20) return kestor::utils::ParseBase85GuidText(text.c_str(), guid);
  return false;
}

// --- the bodies shared with groups ---------------------------------------------------------------

template <class Ref>
PDResult GetPlacementDefinition(Ref placement, PDComponentDefinitionRef* definition) noexcept {
  return Run([&]() -> PDResult {
    CheckSubject(placement);
    CheckOutput(definition);
    // Starts null because the output is written whatever the result says: a lookup that fails
    // without setting it hands back a reference made from null, together with the error code.
    CComponentDefinition* placed = nullptr;
    const PDResult result = GetInstanceDefinition(PlacementOf(placement), &placed);
    *definition = DefinitionRef(placed);
    return result;
  });
}

template <class Ref>
PDResult GetPlacementName(Ref placement, PDStringRef* name) noexcept {
  return Run([&] {
    CheckSubject(placement);
    // The caller passes a string it already has; its content is replaced in place and the
    // reference itself stays the same.
    CheckInterfaceOutput(name);
    *ComponentStringAt(*name) = PlacementOf(placement)->GetName();
  });
}

template <class Ref>
PDResult SetPlacementName(Ref placement, const char* name) noexcept {
  return Run([&] {
    CheckInput(name);
    CheckSubject(placement);
    CComponentInstance* target = PlacementOf(placement);
    // The text is converted before the scope opens, so a conversion that throws leaves no
    // operation begun. The scope then lasts to the end of the lambda and encloses the change.
    const kestor_ustring text = TextFromUtf8(name);
    OperationScope scope = OperationScope::ForEntity(kPlacementNameOperation, target);
    target->SetName(text);
  });
}

template <class Ref>
PDResult GetPlacementGuid(Ref placement, PDStringRef* guid) noexcept {
  return Run([&] {
    CheckSubject(placement);
    // The answer is in compact form however the GUID was set: one given as 36 characters with
    // dashes does not read back as the same text. SetPlacementGuid accepts the compact form too,
    // so the result can be passed back in.
    CheckInterfaceOutput(guid);
    *ComponentStringAt(*guid) =
        kestor_ustring::FromUtf8String(kestor::utils::GuidToCompactText(PlacementOf(placement)->GetGuid()));
  });
}

template <class Ref>
PDResult SetPlacementGuid(Ref placement, const char* text) noexcept {
  return Run([&] {
    CheckInput(text);
    CheckSubject(placement);
    // Parsing goes into a local, so a refused text leaves the placement's GUID as it was.
    kestor::utils::GUID guid{};
    if (!ParseWholeGuid(text, guid)) Fail(PD_ERROR_INVALID_INPUT);
    PlacementOf(placement)->StoreGuid(guid);
  });
}

template <class Ref>
PDResult GetPlacementTransform(Ref placement, PDTransformation* transform) noexcept {
  return Run([&] {
    CheckSubject(placement);
    CheckOutput(transform);
    *transform = FromCore(PlacementOf(placement)->GetTransform());
  });
}

template <class Ref>
PDResult SetPlacementTransform(Ref placement, const PDTransformation* transform) noexcept {
  return Run([&] {
    CheckInput(transform);
    CheckSubject(placement);
    CComponentInstance* target = PlacementOf(placement);
    // Taken from the caller's structure before the operation begins, so the scope holds nothing
    // but the change itself.
    const kestor::geometry::CTransformation3d value = ToCore(*transform);
    OperationScope scope = OperationScope::ForEntity(kPlacementTransformOperation, target);
    target->SetTransform(value);
  });
}

// --- attachments ---------------------------------------------------------------------------------

// The entity on the other side of each relationship, innermost component first.
std::vector<CEntity*> RelatedEntities(const CComponentInstance& instance, bool attached) {
  // With attached true, this instance is the driving side and the driven entities are gathered;
  // with false it is driven and its drivers are gathered. There is one entry per relationship,
  // without removing duplicates, so two relationships to one entity would list it twice.
  std::vector<CRelationship*> relationships;
  if (attached) {
    instance.GetDrivenEntities(relationships);
  } else {
    instance.GetDrivingEntities(relationships);
  }
  std::vector<CEntity*> related;
  related.reserve(relationships.size());
  for (const CRelationship* relationship : relationships) {
    related.push_back(attached ? relationship->GetDriven() : relationship->GetDriving());
  }
  return related;
}

// Builds the same list that CopyRelated copies from and takes its size, so the count is the array
// length a caller needs to receive everything, provided the relationships do not change in
// between.
PDResult CountRelated(PDComponentInstanceRef instance, size_t* count, bool attached) noexcept {
  return Run([&] {
    CheckSubject(instance);
    CheckOutput(count);
    *count = RelatedEntities(*PlacementOf(instance), attached).size();
  });
}

// Copies at most len entries and reports how many were written, not how many exist. With five
// related entities, len 3 fills items[0] to items[2] and gives 3; len 8 fills five, gives 5 and
// leaves the last three slots untouched. The total comes from CountRelated.
template <class ItemRef, class Convert>
PDResult CopyRelated(PDComponentInstanceRef instance, size_t len, ItemRef items[], size_t* count, bool attached,
                     Convert&& convert) noexcept {
  return Run([&] {
    CheckSubject(instance);
    CheckOutput(items);
    CheckOutput(count);
    *count = 0;
    // The count is already zero here, so if gathering the list throws, the caller does not read a
    // stale number.
    const std::vector<CEntity*> related = RelatedEntities(*PlacementOf(instance), attached);
    const std::size_t copied = std::min(len, related.size());
    for (std::size_t i = 0; i < copied; ++i) items[i] = convert(related[i]);
    *count = copied;
  });
}

// --- saving a definition -------------------------------------------------------------------------

PDResult SaveDefinitionOf(CComponentInstance& instance, const char* path) {
  const kestor_ustring text = TextFromUtf8(path);
  // The test is on the caller's text, before the extension step can change it. An empty path, a
  // missing definition and a failed write all give the same error code.
  if (text.empty()) Fail(PD_ERROR_SERIALIZATION);
  const kestor_ustring target = WithModelFileExtension(text);
  // Lives to the end of the function, so both the transformation and the write happen inside it,
  // and it ends on an exception as well.
  const UndoRecordingSuspendScope quiet;
  CComponentDefinition* definition = instance.GetDefinition();
  // Both refusals come before the definition is transformed, so a call that stops here or at the
  // path leaves its coordinates unchanged.
  if (definition == nullptr) Fail(PD_ERROR_SERIALIZATION);
  // The file is written in this placement's coordinates; the definition keeps them afterwards.
  definition->Transform(instance.GetTransform());
  return SaveDefinitionAsModelFile(definition, target) ? PD_ERROR_NONE : PD_ERROR_SERIALIZATION;
}

}  // namespace plandrix::pdapi::component_instances_detail

// The exported functions stand outside the namespaces, so each brings the names into its own body
// and none leak to file scope. The last line has no semicolon because the place of use supplies
// it.
#define PD_COMPONENT_INSTANCES_USE_FRAME \
  using namespace plandrix::pdapi;       \
  using namespace plandrix::pdapi::component_instances_detail

extern "C" {

// --- instances -----------------------------------------------------------------------------------

PDResult PDComponentInstanceGetDefinition(PDComponentInstanceRef instance, PDComponentDefinitionRef* definition) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return GetPlacementDefinition(instance, definition);
}

PDResult PDComponentInstanceGetName(PDComponentInstanceRef instance, PDStringRef* name) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return GetPlacementName(instance, name);
}

PDResult PDComponentInstanceSetName(PDComponentInstanceRef instance, const char* name) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return SetPlacementName(instance, name);
}

PDResult PDComponentInstanceGetGuid(PDComponentInstanceRef instance, PDStringRef* guid) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return GetPlacementGuid(instance, guid);
}

PDResult PDComponentInstanceSetGuid(PDComponentInstanceRef instance, const char* guid) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return SetPlacementGuid(instance, guid);
}

PDResult PDComponentInstanceGetTransform(PDComponentInstanceRef instance, PDTransformation* transform) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return GetPlacementTransform(instance, transform);
}

PDResult PDComponentInstanceSetTransform(PDComponentInstanceRef instance, const PDTransformation* transform) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return SetPlacementTransform(instance, transform);
}

PDResult PDComponentInstanceIsLocked(PDComponentInstanceRef instance, bool* is_locked) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return Run([&] {
    CheckSubject(instance);
    CheckOutput(is_locked);
    *is_locked = PlacementOf(instance)->IsLocked();
  });
}

PDResult PDComponentInstanceSetLocked(PDComponentInstanceRef instance, bool lock) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return Run([&] {
    CheckSubject(instance);
    PlacementOf(instance)->SetLocked(lock);
  });
}

PDResult PDComponentInstanceComputeVolume(PDComponentInstanceRef instance, const PDTransformation* transform,
                                          double* volume) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return Run([&] {
    CheckSubject(instance);
    CheckOutput(volume);
    // Used only when the caller gives a transformation; otherwise the computation receives a null
    // pointer, not this default value.
    kestor::geometry::CTransformation3d extra;
    if (transform != nullptr) extra = ToCore(*transform);
    // The computed volume may be signed and the caller gets its magnitude, so -8.0 is reported as
    // 8.0. When the computation fails, the caller's output is not written.
    double computed = 0.0;
    if (!PlacementOf(instance)->ComputeVolume(computed, transform != nullptr ? &extra : nullptr)) Fail(PD_ERROR_NO_DATA);
    *volume = std::fabs(computed);
  });
}

PDResult PDComponentInstanceGetNumAttachedInstances(PDComponentInstanceRef instance, size_t* count) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return CountRelated(instance, count, true);
}

PDResult PDComponentInstanceGetNumAttachedToDrawingElements(PDComponentInstanceRef instance, size_t* count) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return CountRelated(instance, count, false);
}

PDResult PDComponentInstanceGetAttachedInstances(PDComponentInstanceRef instance, size_t len,
                                                 PDComponentInstanceRef instances[], size_t* count) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return CopyRelated(instance, len, instances, count, true, [](CEntity* entity) {
    // An entity of another kind keeps its slot as a reference made from null instead of being
    // skipped, so the count still agrees with PDComponentInstanceGetNumAttachedInstances. Of three
    // related entities with the second of another kind, the count is 3 and callers must expect
    // instances[1] to be null.
    const bool placement = IsPlainInstance(entity) || IsGroup(entity) || IsImage(entity);
    return EntityRef<PDComponentInstanceRef>(placement ? entity : nullptr);
  });
}

PDResult PDComponentInstanceGetAttachedToDrawingElements(PDComponentInstanceRef instance, size_t len,
                                                         PDDrawingElementRef elements[], size_t* count) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return CopyRelated(instance, len, elements, count, false,
                     [](CEntity* entity) { return EntityRef<PDDrawingElementRef>(entity); });
}

PDResult PDComponentInstanceSaveAs(PDComponentInstanceRef instance, const char* path) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return Run([&]() -> PDResult {
    CheckSubject(instance);
    CheckInput(path);
    return SaveDefinitionOf(*PlacementOf(instance), path);
  });
}

// --- groups --------------------------------------------------------------------------------------

PDResult PDGroupCreate(PDGroupRef* group) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return Run([&] {
    CheckCreate(group);
    const kestor_ustring name(u"Group");
    // Opened before the definition is made, so the definition, its instance and any clean-up fall
    // within one operation.
    OperationScope scope(kCreateGroupOperation);
    CComponentDefinition* definition = CComponentDefinition::Create(name, CComponentDefinitionBase::kGroupDefinition);
    definition->SetDescription(name);
    CComponentInstance* made = nullptr;
    try {
      // A group needs both parts: if making the instance throws, the new definition is erased
      // before the exception goes on to Run, so none is left without an instance.
      made = definition->CreateInstance();
    } catch (...) {
      definition->Erase();
      throw;
    }
    // A null result gets the same clean-up. This stands outside the try block, so the exit through
    // Fail cannot reach the handler and erase the definition a second time. The caller's reference
    // is set only after this point.
    if (made == nullptr) {
      definition->Erase();
      Fail(PD_ERROR_GENERIC);
    }
    *group = EntityRef<PDGroupRef>(made);
  });
}

PDResult PDGroupGetDefinition(PDGroupRef group, PDComponentDefinitionRef* definition) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return GetPlacementDefinition(group, definition);
}

PDResult PDGroupGetEntities(PDGroupRef group, PDEntitiesRef* entities) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return Run([&] {
    CheckSubject(group);
    CheckOutput(entities);
    // The entities reference names the group's definition itself, so it denotes the same object as
    // the one from PDGroupGetDefinition.
    CComponentDefinition* placed = nullptr;
    GetInstanceDefinition(PlacementOf(group), &placed);
    *entities = EntityRef<PDEntitiesRef>(placed);
  });
}

PDResult PDGroupGetName(PDGroupRef group, PDStringRef* name) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return GetPlacementName(group, name);
}

PDResult PDGroupSetName(PDGroupRef group, const char* name) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return SetPlacementName(group, name);
}

PDResult PDGroupGetGuid(PDGroupRef group, PDStringRef* guid) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return GetPlacementGuid(group, guid);
}

PDResult PDGroupSetGuid(PDGroupRef group, const char* guid) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return SetPlacementGuid(group, guid);
}

PDResult PDGroupGetTransform(PDGroupRef group, PDTransformation* transform) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return GetPlacementTransform(group, transform);
}

PDResult PDGroupSetTransform(PDGroupRef group, const PDTransformation* transform) {
  PD_COMPONENT_INSTANCES_USE_FRAME;
  return SetPlacementTransform(group, transform);
}

}  // extern "C"

#undef PD_COMPONENT_INSTANCES_USE_FRAME
