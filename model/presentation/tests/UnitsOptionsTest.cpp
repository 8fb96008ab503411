/*
 * Checks the units settings: a store with named keys whose values go in as typed values and come
 * out through typed getters. From precision, format and unit it derives the effective units, the
 * display step and the snap length, with lengths in inches. Further tests cover the angle
 * formatter and parser, and the functions that pick a model's settings, the active model's or the
 * built-in ones. Stored defaults live in a prototype shared by the options objects, so the test
 * that uses it destroys it before and after storing.
 */
#include "OptionsManager.h"
#include "PresentationTestSupport.h"
#include "ScopedEnvironment.h"
#include "UnitsOptions.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale.h>
#include <string>
#include <vector>

namespace {

using namespace presentation_test;
using kestor::utils::CTypedValue;
using kestor::utils::LengthFormatter;

// Sets three keys and leaves the rest at their defaults, so snapping stays on with a snap length
// of 0.0625.
CUnitsOptions Units(int32_t precision, int32_t format, int32_t unit) {
  CUnitsOptions units;
  units.SetValue(u"LengthPrecision", CTypedValue(precision));
  units.SetValue(u"LengthFormat", CTypedValue(format));
  units.SetValue(u"LengthUnit", CTypedValue(unit));
  return units;
}

using UnitsOptionsTest = EntityTest;

TEST_F(UnitsOptionsTest, KeysInIndexOrderWithDefaults) {
  CUnitsOptions units;
  const std::vector<std::string> expected{"LengthPrecision",  "LengthFormat",     "LengthUnit",
                                          "LengthSnapEnabled", "LengthSnapLength", "AnglePrecision",
                                          "AngleSnapEnabled", "SnapAngle",        "SuppressUnitsDisplay",
                                          "ForceInchDisplay", "AreaUnit",         "VolumeUnit"};
  ASSERT_EQ(units.GetKeyCount(), 12);
  // The order is part of the contract, since keys are reached by index as well as by name.
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(units.GetKeyAt(i).ToUtf8(), expected[static_cast<std::size_t>(i)]);
  // One past the last index gives an empty key, not a failure.
  EXPECT_TRUE(units.GetKeyAt(12).IsEmpty());
  EXPECT_EQ(units.GetValue(u"LengthPrecision").ToInt(), 4);
  EXPECT_EQ(units.GetValue(u"LengthFormat").ToInt(), 1);
  EXPECT_DOUBLE_EQ(units.GetValue(u"SnapAngle").ToDouble(), 15.0);
  EXPECT_EQ(units.GetValue(u"LengthSnapEnabled").GetType(), CTypedValue::kBool);
  // Key names are case-sensitive, and an unknown one reads as an empty value.
  EXPECT_EQ(units.GetValue(u"lengthprecision").GetType(), CTypedValue::kEmpty);
  EXPECT_EQ(units.GetName().ToUtf8(), "UnitsOptions");
}

TEST_F(UnitsOptionsTest, SetsConvertAndPostEvenWhenUnchanged) {
  CUnitsOptions units;
  int posts = 0;
  class Counter final : public kestor::IObserver {
   public:
    explicit Counter(int& n) : m_n(n) { CNotificationCenter::Instance().AddObserver(kOptionProviderChangedNotification, this); }
    Counter(const Counter&) = delete;
    Counter& operator=(const Counter&) = delete;
    ~Counter() override { CNotificationCenter::Instance().RemoveObserver(this); }
    void OnNotification(const char*, void*) override { ++m_n; }

   private:
    // Refers to the test's own count, which is declared first and so outlives the observer.
    int& m_n;
  } counter(posts);
  // 4.7 becomes 4, which is already the default, yet this set still posts.
  EXPECT_TRUE(units.SetValue(u"LengthPrecision", CTypedValue(4.7)));  // truncated
  EXPECT_EQ(units.GetLengthPrecision(), 4);
  EXPECT_TRUE(units.SetValue(u"LengthSnapLength", CTypedValue(int32_t{2})));
  EXPECT_TRUE(units.SetValue(u"LengthUnit", CTypedValue(int32_t{-9})));  // no range check
  // Text that is no number and a key that does not exist are both refused.
  EXPECT_FALSE(units.SetValue(u"SnapAngle", CTypedValue::FromUtf8("x")));
  EXPECT_FALSE(units.SetValue(u"Nothing", CTypedValue(int32_t{1})));
  // Three accepted sets, three posts; the two refused ones stay silent.
  EXPECT_EQ(posts, 3);
  EXPECT_DOUBLE_EQ(units.GetLengthSnapLength(), 2.0);
  EXPECT_EQ(units.GetLengthUnit(), -9);
  EXPECT_DOUBLE_EQ(units.GetInchesPerUnit(), 1.0);  // format 1 shows inches whatever the unit
}

TEST_F(UnitsOptionsTest, EffectiveUnitsStepsAndSnapping) {
  struct Case {
    int32_t precision, format, unit;
    int32_t effectiveLength, effectiveArea;
    double step;
  };
  // The step is one unit of the last shown decimal, in inches. Format 1 counts in inches whatever
  // the unit; format 2 uses unit 1, where 0.01 is 0.12 inches. Formats 0 and 3 keep the chosen
  // unit: two decimals of unit 4, the metre, give 0.3937, and no decimals of unit 2 give one
  // millimetre, 0.03937. Area and volume give 1 for formats 1 and 2 and 0 in the other rows.
  const Case cases[] = {
      {4, 1, 3, 0, 1, 0.0001},
      {2, 2, 4, 1, 1, 0.12},
      {2, 0, 4, 4, 0, 0.3937007874015748},
      {0, 3, 2, 2, 0, 0.03937007874015748},
      {1, 0, 7, 7, 0, 0.1},  // an unknown unit counts as inches
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.precision) + "/" + std::to_string(c.format) + "/" + std::to_string(c.unit));
    const CUnitsOptions units = Units(c.precision, c.format, c.unit);
    EXPECT_EQ(units.GetEffectiveLengthUnit(), c.effectiveLength);
    EXPECT_EQ(units.GetEffectiveAreaUnit(), c.effectiveArea);
    EXPECT_EQ(units.GetEffectiveVolumeUnit(), c.effectiveArea);
    EXPECT_DOUBLE_EQ(units.GetDisplayStep(), c.step);
  }
  // The default step is 0.0001, and 0.0625 is exactly 625 steps, so the snap length stays as it
  // is.
  EXPECT_DOUBLE_EQ(CUnitsOptions().GetSnapLength(), 0.0625);
  // With a step of 0.01 the snap length is 6.25 steps. It goes up to 7 steps, so a snapped length
  // can be shown without rounding.
  EXPECT_DOUBLE_EQ(Units(2, 0, 0).GetSnapLength(), 0.07);
  CUnitsOptions off = Units(2, 0, 0);
  off.SetValue(u"LengthSnapEnabled", CTypedValue(false));
  // With snapping off, the display step itself is the result.
  EXPECT_DOUBLE_EQ(off.GetSnapLength(), 0.01);
  CUnitsOptions coarse = Units(0, 0, 4);  // a step of one metre is above the snap length
  EXPECT_DOUBLE_EQ(coarse.GetSnapLength(), 39.37007874015748);
}

