// Length formatters through the opened library: settings and their ranges, the texts and their
// parsing, and the unit names before and after PDInitialize, once under the "C" locale and once
// under a locale whose decimal separator is a comma (the texts are the same).
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <locale.h>
#include <string>
#include <utility>

#include "ChildProcessChecks.h"

#include "ValueTables.h"

namespace length_formatter_test {

using namespace value_tables;
using loaded_library::LoadedLibrary;

// The functions of one freshly loaded library: loading it again starts its process-wide unit
// names afresh.
struct Api {
  // Must stay the first member: members are initialised in the order they are declared, and each
  // pointer below is looked up in this library. For the same reason it is destroyed last.
  LoadedLibrary library;
  // Hands the pointer on after recording a failure if it is null. ADD_FAILURE does not stop the
  // test, so all missing names are reported together. A fatal assertion could not be used here, as
  // it returns void.
  template <class F>
  F* Need(F* f, const char* name) {
    if (f == nullptr) ADD_FAILURE() << "not exported: " << name;
    return f;
  }
// The member's type comes from the header's declaration, and #name turns the function's name into
// the text for the failure message.
#define PD_LENGTH_API(member, name) decltype(&name) member = Need(PD_FUNCTION(library, name), #name)
  PD_LENGTH_API(create, PDLengthFormatterCreate);
  PD_LENGTH_API(release, PDLengthFormatterRelease);
  PD_LENGTH_API(getPrecision, PDLengthFormatterGetPrecision);
  PD_LENGTH_API(setPrecision, PDLengthFormatterSetPrecision);
  PD_LENGTH_API(getFormat, PDLengthFormatterGetFormat);
  PD_LENGTH_API(setFormat, PDLengthFormatterSetFormat);
  PD_LENGTH_API(getUnits, PDLengthFormatterGetUnits);
  PD_LENGTH_API(setUnits, PDLengthFormatterSetUnits);
  PD_LENGTH_API(getAreaUnits, PDLengthFormatterGetAreaUnits);
  PD_LENGTH_API(setAreaUnits, PDLengthFormatterSetAreaUnits);
  PD_LENGTH_API(getVolumeUnits, PDLengthFormatterGetVolumeUnits);
  PD_LENGTH_API(setVolumeUnits, PDLengthFormatterSetVolumeUnits);
  PD_LENGTH_API(getSuppress, PDLengthFormatterGetSuppressUnits);
  PD_LENGTH_API(setSuppress, PDLengthFormatterSetSuppressUnits);
  PD_LENGTH_API(getForceInch, PDLengthFormatterGetForceInchDisplay);
  PD_LENGTH_API(setForceInch, PDLengthFormatterSetForceInchDisplay);
  PD_LENGTH_API(lengthText, PDLengthFormatterGetLengthString);
  PD_LENGTH_API(areaText, PDLengthFormatterGetAreaString);
  PD_LENGTH_API(volumeText, PDLengthFormatterGetVolumeString);
  PD_LENGTH_API(parse, PDLengthFormatterParseString);
  PD_LENGTH_API(stringCreate, PDStringCreateFromUTF8);
  PD_LENGTH_API(stringSet, PDStringSetUTF8);
  PD_LENGTH_API(stringGet, PDStringGetUTF8);
  PD_LENGTH_API(stringRelease, PDStringRelease);
  PD_LENGTH_API(initialize, PDInitialize);
  PD_LENGTH_API(terminate, PDTerminate);
#undef PD_LENGTH_API

