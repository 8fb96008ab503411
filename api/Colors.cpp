// Colours by value, by name and by blending, through the platform colour and its named table.
#include "ApiFrame.h"
#include "Color.h"
#include "InterfaceStrings.h"
#include "ValueConversion.h"
#include "plandrix/PDColor.h"

// Defined inside this file's namespace (a C name is the same function wherever it is defined);
// PD_EXPORT is repeated because the global declaration's visibility does not reach them here.
namespace plandrix::pdapi::colors_detail {

using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

constexpr std::size_t kNamedColorCount = static_cast<std::size_t>(CColor::GetNamedColorCount());

extern "C" {

PD_EXPORT PDResult PDColorSetByValue(PDColor* color, uint32_t value) {
  return Run([&] {
    CheckOutput(color);
    *color = PDColor{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                     255};
  });
}

PD_EXPORT PDResult PDColorSetByName(PDColor* color, const char* name) {
  return Run([&] {
    CheckOutput(color);
    CColor parsed;
    // A null name reads as the empty text, which names nothing.
    if (!parsed.FromName(TextFromUtf8(name))) Fail(PD_ERROR_INVALID_ARGUMENT);
    *color = FromCore(parsed);
  });
}

PD_EXPORT PDResult PDColorGetNumNames(size_t* count) {
  return Run([&] {
    CheckOutput(count);
    *count = kNamedColorCount;
  });
}

PD_EXPORT PDResult PDColorGetNames(PDStringRef names[], size_t count) {
  return Run([&] {
    CheckOutput(names);
    if (count > kNamedColorCount) Fail(PD_ERROR_OUT_OF_RANGE);
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i].ptr == nullptr) continue;
      ObjectOf<kestor_ustring>(names[i])->MoveAssign(TextFromUtf8(CColor::GetNamedColorName(static_cast<int32_t>(i))));
    }
  });
}

PD_EXPORT PDResult PDColorBlend(PDColor c1, PDColor c2, double weight, PDColor* out) {
  return Run([&] {
    CheckOutput(out);
    *out = FromCore(CColor::Blend(ToCore(c1), ToCore(c2), weight));
  });
}

}  // extern "C"

}  // namespace plandrix::pdapi::colors_detail
