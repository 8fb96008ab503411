// Textures through the opened library: made from picture files the test writes, from pixels
// and from image reps; their names, sizes, pixels and files, and the checks.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace texture_test {

using namespace value_tables;

// Exercises the texture functions of the opened library through function pointers that live in the
// fixture. Tests write small pictures into a folder of their own, create textures from them, from
// pixels or from an image rep, then read back names, sizes, pixels and written files. The fixture
// shares one rep and one string, which getters fill and later calls overwrite, so a result has to
// be checked before the next call reuses them. Textures are released by the test that made them,
// except one that a material takes over.
#define PD_TEXTURE_TEST_FN(name) decltype(&name) name##_ = PD_VALUE_FUNCTION(name)

// The function pointers are default member initializers, so they are looked up when a fixture
// object is built, before SetUp uses them. GoogleTest builds a new object for each test, so
// neither the rep nor the string carries data from one test to the next.
class TextureTest : public LibrarySuite {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Within one process the path repeats, which works because TearDown removes the folder.
    folder = testing::TempDir() + "texture_test_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    ASSERT_EQ(PDImageRepCreate_(&rep), kOk);
    ASSERT_EQ(PD_VALUE_FUNCTION(PDStringCreate)(&text), kOk);
  }
  void TearDown() override {
    EXPECT_EQ(PDImageRepRelease_(&rep), kOk);
    EXPECT_EQ(PD_VALUE_FUNCTION(PDStringRelease)(&text), kOk);
    std::filesystem::remove_all(folder);
  }

  // A picture file of 3 x 2 pixels (red tells the column, green the row), written by the library.
  std::string WritePicture(const std::string& name) {
    std::vector<unsigned char> bytes;
    for (int y = 0; y < 2; ++y) {
      // The bytes go in as blue, green, red. The last pixel, x = 2 and y = 1, is therefore blue
      // 20, green 100, red 160, the values the written copies are compared with later.
      for (int x = 0; x < 3; ++x) bytes.insert(bytes.end(), {20, static_cast<unsigned char>(100 * y), static_cast<unsigned char>(80 * x)});
    }
    PDImageRepRef picture{nullptr};
    EXPECT_EQ(PDImageRepCreate_(&picture), kOk);
    EXPECT_EQ(PDImageRepSetData_(picture, 3, 2, 24, 0, bytes.data()), kOk);
    const std::string path = folder + "/" + name;
    EXPECT_EQ(PD_VALUE_FUNCTION(PDImageRepSaveToFile)(picture, path.c_str()), kOk);
    EXPECT_EQ(PDImageRepRelease_(&picture), kOk);
    return path;
  }
  // A failed creation is reported with its path but does not stop the test; the caller then gets
  // whatever the reference holds, null if nothing was written.
  PDTextureRef FromFile(const std::string& path, double x, double y) {
    PDTextureRef texture{nullptr};
    EXPECT_EQ(PDTextureCreateFromFile_(&texture, path.c_str(), x, y), kOk) << path;
    return texture;
  }
  // Reads through the shared string, so a call replaces the previous name there; the returned
  // std::string stays valid.
  std::string FileName(PDTextureRef texture) {
    EXPECT_EQ(PDTextureGetFileName_(texture, &text), kOk);
    return Utf8Of(text);
  }
  // The start values match no expected result: 99 is no size used here and NaN equals nothing, so
  // a getter that returns kOk without writing still fails the comparison.
  struct Dimensions {
    size_t width = 99, height = 99;
    double s = kNaN, t = kNaN;
  };
  Dimensions Size(PDTextureRef texture) {
    Dimensions d;
    EXPECT_EQ(PDTextureGetDimensions_(texture, &d.width, &d.height, &d.s, &d.t), kOk);
    return d;
  }
  // Takes the reference itself, not a copy, because the library gets its address. A test that
  // creates into the same variable again relies on it no longer holding a valid reference.
  void Release(PDTextureRef& texture) { EXPECT_EQ(PDTextureRelease_(&texture), kOk); }

  // decltype takes the signature from the header without calling or linking to the function; the
  // pointer itself comes from the lookup. The member is the function's name with an underscore
  // added.
  PD_TEXTURE_TEST_FN(PDImageRepCreate);
  PD_TEXTURE_TEST_FN(PDImageRepRelease);
  PD_TEXTURE_TEST_FN(PDImageRepSetData);
  PD_TEXTURE_TEST_FN(PDImageRepGetDataAsColors);
  PD_TEXTURE_TEST_FN(PDTextureCreateFromFile);
  PD_TEXTURE_TEST_FN(PDTextureCreateFromImageData);
  PD_TEXTURE_TEST_FN(PDTextureCreateFromImageRep);
  PD_TEXTURE_TEST_FN(PDTextureRelease);
  PD_TEXTURE_TEST_FN(PDTextureGetFileName);
  PD_TEXTURE_TEST_FN(PDTextureSetFileName);
  PD_TEXTURE_TEST_FN(PDTextureGetDimensions);
  PD_TEXTURE_TEST_FN(PDTextureGetAverageColor);
  PD_TEXTURE_TEST_FN(PDTextureGetUseAlphaChannel);
  PD_TEXTURE_TEST_FN(PDTextureGetImageDataSize);
  PD_TEXTURE_TEST_FN(PDTextureGetImageData);
  PD_TEXTURE_TEST_FN(PDTextureGetImageRep);
  PD_TEXTURE_TEST_FN(PDTextureGetColorizedImageRep);
  PD_TEXTURE_TEST_FN(PDTextureWriteToFile);
  PD_TEXTURE_TEST_FN(PDTextureWriteOriginalToFile);

  std::string folder;
  PDImageRepRef rep{nullptr};
  PDStringRef text{nullptr};
};

