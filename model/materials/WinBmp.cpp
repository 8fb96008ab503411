/*
 * Adapts ImageRep to two kinds of storage: a view over pixels that belong to someone else, and an
 * owned picture that turns itself into RGBA after loading. Pixel rows hold blue first, while
 * BlendPixelOverColor takes and returns colour values with red in the lowest byte. The compositing
 * loops therefore reorder the bytes on the way in, and WritePixel reorders them on the way out.
 */
#include "WinBmp.h"

#include "ImageFilters.h"

#include <cmath>
#include <new>

namespace kestor::imageutils {

using utils::CColor;

// --- views -----------------------------------------------------------------------------------------

ImageBitmapRep::~ImageBitmapRep() { ForgetBuffer(); }

void ImageBitmapRep::Clear() { ForgetBuffer(); }

bool ImageBitmapRep::Assign(const ImageRep& other) {
  // Pointing a view at itself has nothing to change, so only its validity is reported.
  if (&other == this) return IsValid();
  // The view keeps a writable pointer, hence the const_cast. Writing through the view changes the
  // other image, which must stay alive as long as the view shows it.
  ShowPixels(other.GetWidth(), other.GetHeight(), other.GetPixelFormat(), other.GetRowStride(),
             const_cast<uint8_t*>(other.GetData()));
  return IsValid();
}

bool ImageBitmapRep::SaveToFile(const utils::kestor_ustring& path, int32_t quality) {
  ImageRep copy;
  return copy.Assign(*this) && copy.SaveToFile(path, quality);
}

// These four would need pixel storage of the view's own. They refuse and leave the current view as
// it is, whereas Create below also empties it.
bool ImageBitmapRep::AssignResized(const ImageRep&, int32_t, int32_t) { return false; }
bool ImageBitmapRep::LoadFromFileData(const ImageFileData&) { return false; }
bool ImageBitmapRep::LoadFromFileData(const ImageFileData&, int32_t, int32_t) { return false; }
bool ImageBitmapRep::LoadIntoBox(const ImageFileData&, int32_t, int32_t, bool, int32_t*, int32_t*) { return false; }

bool ImageBitmapRep::Create(int32_t, int32_t, int32_t, int32_t, const uint8_t*) {
  ForgetBuffer();
  return false;
}

void ImageBitmapRep::SetView(int32_t width, int32_t height, int32_t format, int32_t rowPadding,
                             uint8_t* pixels) noexcept {
  // Padding becomes a stride here: 10 RGB pixels with a padding of 2 give 2 + 3 * 10 = 32 bytes
  // per row.
  ShowPixels(width, height, format, rowPadding + BytesPerPixelOfFormat(format) * width, pixels);
}

ImageBitmapRep* ImageBitmapRep::Create(int32_t width, int32_t height, int32_t bytesPerPixel, int32_t stride,
                                       uint8_t* pixels) {
  // Null means the allocation failed. Otherwise the caller owns the view, though not the pixels
  // behind it.
  auto* view = new (std::nothrow) ImageBitmapRep;
  if (view == nullptr) return nullptr;
  const int32_t format = bytesPerPixel == 3 ? kPixelRGB : kPixelRGBA;
  view->ShowPixels(width, height, format, stride >= 1 ? stride : width * bytesPerPixel, pixels);
  return view;
}

// --- compositing -------------------------------------------------------------------------------------

uint32_t BlendPixelOverColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha, uint32_t background) {
  // Both ends of the alpha range skip the floating-point path, so an invisible pixel returns the
  // background bit for bit and an opaque one keeps its exact bytes.
  if (alpha == 0) return background;
  if (alpha == 255) return static_cast<uint32_t>(red) | static_cast<uint32_t>(green) << 8 | static_cast<uint32_t>(blue) << 16;
  // The share of the background that remains: alpha 51 keeps 0.8 of it, so 200 over 255 comes to
  // about 244.
  const double keep = 1.0 - static_cast<double>(utils::ByteToFraction(alpha));
  auto blend = [&](uint8_t c, uint8_t b) {
    const double cf = utils::ByteToFraction(c), bf = utils::ByteToFraction(b);
    return static_cast<uint32_t>(utils::FractionToByte(utils::ClampToRange(cf + (bf - cf) * keep, 0.0, 1.0)));
  };
  return blend(red, static_cast<uint8_t>(background)) | blend(green, static_cast<uint8_t>(background >> 8)) << 8 |
         blend(blue, static_cast<uint8_t>(background >> 16)) << 16;
}

