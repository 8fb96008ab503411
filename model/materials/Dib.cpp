/*
 * Keeps an image in up to three forms: encoded file bytes, decoded pixels and a CWinBmp made on
 * demand. The setters call Discard to clear the old image and all that was learnt about it;
 * incoming pixels are encoded at once, while bytes are decoded only when a query needs them.
 * DecodePixels is the way from bytes to pixels, and it also takes the alpha counts and remembers a
 * failure. Edits change the pixels, drop the CWinBmp, recount the alpha and re-encode existing
 * bytes unless Resize is told not to.
 */
#include "Dib.h"

#include "Archive.h"
#include "Entity.h"
#include "Exception.h"
#include "FileFormatVersion.h"
#include "ImageFilters.h"
#include "Path.h"
#include "VersionMap.h"
#include "WinBmp.h"

#include <cstring>
#include <new>

using kestor::imageutils::ImageFileData;
using kestor::imageutils::ImageRep;
using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;
namespace iu = kestor::imageutils;

// Schema 3 matches the newest layout Serialize reads, so a new field in the record needs a higher
// number here and a version test there.
PD_IMPLEMENT_PERSISTENT_CLASS(CDib, kestor::mfc::CObject, kestor::mfc::VersionableSchema(3))

// Decodes for one query and frees the pixels again when they were not there before.
class CDib::TransientPixels {
 public:
  // m_hadPixels is taken before decoding, so a nested instance finds the pixels present and leaves
  // them to the outer one. A pointer into pixels decoded here must not outlive the scope.
  explicit TransientPixels(CDib& dib) : m_dib(dib), m_hadPixels(dib.m_pixels != nullptr) { dib.DecodePixels(); }
  ~TransientPixels() {
    if (!m_hadPixels) m_dib.m_pixels.reset();
  }
  TransientPixels(const TransientPixels&) = delete;
  TransientPixels& operator=(const TransientPixels&) = delete;

 private:
  CDib& m_dib;
  bool m_hadPixels;
};

CDib::CDib() = default;

CDib::CDib(const CDib& other) : CObject(other) { *this = other; }

// Bytes and pixels are copied deeply, and the CWinBmp is left to be made again. The reference
// count is not copied, since it belongs to the holders of this object.
CDib& CDib::operator=(const CDib& other) {
  if (&other == this) return *this;
  Discard();
  if (other.m_data) m_data = std::make_unique<ImageFileData>(*other.m_data);
  if (other.m_pixels) {
    m_pixels = std::make_unique<ImageRep>();
    if (!m_pixels->Assign(*other.m_pixels)) m_pixels.reset();
  }
  m_opaque = other.m_opaque;
  m_transparent = other.m_transparent;
  m_partial = other.m_partial;
  m_countsKnown = other.m_countsKnown;
  m_decodable = other.m_decodable;
  return *this;
}

// Defined here, where WinBmp.h is included; the header only declares CWinBmp, and unique_ptr needs
// the complete type to delete it.
CDib::~CDib() = default;

int32_t CDib::GetClassId() const { return kClassDib; }

void CDib::Release() {
  // The count starts at 0, so the first holder must call AddRef before Release can delete. With
  // two holders the first call takes the count from 2 to 1 and the second deletes the object.
  if (m_refCount-- == 1) delete this;
}

// Frees all three forms and resets the flags, so the next image is judged afresh. Arguments that
// point into this object dangle afterwards, which is why SetFileData compares and SetImageRep
// copies its argument first.
void CDib::Discard() {
  m_data.reset();
  ForgetHash();
  m_pixels.reset();
  m_winBmp.reset();
  m_opaque = m_transparent = m_partial = 0;
  m_countsKnown = false;
  m_undecodable = false;
  m_decodable = false;
}

// --- decoding and encoding -----------------------------------------------------------------------------

bool CDib::DecodePixels() {
  if (m_pixels) return true;
  if (m_undecodable || !HasData()) return false;
  auto image = std::make_unique<ImageRep>();
  if (!image->LoadFromFileData(*m_data) || !image->IsValid()) {
    // Remembered until Discard, so that bytes which cannot be decoded are not tried again by each
    // query.
    m_undecodable = true;
    return false;
  }
  m_pixels = std::move(image);
  m_decodable = true;
  TakeCounts();
  return true;
}

