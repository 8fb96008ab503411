#pragma once
// Routines that several entity families share after their own checks.

#include "plandrix/PDTypes.h"

#include <cstdint>

class CComponent;
class CComponentInstance;
class CLayerBase;
class CComponentDefinition;
class CDrawingElement;
class CModelContext;
class CMaterial;
class CMaterialBase;
class CMaterialManager;
namespace kestor::utils {
class CColor;
class kestor_ustring;
}

namespace plandrix::pdapi {

// Puts the definition into the definition list that serves the target (its model's root
// component's list inside a model, else the target's own) and answers true; false only when the
// definition is the target. A definition already in the list keeps its name; one whose name the
// list uses (ignoring case) is renamed to that name followed by the list's count, made unique
// with "#1", "#2" ... The name it ends with goes to `name` when given.
bool AdoptComponentDefinition(CComponentDefinition* definition, CComponent* target,
                              kestor::utils::kestor_ustring* name);

// Stores the definition the instance places (null for an image without one); 0.
PDResult GetInstanceDefinition(const CComponentInstance* instance, CComponentDefinition** definition) noexcept;

// The body of PDComponentInstanceRelease: address null 1, reference invalid 2; then, under the
// write lock and the instance's operation 92, the instance leaves its parent component and its
// definition's placements and is erased; the reference becomes invalid.
PDResult ReleaseEntityRef(PDComponentInstanceRef* instance);

// With the element's model active, removes the element from the component that holds it and
// erases it; an element that no component holds is erased. A component is never left holding
// an erased element.
void DeleteElement(CDrawingElement& element);

// Deletes the element (DeleteElement) and then its own material when no manager holds it and
// nothing else uses it.
void ReleaseElementWithMaterial(CDrawingElement* element);

// Gives the element a material of the colour: the model's plain material of that colour inside
// a model (colour 0 changes nothing there), a new material of its own outside any model. A
// replaced own material that nothing else uses is erased, not left behind.
void SetElementColor(CDrawingElement* element, kestor::utils::CColor color);

// Puts the material into the manager unless either is null or the manager already holds it. An
// empty name, or one the manager already uses (case ignored), is first replaced by the manager's
// unique form of it. A material that another manager holds stays there: a material lives in one
// manager only.
void AdoptMaterial(CMaterial* material, CMaterialManager* manager);

// AdoptMaterial with the material manager of the element's model; nothing for an element outside
// any model.
void AdoptElementMaterial(const CDrawingElement* element, CMaterialBase* material);

// The own material of a layer or an image (marked so), which no element may take.
bool IsEntityOwnedMaterial(const CMaterialBase* material) noexcept;

// Puts the layer into the layer manager of the container's model (of the container itself when
// it belongs to no model and `ownWithoutModel`) unless that manager holds it already. A layer
// another manager holds stays there: two managers listing one layer would both erase it.
void AdoptLayer(CLayerBase* layer, CComponent* container, bool ownWithoutModel);

// The material manager of the model's root component; null for no model or one without it.
CMaterialManager* ModelMaterialManager(const CModelContext* model) noexcept;

}  // namespace plandrix::pdapi
