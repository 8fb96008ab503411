// Textures: made from files, pixels or image reps, their file name, size, colour and pixels,
// written to files; and the UV helpers of faces.
#include "ApiFrame.h"
#include "Dib.h"
#include "FileSystem.h"
#include "ImageFiles.h"
#include "ImageLimits.h"
#include "ImageRep.h"
#include "ImageRepRefs.h"
#include "InterfaceStrings.h"
#include "Path.h"
#include "Pictures.h"
#include "PlandrixModel.h"
#include "StateManager.h"
#include "TextureFactory.h"
#include "TextureRefs.h"
#include "ValueConversion.h"
#include "plandrix/PDImageRep.h"
#include "plandrix/PDTexture.h"
#include "plandrix/PDUVHelper.h"

#include <cmath>
#include <memory>

namespace plandrix::pdapi::textures_detail {

// Handed to OperationScope when a texture is made from a file or from pixels, and to ModifyScope
// when one is erased.
constexpr int32_t kTextureOperation = 92;

CTexture& CheckedTexture(PDTextureRef texture) {
  CheckSubject(texture);
  return *TextureOf(texture);
}

void CheckPath(const char* path) { CheckInput(path); }

// Pixels without padding within the image limits: width x height x bytes cannot overflow.
bool AcceptablePixels(size_t width, size_t height, size_t bitsPerPixel) {
  // One byte, three bytes or four bytes per pixel; a depth such as 1 or 16 is refused here, before
  // any size is looked at.
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return false;
  // The sides are compared as size_t before they are cast: a width of SIZE_MAX would turn into -1
  // as int64_t. The int32_t casts in PDTextureCreateFromImageData also rely on this bound.
  const auto side = static_cast<size_t>(kestor::imageutils::kMaxImageSide);
  return width <= side && height <= side &&
         kestor::imageutils::IsAcceptableImageSize(static_cast<int64_t>(width), static_cast<int64_t>(height));
}

// Keeps the third coordinate as q, unlike the texture writer's coordinates, which pass on u and v
// only.
PDUVQ UVQOf(const kestor::geometry::CPoint3d& uvq) { return PDUVQ{uvq.x, uvq.y, uvq.z}; }

// Common body of the front and back queries. Nothing is set up here: the answer rests on the setup
// the helper already has, so it must cover the side asked for.
PDResult GetSideUVQ(PDUVHelperRef helper, const PDPoint3D* point, PDUVQ* uvq, bool front) {
  return Run([&] {
    CheckSubject(helper);
    CheckInput(point);
    CheckOutput(uvq);
    *uvq = UVQOf(UVHelperOf(helper)->GetUVQ(ToCore(*point), front));
  });
}

// The picture as drawn (a texture of a model only), else as it is: its stored bytes when the
// extension names their type.
PDResult WriteTexture(PDTextureRef texture, const char* path, bool drawn) {
  return Run([&] {
    CTexture& t = CheckedTexture(texture);
    CheckPath(path);
    // Held to the end of the lambda, so that fetching the picture and both ways of writing it
    // happen under one lock.
    plandrix::StateManager lock(plandrix::StateManager::kWrite);
    CDib* picture = t.GetDib();
    if (picture == nullptr) Fail(PD_ERROR_NO_DATA);
    const kestor::utils::kestor_ustring file = TextFromUtf8(path);
    // Null when the stored picture is wanted, and also when the texture has no model or one that
    // is not a CPlandrixModel. In each case the drawn route is skipped and the picture is written
    // as it is.
    auto* model = drawn ? dynamic_cast<CPlandrixModel*>(t.GetModel()) : nullptr;
    if (model != nullptr) {
      // The colorization is drawn as the texture's model has it.
      ::ActiveModelScope active(model);
      // Any other result falls through to the plain picture below, so a successful call does not
      // prove that the file shows the colorization. The active model scope ends with this block,
      // before that second write.
      if (t.WriteImageFile(file, nullptr, nullptr, false) == kWriteToFileDone) return;
    }
    if (!picture->WriteToFile(file)) Fail(PD_ERROR_SERIALIZATION);
  });
}

}  // namespace plandrix::pdapi::textures_detail

#define PD_TEXTURES_USE_FRAME      \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::textures_detail

extern "C" {

PDResult PDTextureCreateFromFile(PDTextureRef* texture, const char* path, double x_size, double y_size) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] {
    CheckPath(path);
    CheckCreate(texture);
    plandrix::StateManager lock(plandrix::StateManager::kWrite);
    const kestor::utils::kestor_ustring file = TextFromUtf8(path);
    // Tested before the operation is opened, so a missing file or a folder fails without starting
    // one.
    if (!kestor::utils::IsRegularFile(file)) Fail(PD_ERROR_SERIALIZATION);
    OperationScope scope(kTextureOperation);
    CTexture* made = nullptr;
    // With an active model the picture is loaded through it and the texture starts at 1 x 1;
    // x_size and y_size reach only the texture made without a model.
    if (GetActivePlandrixModel() != nullptr) {
      made = TextureForModelFromFile(file, 1.0, 1.0);
      // The model reads the same bytes: nothing read is a failed read there too.
      if (made == nullptr) Fail(PD_ERROR_SERIALIZATION);
    } else {
      // The unique_ptr frees the picture if either test below fails; release() then passes it to
      // the texture. A file that cannot be loaded gives PD_ERROR_SERIALIZATION, one that loads
      // without data PD_ERROR_GENERIC.
      auto picture = std::make_unique<CDib>();
      if (!picture->LoadFromFile(file)) Fail(PD_ERROR_SERIALIZATION);
      if (!picture->HasData()) Fail(PD_ERROR_GENERIC);
      made = new CTexture(file, picture.release(), x_size, y_size);
    }
    *texture = TextureRef(made);
  });
}

