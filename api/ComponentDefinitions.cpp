// Component definitions: creation with unique names, identity, behaviour, insertion point and
// axes, placements and openings, classification and release.
#include "ClassificationValues.h"
#include "CollectionIterators.h"
#include "Component.h"
#include "ComponentBehavior.h"
#include "ComponentRefs.h"
#include "DefinitionList.h"
#include "Guid.h"
#include "InterfaceStrings.h"
#include "Localization.h"
#include "OperationScope.h"
#include "Openings.h"
#include "PresentationRefs.h"
#include "Schema.h"
#include "SchemaTypes.h"
#include "ValueConversion.h"
#include "plandrix/PDComponentDefinition.h"

#include <cstddef>
#include <ctime>
#include <memory>
#include <vector>

// Callers lay the behaviour out by these offsets.
static_assert(sizeof(PDComponentBehavior) == 16);
static_assert(offsetof(PDComponentBehavior, snap) == 0);
static_assert(offsetof(PDComponentBehavior, cuts_opening) == 4);
static_assert(offsetof(PDComponentBehavior, faces_camera) == 5);
static_assert(offsetof(PDComponentBehavior, shadows_face_sun) == 6);
// Byte 7 is padding: the flags end at byte 6, and the mask fills bytes 8 to 15 of the 16.
static_assert(offsetof(PDComponentBehavior, no_scale_mask) == 8);

namespace plandrix::pdapi::component_definitions_detail {

using kestor::utils::kestor_ustring;

// Operation numbers of this family.
constexpr int32_t kDefinitionLifeOperation = 92;
constexpr int32_t kCreateInstanceOperation = 10;
// Opened by WriteDefinitionText for the name and the description. The setters of the insertion
// point, the axes and the behaviour open no scope in their own code.
constexpr int32_t kDefinitionPropertyOperation = 45;

// definition 2, string 3, *string 4; then the text copied into the caller's string.
template <class Read>
PDResult ReadDefinitionText(PDComponentDefinitionRef definition, PDStringRef* string, Read&& read) noexcept {
  return Run([&] {
    CComponentDefinition& d = CheckedDefinition(definition);
    CheckInterfaceOutput(string);
    *ComponentStringAt(*string) = read(d);
  });
}

// definition 2, text null 1; then the setter inside the definition's operation 45.
template <class Write>
PDResult WriteDefinitionText(PDComponentDefinitionRef definition, const char* text, Write&& write) noexcept {
  return Run([&] {
    CComponentDefinition& d = CheckedDefinition(definition);
    CheckInput(text);
    // Converted before the scope is opened, so a null text or a failed conversion ends the call
    // with no operation begun.
    const kestor_ustring value = TextFromUtf8(text);
    OperationScope scope = OperationScope::ForEntity(kDefinitionPropertyOperation, &d);
    write(d, value);
  });
}

// definition 2, output 3.
template <class Out, class Read>
PDResult ReadDefinitionValue(PDComponentDefinitionRef definition, Out* out, Read&& read) noexcept {
  return Run([&] {
    CComponentDefinition& d = CheckedDefinition(definition);
    CheckOutput(out);
    // The reader writes straight into the caller's variable. A reader that fails early or meets a
    // value it does not know therefore leaves the old content in place.
    read(d, *out);
  });
}

// Takes a const definition but returns a behaviour that can be changed, so the getter and the
// setter share it. A definition without a behaviour ends either call with PD_ERROR_GENERIC.
CComponentBehavior& BehaviorOf(const CComponentDefinition& definition) {
  CComponentBehavior* behavior = definition.GetBehavior();
  if (behavior == nullptr) Fail(PD_ERROR_GENERIC);
  return *behavior;
}

// The opening finder of a definition whose placements cut openings; null for any other.
IPerimeterFinder* OpeningFinderOf(CComponentDefinition& definition) {
  const CComponentBehavior* behavior = definition.GetBehavior();
  // The flag is tested before the finder is fetched, so a definition that does not cut openings
  // counts as having none. The callers treat a null finder as zero openings, not as an error.
  if (behavior == nullptr || !behavior->CutsOpening()) return nullptr;
  return definition.GetPerimeterFinder();
}

// A placement in no component would keep the address of the erased definition: it is let go
// instead, and stays the caller's.
void DetachLoosePlacements(CComponentDefinition& definition) {
  // A copy of the list, because RemoveInstance changes the definition's own list while the loop
  // runs.
  const std::vector<CComponentInstance*> placements = definition.GetInstances();
  for (CComponentInstance* placement : placements) {
    // The cast gives null both for a placement without a parent and for one whose parent is not a
    // component, so both kinds are let go.
    if (dynamic_cast<CComponentBase*>(placement->GetParent()) == nullptr) definition.RemoveInstance(placement);
  }
}

void EraseDefinition(CComponentDefinition& definition) {
  // Has to come first: both ways of erasing below then meet only placements that lie in a
  // component.
  DetachLoosePlacements(definition);
  CDefinitionList* list = definition.GetOwningDefinitionList();
  // Without a model the owning list is the active model's, which need not hold the definition.
  if (list != nullptr && list->Contains(&definition)) {
    // The list takes over the whole removal here. The steps after this branch are for a definition
    // that its list does not hold.
    list->RemoveDefinition(&definition);
    return;
  }
  // Copied again, after the loose placements have gone, since the loop below shortens the
  // definition's list as it goes from the last placement to the first.
  const std::vector<CComponentInstance*> placements = definition.GetInstances();
  for (auto it = placements.rbegin(); it != placements.rend(); ++it) {
    (*it)->RemoveFromComponent(dynamic_cast<CComponentBase*>((*it)->GetParent()));
    // Taking a placement out of its component may already have removed it from the definition, so
    // membership is asked again before it is removed here.
    if (definition.HasInstance(*it)) definition.RemoveInstance(*it);
  }
  // Nothing holds a definition that no list holds: without an operation it is freed now.
  EraseUnheld(&definition);
}

}  // namespace plandrix::pdapi::component_definitions_detail

