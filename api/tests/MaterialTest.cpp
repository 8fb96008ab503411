// Materials made through the opened library: defaults, the setters read back through the getters,
// the checks, and names inside a model.
#include <cmath>
#include <cstring>
#include <string>

#include "ValueTables.h"

namespace material_test {

using namespace value_tables;

// Every test runs against a freshly made material and a reusable string held by the fixture. Each
// library function becomes a fixture member named after it with a trailing underscore, typed by
// its header declaration, so a test calls it like a plain function. Tests set a value, read it
// back and compare, starting their outputs from values no correct call would leave. A material
// handed to a model is no longer the fixture's to release, so such a test has to clear the member
// itself.
#define PD_MATERIAL_TEST_FN(name) decltype(&name) name##_ = PD_VALUE_FUNCTION(name)

class MaterialTest : public LibrarySuite {
 protected:
  // The name getters write into an existing string and refuse a null one, so the string is made
  // here. Its starting text makes a getter that writes nothing show up in the comparison.
  void SetUp() override {
    ASSERT_EQ(PDMaterialCreate_(&material), kOk);
    ASSERT_EQ(PD_VALUE_FUNCTION(PDStringCreateFromUTF8)(&text, "untouched"), kOk);
  }
  // A null material means the test gave it away, as the model test does. Releasing a null or
  // model-owned material would return an error and fail here.
  void TearDown() override {
    if (material.ptr != nullptr) {
      EXPECT_EQ(PDMaterialRelease_(&material), kOk);
    }
    EXPECT_EQ(PD_VALUE_FUNCTION(PDStringRelease)(&text), kOk);
  }
  std::string Text() { return Utf8Of(text); }
  double Opacity() {
    // NaN equals nothing, so a getter that reports success without writing fails the caller's
    // comparison.
    double alpha = kNaN;
    EXPECT_EQ(PDMaterialGetOpacity_(material, &alpha), kOk);
    return alpha;
  }
  bool UseOpacity() {
    // The result is examined as a raw byte, so a value other than the two accepted ones is caught
    // instead of being read as a bool.
    Flag flag = Pattern<Flag>();
    EXPECT_EQ(PDMaterialGetUseOpacity_(material, AsBool(&flag)), kOk);
    EXPECT_TRUE(flag.byte == kTrue.byte || flag.byte == kFalse.byte);
    return flag.byte == kTrue.byte;
  }

  // These are initialised when the fixture object is constructed, which googletest does anew for
  // each test, so they are ready before SetUp calls them.
  PD_MATERIAL_TEST_FN(PDMaterialCreate);
  PD_MATERIAL_TEST_FN(PDMaterialRelease);
  PD_MATERIAL_TEST_FN(PDMaterialSetName);
  PD_MATERIAL_TEST_FN(PDMaterialGetName);
  PD_MATERIAL_TEST_FN(PDMaterialGetNameLegacyBehavior);
  PD_MATERIAL_TEST_FN(PDMaterialSetColor);
  PD_MATERIAL_TEST_FN(PDMaterialGetColor);
  PD_MATERIAL_TEST_FN(PDMaterialGetTexture);
  PD_MATERIAL_TEST_FN(PDMaterialSetTexture);
  PD_MATERIAL_TEST_FN(PDMaterialGetOpacity);
  PD_MATERIAL_TEST_FN(PDMaterialSetOpacity);
  PD_MATERIAL_TEST_FN(PDMaterialGetUseOpacity);
  PD_MATERIAL_TEST_FN(PDMaterialSetUseOpacity);
  PD_MATERIAL_TEST_FN(PDMaterialGetType);
  PD_MATERIAL_TEST_FN(PDMaterialSetType);
  PD_MATERIAL_TEST_FN(PDMaterialGetColorizeType);
  PD_MATERIAL_TEST_FN(PDMaterialSetColorizeType);
  PD_MATERIAL_TEST_FN(PDMaterialGetColorizeDeltas);
  PD_MATERIAL_TEST_FN(PDMaterialIsDrawnTransparent);
  PD_MATERIAL_TEST_FN(PDMaterialGetOwnerType);

