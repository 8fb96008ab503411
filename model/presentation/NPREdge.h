#pragma once
// NPREdge: the stroke settings of sketchy edges a style carries (property 1013): stroke width,
// halo, dropout and fade of short strokes, the stroke lengths and, per length, a fixed number of
// prototype stroke images. Persists as the XML element "nprEdge" and, inside a style's archive
// record, as a small versioned block.

#include "XMLSerializableObject.h"
#include "XmlClassInfo.h"

#include <cstdint>
#include <utility>
#include <vector>

class CDib;

namespace kestor {

namespace gl {
class IDrawingHelper;
}
namespace mfc {
class CArchive;
}

class NPREdge : public XMLSerializableObjectBase {
  KESTOR_DECLARE_XML_CLASS()

 public:
  // Older files give the two lengths in pixels of this many to the unit.
  static constexpr double kPixelsPerUnit = 2200.0;

  NPREdge() = default;
  // Settings and lengths copied, every image deep-copied; no preview, no textures.
  NPREdge(const NPREdge& other);
  NPREdge& operator=(const NPREdge&) = delete;
  ~NPREdge() override;

  bool Write(IXMLOutput& output) override;
  bool Read(IXMLInput& input) override;

  // Settings and lengths equal (the two reals within 0.001); images are not compared.
  bool IsEqual(const NPREdge& other) const;

  int32_t GetWidth() const noexcept { return m_width; }
  void SetWidth(int32_t width) noexcept { m_width = width; }
  int32_t GetPrototypeCount() const noexcept { return m_prototypeCount; }
  void SetPrototypeCount(int32_t count) noexcept { m_prototypeCount = count; }
  bool GetUseHalo() const noexcept { return m_useHalo; }
  void SetUseHalo(bool on) noexcept { m_useHalo = on; }
  int32_t GetHaloLength() const noexcept { return m_haloLength; }
  void SetHaloLength(int32_t length) noexcept { m_haloLength = length; }
  double GetDropoutLength() const noexcept { return m_dropoutLength; }
  double GetFadeFactor() const noexcept { return m_fadeFactor; }
  // Each refuses (false, unchanged) a value outside its range: dropout 0 to 1, fade factor 1 up.
  bool SetDropoutLength(double length);
  bool SetDropoutLengthPixels(int32_t pixels);
  bool SetFadeFactor(double factor);
  // The fade length over the dropout length; refused while the dropout length is 0.
  bool SetFadeLength(double length);
  bool SetFadeLengthPixels(int32_t pixels);

  const std::vector<int32_t>& GetLengths() const noexcept { return m_lengths; }
  void SetLengths(std::vector<int32_t> lengths) { m_lengths = std::move(lengths); }

  // Takes a use of each image in order (ClearImages first); null entries are skipped.
  void SetImages(const std::vector<CDib*>& images);
  // Null outside the list.
  CDib* GetImage(int32_t index) const noexcept;
  int32_t GetImageCount() const noexcept { return static_cast<int32_t>(m_images.size()); }
  // Textures deleted through the process-wide drawing interface, images and preview released.
  void ClearImages();

  // The cached preview, else prototype 0 of the length nearest to 256 copied and turned alpha to
  // grey; null when there is no such image.
  CDib* GetPreviewImage();

  // One texture per image through the helper, when there are none yet; nothing without a helper.
  void CreateTextures(gl::IDrawingHelper* helper);
  bool HasTextures() const noexcept { return m_hasTextures; }
  // The texture of prototype `index` (modulo the prototype count) of the stored length nearest to
  // `length`; 0 without textures, prototypes or a texture at that position.
  uint32_t GetTexture(int32_t length, int32_t index) const noexcept;
  // Through the helper, else through the process-wide deletion.
  void ReleaseTextures(gl::IDrawingHelper* helper);

  // The archive block inside a style's record: written only for 6000 and later; counts from the
  // file are checked against the bytes left.
  void WriteToArchive(mfc::CArchive& archive) const;
  void ReadFromArchive(mfc::CArchive& archive);

 private:
  // The position of the stored length nearest to `length`, the first on ties; -1 without lengths.
  int32_t NearestLengthIndex(int32_t length) const noexcept;

  int32_t m_width = 16;
  std::vector<int32_t> m_lengths;
  int32_t m_prototypeCount = 0;
  // Each holds one use.
  std::vector<CDib*> m_images;
  CDib* m_preview = nullptr;
  bool m_useHalo = true;
  int32_t m_haloLength = 6;
  double m_dropoutLength = 0.01;
  double m_fadeFactor = 1.5;
  std::vector<uint32_t> m_textures;
  bool m_hasTextures = false;
};

// Process-wide parameters of stroke drawing, kept for a drawing host; the library does not use them.
int32_t GetStrokeDrawMode() noexcept;             // initially 1
void SetStrokeDrawMode(int32_t value) noexcept;
int32_t GetStrokeViewSize() noexcept;             // initially 800
void SetStrokeViewSize(int32_t value) noexcept;
double GetStrokeOverlap() noexcept;               // initially 0.5
void SetStrokeOverlap(double value) noexcept;
bool GetStrokeSmoothing() noexcept;               // initially false
void SetStrokeSmoothing(bool value) noexcept;
int32_t GetStrokeMinimumLength() noexcept;        // initially 8
void SetStrokeMinimumLength(int32_t value) noexcept;
int32_t GetStrokeStep() noexcept;                 // initially 1
void SetStrokeStep(int32_t value) noexcept;

}  // namespace kestor
