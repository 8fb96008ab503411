// What every entity answers at the interface: ids, model, container and attribute dictionaries.
#include "ApiFrame.h"
#include "Attribute.h"
#include "Component.h"
#include "InterfaceStrings.h"
#include "Models.h"
#include "OperationScope.h"
#include "PlandrixModel.h"
#include "plandrix/PDEntity.h"

namespace plandrix::pdapi::entity_properties_detail {

// The undo operation of a dictionary made on demand.
constexpr int32_t kDictionaryOperation = 45;

// Gives null for a null attribute and for one of another class, so callers can pass a lookup
// result straight in and test once. The class id is compared before the downcast because
// static_cast checks nothing at run time.
CAttributeNamed* Named(CAttribute* attribute) {
  return attribute != nullptr && attribute->GetClassId() == kClassAttributeNamed ? static_cast<CAttributeNamed*>(attribute)
                                                                                : nullptr;
}

}  // namespace plandrix::pdapi::entity_properties_detail

// The exported functions stand outside the namespaces, so each one opens with this to reach the
// shared checks and the helpers above.
#define PD_ENTITY_PROPERTIES_USE_FRAME \
  using namespace plandrix::pdapi;     \
  using namespace plandrix::pdapi::entity_properties_detail

extern "C" {

PDResult PDEntityGetID(PDEntityRef entity, int32_t* id) {
  PD_ENTITY_PROPERTIES_USE_FRAME;
  return Run([&] {
    CheckSubject(entity);
    CheckOutput(id);
    *id = EntityOf(entity)->GetEntityId();
  });
}

PDResult PDEntityGetPersistentID(PDEntityRef entity, int64_t* pid) {
  PD_ENTITY_PROPERTIES_USE_FRAME;
  return Run([&] {
    CheckSubject(entity);
    CheckOutput(pid);
    *pid = static_cast<int64_t>(EntityOf(entity)->GetPersistentId());
  });
}

PDResult PDEntityGetModel(PDEntityRef entity, PDModelRef* model) {
  PD_ENTITY_PROPERTIES_USE_FRAME;
  return Run([&] {
    CheckSubject(entity);
    CheckOutput(model);
    // The cast gives null both when the entity has no model and when its model is not a
    // CPlandrixModel; either way the caller gets PD_ERROR_NO_DATA.
    auto* owner = dynamic_cast<CPlandrixModel*>(EntityOf(entity)->GetModel());
    if (owner == nullptr) return PD_ERROR_NO_DATA;
    *model = ModelRef(owner);
    return PD_ERROR_NONE;
  });
}

PDResult PDEntityGetParentEntities(PDEntityRef entity, PDEntitiesRef* entities) {
  PD_ENTITY_PROPERTIES_USE_FRAME;
  return Run([&] {
    CheckSubject(entity);
    CheckOutput(entities);
    // The parent component itself is handed out as the entities reference; an entity without one
    // gives PD_ERROR_NO_DATA.
    CEntity* parent = EntityOf(entity)->GetParentComponent();
    if (parent == nullptr) return PD_ERROR_NO_DATA;
    *entities = EntityRef<PDEntitiesRef>(parent);
    return PD_ERROR_NONE;
  });
}

PDResult PDEntityGetNumAttributeDictionaries(PDEntityRef entity, size_t* count) {
  PD_ENTITY_PROPERTIES_USE_FRAME;
  return Run([&] {
    CheckSubject(entity);
    CheckOutput(count);
    // An entity without a container is not an error; it reports 0.
    const CAttributeContainer* container = EntityOf(entity)->GetAttributeContainer();
    *count = container != nullptr ? container->GetCount() : 0;
  });
}

PDResult PDEntityGetAttributeDictionaries(PDEntityRef entity, size_t len, PDAttributeDictionaryRef dictionaries[],
                                          size_t* count) {
  PD_ENTITY_PROPERTIES_USE_FRAME;
  return Run([&] {
    CheckSubject(entity);
    CheckOutput(dictionaries);
    CheckOutput(count);
    size_t stored = 0;
    if (const CAttributeContainer* container = EntityOf(entity)->GetAttributeContainer()) {
      for (CAttribute* attribute : *container) {
        // Stops before writing past the caller's array. With len 2 and a container holding a
        // dictionary, another kind of attribute and two more dictionaries, the first and third
        // attributes are stored, the loop ends at the fourth and count is 2.
        if (stored >= len) break;
        if (CAttributeNamed* named = Named(attribute)) dictionaries[stored++] = EntityRef<PDAttributeDictionaryRef>(named);
      }
    }
    *count = stored;
  });
}

// Finds the dictionary with this name or creates it, so a call that looks like a read can change
// the entity. A caller that must not modify anything can list the existing ones with
// PDEntityGetAttributeDictionaries.
PDResult PDEntityGetAttributeDictionary(PDEntityRef entity, const char* name, PDAttributeDictionaryRef* dictionary) {
  PD_ENTITY_PROPERTIES_USE_FRAME;
  return Run([&] {
    CheckSubject(entity);
    CheckInput(name);
    CheckOutput(dictionary);
    CEntity& carrier = *EntityOf(entity);
    const kestor::utils::kestor_ustring text = TextFromUtf8(name);
    // A dictionary that already exists is returned before the operation below is opened, so a
    // plain lookup starts none.
    if (CAttributeNamed* found = Named(carrier.FindAttribute(kClassAttributeNamed, text))) {
      *dictionary = EntityRef<PDAttributeDictionaryRef>(found);
      return;
    }
    // Opened before the dictionary is made and attached, and held until the lambda ends, so that
    // both steps fall within it.
    OperationScope operation = OperationScope::ForEntity(kDictionaryOperation, &carrier);
    auto* made = new CAttributeNamed(text);
    // An existing container takes the new dictionary directly; without one, the dictionary goes
    // through the entity's own AddAttribute.
    if (CAttributeContainer* container = carrier.GetAttributeContainer()) {
      container->Add(made);
    } else {
      carrier.AddAttribute(made);
    }
    *dictionary = EntityRef<PDAttributeDictionaryRef>(made);
  });
}

PDResult PDEntityAddAttributeDictionary(PDEntityRef entity, PDAttributeDictionaryRef dictionary) {
  PD_ENTITY_PROPERTIES_USE_FRAME;
  return Run([&] {
    CheckSubject(entity);
    CheckSubject(dictionary);
    CEntity& carrier = *EntityOf(entity);
    CAttributeNamed* added = Named(static_cast<CAttribute*>(EntityOf(dictionary)));
    if (added == nullptr) Fail(PD_ERROR_INVALID_INPUT);
    // The name is the key by which PDEntityGetAttributeDictionary finds a dictionary, so an empty
    // one is refused before anything is attached.
    if (added->GetName().empty()) return PD_ERROR_INVALID_ARGUMENT;
    // Names must stay unique within an entity, since a lookup by name returns a single dictionary.
    // Adding a second one of the same name leaves the entity unchanged and returns
    // PD_ERROR_DUPLICATE, as does adding the same dictionary twice.
    if (carrier.FindAttribute(kClassAttributeNamed, added->GetName()) != nullptr) return PD_ERROR_DUPLICATE;
    carrier.AddAttribute(added);
    return PD_ERROR_NONE;
  });
}

}  // extern "C"
