// Images: pictures placed as instances of a definition of their own, made from files or image
// reps; their name, placement, size, file name and pixels.
#include "ApiFrame.h"
#include "ComponentDefinition.h"
#include "Dib.h"
#include "Edge.h"
#include "Face.h"
#include "Image.h"
#include "ImageRepRefs.h"
#include "InterfaceStrings.h"
#include "Material.h"
#include "OperationScope.h"
#include "Path.h"
#include "Pictures.h"
#include "Texture.h"
#include "ValueConversion.h"
#include "Vertex.h"
#include "plandrix/PDImage.h"

#include <memory>

namespace plandrix::pdapi::images_detail {

using kestor::geometry::CPoint3d;
using kestor::utils::kestor_ustring;

// Builds pictures into the model as CImage instances and reads or changes them afterwards. Both
// create functions bring a CDib to CreateFromPicture, which refuses one without data or size,
// suspends undo and hands it to MakeImageEntity to build the material, the definition, its
// rectangle and the one instance. The other functions reach the entity through CheckedImage, and
// its pixels through the texture with PictureOf. The two setters change the entity inside an
// OperationScope made for it, while the getters open none.
constexpr int32_t kImageNameOperation = 49;
constexpr int32_t kImageTransformOperation = 35;

// The cast is not checked at run time, so the reference must really name a CImage.
CImage& CheckedImage(PDImageRef image) {
  CheckSubject(image);
  return *static_cast<CImage*>(EntityOf(image));
}

// Gives null when the image has no texture or the texture has no picture. The callers pass the
// pointer straight on to the picture helpers, null included, and do not delete it.
CDib* PictureOf(const CImage& image) {
  const CTexture* texture = image.GetTexture();
  return texture != nullptr ? texture->GetDib() : nullptr;
}

kestor_ustring DefinitionName(const kestor_ustring& nameText) {
  // A picture made from an image rep comes with no file name and gets this plain name, without the
  // suffix used below.
  if (nameText.empty()) return kestor_ustring(u"image");
  return kestor::utils::GetPathFileName(kestor::utils::NormalizePath(nameText), false) + kestor_ustring(u"_image");
}

// A rectangle of the picture's pixels, painted on both sides with a material of its own holding
// the picture, in a definition of type image; its one placement is the image. Takes the picture.
CImage* MakeImageEntity(CDib* picture, const kestor_ustring& nameText) {
  // The pixel counts serve both as the size of the rectangle and as the size given to the texture,
  // so one pixel covers one model unit at first. A picture of 640 by 480 gets its far corner at
  // (640, 480, 0).
  const double w = picture->GetWidth(), h = picture->GetHeight();
  auto* material = new CMaterial;
  material->SetTexture(new CTexture(nameText, picture, w, h));
  material->SetEntityOwned(true);
  material->SetType(kMaterialTextured);

  // The kind matters: the instance made from this definition is accepted below only if it is a
  // CImage.
  CComponentDefinition* definition = CComponentDefinition::Create(DefinitionName(nameText),
                                                                  CComponentDefinitionBase::kImageDefinition);
  CVertex* corners[4] = {new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(w, 0, 0)), new CVertex(CPoint3d(w, h, 0)),
                         new CVertex(CPoint3d(0, h, 0))};
  CEdge* edges[4];
  for (int i = 0; i < 4; ++i) {
    // The modulo closes the outline: edges 0 to 2 join neighbouring corners, and edge 3 runs from
    // corner 3 back to corner 0.
    edges[i] = new CEdge(corners[i], corners[(i + 1) % 4], false);
    definition->Add(edges[i]);
  }
  // The plane is z = 0 with its normal along +z. The corners run counter-clockwise seen from that
  // side, so the order of the edges and the normal agree; change one and the other must follow.
  auto* face = new CFace(4, edges, kestor::geometry::CPlane3d(0, 0, 1, 0));
  face->SetMaterial(material);
  face->SetBackMaterial(material);
  definition->Add(face);
  CComponentInstance* placed = definition->CreateInstance();
  // The cast gives null both for a missing instance and for one of another class, so a single test
  // covers the two cases.
  auto* image = dynamic_cast<CImage*>(placed);
  if (image == nullptr) {
    // The instance is taken out of the definition before it is deleted, so the definition does not
    // keep a dangling pointer. The definition goes next, and the material last because the face in
    // the definition uses it.
    if (placed != nullptr) definition->RemoveInstance(placed);
    delete placed;
    definition->Erase();
    material->Erase();
    Fail(PD_ERROR_GENERIC);
  }
  return image;
}

// A picture with a size, built into an image under no undo; refuses what has none with `missing`.
void CreateFromPicture(PDImageRef* image, std::unique_ptr<CDib> picture, const kestor_ustring& nameText,
                       PDResult missing) {
  // While these tests run the picture still belongs to the unique_ptr, so a refused one is freed
  // with it.
  if (!picture->HasData() || picture->GetWidth() <= 0 || picture->GetHeight() <= 0) Fail(missing);
  OperationScope scope = OperationScope::SuspendUndoOnly();
  // Ownership leaves the unique_ptr here. The caller's reference is written only after the build
  // has succeeded.
  CImage* made = MakeImageEntity(picture.release(), nameText);
  *image = EntityRef<PDImageRef>(made);
}

}  // namespace plandrix::pdapi::images_detail