  // It has to start null, because the create function refuses a reference that already holds a
  // material.
  PDMaterialRef material{nullptr};
  PDStringRef text{nullptr};
};

TEST_F(MaterialTest, ANewMaterialHasTheDefaults) {
  ASSERT_EQ(PDMaterialGetName_(material, &text), kOk);
  EXPECT_EQ(Text(), "<auto>");
  PDColor color = Pattern<PDColor>();
  const PDColor pattern = Pattern<PDColor>();
  // With no colour set the getter must leave the output as it was, which the byte comparison with
  // an identical pattern checks.
  EXPECT_EQ(PDMaterialGetColor_(material, &color), PD_ERROR_NO_DATA);
  EXPECT_EQ(std::memcmp(&color, &pattern, sizeof color), 0);
  EXPECT_EQ(Opacity(), 1.0);
  EXPECT_FALSE(UseOpacity());
  PDTextureRef texture{nullptr};
  EXPECT_EQ(PDMaterialGetTexture_(material, &texture), PD_ERROR_NO_DATA);
  int32_t type = -1, colorize = -1, owner = -1;
  ASSERT_EQ(PDMaterialGetType_(material, &type), kOk);
  ASSERT_EQ(PDMaterialGetColorizeType_(material, &colorize), kOk);
  ASSERT_EQ(PDMaterialGetOwnerType_(material, &owner), kOk);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(colorize, 0);
  EXPECT_EQ(owner, 0);
  Flag transparent = Pattern<Flag>();
  ASSERT_EQ(PDMaterialIsDrawnTransparent_(material, AsBool(&transparent)), kOk);
  EXPECT_EQ(transparent.byte, kFalse.byte);
  // A solid colour has no deltas: nothing written, still 0.
  double hue = kNaN, saturation = kNaN, lightness = kNaN;
  EXPECT_EQ(PDMaterialGetColorizeDeltas_(material, &hue, &saturation, &lightness), kOk);
  EXPECT_TRUE(std::isnan(hue) && std::isnan(saturation) && std::isnan(lightness));
}

TEST_F(MaterialTest, ColourAndOpacityFollowEachOther) {
  const PDColor half{10, 20, 30, 128};
  ASSERT_EQ(PDMaterialSetColor_(material, &half), kOk);
  // Setting a colour also sets the opacity from its alpha, 128 / 255 or about 0.502, and an alpha
  // below 255 switches the opacity on.
  EXPECT_DOUBLE_EQ(Opacity(), 128.0 / 255.0);
  EXPECT_TRUE(UseOpacity());
  PDColor color{};
  ASSERT_EQ(PDMaterialGetColor_(material, &color), kOk);
  EXPECT_EQ(color.red, 10);
  EXPECT_EQ(color.green, 20);
  EXPECT_EQ(color.blue, 30);
  EXPECT_EQ(color.alpha, 128);
  Flag transparent = Pattern<Flag>();
  ASSERT_EQ(PDMaterialIsDrawnTransparent_(material, AsBool(&transparent)), kOk);
  EXPECT_EQ(transparent.byte, kTrue.byte);

  // The opacity drives the alpha read back; an opaque colour then switches it off but keeps it.
  ASSERT_EQ(PDMaterialSetOpacity_(material, 0.5), kOk);
  // The earlier opacity of about 0.502 would give alpha 128 as well, so this read alone does not
  // tell the two apart. The 0.5 read further down does.
  ASSERT_EQ(PDMaterialGetColor_(material, &color), kOk);
  EXPECT_EQ(color.alpha, 128);  // floor(0.5 * 255 + 0.5)
  const PDColor opaque{10, 20, 30, 255};
  ASSERT_EQ(PDMaterialSetColor_(material, &opaque), kOk);
  // While the opacity is switched off the getter answers 1.0 and not the stored 0.5, which comes
  // back once the switch is on again.
  EXPECT_EQ(Opacity(), 1.0);
  EXPECT_FALSE(UseOpacity());
  ASSERT_EQ(PDMaterialSetUseOpacity_(material, true), kOk);
  EXPECT_EQ(Opacity(), 0.5);

  ASSERT_EQ(PDMaterialSetOpacity_(material, 1.0), kOk);
  EXPECT_FALSE(UseOpacity());
  // The values lie just above the range, below it, and outside any ordering: NaN fails both bound
  // comparisons, so a check that only looks for too small or too large would let it through.
  for (double bad : {1.0000001, -0.1, kNaN}) {
    EXPECT_EQ(PDMaterialSetOpacity_(material, bad), kRange) << bad;
  }
  ASSERT_EQ(PDMaterialSetOpacity_(material, 0.25), kOk);
  EXPECT_EQ(Opacity(), 0.25);
  EXPECT_TRUE(UseOpacity());
}

TEST_F(MaterialTest, TypesAndColorizeTypes) {
  struct Row {
    // One material goes through the rows in order, so a value that is ignored or refused must read
    // back as the row before left it: 7 after 1 still reads 1, and -1 after 0 still reads 0.
    int32_t set;
    PDResult code;
    int32_t read;
  };
  // 7 is ignored with success; the colorize type refuses anything but 0 and 1.
  for (const Row& row : {Row{1, kOk, 1}, Row{7, kOk, 1}, Row{2, kOk, 2}, Row{0, kOk, 0}, Row{-1, kOk, 0}}) {
    EXPECT_EQ(PDMaterialSetType_(material, row.set), row.code) << row.set;
    // No row expects -5, so an output left unwritten cannot pass.
    int32_t type = -5;
    ASSERT_EQ(PDMaterialGetType_(material, &type), kOk);
    EXPECT_EQ(type, row.read) << row.set;
  }
  for (const Row& row : {Row{1, kOk, 1}, Row{2, kArgument, 1}, Row{0, kOk, 0}, Row{-1, kArgument, 0}}) {
    EXPECT_EQ(PDMaterialSetColorizeType_(material, row.set), row.code) << row.set;
    int32_t type = -5;
    ASSERT_EQ(PDMaterialGetColorizeType_(material, &type), kOk);
    EXPECT_EQ(type, row.read) << row.set;
  }
}

TEST_F(MaterialTest, NamesAndTheLegacyBrackets) {
  struct Row {
    const char* name;
    const char* shown;
    const char* legacy;
  };
  // Only a pair of brackets around the name is dropped. "[]" becomes an empty string, while a lone
  // "[" stays, since one character cannot be both ends. The last row holds a two-byte UTF-8
  // character that must come through unchanged.
  for (const Row& row : {Row{"[Brick]", "[Brick]", "Brick"}, Row{"[]", "[]", ""}, Row{"[", "[", "["},
                         Row{"*3", "*3", "*3"}, Row{"Stone \xC3\xA9", "Stone \xC3\xA9", "Stone \xC3\xA9"}}) {
    ASSERT_EQ(PDMaterialSetName_(material, row.name), kOk);
    ASSERT_EQ(PDMaterialGetName_(material, &text), kOk);
    EXPECT_EQ(Text(), row.shown);
    ASSERT_EQ(PDMaterialGetNameLegacyBehavior_(material, &text), kOk);
    EXPECT_EQ(Text(), row.legacy);
  }
}

TEST_F(MaterialTest, ChecksComeInTheirOrder) {
  const PDMaterialRef none{nullptr};
  EXPECT_EQ(PDMaterialSetName_(none, nullptr), kNullIn);  // the name before the material
  EXPECT_EQ(PDMaterialSetName_(none, "x"), PD_ERROR_INVALID_INPUT);
  // Both arguments are bad here, and the material is reported first, the reverse of the name
  // setter.
  EXPECT_EQ(PDMaterialSetColor_(none, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDMaterialSetColor_(material, nullptr), kNullIn);
  EXPECT_EQ(PDMaterialGetColor_(material, nullptr), kNullOut);
  EXPECT_EQ(PDMaterialGetName_(material, nullptr), kNullOut);
  PDStringRef invalid{nullptr};
  // The pointer is good but the string reference behind it is null, which has its own code, apart
  // from a null pointer.
  EXPECT_EQ(PDMaterialGetName_(material, &invalid), PD_ERROR_INVALID_OUTPUT);
  double value = 0.0;
  EXPECT_EQ(PDMaterialGetColorizeDeltas_(material, &value, nullptr, &value), kNullOut);
  EXPECT_EQ(PDMaterialSetTexture_(material, PDTextureRef{nullptr}), PD_ERROR_INVALID_INPUT);
  // The opacity is out of range too, but the null material is found first.
  EXPECT_EQ(PDMaterialSetOpacity_(none, 2.0), PD_ERROR_INVALID_INPUT);

  EXPECT_EQ(PDMaterialCreate_(nullptr), kNullOut);
  // The fixture's material must survive the refusal, as TearDown still releases it.
  EXPECT_EQ(PDMaterialCreate_(&material), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(PDMaterialRelease_(nullptr), kNullIn);
  PDMaterialRef released = none;
  EXPECT_EQ(PDMaterialRelease_(&released), PD_ERROR_INVALID_INPUT);
}

TEST_F(MaterialTest, NamesInsideAModelIgnoreCaseAndModelMaterialsAreNotReleased) {
  PDModelRef model{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDModelCreate)(&model), kOk);
  PDMaterialRef other{nullptr};
  ASSERT_EQ(PDMaterialCreate_(&other), kOk);
  ASSERT_EQ(PDMaterialSetName_(material, "Brick"), kOk);
  ASSERT_EQ(PDMaterialSetName_(other, "Oak"), kOk);
  const PDMaterialRef both[] = {material, other};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDModelAddMaterials)(model, 2, both), kOk);