#define PD_COMPONENT_DEFINITIONS_USE_FRAME \
  using namespace plandrix::pdapi;         \
  using namespace plandrix::pdapi::component_definitions_detail

extern "C" {

PDResult PDComponentDefinitionCreate(PDComponentDefinitionRef* definition) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    CheckCreate(definition);
    kestor_ustring name = kestor::utils::GetLocalizedString("Component");
    // Without a root list the localized word is used unchanged; otherwise the list derives a name
    // from it that is not yet taken.
    if (const CDefinitionList* list = GetRootDefinitionList(nullptr)) name = list->MakeUniqueName(name, true, nullptr);
    // Opened only once the name is ready, so a failure while naming leaves no operation behind.
    OperationScope scope(kDefinitionLifeOperation);
    *definition = DefinitionRef(CComponentDefinition::Create(name, CComponentDefinitionBase::kPlainComponent));
  });
}

PDResult PDComponentDefinitionRelease(PDComponentDefinitionRef* definition) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    CheckRelease(definition);
    CComponentDefinition& released = CheckedDefinition(*definition);
    {
      // The erase is recorded by the definition's own model, never by another one that happens
      // to be current; a definition of no model goes to the current undo manager.
      OperationScope scope = OperationScope::ForEntity(kDefinitionLifeOperation, &released);
      // Runs in an inner block so that the scope closes while the caller's reference is still set.
      EraseDefinition(released);
    }
    // Reached only after the erase has gone through. When it fails, the caller's variable keeps
    // its address.
    definition->ptr = nullptr;
  });
}

PDResult PDComponentDefinitionCreateInstance(PDComponentDefinitionRef definition, PDComponentInstanceRef* instance) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    CComponentDefinition& d = CheckedDefinition(definition);
    CheckOutput(instance);
    // Groups are refused before the scope is opened, so the refusal begins no operation.
    if (d.GetType() == CComponentDefinitionBase::kGroupDefinition) Fail(PD_ERROR_GENERIC);
    OperationScope scope(kCreateInstanceOperation);
    CComponentInstance* made = d.CreateInstance();
    if (made == nullptr) Fail(PD_ERROR_GENERIC);
    *instance = InstanceRef(made);
  });
}

PDResult PDComponentDefinitionGetName(PDComponentDefinitionRef definition, PDStringRef* name) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return ReadDefinitionText(definition, name, [](const CComponentDefinition& d) { return d.GetName(); });
}

