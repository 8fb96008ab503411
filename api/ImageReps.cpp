// Image reps: the caller's raster images, their pixels, files and conversions.
#include "ApiFrame.h"
#include "ImageFiles.h"
#include "ImageLimits.h"
#include "ImageRep.h"
#include "ImageRepRefs.h"
#include "InterfaceStrings.h"
#include "OperationScope.h"
#include "ValueConversion.h"
#include "plandrix/PDImageRep.h"

#include <cstdint>
#include <limits>

namespace plandrix::pdapi::image_reps_detail {

using kestor::imageutils::ImageRep;

// Creates, fills, reads, converts and frees the CDib objects that callers hold through a
// PDImageRepRef. Except for PDGetColorOrder, the entry points run their bodies inside Run, which
// yields the PDResult, and a failed check leaves the body through Fail. CheckedImage turns the
// reference into the CDib; functions that need pixels then ask it for its ImageRep, which can be
// null or invalid and is tested before use. Sizes from the caller are checked as unsigned values
// first and only then narrowed to int32_t. The caller owns the object from PDImageRepCreate until
// PDImageRepRelease.
CDib& CheckedImage(PDImageRepRef rep) {
  CheckSubject(rep);
  return *ImageRepOf(rep);
}

// Sizes within the image limits, as the core's int32 sides; 8 otherwise.
void CheckSides(size_t width, size_t height) {
  if (width == 0 || height == 0) Fail(PD_ERROR_OUT_OF_RANGE);
  // The sides are compared as size_t before they are cast. The largest 64-bit size_t would turn
  // into -1 as int64_t, so IsAcceptableImageSize must see only values that have passed the first
  // two tests.
  if (width > static_cast<size_t>(kestor::imageutils::kMaxImageSide) ||
      height > static_cast<size_t>(kestor::imageutils::kMaxImageSide) ||
      !kestor::imageutils::IsAcceptableImageSize(static_cast<int64_t>(width), static_cast<int64_t>(height))) {
    Fail(PD_ERROR_OUT_OF_RANGE);
  }
}

// A negative count becomes 0; a plain cast would turn -1 into the largest size_t.
std::size_t Count(int32_t value) noexcept { return value < 0 ? 0 : static_cast<std::size_t>(value); }

}  // namespace plandrix::pdapi::image_reps_detail

// The entry points have C linkage and stand outside the namespaces, so each opens them inside its
// own body. The macro is undefined at the end to keep it from reaching other code.
#define PD_IMAGE_REPS_USE_FRAME    \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::image_reps_detail

extern "C" {

// These are byte offsets within a pixel, in the order of PDColor's components. They match the
// 4-byte case of PDImageRepGetDataAsColors, which reads p[2], p[1], p[0], p[3]; change the two
// together.
PDColorOrder PDGetColorOrder(void) { return PDColorOrder{2, 1, 0, 3}; }

PDResult PDImageRepCreate(PDImageRepRef* rep) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CheckCreate(rep);
    OperationScope scope = OperationScope::SuspendUndoOnly();
    *rep = ImageRepRef(new CDib);
  });
}

PDResult PDImageRepRelease(PDImageRepRef* rep) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CheckRelease(rep);
    delete ImageRepOf(*rep);
    // Clearing the caller's reference keeps it from naming the deleted object. Other copies of the
    // reference are not cleared.
    rep->ptr = nullptr;
  });
}

// The source is checked first, so its error is the one reported when both references are bad.
PDResult PDImageRepCopy(PDImageRepRef copy, PDImageRepRef source) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    const CDib& from = CheckedImage(source);
    CDib& to = CheckedImage(copy);
    // Two references can name the same CDib, so the addresses are compared and copying an image
    // onto itself does nothing.
    if (&to != &from) to = from;
  });
}