PixelRectF PixelRect::ToPixelRectF() const noexcept {
  return {static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right - left),
          static_cast<float>(bottom - top)};
}

PixelRect PixelRectF::ToPixelRect() const noexcept {
  PixelRect r;
  // Position and size are truncated separately. With x = 1.9 and width = 2.9 the right edge is 1 +
  // 2 = 3, not the 4 that truncating their sum would give. The values must fit int32_t, because
  // the casts are undefined beyond it.
  r.left = static_cast<int32_t>(std::trunc(x));
  r.top = static_cast<int32_t>(std::trunc(y));
  r.right = r.left + static_cast<int32_t>(std::trunc(width));
  r.bottom = r.top + static_cast<int32_t>(std::trunc(height));
  return r;
}

}  // namespace kestor::imageutils

namespace kestor::bmputils {

using imageutils::ImageRep;
using utils::CColor;

CWinBmp::~CWinBmp() = default;

bool CWinBmp::Assign(const ImageRep& other) {
  // The base result can be ignored, since IsValid after the conversion answers for both steps. The
  // other loading overrides work the same way.
  ImageRep::Assign(other);
  ConvertToRGBA();
  return IsValid();
}

bool CWinBmp::AssignResized(const ImageRep& other, int32_t width, int32_t height) {
  ImageRep::AssignResized(other, width, height);
  ConvertToRGBA();
  return IsValid();
}

bool CWinBmp::LoadFromFile(const utils::kestor_ustring& path) {
  ImageRep::LoadFromFile(path);
  ConvertToRGBA();
  return IsValid();
}

bool CWinBmp::LoadFromBuffer(const uint8_t* bytes, uint32_t length) {
  ImageRep::LoadFromBuffer(bytes, length);
  FlipVertical();
  ConvertToRGBA();
  return IsValid();
}

bool CWinBmp::LoadFromFile(const utils::kestor_ustring& path, int32_t maxWidth, int32_t maxHeight) {
  ImageRep::LoadFromFile(path, maxWidth, maxHeight);
  ConvertToRGBA();
  return IsValid();
}

namespace {
// Stores a red-lowest colour value as blue, green, red: 0x0000FF, pure red, becomes 0, 0, 255.
// Alpha is set to 255 because the blend has already used up the transparency.
void WritePixel(uint8_t* p, uint32_t colorRef, int32_t bytes) {
  p[0] = static_cast<uint8_t>(colorRef >> 16);
  p[1] = static_cast<uint8_t>(colorRef >> 8);
  p[2] = static_cast<uint8_t>(colorRef);
  if (bytes == 4) p[3] = 255;
}
}  // namespace

bool CWinBmp::CompositeOver(const ImageRep& other) {
  if (!IsValid() || !other.IsValid() || other.GetWidth() != m_width || other.GetHeight() != m_height ||
      m_bytesPerPixel < 3) {
    return false;
  }
  for (int32_t y = 0; y < m_height; ++y) {
    uint8_t* p = GetRow(y);
    for (int32_t x = 0; x < m_width; ++x, p += m_bytesPerPixel) {
      const CColor o = other.GetPixelColor(x, y);
      // Packs the stored blue, green, red bytes into the red-lowest order the blend expects. The
      // destination's own alpha plays no part.
      const uint32_t under = static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[0]) << 16;
      WritePixel(p, imageutils::BlendPixelOverColor(o.GetRed(), o.GetGreen(), o.GetBlue(), o.GetAlpha(), under),
                 m_bytesPerPixel);
    }
  }
  return true;
}