bool CDib::YieldsPixels() {
  if (m_pixels || m_decodable) return true;
  if (m_undecodable || !HasData()) return false;
  TransientPixels decode(*this);
  // The result is computed before the holder is destroyed and frees the pixels; m_decodable then
  // answers later calls.
  return m_pixels != nullptr;
}

void CDib::TakeCounts() {
  if (!m_pixels) return;
  m_pixels->CountAlpha(m_opaque, m_transparent, m_partial);
  m_countsKnown = true;
}

void CDib::EncodePixels() {
  if (!m_pixels) return;
  auto data = std::make_unique<ImageFileData>();
  // JPEG has no alpha channel, so four-byte pixels go to PNG to keep it.
  const bool alpha = m_pixels->GetBytesPerPixel() == 4;
  if (data->EncodeFrom(*m_pixels, alpha ? iu::kImageTypePng : iu::kImageTypeJpeg, alpha ? 4 : 70)) {
    m_data = std::move(data);
    ForgetHash();
  }
}

// Re-encodes the pixels in the stored type; a type that cannot be written from these pixels
// falls back to the default encoding rather than losing the encoded form.
void CDib::Reencode(int32_t quality) {
  if (!m_pixels || !m_data) return;
  const int32_t type = m_data->imageType;
  auto data = std::make_unique<ImageFileData>();
  if (data->EncodeFrom(*m_pixels, type, quality)) {
    m_data = std::move(data);
    ForgetHash();
  } else {
    // The old bytes show the pixels before the edit, so they go even if EncodePixels then fails
    // too.
    m_data.reset();
    ForgetHash();
    EncodePixels();
  }
}

void CDib::EnsureEncoded() {
  if (m_pixels && !HasData()) EncodePixels();
}

void CDib::FreePixels() { m_pixels.reset(); }

// --- setting -------------------------------------------------------------------------------------------

bool CDib::LoadFromFile(const kestor_ustring& path) {
  Discard();
  auto data = std::make_unique<ImageFileData>();
  if (!data->ReadFile(path)) return false;
  m_data = std::move(data);
  ForgetHash();
  return true;
}

// The bytes must not belong to this object, because Discard frees the stored ones before the
// argument is read. A failure leaves the object empty.
bool CDib::SetBytes(uint32_t length, const uint8_t* bytes, bool adopt) {
  Discard();
  auto data = std::make_unique<ImageFileData>();
  if (!data->SetBytes(length, bytes, adopt, -1)) return false;
  m_data = std::move(data);
  ForgetHash();
  return true;
}

bool CDib::SetFileData(const ImageFileData* data) {
  if (data == nullptr) return false;
  if (data == m_data.get()) return true;
  Discard();
  m_data = std::make_unique<ImageFileData>(*data);
  ForgetHash();
  return true;
}

bool CDib::SetPixels(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowPadding, const uint8_t* pixels,
                     double scale) {
  int32_t format;
  switch (bitsPerPixel) {
    case 32: format = iu::kPixelRGBA; break;
    case 24: format = iu::kPixelRGB; break;
    case 8: format = iu::kPixelGrey; break;
    default: return false;
  }
  auto image = std::make_unique<ImageRep>();
  if (!image->Create(width, height, format, rowPadding, pixels) || !image->IsValid()) return false;
  if (scale != 1.0) image->Scale(scale);
  // The returns above leave the current image as it was; from here it is replaced, and the result
  // tells whether encoding succeeded.
  AdoptImageRep(image.release());
  return HasData();
}

bool CDib::SetPixels(int32_t width, int32_t height, int32_t bitsPerPixel, const uint8_t* pixels, double scale) {
  return SetPixels(width, height, bitsPerPixel, 0, pixels, scale);
}

bool CDib::SetImageRep(const ImageRep& image, int32_t imageType, int32_t quality) {
  auto copy = std::make_unique<ImageRep>();
  // Copied before Discard, since the image may be this object's own pixels.
  copy->Assign(image);
  Discard();
  if (copy->IsValid()) {
    m_pixels = std::move(copy);
    m_decodable = true;
    TakeCounts();
    auto data = std::make_unique<ImageFileData>();
    if (data->EncodeFrom(*m_pixels, imageType, quality)) {
      m_data = std::move(data);
      ForgetHash();
    }
  }
  return HasData();
}

