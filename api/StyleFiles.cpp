// Styles: creation, style files, texts and the served properties.
#include "ApiFrame.h"
#include "GuidText.h"
#include "ImageRep.h"
#include "ImageRepRefs.h"
#include "InterfaceStrings.h"
#include "OperationScope.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "Style.h"
#include "TypedValue.h"
#include "XmlVariant.h"
#include "plandrix/PDImageRep.h"
#include "plandrix/PDStyle.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace plandrix::pdapi::style_files_detail {

using kestor::XmlVariant;
using kestor::utils::CColor;
using kestor::utils::CTypedValue;

// Selects both the type a stored value must have and the typed value it is exchanged as.
enum class ServedKind { kColor, kBool, kInt };

// Ties the number a C caller passes to the id under which the style's content keeps the value. For
// example, number 2 is id 1005, exchanged as an int.
struct ServedProperty {
  uint32_t number;
  int32_t id;
  ServedKind kind;
};

// The numbers have a gap, 6 being followed by 64, so a row has to be found by its number and not
// by its index.
constexpr std::array<ServedProperty, 8> kServed = {{
    {0, 1014, ServedKind::kColor},
    {1, 1004, ServedKind::kBool},
    {2, 1005, ServedKind::kInt},
    {3, 1006, ServedKind::kBool},
    {4, 1007, ServedKind::kInt},
    {5, 1008, ServedKind::kBool},
    {6, 1009, ServedKind::kInt},
    {64, 4000, ServedKind::kColor},
}};

// C callers may pass any number: it is read as its bytes, never as an enumerator.
const ServedProperty& ServedOf(const PDStyleProperty& property) {
  uint32_t number = 0;
  // The copy below reads exactly four bytes, so the build must stop if the enumeration ever has
  // another size.
  static_assert(sizeof number == sizeof property);
  std::memcpy(&number, &property, sizeof number);
  for (const ServedProperty& served : kServed) {
    if (served.number == number) return served;
  }
  // Nothing is returned after this, so the function depends on Fail not coming back.
  Fail(PD_ERROR_OUT_OF_RANGE);
}

// The cast does not test the type: the handle must refer to a CPlmStyle. Call this before using
// the style, since it also runs the subject check.
CPlmStyle& CheckedStyle(PDStyleRef style) {
  CheckSubject(style);
  return *static_cast<CPlmStyle*>(EntityOf(style));
}

// A member of a model's style set, or the set's active copy.
bool HeldByManager(const CPlmStyle& style) {
  // The parent alone decides: a style whose parent is a CPlmStyleManager counts as held, any other
  // parent or none does not.
  return kestor::mfc::DynamicDowncast<CPlmStyleManager>(style.GetParent()) != nullptr;
}

// Deleted at once: a caller's style has no undo step to keep it for.
void EraseStyle(CPlmStyle* style) {
  // The scope has to stay alive across Erase, so that undo is suspended while the style goes away.
  OperationScope suspended = OperationScope::SuspendUndoOnly();
  style->Erase();
}

constexpr int32_t kThumbnailSide = 8;

// Fills in a white square only where the content has no thumbnail, so an existing picture is never
// replaced. It changes the style it is given, which matters to the save and thumbnail calls that
// use it.
void GiveDefaultThumbnail(kestor::Style& content) {
  if (content.GetThumbnail(false) != nullptr) return;
  // Four bytes for each pixel, 8 * 8 * 4 = 256 in all; with every byte at 255 the alpha is full as
  // well, which makes the square opaque white.
  std::array<uint8_t, kThumbnailSide * kThumbnailSide * 4> white;
  white.fill(255);
  auto image = std::make_unique<kestor::imageutils::ImageRep>();
  if (!image->Create(kThumbnailSide, kThumbnailSide, kestor::imageutils::kPixelRGBA, 0, white.data())) {
    Fail(PD_ERROR_GENERIC);
  }
  // The unique_ptr gives up the image here; until this point a failure still frees it.
  content.SetThumbnail(image.release());
}

// One row of the default set. The kind decides how the 32 bits of the value are read.
struct DefaultProperty {
  int32_t id;
  ServedKind kind;
  uint32_t value;  // int, bool, or the colour's channels as 0xRRGGBBAA
};

