// Dash patterns and the list of a model's dash patterns.
#include "ApiFrame.h"
#include "InterfaceStrings.h"
#include "PresentationRefs.h"
#include "plandrix/PDLineStyle.h"

#include <algorithm>

namespace plandrix::pdapi::line_styles_detail {

// Joins the check and the conversion, so a function body gets a reference it can use at once. It
// must be called inside Run, which turns a failed check into the returned result.
CCustomLineStyle& CheckedStyle(PDLineStyleRef style) {
  CheckSubject(style);
  return *LineStyleOf(style);
}

kestor::utils::kestor_ustring* TextAt(PDStringRef string) noexcept {
  return ObjectOf<kestor::utils::kestor_ustring>(string);
}

// The manager's count is signed. A negative one becomes 0 here, because a plain cast would turn -1
// into a huge size_t and the name loop would run by it.
std::size_t StyleCount(const CLineStyleManager& styles) noexcept {
  const int32_t count = styles.GetCount();
  return count > 0 ? static_cast<std::size_t>(count) : 0;
}

}  // namespace plandrix::pdapi::line_styles_detail

// The exported functions stand outside the namespace, so each one opens it in its own body. The
// names then do not spread to the rest of the file.
#define PD_LINE_STYLES_USE_FRAME   \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::line_styles_detail

extern "C" {

PDResult PDLineStyleGetName(PDLineStyleRef line_style, PDStringRef* name) {
  PD_LINE_STYLES_USE_FRAME;
  return Run([&] {
    const CCustomLineStyle& style = CheckedStyle(line_style);
    CheckInterfaceOutput(name);
    *TextAt(*name) = style.Name();
  });
}

PDResult PDLineStyleGetLengthMultiplier(PDLineStyleRef line_style, double* multiplier) {
  PD_LINE_STYLES_USE_FRAME;
  return Run([&] {
    const CCustomLineStyle& style = CheckedStyle(line_style);
    CheckOutput(multiplier);
    *multiplier = style.GetLengthMultiplier();
  });
}

PDResult PDLineStyleSetLengthMultiplier(PDLineStyleRef line_style, double multiplier) {
  PD_LINE_STYLES_USE_FRAME;
  return Run([&] {
    CCustomLineStyle& style = CheckedStyle(line_style);
    // Written as a negated comparison so that NaN is refused together with 0 and negative values;
    // "multiplier <= 0.0" would let NaN through.
    if (!(multiplier > 0.0)) Fail(PD_ERROR_OUT_OF_RANGE);
    style.SetLengthMultiplier(multiplier);
  });
}

PDResult PDLineStyleGetWidthPixels(PDLineStyleRef line_style, double* width) {
  PD_LINE_STYLES_USE_FRAME;
  return Run([&] {
    const CCustomLineStyle& style = CheckedStyle(line_style);
    CheckOutput(width);
    *width = style.GetWidthPixels();
  });
}

PDResult PDLineStyleSetWidthPixels(PDLineStyleRef line_style, double width) {
  PD_LINE_STYLES_USE_FRAME;
  return Run([&] {
    CCustomLineStyle& style = CheckedStyle(line_style);
    // Exactly 1.0 is accepted; 0.99 and NaN both fail the comparison and are refused.
    if (!(width >= 1.0)) Fail(PD_ERROR_OUT_OF_RANGE);
    style.SetWidthPixels(width);
  });
}

PDResult PDLineStylesGetNumLineStyles(PDLineStylesRef line_styles, size_t* count) {
  PD_LINE_STYLES_USE_FRAME;
  return Run([&] {
    CheckSubject(line_styles);
    CheckOutput(count);
    *count = StyleCount(*LineStylesOf(line_styles));
  });
}

PDResult PDLineStylesGetLineStyleNames(PDLineStylesRef line_styles, size_t len, PDStringRef names[],
                                       size_t* count) {
  PD_LINE_STYLES_USE_FRAME;
  return Run([&] {
    CheckSubject(line_styles);
    CheckOutput(count);
    CheckOutput(names);
    const CLineStyleManager& styles = *LineStylesOf(line_styles);
    // With 3 styles, a len of 10 gives 3 names and a len of 2 gives 2. *count receives the number
    // written, so the full number has to come from PDLineStylesGetNumLineStyles.
    const std::size_t written = std::min(len, StyleCount(styles));
    // The handles to be used are tested before the first name is written, so a null one in the
    // middle leaves the strings before it unchanged. Handles past `written` are not looked at.
    if (std::any_of(names, names + written, [](PDStringRef name) { return name.ptr == nullptr; })) {
      Fail(PD_ERROR_INVALID_OUTPUT);
    }
    for (std::size_t i = 0; i < written; ++i) {
      // A missing style still fills its place with an empty text, so names[i] keeps matching style
      // i.
      const CCustomLineStyle* style = styles.GetStyle(static_cast<uint32_t>(i));
      *TextAt(names[i]) = style != nullptr ? style->Name() : kestor::utils::kestor_ustring();
    }
    *count = written;
  });
}

PDResult PDLineStylesGetLineStyleByName(PDLineStylesRef line_styles, const char* name,
                                        PDLineStyleRef* line_style) {
  PD_LINE_STYLES_USE_FRAME;
  return Run([&] {
    CheckSubject(line_styles);
    CheckInput(name);
    CheckOutput(line_style);
    const CCustomLineStyle* found = LineStylesOf(line_styles)->GetLineStyleByName(TextFromUtf8(name));
    // An unknown name leaves *line_style unwritten.
    if (found == nullptr) Fail(PD_ERROR_NO_DATA);
    *line_style = LineStyleRef(found);
  });
}

}  // extern "C"

#undef PD_LINE_STYLES_USE_FRAME
