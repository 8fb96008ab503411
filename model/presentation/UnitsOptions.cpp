/*
 * Keeps a model's units settings behind string keys and turns them into formatters for lengths and
 * angles. A key is looked up in one table, and its index then picks both the conversion and the
 * field, so the table and the switches in SetValue and GetValue must agree. The derived values
 * apply the length format before the stored units, because formats 1 and 2 dictate their own. The
 * free functions at the end go from a model to its provider and from there to a formatter, and
 * still return a default formatter when no provider is found.
 */
#include "UnitsOptions.h"

#include "ModelContext.h"
#include "OptionsManager.h"
#include "PresentationModel.h"
#include "SystemInfo.h"

#include <cmath>
#include <cstddef>
#include <iterator>

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;
using kestor::utils::LengthFormatter;

namespace units_options_detail {

// The kind decides which CTypedValue conversion SetValue tries before it touches a field.
enum class KeyKind { kInt, kFlag, kReal };

// An entry's position is the number SetValue and GetValue switch on. Inserting or reordering
// entries without changing both switches would send values to the wrong fields; a new key is
// simplest to add at the end, with a case in each.
struct KeyEntry {
  const char16_t* key;
  KeyKind kind;
};

// In index order.
constexpr KeyEntry kUnitsKeys[] = {
    {u"LengthPrecision", KeyKind::kInt},   {u"LengthFormat", KeyKind::kInt},
    {u"LengthUnit", KeyKind::kInt},        {u"LengthSnapEnabled", KeyKind::kFlag},
    {u"LengthSnapLength", KeyKind::kReal}, {u"AnglePrecision", KeyKind::kInt},
    {u"AngleSnapEnabled", KeyKind::kFlag}, {u"SnapAngle", KeyKind::kReal},
    {u"SuppressUnitsDisplay", KeyKind::kFlag}, {u"ForceInchDisplay", KeyKind::kFlag},
    {u"AreaUnit", KeyKind::kInt},          {u"VolumeUnit", KeyKind::kInt},
};
constexpr int32_t kUnitsKeyCount = static_cast<int32_t>(std::size(kUnitsKeys));

// Linear search with an exact match; -1 means unknown, which SetValue refuses and GetValue answers
// with an empty value.
int32_t FindUnitsKey(const kestor_ustring& key) {
  for (int32_t i = 0; i < kUnitsKeyCount; ++i) {
    if (key == kUnitsKeys[i].key) return i;
  }
  return -1;
}

}  // namespace units_options_detail

namespace uod = units_options_detail;

double InchesPerUnit(int32_t unit) noexcept {
  switch (unit) {
    case 1: return 12.0;
    case 2: return 0.03937007874015748;
    case 3: return 0.39370078740157477;
    case 4: return 39.37007874015748;
    default: return 1.0;
  }
}

// Two decimals in centimetres give 0.01 x 0.3937 = 0.003937 inches, the smallest change such a
// text can show.
double PrecisionStep(int32_t decimals, int32_t unit) noexcept {
  const double step = decimals == 0 ? 1.0 : 1.0 / std::pow(10.0, decimals);
  return step * InchesPerUnit(unit);
}

// --- provider --------------------------------------------------------------------------------------

int32_t CUnitsOptions::GetKeyCount() const { return uod::kUnitsKeyCount; }

kestor_ustring CUnitsOptions::GetKeyAt(int32_t index) const {
  if (index < 0 || index >= uod::kUnitsKeyCount) return {};
  return uod::kUnitsKeys[index].key;
}