void CDib::AdoptImageRep(ImageRep* image) {
  // Adopting the pixels already held would give them two owners, so they are left in place.
  if (image != nullptr && image == m_pixels.get()) {
    if (!m_undecodable) DecodePixels();
    return;
  }
  std::unique_ptr<ImageRep> owned(image);
  Discard();
  if (!owned) return;
  m_pixels = std::move(owned);
  m_decodable = true;
  TakeCounts();
  EncodePixels();
}

// --- queries -------------------------------------------------------------------------------------------

bool CDib::IsValid() const {
  // An empty object counts as valid. Encoded data is judged by its type, 0 to 8 without PICT, and
  // by its sizes only when infoKnown is set; nothing is decoded.
  if (!m_data) return true;
  if (m_data->imageType == iu::kImageTypePict || m_data->imageType < 0 || m_data->imageType > 8) return false;
  if (!m_data->infoKnown) return true;
  return m_data->width != 0 && m_data->height != 0 && m_data->bytesPerPixel != 0;
}

int32_t CDib::GetWidth() const {
  if (m_pixels) return m_pixels->GetWidth();
  return HasData() ? m_data->GetWidth() : 0;
}

int32_t CDib::GetHeight() const {
  if (m_pixels) return m_pixels->GetHeight();
  return HasData() ? m_data->GetHeight() : 0;
}

int32_t CDib::GetBitsPerPixel() const {
  if (m_pixels && m_pixels->GetBytesPerPixel() != 0) return m_pixels->GetBytesPerPixel() * 8;
  return HasData() ? m_data->GetBytesPerPixel() * 8 : 0;
}

ImageRep* CDib::GetImageRep() {
  if (m_undecodable) return nullptr;
  DecodePixels();
  return m_pixels.get();
}

uint8_t* CDib::GetPixelData() {
  ImageRep* image = GetImageRep();
  return image != nullptr ? image->GetData() : nullptr;
}

bool CDib::HasTransparentPixels() {
  // The holder ends with this statement and frees the pixels it decoded, but the counts stay, so
  // later alpha queries need no decoding.
  if (!m_countsKnown) TransientPixels decode(*this);
  return !m_undecodable && m_countsKnown && m_transparent > 0;
}

bool CDib::HasOpaquePixels() {
  if (!m_countsKnown) TransientPixels decode(*this);
  return !m_undecodable && m_countsKnown && m_opaque > 0;
}

bool CDib::HasPartialAlpha() {
  if (!m_countsKnown) TransientPixels decode(*this);
  return !m_undecodable && m_countsKnown && m_partial > 0;
}

bool CDib::IsOpaque() {
  if (!m_countsKnown) TransientPixels decode(*this);
  if (m_undecodable || !m_countsKnown) return true;
  return m_transparent == 0 && m_partial == 0;
}

double CDib::GetTransparentFraction() {
  if (!m_countsKnown) TransientPixels decode(*this);
  // The cast makes the whole sum a double, so adding the three counts cannot overflow int32_t.
  // With 60 opaque, 30 transparent and 10 partial pixels the answer is 30 / 100 = 0.3; without
  // pixels it is 0.
  const double pixels = static_cast<double>(m_opaque) + m_transparent + m_partial;
  return m_countsKnown && pixels >= 1.0 ? m_transparent / pixels : 0.0;
}

double CDib::GetOpaqueFraction() {
  if (!m_countsKnown) TransientPixels decode(*this);
  const double pixels = static_cast<double>(m_opaque) + m_transparent + m_partial;
  return m_countsKnown && pixels >= 1.0 ? m_opaque / pixels : 0.0;
}

CColor CDib::GetAverageColor() {
  TransientPixels decode(*this);
  return m_pixels ? m_pixels->GetAverageColor() : CColor();
}

