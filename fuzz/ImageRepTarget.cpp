#include "FuzzTargets.h"

#include "plandrix/PDImageRep.h"

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace kestor::fuzz {

namespace image_rep_target_detail {

// One anonymous file per process, rewritten for each input and read through its /proc path: it
// has no name in any folder, so nothing stays behind and no other target's folder sees it.
int ImageFile() {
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

}  // namespace image_rep_target_detail

void LoadImageRepThroughInterface(const uint8_t* data, std::size_t size) {
  namespace detail = image_rep_target_detail;
  const int file = detail::ImageFile();
  if (::ftruncate(file, 0) != 0) Fail("the image file cannot be emptied");
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::pwrite(file, data + done, size - done, static_cast<off_t>(done));
    if (wrote <= 0) Fail("the image file cannot be written");
    done += static_cast<std::size_t>(wrote);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(file);

  PDImageRepRef rep{nullptr};
  detail::Check(PDImageRepCreate(&rep), "no image rep");
  const PDResult loaded = PDImageRepLoadFile(rep, path.c_str());
  if (loaded != PD_ERROR_NONE && loaded != PD_ERROR_SERIALIZATION) Fail("a load answered a code no file may cause");
  size_t width = 0, height = 0, dataSize = 0, bits = 0, padding = 0;
  detail::Check(PDImageRepGetPixelDimensions(rep, &width, &height), "no dimensions");
  detail::Check(PDImageRepGetDataSize(rep, &dataSize, &bits), "no data size");
  detail::Check(PDImageRepGetRowPadding(rep, &padding), "no row padding");
  if (dataSize != 0) {
    // The pixels decoded: within the image limits, and every reader fits the sizes it reported.
    if (width == 0 || height == 0 || width > 65535 || height > 65535) Fail("decoded pixels past the limits");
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
  detail::Check(PDImageRepRelease(&rep), "the image rep cannot be released");
}

}  // namespace kestor::fuzz