  // Reads at most 128 bytes, so a longer text would come back cut. The returned count sets the
  // length, so no terminator is needed.
  std::string Utf8(PDStringRef string) {
    char buffer[128];
    size_t count = 0;
    EXPECT_EQ(stringGet(string, sizeof buffer, buffer, &count), kOk);
    return std::string(buffer, count);
  }
};

// RTLD_NOLOAD gives a handle only if the library is already in the process and does not load it
// otherwise.
bool IsLoaded() {
  void* handle = dlopen(PD_API_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
  // A successful dlopen adds a reference even with RTLD_NOLOAD. Without this dlclose the question
  // itself would keep the library loaded.
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// The process's locale and LC_ALL set to one name for the lifetime of the guard, then put back.
class LocaleGuard {
 public:
  // Saves both old values before changing either one. They are copied into strings because the
  // pointers from getenv and setlocale may no longer be valid after setenv or the next setlocale.
  explicit LocaleGuard(const char* name) {
    const char* previous = std::getenv("LC_ALL");
    m_hadVariable = previous != nullptr;
    if (m_hadVariable) m_variable = previous;
    m_locale = setlocale(LC_ALL, nullptr);
    // The variable is changed along with the locale, so code that takes its locale from the
    // environment gets the same name.
    setenv("LC_ALL", name, 1);
    // setlocale returns null for a locale that is not installed and leaves the current one in
    // force. IsSet passes that on, since a constructor cannot return it.
    m_set = setlocale(LC_ALL, name) != nullptr;
  }
  ~LocaleGuard() {
    // A variable that was not set is removed again, which is not the same as setting it to an
    // empty text.
    if (m_hadVariable) {
      setenv("LC_ALL", m_variable.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    setlocale(LC_ALL, m_locale.c_str());
  }
  // A copy would restore the old locale a second time, perhaps while another guard is in force.
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;
  bool IsSet() const noexcept { return m_set; }

 private:
  bool m_hadVariable = false;
  bool m_set = false;
  std::string m_variable;
  std::string m_locale;
};

// Builds a separate locale object and frees it again, so the question does not touch the locale of
// the process.
bool IsLocaleInstalled(const char* name) {
  locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  freelocale(locale);
  return true;
}

// Must run before the checks that change settings. The outputs start at values that are no valid
// answer, so a getter that writes nothing cannot pass.
void CheckDefaults(Api& api, PDLengthFormatterRef f) {
  size_t precision = 0;
  int number = -1;
  Flag flag{0x5A};
  EXPECT_EQ(api.getPrecision(f, &precision), kOk);
  EXPECT_EQ(precision, 4u);
  EXPECT_EQ(api.getFormat(f, &number), kOk);
  EXPECT_EQ(number, 1);
  for (auto get : {api.getUnits, api.getAreaUnits, api.getVolumeUnits}) {
    // Reset for each getter, as the 0 read from the one before would otherwise satisfy the check.
    number = -1;
    EXPECT_EQ(get(f, &number), kOk);
    EXPECT_EQ(number, 0);
  }
  for (auto get : {api.getSuppress, api.getForceInch}) {
    flag.byte = 0x5A;
    EXPECT_EQ(get(f, AsBool(&flag)), kOk);
    EXPECT_EQ(flag.byte, 0);
  }
}

// Each enumerated setting: its range accepted and read back, values around it refused with 8
// and the setting kept.
void CheckRanges(Api& api, PDLengthFormatterRef f) {
  // The accepted values run from 0 to last: format has 0 to 3, the three unit settings 0 to 4.
  struct Setting {
    const char* name;
    PDResult (*set)(PDLengthFormatterRef, int);
    PDResult (*get)(PDLengthFormatterRef, int*);
    int last;
  };
  const Setting settings[] = {{"format", api.setFormat, api.getFormat, 3},
                              {"units", api.setUnits, api.getUnits, 4},
                              {"area units", api.setAreaUnits, api.getAreaUnits, 4},
                              {"volume units", api.setVolumeUnits, api.getVolumeUnits, 4}};
  for (const Setting& s : settings) {
    SCOPED_TRACE(s.name);
    // Counting upward leaves last as the stored value, which is what the refused values below are
    // compared with.
    for (int value = 0; value <= s.last; ++value) {
      EXPECT_EQ(s.set(f, value), kOk);
      int got = -1;
      EXPECT_EQ(s.get(f, &got), kOk);
      EXPECT_EQ(got, value);
    }
    // The nearest value on either side and the two extremes of int. For format these are -1, 4,
    // INT_MIN and INT_MAX.
    for (int refused : {-1, s.last + 1, INT_MIN, INT_MAX}) {
      EXPECT_EQ(s.set(f, refused), kRange) << refused;
      int got = -1;
      EXPECT_EQ(s.get(f, &got), kOk);
      EXPECT_EQ(got, s.last) << "a refused value keeps the setting";
    }
    // Returns the setting to its default of 0. Format is the exception with a default of 1, so it
    // is set once more after the loop.
    EXPECT_EQ(s.set(f, 0), kOk);
  }
  EXPECT_EQ(api.setFormat(f, 1), kOk);

  // The precision keeps the low 32 bits as a signed number; a negative one reads as 0.
  struct Precision {
    size_t set;
    size_t read;
  };
  // 0x80000000 has the sign bit of a 32-bit number and SIZE_MAX has low bits that mean -1, so both
  // read as 0. For 2^32 + 3 the upper part is dropped and 3 remains.
  const Precision precisions[] = {{0, 0}, {7, 7}, {2000, 2000}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x80000000u, 0},
                                  {SIZE_MAX, 0}, {(size_t{1} << 32) | 3, 3}};
  for (const Precision& p : precisions) {
    EXPECT_EQ(api.setPrecision(f, p.set), kOk);
    size_t read = 12345;
    EXPECT_EQ(api.getPrecision(f, &read), kOk);
    EXPECT_EQ(read, p.read) << p.set;
  }
  EXPECT_EQ(api.setPrecision(f, 4), kOk);

  for (auto [set, get] : {std::pair{api.setSuppress, api.getSuppress}, std::pair{api.setForceInch, api.getForceInch}}) {
    // true comes first, so both switches end up off, as they were by default.
    for (bool value : {true, false}) {
      Flag flag{0x5A};
      EXPECT_EQ(set(f, value), kOk);
      EXPECT_EQ(get(f, AsBool(&flag)), kOk);
      EXPECT_EQ(flag.byte, value ? 1 : 0);
    }
  }
}

// Lengths are in inches. plain is the text with the strip argument false, stripped the text with
// it true.
struct TextCase {
  int format;
  size_t precision;
  int unit;
  bool suppress;
  bool forceInch;
  double length;
  const char* plain;
  const char* stripped;
};

void CheckTexts(Api& api, PDLengthFormatterRef f) {
  // A leading "~" marks a text that is not exact: 71.99 rounds to 72 inches and shows as "~ 6'",
  // and -1 inch is -2.54 cm and shows as "~ -2.5 cm". Stripping removes the "~" but keeps the
  // space after it, and drops trailing zeros, so "25.40 mm" becomes "25.4 mm". Forcing inches
  // turns "5'" into "5' 0\"".
  const TextCase cases[] = {
      {1, 4, 0, false, false, 66.5, "5' 6 1/2\"", "5' 6 1/2\""},
      {1, 4, 0, false, false, 71.99, "~ 6'", " 6'"},
      {1, 4, 0, false, false, 60.0, "5'", "5'"},
      {1, 4, 0, false, true, 60.0, "5' 0\"", "5' 0\""},
      {0, 2, 2, false, false, 1.0, "25.40 mm", "25.4 mm"},
      {0, 2, 2, true, false, 1.0, "25.40", "25.4"},
      {0, 2, 2, false, false, 5.503 / 25.4, "~ 5.50 mm", " 5.5 mm"},
      {0, 4, 0, false, false, 12.0, "12.0000\"", "12\""},
      {0, 1, 3, false, false, -1.0, "~ -2.5 cm", " -2.5 cm"},
      {0, 3, 4, false, false, 1000.0, "25.400 m", "25.4 m"},
      {0, 2, 1, false, false, 18.0, "1.50'", "1.5'"},
      {2, 2, 0, false, false, 18.0, "1.50'", "1.5'"},
      {3, 4, 0, false, false, 66.5, "66 1/2\"", "66 1/2\""},
  };
  PDStringRef text{nullptr};
  ASSERT_EQ(api.stringCreate(&text, "unset"), kOk);
  for (const TextCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " precision " << c.precision << " unit " << c.unit
                                    << " length " << c.length);
    // Every setting that shapes the text is set for each case, so no case depends on the one
    // before it.
    ASSERT_EQ(api.setFormat(f, c.format), kOk);
    ASSERT_EQ(api.setPrecision(f, c.precision), kOk);
    ASSERT_EQ(api.setUnits(f, c.unit), kOk);
    ASSERT_EQ(api.setSuppress(f, c.suppress), kOk);
    ASSERT_EQ(api.setForceInch(f, c.forceInch), kOk);
    EXPECT_EQ(api.lengthText(f, c.length, false, &text), kOk);
    EXPECT_EQ(api.Utf8(text), c.plain);
    EXPECT_EQ(api.lengthText(f, c.length, true, &text), kOk);
    EXPECT_EQ(api.Utf8(text), c.stripped);
  }

  // Parsing in the settings of the last case, then in others.
  struct ParseCase {
    int format;
    int unit;
    const char* text;
    PDResult code;
    double inches;
  };
  // "1.5' 6\"" is 18 + 6 = 24, and a leading minus covers feet and inches together: -(60 + 6) =
  // -66. A unit in the text wins over the settings, as 12.5cm does under format 1. A bare number
  // takes the set unit, so 25.4 in millimetres is 1 inch, and in format 2 it counts as feet: 5.5 *
  // 12 = 66. Empty text is 0, while a zero denominator, two whole numbers or a space after the
  // unit is refused.
  const ParseCase parses[] = {
      {1, 0, "5' 6 1/2\"", kOk, 66.5},
      {1, 0, "~ -5' 6\"", kOk, -66.0},
      {1, 0, "1.5' 6\"", kOk, 24.0},
      {1, 0, "12.5cm", kOk, 12.5 / 2.54},
      {0, 2, "25.4", kOk, 1.0},
      {0, 3, "2 1/2", kOk, 2.5 / 2.54},
      {2, 0, "5.5", kOk, 66.0},
      {1, 0, "", kOk, 0.0},
      {0, 2, "25,4", kArgument, 0.0},  // a comma is no decimal separator here
      {1, 0, "abc", kArgument, 0.0},
      {1, 0, "3/0", kArgument, 0.0},
      {1, 0, "5 6", kArgument, 0.0},
      {1, 0, "12cm ", kArgument, 0.0},
  };
  for (const ParseCase& c : parses) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(api.setFormat(f, c.format), kOk);
    ASSERT_EQ(api.setUnits(f, c.unit), kOk);
    ASSERT_EQ(api.stringSet(text, c.text), kOk);
    // A value that none of the cases expects, so a failed parse can be shown to leave the output
    // alone.
    double inches = -12345.0;
    EXPECT_EQ(api.parse(f, text, &inches), c.code);
    if (c.code == kOk) {
      // Dividing by 2.54 is not exact in binary, hence the small tolerance.
      EXPECT_NEAR(inches, c.inches, 1e-12);
    } else {
      EXPECT_EQ(inches, -12345.0) << "a failed parse writes nothing";
    }
  }
  EXPECT_EQ(api.stringRelease(&text), kOk);
}

// value is in square inches, or in cubic inches when volume is true. unit goes to the area or the
// volume setting accordingly.
struct AreaCase {
  int format;
  int unit;
  bool volume;
  double value;
  const char* longName;
  const char* shortName;
};

// The texts of the unit names the process holds: the long ones first, the short ones after
// PDInitialize.
void CheckAreasAroundInitialize(Api& api, PDLengthFormatterRef f) {
  // In format 1 an area of 100 stays in inches, while 150 becomes 150 / 144 = 1.0417 square feet.
  // Format 2 shows feet even for small areas, 72 / 144 = 0.5, and format 3 keeps 288 in inches.
  // The metric rows multiply the expected number by the inches in one unit, so 2.5 * 1550.0031
  // square inches must read 2.5.
  const AreaCase cases[] = {
      {1, 0, false, 100.0, "100 Inches\u00B2", "100 in\u00B2"},
      {1, 0, false, 150.0, "1.0417 Feet\u00B2", "1.0417 ft\u00B2"},
      {1, 0, true, 3.0 * 1728.0, "3 Feet\u00B3", "3 ft\u00B3"},
      {2, 0, false, 72.0, "0.5 Feet\u00B2", "0.5 ft\u00B2"},
      {3, 0, false, 288.0, "288 Inches\u00B2", "288 in\u00B2"},
      {0, 4, false, 2.5 * 1550.0031000062002, "2.5 Meters\u00B2", "2.5 m\u00B2"},
      {0, 2, true, 6.102374409473229e-5 * 1.5, "1.5 Millimeters\u00B3", "1.5 mm\u00B3"},
      {0, 3, false, 0.15500031000062 * 20.0, "20 Centimeters\u00B2", "20 cm\u00B2"},
  };
  PDStringRef text{nullptr};
  ASSERT_EQ(api.stringCreate(&text, "unset"), kOk);
  ASSERT_EQ(api.setPrecision(f, 4), kOk);
  // The long names have to be checked first: PDInitialize switches the names for the whole
  // process, and PDTerminate does not switch them back.
  for (bool initialized : {false, true}) {
    if (initialized) api.initialize();
    for (const AreaCase& c : cases) {
      SCOPED_TRACE(initialized ? c.shortName : c.longName);
      ASSERT_EQ(api.setFormat(f, c.format), kOk);
      // The conditional picks one of two functions of the same type, so areas and volumes share
      // the loop.
      ASSERT_EQ((c.volume ? api.setVolumeUnits : api.setAreaUnits)(f, c.unit), kOk);
      EXPECT_EQ((c.volume ? api.volumeText : api.areaText)(f, c.value, &text), kOk);
      EXPECT_EQ(api.Utf8(text), initialized ? c.shortName : c.longName);
    }
  }
  api.terminate();
  // The last case left format 0 and area unit 3 behind. Format 1 is enough to get square inches
  // again, since it does not follow the area unit.
  ASSERT_EQ(api.setFormat(f, 1), kOk);
  EXPECT_EQ(api.areaText(f, 100.0, &text), kOk);
  EXPECT_EQ(api.Utf8(text), "100 in\u00B2") << "PDTerminate keeps the short names";
  EXPECT_EQ(api.stringRelease(&text), kOk);
}

// All of it on the first load of the library in a process of its own, so that PDInitialize
// has not run yet and no test before it has kept the library loaded.
void CheckFormatterUnder(const char* locale) {
  // If the library were already loaded, an earlier PDInitialize could have left the short names
  // and the long ones could no longer be checked.
  ASSERT_FALSE(IsLoaded()) << "nothing holds the library yet";
  // Declared before api, so the library is loaded with the locale already in force and is let go
  // before the old locale returns.
  LocaleGuard guard(locale);
  ASSERT_TRUE(guard.IsSet()) << locale;
  Api api;
  ASSERT_NE(api.library.Handle(), nullptr) << dlerror();
  PDLengthFormatterRef f{nullptr};
  ASSERT_EQ(api.create(&f), kOk);
  {
    // The order of the four blocks matters: defaults need an untouched formatter, and the areas
    // come last because their PDInitialize cannot be undone. The braces end each trace with its
    // block.
    SCOPED_TRACE("defaults");
    CheckDefaults(api, f);
  }
  {
    SCOPED_TRACE("ranges");
    CheckRanges(api, f);
  }
  {
    SCOPED_TRACE("texts");
    CheckTexts(api, f);
  }
  {
    SCOPED_TRACE("areas and volumes");
    CheckAreasAroundInitialize(api, f);
  }
  EXPECT_EQ(api.release(&f), kOk);
}

// The "threadsafe" death-test style runs the test again in a new program.
void CheckInNewProcess(const char* locale) { PD_CHECK_IN_NEW_PROCESS([&] { CheckFormatterUnder(locale); }); }

// The "C" locale exists everywhere, so this test needs no check for an installed locale.
TEST(LengthFormatterTest, UnderTheCLocale) { CheckInNewProcess("C"); }

// A host that runs under (or switches to) a locale with a decimal comma gets the same texts.
TEST(LengthFormatterTest, UnderACommaDecimalLocale) {
  // Asked before the new process starts. There, a missing locale would fail the guard's assertion
  // where a skip is wanted.
  if (!IsLocaleInstalled("de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup makes it)";
  CheckInNewProcess("de_DE.UTF-8");
}

// Runs in the current process, unlike the two tests above, as nothing here depends on which unit
// names are in force.
TEST(LengthFormatterTest, ChecksAndTheirOrder) {
  Api api;
  PDLengthFormatterRef invalid{nullptr};
  PDLengthFormatterRef f{nullptr};
  EXPECT_EQ(api.create(nullptr), kNullOut);
  ASSERT_EQ(api.create(&f), kOk);
  // The copy allows the check that a refused create leaves the held reference as it was.
  PDLengthFormatterRef kept = f;
  EXPECT_EQ(api.create(&f), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(f.ptr, kept.ptr);

  int number = 7;
  bool flag = false;
  // With a null formatter and a null output the formatter is reported, so it is checked first. The
  // calls below confirm this for the other getters.
  EXPECT_EQ(api.getPrecision(invalid, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.getPrecision(f, nullptr), kNullOut);
  EXPECT_EQ(api.getFormat(invalid, &number), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.getFormat(f, nullptr), kNullOut);
  for (auto get : {api.getUnits, api.getAreaUnits, api.getVolumeUnits}) {
    EXPECT_EQ(get(invalid, nullptr), PD_ERROR_INVALID_INPUT);
    EXPECT_EQ(get(f, nullptr), kNullOut);
  }
  for (auto get : {api.getSuppress, api.getForceInch}) {
    EXPECT_EQ(get(invalid, &flag), PD_ERROR_INVALID_INPUT);
    EXPECT_EQ(get(f, nullptr), kNullOut);
  }
  // The subject before the range.
  EXPECT_EQ(api.setFormat(invalid, 9), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.setUnits(invalid, 9), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.setPrecision(invalid, 1), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.setSuppress(invalid, true), PD_ERROR_INVALID_INPUT);
  // The refused getFormat call above was given this address and must not have written to it.
  EXPECT_EQ(number, 7);

  // Texts: formatter 2, address 3, string 4; an invalid string stays invalid.
  PDStringRef text{nullptr};
  EXPECT_EQ(api.lengthText(invalid, 1.0, false, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.lengthText(f, 1.0, false, nullptr), kNullOut);
  EXPECT_EQ(api.lengthText(f, 1.0, true, &text), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(api.areaText(f, 1.0, &text), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(api.volumeText(f, 1.0, &text), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(api.areaText(invalid, 1.0, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.volumeText(f, 1.0, nullptr), kNullOut);
  EXPECT_EQ(text.ptr, nullptr) << "nothing was made";

  // Parsing: formatter or text 2, then the output 3.
  ASSERT_EQ(api.stringCreate(&text, "5'"), kOk);
  double length = 0.0;
  EXPECT_EQ(api.parse(invalid, text, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.parse(f, PDStringRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.parse(f, text, nullptr), kNullOut);
  EXPECT_EQ(api.parse(f, text, &length), kOk);
  EXPECT_EQ(length, 60.0);
  EXPECT_EQ(api.stringRelease(&text), kOk);

  // Lengths no display can show still give a text.
  ASSERT_EQ(api.stringCreate(&text, ""), kOk);
  // The large precision together with 1e300 asks for very long texts. Just the result codes are
  // checked, in all four formats, and not what the texts say.
  ASSERT_EQ(api.setPrecision(f, 2000), kOk);
  for (int format = 0; format <= 3; ++format) {
    ASSERT_EQ(api.setFormat(f, format), kOk);
    for (double value : {1e300, -kInf, kNaN}) {
      EXPECT_EQ(api.lengthText(f, value, false, &text), kOk);
      EXPECT_EQ(api.lengthText(f, value, true, &text), kOk);
      EXPECT_EQ(api.areaText(f, value, &text), kOk);
    }
  }
  EXPECT_EQ(api.stringRelease(&text), kOk);

  EXPECT_EQ(api.release(nullptr), kNullIn);
  // Release sets the reference to null, so a second release is refused as invalid input and does
  // not reach the freed formatter.
  EXPECT_EQ(api.release(&f), kOk);
  EXPECT_EQ(f.ptr, nullptr);
  EXPECT_EQ(api.release(&f), PD_ERROR_INVALID_INPUT);
}

}  // namespace length_formatter_test
