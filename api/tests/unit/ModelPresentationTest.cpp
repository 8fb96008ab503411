// The presentation objects a model document holds, through the interface: the display and
// shadow settings by key, the dash patterns, the model's layers, and the cameras and axes that a
// model or a scene owns.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ApiTestSupport.h"
#include "LayerManager.h"
#include "Material.h"
#include "PlandrixModel.h"
#include "PresentationRefs.h"
#include "TypedValue.h"
#include "ViewPage.h"

namespace model_presentation_test {

using kestor::utils::CColor;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;
using plandrix::pdapi::AxesRef;
using plandrix::pdapi::CameraRef;
using plandrix::pdapi::LayerRef;
using plandrix::pdapi::LineStyleRef;
using plandrix::pdapi::LineStylesRef;
using plandrix::pdapi::RenderingOptionsRef;
using plandrix::pdapi::ShadowInfoRef;

// Wraps the address and copies nothing, so the value must be a named variable that outlives the
// handle.
PDTypedValueRef Ref(CTypedValue& value) { return PDTypedValueRef{&value}; }

// "<type> <content>" of a typed value, as a caller reads it.
std::string Describe(CTypedValue& value) {
  // The type is asked through the interface, and so is the vector; the other contents come from
  // the value object itself. One string then holds type and content, so a test can compare both at
  // once and a value of the wrong type fails even if its number is right.
  PDTypedValueType type = PDTypedValueType_Empty;
  EXPECT_EQ(PDTypedValueGetType(Ref(value), &type), PD_ERROR_NONE);
  switch (type) {
    case PDTypedValueType_Empty: return "Empty";
    case PDTypedValueType_Int32: return "Int32 " + std::to_string(value.ToInt());
    case PDTypedValueType_Double: {
      char text[32];
      // %g drops trailing zeros and keeps six significant digits: 20.0 becomes "20", and 359.9999
      // would become "360". Differences smaller than that do not show in the text.
      std::snprintf(text, sizeof text, "%g", value.ToDouble());
      return std::string("Double ") + text;
    }
    case PDTypedValueType_Bool: return value.ToBool() ? "Bool true" : "Bool false";
    case PDTypedValueType_Color: {
      const CColor c = value.ToColor();
      // Written in the order red, green, blue, alpha, which is the order of the expected strings
      // in the tables below.
      return "Color " + std::to_string(c.GetRed()) + "," + std::to_string(c.GetGreen()) + "," +
             std::to_string(c.GetBlue()) + "," + std::to_string(c.GetAlpha());
    }
    case PDTypedValueType_String: {
      kestor_ustring text;
      EXPECT_TRUE(value.GetText(text));
      return "String " + text.ToUtf8();
    }
    case PDTypedValueType_Time: {
      int64_t time = 0;
      EXPECT_TRUE(value.GetTime(time));
      return "Time " + std::to_string(time);
    }
    case PDTypedValueType_Vector3D: {
      PDVector3D v{};
      EXPECT_EQ(PDTypedValueGetVector3d(Ref(value), &v), PD_ERROR_NONE);
      // The components are left out and the length is rounded, so that rounding errors in a
      // computed direction do not matter: 0.9999999 and 1 both give "length 1".
      return "Vector3D length " + std::to_string(std::lround(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z)));
    }
    // A type without a case of its own still gives a distinct text, so a comparison fails with the
    // type's number in the message.
    default: return "type " + std::to_string(type);
  }
}

// Builds an array value from a braced list. The items may differ in type, which the colour rows
// below make use of.
CTypedValue Items(std::vector<CTypedValue> items) { return CTypedValue::FromArray(std::move(items)); }

// Holds one model and the parts of it that the tests reach through the interface. The model is
// made first because the handles are taken from it, and they do not keep it alive. Options() and
// Shadow() turn a read into one string, while Strings() and Texts() pass a list of names out and
// back through the shared array.
class ModelPresentationTest : public api_test::ApiTest {
 protected:
  ModelPresentationTest() : model(std::make_unique<CPlandrixModel>()) {
    options = RenderingOptionsRef(model->GetModelRenderingOptions());
    shadow = ShadowInfoRef(model->GetShadowInfo());
    styles = LineStylesRef(model->GetLineStyleManager());
    // Kept as the object and not as a handle, since tests add layers to it directly. The cast is
    // unchecked and relies on the model's manager being a CLayerManager.
    layers = static_cast<CLayerManager*>(model->GetLayerManager());
    for (kestor_ustring& text : texts) text = u"untouched";
  }

