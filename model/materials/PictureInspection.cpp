#include "PictureInspection.h"

#include "ImageFiles.h"
#include "ImageLimits.h"

#include <cstddef>
#include <cstring>

namespace kestor::imageutils {

namespace picture_inspection_detail {

// A size is refused only when it is beyond the limits; a zero or missing size is damage the
// decoder refuses itself.
bool IsBeyondLimits(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return false;
  return width > static_cast<uint64_t>(kMaxImageSide) || height > static_cast<uint64_t>(kMaxImageSide) ||
         width * height > static_cast<uint64_t>(kMaxImagePixels);
}

uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A span of the file; every read is checked against it.
struct Span {
  const uint8_t* data;
  std::size_t size;
  Span Sub(uint64_t at, uint64_t count) const {
    if (at >= size) return {data, 0};
    return {data + at, static_cast<std::size_t>(count < size - at ? count : size - at)};
  }
  bool StartsWith(const char* text, std::size_t count) const {
    return size >= count && std::memcmp(data, text, count) == 0;
  }
};

bool CheckJpeg(Span jpeg, int depth);
bool CheckTiffStructure(Span tiff, int depth);
bool CheckPhotoshopResources(Span resources, int depth);

// --- JPEG ------------------------------------------------------------------------------------------

// The marker segments in the order libjpeg reads them: frame sizes, scans (each SOS, its
// entropy-coded data skipped up to the next marker), and the Exif and Photoshop blocks whose
// thumbnails the image library decodes.
bool CheckJpeg(Span jpeg, int depth) {
  if (depth > kMaxEmbeddedPictureDepth) return false;
  const uint8_t* p = jpeg.data;
  const std::size_t n = jpeg.size;
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return true;  // no JPEG: the decoder refuses it
  int64_t scans = 0;
  std::size_t at = 2;
  while (at + 1 < n) {
    if (p[at] != 0xFF || p[at + 1] == 0xFF) {  // stray bytes and fill bytes before a marker
      ++at;
      continue;
    }
    const uint8_t marker = p[at + 1];
    if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || at + 4 > n) break;  // the end of the picture
    const uint32_t segment = Be16(p + at + 2);
    if (segment < 2) break;
    const Span body = jpeg.Sub(at + 4, segment - 2);
    const bool isFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (isFrame && body.size >= 5 && IsBeyondLimits(Be16(body.data + 3), Be16(body.data + 1))) return false;
    if (marker == 0xE1 && body.StartsWith("Exif\0\0", 6) && !CheckTiffStructure(body.Sub(6, body.size), depth + 1)) {
      return false;
    }
    if (marker == 0xED && body.StartsWith("Photoshop 3.0\0", 14) &&
        !CheckPhotoshopResources(body.Sub(14, body.size), depth + 1)) {
      return false;
    }
    at += 2 + static_cast<std::size_t>(segment);
    if (marker == 0xDA) {
      if (++scans > kMaxJpegScans) return false;
      // Entropy-coded data: a 0xFF byte is followed by 0 (a data byte), a restart marker or fill.
      while (at + 1 < n) {
        const void* found = std::memchr(p + at, 0xFF, n - at - 1);
        if (found == nullptr) {
          at = n;
          break;
        }
        at = static_cast<std::size_t>(static_cast<const uint8_t*>(found) - p);
        const uint8_t next = p[at + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
          at += 2;
        } else if (next == 0xFF) {
          ++at;
        } else {
          break;
        }
      }
    }
  }
  return true;
}

// --- TIFF structures (TIFF files and Exif blocks) -----------------------------------------------------

class TiffReader {
 public:
  explicit TiffReader(Span file) : file_(file) {}

  // The header; false for no TIFF structure.
  bool Open(uint64_t& firstDirectory) {
    if (file_.size < 8) return false;
    const uint8_t* p = file_.data;
    if (p[0] == 'I' && p[1] == 'I') {
      little_ = true;
    } else if (p[0] == 'M' && p[1] == 'M') {
      little_ = false;
    } else {
      return false;
    }
    const uint64_t version = Read(2, 2);
    if (version == 42) {
      firstDirectory = Read(4, 4);
      return true;
    }
    if (version == 43 && file_.size >= 16 && Read(4, 2) == 8) {  // the large form: 8-byte offsets
      big_ = true;
      firstDirectory = Read(8, 8);
      return true;
    }
    return false;
  }

  struct Entry {
    uint32_t tag;
    uint32_t type;
    uint64_t count;
    uint64_t at;  // where the entry's value field lies
  };

