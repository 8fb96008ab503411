// Layers made through the opened library, and the first checks of the dash-pattern and keyed
// settings families, whose references only a model hands out.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ValueTables.h"

namespace layer_test {

using namespace value_tables;

// Checks layers that are created directly, and the argument checks of functions whose subjects are
// not created here. The fixture supplies a new layer and a string with known text. Name getters
// write into that existing string, and Text reads it back, which shows both what was written and
// whether anything was. A test may release the layer itself, because release sets the reference to
// null and TearDown then leaves it alone.
class LayerTest : public LibrarySuite {
 protected:
  void SetUp() override {
    ASSERT_EQ(create(&layer), kOk);
    // The getters fill an existing string and refuse a null one with PD_ERROR_INVALID_OUTPUT. The
    // known text also lets a test prove that a failed call wrote nothing.
    ASSERT_EQ(PD_VALUE_FUNCTION(PDStringCreateFromUTF8)(&text, "untouched"), kOk);
  }
  void TearDown() override {
    // Releasing a null reference answers PD_ERROR_INVALID_INPUT, so without this condition a test
    // that released the layer would fail here.
    if (layer.ptr != nullptr) {
      EXPECT_EQ(release(&layer), kOk);
    }
    EXPECT_EQ(PD_VALUE_FUNCTION(PDStringRelease)(&text), kOk);
  }
  std::string Text() { return Utf8Of(text); }

  // decltype takes the pointer types from the header's declarations, so the calls below are
  // checked against those signatures.
  decltype(&PDLayerCreate) create = PD_VALUE_FUNCTION(PDLayerCreate);
  decltype(&PDLayerRelease) release = PD_VALUE_FUNCTION(PDLayerRelease);
  decltype(&PDLayerGetName) getName = PD_VALUE_FUNCTION(PDLayerGetName);
  decltype(&PDLayerSetName) setName = PD_VALUE_FUNCTION(PDLayerSetName);
  decltype(&PDLayerGetVisibility) getVisibility = PD_VALUE_FUNCTION(PDLayerGetVisibility);
  decltype(&PDLayerSetVisibility) setVisibility = PD_VALUE_FUNCTION(PDLayerSetVisibility);
  decltype(&PDLayerGetLineStyle) getLineStyle = PD_VALUE_FUNCTION(PDLayerGetLineStyle);

  PDLayerRef layer{nullptr};
  PDStringRef text{nullptr};
};

TEST_F(LayerTest, ANewLayerIsUnnamedVisibleSolidAndHasItsOwnMaterial) {
  ASSERT_EQ(getName(layer, &text), kOk);
  // The string held "untouched" before, so an empty text means the empty name really was written.
  EXPECT_EQ(Text(), "");
  // The flag is compared as a byte, so the library has to store exactly the expected value and not
  // just something nonzero.
  Flag flag = Pattern<Flag>();
  ASSERT_EQ(getVisibility(layer, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kTrue.byte);

  // No dash pattern: 9, and the invalid reference written.
  PDLineStyleRef style{&flag};
  EXPECT_EQ(getLineStyle(layer, &style), PD_ERROR_NO_DATA);
  EXPECT_EQ(style.ptr, nullptr);

  PDMaterialRef material{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDLayerGetMaterial)(layer, &material), kOk);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDEntityGetType)(PD_VALUE_FUNCTION(PDMaterialToEntity)(material)), PDRefType_Material);

  // Going to an entity and back yields the same pointer. Asking for a layer from a material's
  // entity yields null, so the conversion checks the type and does not simply cast.
  const PDEntityRef entity = PD_VALUE_FUNCTION(PDLayerToEntity)(layer);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDEntityGetType)(entity), PDRefType_Layer);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDLayerFromEntity)(entity).ptr, layer.ptr);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDLayerFromEntity)(PD_VALUE_FUNCTION(PDMaterialToEntity)(material)).ptr, nullptr);
}