PDResult PDComponentDefinitionGetDescription(PDComponentDefinitionRef definition, PDStringRef* description) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return ReadDefinitionText(definition, description, [](const CComponentDefinition& d) { return d.GetDescription(); });
}

PDResult PDComponentDefinitionGetPath(PDComponentDefinitionRef definition, PDStringRef* path) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return ReadDefinitionText(definition, path, [](const CComponentDefinition& d) { return d.GetPath(); });
}

PDResult PDComponentDefinitionSetName(PDComponentDefinitionRef definition, const char* name) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return WriteDefinitionText(definition, name, [](CComponentDefinition& d, const kestor_ustring& v) { d.SetName(v); });
}

PDResult PDComponentDefinitionSetDescription(PDComponentDefinitionRef definition, const char* description) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return WriteDefinitionText(definition, description,
                             [](CComponentDefinition& d, const kestor_ustring& v) { d.SetDescription(v); });
}

PDResult PDComponentDefinitionGetGuid(PDComponentDefinitionRef definition, PDStringRef* guid) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return ReadDefinitionText(definition, guid, [](const CComponentDefinition& d) {
    return kestor_ustring::FromUtf8String(kestor::utils::GuidToCompactText(d.GetGuid()));
  });
}

PDResult PDComponentDefinitionIsInternal(PDComponentDefinitionRef definition, bool* is_internal) {
  // Internal means that no path is stored: the answer is true exactly when
  // PDComponentDefinitionGetPath would give an empty text.
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return ReadDefinitionValue(definition, is_internal,
                             [](const CComponentDefinition& d, bool& out) { out = d.GetPath().empty(); });
}

PDResult PDComponentDefinitionGetLoadTime(PDComponentDefinitionRef definition, struct tm* time) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return ReadDefinitionValue(definition, time, [](const CComponentDefinition& d, struct tm& out) {
    // The load time reported is the definition's creation stamp, broken down into the local time
    // zone of the process.
    const std::time_t stamp = static_cast<std::time_t>(d.GetCreationTime());
    struct tm local {};
    // The conversion fills a local structure first, so a stamp that cannot be represented fails
    // without touching the caller's one.
    if (localtime_r(&stamp, &local) == nullptr) Fail(PD_ERROR_GENERIC);
    // The nine members of the C structure; the system's own additions stay the caller's.
    out.tm_sec = local.tm_sec;
    out.tm_min = local.tm_min;
    out.tm_hour = local.tm_hour;
    out.tm_mday = local.tm_mday;
    // Months count from 0 and years from 1900: in a zone at UTC a stamp of 0 gives tm_mon 0,
    // tm_mday 1 and tm_year 70.
    out.tm_mon = local.tm_mon;
    out.tm_year = local.tm_year;
    out.tm_wday = local.tm_wday;
    out.tm_yday = local.tm_yday;
    out.tm_isdst = local.tm_isdst;
  });
}

PDResult PDComponentDefinitionGetType(PDComponentDefinitionRef definition, int* type) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return ReadDefinitionValue(definition, type, [](const CComponentDefinition& d, int& out) {
    // A type that is neither of these two writes nothing, and *type keeps the value the caller had
    // in it.
    if (d.GetType() == CComponentDefinitionBase::kGroupDefinition) {
      out = 1;
    } else if (d.GetType() == CComponentDefinitionBase::kPlainComponent) {
      out = 0;
    }
  });
}

PDResult PDComponentDefinitionGetEntities(PDComponentDefinitionRef definition, PDEntitiesRef* entities) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    // The reference handed out stands for the definition's component itself, not for a copy of its
    // contents.
    CheckSubject(definition);
    CheckOutput(entities);
    *entities = EntityRef<PDEntitiesRef>(ComponentOf(definition));
  });
}

PDResult PDComponentDefinitionGetInsertPoint(PDComponentDefinitionRef definition, PDPoint3D* point) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return ReadDefinitionValue(definition, point,
                             [](const CComponentDefinition& d, PDPoint3D& out) { out = FromCore(d.GetInsertPoint()); });
}

PDResult PDComponentDefinitionSetInsertPoint(PDComponentDefinitionRef definition, const PDPoint3D* point) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    CComponentDefinition& d = CheckedDefinition(definition);
    CheckInput(point);
    d.SetInsertPoint(ToCore(*point), true);
  });
}

