#pragma once
// CPdFont: a font description that annotations share by reference count. Texts, the text style,
// the dimension style and dimensions each hold one reference; the release of the last one takes
// the font out of its manager and erases it. No font system is needed to keep or store one.

#include "BoundingBox3d.h"
#include "Color.h"
#include "Entity.h"
#include "Plane3d.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "UString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kestor::gl {
class IDrawingHelper;
}
class CDrawingElement;
class IDrawingContext;
class IGLTextCache;
class IPicker;
struct PdFontDescription;

// The kind of GL text cache that draws text in a font; never stored.
enum FontCacheKind : int32_t {
  kFontCacheTiledImage = 0,
  kFontCacheOutline = 1,
  kFontCacheFilledOutline = 2,
};

// What a font is asked for by: the six stored values.
struct PdFontAttributes {
  kestor::utils::kestor_ustring faceName;
  bool bold = false;
  bool italic = false;
  int32_t pointSize = 0;
  bool useWorldSize = false;
  double worldSize = 10.0;
};

class CPdFont : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CPdFont)

 public:
  static constexpr int32_t kMinPointSize = 1;
  static constexpr int32_t kMaxPointSize = 1000;

  CPdFont() = default;
  // Every field including the reference count; the cache kind starts at 0.
  CPdFont(const CPdFont& other);
  CPdFont& operator=(const CPdFont&) = delete;
  ~CPdFont() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  CEntity* Clone() const override;
  // Undo's exchange: the entity part, then every stored field and the reference count.
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassPdFont; }

  // --- reference count ---------------------------------------------------------------------------
  virtual void AddRef();
  // The release that brings the count to 0 removes the font from its manager and erases it.
  virtual void Release();
  virtual int32_t GetRefCount() const { return m_refCount; }
  virtual void SetRefCount(int32_t count);

  // --- fields ----------------------------------------------------------------------------------------
  kestor::utils::kestor_ustring GetFaceName() const { return m_faceName; }
  bool IsBold() const noexcept { return m_bold; }
  bool IsItalic() const noexcept { return m_italic; }
  int32_t GetPointSize() const noexcept { return m_pointSize; }
  bool UsesWorldSize() const noexcept { return m_useWorldSize; }
  double GetWorldSize() const noexcept { return m_worldSize; }
  int32_t GetCacheKind() const noexcept { return m_cacheKind; }
  PdFontAttributes GetAttributes() const;

  // Each marks the font changed and stores only when the value differs.
  void SetFaceName(const kestor::utils::kestor_ustring& faceName);
  void SetBold(bool bold);
  void SetItalic(bool italic);
  void SetPointSize(int32_t pointSize);
  void SetUseWorldSize(bool useWorldSize);
  // Any value that is not equal differs, NaN included.
  void SetWorldSize(double worldSize);
  // Marks the font changed; when any of the six differs, marks it again and stores all six.
  void SetAttributes(const PdFontAttributes& attributes);
  // Not a change of the model: the cache kind is not stored.
  void SetCacheKind(int32_t kind) noexcept { m_cacheKind = kind; }

  // --- texts in a view (the host's drawing; nothing here is needed to load or save) ---------------
  using CPoint3d = kestor::geometry::CPoint3d;
  // The cache when its kind is the font's, else a new one of the font's kind.
  std::unique_ptr<IGLTextCache> EnsureTextCache(std::unique_ptr<IGLTextCache> cache) const;
  // The text height in pixels at the model point.
  int32_t GetPixelHeight(const IDrawingContext* context, const CPoint3d& point) const;
  // The text height as a model length at the point; 0 without a context (unless world sized).
  double GetModelHeight(const IDrawingContext* context, const CPoint3d& point) const;
  // Face, weight and slant of the font with `height`.
  PdFontDescription GetDescription(int32_t height) const;
  void UpdateTextCache(const kestor::utils::kestor_ustring& text, int32_t lineAlignment,
                       const IDrawingContext* context, kestor::gl::IDrawingHelper* helper, const CPoint3d& point,
                       IGLTextCache& cache) const;
  // The measured pixel size of the lines; false (both 0) when nothing measures.
  bool GetTextExtent(const IDrawingContext* context, const std::vector<kestor::utils::kestor_ustring>& lines,
                     const CPoint3d& point, int32_t& width, int32_t& height) const;
  // The box of the text facing the camera at the point, placed by the placement code.
  kestor::geometry::CBoundingBox3d GetTextBox(const IDrawingContext& context, const kestor::utils::kestor_ustring& text,
                                              const CPoint3d& point, int32_t placement) const;
  // Draws through the context's drawing helper; a temporary image cache serves when none is
  // given.
  void DrawText(IDrawingContext& context, const CPoint3d& point, const kestor::utils::kestor_ustring& text,
                int32_t placement, int32_t lineAlignment, const kestor::utils::CColor* color, bool drawFrame,
                bool drawText, bool facingCamera, const kestor::geometry::CPlane3d* plane, bool readabilityFlips,
                IGLTextCache* cache, const kestor::geometry::CTransformation3d* frame = nullptr) const;
  // The text in the plane of the current transformation.
  void DrawTextInPlane(IDrawingContext& context, const CPoint3d& point, const kestor::utils::kestor_ustring& text,
                       int32_t placement, int32_t lineAlignment, bool readabilityFlips) const;
  // The text facing the camera, kept in front of the plane when one is given.
  void DrawTextFacingCamera(IDrawingContext& context, const CPoint3d& point, const kestor::utils::kestor_ustring& text,
                            int32_t placement, int32_t lineAlignment, const kestor::geometry::CPlane3d* plane) const;
  // The text's rectangle as DrawText places it, picked for the element; 0 when it cannot be placed.
  int32_t PickText(IPicker& picker, CDrawingElement* element, const CPoint3d& point,
                   const kestor::utils::kestor_ustring& text, int32_t placement, int32_t lineAlignment,
                   bool facingCamera, bool readabilityFlips,
                   const kestor::geometry::CTransformation3d* frame = nullptr) const;
  // The transformation a text of `width` x `height` pixels is drawn in (its rectangle spans
  // (0, 0) to (width, height) there) and the rectangle's corners in the model; false when it
  // cannot be placed. Points (and the plane) are in the coordinates of `frame` (none: those of
  // the context's current transformation), whose x-y plane in-plane text lies in.
  bool PlaceTextQuad(const IDrawingContext& context, const CPoint3d& point, int32_t width, int32_t height,
                     int32_t placement, int32_t lineCount, bool facingCamera, const kestor::geometry::CPlane3d* plane,
                     bool readabilityFlips, kestor::geometry::CTransformation3d& placed, CPoint3d (&corners)[4],
                     const kestor::geometry::CTransformation3d* frame = nullptr) const;
  // The corner offset of the placement code for a text of width X and height Y.
  kestor::geometry::CVector3d GetPlacementOffset(int32_t placement, const kestor::geometry::CVector3d& x,
                                                 const kestor::geometry::CVector3d& y, int32_t lineCount) const;

 private:
  kestor::utils::kestor_ustring m_faceName;
  bool m_bold = false;
  bool m_italic = false;
  int32_t m_pointSize = 0;
  bool m_useWorldSize = false;
  double m_worldSize = 10.0;
  int32_t m_refCount = 0;
  int32_t m_cacheKind = kFontCacheTiledImage;
};
