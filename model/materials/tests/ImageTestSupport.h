#pragma once
// Shared pieces of the image tests: small pictures made in memory, encoded bytes of them, and
// archive helpers for records under a chosen target version or class-version map.

#include "../../../platform/tests/ArchiveTestSupport.h"
#include "FileFormatVersion.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "VersionMap.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace image_test {

using archive_test::Bytes;
using kestor::imageutils::ImageFileData;
using kestor::imageutils::ImageRep;

// A width x height image of the format whose pixel (x, y) gets the bytes `pixel` gives.
inline void MakeImage(ImageRep& image, int32_t width, int32_t height, int32_t format,
                      const std::function<std::vector<uint8_t>(int32_t, int32_t)>& pixel) {
  image.Create(width, height, format);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = image.GetRow(y);
    for (int32_t x = 0; x < width; ++x) {
      const std::vector<uint8_t> p = pixel(x, y);
      for (std::size_t c = 0; c < p.size(); ++c) row[x * image.GetBytesPerPixel() + c] = p[c];
    }
  }
}

// A gradient with varied channels, so that encoders cannot collapse it.
inline void MakeGradient(ImageRep& image, int32_t width, int32_t height, int32_t format) {
  MakeImage(image, width, height, format, [&](int32_t x, int32_t y) {
    const auto b = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
    const auto g = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
    if (format == kestor::imageutils::kPixelGrey) return std::vector<uint8_t>{b};
    if (format == kestor::imageutils::kPixelRGB) return std::vector<uint8_t>{b, g, 100};
    return std::vector<uint8_t>{b, g, 100, static_cast<uint8_t>(x % 2 == 0 ? 255 : 0)};
  });
}

// The image's bytes encoded as a file of the type.
inline Bytes Encode(const ImageRep& image, int32_t type, int32_t quality = 70) {
  ImageFileData data;
  if (!data.EncodeFrom(image, type, quality)) return {};
  return Bytes(data.bytes, data.bytes + data.length);
}

inline Bytes EncodedGradient(int32_t width, int32_t height, int32_t format, int32_t type, int32_t quality = 70) {
  ImageRep image;
  MakeGradient(image, width, height, format);
  return Encode(image, type, quality);
}

inline Bytes StoreFor(int32_t target, const std::function<void(kestor::mfc::CArchive&)>& step) {
  kestor::mfc::FileFormatVersionScope version(target);
  return archive_test::Store(step);
}

inline void LoadWithVersion(const char* className, int32_t classVersion, const Bytes& bytes,
                            const std::function<void(kestor::mfc::CArchive&)>& step) {
  auto* map = new kestor::mfc::CVersionMap;
  map->SetVersion(className, classVersion);
  kestor::mfc::CurrentVersionMapScope scope(map);
  archive_test::Load(bytes, step);
}

inline std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/pd_materials_" + std::to_string(::getpid()) + "_" + name;
}

}  // namespace image_test