TEST_F(TextureTest, FilesGiveSizesOnlyWithoutAnActiveModelAndNamesWithTheirExtension) {
  const std::string png = WritePicture("brick.png");
  PDTextureRef free = FromFile(png, 24, 12);
  Dimensions d = Size(free);
  EXPECT_EQ(d.width, 3u);
  EXPECT_EQ(d.height, 2u);
  // The stored scale is the reciprocal of the size passed in: 24 becomes 1/24 and 12 becomes 1/12.
  EXPECT_DOUBLE_EQ(d.s, 1.0 / 24);
  EXPECT_DOUBLE_EQ(d.t, 1.0 / 12);
  EXPECT_EQ(FileName(free), "brick.png");
  Release(free);

  // A path without extension takes the picture's; brick.jpeg keeps its own.
  std::filesystem::copy_file(png, folder + "/brick");
  // The picture is written as brick.jpg and then copied, so the longer extension belongs to real
  // picture bytes. copy_file throws if its target exists, hence the different target names.
  std::filesystem::copy_file(WritePicture("brick.jpg"), folder + "/brick.jpeg");
  for (const char* name : {"brick", "brick.jpeg"}) {
    PDTextureRef texture = FromFile(folder + "/" + name, 1, 1);
    EXPECT_EQ(FileName(texture), std::string(name) == "brick" ? "brick.png" : "brick.jpeg");
    Release(texture);
  }

  // While a model is active (a scene of it activated) the caller's sizes are not used.
  PDModelRef model{nullptr};
  // The scene has to be in the model before it is activated, since it is the activation of a scene
  // that makes its model the active one.
  ASSERT_EQ(PD_VALUE_FUNCTION(PDModelCreate)(&model), kOk);
  PDSceneRef scene{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDSceneCreate)(&scene), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDModelAddScenes)(model, 1, &scene), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDSceneActivate)(scene), kOk);
  // Same file and same sizes as the first texture, so the scale of 1 instead of 1/24 can come only
  // from the active model.
  PDTextureRef shared = FromFile(png, 24, 12);
  d = Size(shared);
  EXPECT_EQ(d.width, 3u);
  EXPECT_EQ(d.s, 1.0);
  EXPECT_EQ(d.t, 1.0);
  Release(shared);
  // A file the model cannot read as a picture is a failed read there too, never a success
  // without a texture.
  std::FILE* notes = std::fopen((folder + "/notes.png").c_str(), "wb");
  ASSERT_NE(notes, nullptr);
  std::fputs("plain text", notes);
  std::fclose(notes);
  PDTextureRef unread{nullptr};
  EXPECT_EQ(PDTextureCreateFromFile_(&unread, (folder + "/notes.png").c_str(), 1, 1), PD_ERROR_SERIALIZATION);
  EXPECT_EQ(unread.ptr, nullptr);
  // The failed reads below run after the model is released, so they cover reading without it.
  EXPECT_EQ(PD_VALUE_FUNCTION(PDModelRelease)(&model), kOk);

  // One reference serves all the failed reads; that it is still null at the end shows that none of
  // them wrote to it.
  PDTextureRef none{nullptr};
  EXPECT_EQ(PDTextureCreateFromFile_(&none, (folder + "/missing.png").c_str(), 1, 1), PD_ERROR_SERIALIZATION);
  EXPECT_EQ(PDTextureCreateFromFile_(&none, folder.c_str(), 1, 1), PD_ERROR_SERIALIZATION) << "a folder";
  std::FILE* junk = std::fopen((folder + "/junk.png").c_str(), "wb");
  ASSERT_NE(junk, nullptr);
  std::fputs("not a picture at all", junk);
  std::fclose(junk);
  EXPECT_EQ(PDTextureCreateFromFile_(&none, (folder + "/junk.png").c_str(), 1, 1), PD_ERROR_SERIALIZATION)
      << "bytes of no picture type are not read";
  EXPECT_EQ(none.ptr, nullptr);
  // With both pointers null the path is reported, so it is checked before the output.
  EXPECT_EQ(PDTextureCreateFromFile_(nullptr, nullptr, 1, 1), kNullIn);
  EXPECT_EQ(PDTextureCreateFromFile_(nullptr, png.c_str(), 1, 1), kNullOut);
  // The address of the string is no texture; it just makes the reference non-null, which is enough
  // for the creation to refuse to overwrite it.
  PDTextureRef set{&text};
  EXPECT_EQ(PDTextureCreateFromFile_(&set, png.c_str(), 1, 1), PD_ERROR_OVERWRITE_VALID);
}

