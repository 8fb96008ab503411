#pragma once
// The parameters of a configurable component, read from the "dynamic_attributes" dictionaries of
// an instance's definition and of the instance, with their display values. The object behind
// PDDynamicComponentInfoRef.

#include "TypedValue.h"
#include "UString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CComponentInstance;

namespace plandrix::pdapi {

// Format codes: 0 hidden, then the words of DynamicFormatWord.
enum DynamicFormat : uint32_t {
  kDynamicHidden = 0,
  kDynamicDefault = 1,
  kDynamicInteger = 2,
  kDynamicFloat = 3,
  kDynamicPercent = 4,
  kDynamicBoolean = 5,
  kDynamicString = 6,
  kDynamicInches = 7,
  kDynamicFeet = 8,
  kDynamicMillimeters = 9,
  kDynamicCentimeters = 10,
  kDynamicMeters = 11,
  kDynamicDegrees = 12,
  kDynamicDollars = 13,
  kDynamicEuros = 14,
  kDynamicYen = 15,
  kDynamicPounds = 16,
  kDynamicKilograms = 17,
};
inline constexpr uint32_t kDynamicFormatCount = 18;

struct DynamicAttributeDescriptor {
  kestor::utils::kestor_ustring name;
  kestor::utils::kestor_ustring label;
  uint32_t format = kDynamicHidden;
};

struct DynamicComponentAttribute {
  // A predefined entry (shared) or `own`.
  const DynamicAttributeDescriptor* descriptor = nullptr;
  std::unique_ptr<DynamicAttributeDescriptor> own;
  kestor::utils::CTypedValue value;
  kestor::utils::kestor_ustring displayValue;
  // Option value to option label.
  std::map<kestor::utils::kestor_ustring, kestor::utils::kestor_ustring> options;
  bool predefined = false;
};

struct DynamicComponentInfo {
  bool found = false;
  std::vector<std::unique_ptr<DynamicComponentAttribute>> attributes;
};

// The entry of the 22 predefined parameters of that name (case-sensitive); null for any other.
const DynamicAttributeDescriptor* FindPredefinedDynamicAttribute(const kestor::utils::kestor_ustring& name);
// The "_units" word of a code 1 to 17; null for 0 and beyond.
const char16_t* DynamicFormatWord(uint32_t format) noexcept;

// Fills the information; without a "dynamic_attributes" dictionary on the definition it stays
// empty and not found.
void BuildDynamicComponentInfo(const CComponentInstance& instance, DynamicComponentInfo& info);

// The display text of a value under a format code; `lengthUnit` is the model's (-1 without a
// model), which DEFAULT follows. Strings lose their tags when asked and show their option's
// label when the options name them.
kestor::utils::kestor_ustring FormatDynamicValue(
    const kestor::utils::CTypedValue& value, uint32_t format, int32_t lengthUnit, bool stripTags,
    const std::map<kestor::utils::kestor_ustring, kestor::utils::kestor_ustring>& options);

// "%" and two characters become the character 16·h1 + h2, where a digit counts its value, "A"
// to "Z" count 10 to 35 and everything else (lower case too) counts 0.
kestor::utils::kestor_ustring DecodeDynamicOptionText(const kestor::utils::kestor_ustring& text);
// The text outside tags; a tag ends at the first ">" outside double quotes, and a "<" that no
// ">" closes drops the rest.
kestor::utils::kestor_ustring StripDynamicTags(const kestor::utils::kestor_ustring& text);

}  // namespace plandrix::pdapi
