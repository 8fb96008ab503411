/*
 * Feeds pictures built in memory to the image loading and saving code and checks type detection,
 * size limits, scaling, saving and raw bitmaps. The helpers at the top write PNG, GIF, JPEG, TIFF
 * and Photoshop bytes by hand, so that a few bytes can declare a huge picture, tile or thumbnail.
 * The tests pass such bytes through the buffer, file, header-only and scaled-JPEG routes, since a
 * limit has to hold on each of them. Harmless pictures of the same build go along in places, to
 * show that the limit and not the construction causes the refusal.
 */
#include "FileSystem.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "ImageLimits.h"
#include "ImageTestSupport.h"
#include "PictureInspection.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>

namespace iu = kestor::imageutils;

namespace image_files_test {

using image_test::Bytes;
using image_test::EncodedGradient;
using image_test::MakeGradient;
using image_test::MakeImage;
using image_test::TempPath;
using iu::ImageFileData;
using iu::ImageRep;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

// Highest byte first: 20000 is 0x4E20 and is written as 00 00 4E 20.
void PutBE32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// Appends length, type, data and checksum. The length counts the data alone, while the checksum
// covers type and data, so the start is noted after the length is written. With correct checksums,
// a refusal cannot be put down to a damaged chunk.
void PngChunk(Bytes& png, const char* type, const Bytes& data) {
  PutBE32(png, static_cast<uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBE32(png, static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
}

// A well-formed PNG head that declares the size, with one small IDAT chunk.
Bytes PngDeclaring(uint32_t width, uint32_t height) {
  Bytes png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  PutBE32(ihdr, width);
  PutBE32(ihdr, height);
  // Eight bits per channel and colour type 2, which is RGB; the size test therefore reads 3 bytes
  // per pixel from this header.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  PngChunk(png, "IHDR", ihdr);
  PngChunk(png, "IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
  PngChunk(png, "IEND", {});
  return png;
}

// GIF states a size twice, once for the screen and once for the image after the 0x2C separator.
// Both get the same values, lowest byte first.
Bytes GifDeclaring(uint16_t width, uint16_t height) {
  Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
  auto le16 = [&](uint16_t v) { gif.insert(gif.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
  le16(width), le16(height);
  gif.insert(gif.end(), {0, 0, 0, 0x2C, 0, 0, 0, 0});
  le16(width), le16(height);
  gif.insert(gif.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
  return gif;
}

// A real JPEG whose frame header is patched to declare the size.
Bytes JpegDeclaring(uint16_t width, uint16_t height) {
  Bytes jpeg = EncodedGradient(16, 16, iu::kPixelRGB, iu::kImageTypeJpeg);
  // Looks for the baseline frame header. After the marker come two length bytes and one precision
  // byte, so the height sits at offset 5 and the width at offset 7, height first. The loop bound
  // keeps offset 8 inside the data. The compressed data remains that of the 16 x 16 picture.
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8), jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8), jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  }
  // Reached when no baseline frame header was found. The size test asserts that its pictures are
  // not empty, so this does not pass as a refusal.
  return {};
}

void PutBE16(Bytes& b, uint32_t v) { b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}); }
void PutLE16(Bytes& b, uint32_t v) { b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); }
void PutLE32(Bytes& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// A little-endian TIFF directory of (tag, type, value) entries at `at`, values inline.
struct TiffField {
  uint16_t tag;
  uint16_t type;  // 3 short, 4 long
  uint32_t value;
};
// Writes 2 + 12 * n + 4 bytes for n fields; the callers work out their offsets from that. Every
// field has a count of 1. `next` is the offset of the following directory, and 0 ends the chain.
void PutTiffDirectory(Bytes& b, const std::vector<TiffField>& fields, uint32_t next) {
  PutLE16(b, static_cast<uint32_t>(fields.size()));
  for (const TiffField& f : fields) {
    PutLE16(b, f.tag), PutLE16(b, f.type), PutLE32(b, 1);
    // A short fills the first two bytes of the four-byte value slot, and zeros fill the rest.
    f.type == 3 ? (PutLE16(b, f.value), PutLE16(b, 0)) : PutLE32(b, f.value);
  }
  PutLE32(b, next);
}

// A 1 x 1 grey TIFF in tiles of the size (uncompressed, the tile's bytes follow), with a second
// directory declaring `secondWidth` x 1 when that is not 0.
Bytes TiledTiff(uint32_t tileWidth, uint32_t tileLength, uint32_t secondWidth = 0) {
  Bytes tiff{'I', 'I', 42, 0};
  PutLE32(tiff, 8);
  // Has to match the number of fields listed below, because the data offset is worked out from it:
  // 8 + 2 + 120 + 4 = 134.
  const uint32_t entries = 10;
  const uint32_t dataAt = 8 + 2 + entries * 12 + 4;
  // Multiplied in 64 bits, since the product of two 32-bit sides may not fit in 32.
  const uint64_t tileBytes = uint64_t{tileWidth} * tileLength;
  // Small tiles are stored whole, 16 x 16 as 256 bytes. A 32768 x 32768 tile would take 1 GiB, so
  // just 16 bytes stand in for it and the file stays tiny.
  const uint32_t stored = tileBytes <= 4096 ? static_cast<uint32_t>(tileBytes) : 16;
  const uint32_t secondAt = secondWidth != 0 ? dataAt + stored : 0;
  PutTiffDirectory(tiff,
                   {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {277, 3, 1},
                    {322, 4, tileWidth}, {323, 4, tileLength}, {324, 4, dataAt}, {325, 4, stored}},
                   secondAt);
  tiff.resize(tiff.size() + stored, 0x80);
  if (secondWidth != 0) {
    // The second picture has no data of its own: its single strip points at the first one's tile
    // bytes.
    PutTiffDirectory(tiff, {{256, 4, secondWidth}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, dataAt},
                            {277, 3, 1}, {278, 3, 1}, {279, 4, 1}}, 0);
  }
  return tiff;
}

// A 16 x 16 JPEG with an Exif block whose thumbnail (the second directory's JPEG) is `thumbnail`.
Bytes JpegWithThumbnail(const Bytes& thumbnail) {
  // Offsets inside the block count from the "II" byte-order mark, not from the six bytes of "Exif"
  // and zeros before it.
  Bytes exif{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  PutLE32(exif, 8);
  // The first directory starts at 8 and has one field, so it takes 2 + 12 + 4 = 18 bytes and the
  // second starts at 26. That one has two fields and takes 30 bytes, which puts the thumbnail at
  // 56.
  PutTiffDirectory(exif, {{0x0112, 3, 1}}, 8 + 18);  // orientation; the thumbnail's directory next
  PutTiffDirectory(exif, {{0x0201, 4, 8 + 18 + 30}, {0x0202, 4, static_cast<uint32_t>(thumbnail.size())}}, 0);
  exif.insert(exif.end(), thumbnail.begin(), thumbnail.end());
  Bytes jpeg = EncodedGradient(16, 16, iu::kPixelRGB, iu::kImageTypeJpeg);
  Bytes segment{0xFF, 0xE1};
  // The segment length counts its own two bytes but not the marker. It has 16 bits, so the Exif
  // block may hold at most 65533 bytes, thumbnail included.
  PutBE16(segment, static_cast<uint32_t>(exif.size() + 2));
  segment.insert(segment.end(), exif.begin(), exif.end());
  // The segment goes right behind the two-byte start marker.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// A 1 x 1 RGB Photoshop file whose thumbnail resource declares the size and holds the JPEG.
Bytes PsdWithThumbnail(uint32_t width, uint32_t height, const Bytes& jpeg) {
  Bytes psd{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
  PutBE32(psd, 1), PutBE32(psd, 1), PutBE16(psd, 8), PutBE16(psd, 3);
  PutBE32(psd, 0);  // colour mode data
  Bytes resource{'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0};
  Bytes thumbnail;
  // The row size is rounded up to a multiple of four bytes: 16 pixels of 24 bits give 48. The
  // width and height here are independent of those in the JPEG, which lets a test make either one
  // too large.
  PutBE32(thumbnail, 1), PutBE32(thumbnail, width), PutBE32(thumbnail, height), PutBE32(thumbnail, (width * 24 + 31) / 32 * 4);
  PutBE32(thumbnail, 0), PutBE32(thumbnail, static_cast<uint32_t>(jpeg.size())), PutBE16(thumbnail, 24), PutBE16(thumbnail, 1);
  thumbnail.insert(thumbnail.end(), jpeg.begin(), jpeg.end());
  // Resource data has an even length. The pad byte is added before the resource length is taken,
  // so it is counted there, but not in the JPEG size written above.
  if (thumbnail.size() % 2 != 0) thumbnail.push_back(0);
  PutBE32(resource, static_cast<uint32_t>(thumbnail.size()));
  resource.insert(resource.end(), thumbnail.begin(), thumbnail.end());
  PutBE32(psd, static_cast<uint32_t>(resource.size()));
  psd.insert(psd.end(), resource.begin(), resource.end());
  PutBE32(psd, 0);  // layers
  psd.insert(psd.end(), {0, 0, 10, 20, 30});  // raw pixels, one byte per channel
  return psd;
}

// A progressive JPEG, its last scan repeated `repeats` more times.
Bytes ProgressiveJpeg(int repeats) {
  FIBITMAP* bitmap = FreeImage_Allocate(64, 64, 24);
  for (unsigned y = 0; y < 64; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < 64 * 3; ++x) row[x] = static_cast<BYTE>(x * 3 + y);
  }
  FIMEMORY* stream = FreeImage_OpenMemory(nullptr, 0);
  FreeImage_SaveToMemory(FIF_JPEG, bitmap, stream, JPEG_PROGRESSIVE | JPEG_QUALITYGOOD);
  BYTE* data = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(stream, &data, &size);
  // The acquired pointer refers to the stream's own buffer, so the bytes are copied before the
  // stream is closed.
  Bytes jpeg(data, data + size);
  FreeImage_CloseMemory(stream);
  FreeImage_Unload(bitmap);
  // Outside the markers a 0xFF is followed by 0, so the last 0xFF 0xDA opens the last scan.
  std::size_t last = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
  }
  // The scan is copied out first, because a vector cannot insert a range of its own elements into
  // itself. Each copy goes in just before the two-byte end marker, so the file stays well formed.
  // With `repeats` 0 it is left as encoded.
  const Bytes scan(jpeg.begin() + static_cast<std::ptrdiff_t>(last), jpeg.end() - 2);  // up to the end marker
  for (int i = 0; i < repeats; ++i) jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
  return jpeg;
}

// SetBytes also works out the type from the content; tests read `imageType` straight after this.
ImageFileData DataOf(const Bytes& bytes, int32_t quality = 70) {
  ImageFileData data;
  data.SetBytes(static_cast<uint32_t>(bytes.size()), bytes.data(), false, quality);
  return data;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  return kestor::utils::WriteFileBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), kestor_ustring(path.c_str()));
}

Bytes ReadBytes(const std::string& path) {
  uint32_t size = 0;
  uint8_t* data = kestor::utils::ReadFileBytes(kestor_ustring(path.c_str()), &size);
  // A failed read gives a null pointer and so an empty vector, which the callers catch by
  // asserting a minimum size.
  Bytes bytes(data, data + (data != nullptr ? size : 0));
  delete[] data;
  return bytes;
}

// Reads four bytes without a range check, so the caller has to make sure that `at` + 4 bytes
// exist.
uint32_t Le32At(const Bytes& b, std::size_t at) {
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
}

TEST(ImageTypes, CodesAndExtensions) {
  struct Case {
    const char* extension;
    int32_t type;
  };
  // Case does not matter, and several extensions may share a code. An unknown or empty extension
  // gives 0.
  for (const Case& c : {Case{"JPG", 1}, {"jpeg", 1}, {"bmp", 2}, {"Tiff", 3}, {"tif", 3}, {"png", 4}, {"gif", 5},
                        {"pct", 6}, {"tga", 7}, {"psd", 8}, {"webp", 0}, {"", 0}}) {
    EXPECT_EQ(iu::ImageTypeFromExtension(c.extension), c.type) << c.extension;
  }
  EXPECT_EQ(iu::ImageTypeToExtension(1), u"jpg");
  EXPECT_EQ(iu::ImageTypeToExtension(7), u"tga");
  // Type 6 works in one direction only: "pct" is recognised, but there is no extension to go back
  // to and no image library format for it.
  EXPECT_EQ(iu::ImageTypeToExtension(6), u"");
  EXPECT_EQ(iu::ImageTypeToExtension(0), u"");
  EXPECT_EQ(iu::ImageTypeFromPath("C:\\tex\\wood.JPEG"), 1);
  EXPECT_EQ(iu::ImageTypeToFreeImageFormat(6), FIF_UNKNOWN);
  EXPECT_EQ(iu::FreeImageFormatToImageType(FIF_PICT), 0);
}

TEST(ImageTypes, QualityFlags) {
  EXPECT_EQ(iu::JpegQualityToFreeImageFlags(0), JPEG_QUALITYBAD);
  EXPECT_EQ(iu::JpegQualityToFreeImageFlags(1), JPEG_QUALITYAVERAGE);
  EXPECT_EQ(iu::JpegQualityToFreeImageFlags(50), JPEG_QUALITYNORMAL);
  EXPECT_EQ(iu::JpegQualityToFreeImageFlags(70), JPEG_QUALITYGOOD);
  EXPECT_EQ(iu::JpegQualityToFreeImageFlags(100), 128);
  // Level 0 selects the fastest compression, not a file without compression.
  EXPECT_EQ(iu::PngLevelToFreeImageFlags(0), PNG_Z_BEST_SPEED);
  EXPECT_EQ(iu::PngLevelToFreeImageFlags(4), PNG_Z_DEFAULT_COMPRESSION);
  EXPECT_EQ(iu::PngLevelToFreeImageFlags(9), PNG_Z_BEST_COMPRESSION);
}

TEST(ImageFiles, FormatsAreDetectedFromTheBytes) {
  ImageRep grey;
  MakeGradient(grey, 8, 8, iu::kPixelGrey);  // 8-bit pictures are what GIF can be written from
  const std::pair<int32_t, Bytes> encoded[] = {
      {iu::kImageTypeJpeg, EncodedGradient(8, 8, iu::kPixelRGB, iu::kImageTypeJpeg)},
      {iu::kImageTypeBmp, EncodedGradient(8, 8, iu::kPixelRGB, iu::kImageTypeBmp)},
      {iu::kImageTypeTiff, EncodedGradient(8, 8, iu::kPixelRGB, iu::kImageTypeTiff)},
      {iu::kImageTypePng, EncodedGradient(8, 8, iu::kPixelRGBA, iu::kImageTypePng)},
      {iu::kImageTypeTarga, EncodedGradient(8, 8, iu::kPixelRGB, iu::kImageTypeTarga)},
      {iu::kImageTypeGif, image_test::Encode(grey, iu::kImageTypeGif)},
  };
  // Each picture takes three routes: detection from the bytes, the width from the header, and a
  // full load.
  for (const auto& [type, bytes] : encoded) {
    ASSERT_FALSE(bytes.empty()) << type;
    EXPECT_EQ(iu::ImageTypeFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size())), type);
    ImageFileData data = DataOf(bytes);
    EXPECT_EQ(data.imageType, type);
    EXPECT_EQ(data.GetWidth(), 8) << type;
    ImageRep loaded;
    EXPECT_TRUE(loaded.LoadFromFileData(data)) << type;
    EXPECT_EQ(loaded.GetHeight(), 8);
  }
  EXPECT_EQ(iu::ImageTypeFromBytes(reinterpret_cast<const uint8_t*>("not a picture"), 13), 0);
}