TEST_F(UnitsOptionsTest, AngleTexts) {
  // The default is one decimal.
  const AngleFormatter formatter;
  EXPECT_EQ(formatter.FormatDegrees(12.5).ToUtf8(), "12.5");
  // The tilde marks a value that the shown decimals do not give exactly: 12.54 is cut to 12.5,
  // while 12.5 above needs no mark.
  EXPECT_EQ(formatter.FormatDegrees(12.54).ToUtf8(), "~ 12.5");
  // Trailing zeros are kept, and the tiny error of the conversion from radians does not bring up
  // the tilde.
  EXPECT_EQ(AngleFormatter(2).FormatRadians(std::atan2(1.0, 1.0)).ToUtf8(), "45.00");
  struct Case {
    const char16_t* text;
    bool ok;
    double radians;
  };
  // Parse takes back its own output, so a leading tilde is skipped with or without a space. A
  // colon makes a slope, rise to run: 1:12 is atan2(1, 12). A slope without a rise, plain words
  // and empty text fail.
  const Case cases[] = {
      {u"~12.5", true, 12.5 * 0.0174532925199433},
      {u"~ 12.5", true, 12.5 * 0.0174532925199433},
      {u"1:12", true, std::atan2(1.0, 12.0)},
      {u"~-1:1", true, std::atan2(-1.0, 1.0)},
      {u":12", false, 0.0},
      {u"abc", false, 0.0},
      {u"", false, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kestor::utils::kestor_ustring(c.text).ToUtf8());
    double radians = -1.0;
    EXPECT_EQ(formatter.Parse(c.text, radians), c.ok);
    // The angle is compared after a success only; nothing is promised about it after a failure.
    if (c.ok) {
      EXPECT_DOUBLE_EQ(radians, c.radians);
    }
  }
}