// Works in two stages: the value is converted by the key's kind, then stored by the key's index.
// An unknown key or failed conversion returns false before any field changes and without a
// notification.
bool CUnitsOptions::SetValue(const kestor_ustring& key, const CTypedValue& value) {
  const int32_t index = uod::FindUnitsKey(key);
  if (index < 0) return false;
  int32_t number = 0;
  bool flag = false;
  double real = 0.0;
  switch (uod::kUnitsKeys[index].kind) {
    case uod::KeyKind::kInt:
      if (!value.GetInt(number)) return false;
      break;
    case uod::KeyKind::kFlag:
      if (!value.GetBool(flag)) return false;
      break;
    case uod::KeyKind::kReal:
      if (!value.GetDouble(real)) return false;
      break;
  }
  switch (index) {
    case 0: m_lengthPrecision = number; break;
    case 1: m_lengthFormat = number; break;
    case 2: m_lengthUnit = number; break;
    case 3: m_lengthSnapEnabled = flag; break;
    case 4: m_lengthSnapLength = real; break;
    case 5: m_anglePrecision = number; break;
    case 6: m_angleSnapEnabled = flag; break;
    case 7: m_snapAngle = real; break;
    case 8: m_suppressUnitsDisplay = flag; break;
    case 9: m_forceInchDisplay = flag; break;
    case 10: m_areaUnit = number; break;
    case 11: m_volumeUnit = number; break;
    default: return false;
  }
  // Posted after the store, so that a listener reading the option back gets the new value.
  PostChanged(key);
  return true;
}

CTypedValue CUnitsOptions::GetValue(const kestor_ustring& key) const {
  switch (uod::FindUnitsKey(key)) {
    case 0: return CTypedValue(m_lengthPrecision);
    case 1: return CTypedValue(m_lengthFormat);
    case 2: return CTypedValue(m_lengthUnit);
    case 3: return CTypedValue(m_lengthSnapEnabled);
    case 4: return CTypedValue(m_lengthSnapLength);
    case 5: return CTypedValue(m_anglePrecision);
    case 6: return CTypedValue(m_angleSnapEnabled);
    case 7: return CTypedValue(m_snapAngle);
    case 8: return CTypedValue(m_suppressUnitsDisplay);
    case 9: return CTypedValue(m_forceInchDisplay);
    case 10: return CTypedValue(m_areaUnit);
    case 11: return CTypedValue(m_volumeUnit);
    default: return {};
  }
}

// Copies field by field from the provider registered under the same name among the prototypes.
void CUnitsOptions::ResetToDefaults() {
  COptionsManager* prototypes = GetOptionsPrototype();
  if (prototypes == nullptr) return;
  const auto* prototype = dynamic_cast<const CUnitsOptions*>(prototypes->GetProvider(u"UnitsOptions"));
  // A missing provider or one of another type leaves the settings alone, and the prototype has
  // nothing to copy from itself.
  if (prototype == nullptr || prototype == this) return;
  m_lengthPrecision = prototype->m_lengthPrecision;
  m_lengthFormat = prototype->m_lengthFormat;
  m_lengthUnit = prototype->m_lengthUnit;
  m_areaUnit = prototype->m_areaUnit;
  m_volumeUnit = prototype->m_volumeUnit;
  m_suppressUnitsDisplay = prototype->m_suppressUnitsDisplay;
  m_forceInchDisplay = prototype->m_forceInchDisplay;
  // No key reaches this flag, so a reset that went through the keys would miss it.
  m_thirdFormatterFlag = prototype->m_thirdFormatterFlag;
  m_anglePrecision = prototype->m_anglePrecision;
  m_lengthSnapLength = prototype->m_lengthSnapLength;
  m_snapAngle = prototype->m_snapAngle;
  m_lengthSnapEnabled = prototype->m_lengthSnapEnabled;
  m_angleSnapEnabled = prototype->m_angleSnapEnabled;
}

// --- derived values --------------------------------------------------------------------------------

int32_t CUnitsOptions::GetEffectiveLengthUnit() const noexcept {
  // Formats 1 and 2 force inches and feet, whatever unit is stored; the stored unit survives and
  // counts again once the format changes.
  if (m_lengthFormat == 1) return 0;
  if (m_lengthFormat == 2) return 1;
  return m_lengthUnit;
}

