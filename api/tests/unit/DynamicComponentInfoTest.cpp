// The parameters of a configurable component: labels, visibility and display values by format
// code, the instance's values first, options and tags, and the unit formats under the user's
// decimal separator before and after PDInitialize (each in a new process, where the separator
// and the unit names are looked up for the first time).
#include "../ChildProcessChecks.h"
#include "ApiTestSupport.h"
#include "Attribute.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "DynamicComponentInfo.h"
#include "PlandrixModel.h"
#include "TypedValue.h"
#include "UnitsOptions.h"

#include <cstdlib>
#include <locale.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace dynamic_component_info_test {

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// Each test fills a small model with attribute dictionaries, reads the component's records back
// through the exported calls and compares them as flat text lines. Placed owns the model; its
// Definition and Instance setters return the fixture, so a whole dictionary chains in one
// expression before Records reads it. The unit tests take the same path through UnitRecords, once
// before and once after PDInitialize, inside a new process because the locale and the library
// state are process-wide. The error checks call the exported functions directly with null and
// occupied references.
CTypedValue Text(const char* text) { return CTypedValue::FromUtf8(text); }

// A model with one definition placed once; the dictionaries are made on demand.
struct Placed {
  // The scope must outlive every step of the setup, so that neither the definition nor its
  // placement is recorded for undo.
  Placed() {
    const UndoRecordingSuspendScope quiet;
    model = std::make_unique<CPlandrixModel>();
    definition = model->CreateDefinitionNamed(u"Configurable");
    instance = definition->CreateInstance();
    model->GetRoot()->AddEntity(instance);
  }
  // The model is reset here and not left to member destruction, which would run after the scope
  // had ended and recording was back on.
  ~Placed() {
    const UndoRecordingSuspendScope quiet;
    model.reset();
  }
  // Finds the entity's dictionary or adds an empty one on the first write. A test that never calls
  // Definition therefore leaves the definition without a dictionary, which the no-data test relies
  // on.
  static CAttributeNamed& DictionaryOf(CEntity& entity) {
    auto* found = dynamic_cast<CAttributeNamed*>(entity.FindAttribute(kClassAttributeNamed, u"dynamic_attributes"));
    if (found == nullptr) {
      found = new CAttributeNamed(kestor_ustring(u"dynamic_attributes"));
      entity.AddAttribute(found);
    }
    return *found;
  }
  Placed& Definition(const char* key, const CTypedValue& value) {
    const UndoRecordingSuspendScope quiet;
    DictionaryOf(*definition).SetValue(kestor_ustring(key), value);
    return *this;
  }
  Placed& Instance(const char* key, const CTypedValue& value) {
    const UndoRecordingSuspendScope quiet;
    DictionaryOf(*instance).SetValue(kestor_ustring(key), value);
    return *this;
  }

  // "name|label|shown|display" of every record, through the exported functions.
  std::vector<std::string> Records() const {
    // EXPECT is used in place of ASSERT because a fatal assertion can't return from a function
    // with a result; the null check below stops the reading when creation failed.
    PDDynamicComponentInfoRef info{nullptr};
    EXPECT_EQ(PDComponentInstanceCreateDCInfo(PDComponentInstanceRef{static_cast<CEntity*>(instance)}, &info),
              PD_ERROR_NONE);
    std::vector<std::string> lines;
    if (info.ptr == nullptr) return lines;
    size_t count = 0;
    EXPECT_EQ(PDDynamicComponentInfoGetNumDCAttributes(info, &count), PD_ERROR_NONE);
    // One slot more than the count: the array has storage even for zero records, and a record too
    // many would show as a copied number that differs from the count.
    std::vector<PDDynamicComponentAttributeRef> attributes(count + 1, PDDynamicComponentAttributeRef{nullptr});
    size_t copied = 0;
    EXPECT_EQ(PDDynamicComponentInfoGetDCAttributes(info, count + 1, attributes.data(), &copied), PD_ERROR_NONE);
    EXPECT_EQ(copied, count);
    for (size_t i = 0; i < copied; ++i) {
      kestor_ustring name, label, display;
      // The references point at the strings on this stack frame, so the calls write straight into
      // name, label and display and nothing has to be released.
      PDStringRef n{&name}, l{&label}, d{&display};
      bool shown = false;
      EXPECT_EQ(PDDynamicComponentAttributeGetName(attributes[i], &n), PD_ERROR_NONE);
      EXPECT_EQ(PDDynamicComponentAttributeGetDisplayName(attributes[i], &l), PD_ERROR_NONE);
      EXPECT_EQ(PDDynamicComponentAttributeGetDisplayValue(attributes[i], &d), PD_ERROR_NONE);
      EXPECT_EQ(PDDynamicComponentAttributeGetVisibility(attributes[i], &shown), PD_ERROR_NONE);
      lines.push_back(name.ToUtf8() + "|" + label.ToUtf8() + "|" + (shown ? "shown" : "hidden") + "|" +
                      display.ToUtf8());
    }
    // Releasing takes the address of the reference and sets it to null. The attribute references
    // are not used after this point, and the lines hold copies of the texts.
    EXPECT_EQ(PDDynamicComponentInfoRelease(&info), PD_ERROR_NONE);
    EXPECT_EQ(info.ptr, nullptr);
    return lines;
  }