PDResult PDTextureCreateFromImageData(PDTextureRef* texture, size_t width, size_t height, size_t bits_per_pixel,
                                      const unsigned char* pixels) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] {
    CheckInput(pixels);
    CheckCreate(texture);
    plandrix::StateManager lock(plandrix::StateManager::kWrite);
    if (width == 0 || height == 0 || bits_per_pixel == 0) Fail(PD_ERROR_GENERIC);
    // Must stay ahead of the casts to int32_t below. The function is given no buffer length, so
    // the caller vouches for it: 3 x 2 pixels at 24 bits need 3 * 3 * 2 = 18 bytes, with no row
    // padding.
    if (!AcceptablePixels(width, height, bits_per_pixel)) Fail(PD_ERROR_GENERIC);
    OperationScope scope(kTextureOperation);
    CTexture* made = TextureFromPixels(static_cast<int32_t>(width), static_cast<int32_t>(height),
                                       static_cast<int32_t>(bits_per_pixel), pixels);
    if (made == nullptr) Fail(PD_ERROR_GENERIC);
    *texture = TextureRef(made);
  });
}

PDResult PDTextureCreateFromImageRep(PDTextureRef* texture, PDImageRepRef image) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] {
    CheckCreate(texture);
    CheckSubject(image);
    plandrix::StateManager lock(plandrix::StateManager::kWrite);
    const CDib* source = ImageRepOf(image);
    // The texture gets a CDib of its own, copied from the image, so the caller still has to
    // release the image. An image without data is refused before anything is allocated.
    if (!source->HasData()) Fail(PD_ERROR_NO_DATA);
    *texture = TextureRef(new CTexture(kestor::utils::kestor_ustring(), new CDib(*source), 1.0, 1.0));
  });
}

PDResult PDTextureRelease(PDTextureRef* texture) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] {
    CheckRelease(texture);
    CTexture* own = TextureOf(*texture);
    // The material would keep pointing at an erased texture.
    if (own->GetParent() != nullptr) Fail(PD_ERROR_INVALID_INPUT);
    {
      // The braces close the scope right after Erase and before the reference is cleared. If
      // erasing fails, the line below is not reached and the caller keeps the address.
      ModifyScope scope(kTextureOperation);
      own->Erase();
    }
    texture->ptr = nullptr;
  });
}

PDResult PDTextureGetFileName(PDTextureRef texture, PDStringRef* name) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] {
    CTexture& t = CheckedTexture(texture);
    CheckInterfaceOutput(name);
    plandrix::StateManager lock(plandrix::StateManager::kWrite);
    // The path is normalized first so that the last part is found whatever separators it was
    // stored with; true keeps the extension, which the next test needs.
    kestor::utils::kestor_ustring file =
        kestor::utils::GetPathFileName(kestor::utils::NormalizePath(t.GetFileName()), true);
    if (kestor::utils::GetFileExtension(file).empty()) {
      const CDib* picture = t.GetDib();
      // The picture is needed only for a name without extension. Its type supplies one and the dot
      // is added here: "maps/brick" with a type that gives "jpg" becomes "brick.jpg", while
      // "maps/brick.png" becomes "brick.png" without asking the picture.
      if (picture == nullptr) Fail(PD_ERROR_NO_DATA);
      const kestor::utils::kestor_ustring extension = kestor::imageutils::ImageTypeToExtension(picture->GetImageType());
      if (extension.empty()) Fail(PD_ERROR_GENERIC);
      file += kestor::utils::kestor_ustring(u".") + extension;
    }
    *ObjectOf<kestor::utils::kestor_ustring>(*name) = std::move(file);
  });
}

PDResult PDTextureSetFileName(PDTextureRef texture, const char* name) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] {
    CheckInput(name);
    CTexture& t = CheckedTexture(texture);
    t.SetFileName(TextFromUtf8(name));
  });
}

PDResult PDTextureGetDimensions(PDTextureRef texture, size_t* width, size_t* height, double* s_scale, double* t_scale) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] {
    const CTexture& t = CheckedTexture(texture);
    CheckOutput(width);
    CheckOutput(height);
    CheckOutput(s_scale);
    CheckOutput(t_scale);
    // The sizes are signed, and a negative one cast to size_t would become huge, so it is reported
    // as 0. The scales are repeats per unit without sign: an x size of 0.5 gives 2, one of -4
    // gives 0.25.
    const int32_t w = t.GetWidth(), h = t.GetHeight();
    *width = w > 0 ? static_cast<size_t>(w) : 0;
    *height = h > 0 ? static_cast<size_t>(h) : 0;
    *s_scale = std::fabs(1.0 / t.GetXSize());
    *t_scale = std::fabs(1.0 / t.GetYSize());
  });
}