PDResult PDImageRepSetData(PDImageRepRef rep, size_t width, size_t height, size_t bits_per_pixel, size_t row_padding,
                           const unsigned char* pixels) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CDib& image = CheckedImage(rep);
    CheckInput(pixels);
    // Only whole-byte pixels of 1, 3 or 4 bytes pass, which makes the division by 8 below exact.
    if (bits_per_pixel != 8 && bits_per_pixel != 24 && bits_per_pixel != 32) Fail(PD_ERROR_OUT_OF_RANGE);
    CheckSides(width, height);
    // The row size in 64 bits: a padding that would overflow the core's stride is refused.
    const uint64_t row = static_cast<uint64_t>(width) * (bits_per_pixel / 8);
    // The padding is tested alone first, so that the 64-bit sum cannot wrap. For example, 100
    // pixels of 24 bits make a row of 300 bytes; a padding of 2147483347 brings it to exactly
    // 2147483647 and passes, and one byte more is refused.
    if (row_padding > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
        row + row_padding > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      Fail(PD_ERROR_OUT_OF_RANGE);
    }
    // The checks above keep each of these casts within int32_t.
    if (!image.SetPixels(static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<int32_t>(bits_per_pixel),
                         static_cast<int32_t>(row_padding), pixels, 1.0)) {
      Fail(PD_ERROR_GENERIC);
    }
  });
}

PDResult PDImageRepLoadFile(PDImageRepRef rep, const char* path) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CheckInput(path);
    CDib& image = CheckedImage(rep);
    if (!image.LoadFromFile(TextFromUtf8(path))) Fail(PD_ERROR_SERIALIZATION);
  });
}

PDResult PDImageRepSaveToFile(PDImageRepRef rep, const char* path) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CheckInput(path);
    CDib& image = CheckedImage(rep);
    ImageRep* pixels = image.GetImageRep();
    // An image without valid pixels is reported as missing data, which keeps it apart from a
    // failed write below.
    if (pixels == nullptr || !pixels->IsValid()) Fail(PD_ERROR_NO_DATA);
    if (!pixels->SaveToFile(TextFromUtf8(path))) Fail(PD_ERROR_SERIALIZATION);
  });
}

PDResult PDImageRepGetPixelDimensions(PDImageRepRef rep, size_t* width, size_t* height) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    const CDib& image = CheckedImage(rep);
    // Both outputs are checked before either is written, so a bad second pointer leaves the first
    // value untouched.
    CheckOutput(width);
    CheckOutput(height);
    *width = Count(image.GetWidth());
    *height = Count(image.GetHeight());
  });
}

PDResult PDImageRepGetRowPadding(PDImageRepRef rep, size_t* padding) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CDib& image = CheckedImage(rep);
    CheckOutput(padding);
    // Having no pixels is not an error here: the padding is 0 and the call succeeds, unlike
    // PDImageRepGetData.
    const ImageRep* pixels = image.GetImageRep();
    *padding = pixels != nullptr && pixels->IsValid() ? Count(pixels->GetRowPadding()) : 0;
  });
}

PDResult PDImageRepGetDataSize(PDImageRepRef rep, size_t* data_size, size_t* bits_per_pixel) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CDib& image = CheckedImage(rep);
    CheckOutput(data_size);
    CheckOutput(bits_per_pixel);
    const ImageRep* pixels = image.GetImageRep();
    *data_size = pixels != nullptr && pixels->IsValid() ? pixels->GetImageDataSize() : 0;
    *bits_per_pixel = Count(image.GetBitsPerPixel());
  });
}

PDResult PDImageRepGetData(PDImageRepRef rep, size_t size, unsigned char* data) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CDib& image = CheckedImage(rep);
    CheckOutput(data);
    // A size of 0 succeeds without copying, even for an image with no pixels, but data has already
    // been checked by then.
    if (size == 0) return;
    const ImageRep* pixels = image.GetImageRep();
    if (pixels == nullptr || !pixels->IsValid()) Fail(PD_ERROR_NO_DATA);
    const uint32_t needed = pixels->GetImageDataSize();
    // A larger buffer is accepted and only the needed bytes are written. Callers learn that number
    // from PDImageRepGetDataSize.
    if (size < needed) Fail(PD_ERROR_INSUFFICIENT_SIZE);
    if (!pixels->CopyPixelsTo(data, needed)) Fail(PD_ERROR_GENERIC);
  });
}