  // Success gives the described value and failure "code " with the number, which no description
  // starts with. A table row can therefore expect either outcome in the same string field.
  std::string Options(const char* key) {
    CTypedValue read;
    const PDResult code = PDRenderingOptionsGetValue(options, key, &Out(read));
    return code == PD_ERROR_NONE ? Describe(read) : "code " + std::to_string(code);
  }
  std::string Shadow(const char* key) {
    CTypedValue read;
    const PDResult code = PDShadowInfoGetValue(shadow, key, &Out(read));
    return code == PD_ERROR_NONE ? Describe(read) : "code " + std::to_string(code);
  }
  // The getters take a pointer to a handle, so the handle needs a place to live; this member is
  // that place. The next call overwrites it, so use the reference at once and do not hold two.
  PDTypedValueRef& Out(CTypedValue& value) {
    out = Ref(value);
    return out;
  }
  // Reads the first n slots, written or not; n may not exceed 64. Asking for one slot more than a
  // call should fill shows whether it went too far.
  std::vector<std::string> Texts(std::size_t n) const {
    std::vector<std::string> read;
    for (std::size_t i = 0; i < n; ++i) read.push_back(texts[i].ToUtf8());
    return read;
  }
  // The handles are copies in a vector, so a test can set one to null and leave the text behind it
  // in place.
  std::vector<PDStringRef> Strings(std::size_t n) {
    std::vector<PDStringRef> refs;
    for (std::size_t i = 0; i < n; ++i) refs.push_back(PDStringRef{&texts[i]});
    return refs;
  }

  std::unique_ptr<CPlandrixModel> model;
  PDRenderingOptionsRef options{nullptr};
  PDShadowInfoRef shadow{nullptr};
  PDLineStylesRef styles{nullptr};
  CLayerManager* layers = nullptr;
  PDTypedValueRef out{nullptr};
  // Large enough for the 61 rendering keys, the longest list asked for here, with slots to spare.
  kestor_ustring texts[64];
};

// --- keyed settings --------------------------------------------------------------------------------

TEST_F(ModelPresentationTest, EveryKeyOfANewModelReadsWithItsType) {
  // Grouped by the type name that Describe() prints. The same table gives the expected type of
  // each key and, flattened and sorted, the expected listing, so a new key has to be entered here
  // and in the total below.
  const std::map<std::string, std::vector<std::string>> optionKeys = {
      {"Int32",
       {"RenderMode", "EdgeDisplayMode", "EdgeColorMode", "EdgeType", "TransparencySort", "LineExtension",
        "SilhouetteWidth", "DepthQueWidth", "LineEndWidth", "GroundTransparency", "SectionCutWidth"}},
      {"Double", {"FogStartDist", "FogEndDist", "InactiveFade", "InstanceFade"}},
      {"Bool",
       {"DrawBackEdges", "SectionCutDrawEdges", "SectionCutFilled", "ModelTransparency", "MaterialTransparency",
        "Texture", "JitterEdges", "DisplayInstanceAxes", "DisplayColorByLayer", "DrawHorizon", "DrawGround",
        "DrawUnderground", "ExtendLines", "DrawSilhouettes", "DrawDepthQue", "DrawLineEnds", "DrawProfilesOnly",
        "DrawHidden", "InactiveHidden", "InstanceHidden", "DisplayWatermarks", "DisplayFog", "FogUseBkColor",
        "HideConstructionGeometry", "ShowViewName", "DisplayDims", "DisplayText", "DisplaySketchAxes",
        "DisplaySectionPlanes", "DisplaySectionCuts"}},
      {"Color",
       {"BackgroundColor", "ForegroundColor", "GroundColor", "SkyColor", "HorizonColor", "HighlightColor",
        "ConstructionColor", "FaceFrontColor", "FaceBackColor", "FogColor", "SectionActiveColor",
        "SectionInactiveColor", "SectionDefaultCutColor", "SectionDefaultFillColor", "BandColor", "LockedColor"}},
  };
  // The three times appear twice: as a Time under the plain name and as an Int32 under the name
  // that ends in _time_t.
  const std::map<std::string, std::vector<std::string>> shadowKeys = {
      {"Bool",
       {"DaylightSavings", "DisplayShadows", "DisplayOnAllFaces", "DisplayOnGroundPlane", "EdgesCastShadows",
        "UseSunForAllShading", "DisplayNorth"}},
      {"Int32", {"Light", "Dark", "ShadowTime_time_t", "SunRise_time_t", "SunSet_time_t", "DayOfYear"}},
      {"Double", {"Longitude", "Latitude", "TZOffset", "NorthAngle"}},
      {"String", {"City", "Country"}},
      {"Time", {"ShadowTime", "SunRise", "SunSet"}},
      {"Vector3D", {"SunDirection"}},
  };
  // Hides which object is asked, so that one loop can check both. The table is held by reference
  // and the functions capture by reference, so an Owner is good only inside this test.
  struct Owner {
    const char* name;
    const std::map<std::string, std::vector<std::string>>& keys;
    std::size_t total;
    std::function<PDResult(size_t*)> count;
    std::function<PDResult(size_t, PDStringRef*, size_t*)> list;
    std::function<std::string(const char*)> read;
  };
  // The totals are written out and not computed, as a check on the tables: 11 + 4 + 30 + 16 = 61
  // for the options and 7 + 6 + 4 + 2 + 3 + 1 = 23 for the shadow settings.
  const Owner owners[] = {
      {"options", optionKeys, 61, [&](size_t* n) { return PDRenderingOptionsGetNumKeys(options, n); },
       [&](size_t len, PDStringRef* keys, size_t* n) { return PDRenderingOptionsGetKeys(options, len, keys, n); },
       [&](const char* key) { return Options(key); }},
      {"shadow", shadowKeys, 23, [&](size_t* n) { return PDShadowInfoGetNumKeys(shadow, n); },
       [&](size_t len, PDStringRef* keys, size_t* n) { return PDShadowInfoGetKeys(shadow, len, keys, n); },
       [&](const char* key) { return Shadow(key); }},
  };
  for (const Owner& owner : owners) {
    SCOPED_TRACE(owner.name);
    size_t count = 0;
    ASSERT_EQ(owner.count(&count), PD_ERROR_NONE);
    EXPECT_EQ(count, owner.total);
    // More slots than either list has keys, so the count that comes back is the true number and
    // not the length of the array.
    std::vector<PDStringRef> refs = Strings(64);
    ASSERT_EQ(owner.list(64, refs.data(), &count), PD_ERROR_NONE);
    // ASSERT, because the count is used next as the number of slots to read.
    ASSERT_EQ(count, owner.total);
    std::vector<std::string> listed = Texts(count);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end())) << "byte order";
    std::vector<std::string> expected;
    for (const auto& [type, keys] : owner.keys) {
      for (const std::string& key : keys) {
        expected.push_back(key);
        // Compares the type name with the space after it, for example the first five characters
        // "Bool ". The content is left open, but "Empty" or "code 9" fails.
        EXPECT_EQ(owner.read(key.c_str()).substr(0, type.size() + 1), type + " ") << key;
      }
    }
    // The names were collected type by type and must be put in the listing's order first.
    // Comparing the whole lists then finds a missing key, an extra one and a double one alike.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
  }
}

