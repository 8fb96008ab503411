#pragma once
// The kind tests of the interface: by the entity's fixed class id, never by a cast of the
// object. Families that accept only certain kinds inside lists and iterators use them too.

#include "plandrix/PDTypes.h"

class CEntity;
namespace kestor::mfc {
class CObject;
}

namespace plandrix::pdapi {

// Each is false for null.
bool IsArcCurve(const CEntity* entity) noexcept;
bool IsAttributeDictionary(const CEntity* entity) noexcept;
bool IsAxes(const CEntity* entity) noexcept;
// A curve or an arc curve.
bool IsCurve(const CEntity* entity) noexcept;
// A component definition or a plain component (a model's root component).
bool IsComponentDefinition(const CEntity* entity) noexcept;
// A component instance, not a group or an image.
bool IsPlainInstance(const CEntity* entity) noexcept;
// A component instance or a group; not an image.
bool IsInstanceOrGroup(const CEntity* entity) noexcept;
// Any of the three dimension classes.
bool IsDimension(const CEntity* entity) noexcept;
bool IsDimensionLinear(const CEntity* entity) noexcept;
bool IsDimensionRadial(const CEntity* entity) noexcept;
bool IsDrawingElement(const CEntity* entity) noexcept;
bool IsEdge(const CEntity* entity) noexcept;
bool IsEdgeUse(const CEntity* entity) noexcept;
bool IsFace(const CEntity* entity) noexcept;
bool IsFont(const CEntity* entity) noexcept;
bool IsGroup(const CEntity* entity) noexcept;
bool IsGuideLine(const CEntity* entity) noexcept;
bool IsGuidePoint(const CEntity* entity) noexcept;
bool IsImage(const CEntity* entity) noexcept;
bool IsLayer(const CEntity* entity) noexcept;
bool IsLoop(const CEntity* entity) noexcept;
bool IsMaterial(const CEntity* entity) noexcept;
bool IsPolyline3d(const CEntity* entity) noexcept;
bool IsScene(const CEntity* entity) noexcept;
bool IsSectionPlane(const CEntity* entity) noexcept;
bool IsStyle(const CEntity* entity) noexcept;
bool IsText(const CEntity* entity) noexcept;
bool IsTexture(const CEntity* entity) noexcept;
bool IsVertex(const CEntity* entity) noexcept;
// The object's run-time class is CEntity's or derives from it.
bool IsEntityObject(const kestor::mfc::CObject* object) noexcept;

// What PDEntityGetType and PDDrawingElementGetType report.
PDRefType EntityRefType(const CEntity* entity) noexcept;
PDRefType DrawingElementRefType(const CEntity* entity) noexcept;

}  // namespace plandrix::pdapi
