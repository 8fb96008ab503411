// Texts: made and released by the caller; their string, font, colour, arrow, leader and point.
#include "AnnotationAnchors.h"
#include "AnnotationFonts.h"
#include "ApiFrame.h"
#include "EntityRoutines.h"
#include "InstancePaths.h"
#include "InterfaceStrings.h"
#include "OperationScope.h"
#include "PdFont.h"
#include "Text.h"
#include "ValueConversion.h"
#include "plandrix/PDText.h"

#include <memory>

namespace plandrix::pdapi::texts_detail {

using kestor::utils::kestor_ustring;

// Arrow types 0 to 4, as dimensions number them; leader types 0 to 2.
constexpr int kLastArrowType = 4;
constexpr int kLastLeaderType = 2;

// Casts without a check, so CheckSubject has to run on the handle first.
CText* TextOf(PDTextRef text) noexcept { return static_cast<CText*>(EntityOf(text)); }

// Splits the texts in two groups. With a leader the leader vector can be read and the screen
// position calls fail; without one it is the other way round.
bool HasLeader(const CText& text) noexcept { return text.GetLeaderType() != CText::kScreenText; }

// Both ends are allowed. A NaN fails both comparisons and is refused too.
bool IsFraction(double value) noexcept { return value >= 0.0 && value <= 1.0; }

// text 2, out 3; then *out = read(text).
template <class Out, class Read>
PDResult ReadText(PDTextRef text, Out* out, Read&& read) noexcept {
  return Run([&] {
    CheckSubject(text);
    CheckOutput(out);
    // Read into a local first, so a reader that fails, as NumberInRange can, leaves the caller's
    // variable untouched.
    const Out result = read(*TextOf(text));
    *out = result;
  });
}

// A stored number outside 0 to last gives 8.
int NumberInRange(int32_t value, int last) {
  if (value < 0 || value > last) Fail(PD_ERROR_OUT_OF_RANGE);
  return value;
}

}  // namespace plandrix::pdapi::texts_detail

#define PD_TEXTS_USE_FRAME         \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::texts_detail

extern "C" {

// The new text belongs to the caller until PDTextRelease.
PDResult PDTextCreate(PDTextRef* text) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckCreate(text);
    *text = EntityRef<PDTextRef>(new CText());
  });
}

PDResult PDTextRelease(PDTextRef* text) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckRelease(text);
    {
      // Without an operation of the caller open nothing would record the deletion.
      OperationScope scope = OperationScope::SuspendUndoOnly();
      // The inner block ends the suspension of undo as soon as the text is gone, before the handle
      // is cleared.
      ReleaseElementWithMaterial(TextOf(*text));
    }
    text->ptr = nullptr;
  });
}

PDResult PDTextGetString(PDTextRef text, PDStringRef* string) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckSubject(text);
    // The string must already exist; its content is replaced.
    CheckInterfaceOutput(string);
    *ObjectOf<kestor_ustring>(*string) = TextOf(text)->GetString();
  });
}

PDResult PDTextSetString(PDTextRef text, const char* string) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    // The string is checked before the text, so it decides the error when both are bad.
    CheckInput(string);
    CheckSubject(text);
    TextOf(text)->SetString(TextFromUtf8(string));
  });
}

PDResult PDTextGetFont(PDTextRef text, PDFontRef* font) {
  PD_TEXTS_USE_FRAME;
  // Wraps the pointer the text returns; no copy of the font is made here.
  return ReadText(text, font, [](const CText& t) { return EntityRef<PDFontRef>(t.GetFont()); });
}

PDResult PDTextSetFont(PDTextRef text, PDFontRef font) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckSubject(font);
    CheckSubject(text);
    auto* fontCore = static_cast<CPdFont*>(EntityOf(font));
    // The text receives whatever FontForAnnotation returns for it, which need not be the font
    // passed in. A later PDTextGetFont may thus give a different handle.
    TextOf(text)->SetFont(FontForAnnotation(*TextOf(text), fontCore), true);
  });
}

PDResult PDTextGetColor(PDTextRef text, PDColor* color) {
  PD_TEXTS_USE_FRAME;
  return ReadText(text, color, [](const CText& t) { return FromCore(t.GetMaterialColor()); });
}

PDResult PDTextSetColor(PDTextRef text, const PDColor* color) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckInput(color);
    CheckSubject(text);
    // The colour is set through the element's material, the same place PDTextGetColor reads it
    // from.
    SetElementColor(TextOf(text), ToCore(*color));
  });
}

PDResult PDTextGetArrowType(PDTextRef text, int* arrow_type) {
  PD_TEXTS_USE_FRAME;
  return ReadText(text, arrow_type, [](const CText& t) { return NumberInRange(t.GetArrowType(), kLastArrowType); });
}