PDResult PDTextureGetAverageColor(PDTextureRef texture, PDColor* color) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] {
    const CTexture& t = CheckedTexture(texture);
    CheckOutput(color);
    *color = FromCore(t.GetAverageColor());
  });
}

PDResult PDTextureGetUseAlphaChannel(PDTextureRef texture, bool* use_alpha) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] {
    const CTexture& t = CheckedTexture(texture);
    CheckOutput(use_alpha);
    // The answer is worked out from the picture's pixels, not from a setting of the texture:
    // either partly or fully transparent pixels make it true.
    CDib* picture = t.GetDib();
    if (picture == nullptr) Fail(PD_ERROR_NO_DATA);
    *use_alpha = picture->HasPartialAlpha() || picture->HasTransparentPixels();
  });
}

PDResult PDTextureGetImageDataSize(PDTextureRef texture, size_t* data_size, size_t* bits_per_pixel) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] { WritePictureDataSize(CheckedTexture(texture).GetDib(), data_size, bits_per_pixel); });
}

// Second step after PDTextureGetImageDataSize, which tells the caller how large a buffer to
// allocate and pass as size.
PDResult PDTextureGetImageData(PDTextureRef texture, size_t size, unsigned char* data) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] { CopyPictureData(CheckedTexture(texture).GetDib(), size, data); });
}

PDResult PDTextureGetImageRep(PDTextureRef texture, PDImageRepRef* image) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] { CopyPictureInto(CheckedTexture(texture).GetDib(), image); });
}

PDResult PDTextureGetColorizedImageRep(PDTextureRef texture, PDImageRepRef image) {
  PD_TEXTURES_USE_FRAME;
  return Run([&]() -> PDResult {
    CTexture& t = CheckedTexture(texture);
    if (image.ptr == nullptr) Fail(PD_ERROR_NULL_POINTER_OUTPUT);
    CDib* picture = t.GetDib();
    if (picture == nullptr) Fail(PD_ERROR_NO_DATA);
    // Remembered before MakeImageRep, which may load the pixels, so that the end of the function
    // knows whether to free them.
    const bool held = picture->HasPixels();
    bool made = false;
    kestor::imageutils::ImageRep* drawn = t.MakeImageRep(t.GetAlpha(), false, made);
    // made says who owns the rep. A newly made one is deleted through owned; otherwise it belongs
    // to the texture's picture and must not be deleted here.
    std::unique_ptr<kestor::imageutils::ImageRep> owned(made ? drawn : nullptr);
    PDResult result = PD_ERROR_NO_DATA;
    if (drawn != nullptr && !made && ImageRepOf(image) == picture) {
      // The rep is the picture itself, already as drawn: its pixels are not read into themselves.
      result = PD_ERROR_NONE;
    } else if (drawn != nullptr && drawn->IsValid() && drawn->GetData() != nullptr) {
      // The depth is passed in bits, so 3 bytes per pixel become 24. The rep may be freed right
      // after this call, which therefore has to be finished with the data when it returns.
      result = PDImageRepSetData(image, static_cast<size_t>(drawn->GetWidth()), static_cast<size_t>(drawn->GetHeight()),
                                 static_cast<size_t>(drawn->GetBytesPerPixel()) * 8,
                                 static_cast<size_t>(drawn->GetRowPadding()), drawn->GetData());
    }
    owned.reset();
    // When the caller's image is the texture's own picture, its pixels are the result and stay in
    // memory even if they were not held before.
    if (!held && ImageRepOf(image) != picture) picture->FreePixels();
    return result;
  });
}

PDResult PDTextureWriteToFile(PDTextureRef texture, const char* path) {
  return plandrix::pdapi::textures_detail::WriteTexture(texture, path, true);
}

PDResult PDTextureWriteOriginalToFile(PDTextureRef texture, const char* path) {
  return plandrix::pdapi::textures_detail::WriteTexture(texture, path, false);
}

PDResult PDUVHelperGetFrontUVQ(PDUVHelperRef helper, const PDPoint3D* point, PDUVQ* uvq) {
  return plandrix::pdapi::textures_detail::GetSideUVQ(helper, point, uvq, true);
}

PDResult PDUVHelperGetBackUVQ(PDUVHelperRef helper, const PDPoint3D* point, PDUVQ* uvq) {
  return plandrix::pdapi::textures_detail::GetSideUVQ(helper, point, uvq, false);
}

PDResult PDUVHelperRelease(PDUVHelperRef* helper) {
  PD_TEXTURES_USE_FRAME;
  return Run([&] {
    CheckRelease(helper);
    // Only this variable is nulled afterwards; other copies of the reference must not be used
    // again.
    delete UVHelperOf(*helper);
    helper->ptr = nullptr;
  });
}

}  // extern "C"

#undef PD_TEXTURES_USE_FRAME