TEST(ImageFiles, LoadingNormalisesDepthAndAlpha) {
  ImageRep clear;
  // The bytes are blue, green, red, alpha, so the pixel at x = 3 reads back as red 3, green 8,
  // blue 9. Alpha is 0 throughout; taken literally, the picture would be invisible, so the loader
  // drops the channel.
  MakeImage(clear, 4, 4, iu::kPixelRGBA, [](int32_t x, int32_t) { return std::vector<uint8_t>{9, 8, static_cast<uint8_t>(x), 0}; });
  ImageRep loaded;
  const Bytes bmp = image_test::Encode(clear, iu::kImageTypeBmp);
  ASSERT_TRUE(loaded.LoadFromBuffer(bmp.data(), static_cast<uint32_t>(bmp.size())));
  EXPECT_TRUE(loaded.IsRGB());  // a 32-bit BMP without any alpha
  EXPECT_EQ(loaded.GetPixelColor(3, 0), CColor::FromRGBA(3, 8, 9, 255));

  const Bytes png = EncodedGradient(4, 4, iu::kPixelRGBA, iu::kImageTypePng);
  ASSERT_TRUE(loaded.LoadFromBuffer(png.data(), static_cast<uint32_t>(png.size())));
  EXPECT_TRUE(loaded.IsRGBA());
  // Here the transparent pixel survives, because the PNG's alpha channel is kept.
  EXPECT_EQ(loaded.GetPixelColor(1, 0).GetAlpha(), 0);
  EXPECT_EQ(loaded.GetPixelColor(3, 3).GetGreen(), 255);  // rows stay top first

  FIBITMAP* deep = FreeImage_AllocateT(FIT_UINT16, 3, 2);
  FIMEMORY* stream = FreeImage_OpenMemory(nullptr, 0);
  ASSERT_TRUE(FreeImage_SaveToMemory(FIF_TIFF, deep, stream, 0));
  BYTE* tiff = nullptr;
  DWORD size = 0;
  FreeImage_AcquireMemory(stream, &tiff, &size);
  // Samples of 16 bits come out as ordinary RGB. The load has to come before the stream is closed,
  // as `tiff` points into it.
  EXPECT_TRUE(loaded.LoadFromBuffer(tiff, size));
  EXPECT_TRUE(loaded.IsRGB());
  EXPECT_EQ(loaded.GetWidth(), 3);
  FreeImage_CloseMemory(stream);
  FreeImage_Unload(deep);
}