TEST_F(TextureTest, PixelsComeBackWithTheirLayoutAndAlpha) {
  // 2 x 1 at 32 bits: blue, green, red, alpha; the second pixel half transparent.
  const unsigned char pixels[] = {10, 20, 30, 255, 40, 50, 60, 128};
  PDTextureRef texture{nullptr};
  ASSERT_EQ(PDTextureCreateFromImageData_(&texture, 2, 1, 32, pixels), kOk);
  size_t size = 0, bits = 0;
  ASSERT_EQ(PDTextureGetImageDataSize_(texture, &size, &bits), kOk);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(bits, 32u);
  // The filler byte differs from the pixels, so a buffer left untouched would fail the comparison.
  // One byte less than the 8 needed is refused first.
  std::vector<unsigned char> data(size, 0x5A);
  EXPECT_EQ(PDTextureGetImageData_(texture, size - 1, data.data()), PD_ERROR_INSUFFICIENT_SIZE);
  ASSERT_EQ(PDTextureGetImageData_(texture, size, data.data()), kOk);
  EXPECT_EQ(data, std::vector<unsigned char>(pixels, pixels + 8));
  Flag alpha = Pattern<Flag>();
  ASSERT_EQ(PDTextureGetUseAlphaChannel_(texture, AsBool(&alpha)), kOk);
  EXPECT_EQ(alpha.byte, kTrue.byte);
  EXPECT_EQ(Size(texture).s, 1.0);
  EXPECT_EQ(FileName(texture), ".png") << "no name: the extension of the picture's type";

  // The rep receives the picture; the colorized picture of an uncolorized one is the same.
  ASSERT_EQ(PDTextureGetImageRep_(texture, &rep), kOk);
  PDColor colors[2] = {};
  ASSERT_EQ(PDImageRepGetDataAsColors_(rep, colors), kOk);
  // The second pixel is stored as 40, 50, 60, 128, so its red is the third byte, 60.
  EXPECT_EQ(colors[1].red, 60);
  EXPECT_EQ(colors[1].alpha, 128);
  PDImageRepRef drawn{nullptr};
  ASSERT_EQ(PDImageRepCreate_(&drawn), kOk);
  ASSERT_EQ(PDTextureGetColorizedImageRep_(texture, drawn), kOk);
  PDColor drawnColors[2] = {};
  ASSERT_EQ(PDImageRepGetDataAsColors_(drawn, drawnColors), kOk);
  EXPECT_EQ(drawnColors[0].blue, 10);
  EXPECT_EQ(drawnColors[1].alpha, 128);
  EXPECT_EQ(PDImageRepRelease_(&drawn), kOk);

  // A texture over a rep copies it: the rep stays the caller's.
  PDTextureRef copied{nullptr};
  ASSERT_EQ(PDTextureCreateFromImageRep_(&copied, rep), kOk);
  ASSERT_EQ(PDTextureGetImageDataSize_(copied, &size, &bits), kOk);
  EXPECT_EQ(size, 8u);
  PDColor average = Pattern<PDColor>();
  ASSERT_EQ(PDTextureGetAverageColor_(copied, &average), kOk);
  // Shows just that a colour was written over the pattern; no particular average is required.
  EXPECT_NE(average.red, Pattern<PDColor>().red);
  Release(copied);
  Release(texture);

  // Grey pixels: opaque, 8 bits; drawn with 4 bytes a pixel.
  const unsigned char grey[] = {0, 100, 200, 255};
  // The variable can be used again because the texture in it was released just above.
  ASSERT_EQ(PDTextureCreateFromImageData_(&texture, 2, 2, 8, grey), kOk);
  ASSERT_EQ(PDTextureGetUseAlphaChannel_(texture, AsBool(&alpha)), kOk);
  // The flag still holds true from the first texture, so false proves that the getter wrote it.
  EXPECT_EQ(alpha.byte, kFalse.byte);
  ASSERT_EQ(PDTextureGetColorizedImageRep_(texture, rep), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDImageRepGetDataSize)(rep, &size, &bits), kOk);
  EXPECT_EQ(bits, 32u);
  Release(texture);
}

