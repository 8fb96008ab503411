// Dimensions and the dimension style: what every dimension shares, and the model's style, read
// only.
#include "AnnotationAnchors.h"
#include "AnnotationFonts.h"
#include "ApiFrame.h"
#include "Dimension.h"
#include "DimensionStyle.h"
#include "InterfaceStrings.h"
#include "PdFont.h"
#include "ValueConversion.h"
#include "plandrix/PDDimension.h"

#include <cstddef>

namespace plandrix::pdapi::dimensions_detail {

using kestor::utils::kestor_ustring;

// What a stored arrow type outside the range reads as.
constexpr int kFallbackArrowType = CDimension::kArrowClosed;

CDimension* DimensionOf(PDDimensionRef dimension) noexcept { return static_cast<CDimension*>(EntityOf(dimension)); }
CDimensionStyle* StyleOf(PDDimensionStyleRef style) noexcept {
  return static_cast<CDimensionStyle*>(EntityOf(style));
}

// A stored arrow type: 3 written and 8 outside 0 to 4.
template <class Subject>
PDResult ReadArrowType(const Subject& subject, int32_t stored, int* out) {
  return Run([&] {
    CheckSubject(subject);
    CheckOutput(out);
    if (!IsArrowType(stored)) {
      *out = kFallbackArrowType;
      Fail(PD_ERROR_OUT_OF_RANGE);
    }
    *out = stored;
  });
}

// dimension 2, out 3; then *out = read(dimension).
template <class Out, class Read>
PDResult ReadDimension(PDDimensionRef dimension, Out* out, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(dimension);
    CheckOutput(out);
    const Out result = read(*DimensionOf(dimension));
    *out = result;
  });
}

// style 2, out 3; then *out = read(style).
template <class Out, class Read>
PDResult ReadStyle(PDDimensionStyleRef style, Out* out, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(style);
    CheckOutput(out);
    const Out result = read(*StyleOf(style));
    *out = result;
  });
}

std::size_t CountOf(int32_t value) noexcept { return value < 0 ? 0 : static_cast<std::size_t>(value); }

}  // namespace plandrix::pdapi::dimensions_detail

#define PD_DIMENSIONS_USE_FRAME    \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::dimensions_detail

extern "C" {

PDResult PDDimensionGetType(PDDimensionRef dimension, int* type) {
  PD_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(dimension);
    CheckOutput(type);
    switch (DimensionOf(dimension)->GetClassId()) {
      case kClassDimensionLinear:
        *type = 1;
        return;
      case kClassDimensionRadial:
        *type = 2;
        return;
      default:
        *type = 0;
        Fail(PD_ERROR_INVALID_ARGUMENT);
    }
  });
}

PDResult PDDimensionGetText(PDDimensionRef dimension, PDStringRef* text) {
  PD_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(dimension);
    CheckInterfaceOutput(text);
    *ObjectOf<kestor_ustring>(*text) = DimensionOf(dimension)->GetText();
  });
}

PDResult PDDimensionSetText(PDDimensionRef dimension, const char* text) {
  PD_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckInput(text);
    CheckSubject(dimension);
    DimensionOf(dimension)->SetText(TextFromUtf8(text));
  });
}

PDResult PDDimensionGetText3D(PDDimensionRef dimension, bool* is_text_3d) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadDimension(dimension, is_text_3d, [](const CDimension& d) { return d.IsText3D(); });
}

PDResult PDDimensionSetText3D(PDDimensionRef dimension, bool is_text_3d) {
  PD_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(dimension);
    DimensionOf(dimension)->SetText3D(is_text_3d);
  });
}

PDResult PDDimensionGetArrowType(PDDimensionRef dimension, int* arrow_type) {
  PD_DIMENSIONS_USE_FRAME;
  if (dimension.ptr == nullptr) return PD_ERROR_INVALID_INPUT;
  return ReadArrowType(dimension, DimensionOf(dimension)->GetArrowType(), arrow_type);
}

PDResult PDDimensionSetArrowType(PDDimensionRef dimension, int arrow_type) {
  PD_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(dimension);
    if (!IsArrowType(arrow_type)) Fail(PD_ERROR_OUT_OF_RANGE);
    DimensionOf(dimension)->SetArrowType(arrow_type);
  });
}

PDResult PDDimensionGetFont(PDDimensionRef dimension, PDFontRef* font) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadDimension(dimension, font, [](const CDimension& d) { return EntityRef<PDFontRef>(d.GetFont()); });
}