TEST(ImageFiles, DeclaredSizesBeyondTheLimitsAreRefusedBeforeDecoding) {
  // 20000 x 20000 is 400 million pixels. 70000 x 1 has few pixels and is refused for the length of
  // its side.
  const Bytes bombs[] = {PngDeclaring(20000, 20000), PngDeclaring(70000, 1), GifDeclaring(65535, 65535),
                         JpegDeclaring(60000, 60000)};
  for (const Bytes& bomb : bombs) {
    ASSERT_FALSE(bomb.empty());
    ImageRep image;
    EXPECT_FALSE(image.LoadFromBuffer(bomb.data(), static_cast<uint32_t>(bomb.size())));
    EXPECT_EQ(iu::LoadFreeImageMemory(static_cast<uint32_t>(bomb.size()), bomb.data(), nullptr), nullptr);
    EXPECT_FALSE(image.IsValid());
  }
  // The size alone comes from the header.
  ImageFileData data = DataOf(bombs[0]);
  EXPECT_EQ(data.GetWidth(), 20000);
  EXPECT_EQ(data.GetBytesPerPixel(), 3);
  ImageRep image;
  int32_t w = 0, h = 0;
  // A small target box does not help: the declared size is checked, not the size that would come
  // out.
  EXPECT_FALSE(iu::LoadScaledJpegData(image, DataOf(bombs[3]), 64, 64, true, false, &w, &h));
  EXPECT_FALSE(image.LoadIntoBox(DataOf(bombs[3]), 64, 64, true, &w, &h));

  // Loading by path is tested separately from loading a buffer.
  const std::string path = TempPath("wide.png");
  ASSERT_TRUE(WriteBytes(path, bombs[1]));
  EXPECT_FALSE(image.LoadFromFile(kestor_ustring(path.c_str())));
  std::remove(path.c_str());
  // A picture inside the limits still loads.
  const Bytes small = EncodedGradient(300, 200, iu::kPixelRGB, iu::kImageTypePng);
  EXPECT_TRUE(image.LoadFromBuffer(small.data(), static_cast<uint32_t>(small.size())));
}