TEST_F(TextureTest, RefusalsComeInTheirOrder) {
  const unsigned char pixels[12] = {};
  PDTextureRef texture{nullptr};
  EXPECT_EQ(PDTextureCreateFromImageData_(nullptr, 2, 2, 24, nullptr), kNullIn);
  EXPECT_EQ(PDTextureCreateFromImageData_(nullptr, 2, 2, 24, pixels), kNullOut);
  struct Row {
    size_t width, height, bits;
  };
  // The rows cover no bits, no width, no height, 16 bits a pixel, and two sizes that are too
  // large, the last with 400,000,000 pixels. The buffer has 12 bytes, so these large sizes must be
  // refused before any pixel is read.
  for (const Row& row : {Row{2, 2, 0}, Row{0, 2, 24}, Row{2, 0, 24}, Row{2, 2, 16}, Row{size_t{1} << 40, 1, 8},
                         Row{20000, 20000, 8}}) {
    EXPECT_EQ(PDTextureCreateFromImageData_(&texture, row.width, row.height, row.bits, pixels), PD_ERROR_GENERIC)
        << row.width << " x " << row.height << " x " << row.bits;
  }
  EXPECT_EQ(texture.ptr, nullptr);

  PDTextureRef made{nullptr};
  EXPECT_EQ(PDTextureCreateFromImageRep_(&made, PDImageRepRef{nullptr}), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDTextureCreateFromImageRep_(&made, rep), PD_ERROR_NO_DATA) << "a rep without data";
  // This rep has no data either, yet the null output is what gets reported, so the output is
  // checked before the data.
  EXPECT_EQ(PDTextureCreateFromImageRep_(nullptr, rep), kNullOut);

  ASSERT_EQ(PDTextureCreateFromImageData_(&texture, 2, 2, 24, pixels), kOk);
  PDImageRepRef invalid{nullptr};
  // This getter takes a pointer to the rep reference, so a null reference and a null pointer give
  // different codes. The colorized getter takes the reference by value and reports a null one as
  // kNullOut.
  EXPECT_EQ(PDTextureGetImageRep_(texture, &invalid), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(PDTextureGetImageRep_(texture, nullptr), kNullOut);
  EXPECT_EQ(PDTextureGetColorizedImageRep_(texture, invalid), kNullOut);
  EXPECT_EQ(PDTextureGetColorizedImageRep_(PDTextureRef{nullptr}, invalid), PD_ERROR_INVALID_INPUT);
  // With both arguments bad, setting a name reports the null name, while writing to a file reports
  // the invalid texture.
  EXPECT_EQ(PDTextureSetFileName_(PDTextureRef{nullptr}, nullptr), kNullIn);
  EXPECT_EQ(PDTextureWriteToFile_(PDTextureRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDTextureWriteToFile_(texture, nullptr), kNullIn);
  size_t count = 0;
  double scale = 0;
  // Both sizes may go to one variable because the call is refused for its last pointer.
  EXPECT_EQ(PDTextureGetDimensions_(texture, &count, &count, &scale, nullptr), kNullOut);
  EXPECT_EQ(PDTextureGetImageData_(texture, 12, nullptr), kNullOut);
  PDStringRef invalidText{nullptr};
  EXPECT_EQ(PDTextureGetFileName_(texture, &invalidText), PD_ERROR_INVALID_OUTPUT);

  // A texture a material holds goes with the material.
  PDMaterialRef material{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDMaterialCreate)(&material), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDMaterialSetTexture)(material, texture), kOk);
  // A copy is passed so that the refused release can be seen to leave the reference as it was. The
  // material's release then ends the texture, so the test must not release it again.
  PDTextureRef held = texture;
  EXPECT_EQ(PDTextureRelease_(&held), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(held.ptr, texture.ptr);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDMaterialRelease)(&material), kOk);
  EXPECT_EQ(PDTextureRelease_(nullptr), kNullIn);
  PDTextureRef released{nullptr};
  EXPECT_EQ(PDTextureRelease_(&released), PD_ERROR_INVALID_INPUT);
}