int32_t CUnitsOptions::GetEffectiveAreaUnit() const noexcept {
  return m_lengthFormat == 1 || m_lengthFormat == 2 ? 1 : m_areaUnit;
}

int32_t CUnitsOptions::GetEffectiveVolumeUnit() const noexcept {
  return m_lengthFormat == 1 || m_lengthFormat == 2 ? 1 : m_volumeUnit;
}

// Rounds the snap length to whole display steps, so that snapped lengths can be shown exactly. In
// whole millimetres the step is 0.03937 inches; a snap length of 0.0625 is 1.5875 steps,
// floor(1.5875 + 0.99) = 2, and the result is 0.0787 inches, or 2 mm. Adding 0.99 rather than 1
// keeps an exact multiple from moving up a step.
double CUnitsOptions::GetSnapLength() const noexcept {
  const double s = GetDisplayStep();
  if (m_lengthSnapEnabled && s <= m_lengthSnapLength) return std::floor(m_lengthSnapLength / s + 0.99) * s;
  return s;
}

// Hands over the stored units, not the effective ones; the format goes along with them.
void CUnitsOptions::CopyInto(LengthFormatter& formatter) const noexcept {
  formatter.SetPrecision(m_lengthPrecision);
  formatter.SetFormat(m_lengthFormat);
  formatter.SetUnits(m_lengthUnit);
  formatter.SetAreaUnits(m_areaUnit);
  formatter.SetVolumeUnits(m_volumeUnit);
  formatter.SetSuppressUnits(m_suppressUnitsDisplay);
  formatter.SetForceInchDisplay(m_forceInchDisplay);
  formatter.SetShowZeroFraction(m_thirdFormatterFlag != 0);
}

// --- angle texts -----------------------------------------------------------------------------------

kestor_ustring AngleFormatter::FormatDegrees(double degrees) const {
  return kestor::utils::FormatDecimal(degrees, m_precision);
}

kestor_ustring AngleFormatter::FormatRadians(double radians) const { return FormatDegrees(radians * 57.29577951308232); }

bool AngleFormatter::Parse(const kestor_ustring& source, double& radians) const {
  kestor_ustring text = source;
  // FormatDegrees marks a rounded text this way, so its own output can be read back.
  if (!text.IsEmpty() && text[0] == u'~') text.erase(0, 1);
  const std::size_t colon = text.find(u':');
  // A colon in first place has no rise before it, so such a text goes on to the degrees branch.
  if (colon != kestor_ustring::npos && colon > 0) {
    const double rise = kestor::utils::ParseLocaleDouble(kestor_ustring(text.substr(0, colon)));
    const double run = kestor_ustring(text.substr(colon + 1)).ToDouble();
    radians = std::atan2(rise, run);
    return true;
  }
  double degrees = 0.0;
  if (!kestor::utils::ParseDoubleInUserLocale(text.c_str(), degrees)) return false;
  radians = degrees * 0.0174532925199433;
  return true;
}

// --- a model's formatters --------------------------------------------------------------------------

CUnitsOptions* GetModelUnitsOptions(CModelContext* model) {
  // The active model stands in only for a null argument; a model that yields no presentation model
  // gives null.
  IPresentationModel* presentation = model != nullptr ? AsPresentationModel(model) : GetActivePresentationModel();
  return presentation != nullptr ? presentation->GetUnitsOptions() : nullptr;
}

LengthFormatter GetUnitsInfoOf(const CUnitsOptions* options) {
  LengthFormatter formatter;
  if (options != nullptr) options->CopyInto(formatter);
  return formatter;
}

LengthFormatter GetModelUnitsInfo(CModelContext* model) { return GetUnitsInfoOf(GetModelUnitsOptions(model)); }

AngleFormatter GetAngleFormatterOf(const CUnitsOptions* options) {
  return AngleFormatter(options != nullptr ? options->GetAnglePrecision() : 1);
}

AngleFormatter GetModelAngleFormatter(CModelContext* model) { return GetAngleFormatterOf(GetModelUnitsOptions(model)); }
