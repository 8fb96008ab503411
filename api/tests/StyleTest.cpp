// Styles and style files through the opened library, then the styles of a model.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace style_test {

using namespace value_tables;

// Runs styles through creation, properties, texts, files and thumbnails, then through the
// collection a model keeps. The fixture owns one style, one typed value and one string; the
// getters write into the last two, so each read replaces the result of the one before. Style files
// go to a temporary folder that TearDown deletes. Ownership divides the tests: a style made by a
// create call is released by the test, while one obtained from a model's collection belongs to the
// model and refuses release.
#define PD_STYLE_FN(name) PD_VALUE_FUNCTION(name)

// The style, scene and model are released only while their references are set, so a test gives up
// ownership by setting its reference to null. The typed value and the string are released
// unconditionally and must stay valid to the end of each test.
class StyleTest : public LibrarySuite {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    // Tests within one process reuse the name, since TearDown removes the folder after each.
    folder = std::filesystem::temp_directory_path() / ("pd_style_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(PD_STYLE_FN(PDStyleCreate)(&style), kOk);
    ASSERT_EQ(PD_STYLE_FN(PDTypedValueCreate)(&value), kOk);
    ASSERT_EQ(PD_STYLE_FN(PDStringCreate)(&text), kOk);
  }
  void TearDown() override {
    if (style.ptr != nullptr) {
      EXPECT_EQ(PD_STYLE_FN(PDStyleRelease)(&style), kOk);
    }
    // Still set only when a test made a scene and did not pass it to a model.
    if (scene.ptr != nullptr) {
      EXPECT_EQ(PD_STYLE_FN(PDSceneRelease)(&scene), kOk);
    }
    if (model.ptr != nullptr) {
      EXPECT_EQ(PD_STYLE_FN(PDModelRelease)(&model), kOk);
    }
    EXPECT_EQ(PD_STYLE_FN(PDTypedValueRelease)(&value), kOk);
    EXPECT_EQ(PD_STYLE_FN(PDStringRelease)(&text), kOk);
    std::filesystem::remove_all(folder);
  }

  std::string Path(const char* name) const { return (folder / name).string(); }
  std::string Text() { return Utf8Of(text); }
  // Overwrites `text`, so anything read into it earlier must have been copied out first.
  std::string NameOf(PDStyleRef of) {
    EXPECT_EQ(PD_STYLE_FN(PDStyleGetName)(of, &text), kOk);
    return Text();
  }
  // A style named `name` written to the folder.
  std::string WriteStyleFile(const char* name, int32_t silhouetteWidth) {
    // A separate style, released before returning, so that only the file remains and the fixture's
    // style is untouched. The shared typed value is left holding the width.
    PDStyleRef written{nullptr};
    EXPECT_EQ(PD_STYLE_FN(PDStyleCreate)(&written), kOk);
    EXPECT_EQ(PD_STYLE_FN(PDStyleSetName)(written, name), kOk);
    EXPECT_EQ(PD_STYLE_FN(PDTypedValueSetInt32)(value, silhouetteWidth), kOk);
    EXPECT_EQ(PD_STYLE_FN(PDStyleSetProperty)(written, PDStyleProperty_SilhouetteWidth, value), kOk);
    // The path follows from the name, so two calls with one name write the same file.
    const std::string path = Path((std::string(name) + ".style").c_str());
    EXPECT_EQ(PD_STYLE_FN(PDStyleSaveToFile)(written, path.c_str()), kOk);
    EXPECT_EQ(PD_STYLE_FN(PDStyleRelease)(&written), kOk);
    return path;
  }
  // The value of the typed value, read as its type.
  int64_t Encoded(PDTypedValueType type) {
    if (type == PDTypedValueType_Bool) {
      bool on = false;
      EXPECT_EQ(PD_STYLE_FN(PDTypedValueGetBool)(value, &on), kOk);
      return on ? 1 : 0;
    }
    if (type == PDTypedValueType_Int32) {
      int32_t number = 0;
      EXPECT_EQ(PD_STYLE_FN(PDTypedValueGetInt32)(value, &number), kOk);
      return number;
    }
    // Any type other than bool and int32 is read as a colour, which suffices for the three types
    // the callers pass.
    PDColor color{};
    EXPECT_EQ(PD_STYLE_FN(PDTypedValueGetColor)(value, &color), kOk);
    // Red ends up in the highest byte: {0x10, 0x80, 0x90, 0xFF} gives 0x108090FF. The 64-bit
    // operands keep a red of 128 or more from overflowing in the shift by 24.
    return int64_t{color.red} << 24 | int64_t{color.green} << 16 | int64_t{color.blue} << 8 | color.alpha;
  }
  // Stores the model in the fixture, which keeps it alive while the returned collection is in use
  // and releases it in TearDown. A test calls this once.
  PDStylesRef ModelStyles() {
    EXPECT_EQ(PD_STYLE_FN(PDModelCreate)(&model), kOk);
    PDStylesRef styles{nullptr};
    EXPECT_EQ(PD_STYLE_FN(PDModelGetStyles)(model, &styles), kOk);
    return styles;
  }
  std::vector<PDStyleRef> StylesOf(PDStylesRef styles) {
    size_t count = 0;
    EXPECT_EQ(PD_STYLE_FN(PDStylesGetNumStyles)(styles, &count), kOk);
    // One slot more than there are styles, each preset to a non-null pointer, so the closing null
    // must come from the call. With 3 styles there are 4 slots, 3 are reported as copied and the
    // fourth must be null; it is then dropped from the result.
    std::vector<PDStyleRef> all(count + 1, PDStyleRef{&count});
    size_t copied = 0;
    EXPECT_EQ(PD_STYLE_FN(PDStylesGetStyles)(styles, all.size(), all.data(), &copied), kOk);
    EXPECT_EQ(copied, count);
    EXPECT_EQ(all.back().ptr, nullptr);
    all.pop_back();
    return all;
  }