// The order is the one the defaults are written in.
constexpr std::array<DefaultProperty, 28> kDefaults = {{
    {1000, ServedKind::kInt, 1},
    {1001, ServedKind::kInt, 1},
    {2001, ServedKind::kInt, 1},
    {1002, ServedKind::kInt, 1},
    {1016, ServedKind::kBool, 1},
    {2002, ServedKind::kColor, 0xFFFFFFFFu},
    {2003, ServedKind::kColor, 0xABB0CCFFu},
    {2005, ServedKind::kBool, 1},
    {2006, ServedKind::kInt, 0},
    {4002, ServedKind::kBool, 0},
    {4001, ServedKind::kColor, 0xC4CFD2FFu},
    {4004, ServedKind::kBool, 0},
    {4003, ServedKind::kColor, 0xD2D0B9FFu},
    {4005, ServedKind::kInt, 50},
    {4006, ServedKind::kBool, 1},
    {7000, ServedKind::kColor, 0x0000FFFFu},
    {7001, ServedKind::kColor, 0xFF0000FFu},
    {7002, ServedKind::kColor, 0x000000FFu},
    {7004, ServedKind::kColor, 0x706961FFu},
    {7003, ServedKind::kColor, 0xFF8700FFu},
    {7005, ServedKind::kColor, 0x000000FFu},
    {7014, ServedKind::kInt, 3},
    {7010, ServedKind::kBool, 0},
    {7011, ServedKind::kBool, 0},
    {7012, ServedKind::kBool, 0},
    {7013, ServedKind::kInt, 3},
    {7008, ServedKind::kBool, 0},
    {5000, ServedKind::kBool, 0},
}};

// Turns a row into the variant type its kind calls for. The colour case leaves the switch and is
// built at the end, so every path through the function returns a value.
XmlVariant DefaultVariant(const DefaultProperty& row) {
  switch (row.kind) {
    case ServedKind::kBool:
      return XmlVariant(row.value != 0);
    case ServedKind::kInt:
      return XmlVariant(static_cast<int>(row.value));
    case ServedKind::kColor:
      break;
  }
  // The highest byte is red and the lowest is alpha: 0xABB0CCFF gives red 0xAB, green 0xB0, blue
  // 0xCC and alpha 0xFF.
  return XmlVariant(CColor::FromRGBA(static_cast<uint8_t>(row.value >> 24), static_cast<uint8_t>(row.value >> 16),
                                     static_cast<uint8_t>(row.value >> 8), static_cast<uint8_t>(row.value)));
}

// An integer can be held in either of two variant types, and both are accepted when a property is
// read.
bool IsIntegerVariant(const XmlVariant& variant) noexcept {
  return variant.GetType() == XmlVariant::kInt || variant.GetType() == XmlVariant::kLong;
}

// Shared body of the text getters. The caller passes a string that already exists, and its content
// is overwritten; no new string is made. The reader runs only after both arguments have passed
// their checks.
template <class Read>
PDResult GetText(PDStyleRef style, PDStringRef* text, Read read) {
  return Run([&] {
    const CPlmStyle& s = CheckedStyle(style);
    CheckInterfaceOutput(text);
    *ObjectOf<kestor::utils::kestor_ustring>(*text) = read(s);
  });
}

}  // namespace plandrix::pdapi::style_files_detail

// The directives are repeated inside each body so that the frame's names do not leak into the
// global namespace, where the exported functions live.
#define PD_STYLE_FILES_USE_FRAME   \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::style_files_detail