bool CDib::CanWriteTo(const kestor_ustring& extension) {
  if (m_undecodable) return false;
  TransientPixels decode(*this);
  if (!m_pixels) return false;
  kestor_ustring e(extension);
  e.MakeLower();
  if (e == "jpg" || e == "jpeg" || e == "bmp" || e == "tif" || e == "tiff" || e == "png") return true;
  return m_data && m_data->HasSameType(extension);
}

bool CDib::IsSameImage(const CDib* other) const {
  if (other == nullptr) return false;
  if (other == this) return true;
  if (!HasData() || !other->HasData()) return false;
  // Hashes are compared only for equal lengths. Everything they do not settle is left to IsEqual,
  // so a hash collision alone cannot make two images the same.
  if (m_data->length == other->m_data->length && EncodedHash() != other->EncodedHash()) return false;
  return m_data->IsEqual(*other->m_data);
}

uint64_t CDib::EncodedHash() const {
  // Pointer and length identify the hashed array. A new array could get the same address and
  // length, so each replacement of m_data must also call ForgetHash. Callers make sure that m_data
  // exists.
  if (m_hashedBytes != m_data->bytes || m_hashedLength != m_data->length) {
    // FNV-1a over the encoded bytes.
    uint64_t hash = 14695981039346656037ull;
    for (uint32_t i = 0; i < m_data->length; ++i) hash = (hash ^ m_data->bytes[i]) * 1099511628211ull;
    m_hash = hash;
    m_hashedBytes = m_data->bytes;
    m_hashedLength = m_data->length;
  }
  return m_hash;
}

kestor::bmputils::CWinBmp* CDib::GetWinBmp() {
  if (m_undecodable) return nullptr;
  // Kept until the image is replaced or edited, and owned by this object, so callers must neither
  // delete it nor hold it across an edit.
  if (!m_winBmp) {
    TransientPixels decode(*this);
    if (m_pixels) m_winBmp.reset(kestor::bmputils::MakeWinBmp(*m_pixels));
  }
  return m_winBmp.get();
}

// --- editing -------------------------------------------------------------------------------------------

bool CDib::Resize(int32_t width, int32_t height, bool reencode) {
  if (!DecodePixels()) return false;
  const bool ok = m_pixels->Resize(width, height);
  m_winBmp.reset();
  // Without re-encoding the bytes keep the picture in its old size, and FreePixels followed by a
  // decode brings that one back.
  if (reencode && HasData()) Reencode(m_data->quality);
  TakeCounts();
  return ok;
}

bool CDib::AlphaToGrey() {
  if (!DecodePixels()) return false;
  const bool ok = m_pixels->AlphaToGrey();
  m_winBmp.reset();
  TakeCounts();
  if (HasData()) Reencode(0);
  return ok;
}

bool CDib::IntensityToAlpha() {
  if (!DecodePixels()) return false;
  const bool ok = m_pixels->IntensityToAlpha();
  m_winBmp.reset();
  TakeCounts();
  if (HasData()) Reencode(0);
  return ok;
}

// --- export --------------------------------------------------------------------------------------------

bool CDib::WriteToFile(const kestor_ustring& path) {
  if (m_undecodable) return false;
  TransientPixels decode(*this);
  if (!m_pixels) return false;
  const int32_t pathType = iu::ImageTypeFromPath(path);
  // Stored bytes are written unchanged when the path has their type or the type 0, which avoids a
  // second lossy encoding. A PNG going to a JPEG path fails the test and is saved from the pixels,
  // as also happens when the direct write fails.
  if (HasData() && m_data->imageType != 0 && (pathType == 0 || pathType == m_data->imageType) &&
      m_data->WriteToFile(path)) {
    return true;
  }
  return m_pixels->SaveToFile(path);
}

bool CDib::WriteResizedToFile(const kestor_ustring& path, int32_t width, int32_t height) {
  TransientPixels decode(*this);
  if (!m_pixels || !m_pixels->IsValid()) return false;
  ImageRep copy;
  return copy.Assign(*m_pixels) && copy.Resize(width, height) && copy.SaveToFile(path);
}

namespace {
uint8_t* CopyBytes(const ImageRep& image) {
  const uint32_t size = image.GetImageDataSize();
  auto* bytes = new (std::nothrow) uint8_t[size];
  if (bytes != nullptr) std::memcpy(bytes, image.GetData(), size);
  return bytes;
}
}  // namespace