TEST_F(TextureTest, PicturesAreWrittenInTheFormatTheirPathNames) {
  PDTextureRef texture = FromFile(WritePicture("stone.png"), 1, 1);
  // The name is cut at the backslash, leaving the last part of the path. The new .jpg ending does
  // not touch the stored PNG bytes, as the size of the original written below shows.
  ASSERT_EQ(PDTextureSetFileName_(texture, "C:\\maps\\granite.jpg"), kOk);
  EXPECT_EQ(FileName(texture), "granite.jpg");
  for (const char* name : {"copy.png", "copy.bmp", "copy.tif", "copy.jpg"}) {
    const std::string path = folder + "/" + name;
    ASSERT_EQ(PDTextureWriteToFile_(texture, path.c_str()), kOk) << name;
    PDImageRepRef read{nullptr};
    ASSERT_EQ(PDImageRepCreate_(&read), kOk);
    ASSERT_EQ(PD_VALUE_FUNCTION(PDImageRepLoadFile)(read, path.c_str()), kOk);
    // Six colours for 3 x 2 pixels; index 5 is the last pixel, with red 160 and green 100. JPEG is
    // lossy and gets a tolerance of 40, while the other formats must match exactly.
    PDColor colors[6] = {};
    ASSERT_EQ(PDImageRepGetDataAsColors_(read, colors), kOk);
    EXPECT_NEAR(colors[5].red, 160, std::string(name) == "copy.jpg" ? 40 : 0) << name;
    EXPECT_NEAR(colors[5].green, 100, std::string(name) == "copy.jpg" ? 40 : 0) << name;
    EXPECT_EQ(PDImageRepRelease_(&read), kOk);
  }
  EXPECT_EQ(PDTextureWriteOriginalToFile_(texture, (folder + "/original.png").c_str()), kOk);
  EXPECT_EQ(std::filesystem::file_size(folder + "/original.png"), std::filesystem::file_size(folder + "/stone.png"))
      << "the stored bytes, not encoded again";
  // Writing does not create folders: a path into one that does not exist is a failed write for
  // both functions.
  EXPECT_EQ(PDTextureWriteOriginalToFile_(texture, (folder + "/missing/x.png").c_str()), PD_ERROR_SERIALIZATION);
  EXPECT_EQ(PDTextureWriteToFile_(texture, (folder + "/missing/x.png").c_str()), PD_ERROR_SERIALIZATION);
  Release(texture);
}

}  // namespace texture_test

#undef PD_TEXTURE_TEST_FN