#define PD_IMAGES_USE_FRAME        \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::images_detail

extern "C" {

// The path text is used three times: to load the picture, as the name given to the texture, and as
// the source of the definition's name.
PDResult PDImageCreateFromFile(PDImageRef* image, const char* path) {
  PD_IMAGES_USE_FRAME;
  return Run([&] {
    CheckInput(path);
    CheckCreate(image);
    const kestor_ustring file = TextFromUtf8(path);
    auto picture = std::make_unique<CDib>();
    // A file that cannot be loaded and one that loads without data or size give the same error.
    if (!picture->LoadFromFile(file)) Fail(PD_ERROR_GENERIC);
    CreateFromPicture(image, std::move(picture), file, PD_ERROR_GENERIC);
  });
}

PDResult PDImageCreateFromImageRep(PDImageRef* image, PDImageRepRef rep) {
  PD_IMAGES_USE_FRAME;
  return Run([&] {
    CheckCreate(image);
    CheckSubject(rep);
    const CDib* source = ImageRepOf(rep);
    if (!source->HasData()) Fail(PD_ERROR_NO_DATA);
    // The image gets its own copy of the picture, so the caller can change or release the rep
    // afterwards. A rep whose data has no positive size is reported as missing data too.
    CreateFromPicture(image, std::make_unique<CDib>(*source), kestor_ustring(), PD_ERROR_NO_DATA);
  });
}

PDResult PDImageGetName(PDImageRef image, PDStringRef* name) {
  PD_IMAGES_USE_FRAME;
  return Run([&] {
    const CImage& i = CheckedImage(image);
    CheckInterfaceOutput(name);
    *ObjectOf<kestor_ustring>(*name) = i.GetName();
  });
}

PDResult PDImageSetName(PDImageRef image, const char* name) {
  PD_IMAGES_USE_FRAME;
  return Run([&] {
    CheckInput(name);
    CImage& i = CheckedImage(image);
    const kestor_ustring text = TextFromUtf8(name);
    // The scope is opened after the checks and the text conversion, so a refused argument starts
    // no operation. It lasts until the name is set.
    OperationScope scope = OperationScope::ForEntity(kImageNameOperation, &i);
    i.SetName(text);
  });
}

PDResult PDImageGetTransform(PDImageRef image, PDTransformation* transform) {
  PD_IMAGES_USE_FRAME;
  return Run([&] {
    const CImage& i = CheckedImage(image);
    CheckOutput(transform);
    *transform = FromCore(i.GetTransform());
  });
}

PDResult PDImageSetTransform(PDImageRef image, const PDTransformation* transform) {
  PD_IMAGES_USE_FRAME;
  return Run([&] {
    CheckInput(transform);
    CImage& i = CheckedImage(image);
    OperationScope scope = OperationScope::ForEntity(kImageTransformOperation, &i);
    i.SetTransform(ToCore(*transform));
  });
}

// These are the sizes of the image as floating-point values; the counts of its pixels come from
// PDImageGetPixelDimensions.
PDResult PDImageGetDimensions(PDImageRef image, double* width, double* height) {
  PD_IMAGES_USE_FRAME;
  return Run([&] {
    const CImage& i = CheckedImage(image);
    CheckOutput(width);
    CheckOutput(height);
    *width = i.GetWidth();
    *height = i.GetHeight();
  });
}

PDResult PDImageGetPixelDimensions(PDImageRef image, size_t* width, size_t* height) {
  PD_IMAGES_USE_FRAME;
  return Run([&] {
    const CImage& i = CheckedImage(image);
    CheckOutput(width);
    CheckOutput(height);
    // Negative counts are written as 0, since a cast to size_t would make them huge.
    const int32_t w = i.GetPixelWidth(), h = i.GetPixelHeight();
    *width = w > 0 ? static_cast<size_t>(w) : 0;
    *height = h > 0 ? static_cast<size_t>(h) : 0;
  });
}

PDResult PDImageGetFileName(PDImageRef image, PDStringRef* name) {
  PD_IMAGES_USE_FRAME;
  return Run([&] {
    const CImage& i = CheckedImage(image);
    CheckInterfaceOutput(name);
    *ObjectOf<kestor_ustring>(*name) = i.GetFileName();
  });
}

PDResult PDImageGetImageRep(PDImageRef image, PDImageRepRef* rep) {
  PD_IMAGES_USE_FRAME;
  // The image is checked before the helper is called, so a bad image is reported ahead of a bad
  // rep.
  return Run([&] { CopyPictureInto(PictureOf(CheckedImage(image)), rep); });
}

PDResult PDImageGetDataSize(PDImageRef image, size_t* data_size, size_t* bits_per_pixel) {
  PD_IMAGES_USE_FRAME;
  return Run([&] { WritePictureDataSize(PictureOf(CheckedImage(image)), data_size, bits_per_pixel); });
}

PDResult PDImageGetData(PDImageRef image, size_t size, unsigned char* data) {
  PD_IMAGES_USE_FRAME;
  return Run([&] { CopyPictureData(PictureOf(CheckedImage(image)), size, data); });
}

}  // extern "C"

#undef PD_IMAGES_USE_FRAME
