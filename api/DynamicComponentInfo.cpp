// The parameters of a configurable component with their labels, visibility and display values,
// and the exported functions that read them.
#include "DynamicComponentInfo.h"

#include "ApiFrame.h"
#include "Attribute.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "LengthFormatter.h"
#include "Localization.h"
#include "ModelContext.h"
#include "PresentationModel.h"
#include "UnitsOptions.h"
#include "plandrix/PDComponentInstance.h"
#include "plandrix/PDDynamicComponentInfo.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_map>

namespace plandrix::pdapi {

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace dynamic_info_detail {

constexpr char16_t kDictionaryName[] = u"dynamic_attributes";

struct PredefinedEntry {
  const char16_t* name;
  const char16_t* label;
  uint32_t format;
};
constexpr PredefinedEntry kPredefined[] = {
    {u"name", u"Name", kDynamicString},     {u"summary", u"Summary", kDynamicString},
    {u"description", u"Description", kDynamicString}, {u"itemcode", u"ItemCode", kDynamicString},
    {u"x", u"X", 0},          {u"y", u"Y", 0},          {u"z", u"Z", 0},
    {u"lenx", u"LenX", 0},    {u"leny", u"LenY", 0},    {u"lenz", u"LenZ", 0},
    {u"rotx", u"RotX", 0},    {u"roty", u"RotY", 0},    {u"rotz", u"RotZ", 0},
    {u"material", u"Material", 0}, {u"scaletool", u"ScaleTool", 0}, {u"hidden", u"Hidden", 0},
    {u"onclick", u"onClick", 0},   {u"copies", u"Copies", 0},       {u"copy", u"COPY", 0},
    {u"imageurl", u"ImageURL", 0}, {u"dialogwidth", u"DialogWidth", 0}, {u"dialogheight", u"DialogHeight", 0},
};

constexpr const char16_t* kFormatWords[kDynamicFormatCount] = {
    nullptr,     u"DEFAULT", u"INTEGER",     u"FLOAT",       u"PERCENT", u"BOOLEAN",
    u"STRING",   u"INCHES",  u"FEET",        u"MILLIMETERS", u"CENTIMETERS", u"METERS",
    u"DEGREES",  u"DOLLARS", u"EUROS",       u"YEN",         u"POUNDS",  u"KILOGRAMS",
};

// The table's descriptors and their index by name, built on the first lookup.
struct PredefinedTable {
  PredefinedTable() {
    for (std::size_t i = 0; i < std::size(kPredefined); ++i) {
      descriptors[i] = {kPredefined[i].name, kPredefined[i].label, kPredefined[i].format};
      byName.emplace(kPredefined[i].name, &descriptors[i]);
    }
  }
  std::array<DynamicAttributeDescriptor, std::size(kPredefined)> descriptors;
  std::unordered_map<std::u16string_view, const DynamicAttributeDescriptor*> byName;
};

const CAttributeNamed* DynamicDictionaryOf(const CEntity* entity) {
  if (entity == nullptr) return nullptr;
  return dynamic_cast<const CAttributeNamed*>(entity->FindAttribute(kClassAttributeNamed, kDictionaryName));
}

// The value of a key, the instance's first; a missing or empty value there counts as none.
class ParameterSource {
 public:
  ParameterSource(const CAttributeNamed* instance, const CAttributeNamed& definition) noexcept
      : m_instance(instance), m_definition(definition) {}

  CTypedValue Get(const kestor_ustring& key) const {
    if (m_instance != nullptr) {
      CTypedValue value = m_instance->GetValue(key);
      if (value.GetType() != CTypedValue::kEmpty) return value;
    }
    return m_definition.GetValue(key);
  }
  kestor_ustring Meta(const kestor_ustring& parameter, const char16_t* suffix) const {
    kestor_ustring key(u"_");
    key += parameter;
    key += suffix;
    return key;
  }
  // The text form of a meta value; empty when it has none.
  kestor_ustring MetaText(const kestor_ustring& parameter, const char16_t* suffix) const {
    kestor_ustring text;
    if (!Get(Meta(parameter, suffix)).GetText(text)) text.clear();
    return text;
  }
  // A meta value that is a string; empty otherwise.
  kestor_ustring MetaString(const kestor_ustring& parameter, const char16_t* suffix) const {
    const CTypedValue value = Get(Meta(parameter, suffix));
    const kestor_ustring* payload = value.GetType() == CTypedValue::kString ? value.GetStringPayload() : nullptr;
    return payload != nullptr ? *payload : kestor_ustring();
  }

 private:
  const CAttributeNamed* m_instance;
  const CAttributeNamed& m_definition;
};

// The pairs of an "_options" text: value = label, items joined by "&".
void ReadOptions(const kestor_ustring& text, std::map<kestor_ustring, kestor_ustring>& options) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(u'&', start);
    if (end == kestor_ustring::npos) end = text.size();
    const std::u16string_view item(text.data() + start, end - start);
    const std::size_t equals = item.find(u'=');
    // Exactly two parts: one "=".
    if (!item.empty() && equals != std::u16string_view::npos && item.find(u'=', equals + 1) == std::u16string_view::npos) {
      const kestor_ustring label(item.substr(0, equals));
      const kestor_ustring value(item.substr(equals + 1));
      options[DecodeDynamicOptionText(value)] = DecodeDynamicOptionText(label);
    }
    start = end + 1;
  }
}

