#pragma once
// The font a text or a dimension takes through the interface.

class CEntity;
class CPdFont;

namespace plandrix::pdapi {

// A font of another model's font manager is never shared across models (its manager frees it
// with its model): the annotation's own model gives its equal font instead. A font of the
// annotation's model, or any font for an annotation outside a model, comes back as it is.
CPdFont* FontForAnnotation(const CEntity& annotation, CPdFont* font);

}  // namespace plandrix::pdapi