extern "C" {

PDResult PDStyleCreate(PDStyleRef* style) {
  PD_STYLE_FILES_USE_FRAME;
  return Run([&] {
    CheckCreate(style);
    // The unique_ptr owns the style while the thumbnail is made, so a failure there deletes it.
    // Ownership passes to the caller's handle only at the end.
    auto made = std::make_unique<CPlmStyle>();
    GiveDefaultThumbnail(made->GetContent());
    *style = EntityRef<PDStyleRef>(made.release());
  });
}

PDResult PDStyleCreateFromFile(PDStyleRef* style, const char* path) {
  PD_STYLE_FILES_USE_FRAME;
  return Run([&] {
    CheckCreate(style);
    CheckInput(path);
    const kestor::utils::kestor_ustring file = TextFromUtf8(path);
    // Held by a plain pointer because a failed load ends in EraseStyle and not in a plain delete.
    // Each way out before the handle is set must therefore erase it.
    auto* made = new CPlmStyle;
    bool read = false;
    try {
      // Loading can fail in two ways, by an exception or by returning false. Both erase the
      // half-made style, and the caller's handle is left unset.
      read = kestor::Style::LoadFromFile(made->GetContent(), file, false);
    } catch (...) {
      EraseStyle(made);
      // Passed on after the cleanup, so that Run still receives the original exception.
      throw;
    }
    if (!read) {
      EraseStyle(made);
      Fail(PD_ERROR_SERIALIZATION);
    }
    // Remembered only once the file has been read, so the path names a file the content came from.
    made->SetPath(file);
    *style = EntityRef<PDStyleRef>(made);
  });
}

PDResult PDStyleSaveToFile(PDStyleRef style, const char* path) {
  PD_STYLE_FILES_USE_FRAME;
  return Run([&] {
    // The path is checked before the style, so when both are bad the path decides the error.
    CheckInput(path);
    CPlmStyle& s = CheckedStyle(style);
    const kestor::utils::kestor_ustring file = TextFromUtf8(path);
    // Saving can alter the caller's style: one without a thumbnail gets the white default, which
    // then goes into the file and stays in the style.
    GiveDefaultThumbnail(s.GetContent());
    if (!kestor::Style::SaveToFile(s.GetContent(), file, true)) Fail(PD_ERROR_SERIALIZATION);
    // A failed save does not get this far, so the style keeps its earlier path.
    s.SetPath(file);
  });
}

PDResult PDStyleRelease(PDStyleRef* style) {
  PD_STYLE_FILES_USE_FRAME;
  return Run([&] {
    CheckRelease(style);
    CPlmStyle* own = static_cast<CPlmStyle*>(EntityOf(*style));
    // The model's style set would keep pointing at an erased style.
    if (HeldByManager(*own)) Fail(PD_ERROR_INVALID_INPUT);
    EraseStyle(own);
    // Cleared only after the erase; a release refused because the style is held leaves the
    // caller's handle usable.
    style->ptr = nullptr;
  });
}

PDResult PDStyleGetName(PDStyleRef style, PDStringRef* name) {
  PD_STYLE_FILES_USE_FRAME;
  return GetText(style, name, [](const CPlmStyle& s) { return s.GetName(); });
}

PDResult PDStyleGetDisplayName(PDStyleRef style, PDStringRef* name) {
  PD_STYLE_FILES_USE_FRAME;
  return GetText(style, name, [](const CPlmStyle& s) { return s.GetDisplayName(); });
}

PDResult PDStyleGetDescription(PDStyleRef style, PDStringRef* description) {
  PD_STYLE_FILES_USE_FRAME;
  return GetText(style, description, [](const CPlmStyle& s) { return s.GetDescription(); });
}

PDResult PDStyleGetGuid(PDStyleRef style, PDStringRef* guid) {
  PD_STYLE_FILES_USE_FRAME;
  return GetText(style, guid, [](const CPlmStyle& s) { return GetGuidText(s.GetGuid()); });
}

PDResult PDStyleGetPath(PDStyleRef style, PDStringRef* path) {
  PD_STYLE_FILES_USE_FRAME;
  return GetText(style, path, [](const CPlmStyle& s) { return s.GetPath(); });
}

PDResult PDStyleSetName(PDStyleRef style, const char* name) {
  PD_STYLE_FILES_USE_FRAME;
  return Run([&] {
    CheckInput(name);
    // Text is converted from UTF-8 before the setter is called.
    CheckedStyle(style).SetName(TextFromUtf8(name));
  });
}

PDResult PDStyleSetDescription(PDStyleRef style, const char* description) {
  PD_STYLE_FILES_USE_FRAME;
  return Run([&] {
    CheckInput(description);
    CheckedStyle(style).SetDescription(TextFromUtf8(description));
  });
}

PDResult PDStyleGetDisplaysWatermark(PDStyleRef style, bool* displays) {
  PD_STYLE_FILES_USE_FRAME;
  return Run([&] {
    const CPlmStyle& s = CheckedStyle(style);
    CheckOutput(displays);
    *displays = s.GetContent().DisplaysWatermark();
  });
}

// Reads one served property into a typed value the caller already owns. An unknown number, an
// absent property and a stored value of the wrong type each give their own error, and all three
// are found before the target is touched.
PDResult PDStyleGetProperty(PDStyleRef style, PDStyleProperty property, PDTypedValueRef* value) {
  PD_STYLE_FILES_USE_FRAME;
  return Run([&] {
    const CPlmStyle& s = CheckedStyle(style);
    CheckInterfaceOutput(value);
    const ServedProperty& served = ServedOf(property);
    // Absence is reported as missing data; no default is put in its place.
    if (!s.GetContent().HasProperty(served.id)) Fail(PD_ERROR_NO_DATA);
    const XmlVariant stored = s.GetContent().GetProperty(served.id);
    // Bool properties need a bool variant. Int and colour properties share the integer test, since
    // a colour is read here from an integer variant.
    const bool fits = served.kind == ServedKind::kBool ? stored.GetType() == XmlVariant::kBool : IsIntegerVariant(stored);
    if (!fits) Fail(PD_ERROR_GENERIC);
    CTypedValue& target = *ObjectOf<CTypedValue>(*value);
    // Cleared only now, so a caller's value survives each of the failures above.
    target.Clear();
    switch (served.kind) {
      case ServedKind::kBool:
        target.SetBool(stored.ToBool());
        break;
      case ServedKind::kInt:
        target.SetInt(stored.ToInt());
        break;
      case ServedKind::kColor: {
        CColor color;
        stored.GetColor(color);
        target.SetColor(color);
        break;
      }
    }
  });
}

// Takes only the exact type the property is served as, with no conversion: an int of 1 given for a
// bool property is refused as invalid input. The content is written after the type has matched, so
// a refused value changes nothing.
PDResult PDStyleSetProperty(PDStyleRef style, PDStyleProperty property, PDTypedValueRef value) {
  PD_STYLE_FILES_USE_FRAME;
  return Run([&] {
    CPlmStyle& s = CheckedStyle(style);
    CheckSubject(value);
    const ServedProperty& served = ServedOf(property);
    const CTypedValue& given = *ObjectOf<CTypedValue>(value);
    XmlVariant variant;
    switch (served.kind) {
      case ServedKind::kBool: {
        bool on = false;
        // The type is tested before the getter is asked, so a value the getter might convert is
        // refused as well.
        if (given.GetType() != CTypedValue::kBool || !given.GetBool(on)) Fail(PD_ERROR_INVALID_INPUT);
        variant = on;
        break;
      }
      case ServedKind::kInt: {
        int32_t number = 0;
        if (given.GetType() != CTypedValue::kInt || !given.GetInt(number)) Fail(PD_ERROR_INVALID_INPUT);
        variant = static_cast<int>(number);
        break;
      }
      case ServedKind::kColor: {
        CColor color;
        if (given.GetType() != CTypedValue::kColor || !given.GetColor(color)) Fail(PD_ERROR_INVALID_INPUT);
        variant = color;
        break;
      }
    }
    // The content is reached directly here, so the style itself has to be told of the change by
    // the next call.
    s.GetContent().SetProperty(served.id, variant);
    s.SetChanged();
  });
}

PDResult PDStyleSetDefaultProperties(PDStyleRef style) {
  PD_STYLE_FILES_USE_FRAME;
  return Run([&] {
    CPlmStyle& s = CheckedStyle(style);
    // Overwrites the values under the ids in kDefaults. None of those ids appears in kServed, so
    // this loop does not reset the properties that PDStyleSetProperty writes.
    for (const DefaultProperty& row : kDefaults) s.GetContent().SetProperty(row.id, DefaultVariant(row));
    s.SetChanged();
  });
}

// Copies the style's thumbnail into an image the caller already owns. A style without one first
// gets the white default, so the call can change the style even though it reads.
PDResult PDStyleGetThumbnail(PDStyleRef style, PDImageRepRef* image) {
  PD_STYLE_FILES_USE_FRAME;
  // The return type is spelled out because this body hands back the result of another exported
  // call, and that error must reach the caller.
  return Run([&]() -> PDResult {
    kestor::Style& content = CheckedStyle(style).GetContent();
    CheckInterfaceOutput(image);
    GiveDefaultThumbnail(content);
    const kestor::imageutils::ImageRep* thumbnail = content.GetThumbnail(false);
    if (thumbnail == nullptr || thumbnail->GetData() == nullptr) Fail(PD_ERROR_NO_DATA);
    // The image call wants bits where the thumbnail counts bytes: 4 bytes a pixel become 32 bits.
    return PDImageRepSetData(*image, static_cast<size_t>(thumbnail->GetWidth()),
                             static_cast<size_t>(thumbnail->GetHeight()),
                             static_cast<size_t>(thumbnail->GetBytesPerPixel()) * 8,
                             static_cast<size_t>(thumbnail->GetRowPadding()), thumbnail->GetData());
  });
}

}  // extern "C"

#undef PD_STYLE_FILES_USE_FRAME