// Pictures the image library decodes on its own from inside a file, and the TIFF tiles it
// allocates whatever the picture's size, are held to the limits before it sees the file.
TEST(ImageFiles, EmbeddedPicturesAndTilesBeyondTheLimitsAreRefused) {
  struct Case {
    const char* what;
    Bytes bytes;
    // The one expected answer for the limit check, the full load and the header-only read.
    bool loads;
  };
  // A Photoshop resource states a size beside the one in its JPEG, so each is made too large in
  // turn. In the nested case every picture is just 16 x 16, so the depth alone causes the refusal.
  // The TIFF pictures are 1 x 1 in their first directory, which shows that tile sizes and later
  // directories count as well.
  const Case cases[] = {
      {"Exif thumbnail 30000 x 30000", JpegWithThumbnail(JpegDeclaring(30000, 30000)), false},
      {"Exif thumbnail 16 x 16", JpegWithThumbnail(JpegDeclaring(16, 16)), true},
      {"Photoshop thumbnail declaring 30000 x 30000", PsdWithThumbnail(30000, 30000, JpegDeclaring(16, 16)), false},
      {"Photoshop thumbnail whose JPEG is 30000 x 30000", PsdWithThumbnail(16, 16, JpegDeclaring(30000, 30000)), false},
      {"Photoshop thumbnail 16 x 16", PsdWithThumbnail(16, 16, JpegDeclaring(16, 16)), true},
      {"a thumbnail's thumbnail's ... thumbnail",
       JpegWithThumbnail(JpegWithThumbnail(JpegWithThumbnail(JpegWithThumbnail(JpegDeclaring(16, 16))))), false},
      {"TIFF tile 32768 x 32768", TiledTiff(32768, 32768), false},
      {"TIFF tile 65536 x 16", TiledTiff(65536, 16), false},
      {"TIFF tile 16 x 16", TiledTiff(16, 16), true},
      {"TIFF second directory 70000 x 1", TiledTiff(16, 16, 70000), false},
      {"TIFF second directory 2 x 1", TiledTiff(16, 16, 2), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto length = static_cast<uint32_t>(c.bytes.size());
    EXPECT_EQ(iu::ArePicturesWithinLimits(iu::ImageTypeFromBytes(c.bytes.data(), length), c.bytes.data(), length),
              c.loads);
    ImageRep image;
    EXPECT_EQ(image.LoadFromBuffer(c.bytes.data(), length), c.loads);
    ImageFileData data = DataOf(c.bytes);
    EXPECT_EQ(data.ReadInfo(), c.loads);  // the header-only read decodes thumbnails too
  }
}

// Each scan of a progressive JPEG is a pass over the whole picture: a file of one scan repeated
// without end is refused by both decoders once it passes the bound.
TEST(ImageFiles, JpegScansBeyondTheBoundAreRefused) {
  // The encoded file has at least one scan of its own, so adding kMaxJpegScans more is sure to
  // pass the bound. The run with 0 shows that the same picture loads otherwise.
  for (const int repeats : {0, static_cast<int>(iu::kMaxJpegScans)}) {
    SCOPED_TRACE(repeats);
    const Bytes jpeg = ProgressiveJpeg(repeats);
    ImageRep image;
    EXPECT_EQ(image.LoadFromBuffer(jpeg.data(), static_cast<uint32_t>(jpeg.size())), repeats == 0);
    int32_t w = 0, h = 0;
    EXPECT_EQ(iu::LoadScaledJpegData(image, DataOf(jpeg), 32, 32, false, false, &w, &h), repeats == 0);
    EXPECT_EQ(image.LoadIntoBox(DataOf(jpeg), 32, 32, false, &w, &h), repeats == 0);
  }
}

// Formats the image library reads but the type table does not list are refused from their
// header, whatever the library would make of them.
TEST(ImageFiles, OnlyListedFormatsAreDecoded) {
  // A portable pixmap of 2 x 1 pixels: a text header followed by six raw bytes.
  const std::string portable = "P6\n2 1\n255\n\x10\x20\x30\x40\x50\x60";
  const Bytes pixmap(portable.begin(), portable.end());
  const auto length = static_cast<uint32_t>(pixmap.size());
  // The library wraps the caller's memory without copying it and takes a pointer to non-const,
  // hence the cast.
  FIMEMORY* stream = FreeImage_OpenMemory(const_cast<BYTE*>(pixmap.data()), length);
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileTypeFromMemory(stream, 0);
  FreeImage_CloseMemory(stream);
  // Without this the refusals below would prove nothing, since the library might not know the
  // format either.
  ASSERT_NE(format, FIF_UNKNOWN);  // the image library reads it
  ImageRep image;
  EXPECT_FALSE(image.LoadFromBuffer(pixmap.data(), length));
  EXPECT_EQ(iu::LoadFreeImageMemory(length, pixmap.data(), nullptr), nullptr);
  int32_t w = 0, h = 0, b = 0;
  EXPECT_FALSE(iu::ReadImageHeader(pixmap.data(), length, w, h, b));
  const std::string path = TempPath("pixmap.ppm");
  ASSERT_TRUE(WriteBytes(path, pixmap));
  EXPECT_FALSE(image.LoadFromFile(kestor_ustring(path.c_str())));
  std::remove(path.c_str());
}

TEST(ImageFiles, FilesByContentAndByExtension) {
  // PNG content under a JPEG name: the bytes decide the type when loading.
  const std::string named = TempPath("really_png.jpg");
  ASSERT_TRUE(WriteBytes(named, EncodedGradient(6, 5, iu::kPixelRGB, iu::kImageTypePng)));
  int32_t type = 0;
  FIBITMAP* bitmap = iu::LoadFreeImageFile(kestor_ustring(named.c_str()), &type);
  EXPECT_EQ(type, iu::kImageTypePng);
  iu::UnloadFreeImageBitmap(bitmap);

  ImageRep image;
  ASSERT_TRUE(image.LoadFromFile(kestor_ustring(named.c_str()), 12, 12));
  // The scale is the smaller of 12 / 6 and 12 / 5, so 6 x 5 doubles to 12 x 10 and keeps its
  // proportions.
  EXPECT_EQ(image.GetWidth(), 12);  // enlarged into the box
  EXPECT_EQ(image.GetHeight(), 10);

  // When saving, the extension chooses the format, whatever its case. The two bytes checked below
  // are the JPEG start marker.
  const std::string jpg = TempPath("saved.JPG");
  ASSERT_TRUE(image.SaveToFile(kestor_ustring(jpg.c_str()), 0));
  const Bytes jpeg = ReadBytes(jpg);
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);

  ImageRep rgba;
  MakeGradient(rgba, 4, 4, iu::kPixelRGBA);
  const std::string bmpPath = TempPath("saved.bmp");
  ASSERT_TRUE(rgba.SaveToFile(kestor_ustring(bmpPath.c_str())));
  const Bytes bmp = ReadBytes(bmpPath);
  // The last value read starts at offset 42 and takes four bytes, hence 46.
  ASSERT_GE(bmp.size(), 46u);
  // The BMP header holds the bits per pixel here, so the RGBA picture was saved without its alpha.
  // Offsets 38 and 42 hold the resolution in pixels per metre; 3780 is about 96 per inch.
  EXPECT_EQ(bmp[28], 24);
  EXPECT_EQ(Le32At(bmp, 38), 3780u);
  EXPECT_EQ(Le32At(bmp, 42), 3780u);
  const std::string pngPath = TempPath("saved.png");
  ASSERT_TRUE(rgba.SaveToFile(kestor_ustring(pngPath.c_str())));
  ASSERT_TRUE(image.LoadFromFile(kestor_ustring(pngPath.c_str())));
  EXPECT_TRUE(image.IsRGBA());

  ImageFileData data;
  ASSERT_TRUE(data.ReadFile(kestor_ustring(pngPath.c_str())));
  // File data goes out only under an extension of its own type; PNG bytes are refused for a .tif
  // name, and the last check makes sure no file was left behind.
  EXPECT_FALSE(data.WriteToFile(kestor_ustring(TempPath("never.tif").c_str())));
  EXPECT_TRUE(data.HasSameType("PNG"));
  for (const std::string& p : {named, jpg, bmpPath, pngPath}) std::remove(p.c_str());
  EXPECT_FALSE(kestor::utils::FileExists(kestor_ustring(TempPath("never.tif").c_str())));
}

