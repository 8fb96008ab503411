// The textured side of materials at the interface, on textures made from a small picture: the
// hand-over of the texture, the colour and type it brings, colorization and its deltas.
#include "ApiTestSupport.h"
#include "Dib.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "Material.h"
#include "Texture.h"
#include "plandrix/PDMaterial.h"

#include <cmath>

namespace material_texture_test {

using kestor::utils::kestor_ustring;

// A 2 x 2 picture in reddish tones, as a PNG file's bytes.
CDib* Picture() {
  kestor::imageutils::ImageRep image;
  image.Create(2, 2, kestor::imageutils::kPixelRGB);
  for (int32_t y = 0; y < 2; ++y) {
    uint8_t* row = image.GetRow(y);
    for (int32_t x = 0; x < 2; ++x) {
      row[x * 3] = static_cast<uint8_t>(40 + 20 * x);
      row[x * 3 + 1] = 60;
      row[x * 3 + 2] = static_cast<uint8_t>(200 - 10 * y);
    }
  }
  kestor::imageutils::ImageFileData data;
  auto* dib = new CDib;
  if (data.EncodeFrom(image, kestor::imageutils::kImageTypePng, 70)) {
    dib->SetBytes(static_cast<uint32_t>(data.length), data.bytes, false);
  }
  return dib;
}

PDTextureRef RefOf(CTexture* texture) { return PDTextureRef{static_cast<CEntity*>(texture)}; }

class MaterialTextureTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(PDMaterialCreate(&material), PD_ERROR_NONE); }
  void TearDown() override {
    EXPECT_EQ(PDMaterialRelease(&material), PD_ERROR_NONE);
  }
  int32_t Type() {
    int32_t type = -1;
    EXPECT_EQ(PDMaterialGetType(material, &type), PD_ERROR_NONE);
    return type;
  }
  int32_t ColorizeType() {
    int32_t type = -1;
    EXPECT_EQ(PDMaterialGetColorizeType(material, &type), PD_ERROR_NONE);
    return type;
  }

  PDMaterialRef material{nullptr};
};

TEST_F(MaterialTextureTest, ATextureBringsItsAverageColourAndIsOwnedByTheMaterial) {
  auto* texture = new CTexture(kestor_ustring(u"red.png"), Picture(), 2.0, 3.0);
  ASSERT_EQ(PDMaterialSetTexture(material, RefOf(texture)), PD_ERROR_NONE);
  EXPECT_EQ(Type(), 1);
  PDTextureRef own{nullptr};
  ASSERT_EQ(PDMaterialGetTexture(material, &own), PD_ERROR_NONE);
  EXPECT_EQ(own.ptr, static_cast<CEntity*>(texture));
  PDColor color{};
  ASSERT_EQ(PDMaterialGetColor(material, &color), PD_ERROR_NONE);
  const kestor::utils::CColor average = texture->GetAverageColor();
  EXPECT_EQ(color.red, average.GetRed());
  EXPECT_EQ(color.blue, average.GetBlue());

  // The texture is this material's now: another material may not take it.
  PDMaterialRef other{nullptr};
  ASSERT_EQ(PDMaterialCreate(&other), PD_ERROR_NONE);
  EXPECT_EQ(PDMaterialSetTexture(other, own), PD_ERROR_INVALID_ARGUMENT);
  // Nor is a texture without a picture taken.
  CTexture empty;
  EXPECT_EQ(PDMaterialSetTexture(other, RefOf(&empty)), PD_ERROR_GENERIC);
  PDTextureRef none{nullptr};
  EXPECT_EQ(PDMaterialGetTexture(other, &none), PD_ERROR_NO_DATA);
  EXPECT_EQ(PDMaterialRelease(&other), PD_ERROR_NONE);

  // Type 0 erases the texture.
  ASSERT_EQ(PDMaterialSetType(material, 0), PD_ERROR_NONE);
  EXPECT_EQ(PDMaterialGetTexture(material, &none), PD_ERROR_NO_DATA);
}

TEST_F(MaterialTextureTest, AColourOnATexturedMaterialColorizesItWithDeltas) {
  ASSERT_EQ(PDMaterialSetTexture(material, RefOf(new CTexture(kestor_ustring(u"red.png"), Picture(), 1.0, 1.0))),
            PD_ERROR_NONE);
  double hue = NAN, saturation = NAN, lightness = NAN;
  ASSERT_EQ(PDMaterialGetColorizeDeltas(material, &hue, &saturation, &lightness), PD_ERROR_NONE);
  EXPECT_TRUE(std::isnan(hue));  // type 1: no deltas

  const PDColor green{20, 200, 40, 255};
  ASSERT_EQ(PDMaterialSetColor(material, &green), PD_ERROR_NONE);
  EXPECT_EQ(Type(), 2);
  EXPECT_EQ(ColorizeType(), 1);
  ASSERT_EQ(PDMaterialGetColorizeDeltas(material, &hue, &saturation, &lightness), PD_ERROR_NONE);
  // Colorize type 1 replaces the hue: the material colour's own hue, about 126 degrees.
  EXPECT_NEAR(hue, 126.0, 1.0);
  EXPECT_FALSE(std::isnan(saturation));
  EXPECT_FALSE(std::isnan(lightness));
  // A second colour keeps the colorization as it is.
  ASSERT_EQ(PDMaterialSetColorizeType(material, 0), PD_ERROR_NONE);
  ASSERT_EQ(PDMaterialSetColor(material, &green), PD_ERROR_NONE);
  EXPECT_EQ(ColorizeType(), 0);
}

}  // namespace material_texture_test