  // The model owns the other two; definition and instance are plain pointers that are valid only
  // while it lives.
  std::unique_ptr<CPlandrixModel> model;
  CComponentDefinition* definition = nullptr;
  CComponentInstance* instance = nullptr;
};

using Lines = std::vector<std::string>;

class DynamicComponentInfoTest : public api_test::ApiTest {};

TEST_F(DynamicComponentInfoTest, RecordsFollowTheirMetaKeysWithTheInstancesValuesFirst) {
  Placed placed;
  // The quoted bracket in the title must not end the tag, so name becomes "Door left", while
  // itemcode keeps its tags. The ratio text "12 kg" counts as 12 and shows as 1200%, "abc" counts
  // as 0, and 7.9 as INTEGER is cut to 7. The size "2" on the instance picks the option Large. The
  // plain parameter takes its value from the definition but its access from the instance.
  placed.Definition("name", Text("<b title=\"a>b\">Door</b> left"))
      .Definition("itemcode", Text("<i>x</i>"))
      .Definition("lenx", CTypedValue(30.0))
      .Definition("count", CTypedValue(7.9))
      .Definition("_count_access", Text("TEXTBOX"))
      .Definition("_count_units", Text("INTEGER"))
      .Definition("_count_label", Text("Count"))
      .Definition("_count_formlabel", Text("How many"))
      .Definition("ratio", Text("12 kg"))
      .Definition("_ratio_access", Text("VIEW"))
      .Definition("_ratio_units", Text("PERCENT"))
      .Definition("none", Text("abc"))
      .Definition("_none_access", Text("VIEW"))
      .Definition("_none_units", Text("PERCENT"))
      .Definition("float", CTypedValue(-0.5))
      .Definition("_float_access", Text("VIEW"))
      .Definition("_float_units", Text("FLOAT"))
      .Definition("big", CTypedValue(123456.789))
      .Definition("_big_access", Text("VIEW"))
      .Definition("_big_units", Text("FLOAT"))
      .Definition("flag", CTypedValue(true))
      .Definition("_flag_access", Text("VIEW"))
      .Definition("_flag_units", Text("BOOLEAN"))
      .Definition("bad", Text("words"))
      .Definition("_bad_access", Text("VIEW"))
      .Definition("_bad_units", Text("INTEGER"))
      .Definition("size", Text("1"))
      .Definition("_size_access", Text("LIST"))
      .Definition("_size_options", Text("Small=1&Large=2&Bad&A%2Fb=3&a%2fb=4&&x=y=z"))
      .Definition("secret", Text("s"))
      .Definition("_secret_access", Text("NONE"))
      .Definition("plain", Text("p"))
      .Definition("empty", CTypedValue())
      .Definition("_hidden_meta", Text("x"))
      .Instance("size", Text("2"))
      .Instance("plain", CTypedValue())  // empty on the instance: the definition's value
      .Instance("_plain_access", Text("VIEW"))
      .Instance("_plain_units", Text("upper"))  // no format word: a string
      .Instance("instanceonly", Text("ignored"));
  // Records come sorted by name. The keys empty, instanceonly and _hidden_meta give no record: one
  // has no value, one is missing from the definition and one starts with an underscore. Hidden
  // records keep their label but show no value.
  const Lines want = {
      "bad|bad|shown|",
      "big|big|shown|123456.789",
      "count|How many|shown|7",
      "flag|flag|shown|TRUE",
      "float|float|shown|-0.5",
      "itemcode|ItemCode|shown|<i>x</i>",
      "lenx|LenX|hidden|",
      "name|Name|shown|Door left",
      "none|none|shown|0%",
      "plain|plain|shown|p",
      "ratio|ratio|shown|1200%",
      "secret|secret|hidden|",
      "size|size|shown|Large",
  };
  EXPECT_EQ(placed.Records(), want);
}