bool CWinBmp::PasteOver(const ImageRep& source, int32_t x, int32_t y) {
  // The sums are 64 bits wide so that a large x or y cannot overflow and pass the check. Nothing
  // is written unless the whole source fits.
  if (!IsValid() || !source.IsValid() || m_bytesPerPixel < 3 || x < 0 || y < 0 ||
      static_cast<int64_t>(x) + source.GetWidth() > m_width || static_cast<int64_t>(y) + source.GetHeight() > m_height) {
    return false;
  }
  const int32_t from = source.GetBytesPerPixel();
  if (from != 3 && from != 4) return true;  // other sources paste nothing
  for (int32_t i = 0; i < source.GetHeight(); ++i) {
    const uint8_t* s = source.GetRow(i);
    // Source and destination advance by their own pixel sizes, so an RGB picture can be pasted
    // into an RGBA one and the reverse.
    uint8_t* d = GetRow(y + i) + static_cast<std::size_t>(x) * m_bytesPerPixel;
    for (int32_t j = 0; j < source.GetWidth(); ++j, s += from, d += m_bytesPerPixel) {
      if (from == 4) {
        const uint32_t under = static_cast<uint32_t>(d[2]) | static_cast<uint32_t>(d[1]) << 8 | static_cast<uint32_t>(d[0]) << 16;
        WritePixel(d, imageutils::BlendPixelOverColor(s[2], s[1], s[0], s[3], under), m_bytesPerPixel);
      } else {
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
        if (m_bytesPerPixel == 4) d[3] = 255;
      }
    }
  }
  return true;
}

bool CWinBmp::FillOpaque(int32_t width, int32_t height, CColor color) {
  color.SetAlpha(255);
  return Fill(width, height, color);
}

bool CWinBmp::FlattenOnto(CColor color) {
  imageutils::BlendIntoBackground filter(color);
  return ApplyFilter(filter);
}

bool CWinBmp::SetFromRGBAPixels(int32_t width, int32_t height, const uint8_t* pixels) {
  // The pixels are copied in their incoming order first; the swap then works on this copy and
  // leaves the caller's buffer alone.
  if (!Create(width, height, imageutils::kPixelRGBA, 0, pixels)) return false;
  imageutils::SwapRedAndBlue swap;
  ApplyFilter(swap);
  return IsValid();
}

void CWinBmp::MakeDisabled(CColor color) {
  if (!IsValid() || color.GetPacked() == 0 || m_bytesPerPixel < 3) return;
  // The result has three equal channels, so one channel of the colour, its red, is enough for the
  // blend below.
  const double r = color.GetRed() / 255.0;
  for (int32_t y = 0; y < m_height; ++y) {
    uint8_t* p = GetRow(y);
    for (int32_t x = 0; x < m_width; ++x, p += m_bytesPerPixel) {
      // A fully transparent pixel takes the colour together with the colour's own alpha, so it may
      // stay translucent while the others end up opaque.
      if (m_bytesPerPixel == 4 && p[3] == 0) {
        p[0] = color.GetBlue(), p[1] = color.GetGreen(), p[2] = color.GetRed(), p[3] = color.GetAlpha();
        continue;
      }
      const auto luminance = static_cast<uint8_t>(0.212671 * p[2] + 0.71516 * p[1] + 0.072169 * p[0]);
      // Halving and adding 128 moves the luminance into the upper half of the range: black becomes
      // 128, and pure red, with luminance 54, becomes 155.
      const auto grey = static_cast<uint8_t>(luminance * 0.5 + 128);
      uint8_t value = grey;
      if (m_bytesPerPixel == 4 && p[3] != 255) {
        // Partly transparent pixels move from the grey towards the colour: grey 200 at alpha 51
        // with red 255 gives 200 + 55 * 0.8 = 244.
        const double g = grey / 255.0;
        value = utils::FractionToByte(utils::ClampToRange(g + (r - g) * (1.0 - p[3] / 255.0), 0.0, 1.0));
      }
      p[0] = p[1] = p[2] = value;
      if (m_bytesPerPixel == 4) p[3] = 255;
    }
  }
}

// The caller owns the result and gives it back through DeleteWinBmp, which accepts null as delete
// does.
CWinBmp* MakeWinBmp(const ImageRep& image) {
  auto* bitmap = new (std::nothrow) CWinBmp;
  if (bitmap == nullptr) return nullptr;
  if (!bitmap->Assign(image)) {
    delete bitmap;
    return nullptr;
  }
  return bitmap;
}

void DeleteWinBmp(CWinBmp* bitmap) { delete bitmap; }

}  // namespace kestor::bmputils
