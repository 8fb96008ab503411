/*
 * Picks the font an annotation may hold by comparing the font's parent with the font manager of
 * the annotation's model.
 */
#include "AnnotationFonts.h"

#include "FontManager.h"
#include "PdFont.h"
#include "PlandrixModel.h"

namespace plandrix::pdapi {

CPdFont* FontForAnnotation(const CEntity& annotation, CPdFont* font) {
  if (font == nullptr) return nullptr;
  auto* model = dynamic_cast<CPlandrixModel*>(annotation.GetModel());
  CFontManager* own = model != nullptr ? model->GetFonts() : nullptr;
  if (own == nullptr || font->GetParent() == own) return font;
  CPdFont* equal = own->FindOrCreateFont(*font);
  // When no equal font comes back, the given one is used.
  return equal != nullptr ? equal : font;
}

}  // namespace plandrix::pdapi