TEST_F(ModelPresentationTest, KeysAreListedInByteOrderAndEveryStringIsCheckedFirst) {
  size_t count = 77;
  std::vector<PDStringRef> refs = Strings(30);
  // A list shorter than the 23 keys is no error: it gets the first five, and the count says how
  // many were written, not how many exist. The sixth text must keep its marker.
  ASSERT_EQ(PDShadowInfoGetKeys(shadow, 5, refs.data(), &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 5u);
  // Capitals sort before small letters in byte order, so "DayOfYear" comes before
  // "DaylightSavings": 'O' is less than 'l'.
  EXPECT_EQ(Texts(6), (std::vector<std::string>{"City", "Country", "Dark", "DayOfYear", "DaylightSavings",
                                                "untouched"}));
  ASSERT_EQ(PDShadowInfoGetKeys(shadow, 30, refs.data(), &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 23u);
  // Index 22 is the last of the 23 keys, and the slot after it must be unwritten.
  EXPECT_EQ(texts[22].ToUtf8(), "UseSunForAllShading");
  EXPECT_EQ(texts[23].ToUtf8(), "untouched");

  ASSERT_EQ(PDRenderingOptionsGetKeys(options, 5, refs.data(), &count), PD_ERROR_NONE);
  EXPECT_EQ(Texts(5), (std::vector<std::string>{"BackgroundColor", "BandColor", "ConstructionColor", "DepthQueWidth",
                                                "DisplayColorByLayer"}));

  // A null string among the first len: 4 and nothing written, the count neither.
  for (kestor_ustring& text : texts) text = u"untouched";
  // Slot 3 is the fourth of five. Had the strings been checked while writing, slots 0 to 2 would
  // already hold names when the null one was met.
  refs[3] = PDStringRef{nullptr};
  count = 77;
  EXPECT_EQ(PDShadowInfoGetKeys(shadow, 5, refs.data(), &count), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(Texts(3), (std::vector<std::string>{"untouched", "untouched", "untouched"}));
  // The same array with its null string passes once the length ends before slot 3.
  ASSERT_EQ(PDShadowInfoGetKeys(shadow, 3, refs.data(), &count), PD_ERROR_NONE) << "only the first len count";
  // Length 0 is a valid request that writes a count of 0 and no text.
  EXPECT_EQ(PDShadowInfoGetKeys(shadow, 0, refs.data(), &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(PDShadowInfoGetKeys(shadow, 3, nullptr, &count), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDShadowInfoGetKeys(shadow, 3, refs.data(), nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDShadowInfoGetNumKeys(shadow, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
}

TEST_F(ModelPresentationTest, SettingsAreSetByKeyThroughTheConversionOfTheKeysType) {
  // One write and what it leaves behind. The rows run in order on one model and build on each
  // other: where a write is refused, readBack repeats the value of the last accepted row for that
  // key, so moving a row can change what the rows after it must expect.
  struct Row {
    bool shadowInfo;
    const char* key;
    CTypedValue value;
    PDResult code;
    // Left empty for read-only keys whose value the table does not know; the loop then compares
    // with the value read before the write.
    std::string readBack;
  };
  const PDResult kNone = PD_ERROR_NONE, kNoData = PD_ERROR_NO_DATA;
  // A colour with 5 in red and 0 elsewhere. Packed into an integer it is 5, since red is the
  // lowest byte, and that is what the LineExtension row expects.
  const CColor red = CColor::FromRGBA(5, 0, 0, 0);
  // 4294968296, too large for 32 bits, with 1000 in its low 32 bits. The Time key must keep all of
  // it, while the Int32 key reads 1000.
  const int64_t aboveInt32 = (int64_t{1} << 32) + 1000;
  std::vector<Row> rows;
  // This width is limited to 1 to 20 and not refused: 50 becomes 20. Fractions are cut towards
  // zero, so 3.9 gives 3, and -3.9 gives -3, which is then raised to 1.
  rows.push_back({false, "SectionCutWidth", CTypedValue(int32_t{50}), kNone, "Int32 20"});
  rows.push_back({false, "SectionCutWidth", CTypedValue(3.9), kNone, "Int32 3"});
  rows.push_back({false, "SectionCutWidth", CTypedValue(-3.9), kNone, "Int32 1"});
  rows.push_back({false, "LineExtension", CTypedValue::FromColor(red), kNone, "Int32 5"});
  rows.push_back({false, "LineExtension", CTypedValue(true), kNone, "Int32 1"});
  // Text is not parsed for a number key, not even "7"; a time and an empty value are refused too,
  // and the 1 from the row before stays.
  rows.push_back({false, "LineExtension", CTypedValue::FromUtf8("7"), kNoData, "Int32 1"});
  rows.push_back({false, "LineExtension", CTypedValue::FromTime(7), kNoData, "Int32 1"});
  rows.push_back({false, "LineExtension", CTypedValue(), kNoData, "Int32 1"});
  rows.push_back({false, "FogStartDist", CTypedValue(int32_t{20}), kNone, "Double 20"});
  rows.push_back({false, "FogStartDist", CTypedValue(true), kNone, "Double 1"});
  // A colour converts to an Int32 key but not to a Double key.
  rows.push_back({false, "FogStartDist", CTypedValue::FromColor(red), kNoData, "Double 1"});
  rows.push_back({false, "FogStartDist", CTypedValue::FromUtf8("2"), kNoData, "Double 1"});
  rows.push_back({false, "DrawHorizon", CTypedValue(false), kNone, "Bool false"});
  rows.push_back({false, "DrawHorizon", CTypedValue::FromColor(red), kNoData, "Bool false"});
  // Text is not parsed for a Bool key either: "false" gives true, as does the empty text in the
  // last row. Numbers count as true unless they are zero, so NaN is true.
  rows.push_back({false, "DrawHorizon", CTypedValue::FromUtf8("false"), kNone, "Bool true"});
  rows.push_back({false, "DrawHorizon", CTypedValue(0.0), kNone, "Bool false"});
  rows.push_back({false, "DrawHorizon", CTypedValue(std::nan("")), kNone, "Bool true"});
  // Fractions are scaled by 255 and cut: 0.5 gives 127.5 and so 127. With three items alpha
  // becomes 255; two items are too few.
  rows.push_back({false, "BackgroundColor", Items({CTypedValue(1.0), CTypedValue(0.5), CTypedValue(0.0)}), kNone,
                  "Color 255,127,0,255"});
  rows.push_back({false, "BackgroundColor", Items({CTypedValue(1.0), CTypedValue(0.5)}), kNoData,
                  "Color 255,127,0,255"});
  // The type of each item decides how it is read. Whole numbers are channel values held within 0
  // to 255, so 9 stays, 300 becomes 255 and -4 becomes 0. The float 2.0 is a fraction, 510 after
  // scaling, and ends at 255.
  rows.push_back({false, "BackgroundColor",
                  Items({CTypedValue(uint8_t{9}), CTypedValue(int16_t{300}), CTypedValue(int32_t{-4}),
                         CTypedValue(2.0f)}),
                  kNone, "Color 9,255,0,255"});
  // One text among the items refuses the whole array, and the channels before it are not taken
  // over.
  rows.push_back({false, "BackgroundColor", Items({CTypedValue(1.0), CTypedValue::FromUtf8("1"), CTypedValue(1.0)}),
                  kNoData, "Color 9,255,0,255"});
  // Packed with red in the lowest byte: 0x44, 0x33, 0x22, 0x11 are 68, 51, 34 and 17 for red,
  // green, blue and alpha.
  rows.push_back({false, "BackgroundColor", CTypedValue(int32_t{0x11223344}), kNone, "Color 68,51,34,17"});
  rows.push_back({false, "BackgroundColor", CTypedValue::FromUtf8("RED"), kNone, "Color 255,0,0,255"});
  rows.push_back({false, "BackgroundColor", CTypedValue::FromUtf8("#00ff80"), kNone, "Color 0,255,128,255"});
  rows.push_back({false, "BackgroundColor", CTypedValue::FromUtf8("no colour"), kNoData, "Color 0,255,128,255"});
  // A single double is not a colour, although an integer is.
  rows.push_back({false, "BackgroundColor", CTypedValue(2.0), kNoData, "Color 0,255,128,255"});
  // A stored 0 reads as the system colours; the fog then follows the background.
  rows.push_back({false, "FogColor", CTypedValue(int32_t{0}), kNone, "Color 0,255,128,255"});
  // Background 0 reads as opaque white. The fog still holds 0, so its next row reads white as
  // well, where two rows earlier the same 0 gave the green background of that moment. The
  // foreground's 0 reads as black.
  rows.push_back({false, "BackgroundColor", CTypedValue(int32_t{0}), kNone, "Color 255,255,255,255"});
  rows.push_back({false, "FogColor", CTypedValue(int32_t{0}), kNone, "Color 255,255,255,255"});
  rows.push_back({false, "ForegroundColor", CTypedValue(int32_t{0}), kNone, "Color 0,0,0,255"});
  // The key differs from "RenderMode" in its first letter, so the read after the write fails too,
  // and its error code is the expected text.
  rows.push_back({false, "renderMode", CTypedValue(int32_t{1}), kNoData, "code 9"});
  rows.push_back({true, "Light", CTypedValue(int32_t{50}), kNone, "Int32 50"});
  // Out of range is handled differently here than for the cut width: 150 and -1 report success,
  // yet 50 stays. The Dark row shows that 100 itself is still accepted.
  rows.push_back({true, "Light", CTypedValue(int32_t{150}), kNone, "Int32 50"});
  rows.push_back({true, "Light", CTypedValue(int32_t{-1}), kNone, "Int32 50"});
  rows.push_back({true, "Dark", CTypedValue(int32_t{100}), kNone, "Int32 100"});
  // The text keys take numbers and bools by writing them out, but not arrays.
  rows.push_back({true, "City", CTypedValue(int32_t{42}), kNone, "String 42"});
  rows.push_back({true, "City", CTypedValue(true), kNone, "String true"});
  rows.push_back({true, "City", Items({CTypedValue(1.0)}), kNoData, "String true"});
  rows.push_back({true, "Country", CTypedValue::FromUtf8("Atlantis"), kNone, "String Atlantis"});
  // Both shadow time keys show one stored time, each in its own type. The Time key refuses an
  // integer and the Int32 key refuses text, and neither refusal disturbs the large value.
  rows.push_back({true, "ShadowTime", CTypedValue::FromTime(aboveInt32), kNone, "Time " + std::to_string(aboveInt32)});
  rows.push_back({true, "ShadowTime_time_t", CTypedValue::FromUtf8("5"), kNoData, "Int32 1000"});
  rows.push_back({true, "ShadowTime", CTypedValue(int32_t{5}), kNoData, "Time " + std::to_string(aboveInt32)});
  // Thirty days before the epoch. Written through the Int32 key, it replaces the large time, which
  // the check after the loop reads back through the other key.
  rows.push_back({true, "ShadowTime_time_t", CTypedValue(int32_t{-86400 * 30}), kNone, "Int32 -2592000"});
  // From here to DayOfYear the keys can be read but not set, even with a value of the matching
  // type.
  rows.push_back({true, "SunRise", CTypedValue::FromTime(100), kNoData, ""});
  rows.push_back({true, "SunSet_time_t", CTypedValue(int32_t{100}), kNoData, ""});
  rows.push_back({true, "SunDirection", CTypedValue::FromUnitVector3d({0.0, 0.0, 1.0}), kNoData, "Vector3D length 1"});
  rows.push_back({true, "DayOfYear", CTypedValue(int32_t{3}), kNoData, ""});
  // The key wraps angles where PDLocationSetNorthAngle refuses them: -90 becomes 270. For 359.9999
  // the formatting alone would print 360, so the 0 shows that the angle itself was brought round
  // to 0.
  rows.push_back({true, "NorthAngle", CTypedValue(-90.0), kNone, "Double 270"});
  rows.push_back({true, "NorthAngle", CTypedValue(359.9999), kNone, "Double 0"});
  rows.push_back({true, "DisplayShadows", CTypedValue::FromUtf8(""), kNone, "Bool true"});

  for (Row& row : rows) {
    SCOPED_TRACE(row.key);
    // Read before the write, for the rows that have no fixed expectation.
    const std::string before = row.shadowInfo ? Shadow(row.key) : Options(row.key);
    // A copy taken before the call; afterwards it shows that the conversion worked on something
    // other than the caller's value.
    CTypedValue kept = row.value;
    const PDResult code =
        row.shadowInfo ? PDShadowInfoSetValue(shadow, row.key, Ref(row.value)) : PDRenderingOptionsSetValue(options, row.key, Ref(row.value));
    EXPECT_EQ(code, row.code);
    const std::string after = row.shadowInfo ? Shadow(row.key) : Options(row.key);
    if (row.readBack.empty()) {
      EXPECT_EQ(after, before) << "a read-only key keeps its value";
    } else {
      EXPECT_EQ(after, row.readBack);
    }
    EXPECT_EQ(Describe(row.value), Describe(kept)) << "the caller's value is not changed";
  }
  // The 32-bit time widened with its sign.
  EXPECT_EQ(Shadow("ShadowTime"), "Time -2592000");
}

TEST_F(ModelPresentationTest, KeysMatchExactlyAndAFailedGetLeavesTheValueEmpty) {
  CTypedValue value(int32_t{5});
  // A different case, a space behind, a space in front, a byte that begins a UTF-8 character
  // without finishing it, and no text at all: none may be trimmed, folded or repaired into a
  // match.
  for (const char* key : {"rendermode", "RenderMode ", " RenderMode", "Render\xC3", ""}) {
    // Filled again each time round, so that "Empty" is the work of this read and not left from the
    // one before.
    value = CTypedValue(int32_t{5});
    EXPECT_EQ(PDRenderingOptionsGetValue(options, key, &Out(value)), PD_ERROR_NO_DATA) << key;
    EXPECT_EQ(Describe(value), "Empty") << key;
    EXPECT_EQ(PDRenderingOptionsSetValue(options, key, Ref(value)), PD_ERROR_NO_DATA) << key;
  }
  EXPECT_EQ(Options("RenderMode").substr(0, 6), "Int32 ");

  // Check orders with a real subject.
  PDTypedValueRef invalid{nullptr};
  // Key, then output pointer, then the value behind it. The setters report the same null value
  // handle as an invalid input, the getters as an invalid output.
  EXPECT_EQ(PDRenderingOptionsGetValue(options, nullptr, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDRenderingOptionsGetValue(options, "RenderMode", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDRenderingOptionsGetValue(options, "RenderMode", &invalid), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(PDRenderingOptionsSetValue(options, nullptr, invalid), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDRenderingOptionsSetValue(options, "RenderMode", invalid), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDShadowInfoSetValue(shadow, "City", invalid), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDShadowInfoGetValue(shadow, "City", &invalid), PD_ERROR_INVALID_OUTPUT);
}

TEST_F(ModelPresentationTest, ASceneKeepsSettingsOfItsOwn) {
  auto scene = entity_test::Owned<CViewPage>(new CViewPage);
  // Switched on before the options are fetched; the ASSERT below keeps a null pointer from being
  // wrapped and used.
  scene->SetUseRenderingOptions(true);
  ASSERT_NE(scene->GetRenderingOptions(), nullptr);
  const PDRenderingOptionsRef own = RenderingOptionsRef(scene->GetRenderingOptions());
  CTypedValue width(int32_t{7});
  ASSERT_EQ(PDRenderingOptionsSetValue(own, "SilhouetteWidth", Ref(width)), PD_ERROR_NONE);
  CTypedValue read;
  ASSERT_EQ(PDRenderingOptionsGetValue(own, "SilhouetteWidth", &Out(read)), PD_ERROR_NONE);
  EXPECT_EQ(Describe(read), "Int32 7");
  // If the scene wrote through to the model's object, the 7 would show up here.
  EXPECT_NE(Options("SilhouetteWidth"), "Int32 7") << "the model's settings stay as they were";
}

// --- dash patterns and layers ----------------------------------------------------------------------

TEST_F(ModelPresentationTest, TheModelsDashPatternsAreListedAndFoundByExactName) {
  size_t count = 0;
  ASSERT_EQ(PDLineStylesGetNumLineStyles(styles, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 12u);
  // Three strings more than there are patterns, so that the end of the list can be checked.
  std::vector<PDStringRef> refs = Strings(15);
  ASSERT_EQ(PDLineStylesGetLineStyleNames(styles, 3, refs.data(), &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 3u);
  // The patterns come in the manager's own order and not sorted, unlike the settings keys.
  EXPECT_EQ(Texts(4), (std::vector<std::string>{"Solid Basic", "Short dash", "Dash", "untouched"}));

  // Only the strings that receive a name must be valid.
  refs[13] = PDStringRef{nullptr};
  ASSERT_EQ(PDLineStylesGetLineStyleNames(styles, 15, refs.data(), &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 12u);
  EXPECT_EQ(texts[11].ToUtf8(), "Long-dash double-dash");
  EXPECT_EQ(texts[12].ToUtf8(), "untouched");
  // Slot 1 would receive a name here, so the call fails. Slot 0 still held a name from the calls
  // above and gets its marker back first; otherwise a write before the check would go unnoticed.
  refs[1] = PDStringRef{nullptr};
  texts[0] = u"untouched";
  EXPECT_EQ(PDLineStylesGetLineStyleNames(styles, 3, refs.data(), &count), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(texts[0].ToUtf8(), "untouched") << "nothing written";
  EXPECT_EQ(PDLineStylesGetLineStyleNames(styles, 3, nullptr, &count), PD_ERROR_NULL_POINTER_OUTPUT);

  PDLineStyleRef dash{nullptr};
  ASSERT_EQ(PDLineStylesGetLineStyleByName(styles, "Dash", &dash), PD_ERROR_NONE);
  // The handle must wrap the manager's own pattern, not a copy, so that a change made through it
  // reaches the model.
  EXPECT_EQ(dash.ptr, LineStyleRef(model->GetLineStyleManager()->GetLineStyleByName(u"Dash")).ptr);
  kestor_ustring name;
  PDStringRef nameRef{&name};
  ASSERT_EQ(PDLineStyleGetName(dash, &nameRef), PD_ERROR_NONE);
  EXPECT_EQ(name.ToUtf8(), "Dash");
  PDLineStyleRef other{nullptr};
  EXPECT_EQ(PDLineStylesGetLineStyleByName(styles, "dash", &other), PD_ERROR_NO_DATA);
  EXPECT_EQ(PDLineStylesGetLineStyleByName(styles, "Dash ", &other), PD_ERROR_NO_DATA);
  // Both failed lookups left the handle at its initial null.
  EXPECT_EQ(other.ptr, nullptr);
  EXPECT_EQ(PDLineStylesGetLineStyleByName(styles, nullptr, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDLineStylesGetLineStyleByName(styles, "Dash", nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
}

TEST_F(ModelPresentationTest, DashPatternSettersRefuseValuesOutOfRange) {
  PDLineStyleRef dash{nullptr};
  ASSERT_EQ(PDLineStylesGetLineStyleByName(styles, "Dash", &dash), PD_ERROR_NONE);
  // Pairs a setter with its getter, so that one loop serves both properties.
  struct Case {
    PDResult (*set)(PDLineStyleRef, double);
    PDResult (*get)(PDLineStyleRef, double*);
    double value;
    PDResult code;
  };
  const double nan = std::nan("");
  // The length multiplier must be above 0, so 0.001 passes and 0 does not. The width must be at
  // least 1, and exactly 1 passes. NaN is refused for both.
  const Case cases[] = {
      {PDLineStyleSetLengthMultiplier, PDLineStyleGetLengthMultiplier, 2.5, PD_ERROR_NONE},
      {PDLineStyleSetLengthMultiplier, PDLineStyleGetLengthMultiplier, 0.0, PD_ERROR_OUT_OF_RANGE},
      {PDLineStyleSetLengthMultiplier, PDLineStyleGetLengthMultiplier, -1.0, PD_ERROR_OUT_OF_RANGE},
      {PDLineStyleSetLengthMultiplier, PDLineStyleGetLengthMultiplier, nan, PD_ERROR_OUT_OF_RANGE},
      {PDLineStyleSetLengthMultiplier, PDLineStyleGetLengthMultiplier, 0.001, PD_ERROR_NONE},
      {PDLineStyleSetWidthPixels, PDLineStyleGetWidthPixels, 3.0, PD_ERROR_NONE},
      {PDLineStyleSetWidthPixels, PDLineStyleGetWidthPixels, 0.5, PD_ERROR_OUT_OF_RANGE},
      {PDLineStyleSetWidthPixels, PDLineStyleGetWidthPixels, nan, PD_ERROR_OUT_OF_RANGE},
      {PDLineStyleSetWidthPixels, PDLineStyleGetWidthPixels, 1.0, PD_ERROR_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    double before = 0.0, after = 0.0;
    // Read anew for each case, because a refused value must leave what the last accepted one set:
    // 2.5 stays through the three refusals that follow it.
    ASSERT_EQ(c.get(dash, &before), PD_ERROR_NONE);
    EXPECT_EQ(c.set(dash, c.value), c.code);
    ASSERT_EQ(c.get(dash, &after), PD_ERROR_NONE);
    EXPECT_EQ(after, c.code == PD_ERROR_NONE ? c.value : before);
  }
}

TEST_F(ModelPresentationTest, AFreeLayerTakesAModelsDashPatternAndDropsIt) {
  PDLayerRef free{nullptr};
  // This layer belongs to the caller and to no model, so the test has to release it at the end.
  ASSERT_EQ(PDLayerCreate(&free), PD_ERROR_NONE);
  PDMaterialRef material{nullptr};
  ASSERT_EQ(PDLayerGetMaterial(free, &material), PD_ERROR_NONE);
  // The handle keeps the address of the CEntity base, so the way back goes through that type first
  // and then to the material.
  EXPECT_EQ(static_cast<CMaterial*>(static_cast<CEntity*>(material.ptr))->GetName().ToUtf8(), "Layer");
  PDLineStyleRef dash{nullptr}, read{nullptr};
  ASSERT_EQ(PDLineStylesGetLineStyleByName(styles, "Dash", &dash), PD_ERROR_NONE);
  ASSERT_EQ(PDLayerSetLineStyle(free, dash), PD_ERROR_NONE);
  ASSERT_EQ(PDLayerGetLineStyle(free, &read), PD_ERROR_NONE);
  // The layer refers to the model's pattern itself and gives the same address back.
  EXPECT_EQ(read.ptr, dash.ptr);
  ASSERT_EQ(PDLayerClearLineStyle(free), PD_ERROR_NONE);
  EXPECT_EQ(PDLayerGetLineStyle(free, &read), PD_ERROR_NO_DATA);
  // The handle held the dash pattern before this call, so a failed read sets it to null here and
  // does not leave the old pointer in it.
  EXPECT_EQ(read.ptr, nullptr);
  EXPECT_EQ(PDLayerSetLineStyle(PDLayerRef{nullptr}, dash), PD_ERROR_INVALID_INPUT);
  ASSERT_EQ(PDLayerRelease(&free), PD_ERROR_NONE);
  // Release also clears the caller's handle, so it cannot be used again by mistake.
  EXPECT_EQ(free.ptr, nullptr);
}

TEST_F(ModelPresentationTest, TheModelsLayersAreChangedAsOneUndoStepAndAreNotReleased) {
  PDMaterialRef material{nullptr};
  // A layer of the model: renamed unique among its layers, as one undo step of operation 29.
  CLayer* walls = layers->AddLayer(u"Walls");
  ASSERT_NE(walls, nullptr);
  CUndoManager& undo = *model->GetUndoManager();
  // Taken after the layer was added, so the difference below counts the steps of the setters
  // alone.
  const int32_t steps = undo.GetUndoCount();
  // The name is refused without an error code: the call reports success and the layer gets another
  // name. A caller who needs the real name has to read it back.
  ASSERT_EQ(PDLayerSetName(LayerRef(walls), "Layer0"), PD_ERROR_NONE) << "always 0";
  EXPECT_NE(walls->GetName().ToUtf8(), "Layer0");
  ASSERT_EQ(PDLayerSetVisibility(LayerRef(walls), false), PD_ERROR_NONE);
  EXPECT_TRUE(walls->IsHidden());
  ASSERT_EQ(PDLayerSetName(LayerRef(walls), "Roof"), PD_ERROR_NONE);
  EXPECT_EQ(walls->GetName().ToUtf8(), "Roof");
  EXPECT_EQ(undo.GetLastOperationId(), 29);
  // Two renames and one change of visibility make a single step, so one undo takes back all three.
  EXPECT_EQ(undo.GetUndoCount(), steps + 1) << "calls in a row merge";
  ASSERT_EQ(PDLayerGetMaterial(LayerRef(walls), &material), PD_ERROR_NONE);
  EXPECT_EQ(material.ptr, static_cast<CEntity*>(walls->GetColorMaterial()));

  // The model's layer is not the caller's to release.
  PDLayerRef held = LayerRef(walls);
  EXPECT_EQ(PDLayerRelease(&held), PD_ERROR_INVALID_INPUT);
  // A refused release keeps the handle as it was, where a successful one clears it.
  EXPECT_EQ(held.ptr, LayerRef(walls).ptr);
  EXPECT_TRUE(layers->Contains(walls));
}

// --- cameras and axes that others own ---------------------------------------------------------------

TEST_F(ModelPresentationTest, TheCamerasAndAxesOfAModelOrASceneAreNotReleased) {
  // The model owns this camera and goes on using it, so a release has to be refused and the handle
  // left intact.
  PDCameraRef camera = CameraRef(model->GetCamera());
  EXPECT_EQ(PDCameraRelease(&camera), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(camera.ptr, model->GetCamera());
  auto scene = entity_test::Owned<CViewPage>(new CViewPage);
  PDCameraRef sceneCamera = CameraRef(&scene->GetCamera());
  EXPECT_EQ(PDCameraRelease(&sceneCamera), PD_ERROR_INVALID_INPUT);
  // The scene's camera is still alive and can be changed after the refused release.
  ASSERT_EQ(PDCameraSetDescription(sceneCamera, "kept"), PD_ERROR_NONE);
  EXPECT_EQ(scene->GetCamera().GetDescription().ToUtf8(), "kept");

  // ASSERT, because the pointer is wrapped and used right below.
  ASSERT_NE(model->GetAxes(), nullptr);
  PDAxesRef axes = AxesRef(model->GetAxes());
  EXPECT_EQ(PDAxesRelease(&axes), PD_ERROR_INVALID_INPUT);
  const PDPoint3D origin{1, 2, 3};
  ASSERT_EQ(PDAxesSetOrigin(axes, &origin), PD_ERROR_NONE);
  EXPECT_EQ(model->GetAxes()->GetOrigin().z, 3.0);
}

TEST_F(ModelPresentationTest, PlacingACameraGivesTheOrthographicHeightOfItsProjection) {
  struct Case {
    const char* name;
    bool perspective;
    bool fovIsHeight;
    double aspect;
    double height;
  };
  // The height seen from 10 units away with a field of view of 30 degrees: 2 * 10 * tan(15°),
  // about 5.359. The test does not set the angle, so this relies on 30 degrees being a new
  // camera's own.
  const double h = 2.0 * 10.0 * std::tan(15.0 * M_PI / 180.0);
  // When the angle is measured across, the height is the width divided by the aspect ratio: 5.359
  // / 2 is about 2.679. A ratio of 0 means that the camera follows the view, so nothing is
  // divided. An upright angle gives the height directly, whatever the ratio.
  const Case cases[] = {
      {"perspective", true, true, 0.0, h},
      {"field of view across, ratio 2", true, false, 2.0, h / 2.0},
      {"field of view across, following the view", true, false, 0.0, h},
      {"field of view upright, ratio 2", true, true, 2.0, h},
      {"orthographic keeps its height", false, false, 2.0, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCamera camera;
    camera.SetFovIsHeight(c.fovIsHeight);
    camera.SetAspectRatio(c.aspect);
    // Without perspective the height is a setting and does not follow from the distance, so the
    // 3.0 given here must survive the placing.
    if (!c.perspective) {
      camera.SetPerspective(false);
      camera.SetOrthographicHeight(3.0);
    }
    // Eye and target are 10 apart along z, which is the distance used in h; changing one means
    // changing the other.
    const PDPoint3D eye{0, 0, 10}, target{0, 0, 0};
    const PDVector3D up{0, 1, 0};
    ASSERT_EQ(PDCameraSetOrientation(CameraRef(&camera), &eye, &target, &up), PD_ERROR_NONE);
    EXPECT_NEAR(camera.GetOrthographicHeight(), c.height, 1e-9);
  }
}

}  // namespace model_presentation_test