uint32_t FormatOfAccess(const ParameterSource& source, const kestor_ustring& parameter, const kestor_ustring& access) {
  if (access.empty() || access == u"NONE") return kDynamicHidden;
  const kestor_ustring units = source.MetaString(parameter, u"_units");
  for (uint32_t code = 1; code < kDynamicFormatCount; ++code) {
    if (units == kFormatWords[code]) return code;
  }
  return kDynamicString;
}

// The value as a number: numbers and bools directly, anything else through its text in the
// user's conventions. False when it is none.
bool ReadNumber(const CTypedValue& value, double& number) {
  if (value.GetDouble(number)) return true;
  number = 0.0;
  kestor_ustring text;
  if (!value.GetText(text)) return false;
  if (kestor::utils::ParseNumberText(text, number)) return true;
  number = 0.0;
  return false;
}

// Digits of the integer part plus 3; 3 for 0; 4 for a negative one.
int PrecisionOf(double value) {
  const double whole = std::trunc(value);
  if (!std::isfinite(whole) || whole == 0.0) return 3;
  if (whole < 0.0) return 4;
  int digits = 0;
  for (double rest = whole; rest >= 1.0; rest /= 10.0) ++digits;
  return digits + 3;
}

void AppendAscii(kestor_ustring& text, const char* begin, const char* end) {
  for (const char* c = begin; c != end; ++c) text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
}

// "%.*g" and "%.2f" as the C library writes them in the "C" locale.
void AppendGeneral(kestor_ustring& text, double value, int precision) {
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  AppendAscii(text, buffer, written.ec == std::errc() ? written.ptr : buffer);
}
void AppendFixed2(kestor_ustring& text, double value) {
  char buffer[400];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  AppendAscii(text, buffer, written.ec == std::errc() ? written.ptr : buffer);
}

// "%d" of the value truncated toward zero, held to 32 bits.
kestor_ustring IntegerText(double value) {
  int32_t whole = 0;
  if (std::isnan(value)) {
    whole = 0;
  } else if (value >= 2147483647.0) {
    whole = std::numeric_limits<int32_t>::max();
  } else if (value <= -2147483648.0) {
    whole = std::numeric_limits<int32_t>::min();
  } else {
    whole = static_cast<int32_t>(value);
  }
  char buffer[16];
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, whole);
  kestor_ustring text;
  AppendAscii(text, buffer, written.ptr);
  return text;
}