// The array must have room for width times height colours, since no length is passed.
PDResult PDImageRepGetDataAsColors(PDImageRepRef rep, PDColor colors[]) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&]() -> PDResult {
    CDib& image = CheckedImage(rep);
    CheckOutput(colors);
    const ImageRep* pixels = image.GetImageRep();
    if (pixels == nullptr || !pixels->IsValid()) Fail(PD_ERROR_NO_DATA);
    const int32_t bytes = pixels->GetBytesPerPixel();
    const int32_t width = pixels->GetWidth();
    // The output is packed row after row from row 0. In an image 3 pixels wide, the pixel at x =
    // 1, y = 2 lands in entry 7.
    std::size_t next = 0;
    for (int32_t y = 0; y < pixels->GetHeight(); ++y) {
      // The pointer is fetched anew for each row, so padding at the end of a row is never read as
      // a pixel.
      const uint8_t* p = pixels->GetRow(y);
      for (int32_t x = 0; x < width; ++x, p += bytes) {
        switch (bytes) {
          // A single byte serves as all three colour components, and the pixel is opaque.
          case 1: colors[next++] = PDColor{p[0], p[0], p[0], 255}; break;
          case 3: colors[next++] = PDColor{p[2], p[1], p[0], 255}; break;
          case 4: colors[next++] = PDColor{p[2], p[1], p[0], p[3]}; break;
          // The pixel size is the same for the whole image, so this is reached on the first pixel,
          // before any colour is written.
          default: return PD_ERROR_UNSUPPORTED;
        }
      }
    }
    return PD_ERROR_NONE;
  });
}

PDResult PDImageRepGetColorAtUV(PDImageRepRef rep, double u, double v, bool bilinear, PDColor* color) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CDib& image = CheckedImage(rep);
    CheckOutput(color);
    const ImageRep* pixels = image.GetImageRep();
    if (pixels == nullptr || !pixels->IsValid()) Fail(PD_ERROR_NO_DATA);
    // The picture's rows run downward; texture v runs upward.
    *color = FromCore(pixels->GetColorAtUV(u, -v, bilinear, false));
  });
}

PDResult PDImageRepResize(PDImageRepRef rep, size_t width, size_t height) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CDib& image = CheckedImage(rep);
    // The new size must meet the same limits as in PDImageRepSetData.
    CheckSides(width, height);
    if (!image.Resize(static_cast<int32_t>(width), static_cast<int32_t>(height), false)) Fail(PD_ERROR_GENERIC);
  });
}

PDResult PDImageRepConvertTo32BitsPerPixel(PDImageRepRef rep) {
  PD_IMAGE_REPS_USE_FRAME;
  return Run([&] {
    CDib& image = CheckedImage(rep);
    // An image that already has 32 bits is left as it is, including its row padding.
    if (image.GetBitsPerPixel() == 32) return;
    const ImageRep* pixels = image.GetImageRep();
    if (pixels == nullptr || !pixels->IsValid()) Fail(PD_ERROR_NO_DATA);
    // The work is done on a copy and then in a second CDib. The caller's image is assigned only at
    // the end, so a failing step leaves it unchanged.
    ImageRep copy;
    // The steps run left to right and stop at the first failure, each working on the result of the
    // one before.
    if (!copy.Assign(*pixels) || !copy.ConvertToRGBA() || !copy.RemoveRowPadding()) Fail(PD_ERROR_GENERIC);
    // The image type is carried over; an image that has none is given PNG.
    const int32_t type = image.GetImageType() != kestor::imageutils::kImageTypeNone ? image.GetImageType()
                                                                                    : kestor::imageutils::kImageTypePng;
    CDib converted;
    if (!converted.SetImageRep(copy, type, image.GetQuality())) Fail(PD_ERROR_GENERIC);
    image = converted;
  });
}

}  // extern "C"

#undef PD_IMAGE_REPS_USE_FRAME