PDResult PDTextSetArrowType(PDTextRef text, int arrow_type) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckSubject(text);
    // The range check runs before the setter is called, so a refused number leaves the arrow type
    // as it was.
    TextOf(text)->SetArrowType(NumberInRange(arrow_type, kLastArrowType));
  });
}

PDResult PDTextGetLeaderType(PDTextRef text, int* leader_type) {
  PD_TEXTS_USE_FRAME;
  return ReadText(text, leader_type, [](const CText& t) { return NumberInRange(t.GetLeaderType(), kLastLeaderType); });
}

PDResult PDTextSetLeaderType(PDTextRef text, int leader_type) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckSubject(text);
    TextOf(text)->SetLeaderType(NumberInRange(leader_type, kLastLeaderType));
  });
}

PDResult PDTextGetLeaderVector(PDTextRef text, PDVector3D* vector) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckSubject(text);
    CheckOutput(vector);
    const CText& t = *TextOf(text);
    // Unlike the getters built on ReadText, this one writes its output on failure as well: a text
    // without a leader gives a zero vector together with the error.
    if (!HasLeader(t)) {
      *vector = PDVector3D{0.0, 0.0, 0.0};
      Fail(PD_ERROR_NO_DATA);
    }
    *vector = FromCore(t.GetLeaderVector());
  });
}

PDResult PDTextSetLeaderVector(PDTextRef text, const PDVector3D* vector) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckInput(vector);
    CheckSubject(text);
    CText& t = *TextOf(text);
    const kestor::geometry::CVector3d value = ToCore(*vector);
    // A text on the screen has no leader to set: it keeps its vector.
    const kestor::geometry::CVector3d& stored = t.GetLeaderVector();
    // Both cases return without an error, so a caller cannot tell from the result that nothing was
    // set. The comparison is exact, with no tolerance: it only filters out writing back the same
    // three numbers.
    if (!HasLeader(t) || (value.x == stored.x && value.y == stored.y && value.z == stored.z)) return;
    t.SetLeaderVector(value);
  });
}

PDResult PDTextGetPoint(PDTextRef text, PDPoint3D* point, PDInstancePathRef* path) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckSubject(text);
    CheckOutput(point);
    CheckOutput(path);
    kestor::geometry::CPoint3d at;
    // The point arrives in the core's type and is converted afterwards; the path goes straight to
    // the one the caller supplied.
    ReadAnchorPoint(TextOf(text)->GetAnchor(), at, CallerPathAt(path));
    *point = FromCore(at);
  });
}

PDResult PDTextSetPoint(PDTextRef text, const PDPoint3D* point, PDInstancePathRef path) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckSubject(text);
    std::unique_ptr<AnchorPoint> anchor;
    // MakeAnchorPoint reports by result code, so its error has to be turned into a Fail for Run to
    // see it. The text is not touched until the anchor exists.
    if (const PDResult made = MakeAnchorPoint(point, InstancePathOf(path), anchor); made != PD_ERROR_NONE) Fail(made);
    CText& t = *TextOf(text);
    // The caller gives no side, so the text's present one is passed along with the new anchor.
    t.SetPoint(*anchor, t.IsFrontSide());
  });
}

PDResult PDTextGetScreenPosition(PDTextRef text, double* x, double* y) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckSubject(text);
    CheckOutput(x);
    CheckOutput(y);
    const CText& t = *TextOf(text);
    // Here a text with a leader is the one without data, the reverse of PDTextGetLeaderVector.
    if (HasLeader(t)) Fail(PD_ERROR_NO_DATA);
    double sx = 0.0, sy = 0.0;
    t.GetScreenPosition(sx, sy);
    *x = sx;
    *y = sy;
  });
}

PDResult PDTextSetScreenPosition(PDTextRef text, double x, double y) {
  PD_TEXTS_USE_FRAME;
  return Run([&] {
    CheckSubject(text);
    CText& t = *TextOf(text);
    // Tested before the range, so a text with a leader reports missing data even for x = 2.0. For
    // a screen text the same x is out of range.
    if (HasLeader(t)) Fail(PD_ERROR_NO_DATA);
    if (!IsFraction(x) || !IsFraction(y)) Fail(PD_ERROR_OUT_OF_RANGE);
    double sx = 0.0, sy = 0.0;
    t.GetScreenPosition(sx, sy);
    // An unchanged position ends the call early and successfully, without calling the setter.
    if (sx == x && sy == y) return;
    t.SetScreenPosition(x, y);
  });
}

}  // extern "C"

#undef PD_TEXTS_USE_FRAME