TEST(ImageFiles, LoadIntoBoxScalesJpegIntoTheCorner) {
  const ImageFileData data = DataOf(EncodedGradient(100, 50, iu::kPixelRGB, iu::kImageTypeJpeg));
  ImageRep image;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(image.LoadIntoBox(data, 64, 64, true, &w, &h));
  EXPECT_EQ(image.GetWidth(), 64);
  EXPECT_EQ(image.GetHeight(), 64);
  // The JPEG decoder shrinks by fixed steps, so 100 x 50 is halved to 50 x 25 and not fitted
  // exactly to 64 x 32. The returned size tells which part of the 64 x 64 image is picture.
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 25);
  EXPECT_EQ(image.GetPixelColor(10, 10).GetAlpha(), 255);
  EXPECT_EQ(image.GetPixelColor(60, 60), CColor());
  // This point is inside the 50 columns but below the 25 rows, so it belongs to the empty part.
  EXPECT_EQ(image.GetPixelColor(40, 30), CColor());

  // Other types are decoded in full and fitted.
  const ImageFileData png = DataOf(EncodedGradient(100, 50, iu::kPixelRGB, iu::kImageTypePng));
  ASSERT_TRUE(png.imageType == iu::kImageTypePng);
  ASSERT_TRUE(image.LoadIntoBox(png, 64, 64, false, &w, &h));
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  EXPECT_TRUE(image.IsRGB());

  // A damaged head ends in libjpeg's error exit, which must come back as a plain failure.
  ImageFileData damaged;
  // The frame header gives its length as 3, which leaves no room for a size. The bytes not listed
  // are zero.
  damaged.bytes = new uint8_t[24]{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x01, 0xFF, 0xD9};
  damaged.length = 24;
  ImageRep out;
  EXPECT_FALSE(iu::LoadScaledJpegData(out, damaged, 0, 0, false, false, &w, &h));
  EXPECT_FALSE(out.IsValid());
}