  // This differs only in case from the name the first material holds, so it clashes. Setting a
  // material's own current name again, as the next line does, is no clash.
  EXPECT_EQ(PDMaterialSetName_(other, "brick"), kArgument);
  EXPECT_EQ(PDMaterialSetName_(other, "Oak"), kOk);
  EXPECT_EQ(PDMaterialSetName_(other, "Walnut"), kOk);
  EXPECT_EQ(PDMaterialSetName_(material, "oak"), kOk);  // free again after the rename
  ASSERT_EQ(PDMaterialGetName_(other, &text), kOk);
  EXPECT_EQ(Text(), "Walnut");

  int32_t owner = -1;
  ASSERT_EQ(PDMaterialGetOwnerType_(material, &owner), kOk);
  EXPECT_EQ(owner, 1);
  // A copy is passed so the test can see that a refused release leaves the reference as it was.
  PDMaterialRef held = material;
  EXPECT_EQ(PDMaterialRelease_(&held), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(held.ptr, material.ptr);

  // A layer's own material is marked as the layer's and held by no list.
  PDLayerRef layer{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDLayerCreate)(&layer), kOk);
  PDMaterialRef layerMaterial{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDLayerGetMaterial)(layer, &layerMaterial), kOk);
  ASSERT_EQ(PDMaterialGetOwnerType_(layerMaterial, &owner), kOk);
  EXPECT_EQ(owner, 3);
  EXPECT_EQ(PDMaterialRelease_(&layerMaterial), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDLayerRelease)(&layer), kOk);

  // The model now holds this material, so the member is cleared to keep TearDown from releasing
  // it. The model is released here instead.
  material.ptr = nullptr;
  EXPECT_EQ(PD_VALUE_FUNCTION(PDModelRelease)(&model), kOk);
}

}  // namespace material_test

#undef PD_MATERIAL_TEST_FN