// DEFAULT follows the model's length unit.
uint32_t FormatOfLengthUnit(int32_t unit) noexcept {
  switch (unit) {
    case kestor::utils::kLengthUnitInches: return kDynamicInches;
    case kestor::utils::kLengthUnitFeet: return kDynamicFeet;
    case kestor::utils::kLengthUnitMillimeters: return kDynamicMillimeters;
    case kestor::utils::kLengthUnitCentimeters: return kDynamicCentimeters;
    case kestor::utils::kLengthUnitMeters: return kDynamicMeters;
    default: return kDynamicHidden;
  }
}

int32_t ModelLengthUnit(const CComponentInstance& instance) {
  const auto* model = dynamic_cast<const IPresentationModel*>(instance.GetModel());
  const CUnitsOptions* units = model != nullptr ? model->GetUnitsOptions() : nullptr;
  return units != nullptr ? units->GetLengthUnit() : -1;
}

kestor_ustring NumberText(double v, uint32_t format) {
  const int p = PrecisionOf(v);
  kestor_ustring text;
  switch (format) {
    case kDynamicFloat: AppendGeneral(text, v, p); return text;
    case kDynamicPercent:
      AppendGeneral(text, v * 100.0, p);
      text.push_back(u'%');
      return text;
    case kDynamicInches:
      AppendGeneral(text, v, p);
      text.push_back(u'"');
      break;
    case kDynamicFeet:
      AppendGeneral(text, v * 0.0833333333333, p);
      text.push_back(u'\'');
      break;
    case kDynamicMillimeters:
    case kDynamicCentimeters:
    case kDynamicMeters: {
      static constexpr double kFactors[] = {25.4, 2.54, 0.0254};
      static constexpr int32_t kUnits[] = {kestor::utils::kLengthUnitMillimeters, kestor::utils::kLengthUnitCentimeters,
                                           kestor::utils::kLengthUnitMeters};
      const uint32_t i = format - kDynamicMillimeters;
      AppendGeneral(text, v * kFactors[i], p);
      text.push_back(u' ');
      text += kestor::utils::GetLengthUnitName(kUnits[i]);
      break;
    }
    case kDynamicDegrees:
      AppendGeneral(text, v, p);
      text.push_back(u'\u00B0');
      break;
    case kDynamicDollars:
    case kDynamicEuros:
    case kDynamicYen: {
      static constexpr char16_t kSigns[] = {u'$', u'\u20AC', u'\u00A5'};
      text.push_back(kSigns[format - kDynamicDollars]);
      AppendFixed2(text, v);
      break;
    }
    case kDynamicPounds:
      AppendGeneral(text, v, p);
      text += u" lbs";
      break;
    case kDynamicKilograms:
      AppendGeneral(text, v * 0.45359237, p);
      text += u" kg";
      break;
    default: return text;
  }
  kestor::utils::ReplaceDecimalSeparator(text, u'.', kestor::utils::GetDecimalSeparator());
  return text;
}

}  // namespace dynamic_info_detail

namespace didd = dynamic_info_detail;

const DynamicAttributeDescriptor* FindPredefinedDynamicAttribute(const kestor_ustring& name) {
  static const didd::PredefinedTable table;
  const auto found = table.byName.find(std::u16string_view(name));
  return found != table.byName.end() ? found->second : nullptr;
}

const char16_t* DynamicFormatWord(uint32_t format) noexcept {
  return format < kDynamicFormatCount ? didd::kFormatWords[format] : nullptr;
}