TEST_F(DynamicComponentInfoTest, OptionTextsDecodeAndTagsEndAtTheirClosingBracket) {
  using plandrix::pdapi::DecodeDynamicOptionText;
  using plandrix::pdapi::StripDynamicTags;
  // Only upper-case hex digits count: %2F is a slash, but in %2f the f counts as 0, which gives
  // 0x20, a space. Two characters that are no digits give a zero character, and an escape cut
  // short at the end stays as written. The zero characters need the counted constructor, since a
  // plain literal would end at them.
  const std::pair<const char16_t*, std::u16string> decoded[] = {
      {u"A%2Fb", u"A/b"}, {u"a%2fb", u"a b"}, {u"%41%4", u"A%4"}, {u"%%%", std::u16string(1, u'\0')}, {u"%zz!", std::u16string(1, u'\0') + u"!"},
  };
  for (const auto& [text, want] : decoded) EXPECT_EQ(DecodeDynamicOptionText(text), want) << kestor_ustring(text).ToUtf8();
  // A bracket inside quotes doesn't close the tag, an unclosed tag drops the rest of the text, and
  // a closing bracket with no opening one is kept.
  const std::pair<const char16_t*, const char16_t*> stripped[] = {
      {u"a<b>c</b>d", u"acd"}, {u"<a href=\"x>y\">t</a>", u"t"}, {u"keep<open", u"keep"}, {u"1 > 0", u"1 > 0"},
  };
  for (const auto& [text, want] : stripped) EXPECT_EQ(StripDynamicTags(text), want) << kestor_ustring(text).ToUtf8();
}