TEST(ImageFileData, EqualityAndCopies) {
  const Bytes jpeg = EncodedGradient(8, 8, iu::kPixelRGB, iu::kImageTypeJpeg);
  ImageFileData a = DataOf(jpeg, 70), b = DataOf(jpeg, 90);
  // The same bytes with another quality are not equal.
  EXPECT_FALSE(a.IsEqual(b));
  b.quality = 70;
  EXPECT_TRUE(a.IsEqual(b));
  ImageFileData copy(a);
  // A copy holds its own buffer, so clearing it cannot pull the bytes from under the original.
  EXPECT_NE(copy.bytes, a.bytes);
  EXPECT_TRUE(copy.IsEqual(a));
  copy.Clear();
  EXPECT_FALSE(copy.HasData());
  // Clearing drops the bytes but keeps the quality.
  EXPECT_EQ(copy.quality, 70);
  EXPECT_FALSE(copy.IsEqual(a));
}

TEST(ImageRep, RawBitmapsArriveBottomFirst) {
  // Two pixels take 6 bytes and two pad bytes fill the stride. The second stored row is the top
  // one, so pixel (0, 0) comes from 7, 8, 9, blue first.
  const uint8_t bits[] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};  // 2 x 2, stride 8
  ImageRep image;
  ASSERT_TRUE(image.SetFromRawBitmap(2, 2, 24, 8, bits));
  EXPECT_EQ(image.GetPixelColor(0, 0), CColor::FromRGBA(9, 8, 7, 255));
  EXPECT_EQ(image.GetPixelColor(1, 1), CColor::FromRGBA(6, 5, 4, 255));
  const uint8_t grey[] = {50, 60};
  // With stride 0 the rows follow each other without padding: the top pixel is the second byte,
  // 60. The single grey value is spread over all three colour channels.
  ASSERT_TRUE(image.SetFromRawBitmap(1, 2, 8, 0, grey));
  EXPECT_TRUE(image.IsRGB());
  EXPECT_EQ(image.GetPixelColor(0, 0), CColor::FromRGBA(60, 60, 60, 255));
  // A depth of 16 bits is refused.
  EXPECT_FALSE(image.SetFromRawBitmap(1, 1, 16, 0, grey));
}

}  // namespace image_files_test