PDResult PDComponentDefinitionSetAxes(PDComponentDefinitionRef definition, PDAxesRef axes) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    CComponentDefinition& d = CheckedDefinition(definition);
    CheckSubject(axes);
    // The definition's own axes first, then from the frame of the given axes into its coordinates;
    // the definition's transform carries every placement along so that the placed copies stay.
    const kestor::geometry::CTransformation3d frame = AxesOf(axes)->GetTransformation();
    // The right-hand factor acts first. If the definition's own axes transform is the identity and
    // the given frame is shifted by 10 along x, the inverse shifts by -10, and geometry at x = 10
    // ends at x = 0.
    d.Transform(frame.Inverse() * d.GetAxesTransform());
    // This drops a point set earlier with PDComponentDefinitionSetInsertPoint, so a caller who
    // wants both must set the axes first.
    d.ClearInsertPoint();
    d.SetAxesModified(true);
  });
}

PDResult PDComponentDefinitionGetBehavior(PDComponentDefinitionRef definition, PDComponentBehavior* behavior) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return ReadDefinitionValue(definition, behavior, [](const CComponentDefinition& d, PDComponentBehavior& out) {
    const CComponentBehavior& b = BehaviorOf(d);
    // One field carries both the switch and the type: 0 means no gluing, and types 0 to 3 are
    // stored as 1 to 4, so type 2 reads as 3. A higher type leaves snap as the caller had it.
    if (!b.GetSnapsTo()) {
      out.snap = 0;
    } else if (b.GetSnapToType() <= 3) {
      out.snap = static_cast<int32_t>(b.GetSnapToType()) + 1;
    }
    out.cuts_opening = b.CutsOpening();
    out.faces_camera = b.GetAlwaysFaceCamera();
    out.shadows_face_sun = b.GetShadowsFaceSun();
    // Widened through a signed type, so a negative mask fills the upper half too: -1 becomes 64
    // set bits. The setter keeps the low 32 bits and gets -1 back.
    out.no_scale_mask = static_cast<size_t>(static_cast<int64_t>(b.GetNoScaleMask()));
  });
}

PDResult PDComponentDefinitionSetBehavior(PDComponentDefinitionRef definition, const PDComponentBehavior* behavior) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    CComponentDefinition& d = CheckedDefinition(definition);
    CheckInput(behavior);
    // Fetched before the first setter runs, so a definition without a behaviour is refused with
    // nothing changed.
    CComponentBehavior& b = BehaviorOf(d);
    // Gluing first, so that an unknown value keeps the placements gluing with their old type.
    b.SetSnapsTo(true);
    if (behavior->snap == 0) {
      // Only the switch goes off; this branch does not write the stored type.
      b.SetSnapsTo(false);
    } else if (behavior->snap >= 1 && behavior->snap <= 4) {
      // Reverses the shift made by the getter: 1 to 4 become types 0 to 3, so a snap of 4 stores
      // type 3.
      b.SetSnapToType(static_cast<uint32_t>(behavior->snap - 1));
    }
    b.SetCutsOpening(behavior->cuts_opening);
    b.SetAlwaysFaceCamera(behavior->faces_camera);
    b.SetShadowsFaceSun(behavior->shadows_face_sun);
    b.SetNoScaleMask(static_cast<int32_t>(static_cast<uint32_t>(behavior->no_scale_mask)));
  });
}

PDResult PDComponentDefinitionGetNumInstances(PDComponentDefinitionRef definition, size_t* count) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  // The same count bounds the iterator behind PDComponentDefinitionGetInstances, so an array of
  // this length takes them all. The number from PDComponentDefinitionGetNumUsedInstances is
  // another count and does not size that array.
  return ReadDefinitionValue(definition, count,
                             [](const CComponentDefinition& d, size_t& out) { out = d.GetInstanceCount(); });
}

PDResult PDComponentDefinitionGetNumUsedInstances(PDComponentDefinitionRef definition, size_t* count) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return ReadDefinitionValue(definition, count, [](const CComponentDefinition& d, size_t& out) {
    out = static_cast<size_t>(d.CountOccurrences());
  });
}

