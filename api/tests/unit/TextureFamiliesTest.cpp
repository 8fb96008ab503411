// The texture writer, images, UV helpers and the texture factory at the interface, over a model
// whose faces, groups and materials are built here and whose textures come from real PNG, JPEG
// and TIFF files the test writes into a temporary folder.
#include "ApiTestSupport.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "Dib.h"
#include "Edge.h"
#include "EntityRoutines.h"
#include "Face.h"
#include "FaceTextureCoords.h"
#include "Image.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PlandrixModel.h"
#include "Texture.h"
#include "TextureFactory.h"
#include "TextureProjection.h"
#include "UVHelper.h"
#include "Vertex.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace texture_families_test {

using kestor::geometry::CMatrix3x3;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;

// Builds a model piece by piece and compares what the interface reports with numbers known from
// the construction. Picture writes a file, Textured turns it into a material of the model's
// manager, and Square, Projected and Group put geometry with that material into the root. The
// tests then load these into a writer, an image or a UV helper and read back ids, names, sizes,
// colors and coordinates. Each test gets its own model, string reference and emptied folder from
// the fixture, and the model must go before the folder does.
template <class Ref>
Ref RefOf(CEntity* entity) {
  return Ref{entity};
}

std::string Text(PDStringRef text) {
  // Zeroed, so that a call that fails without writing gives an empty string in addition to the
  // recorded failure.
  char buffer[256] = {};
  size_t count = 0;
  EXPECT_EQ(PDStringGetUTF8(text, sizeof buffer, buffer, &count), PD_ERROR_NONE);
  return buffer;
}