PDResult PDDimensionSetFont(PDDimensionRef dimension, PDFontRef font) {
  PD_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(font);
    CheckSubject(dimension);
    auto* fontCore = static_cast<CPdFont*>(EntityOf(font));
    DimensionOf(dimension)->SetFont(FontForAnnotation(*DimensionOf(dimension), fontCore), true);
  });
}

PDResult PDDimensionGetPlane(PDDimensionRef dimension, PDPlane3D* plane) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadDimension(dimension, plane, [](const CDimension& d) { return FromCore(d.GetPlane()); });
}

PDResult PDDimensionStyleGet3D(PDDimensionStyleRef style, bool* is_3d) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, is_3d, [](const CDimensionStyle& s) { return s.GetText3D(); });
}

PDResult PDDimensionStyleGetArrowType(PDDimensionStyleRef style, int* arrow_type) {
  PD_DIMENSIONS_USE_FRAME;
  if (style.ptr == nullptr) return PD_ERROR_INVALID_INPUT;
  return ReadArrowType(style, StyleOf(style)->GetArrowType(), arrow_type);
}

PDResult PDDimensionStyleGetArrowSize(PDDimensionStyleRef style, size_t* size) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, size, [](const CDimensionStyle& s) { return CountOf(s.GetArrowSize()); });
}

PDResult PDDimensionStyleGetColor(PDDimensionStyleRef style, PDColor* color) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, color, [](const CDimensionStyle& s) { return FromCore(s.GetColor()); });
}

PDResult PDDimensionStyleGetTextColor(PDDimensionStyleRef style, PDColor* color) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, color, [](const CDimensionStyle& s) { return FromCore(s.GetTextColor()); });
}

PDResult PDDimensionStyleGetExtensionLineOffset(PDDimensionStyleRef style, size_t* offset) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, offset, [](const CDimensionStyle& s) { return CountOf(s.GetExtensionLineOffset()); });
}

PDResult PDDimensionStyleGetExtensionLineOvershoot(PDDimensionStyleRef style, size_t* overshoot) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, overshoot, [](const CDimensionStyle& s) { return CountOf(s.GetExtensionLineOvershoot()); });
}

PDResult PDDimensionStyleGetLineWeight(PDDimensionStyleRef style, size_t* weight) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, weight, [](const CDimensionStyle& s) { return CountOf(s.GetLineWeight()); });
}

PDResult PDDimensionStyleGetFont(PDDimensionStyleRef style, PDFontRef* font) {
  PD_DIMENSIONS_USE_FRAME;
  return Run([&] {
    CheckSubject(style);
    CheckOutput(font);
    *font = EntityRef<PDFontRef>(StyleOf(style)->GetFont());
  });
}

PDResult PDDimensionStyleGetHideOutOfPlane(PDDimensionStyleRef style, bool* hide) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, hide, [](const CDimensionStyle& s) { return s.GetHideOutOfPlane(); });
}

PDResult PDDimensionStyleGetHideOutOfPlaneValue(PDDimensionStyleRef style, double* value) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, value, [](const CDimensionStyle& s) { return s.GetHideOutOfPlaneValue(); });
}

PDResult PDDimensionStyleGetHideSmall(PDDimensionStyleRef style, bool* hide) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, hide, [](const CDimensionStyle& s) { return s.GetHideSmall(); });
}

PDResult PDDimensionStyleGetHideSmallValue(PDDimensionStyleRef style, double* value) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, value, [](const CDimensionStyle& s) { return s.GetHideSmallValue(); });
}

PDResult PDDimensionStyleGetHighlightNonAssociativeDimensions(PDDimensionStyleRef style, bool* highlight) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, highlight, [](const CDimensionStyle& s) { return s.GetHighlightNonAssociative(); });
}

PDResult PDDimensionStyleGetHighlightNonAssociativeDimensionsColor(PDDimensionStyleRef style, PDColor* color) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, color, [](const CDimensionStyle& s) { return FromCore(s.GetHighlightColor()); });
}

PDResult PDDimensionStyleGetShowRadialPrefix(PDDimensionStyleRef style, bool* show) {
  PD_DIMENSIONS_USE_FRAME;
  return ReadStyle(style, show, [](const CDimensionStyle& s) { return s.GetShowRadialPrefix(); });
}

}  // extern "C"

#undef PD_DIMENSIONS_USE_FRAME
