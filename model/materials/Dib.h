#pragma once
// CDib: an image as the model holds it. The encoded file bytes are the persistent form; pixels
// are decoded on first use and queries that need them only for a moment free them again.
// Textures, background images and watermarks share one CDib by reference counting.

#include "Color.h"
#include "ImageFiles.h"
#include "ImageRep.h"
#include "Object.h"
#include "UString.h"

#include <cstdint>
#include <memory>

namespace kestor::bmputils {
class CWinBmp;
}

class CDib : public kestor::mfc::CObject {
  PD_DECLARE_PERSISTENT_CLASS(CDib)

 public:
  CDib();
  CDib(const CDib& other);
  CDib& operator=(const CDib& other);
  ~CDib() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  virtual int32_t GetClassId() const;  // 11

  void AddRef() noexcept { ++m_refCount; }
  // Deletes the object when the count drops from 1 to 0.
  void Release();
  int32_t GetRefCount() const noexcept { return m_refCount; }

  // --- setting the image ----------------------------------------------------------------------------
  bool LoadFromFile(const kestor::utils::kestor_ustring& path);
  // Encoded bytes from memory (JPEG quality -1); adopting takes over a new[] array.
  bool SetBytes(uint32_t length, const uint8_t* bytes, bool adopt);
  bool SetFileData(const kestor::imageutils::ImageFileData* data);
  // 32 bits RGBA, 24 RGB, 8 grey; the pixels are copied, scaled unless the scale is 1, and encoded.
  bool SetPixels(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t rowPadding, const uint8_t* pixels,
                 double scale);
  bool SetPixels(int32_t width, int32_t height, int32_t bitsPerPixel, const uint8_t* pixels, double scale);
  // A copy of the image, encoded with the type and quality; answers whether bytes exist.
  bool SetImageRep(const kestor::imageutils::ImageRep& image, int32_t imageType, int32_t quality);
  // Takes ownership.
  void AdoptImageRep(kestor::imageutils::ImageRep* image);

  // --- queries -------------------------------------------------------------------------------------
  bool HasData() const noexcept { return m_data != nullptr && m_data->HasData(); }
  bool IsValid() const;
  int32_t GetImageType() const noexcept { return m_data ? m_data->imageType : 0; }
  int32_t GetQuality() const noexcept { return m_data ? m_data->quality : 0; }
  uint32_t GetEncodedSize() const noexcept { return m_data ? m_data->length : 0; }
  const kestor::imageutils::ImageFileData* GetFileData() const noexcept { return m_data.get(); }
  // From the pixels when decoded, else from the encoded header; never decodes.
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  int32_t GetBitsPerPixel() const;
  bool HasPixels() const noexcept { return m_pixels != nullptr; }
  // The encoded data decodes into pixels; learnt once (pixels freed again), then remembered.
  bool YieldsPixels();
  // Decodes when needed; null for an undecodable object.
  kestor::imageutils::ImageRep* GetImageRep();
  uint8_t* GetPixelData();
  bool HasTransparentPixels();
  bool HasOpaquePixels();
  bool HasPartialAlpha();
  // An undecodable object counts as opaque.
  bool IsOpaque();
  double GetTransparentFraction();
  double GetOpaqueFraction();
  kestor::utils::CColor GetAverageColor();
  bool CanWriteTo(const kestor::utils::kestor_ustring& extension);
  // The same object or equal encoded data; a cached hash of the encoded bytes settles most
  // unequal pairs without reading them.
  bool IsSameImage(const CDib* other) const;
  // The hash IsSameImage compares first (equal images have equal hashes); 0 without data.
  uint64_t GetEncodedHash() const { return HasData() ? EncodedHash() : 0; }
  kestor::bmputils::CWinBmp* GetWinBmp();

  // --- editing -------------------------------------------------------------------------------------
  bool Resize(int32_t width, int32_t height, bool reencode);
  bool AlphaToGrey();
  bool IntensityToAlpha();
  // Pixels without encoded data are encoded: PNG level 4 with alpha, else JPEG quality 70.
  void EnsureEncoded();
  void FreePixels();

  // --- export --------------------------------------------------------------------------------------
  bool WriteToFile(const kestor::utils::kestor_ustring& path);
  bool WriteResizedToFile(const kestor::utils::kestor_ustring& path, int32_t width, int32_t height);
  // New[] arrays the caller deletes; null when there are no pixels.
  uint8_t* GetOpaquePixels();
  uint8_t* GetResizedPixels(int32_t width, int32_t height);
  CDib* CreateResized(int32_t width, int32_t height);

 private:
  class TransientPixels;

  void Discard();
  bool DecodePixels();
  void TakeCounts();
  void EncodePixels();
  void Reencode(int32_t quality);

  std::unique_ptr<kestor::imageutils::ImageFileData> m_data;
  int32_t m_refCount = 0;
  std::unique_ptr<kestor::imageutils::ImageRep> m_pixels;
  std::unique_ptr<kestor::bmputils::CWinBmp> m_winBmp;
  int32_t m_opaque = 0;
  int32_t m_transparent = 0;
  int32_t m_partial = 0;
  bool m_countsKnown = false;  // the counts outlive pixels freed after a passing query
  bool m_undecodable = false;
  bool m_decodable = false;
  // The hash of the encoded bytes, taken on first use; every change of the data forgets it.
  uint64_t EncodedHash() const;
  void ForgetHash() const noexcept {
    m_hashedBytes = nullptr;
    m_hashedLength = 0;
  }
  mutable const uint8_t* m_hashedBytes = nullptr;
  mutable uint32_t m_hashedLength = 0;
  mutable uint64_t m_hash = 0;
};