class TextureFamiliesTest : public api_test::ApiTest {
 protected:
  TextureFamiliesTest() : model(std::make_unique<CPlandrixModel>()) {
    // The process id keeps test processes running side by side out of each other's folder. An
    // earlier process may have had the same id, so leftovers are removed before the folder is
    // made.
    folder = std::filesystem::temp_directory_path() / ("pd_texture_families_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    EXPECT_EQ(PDStringCreate(&text), PD_ERROR_NONE);
  }
  ~TextureFamiliesTest() override {
    PDStringRelease(&text);
    // Reset by hand because members are destroyed only after this body, when the folder would
    // already be gone.
    model.reset();
    std::filesystem::remove_all(folder);
  }

  CComponent& Root() { return *model->GetRoot(); }
  CMaterialManager& Materials() { return *Root().GetMaterialManager(); }

  // A picture file of width x height (red tells the column, `tone` the green), written by the
  // library in the format the name's extension gives.
  std::string Picture(const std::string& name, size_t width, size_t height, unsigned char tone = 0) {
    std::vector<unsigned char> bytes;
    for (size_t y = 0; y < height; ++y) {
      // The bytes of a pixel go blue, green, red, so 40 is a constant blue. The column wraps at
      // 256: column 300 gets red 44. Rows are all alike, so a test can pick a pixel by its column
      // alone.
      for (size_t x = 0; x < width; ++x) bytes.insert(bytes.end(), {40, tone, static_cast<unsigned char>(x % 256)});
    }
    PDImageRepRef rep{nullptr};
    EXPECT_EQ(PDImageRepCreate(&rep), PD_ERROR_NONE);
    // 24 bits a pixel and no padding at the row ends, which is how the loop above filled the
    // bytes: 640 x 480 takes 921600 of them.
    EXPECT_EQ(PDImageRepSetData(rep, width, height, 24, 0, bytes.data()), PD_ERROR_NONE);
    const std::filesystem::path path = folder / name;
    // A name may carry a subfolder, as "a/brick.jpg" does, and that must exist before the file can
    // be saved.
    std::filesystem::create_directories(path.parent_path());
    EXPECT_EQ(PDImageRepSaveToFile(rep, path.c_str()), PD_ERROR_NONE) << name;
    EXPECT_EQ(PDImageRepRelease(&rep), PD_ERROR_NONE);
    return path.string();
  }
  // A model material textured with the file, one copy covering 10 x 10.
  CMaterial* Textured(const std::string& path) {
    PDTextureRef texture{nullptr};
    EXPECT_EQ(PDTextureCreateFromFile(&texture, path.c_str(), 10, 10), PD_ERROR_NONE) << path;
    PDMaterialRef material{nullptr};
    EXPECT_EQ(PDMaterialCreate(&material), PD_ERROR_NONE);
    EXPECT_EQ(PDMaterialSetTexture(material, texture), PD_ERROR_NONE);
    // A reference holds the address as a CEntity, as RefOf stores it, so the way back goes through
    // CEntity first and only then down to the derived class.
    auto* m = static_cast<CMaterial*>(static_cast<CEntity*>(material.ptr));
    plandrix::pdapi::AdoptMaterial(m, &Materials());
    return m;
  }
  // A 10 x 10 square of the root at x0, painted on the front (and back, when given).
  CFace* Square(CMaterial* front, double x0 = 0, CMaterial* back = nullptr) {
    // The corners run counterclockwise seen from above, in keeping with the plane's normal of +z.
    // With x0 = 20 they are (20,0), (30,0), (30,10) and (20,10). Callers use different x0 values
    // to keep most squares apart.
    CVertex* corners[4] = {new CVertex(CPoint3d(x0, 0, 0)), new CVertex(CPoint3d(x0 + 10, 0, 0)),
                           new CVertex(CPoint3d(x0 + 10, 10, 0)), new CVertex(CPoint3d(x0, 10, 0))};
    CEdge* edges[4];
    for (int i = 0; i < 4; ++i) {
      // Neighboring edges share a vertex object, and the modulo closes the loop: the last edge
      // runs from corner 3 back to corner 0.
      edges[i] = new CEdge(corners[i], corners[(i + 1) % 4], false);
      Root().Add(edges[i]);
    }
    auto* face = new CFace(4, edges, CPlane3d(0, 0, 1, 0));
    Root().Add(face);
    // A null material leaves the side unpainted, which the refusal checks of the writer rely on.
    if (front != nullptr) face->SetMaterial(front);
    if (back != nullptr) face->SetBackMaterial(back);
    return face;
  }
  // Placed projectively on the front by four pins.
  CFace* Projected(CMaterial* material, double x0) {
    CFace* face = Square(material, x0);
    // The first points form a 24 x 12 rectangle, the second ones do not form a parallelogram. An
    // affine map that fits the first three pins would send the fourth to (23 + 4, 0 + 10) = (27,
    // 10), but it is pinned to (16, 10). So only a projective matrix fits all four, and the writer
    // has to treat the face as not affine.
    const TexturePin pins[4] = {{CPoint2d(0, 0), CPoint2d(0, 0)},
                                {CPoint2d(24, 0), CPoint2d(23, 0)},
                                {CPoint2d(0, 12), CPoint2d(4, 10)},
                                {CPoint2d(24, 12), CPoint2d(16, 10)}};
    CMatrix3x3 matrix;
    EXPECT_TRUE(SolvePinMatrix(pins, 4, 1e-10, matrix));
    TextureProjection placement;
    placement.SetMatrix(matrix);
    // Only the front gets the placement; the back stays without one and is later used as a side
    // that was never registered.
    SetFaceTextureCoordsSide(face, true, placement);
    return face;
  }
  CComponentInstance* Group(CMaterial* material) {
    CComponentDefinition* definition =
        CComponentDefinition::Create(kestor_ustring(u"Group"), CComponentDefinitionBase::kGroupDefinition);
    // The definition joins the model's list before an instance of it is made and added. It stays
    // empty, so a texture found for the group can only be the one of the material set on the
    // instance itself.
    EXPECT_TRUE(plandrix::pdapi::AdoptComponentDefinition(definition, &Root(), nullptr));
    CComponentInstance* group = definition->CreateInstance();
    Root().Add(group);
    group->SetMaterial(material);
    return group;
  }
  // What adding an image to the model's entities does: its definition joins the list, its
  // material the manager.
  void Place(PDImageRef image) {
    auto* i = static_cast<CImage*>(static_cast<CEntity*>(image.ptr));
    // A fatal assertion returns from the function at once, which is why this helper returns void.
    // An image whose definition was not adopted is thus never added to the root.
    ASSERT_TRUE(plandrix::pdapi::AdoptComponentDefinition(i->GetDefinition(), &Root(), nullptr));
    Root().Add(i);
    plandrix::pdapi::AdoptMaterial(i->GetFaceMaterial(), &Materials());
  }
  struct Size {
    size_t width = 0, height = 0;
  };
  Size FileSize(const std::string& path) {
    PDImageRepRef rep{nullptr};
    EXPECT_EQ(PDImageRepCreate(&rep), PD_ERROR_NONE);
    EXPECT_EQ(PDImageRepLoadFile(rep, path.c_str()), PD_ERROR_NONE) << path;
    // Stays 0 x 0 if the load fails without stopping the test, so the caller's size checks fail
    // too.
    Size size;
    EXPECT_EQ(PDImageRepGetPixelDimensions(rep, &size.width, &size.height), PD_ERROR_NONE);
    EXPECT_EQ(PDImageRepRelease(&rep), PD_ERROR_NONE);
    return size;
  }

  std::unique_ptr<CPlandrixModel> model;
  std::filesystem::path folder;
  PDStringRef text{nullptr};
};

TEST_F(TextureFamiliesTest, TheWriterMatchesTexturesAndNamesTheirFilesWithoutClashes) {
  // The names are chosen to clash: two are equal, and a third differs only in case. The second and
  // third pictures have the same size, so their green tones of 90 and 30 keep their contents
  // apart.
  CMaterial* brickA = Textured(Picture("a/brick.jpg", 640, 480));
  CMaterial* brickB = Textured(Picture("b/brick.jpg", 8, 8, 90));
  CMaterial* brickC = Textured(Picture("c/BRICK.jpg", 8, 8, 30));
  CMaterial* wood = Textured(Picture("wood.bmp", 4, 4));
  CMaterial* stone = Textured(Picture("stone.tif", 4, 2));
  CMaterial* leaf = Textured(Picture("leaf.png", 6, 6));

  PDTextureWriterRef writer{nullptr};
  ASSERT_EQ(PDTextureWriterCreate(&writer), PD_ERROR_NONE);
  // Starts at a value the call must overwrite, so the zero below is known to come from the writer.
  size_t count = 99;
  ASSERT_EQ(PDTextureWriterGetNumTextures(writer, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 0u);
  bool affine = false;
  EXPECT_EQ(PDTextureWriterIsTextureAffine(writer, 1, &affine), PD_ERROR_NO_DATA);

  // An instance and a face with the default placement share one entry; the back side of a face
  // is registered after its front; a projective placement gets its own entry.
  int32_t id = -1, front = -1, back = -1;
  const PDEntityRef group = RefOf<PDEntityRef>(Group(brickA));
  ASSERT_EQ(PDTextureWriterLoadEntity(writer, group, &id), PD_ERROR_NONE);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(PDTextureWriterLoadFace(writer, RefOf<PDFaceRef>(Square(brickA)), &front, &back), PD_ERROR_NONE);
  EXPECT_EQ(front, 1);
  EXPECT_EQ(back, -1) << "an untextured back is not written";
  ASSERT_EQ(PDTextureWriterLoadFace(writer, RefOf<PDFaceRef>(Square(brickB, 20, brickC)), &front, &back), PD_ERROR_NONE);
  EXPECT_EQ(front, 2);
  EXPECT_EQ(back, 3);
  for (CMaterial* m : {wood, stone}) {
    // The address for the back id may be null, unlike the one for the front, which is refused
    // further down. These two faces take ids 4 and 5, so the projective one that follows is
    // expected at 6.
    ASSERT_EQ(PDTextureWriterLoadFace(writer, RefOf<PDFaceRef>(Square(m, 40)), &front, nullptr), PD_ERROR_NONE);
  }
  CFace* projected = Projected(leaf, 60);
  ASSERT_EQ(PDTextureWriterLoadFace(writer, RefOf<PDFaceRef>(projected), &front, nullptr), PD_ERROR_NONE);
  EXPECT_EQ(front, 6);
  ASSERT_EQ(PDTextureWriterLoadFace(writer, RefOf<PDFaceRef>(Square(leaf, 80)), &front, nullptr), PD_ERROR_NONE);
  EXPECT_EQ(front, 7) << "the affine use of leaf.png is another entry";
  ASSERT_EQ(PDTextureWriterGetNumTextures(writer, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 7u);
  ASSERT_EQ(PDTextureWriterIsTextureAffine(writer, 6, &affine), PD_ERROR_NONE);
  EXPECT_FALSE(affine);
  ASSERT_EQ(PDTextureWriterGetTextureIdForEntity(writer, group, &id), PD_ERROR_NONE);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(PDTextureWriterGetTextureIdForFace(writer, RefOf<PDFaceRef>(projected), true, &id), PD_ERROR_NONE);
  EXPECT_EQ(id, 6);

  // Refusals: an edge, an untextured face, a face side never registered.
  CFace* plain = Square(nullptr, 100);
  // Preset to -1, so the zero checked after the refusal shows that a failed call still writes the
  // id.
  id = -1;
  EXPECT_EQ(PDTextureWriterLoadEntity(writer, RefOf<PDEntityRef>(plain->GetOuterLoop()->GetFirstUse()->GetEdge()), &id),
            PD_ERROR_GENERIC);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(PDTextureWriterLoadFace(writer, RefOf<PDFaceRef>(plain), &front, &back), PD_ERROR_GENERIC);
  id = -1;
  // The face is known to the writer by its front only, so asking for its back fails and clears the
  // id again.
  EXPECT_EQ(PDTextureWriterGetTextureIdForFace(writer, RefOf<PDFaceRef>(projected), false, &id), PD_ERROR_GENERIC);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(PDTextureWriterLoadFace(writer, RefOf<PDFaceRef>(Square(brickB, 120)), nullptr, &back), PD_ERROR_NULL_POINTER_OUTPUT);
  // Both arguments are bad here, and the code is that of the invalid writer: the reference is
  // checked before the output address.
  EXPECT_EQ(PDTextureWriterLoadEntity(PDTextureWriterRef{nullptr}, group, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDTextureWriterLoadEntity(writer, group, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);

  // Names exist only once written: bare names, clashes numbered without regard to case.
  EXPECT_EQ(PDTextureWriterGetTextureFilePath(writer, 1, &text), PD_ERROR_NO_DATA);
  const std::filesystem::path out = folder / "out";
  std::filesystem::create_directories(out);
  ASSERT_EQ(PDTextureWriterWriteAllTextures(writer, out.c_str()), PD_ERROR_NONE);
  // In order of id. The second "brick.jpg" becomes brick1; for "BRICK.jpg" both the bare name and
  // number 1 are taken when case is ignored, so it becomes BRICK2. The bitmap is written as PNG.
  // Of the two leaf entries the affine one, id 7, keeps the bare name, and the projective one gets
  // the number although it was registered first.
  const char* names[] = {"brick.jpg", "brick1.jpg", "BRICK2.jpg", "wood.png", "stone.tif", "leaf1.png", "leaf.png"};
  for (int32_t n = 1; n <= 7; ++n) {
    ASSERT_EQ(PDTextureWriterGetTextureFilePath(writer, n, &text), PD_ERROR_NONE);
    EXPECT_EQ(Text(text), names[n - 1]) << n;
    EXPECT_TRUE(std::filesystem::is_regular_file(out / names[n - 1])) << names[n - 1];
  }
  EXPECT_EQ(PDTextureWriterGetTextureFilePath(writer, 8, &text), PD_ERROR_NO_DATA);
  Size size = FileSize((out / "brick.jpg").string());
  EXPECT_EQ(size.width, 640u);
  EXPECT_EQ(size.height, 480u);

  // One entry to a path, reduced to powers of two; the rep of an entry at full size.
  const std::string reduced = (out / "reduced.jpg").string();
  // Each side goes down to the largest power of two that fits: 640 to 512, and 480 to 256 although
  // 512 is nearer. The proportions of the picture are therefore not kept.
  ASSERT_EQ(PDTextureWriterWriteTexture(writer, 1, reduced.c_str(), true), PD_ERROR_NONE);
  size = FileSize(reduced);
  EXPECT_EQ(size.width, 512u);
  EXPECT_EQ(size.height, 256u);
  // An unknown id gives the serialization code here, while the calls that look up a name or a
  // picture answer it with no data.
  EXPECT_EQ(PDTextureWriterWriteTexture(writer, 99, reduced.c_str(), false), PD_ERROR_SERIALIZATION);
  EXPECT_EQ(PDTextureWriterWriteTexture(writer, 1, nullptr, false), PD_ERROR_NULL_POINTER_INPUT);
  PDImageRepRef rep{nullptr};
  // The rep has to be created by the caller first; a null one is refused, not filled in. Once
  // valid, it can be used again for another entry, as below.
  EXPECT_EQ(PDTextureWriterGetImageRep(writer, 1, &rep), PD_ERROR_INVALID_OUTPUT);
  ASSERT_EQ(PDImageRepCreate(&rep), PD_ERROR_NONE);
  ASSERT_EQ(PDTextureWriterGetImageRep(writer, 1, &rep), PD_ERROR_NONE);
  ASSERT_EQ(PDImageRepGetPixelDimensions(rep, &size.width, &size.height), PD_ERROR_NONE);
  EXPECT_EQ(size.width, 640u);
  ASSERT_EQ(PDTextureWriterGetImageRep(writer, 6, &rep), PD_ERROR_NONE) << "a projective entry's picture";
  // Ids start at 1, so 0 never names an entry.
  EXPECT_EQ(PDTextureWriterGetImageRep(writer, 0, &rep), PD_ERROR_NO_DATA);
  EXPECT_EQ(PDImageRepRelease(&rep), PD_ERROR_NONE);

  // Texture coordinates: an affine side in texture repeats (10 x 10 a copy), a projective one in
  // the unit square of its written picture.
  const PDPoint3D corners[2] = {{0, 0, 0}, {10, 5, 0}};
  PDPoint2D uvs[2] = {};
  ASSERT_EQ(PDTextureWriterGetFrontFaceUVCoords(writer, RefOf<PDFaceRef>(Square(brickA, 0)), 2, corners, uvs),
            PD_ERROR_NONE);
  // The point (10, 5) on a copy of 10 x 10 gives 10 / 10 = 1 and 5 / 10 = 0.5.
  EXPECT_NEAR(uvs[1].x, 1.0, 1e-9);
  EXPECT_NEAR(uvs[1].y, 0.5, 1e-9);
  // The projective square begins at x = 60, so these are two opposite corners of it. The tolerance
  // of 1e-9 lets a corner on the border of the unit square pass despite rounding.
  const PDPoint3D onProjected[2] = {{60, 0, 0}, {70, 10, 0}};
  ASSERT_EQ(PDTextureWriterGetFrontFaceUVCoords(writer, RefOf<PDFaceRef>(projected), 2, onProjected, uvs),
            PD_ERROR_NONE);
  for (const PDPoint2D& uv : uvs) {
    EXPECT_GE(uv.x, -1e-9);
    EXPECT_LE(uv.x, 1 + 1e-9);
  }
  // The back of this face is not registered, yet the codes are those of the null pointers: the
  // arguments are checked before the side is looked up.
  EXPECT_EQ(PDTextureWriterGetBackFaceUVCoords(writer, RefOf<PDFaceRef>(projected), 2, nullptr, uvs),
            PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDTextureWriterGetBackFaceUVCoords(writer, RefOf<PDFaceRef>(projected), 2, corners, nullptr),
            PD_ERROR_NULL_POINTER_OUTPUT);

  // An empty writer writes nothing and succeeds.
  PDTextureWriterRef empty{nullptr};
  ASSERT_EQ(PDTextureWriterCreate(&empty), PD_ERROR_NONE);
  // The target folder was never made, and with no entries that does not matter.
  EXPECT_EQ(PDTextureWriterWriteAllTextures(empty, (folder / "none").c_str()), PD_ERROR_NONE);
  EXPECT_EQ(PDTextureWriterWriteAllTextures(empty, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDTextureWriterRelease(&empty), PD_ERROR_NONE);
  EXPECT_EQ(PDTextureWriterRelease(&writer), PD_ERROR_NONE);
  EXPECT_EQ(writer.ptr, nullptr);
  // The first release set the reference to null, so a second one meets an invalid reference. A
  // null address of the reference is a different error, checked next.
  EXPECT_EQ(PDTextureWriterRelease(&writer), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDTextureWriterRelease(nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDTextureWriterCreate(nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
}

TEST_F(TextureFamiliesTest, ImagesOfAFileAndOfARep) {
  const std::string garden = Picture("Garden.jpg", 640, 480);
  PDImageRef image{nullptr};
  ASSERT_EQ(PDImageCreateFromFile(&image, garden.c_str()), PD_ERROR_NONE);
  auto* made = static_cast<CImage*>(static_cast<CEntity*>(image.ptr));
  ASSERT_NE(made->GetDefinition(), nullptr);
  // The definition is named after the file without folder and extension, plus "_image".
  EXPECT_EQ(made->GetDefinition()->GetName().ToUtf8(), "Garden_image");
  EXPECT_EQ(made->GetDefinition()->GetDefinitionType(), CComponentDefinitionBase::kImageDefinition);
  ASSERT_EQ(PDImageGetFileName(image, &text), PD_ERROR_NONE);
  EXPECT_EQ(Text(text), garden);

  size_t width = 0, height = 0;
  ASSERT_EQ(PDImageGetPixelDimensions(image, &width, &height), PD_ERROR_NONE);
  EXPECT_EQ(width, 640u);
  EXPECT_EQ(height, 480u);
  double w = 0, h = 0;
  ASSERT_EQ(PDImageGetDimensions(image, &w, &h), PD_ERROR_NONE);
  // With no transformation set, one pixel is one unit of the model, so the dimensions equal the
  // pixel counts.
  EXPECT_DOUBLE_EQ(w, 640.0);
  EXPECT_DOUBLE_EQ(h, 480.0);
  // The first entry scales x, so the width becomes 640 x 2 = 1280 and the height stays. The
  // dimensions follow the transformation, unlike the pixel counts.
  PDTransformation scaled{{2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  ASSERT_EQ(PDImageSetTransform(image, &scaled), PD_ERROR_NONE);
  ASSERT_EQ(PDImageGetDimensions(image, &w, &h), PD_ERROR_NONE);
  EXPECT_DOUBLE_EQ(w, 1280.0);
  EXPECT_DOUBLE_EQ(h, 480.0);
  PDTransformation back{};
  ASSERT_EQ(PDImageGetTransform(image, &back), PD_ERROR_NONE);
  EXPECT_EQ(back.entries[0], 2.0);

  ASSERT_EQ(PDImageSetName(image, "  Photo  "), PD_ERROR_NONE);
  ASSERT_EQ(PDImageGetName(image, &text), PD_ERROR_NONE);
  EXPECT_EQ(Text(text), "Photo");

  // The picture's pixels and a copy of it.
  size_t size = 0, bits = 0;
  ASSERT_EQ(PDImageGetDataSize(image, &size, &bits), PD_ERROR_NONE);
  EXPECT_EQ(bits, 24u);
  // A lower bound only, since rows may be padded: the pixels alone take 640 x 480 x 3 = 921600
  // bytes. The buffer must be as large as the reported size, and one byte less is refused.
  EXPECT_GE(size, 640u * 480u * 3u);
  std::vector<unsigned char> data(size);
  EXPECT_EQ(PDImageGetData(image, size - 1, data.data()), PD_ERROR_INSUFFICIENT_SIZE);
  ASSERT_EQ(PDImageGetData(image, size, data.data()), PD_ERROR_NONE);
  EXPECT_FALSE(made->GetTexture()->GetDib()->HasPixels()) << "the model's picture is decoded only for the call";
  PDImageRepRef rep{nullptr};
  EXPECT_EQ(PDImageGetImageRep(image, &rep), PD_ERROR_INVALID_OUTPUT);
  ASSERT_EQ(PDImageRepCreate(&rep), PD_ERROR_NONE);
  ASSERT_EQ(PDImageGetImageRep(image, &rep), PD_ERROR_NONE);
  ASSERT_EQ(PDImageRepGetPixelDimensions(rep, &width, &height), PD_ERROR_NONE);
  EXPECT_EQ(width, 640u);

  // The image's picture registers with a writer.
  PDTextureWriterRef writer{nullptr};
  ASSERT_EQ(PDTextureWriterCreate(&writer), PD_ERROR_NONE);
  int32_t id = 0;
  // The image is not in the model yet, and the writer accepts it all the same.
  EXPECT_EQ(PDTextureWriterLoadEntity(writer, RefOf<PDEntityRef>(made), &id), PD_ERROR_NONE);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(PDTextureWriterRelease(&writer), PD_ERROR_NONE);

  // From the rep: "image", and no file name.
  PDImageRef fromRep{nullptr};
  ASSERT_EQ(PDImageCreateFromImageRep(&fromRep, rep), PD_ERROR_NONE);
  auto* second = static_cast<CImage*>(static_cast<CEntity*>(fromRep.ptr));
  EXPECT_EQ(second->GetDefinition()->GetName().ToUtf8(), "image");
  ASSERT_EQ(PDImageGetFileName(fromRep, &text), PD_ERROR_NONE);
  EXPECT_EQ(Text(text), "");
  ASSERT_EQ(PDImageGetPixelDimensions(fromRep, &width, &height), PD_ERROR_NONE);
  EXPECT_EQ(height, 480u);

  // Refusals leave the out reference as it was.
  PDImageRef none{nullptr};
  EXPECT_EQ(PDImageCreateFromFile(&none, (folder / "missing.jpg").c_str()), PD_ERROR_GENERIC);
  PDImageRepRef empty{nullptr};
  ASSERT_EQ(PDImageRepCreate(&empty), PD_ERROR_NONE);
  // A rep that was created but never given pixels is valid but has no data, whereas the null rep
  // below is invalid input.
  EXPECT_EQ(PDImageCreateFromImageRep(&none, empty), PD_ERROR_NO_DATA);
  EXPECT_EQ(none.ptr, nullptr);
  EXPECT_EQ(PDImageCreateFromImageRep(&none, PDImageRepRef{nullptr}), PD_ERROR_INVALID_INPUT);
  // The reference already holds an image, yet the null path is what gets reported. With a good
  // path the next call is refused for the held image, so creating never replaces one.
  EXPECT_EQ(PDImageCreateFromFile(&image, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDImageCreateFromFile(&image, garden.c_str()), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(PDImageSetName(PDImageRef{nullptr}, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDImageSetTransform(PDImageRef{nullptr}, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDImageGetDimensions(image, &w, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDImageRepRelease(&empty), PD_ERROR_NONE);
  EXPECT_EQ(PDImageRepRelease(&rep), PD_ERROR_NONE);

  // Both images have been free until now. Adding them to the root hands them to the model, so the
  // test does not release them itself.
  Place(image);
  Place(fromRep);
}

TEST_F(TextureFamiliesTest, AModelsTextureIsWrittenAsDrawnAndItsOriginalAsItIs) {
  CMaterial* brick = Textured(Picture("brick.png", 4, 4, 200));
  const PDColor blue{0, 0, 255, 255};
  // The picture's own pixels have blue 40 and green 200. A blue above the green in a written file
  // can therefore only come from the colorization.
  ASSERT_EQ(PDMaterialSetColor(RefOf<PDMaterialRef>(brick), &blue), PD_ERROR_NONE);  // colorized now
  const PDTextureRef texture = RefOf<PDTextureRef>(brick->GetTexture());
  const std::string drawn = (folder / "drawn.png").string(), original = (folder / "original.png").string();
  ASSERT_EQ(PDTextureWriteToFile(texture, drawn.c_str()), PD_ERROR_NONE);
  ASSERT_EQ(PDTextureWriteOriginalToFile(texture, original.c_str()), PD_ERROR_NONE);
  PDColor colors[2] = {};
  for (const std::string& path : {drawn, original}) {
    PDImageRepRef rep{nullptr};
    ASSERT_EQ(PDImageRepCreate(&rep), PD_ERROR_NONE);
    ASSERT_EQ(PDImageRepLoadFile(rep, path.c_str()), PD_ERROR_NONE);
    // At u = 0.1 of four columns this reads column 0, whose red is 0; the rows are equal, so v
    // does not matter. PNG is lossless, which allows the exact check of green 200 in the original.
    ASSERT_EQ(PDImageRepGetColorAtUV(rep, 0.1, 0.9, false, &colors[path == drawn ? 0 : 1]), PD_ERROR_NONE);
    EXPECT_EQ(PDImageRepRelease(&rep), PD_ERROR_NONE);
  }
  EXPECT_EQ(colors[1].green, 200);
  EXPECT_GT(colors[0].blue, colors[0].green) << "the colorization toward blue is drawn";
  EXPECT_EQ(GetActiveModel(), nullptr) << "the model was active for the call only";
}

TEST_F(TextureFamiliesTest, UVHelpersMapBothSides) {
  CMaterial* brick = Textured(Picture("brick.png", 4, 4));
  CFace* face = Square(brick);
  // Made with new and not deleted here: the release through the reference at the end disposes of
  // it.
  auto* helper = new UVHelper;
  // Only the front is set up, so the two sides can be told apart below.
  helper->Setup(face, true, false, nullptr, 0);
  PDUVHelperRef ref{helper};
  const PDPoint3D point{10, 5, 0};
  PDUVQ uvq{};
  ASSERT_EQ(PDUVHelperGetFrontUVQ(ref, &point, &uvq), PD_ERROR_NONE);
  EXPECT_NEAR(uvq.u, 1.0, 1e-9);
  EXPECT_NEAR(uvq.v, 0.5, 1e-9);
  EXPECT_NEAR(uvq.q, 1.0, 1e-9);
  ASSERT_EQ(PDUVHelperGetBackUVQ(ref, &point, &uvq), PD_ERROR_NONE) << "a side not set up";
  // For a side that was not set up the point's own x and y come back with q = 1, not divided by
  // the texture's size, and the call still succeeds.
  EXPECT_EQ(uvq.u, 10.0);
  EXPECT_EQ(uvq.v, 5.0);
  EXPECT_EQ(uvq.q, 1.0);
  EXPECT_EQ(PDUVHelperGetFrontUVQ(ref, nullptr, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(PDUVHelperGetFrontUVQ(ref, &point, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  // With everything null the invalid helper is reported first, then a null point, and a null
  // output last.
  EXPECT_EQ(PDUVHelperGetBackUVQ(PDUVHelperRef{nullptr}, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  ASSERT_EQ(PDUVHelperRelease(&ref), PD_ERROR_NONE);
  EXPECT_EQ(ref.ptr, nullptr);
  EXPECT_EQ(PDUVHelperRelease(&ref), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDUVHelperRelease(nullptr), PD_ERROR_NULL_POINTER_INPUT);
}

TEST_F(TextureFamiliesTest, FactoryTexturesAndUniqueMaterialNames) {
  using namespace plandrix::pdapi;
  struct Case {
    std::vector<const char*> existing;
    const char* name;
    const char* unique;
  };
  // A number after "#" is dropped before counting, so a taken "Wood#7" leads to "Wood#1" and not
  // to 8. An empty number counts as one too, while "#x" is part of the name and gets its own "#1".
  // Taken names are compared without regard to case, but the result keeps the spelling asked for:
  // "elm#1" blocks number 1 for "ELM".
  const Case cases[] = {
      {{}, "Wood", "Wood"},
      {{"Wood", "Wood#1"}, "Wood", "Wood#2"},
      {{"Wood#7"}, "Wood#7", "Wood#1"},
      {{"Wood#"}, "wood#", "wood#1"},
      {{"Oak#x"}, "Oak#x", "Oak#x#1"},
      {{"Elm", "elm#1"}, "ELM", "ELM#2"},
  };
  for (const Case& c : cases) {
    CMaterialManager manager;
    for (const char* name : c.existing) {
      auto* m = new CMaterial;
      m->SetName(kestor_ustring::FromUtf8(name));
      manager.AddMaterial(m);
    }
    EXPECT_EQ(UniqueTextureMaterialName(manager, kestor_ustring::FromUtf8(c.name)).ToUtf8(), c.unique) << c.name;
    // Recording is suspended until the end of this round, so that erasing the materials records
    // nothing about a manager that is about to go.
    UndoRecordingSuspendScope quiet;
    manager.EraseAll();
  }

  // Without an active model no texture comes from a file this way; with one the picture is the
  // model's equal picture.
  const std::string path = Picture("oak.png", 4, 2);
  const kestor_ustring file = kestor_ustring::FromUtf8(path.c_str());
  {
    ::ActiveModelScope none(nullptr);
    // The file exists, so the null result is due to the missing active model alone.
    EXPECT_EQ(TextureForModelFromFile(file, 1, 1), nullptr);
  }
  // Puts the picture into the model before the next lookup, which is what gives that lookup
  // something to share.
  CMaterial* oak = Textured(path);
  {
    ::ActiveModelScope active(model.get());
    std::unique_ptr<CTexture> shared(TextureForModelFromFile(file, 2, 3));
    ASSERT_NE(shared, nullptr);
    // Compares addresses: both textures use the same picture object. The size is the texture's
    // own, 2 wide here against 10 for the material's.
    EXPECT_EQ(shared->GetDib(), oak->GetTexture()->GetDib());
    EXPECT_EQ(shared->GetXSize(), 2.0);

    TextureDescription description;
    description.name = kestor_ustring(u"Described");
    description.type = kMaterialTextured;
    description.hasTexture = true;
    description.texturePath = file;
    auto described = std::make_unique<CMaterial>();
    EXPECT_TRUE(ApplyTextureDescription(*described, description));
    ASSERT_NE(described->GetTexture(), nullptr);
    // With a texture described, the material's color is the average of the picture.
    EXPECT_EQ(described->GetColor(), described->GetTexture()->GetAverageColor());
    description.texturePath = kestor_ustring(u"/nowhere/none.png");
    EXPECT_FALSE(ApplyTextureDescription(*described, description));
    // The pointer is released first, so the material is not deleted a second time when the smart
    // pointer goes out of scope.
    entity_test::EraseNow(described.release());
  }

  // Pixels, and a material of a picture for a manager: sizes from the aspect, a unique name.
  const unsigned char pixels[] = {1, 2, 3, 4, 5, 6};
  std::unique_ptr<CTexture> fromPixels(TextureFromPixels(2, 1, 24, pixels));
  ASSERT_NE(fromPixels, nullptr);
  EXPECT_EQ(fromPixels->GetWidth(), 2);
  EXPECT_EQ(TextureFromPixels(2, 1, 16, pixels), nullptr);
  auto* picture = new CDib(*oak->GetTexture()->GetDib());
  // The last part of the path names the material, and the texture's file name gains ".png". Sizes
  // of 0 are replaced from the aspect: the picture of 4 x 2 pixels gives 2.0 by 1.0.
  CMaterial* named = MaterialFromImage(Materials(), picture, kestor_ustring(u"/textures/oak"), 0, 0, false);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->GetName().ToUtf8(), "oak");
  EXPECT_EQ(named->GetTexture()->GetFileName().ToUtf8(), "/textures/oak.png");
  EXPECT_DOUBLE_EQ(named->GetTexture()->GetXSize(), 2.0);
  EXPECT_DOUBLE_EQ(named->GetTexture()->GetYSize(), 1.0);
  EXPECT_EQ(named->GetType(), kMaterialTextured);
}

}  // namespace texture_families_test