PDResult PDComponentDefinitionGetInstances(PDComponentDefinitionRef definition, size_t len,
                                           PDComponentInstanceRef instances[], size_t* count) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  // CopyCollectionOut catches its own failures and returns them as a code, so the lambda has to
  // pass that code on. Dropping it would report a failed copy as a success.
  return Run([&]() -> PDResult {
    // Called only for its check; the reference it returns is not needed, since the factory
    // resolves the owner again.
    CheckedDefinition(definition);
    // Slots past the last instance are nulled up to len: with two instances and a len of 5, slots
    // 0 and 1 are filled, 2 to 4 are null and the count is 2.
    return CopyCollectionOut(definition, len, instances, count, [](PDComponentDefinitionRef owner) {
      return NewInstanceIterator(static_cast<const CComponentDefinition*>(EntityOf(owner)));
    });
  });
}

PDResult PDComponentDefinitionGetNumOpenings(PDComponentDefinitionRef definition, size_t* count) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    CComponentDefinition& d = CheckedDefinition(definition);
    CheckOutput(count);
    *count = 0;
    // The count is already 0 at this point, so a definition that cuts no openings succeeds with 0.
    if (const IPerimeterFinder* finder = OpeningFinderOf(d)) *count = CountFromCore(finder->GetNumOpenings());
  });
}

PDResult PDComponentDefinitionGetOpenings(PDComponentDefinitionRef definition, size_t len, PDOpeningRef openings[],
                                          size_t* count) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    CComponentDefinition& d = CheckedDefinition(definition);
    CheckOutput(openings);
    CheckOutput(count);
    *count = 0;
    const IPerimeterFinder* finder = OpeningFinderOf(d);
    // Having no openings is a success: the count stays 0 and the array is not touched.
    if (finder == nullptr) return;
    // Made in full before any is handed out, so that a failure leaves the caller nothing to free.
    std::vector<std::unique_ptr<Opening>> made;
    const kestor::geometry::CTransformation3d identity;
    // Stops at whichever comes first, the finder's count or the caller's capacity, so a len of 0
    // builds nothing.
    for (int32_t i = 0; i < finder->GetNumOpenings() && made.size() < len; ++i) {
      const std::size_t vertices = CountFromCore(finder->GetOpeningNumVertices(i));
      // Three doubles for each vertex, x, y and z in a row: four vertices take 12 values, and
      // vertex 2 lies at 6, 7 and 8.
      std::vector<double> coordinates(3 * vertices);
      // Skipped for an opening without vertices, whose empty vector has no storage to write to.
      // Such an opening is still handed out, with no points.
      if (vertices != 0) finder->GetOpeningPoints(i, coordinates.data(), identity);
      auto opening = std::make_unique<Opening>();
      opening->points.reserve(vertices);
      for (std::size_t v = 0; v < vertices; ++v) {
        opening->points.push_back({coordinates[3 * v], coordinates[3 * v + 1], coordinates[3 * v + 2]});
      }
      made.push_back(std::move(opening));
    }
    // Nothing in this loop can throw, so the openings pass to the caller all together or not at
    // all. Slots past the last opening keep their content, unlike those of
    // PDComponentDefinitionGetInstances, so the caller must go by the count.
    for (std::size_t i = 0; i < made.size(); ++i) openings[i] = PDOpeningRef{made[i].release()};
    *count = made.size();
  });
}

PDResult PDComponentDefinitionOrientFacesConsistently(PDComponentDefinitionRef definition) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(definition);
    ComponentOf(definition)->OrientFacesConsistently(false, true);
  });
}

PDResult PDComponentDefinitionApplySchemaType(PDComponentDefinitionRef definition, PDSchemaRef schema,
                                              PDSchemaTypeRef schema_type) {
  PD_COMPONENT_DEFINITIONS_USE_FRAME;
  return Run([&] {
    // All three references are checked before anything is applied, so a bad schema or type leaves
    // the definition unchanged.
    CheckSubject(definition);
    CheckSubject(schema);
    CheckSubject(schema_type);
    // The type is applied to the definition, not to a single placement. A classification
    // information object built earlier is a copy and does not show it; a new one has to be
    // created.
    ApplySchemaTypeToElement(ComponentOf(definition), static_cast<CSchema*>(EntityOf(schema)),
                             static_cast<CSchemaType*>(EntityOf(schema_type)), true);
  });
}

}  // extern "C"

#undef PD_COMPONENT_DEFINITIONS_USE_FRAME