TEST_F(UnitsOptionsTest, AngleParsingFollowsTheUserLocale) {
  // Created only to learn whether the system has this locale, and freed at once. Without it the
  // test is skipped, because the decimal comma could not be recognized.
  locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  if (german == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed";
  freelocale(german);
  // Named, so that it lives to the end of the test and the setting covers both parses below.
  const kestor::testing::ScopedVariable pinned("LC_ALL", "de_DE.UTF-8");
  double radians = 0.0;
  ASSERT_TRUE(AngleFormatter().Parse(u"12,5", radians));
  EXPECT_DOUBLE_EQ(radians, 12.5 * 0.0174532925199433);
  // The run of a slope is always read with the point.
  ASSERT_TRUE(AngleFormatter().Parse(u"1:2.5", radians));
  EXPECT_DOUBLE_EQ(radians, std::atan2(1.0, 2.5));
}

TEST_F(UnitsOptionsTest, ModelFormattersFallBackToTheActiveModelThenToDefaults) {
  // Must run before a model becomes active, because it shows the built-in values.
  const LengthFormatter defaults = GetModelUnitsInfo();
  EXPECT_EQ(defaults.GetPrecision(), 4);
  EXPECT_EQ(defaults.GetFormat(), 1);
  EXPECT_EQ(defaults.GetUnits(), 0);
  EXPECT_EQ(GetModelAngleFormatter().GetPrecision(), 1);

  CUnitsOptions activeUnits = Units(2, 0, 4);
  activeUnits.SetValue(u"AreaUnit", CTypedValue(int32_t{3}));
  activeUnits.SetValue(u"ForceInchDisplay", CTypedValue(true));
  activeUnits.SetValue(u"AnglePrecision", CTypedValue(int32_t{3}));
  // This flag has no key of its own; it comes out below as the formatter's zero-fraction setting.
  activeUnits.SetThirdFormatterFlag(1);
  ActivePresentationModel active;
  // The model holds a plain pointer, so the options are declared before it and outlive it.
  active.unitsOptions = &activeUnits;
  const LengthFormatter fromActive = GetModelUnitsInfo();
  EXPECT_EQ(fromActive.GetPrecision(), 2);
  EXPECT_EQ(fromActive.GetFormat(), 0);
  EXPECT_EQ(fromActive.GetUnits(), 4);
  EXPECT_EQ(fromActive.GetAreaUnits(), 3);
  EXPECT_TRUE(fromActive.GetForceInchDisplay());
  EXPECT_TRUE(fromActive.GetShowZeroFraction());
  EXPECT_EQ(GetModelAngleFormatter().GetPrecision(), 3);

  CUnitsOptions otherUnits = Units(1, 3, 0);
  PresentationTestModel other;
  other.unitsOptions = &otherUnits;
  // A model passed in wins over the active one, whose format is 0.
  EXPECT_EQ(GetModelUnitsInfo(&other).GetFormat(), 3);
  PresentationTestModel withoutUnits;
  // A given model without units gets the built-in 4 and not the active model's 2; the same holds
  // for angles, 1 and not 3.
  EXPECT_EQ(GetModelUnitsInfo(&withoutUnits).GetPrecision(), 4);
  EXPECT_EQ(GetModelAngleFormatter(&withoutUnits).GetPrecision(), 1);
}

TEST_F(UnitsOptionsTest, DefaultsGoThroughThePrototype) {
  // The prototype outlives single objects, so values stored earlier in the same process have to go
  // first.
  DestroyOptionsPrototype();
  CUnitsOptions units = Units(1, 0, 3);
  units.SetThirdFormatterFlag(1);
  EXPECT_TRUE(units.StoreAsDefaults());
  CUnitsOptions fresh;
  // A different object picks up the stored values, which shows that they travel through the
  // prototype.
  fresh.ResetToDefaults();
  EXPECT_EQ(fresh.GetLengthPrecision(), 1);
  EXPECT_EQ(fresh.GetLengthUnit(), 3);
  EXPECT_EQ(fresh.GetThirdFormatterFlag(), 0);  // no key: not stored as a default
  DestroyOptionsPrototype();
  fresh.ResetToDefaults();
  // With the prototype gone, the stored precision of 1 is forgotten and the built-in 4 returns.
  EXPECT_EQ(fresh.GetLengthPrecision(), 4);
}

}  // namespace