  std::filesystem::path folder;
  PDStyleRef style{nullptr};
  PDTypedValueRef value{nullptr};
  PDStringRef text{nullptr};
  PDModelRef model{nullptr};
  PDSceneRef scene{nullptr};
};

TEST_F(StyleTest, OnlyTheServedNumbersAreReadAndWrittenWithTheirOwnTypes) {
  // Every served number answers with its type, and the defaults touch none of them.
  const std::vector<std::pair<int, PDTypedValueType>> served = {
      {0, PDTypedValueType_Color}, {1, PDTypedValueType_Bool}, {2, PDTypedValueType_Int32},
      {3, PDTypedValueType_Bool},  {4, PDTypedValueType_Int32}, {5, PDTypedValueType_Bool},
      {6, PDTypedValueType_Int32}, {64, PDTypedValueType_Color}};
  // Reads the served properties in table order and packs each into an integer, so two passes over
  // the style can be compared as whole vectors.
  auto readAll = [&] {
    std::vector<int64_t> read;
    for (const auto& [number, type] : served) {
      SCOPED_TRACE(number);
      EXPECT_EQ(PD_STYLE_FN(PDStyleGetProperty)(style, static_cast<PDStyleProperty>(number), &value), kOk);
      PDTypedValueType got{};
      EXPECT_EQ(PD_STYLE_FN(PDTypedValueGetType)(value, &got), kOk);
      EXPECT_EQ(got, type);
      read.push_back(Encoded(type));
    }
    return read;
  };
  const std::vector<int64_t> before = readAll();
  ASSERT_EQ(PD_STYLE_FN(PDStyleSetDefaultProperties)(style), kOk);
  EXPECT_EQ(readAll(), before);

  // The numbers next to the served ones: 7 follows 6, 63 and 65 enclose 64, and -1 lies below 0.
  // Reading and writing refuse them alike.
  for (int number : {7, 63, 65, -1}) {
    EXPECT_EQ(PD_STYLE_FN(PDStyleGetProperty)(style, static_cast<PDStyleProperty>(number), &value), kRange) << number;
    EXPECT_EQ(PD_STYLE_FN(PDStyleSetProperty)(style, static_cast<PDStyleProperty>(number), value), kRange) << number;
  }

  // A colour round trip, and values of the wrong type refused.
  const PDColor teal{0x10, 0x80, 0x90, 0xFF};
  ASSERT_EQ(PD_STYLE_FN(PDTypedValueSetColor)(value, &teal), kOk);
  ASSERT_EQ(PD_STYLE_FN(PDStyleSetProperty)(style, PDStyleProperty_EdgeColor, value), kOk);
  // The typed value still holds the colour here, which this property does not take.
  EXPECT_EQ(PD_STYLE_FN(PDStyleSetProperty)(style, PDStyleProperty_ExtendLines, value), PD_ERROR_INVALID_INPUT);
  ASSERT_EQ(PD_STYLE_FN(PDTypedValueSetBool)(value, true), kOk);
  EXPECT_EQ(PD_STYLE_FN(PDStyleSetProperty)(style, PDStyleProperty_EdgeColor, value), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PD_STYLE_FN(PDStyleSetProperty)(style, PDStyleProperty_LineExtension, value), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PD_STYLE_FN(PDStyleSetProperty)(style, PDStyleProperty_EdgeColor, PDTypedValueRef{nullptr}),
            PD_ERROR_INVALID_INPUT);
  // The typed value holds a bool at this point, so the getter has to change its type as well.
  // Finding teal shows that the refused writes before it left the property alone.
  ASSERT_EQ(PD_STYLE_FN(PDStyleGetProperty)(style, PDStyleProperty_EdgeColor, &value), kOk);
  PDColor color{};
  ASSERT_EQ(PD_STYLE_FN(PDTypedValueGetColor)(value, &color), kOk);
  EXPECT_EQ(color.red, teal.red);
  EXPECT_EQ(color.green, teal.green);
  EXPECT_EQ(color.blue, teal.blue);
  EXPECT_EQ(color.alpha, teal.alpha);

  // A null pointer and a pointer to a null reference are different faults with different codes.
  PDTypedValueRef none{nullptr};
  EXPECT_EQ(PD_STYLE_FN(PDStyleGetProperty)(style, PDStyleProperty_EdgeColor, nullptr), kNullOut);
  EXPECT_EQ(PD_STYLE_FN(PDStyleGetProperty)(style, PDStyleProperty_EdgeColor, &none), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(PD_STYLE_FN(PDStyleGetProperty)(PDStyleRef{nullptr}, PDStyleProperty_EdgeColor, &value),
            PD_ERROR_INVALID_INPUT);
}

TEST_F(StyleTest, TextsAndIdentity) {
  EXPECT_EQ(NameOf(style), "");
  ASSERT_EQ(PD_STYLE_FN(PDStyleSetName)(style, "Sketchy \xC3\xA9"), kOk);
  EXPECT_EQ(NameOf(style), "Sketchy \xC3\xA9");
  ASSERT_EQ(PD_STYLE_FN(PDStyleSetDescription)(style, "pencil"), kOk);
  ASSERT_EQ(PD_STYLE_FN(PDStyleGetDescription)(style, &text), kOk);
  EXPECT_EQ(Text(), "pencil");
  ASSERT_EQ(PD_STYLE_FN(PDStyleGetGuid)(style, &text), kOk);
  // Copied out because the next getter writes into the same string.
  const std::string guid = Text();
  // 32 hexadecimal digits and 4 hyphens; the next check also rules out upper-case digits.
  EXPECT_EQ(guid.size(), 36u);
  EXPECT_EQ(guid.find_first_not_of("0123456789abcdef-"), std::string::npos) << guid;
  ASSERT_EQ(PD_STYLE_FN(PDStyleGetPath)(style, &text), kOk);
  EXPECT_EQ(Text(), "");
  Flag flag = Pattern<Flag>();
  ASSERT_EQ(PD_STYLE_FN(PDStyleGetDisplaysWatermark)(style, AsBool(&flag)), kOk);
  EXPECT_EQ(flag.byte, kFalse.byte);

  // With both arguments bad the null text is reported, so the text is checked before the style.
  EXPECT_EQ(PD_STYLE_FN(PDStyleSetName)(PDStyleRef{nullptr}, nullptr), kNullIn);
  EXPECT_EQ(PD_STYLE_FN(PDStyleSetName)(PDStyleRef{nullptr}, "x"), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PD_STYLE_FN(PDStyleCreate)(&style), PD_ERROR_OVERWRITE_VALID);
  PDStyleRef none{nullptr};
  EXPECT_EQ(PD_STYLE_FN(PDStyleRelease)(nullptr), kNullIn);
  EXPECT_EQ(PD_STYLE_FN(PDStyleRelease)(&none), PD_ERROR_INVALID_INPUT);
  // The conversions lead to the same object and back, so there is nothing further to release.
  const PDEntityRef entity = PD_STYLE_FN(PDStyleToEntity)(style);
  EXPECT_EQ(PD_STYLE_FN(PDEntityGetType)(entity), PDRefType_Style);
  EXPECT_EQ(PD_STYLE_FN(PDStyleFromEntity)(entity).ptr, style.ptr);
}

TEST_F(StyleTest, AStyleFileIsReadBackAndBadFilesAreRefused) {
  const std::string path = WriteStyleFile("Pencil", 5);
  PDStyleRef read{nullptr};
  ASSERT_EQ(PD_STYLE_FN(PDStyleCreateFromFile)(&read, path.c_str()), kOk);
  EXPECT_EQ(NameOf(read), "Pencil");
  ASSERT_EQ(PD_STYLE_FN(PDStyleGetPath)(read, &text), kOk);
  // The style remembers the file it came from, whereas one that was only created has an empty
  // path.
  EXPECT_EQ(Text(), path);
  ASSERT_EQ(PD_STYLE_FN(PDStyleGetProperty)(read, PDStyleProperty_SilhouetteWidth, &value), kOk);
  int32_t width = 0;
  ASSERT_EQ(PD_STYLE_FN(PDTypedValueGetInt32)(value, &width), kOk);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(PD_STYLE_FN(PDStyleRelease)(&read), kOk);

  // Not a style file, a truncated one, one that is missing, and a folder.
  std::ofstream(Path("plain.style")) << "no package here";
  {
    // The inner scope closes the input file before the library opens files in the folder again.
    std::ifstream whole(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    // Guarantees that the half written next is at least 32 bytes, a real beginning of a style file
    // and not an empty one.
    ASSERT_GT(bytes.size(), 64u);
    // The temporary stream closes at the end of the statement, so the bytes are on file before the
    // library reads them.
    std::ofstream(Path("cut.style"), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  for (const std::string& bad : {Path("plain.style"), Path("cut.style"), Path("missing.style"), folder.string()}) {
    SCOPED_TRACE(bad);
    // A fresh null reference for each file: create refuses a reference that is already set, which
    // would hide the file error.
    PDStyleRef none{nullptr};
    EXPECT_EQ(PD_STYLE_FN(PDStyleCreateFromFile)(&none, bad.c_str()), PD_ERROR_SERIALIZATION);
    EXPECT_EQ(none.ptr, nullptr);
  }
  PDStyleRef none{nullptr};
  EXPECT_EQ(PD_STYLE_FN(PDStyleCreateFromFile)(&none, nullptr), kNullIn);
  // The file is good, so the refusal comes from the reference that is already set.
  EXPECT_EQ(PD_STYLE_FN(PDStyleCreateFromFile)(&style, path.c_str()), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(PD_STYLE_FN(PDStyleSaveToFile)(PDStyleRef{nullptr}, nullptr), kNullIn);
  // Saving does not create missing folders.
  EXPECT_EQ(PD_STYLE_FN(PDStyleSaveToFile)(style, Path("no/such/folder/x.style").c_str()), PD_ERROR_SERIALIZATION);
}

// A new style's thumbnail, and one read back from its file, is the default 8 by 8 white image.
TEST_F(StyleTest, TheThumbnailIsCopiedIntoTheCallersImage) {
  // The caller creates the image and keeps it; the getter only fills it, so one image serves both
  // styles.
  PDImageRepRef image{nullptr};
  ASSERT_EQ(PD_STYLE_FN(PDImageRepCreate)(&image), kOk);
  // Returns nothing because the ASSERT macros need a void function. A failed one leaves only this
  // lambda, not the test.
  const auto expectWhite = [&](PDStyleRef of) {
    ASSERT_EQ(PD_STYLE_FN(PDStyleGetThumbnail)(of, &image), kOk);
    size_t width = 0, height = 0, size = 0, bits = 0;
    ASSERT_EQ(PD_STYLE_FN(PDImageRepGetPixelDimensions)(image, &width, &height), kOk);
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 8u);
    ASSERT_EQ(PD_STYLE_FN(PDImageRepGetDataSize)(image, &size, &bits), kOk);
    EXPECT_EQ(bits, 32u);
    std::vector<unsigned char> pixels(size);
    ASSERT_EQ(PD_STYLE_FN(PDImageRepGetData)(image, pixels.size(), pixels.data()), kOk);
    // Each byte must be 0xFF, so the alpha channel is opaque as well as the colours white.
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF), static_cast<std::ptrdiff_t>(size));
  };
  expectWhite(style);
  PDStyleRef read{nullptr};
  // The temporary path lives until the end of the whole statement, so its c_str() stays valid
  // during the call.
  ASSERT_EQ(PD_STYLE_FN(PDStyleCreateFromFile)(&read, WriteStyleFile("Plain", 1).c_str()), kOk);
  expectWhite(read);
  EXPECT_EQ(PD_STYLE_FN(PDStyleRelease)(&read), kOk);

  PDImageRepRef none{nullptr};
  EXPECT_EQ(PD_STYLE_FN(PDStyleGetThumbnail)(PDStyleRef{nullptr}, &image), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PD_STYLE_FN(PDStyleGetThumbnail)(style, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PD_STYLE_FN(PDStyleGetThumbnail)(style, &none), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(PD_STYLE_FN(PDImageRepRelease)(&image), kOk);
}

TEST_F(StyleTest, AModelTakesAStyleFileOnceAndKeepsItsStyles) {
  const PDStylesRef styles = ModelStyles();
  const std::string path = WriteStyleFile("Pencil", 5);
  // Measured and not assumed, so the test does not depend on how many styles a new model brings
  // along.
  const size_t before = StylesOf(styles).size();
  ASSERT_EQ(PD_STYLE_FN(PDStylesAddStyle)(styles, path.c_str(), false), kOk);
  EXPECT_EQ(PD_STYLE_FN(PDStylesAddStyle)(styles, path.c_str(), false), PD_ERROR_DUPLICATE);
  EXPECT_EQ(PD_STYLE_FN(PDStylesAddStyle)(styles, Path("missing.style").c_str(), false), PD_ERROR_SERIALIZATION);
  EXPECT_EQ(PD_STYLE_FN(PDStylesAddStyle)(styles, nullptr, false), kNullIn);
  // One successful add and three refused ones raise the count by exactly one.
  EXPECT_EQ(StylesOf(styles).size(), before + 1);

  PDStyleRef found{nullptr};
  ASSERT_EQ(PD_STYLE_FN(PDStylesGetStyleByPath)(styles, path.c_str(), &found), kOk);
  EXPECT_EQ(NameOf(found), "Pencil");
  // Starts out non-null, so the null found afterwards proves that the failed lookup cleared it.
  PDStyleRef missing{&found};
  EXPECT_EQ(PD_STYLE_FN(PDStylesGetStyleByPath)(styles, Path("missing.style").c_str(), &missing), PD_ERROR_NO_DATA);
  EXPECT_EQ(missing.ptr, nullptr);

  ASSERT_EQ(PD_STYLE_FN(PDStyleGetGuid)(found, &text), kOk);
  PDStyleRef byGuid{nullptr};
  ASSERT_EQ(PD_STYLE_FN(PDStylesGetStyleByGuid)(styles, Text().c_str(), &byGuid), kOk);
  EXPECT_EQ(byGuid.ptr, found.ptr);
  byGuid.ptr = &found;
  // An unknown guid is a success with a null result, unlike an unknown path, which reports that
  // there is no data.
  EXPECT_EQ(PD_STYLE_FN(PDStylesGetStyleByGuid)(styles, "not a guid", &byGuid), kOk);
  EXPECT_EQ(byGuid.ptr, nullptr);
  byGuid.ptr = &found;
  EXPECT_EQ(PD_STYLE_FN(PDStylesGetStyleByGuid)(styles, nullptr, &byGuid), kNullIn);
  EXPECT_EQ(byGuid.ptr, nullptr);

  // The model's style is not the caller's to release.
  PDStyleRef held = found;
  // The refused release must also leave the reference as it was, unlike a successful one, which
  // sets it to null.
  EXPECT_EQ(PD_STYLE_FN(PDStyleRelease)(&held), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(held.ptr, found.ptr);
  ASSERT_EQ(PD_STYLE_FN(PDStylesSetSelectedStyle)(styles, found), kOk);
  PDStyleRef active{nullptr};
  ASSERT_EQ(PD_STYLE_FN(PDStylesGetActiveStyle)(styles, &active), kOk);
  ASSERT_NE(active.ptr, nullptr);
  EXPECT_EQ(PD_STYLE_FN(PDStyleRelease)(&active), PD_ERROR_INVALID_INPUT);

  // Removing down to one style, which then stays.
  std::vector<PDStyleRef> all = StylesOf(styles);
  // Writing the condition as i + 1 < size avoids the unsigned wrap that size - 1 would give for an
  // empty list. Afterwards `found` and `held` may point to a removed style and are not used again.
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    EXPECT_EQ(PD_STYLE_FN(PDStylesRemoveStyle)(styles, &all[i]), kOk);
    EXPECT_EQ(all[i].ptr, nullptr);
  }
  PDStyleRef last = all.back();
  EXPECT_EQ(PD_STYLE_FN(PDStylesRemoveStyle)(styles, &last), kRange);
  EXPECT_EQ(last.ptr, all.back().ptr);
  // A style outside the collection gives another code than the last remaining style does, although
  // only one is left here, so membership is decided first.
  EXPECT_EQ(PD_STYLE_FN(PDStylesRemoveStyle)(styles, &style), kArgument);
  EXPECT_EQ(PD_STYLE_FN(PDStylesRemoveStyle)(styles, nullptr), kNullIn);
  EXPECT_EQ(StylesOf(styles).size(), 1u);
}

TEST_F(StyleTest, RemovingTheSelectedStyleMovesItsScenesToAnother) {
  const PDStylesRef styles = ModelStyles();
  // The last argument selects the added style: Pencil is added with true and Ink with false, so
  // Pencil stays selected.
  ASSERT_EQ(PD_STYLE_FN(PDStylesAddStyle)(styles, WriteStyleFile("Pencil", 5).c_str(), true), kOk);
  ASSERT_EQ(PD_STYLE_FN(PDStylesAddStyle)(styles, WriteStyleFile("Ink", 2).c_str(), false), kOk);
  PDStyleRef selected{nullptr};
  ASSERT_EQ(PD_STYLE_FN(PDStylesGetSelectedStyle)(styles, &selected), kOk);
  ASSERT_EQ(NameOf(selected), "Pencil");

  ASSERT_EQ(PD_STYLE_FN(PDSceneCreate)(&scene), kOk);
  ASSERT_EQ(PD_STYLE_FN(PDSceneSetName)(scene, "Front"), kOk);
  ASSERT_EQ(PD_STYLE_FN(PDModelAddScene)(model, -1, scene, nullptr), kOk);
  const PDSceneRef held = scene;
  // The model holds the scene from here on. Clearing the fixture's reference keeps TearDown from
  // releasing it separately; `held` is only for access.
  scene.ptr = nullptr;
  ASSERT_EQ(PD_STYLE_FN(PDSceneSetUseRenderingOptions)(held, true), kOk);
  ASSERT_EQ(PD_STYLE_FN(PDStylesApplyStyleToScene)(styles, selected, held), kOk);
  PDStyleRef recorded{nullptr};
  ASSERT_EQ(PD_STYLE_FN(PDSceneGetStyle)(held, &recorded), kOk);
  // The scene must refer to the selected style before the removal, or the check after it would
  // prove nothing.
  ASSERT_EQ(recorded.ptr, selected.ptr);

  // Removal sets the reference it is given to null, so a copy is passed and `selected` keeps the
  // old address. That address serves only for comparison from here on.
  PDStyleRef removed = selected;
  ASSERT_EQ(PD_STYLE_FN(PDStylesRemoveStyle)(styles, &removed), kOk);
  EXPECT_EQ(removed.ptr, nullptr);
  PDStyleRef now{nullptr};
  ASSERT_EQ(PD_STYLE_FN(PDStylesGetSelectedStyle)(styles, &now), kOk);
  ASSERT_NE(now.ptr, nullptr);
  EXPECT_NE(now.ptr, selected.ptr);
  ASSERT_EQ(PD_STYLE_FN(PDSceneGetStyle)(held, &recorded), kOk);
  // The scene must follow to the very style that is now selected, not just to any that remains.
  EXPECT_EQ(recorded.ptr, now.ptr);
  for (PDStyleRef left : StylesOf(styles)) EXPECT_NE(left.ptr, selected.ptr);
}

#undef PD_STYLE_FN

}  // namespace style_test