kestor_ustring DecodeDynamicOptionText(const kestor_ustring& text) {
  const auto digit = [](char16_t unit) -> int {
    if (unit >= u'0' && unit <= u'9') return unit - u'0';
    if (unit >= u'A' && unit <= u'Z') return unit - u'A' + 10;
    return 0;
  };
  kestor_ustring decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 2 < text.size()) {
      decoded.push_back(static_cast<char16_t>(16 * digit(text[i + 1]) + digit(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

kestor_ustring StripDynamicTags(const kestor_ustring& text) {
  kestor_ustring kept;
  kept.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'<') {
      kept.push_back(text[i++]);
      continue;
    }
    bool quoted = false;
    std::size_t end = i + 1;
    while (end < text.size() && (quoted || text[end] != u'>')) {
      if (text[end] == u'"') quoted = !quoted;
      ++end;
    }
    if (end >= text.size()) break;  // never closed: the rest goes
    i = end + 1;
  }
  return kept;
}

kestor_ustring FormatDynamicValue(const CTypedValue& value, uint32_t format, int32_t lengthUnit, bool stripTags,
                                  const std::map<kestor_ustring, kestor_ustring>& options) {
  if (format == kDynamicDefault) format = didd::FormatOfLengthUnit(lengthUnit);
  if (format == kDynamicHidden || format >= kDynamicFormatCount) return {};
  if (format == kDynamicString) {
    kestor_ustring text;
    if (!value.GetText(text)) return {};
    if (stripTags) text = StripDynamicTags(text);
    if (!options.empty()) {
      const auto option = options.find(text);
      if (option != options.end()) return option->second;
    }
    return text;
  }
  double v = 0.0;
  const bool number = didd::ReadNumber(value, v);
  if (!number && format != kDynamicPercent) return {};
  if (format == kDynamicInteger) return didd::IntegerText(v);
  // A NaN is not 0.
  if (format == kDynamicBoolean) return kestor::utils::GetLocalizedString(v != 0.0 ? "TRUE" : "FALSE");
  return didd::NumberText(v, format);
}

void BuildDynamicComponentInfo(const CComponentInstance& instance, DynamicComponentInfo& info) {
  const CAttributeNamed* definition = didd::DynamicDictionaryOf(instance.GetDefinition());
  if (definition == nullptr) return;
  info.found = true;
  const didd::ParameterSource source(didd::DynamicDictionaryOf(&instance), *definition);
  const int32_t lengthUnit = didd::ModelLengthUnit(instance);
  for (const auto& [key, stored] : definition->GetDictionary()) {
    if (key.empty() || key.front() == u'_' || stored.GetType() == CTypedValue::kEmpty) continue;
    auto record = std::make_unique<DynamicComponentAttribute>();
    bool strip = false;
    if (const DynamicAttributeDescriptor* predefined = FindPredefinedDynamicAttribute(key)) {
      record->descriptor = predefined;
      record->predefined = true;
      strip = key == u"name" || key == u"description" || key == u"summary";
    } else {
      auto own = std::make_unique<DynamicAttributeDescriptor>();
      own->name = key;
      own->label = source.MetaText(key, u"_formlabel");
      if (own->label.empty()) own->label = source.MetaText(key, u"_label");
      if (own->label.empty()) own->label = key;
      const kestor_ustring access = source.MetaString(key, u"_access");
      own->format = didd::FormatOfAccess(source, key, access);
      if (access == u"LIST") {
        const CTypedValue options = source.Get(source.Meta(key, u"_options"));
        if (options.GetType() == CTypedValue::kString && options.GetStringPayload() != nullptr) {
          didd::ReadOptions(*options.GetStringPayload(), record->options);
        }
      }
      record->descriptor = own.get();
      record->own = std::move(own);
    }
    record->value = source.Get(key);
    record->displayValue = FormatDynamicValue(record->value, record->descriptor->format, lengthUnit, strip, record->options);
    info.attributes.push_back(std::move(record));
  }
}

namespace dynamic_info_detail {

DynamicComponentInfo* InfoOf(PDDynamicComponentInfoRef reference) noexcept {
  return ObjectOf<DynamicComponentInfo>(reference);
}
const DynamicComponentAttribute* AttributeOf(PDDynamicComponentAttributeRef reference) noexcept {
  return ObjectOf<DynamicComponentAttribute>(reference);
}

// attribute 2, output 3 / 4; then the text into the caller's string.
template <class Text>
PDResult GetAttributeText(PDDynamicComponentAttributeRef attribute, PDStringRef* output, Text&& text) noexcept {
  return Run([&] {
    CheckSubject(attribute);
    CheckInterfaceOutput(output);
    *ObjectOf<kestor_ustring>(*output) = text(*AttributeOf(attribute));
  });
}

}  // namespace dynamic_info_detail

}  // namespace plandrix::pdapi

#define PD_DYNAMIC_INFO_USE_FRAME \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::dynamic_info_detail

extern "C" {

PDResult PDComponentInstanceCreateDCInfo(PDComponentInstanceRef instance, PDDynamicComponentInfoRef* info) {
  PD_DYNAMIC_INFO_USE_FRAME;
  return Run([&] {
    CheckSubject(instance);
    CheckCreate(info);
    auto built = std::make_unique<DynamicComponentInfo>();
    BuildDynamicComponentInfo(*static_cast<const CComponentInstance*>(EntityOf(instance)), *built);
    if (!built->found) Fail(PD_ERROR_NO_DATA);
    *info = PDDynamicComponentInfoRef{built.release()};
  });
}

PDResult PDDynamicComponentInfoGetNumDCAttributes(PDDynamicComponentInfoRef info, size_t* count) {
  PD_DYNAMIC_INFO_USE_FRAME;
  return Run([&] {
    CheckSubject(info);
    CheckOutput(count);
    *count = InfoOf(info)->attributes.size();
  });
}

PDResult PDDynamicComponentInfoGetDCAttributes(PDDynamicComponentInfoRef info, size_t len,
                                               PDDynamicComponentAttributeRef attributes[], size_t* count) {
  PD_DYNAMIC_INFO_USE_FRAME;
  return Run([&] {
    CheckSubject(info);
    CheckOutput(attributes);
    CheckOutput(count);
    const auto& records = InfoOf(info)->attributes;
    const size_t n = std::min(len, records.size());
    for (size_t i = 0; i < n; ++i) attributes[i] = PDDynamicComponentAttributeRef{records[i].get()};
    *count = n;
  });
}

PDResult PDDynamicComponentInfoRelease(PDDynamicComponentInfoRef* info) {
  PD_DYNAMIC_INFO_USE_FRAME;
  return Run([&] {
    CheckRelease(info);
    delete InfoOf(*info);
    info->ptr = nullptr;
  });
}

PDResult PDDynamicComponentAttributeGetName(PDDynamicComponentAttributeRef attribute, PDStringRef* name) {
  PD_DYNAMIC_INFO_USE_FRAME;
  return GetAttributeText(attribute, name, [](const DynamicComponentAttribute& a) { return a.descriptor->name; });
}

PDResult PDDynamicComponentAttributeGetDisplayName(PDDynamicComponentAttributeRef attribute, PDStringRef* display_name) {
  PD_DYNAMIC_INFO_USE_FRAME;
  return GetAttributeText(attribute, display_name,
                          [](const DynamicComponentAttribute& a) { return a.descriptor->label; });
}

PDResult PDDynamicComponentAttributeGetDisplayValue(PDDynamicComponentAttributeRef attribute,
                                                    PDStringRef* display_value) {
  PD_DYNAMIC_INFO_USE_FRAME;
  return GetAttributeText(attribute, display_value, [](const DynamicComponentAttribute& a) { return a.displayValue; });
}

PDResult PDDynamicComponentAttributeGetVisibility(PDDynamicComponentAttributeRef attribute, bool* visible) {
  PD_DYNAMIC_INFO_USE_FRAME;
  return Run([&] {
    CheckSubject(attribute);
    CheckOutput(visible);
    *visible = AttributeOf(attribute)->descriptor->format != kDynamicHidden;
  });
}

}  // extern "C"