  // The directory's entries (as many as the file holds) and the offset of the next one (0 at the end).
  template <class Visit>
  bool Directory(uint64_t offset, Visit&& visit, uint64_t& next) {
    next = 0;
    const uint64_t countBytes = big_ ? 8 : 2;
    const uint64_t entryBytes = big_ ? 20 : 12;
    if (offset < 8 || offset + countBytes > file_.size) return false;
    uint64_t count = Read(offset, static_cast<int>(countBytes));
    const uint64_t room = (file_.size - offset - countBytes) / entryBytes;
    if (count > room) count = room;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t at = offset + countBytes + i * entryBytes;
      const uint64_t valueAt = at + (big_ ? 12 : 8);
      visit(Entry{static_cast<uint32_t>(Read(at, 2)), static_cast<uint32_t>(Read(at + 2, 2)),
                  Read(at + 4, big_ ? 8 : 4), valueAt});
    }
    const uint64_t nextAt = offset + countBytes + count * entryBytes;
    if (nextAt + (big_ ? 8 : 4) <= file_.size) next = Read(nextAt, big_ ? 8 : 4);
    return true;
  }

  // Element `index` of an entry's values as an unsigned number (0 when it is not there).
  uint64_t Value(const Entry& entry, uint64_t index) const {
    const int size = TypeSize(entry.type);
    if (size == 0 || index >= entry.count) return 0;
    const uint64_t at = DataAt(entry, static_cast<uint64_t>(size));
    if (at == kNowhere) return 0;
    return Read(at + index * static_cast<uint64_t>(size), size > 8 ? 8 : size);
  }

  // The bytes an entry's values occupy.
  Span Bytes(const Entry& entry) const {
    const int size = TypeSize(entry.type);
    if (size == 0 || entry.count > file_.size) return {file_.data, 0};
    const uint64_t at = DataAt(entry, static_cast<uint64_t>(size));
    return at == kNowhere ? Span{file_.data, 0} : file_.Sub(at, entry.count * static_cast<uint64_t>(size));
  }

  Span Within(uint64_t at, uint64_t count) const { return file_.Sub(at, count); }

 private:
  static constexpr uint64_t kNowhere = ~uint64_t{0};

  static int TypeSize(uint32_t type) {
    switch (type) {
      case 1: case 2: case 6: case 7: return 1;
      case 3: case 8: return 2;
      case 4: case 9: case 11: case 13: return 4;
      case 5: case 10: case 12: case 16: case 17: case 18: return 8;
      default: return 0;
    }
  }

  uint64_t DataAt(const Entry& entry, uint64_t size) const {
    if (entry.count > file_.size) return kNowhere;
    const uint64_t bytes = entry.count * size;
    const uint64_t inlineBytes = big_ ? 8 : 4;
    const uint64_t at = bytes <= inlineBytes ? entry.at : Read(entry.at, big_ ? 8 : 4);
    return at + bytes <= file_.size ? at : kNowhere;
  }

  uint64_t Read(uint64_t at, int bytes) const {
    if (at + static_cast<uint64_t>(bytes) > file_.size) return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const uint8_t byte = file_.data[at + static_cast<uint64_t>(little_ ? bytes - 1 - i : i)];
      value = value << 8 | byte;
    }
    return value;
  }

  Span file_;
  bool little_ = true;
  bool big_ = false;
};

enum TiffTag : uint32_t {
  kTagWidth = 256,
  kTagLength = 257,
  kTagBitsPerSample = 258,
  kTagSamplesPerPixel = 277,
  kTagRowsPerStrip = 278,
  kTagTileWidth = 322,
  kTagTileLength = 323,
  kTagSubDirectories = 330,
  kTagJpegPicture = 513,
  kTagJpegPictureLength = 514,
  kTagPhotoshop = 34377,
};

// Sub-directories of one directory that are looked at: the decoder takes its thumbnail from the
// first and reads no other.
constexpr uint64_t kSubDirectoriesChecked = 1;