uint8_t* CDib::GetOpaquePixels() {
  TransientPixels decode(*this);
  if (!m_pixels) return nullptr;
  if (m_transparent > 0 || m_partial > 0) {
    ImageRep copy;
    // The alpha is overwritten on a copy, so the pixels held here keep their transparency.
    if (!copy.Assign(*m_pixels) || !copy.ConvertToRGBA()) return nullptr;
    iu::ApplyAlpha opaque(255);
    copy.ApplyFilter(opaque);
    return CopyBytes(copy);
  }
  return CopyBytes(*m_pixels);
}

uint8_t* CDib::GetResizedPixels(int32_t width, int32_t height) {
  TransientPixels decode(*this);
  if (!m_pixels) return nullptr;
  ImageRep copy;
  // Row padding is removed because CreateResized passes the array on with a padding of 0.
  if (!copy.Assign(*m_pixels) || !copy.Resize(width, height) || !copy.RemoveRowPadding()) return nullptr;
  return CopyBytes(copy);
}

CDib* CDib::CreateResized(int32_t width, int32_t height) {
  const int32_t bits = GetBitsPerPixel();
  std::unique_ptr<uint8_t[]> pixels(GetResizedPixels(width, height));
  if (!pixels) return nullptr;
  auto* dib = new (std::nothrow) CDib;
  if (dib == nullptr) return nullptr;
  if (!dib->SetPixels(width, height, bits, 0, pixels.get(), 1.0)) {
    delete dib;
    return nullptr;
  }
  // Returned with a reference count of 0; the caller takes the first reference or deletes it.
  return dib;
}

// --- archive record --------------------------------------------------------------------------------------

void CDib::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    // Only encoded bytes are stored, so an image that exists as pixels alone is encoded first.
    EnsureEncoded();
    const int32_t target = kestor::mfc::GetFileFormatVersion();
    const ImageFileData* written = m_data.get();
    ImageFileData converted;
    const bool old = target == 3000 || target == 4000 || target == 5000;
    if (old && HasData() && (m_data->imageType == iu::kImageTypeGif || m_data->imageType == iu::kImageTypeTarga)) {
      // Files before 6000 cannot hold GIF or Targa pictures: they get a PNG of the pixels.
      TransientPixels decode(*this);
      if (m_pixels && converted.EncodeFrom(*m_pixels, iu::kImageTypePng, 4)) written = &converted;
    }
    if (written == nullptr || !written->HasData()) {
      archive.WriteInt32(0).WriteInt32(0);
      return;
    }
    // The record is type, length, bytes and, for JPEG from 6000 on, the quality. A 100-byte JPEG
    // thus becomes two integers, 100 bytes and a third integer.
    archive.WriteInt32(static_cast<uint32_t>(written->imageType)).WriteInt32(written->length);
    archive.Write(written->bytes, written->length);
    if (kestor::mfc::IsFileFormatAtLeast6000(target) && written->imageType == iu::kImageTypeJpeg) {
      archive.WriteInt32(static_cast<uint32_t>(written->quality));
    }
    return;
  }

  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  Discard();
  if (version <= 0) return;
  // Version 1 records carry no type and are taken as PNG; version 2 adds the type and version 3
  // the JPEG quality.
  int32_t type = iu::kImageTypePng;
  if (version >= 2) archive.ReadInt32(type);
  uint32_t length = 0;
  archive.ReadInt32(length);
  archive.CheckReadCount(length, 1);
  std::unique_ptr<uint8_t[]> bytes(length != 0 ? new uint8_t[length] : nullptr);
  if (length != 0 && archive.Read(bytes.get(), length) != length) {
    kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kEndOfFile);
  }
  int32_t quality = 0;
  if (version >= 3 && type == iu::kImageTypeJpeg) archive.ReadInt32(quality);
  // The return waits until the whole record is read, so the archive stands behind it even when the
  // picture is dropped.
  if (type == iu::kImageTypePict || length == 0) return;  // PICT pictures are not kept
  auto data = std::make_unique<ImageFileData>();
  if (data->SetBytes(length, bytes.release(), true, quality)) {
    m_data = std::move(data);
    ForgetHash();
  }
}
