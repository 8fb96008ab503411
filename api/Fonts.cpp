// Fonts: the properties of a model's fonts, read only.
#include "ApiFrame.h"
#include "PdFont.h"
#include "UString.h"
#include "plandrix/PDFont.h"

#include <cstddef>

namespace plandrix::pdapi::fonts_detail {

// Reads single properties of a font, checking the font reference before the output and reading
// only when both pass. Plain values go through ReadFont, while the face name is assigned to the
// string object behind the caller's reference and so has its own check. FontOf dereferences
// without a test, so it must come after CheckSubject.
const CPdFont& FontOf(PDFontRef font) noexcept { return *static_cast<const CPdFont*>(EntityOf(font)); }

// font 2, out 3; then *out = read(font).
template <class Out, class Read>
PDResult ReadFont(PDFontRef font, Out* out, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(font);
    CheckOutput(out);
    // The value is read in full before the output is touched, so an exception in read leaves the
    // output unchanged.
    const Out result = read(FontOf(font));
    *out = result;
  });
}

}  // namespace plandrix::pdapi::fonts_detail

#define PD_FONTS_USE_FRAME         \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::fonts_detail

extern "C" {

PDResult PDFontGetFaceName(PDFontRef font, PDStringRef* face_name) {
  PD_FONTS_USE_FRAME;
  return Run([&] {
    CheckSubject(font);
    CheckInterfaceOutput(face_name);
    *ObjectOf<kestor::utils::kestor_ustring>(*face_name) = FontOf(font).GetFaceName();
  });
}

PDResult PDFontGetPointSize(PDFontRef font, size_t* point_size) {
  PD_FONTS_USE_FRAME;
  return ReadFont(font, point_size, [](const CPdFont& f) {
    // A negative size becomes 0, because the unsigned conversion would turn -12 into a huge
    // number; 12 stays 12.
    return f.GetPointSize() < 0 ? std::size_t{0} : static_cast<std::size_t>(f.GetPointSize());
  });
}

PDResult PDFontGetBold(PDFontRef font, bool* is_bold) {
  PD_FONTS_USE_FRAME;
  return ReadFont(font, is_bold, [](const CPdFont& f) { return f.IsBold(); });
}

PDResult PDFontGetItalic(PDFontRef font, bool* is_italic) {
  PD_FONTS_USE_FRAME;
  return ReadFont(font, is_italic, [](const CPdFont& f) { return f.IsItalic(); });
}

PDResult PDFontGetUseWorldSize(PDFontRef font, bool* use_world_size) {
  PD_FONTS_USE_FRAME;
  return ReadFont(font, use_world_size, [](const CPdFont& f) { return f.UsesWorldSize(); });
}

PDResult PDFontGetWorldSize(PDFontRef font, double* world_size) {
  PD_FONTS_USE_FRAME;
  return ReadFont(font, world_size, [](const CPdFont& f) { return f.GetWorldSize(); });
}

}  // extern "C"

#undef PD_FONTS_USE_FRAME