bool CheckTiffDirectory(TiffReader& reader, uint64_t offset, int depth, uint64_t& next) {
  uint64_t width = 0, length = 0, tileWidth = 0, tileLength = 0, rowsPerStrip = 0, samples = 1, bits = 1;
  uint64_t jpegAt = 0, jpegLength = 0;
  bool tiled = false;
  TiffReader::Entry subDirectories{0, 0, 0, 0};
  TiffReader::Entry photoshop{0, 0, 0, 0};
  if (!reader.Directory(
          offset,
          [&](const TiffReader::Entry& entry) {
            switch (entry.tag) {
              case kTagWidth: width = reader.Value(entry, 0); break;
              case kTagLength: length = reader.Value(entry, 0); break;
              case kTagBitsPerSample: bits = reader.Value(entry, 0); break;
              case kTagSamplesPerPixel: samples = reader.Value(entry, 0); break;
              case kTagRowsPerStrip: rowsPerStrip = reader.Value(entry, 0); break;
              case kTagTileWidth: tileWidth = reader.Value(entry, 0), tiled = true; break;
              case kTagTileLength: tileLength = reader.Value(entry, 0), tiled = true; break;
              case kTagSubDirectories: subDirectories = entry; break;
              case kTagJpegPicture: jpegAt = reader.Value(entry, 0); break;
              case kTagJpegPictureLength: jpegLength = reader.Value(entry, 0); break;
              case kTagPhotoshop: photoshop = entry; break;
              default: break;
            }
          },
          next)) {
    return true;  // no directory there: the decoder refuses it
  }
  if (IsBeyondLimits(width, length)) return false;
  // The decoder allocates a whole tile or strip whatever the picture's size.
  const uint64_t sampleBytes = (bits + 7) / 8;
  const uint64_t blockWidth = tiled ? tileWidth : width;
  const uint64_t blockRows = tiled ? tileLength : (rowsPerStrip == 0 || rowsPerStrip > length ? length : rowsPerStrip);
  if (IsBeyondLimits(blockWidth, blockRows)) return false;
  if (samples > 0xFFFF || sampleBytes > 8 ||
      blockWidth * blockRows * samples * sampleBytes > static_cast<uint64_t>(kMaxTiffBlockBytes)) {
    return false;
  }
  if (jpegAt != 0 && jpegLength != 0 && !CheckJpeg(reader.Within(jpegAt, jpegLength), depth + 1)) return false;
  if (photoshop.count != 0 && !CheckPhotoshopResources(reader.Bytes(photoshop), depth + 1)) return false;
  for (uint64_t i = 0; i < subDirectories.count && i < kSubDirectoriesChecked; ++i) {
    uint64_t ignored = 0;
    if (depth + 1 > kMaxEmbeddedPictureDepth || !CheckTiffDirectory(reader, reader.Value(subDirectories, i), depth + 1, ignored)) return false;
  }
  return true;
}

// A whole TIFF file: its first directory, and the second, which the decoder reads as the
// thumbnail. In an Exif block: the main directory and the thumbnail's.
bool CheckTiffStructure(Span tiff, int depth) {
  if (depth > kMaxEmbeddedPictureDepth) return false;
  TiffReader reader(tiff);
  uint64_t directory = 0;
  if (!reader.Open(directory)) return true;
  for (int i = 0; i < 2 && directory != 0; ++i) {
    uint64_t next = 0;
    if (!CheckTiffDirectory(reader, directory, depth, next)) return false;
    if (next == directory) break;
    directory = next;
  }
  return true;
}

// --- Photoshop files and resources ---------------------------------------------------------------

enum PhotoshopResource : uint32_t {
  kResourceOldThumbnail = 1033,
  kResourceThumbnail = 1036,
  kResourceExif = 1058,
  kResourceExifOther = 1059,
};

// Image resources: a signature, an id, a padded name, a size and the data (padded to even).
bool CheckPhotoshopResources(Span resources, int depth) {
  if (depth > kMaxEmbeddedPictureDepth) return false;
  std::size_t at = 0;
  while (at + 12 <= resources.size) {
    const uint8_t* p = resources.data + at;
    const uint32_t id = Be16(p + 4);
    const std::size_t nameBytes = (static_cast<std::size_t>(p[6]) + 2) & ~std::size_t{1};
    const std::size_t sizeAt = at + 6 + nameBytes;
    if (sizeAt + 4 > resources.size) break;
    const uint64_t size = Be32(resources.data + sizeAt);
    const Span data = resources.Sub(sizeAt + 4, size);
    if (id == kResourceThumbnail || id == kResourceOldThumbnail) {
      // Format, width, height, row bytes, sizes, bits and planes, then the JPEG.
      if (data.size >= 12 && IsBeyondLimits(Be32(data.data + 4), Be32(data.data + 8))) return false;
      if (data.size > 28 && !CheckJpeg(data.Sub(28, data.size), depth + 1)) return false;
    }
    if ((id == kResourceExif || id == kResourceExifOther) && !CheckTiffStructure(data, depth + 1)) return false;
    at = sizeAt + 4 + static_cast<std::size_t>(size) + (size & 1);
    if (at <= sizeAt) break;
  }
  return true;
}

bool CheckPhotoshop(Span psd) {
  if (psd.size < 26 || !psd.StartsWith("8BPS", 4)) return true;
  if (IsBeyondLimits(Be32(psd.data + 18), Be32(psd.data + 14))) return false;
  std::size_t at = 26;
  if (at + 4 > psd.size) return true;
  at += 4 + static_cast<std::size_t>(Be32(psd.data + at));  // colour mode data
  if (at + 4 > psd.size || at < 30) return true;
  return CheckPhotoshopResources(psd.Sub(at + 4, Be32(psd.data + at)), 0);
}

}  // namespace picture_inspection_detail

bool ArePicturesWithinLimits(int32_t imageType, const uint8_t* bytes, uint32_t length) {
  namespace d = picture_inspection_detail;
  if (bytes == nullptr) return true;
  const d::Span file{bytes, length};
  switch (imageType) {
    case kImageTypeJpeg: return d::CheckJpeg(file, 0);
    case kImageTypeTiff: return d::CheckTiffStructure(file, 0);
    case kImageTypePsd: return d::CheckPhotoshop(file);
    default: return true;
  }
}

}  // namespace kestor::imageutils