TEST_F(DynamicComponentInfoTest, ADictionaryOnTheInstanceAloneGivesNoData) {
  Placed placed;
  placed.Instance("width", CTypedValue(1.0));
  const PDComponentInstanceRef instance{static_cast<CEntity*>(placed.instance)};
  PDDynamicComponentInfoRef info{nullptr};
  EXPECT_EQ(PDComponentInstanceCreateDCInfo(instance, &info), PD_ERROR_NO_DATA);
  EXPECT_EQ(info.ptr, nullptr);
  // The checks and their order.
  EXPECT_EQ(PDComponentInstanceCreateDCInfo(PDComponentInstanceRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  // The call before this one passes null for both arguments and gets the input error, so the
  // instance is checked ahead of the output pointer.
  EXPECT_EQ(PDComponentInstanceCreateDCInfo(instance, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  // Any non-null pointer will do here: the call must refuse to overwrite an occupied reference.
  PDDynamicComponentInfoRef held{&info};
  EXPECT_EQ(PDComponentInstanceCreateDCInfo(instance, &held), PD_ERROR_OVERWRITE_VALID);
  size_t count = 0;
  EXPECT_EQ(PDDynamicComponentInfoGetNumDCAttributes(PDDynamicComponentInfoRef{nullptr}, &count), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDDynamicComponentInfoGetDCAttributes(PDDynamicComponentInfoRef{nullptr}, 0, nullptr, nullptr),
            PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDDynamicComponentInfoRelease(nullptr), PD_ERROR_NULL_POINTER_INPUT);
  // The failed creation left info null, so a pointer to an empty reference gives a different error
  // from the null pointer above.
  EXPECT_EQ(PDDynamicComponentInfoRelease(&info), PD_ERROR_INVALID_INPUT);
  kestor_ustring text;
  PDStringRef string{&text};
  PDStringRef invalid{nullptr};
  bool shown = false;
  EXPECT_EQ(PDDynamicComponentAttributeGetName(PDDynamicComponentAttributeRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  // The reference points at a size_t, not at an attribute, so this works only because the output
  // is checked before the attribute is read. The next call relies on the same order.
  EXPECT_EQ(PDDynamicComponentAttributeGetDisplayValue(PDDynamicComponentAttributeRef{&count}, &invalid),
            PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(PDDynamicComponentAttributeGetDisplayName(PDDynamicComponentAttributeRef{&count}, nullptr),
            PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDDynamicComponentAttributeGetVisibility(PDDynamicComponentAttributeRef{nullptr}, &shown), PD_ERROR_INVALID_INPUT);
  (void)string;
}

// Width 24 (inches) in centimetres, DEFAULT in feet, and the money, weight and degree formats.
Lines UnitRecords() {
  Placed placed;
  placed.Definition("lenx", CTypedValue(2.0))
      .Definition("Width", CTypedValue(24.0))
      .Definition("_Width_access", Text("TEXTBOX"))
      .Definition("_Width_units", Text("CENTIMETERS"))
      .Definition("depth", CTypedValue(24.0))
      .Definition("_depth_access", Text("VIEW"))
      .Definition("_depth_units", Text("DEFAULT"))
      .Definition("mm", CTypedValue(1.5))
      .Definition("_mm_access", Text("VIEW"))
      .Definition("_mm_units", Text("MILLIMETERS"))
      .Definition("price", CTypedValue(1234.5))
      .Definition("_price_access", Text("VIEW"))
      .Definition("_price_units", Text("EUROS"))
      .Definition("weight", CTypedValue(2.0))
      .Definition("_weight_access", Text("VIEW"))
      .Definition("_weight_units", Text("KILOGRAMS"))
      .Definition("angle", CTypedValue(22.5))
      .Definition("_angle_access", Text("VIEW"))
      .Definition("_angle_units", Text("DEGREES"))
      .Definition("ratio", CTypedValue(0.125))
      .Definition("_ratio_access", Text("VIEW"))
      .Definition("_ratio_units", Text("PERCENT"));
  // DEFAULT follows this model setting, so it must be in place before the records are read; with
  // it the depth of 24 inches shows as 2'.
  EXPECT_TRUE(placed.model->GetUnitsOptions()->SetValue(u"LengthUnit", CTypedValue(int32_t{1})));
  return placed.Records();
}

void CheckUnitsUnder(const char* locale, char separator) {
  // This has to come before the first use of the library in the process, because the separator is
  // looked up once. LC_ALL outranks the other locale variables, and the last argument replaces an
  // inherited value.
  setenv("LC_ALL", locale, 1);
  const std::string s(1, separator);
  // Lengths are stored in inches: 24 * 2.54 = 60.96 and 1.5 * 25.4 = 38.1. The weight is in
  // pounds: 2 * 0.45359 = 0.9072 to four places. The price has no thousands separator, and the
  // percentage keeps its point under either locale.
  const Lines before = {
      "Width|Width|shown|60" + s + "96 Centimeters",
      "angle|angle|shown|22" + s + "5\u00B0",
      "depth|depth|shown|2'",
      "lenx|LenX|hidden|",
      "mm|mm|shown|38" + s + "1 Millimeters",
      "price|price|shown|\u20AC1234" + s + "50",
      "ratio|ratio|shown|12.5%",
      "weight|weight|shown|0" + s + "9072 kg",
  };
  EXPECT_EQ(UnitRecords(), before);
  // Only the unit names change from here on; the separator stays as it was.
  PDInitialize();
  Lines after = before;
  // The positions rely on the sorted order, in which upper case comes first: Width is 0 and mm is
  // 4.
  after[0] = "Width|Width|shown|60" + s + "96 cm";
  after[4] = "mm|mm|shown|38" + s + "1 mm";
  EXPECT_EQ(UnitRecords(), after);
  PDTerminate();
}

// Builds a locale object only to see whether that succeeds; the current locale of the process is
// not touched.
bool IsLocaleInstalled(const char* name) {
  locale_t locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;
  freelocale(locale);
  return true;
}

TEST_F(DynamicComponentInfoTest, UnitFormatsUnderTheCLocale) {
  // A process of its own keeps the environment change, the initialised library and the separator
  // found first away from the other tests.
  PD_CHECK_IN_NEW_PROCESS([] { CheckUnitsUnder("C", '.'); });
}

TEST_F(DynamicComponentInfoTest, UnitFormatsUnderACommaDecimalLocale) {
  if (!IsLocaleInstalled("de_DE.UTF-8")) GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup makes it)";
  PD_CHECK_IN_NEW_PROCESS([] { CheckUnitsUnder("de_DE.UTF-8", ','); });
}

}  // namespace dynamic_component_info_test
