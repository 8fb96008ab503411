/*
 * Puts one input into an in-memory file, loads it as a picture through the C interface and holds
 * the reported sizes, the pixels and the result codes against each other. Pixels are read only
 * when a data size is reported, and the texture checks run only after a successful load. They come
 * after the conversion to 32 bits, so they see the picture as the conversion left it. The file is
 * shared by all calls in the process, so two calls must not overlap.
 */
#include "FuzzTargets.h"

#include "plandrix/PDImageRep.h"
#include "plandrix/PDTexture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kestor::fuzz {

namespace image_rep_target_detail {

// One anonymous file per process, rewritten for each input and read through its /proc path: it
// has no name in any folder, so nothing stays behind and no other target's folder sees it.
int ImageFile() {
  // The descriptor is never closed: the path under /proc/self/fd names it by number, so it has to
  // stay open from one input to the next.
  static const int file = [] {
    const int fd = ::memfd_create("pd_fuzz_image", 0);
    if (fd < 0) Fail("no anonymous file");
    return fd;
  }();
  return file;
}

void Check(PDResult result, const char* what) {
  if (result != PD_ERROR_NONE) Fail(what);
}

// A texture over the picture, and one read from the file itself: every getter fits what the
// picture reported, and the texture is released again.
void UseAsTextures(PDImageRepRef rep, const std::string& path) {
  PDTextureRef texture{nullptr};
  Check(PDTextureCreateFromImageRep(&texture, rep), "a picture that read makes no texture");
  size_t width = 0, height = 0, dataSize = 0, bits = 0;
  double s = 0, t = 0;
  Check(PDTextureGetDimensions(texture, &width, &height, &s, &t), "no texture dimensions");
  Check(PDTextureGetImageDataSize(texture, &dataSize, &bits), "no texture data size");
  if (dataSize != 0) {
    std::vector<unsigned char> pixels(dataSize);
    Check(PDTextureGetImageData(texture, pixels.size(), pixels.data()), "the texture's pixels cannot be read");
  }
  PDImageRepRef drawn{nullptr};
  Check(PDImageRepCreate(&drawn), "no image rep");
  // Success, no data and a generic error are all accepted, and the drawn rep is released after
  // each of them.
  const PDResult colorized = PDTextureGetColorizedImageRep(texture, drawn);
  if (colorized != PD_ERROR_NONE && colorized != PD_ERROR_NO_DATA && colorized != PD_ERROR_GENERIC) {
    Fail("a colorized picture answered an odd code");
  }
  Check(PDImageRepRelease(&drawn), "the image rep cannot be released");
  Check(PDTextureRelease(&texture), "the texture cannot be released");

  // The released handle is used again for a texture decoded from the file instead of the rep. Only
  // a success leaves something to release here.
  const PDResult read = PDTextureCreateFromFile(&texture, path.c_str(), 2.0, 3.0);
  if (read == PD_ERROR_NONE) {
    Check(PDTextureGetImageDataSize(texture, &dataSize, &bits), "no texture data size");
    Check(PDTextureRelease(&texture), "the texture cannot be released");
  } else if (read != PD_ERROR_SERIALIZATION && read != PD_ERROR_GENERIC) {
    Fail("a texture file answered a code no file may cause");
  }
}

}  // namespace image_rep_target_detail

void LoadImageRepThroughInterface(const uint8_t* data, std::size_t size) {
  namespace detail = image_rep_target_detail;
  const int file = detail::ImageFile();
  // Without this, the tail of a longer earlier input would stay behind a shorter one.
  if (::ftruncate(file, 0) != 0) Fail("the image file cannot be emptied");
  std::size_t done = 0;
  while (done < size) {
    // A write may take fewer bytes than asked, so the next one goes on at the offset reached. An
    // empty input skips the loop and leaves an empty file to load.
    const ssize_t wrote = ::pwrite(file, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) Fail("the image file cannot be written");
    done += static_cast<std::size_t>(wrote);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(file);

  PDImageRepRef rep{nullptr};
  detail::Check(PDImageRepCreate(&rep), "no image rep");
  const PDResult loaded = PDImageRepLoadFile(rep, path.c_str());
  if (loaded != PD_ERROR_NONE && loaded != PD_ERROR_SERIALIZATION) Fail("a load answered a code no file may cause");
  // The getters are asked after a refused load too: they must answer even when the rep got no
  // picture.
  size_t width = 0, height = 0, dataSize = 0, bits = 0, padding = 0;
  detail::Check(PDImageRepGetPixelDimensions(rep, &width, &height), "no dimensions");
  detail::Check(PDImageRepGetDataSize(rep, &dataSize, &bits), "no data size");
  detail::Check(PDImageRepGetRowPadding(rep, &padding), "no row padding");
  if (dataSize != 0) {
    // The pixels decoded: within the image limits, and every reader fits the sizes it reported.
    if (width == 0 || height == 0 || width > 65535 || height > 65535) Fail("decoded pixels past the limits");
    // A picture 3 wide and 2 high at 24 bits with 3 bytes of row padding must report 2 * (3 * 3 +
    // 3) = 24 bytes. The first test also demands at least one byte for each pixel.
    if (dataSize < width * height || dataSize != height * (width * (bits / 8) + padding)) Fail("an inconsistent data size");
    std::vector<unsigned char> pixels(dataSize);
    detail::Check(PDImageRepGetData(rep, pixels.size(), pixels.data()), "the pixels cannot be read");
    std::vector<PDColor> colors(width * height);
    detail::Check(PDImageRepGetDataAsColors(rep, colors.data()), "the colours cannot be read");
    PDColor color{};
    detail::Check(PDImageRepGetColorAtUV(rep, 0.3, 0.7, true, &color), "no colour at a point");
    const PDResult converted = PDImageRepConvertTo32BitsPerPixel(rep);
    if (converted != PD_ERROR_NONE && converted != PD_ERROR_GENERIC) Fail("a conversion answered an odd code");
  }
  if (loaded == PD_ERROR_NONE) detail::UseAsTextures(rep, path);
  detail::Check(PDImageRepRelease(&rep), "the image rep cannot be released");
}

}  // namespace kestor::fuzz