TEST_F(LayerTest, NameAndVisibilityAreReadBack) {
  // C3 A9 is one two-byte character, which shows that names pass through as UTF-8.
  ASSERT_EQ(setName(layer, "Walls \xC3\xA9"), kOk);
  ASSERT_EQ(getName(layer, &text), kOk);
  EXPECT_EQ(Text(), "Walls \xC3\xA9");
  ASSERT_EQ(setVisibility(layer, false), kOk);
  Flag flag = Pattern<Flag>();
  ASSERT_EQ(getVisibility(layer, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kFalse.byte);
  // The flag still holds false from the read before, so the second read must really write true.
  ASSERT_EQ(setVisibility(layer, true), kOk);
  ASSERT_EQ(getVisibility(layer, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kTrue.byte);

  // Both arguments are bad and the layer is the one reported, so it is checked before the name.
  EXPECT_EQ(setName(PDLayerRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(setName(layer, nullptr), kNullIn);
  PDStringRef invalid{nullptr};
  EXPECT_EQ(getName(layer, &invalid), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(getName(layer, nullptr), kNullOut);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDLayerSetLineStyle)(layer, PDLineStyleRef{nullptr}), PD_ERROR_INVALID_INPUT);
  // Clearing succeeds although this layer has no line style to clear.
  EXPECT_EQ(PD_VALUE_FUNCTION(PDLayerClearLineStyle)(layer), kOk);
}

TEST_F(LayerTest, CreateAndReleaseCheckTheirReferences) {
  EXPECT_EQ(create(nullptr), kNullOut);
  // A copy is passed, so the fixture's own reference stays intact whatever create does with its
  // argument.
  PDLayerRef held = layer;
  EXPECT_EQ(create(&held), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(release(nullptr), kNullIn);
  PDLayerRef invalid{nullptr};
  EXPECT_EQ(release(&invalid), PD_ERROR_INVALID_INPUT);
  ASSERT_EQ(release(&layer), kOk);
  EXPECT_EQ(layer.ptr, nullptr);
}

// Every function of the families that only a model can feed checks its subject first.
TEST_F(LayerTest, ModelOwnedFamiliesCheckTheirSubjectFirst) {
  double number = 0.0;
  size_t count = 0;
  // The array holds the fixture's string, so a name written through it would change what Text
  // returns below.
  PDStringRef strings[1] = {text};
  PDTypedValueRef value{nullptr};
  // A real value leaves the null subject as the one bad argument in the ShadowSetValue call. The
  // fixture does not know this value, so the test releases it at the end.
  ASSERT_EQ(PD_VALUE_FUNCTION(PDTypedValueCreate)(&value), kOk);
  PDLineStyleRef style{nullptr};
  const PDLineStyleRef noStyle{nullptr};
  const PDLineStylesRef noStyles{nullptr};
  const PDRenderingOptionsRef noOptions{nullptr};
  const PDShadowInfoRef noShadow{nullptr};
  // Many calls also pass null outputs, names or values, and the answer must still be the one for
  // the subject. The lambdas capture locals by reference, so they can be called just while this
  // test runs.
  const std::vector<std::pair<const char*, std::function<PDResult()>>> calls = {
      {"LineStyleGetName", [&] { return PD_VALUE_FUNCTION(PDLineStyleGetName)(noStyle, &text); }},
      {"GetLengthMultiplier", [&] { return PD_VALUE_FUNCTION(PDLineStyleGetLengthMultiplier)(noStyle, &number); }},
      {"SetLengthMultiplier", [&] { return PD_VALUE_FUNCTION(PDLineStyleSetLengthMultiplier)(noStyle, 0.0); }},
      {"GetWidthPixels", [&] { return PD_VALUE_FUNCTION(PDLineStyleGetWidthPixels)(noStyle, &number); }},
      {"SetWidthPixels", [&] { return PD_VALUE_FUNCTION(PDLineStyleSetWidthPixels)(noStyle, 0.0); }},
      {"GetNumLineStyles", [&] { return PD_VALUE_FUNCTION(PDLineStylesGetNumLineStyles)(noStyles, nullptr); }},
      {"GetLineStyleNames",
       [&] { return PD_VALUE_FUNCTION(PDLineStylesGetLineStyleNames)(noStyles, 1, nullptr, nullptr); }},
      {"GetLineStyleByName",
       [&] { return PD_VALUE_FUNCTION(PDLineStylesGetLineStyleByName)(noStyles, nullptr, &style); }},
      {"OptionsGetNumKeys", [&] { return PD_VALUE_FUNCTION(PDRenderingOptionsGetNumKeys)(noOptions, nullptr); }},
      {"OptionsGetKeys",
       [&] { return PD_VALUE_FUNCTION(PDRenderingOptionsGetKeys)(noOptions, 1, strings, &count); }},
      {"OptionsGetValue",
       [&] { return PD_VALUE_FUNCTION(PDRenderingOptionsGetValue)(noOptions, nullptr, nullptr); }},
      {"OptionsSetValue",
       [&] { return PD_VALUE_FUNCTION(PDRenderingOptionsSetValue)(noOptions, nullptr, PDTypedValueRef{nullptr}); }},
      {"ShadowGetNumKeys", [&] { return PD_VALUE_FUNCTION(PDShadowInfoGetNumKeys)(noShadow, nullptr); }},
      {"ShadowGetKeys", [&] { return PD_VALUE_FUNCTION(PDShadowInfoGetKeys)(noShadow, 1, strings, &count); }},
      {"ShadowGetValue", [&] { return PD_VALUE_FUNCTION(PDShadowInfoGetValue)(noShadow, "City", &value); }},
      {"ShadowSetValue", [&] { return PD_VALUE_FUNCTION(PDShadowInfoSetValue)(noShadow, "City", value); }},
  };
  for (const auto& [name, call] : calls) EXPECT_EQ(call(), PD_ERROR_INVALID_INPUT) << name;
  // The outputs still have their starting values, so a refused call writes nothing, not even a
  // zero count or a null style over something else.
  EXPECT_EQ(number, 0.0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(style.ptr, nullptr);
  EXPECT_EQ(Text(), "untouched");
  ASSERT_EQ(PD_VALUE_FUNCTION(PDTypedValueRelease)(&value), kOk);
}

}  // namespace layer_test
