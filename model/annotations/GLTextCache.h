#pragma once
// The cached drawing of one text for one font description: a text image (one texture, or tiles)
// or the glyph outlines as lines or filled polygons. A cache rebuilds only when its text, line
// alignment or description changes. A text or a dimension owns its cache, which is neither
// stored nor copied and is dropped whenever what it shows changes.
//
// Size (x86-64): a tiled image cache 360 bytes (the tile tables), a one-texture cache 136, an
// outline cache 208; outlines add 8 bytes per path command and 16 per point on the heap.

#include "FontOutline.h"
#include "FontRendering.h"
#include "GLImage.h"
#include "UString.h"

#include <cstdint>
#include <memory>

namespace kestor::gl {
class IDrawingHelper;
}

class IGLTextCache {
 public:
  using kestor_ustring = kestor::utils::kestor_ustring;

  IGLTextCache() = default;
  IGLTextCache(const IGLTextCache&) = delete;
  IGLTextCache& operator=(const IGLTextCache&) = delete;
  virtual ~IGLTextCache() = default;

  // Draws the cached text at the current GL transformation.
  virtual void Draw(kestor::gl::IDrawingHelper* helper) = 0;
  // In pixels.
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual void Build(kestor::gl::IDrawingHelper* helper, const kestor_ustring& text, int32_t lineAlignment,
                     const PdFontDescription& description) = 0;
  // Frees the graphics resources through the helper (null: forgets them) and clears the key.
  virtual void Release(kestor::gl::IDrawingHelper* helper) = 0;
  // False when the cache is damaged (the validity check of its text reports it).
  virtual bool IsValid() const = 0;
  // 0 text image, 1 outline, 2 filled outline.
  virtual int32_t GetKind() const = 0;
  virtual void SetImageMode(bool flag) = 0;

  // Nothing when the key is unchanged; else releases, builds (unless the text is empty) and
  // stores the new key.
  void Update(kestor::gl::IDrawingHelper* helper, const kestor_ustring& text, int32_t lineAlignment,
              const PdFontDescription& description);

  const kestor_ustring& GetText() const noexcept { return m_text; }
  int32_t GetLineAlignment() const noexcept { return m_lineAlignment; }
  const PdFontDescription& GetDescription() const noexcept { return m_description; }

 protected:
  void ClearKey();

 private:
  kestor_ustring m_text;
  int32_t m_lineAlignment = 0;
  PdFontDescription m_description;
};

class CGLTextImageCacheBase : public IGLTextCache {
 public:
  void Draw(kestor::gl::IDrawingHelper* helper) override;
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  void Build(kestor::gl::IDrawingHelper* helper, const kestor_ustring& text, int32_t lineAlignment,
             const PdFontDescription& description) override;
  void Release(kestor::gl::IDrawingHelper* helper) override;
  bool IsValid() const override;
  int32_t GetKind() const override { return 0; }
  void SetImageMode(bool flag) override;

  virtual kestor::gl::CGLImageBase& GetImage() = 0;
  virtual const kestor::gl::CGLImageBase& GetImage() const = 0;

 protected:
  // The image's pixel size and scale.
  virtual int32_t ImageWidth() const = 0;
  virtual int32_t ImageHeight() const = 0;
  virtual double ImageScale() const = 0;
  virtual bool IsSmooth() const = 0;
  virtual void SetSmooth(bool smooth) = 0;
  // Takes the rendered pixels (rows top first).
  virtual void Load(kestor::gl::IDrawingHelper* helper, int32_t width, int32_t height, uint8_t* pixels,
                    int32_t bitsPerPixel, int32_t bytesPerRow, double scale) = 0;

  friend class MyTextToImageCallback;
};

// The text image in one GL image of the given kind.
template <class Image>
class CGLTextImageCacheOf : public CGLTextImageCacheBase {
 public:
  kestor::gl::CGLImageBase& GetImage() override { return m_image; }
  const kestor::gl::CGLImageBase& GetImage() const override { return m_image; }

 protected:
  int32_t ImageWidth() const override { return m_image.GetWidth(); }
  int32_t ImageHeight() const override { return m_image.GetHeight(); }
  double ImageScale() const override { return m_image.GetScale(); }
  bool IsSmooth() const override { return m_image.IsSmooth(); }
  void SetSmooth(bool smooth) override { m_image.SetSmooth(smooth); }

  Image m_image;
};

// One padded texture.
class CGLTextImageCache : public CGLTextImageCacheOf<kestor::gl::CGLImage> {
 public:
  void Draw(kestor::gl::IDrawingHelper* helper) override;

 protected:
  void Load(kestor::gl::IDrawingHelper* helper, int32_t width, int32_t height, uint8_t* pixels, int32_t bitsPerPixel,
            int32_t bytesPerRow, double scale) override;
};

// Power-of-two tiles.
class CGLTiledTextImageCache : public CGLTextImageCacheOf<kestor::gl::CGLTiledImage> {
 protected:
  void Load(kestor::gl::IDrawingHelper* helper, int32_t width, int32_t height, uint8_t* pixels, int32_t bitsPerPixel,
            int32_t bytesPerRow, double scale) override;
};

class CGLFontOutlineCacheBase : public IGLTextCache {
 public:
  void Draw(kestor::gl::IDrawingHelper* helper) override { DrawOutline(helper); }
  int32_t GetWidth() const override;
  int32_t GetHeight() const override;
  void Build(kestor::gl::IDrawingHelper* helper, const kestor_ustring& text, int32_t lineAlignment,
             const PdFontDescription& description) override;
  void Release(kestor::gl::IDrawingHelper* helper) override;
  bool IsValid() const override { return true; }
  void SetImageMode(bool) override {}

  virtual void DrawOutline(kestor::gl::IDrawingHelper* helper) = 0;
  const CPdFontOutlinePC& GetOutline() const noexcept { return m_outline; }

 protected:
  CPdFontOutlinePC m_outline;
  double m_xmin = 1e30;
  double m_xmax = -1e30;
  double m_ymin = 1e30;
  double m_ymax = -1e30;
};

class CGLFontOutlineCache : public CGLFontOutlineCacheBase {
 public:
  int32_t GetKind() const override { return 1; }
  void DrawOutline(kestor::gl::IDrawingHelper* helper) override;
};

class CGLFontFilledOutlineCache : public CGLFontOutlineCacheBase {
 public:
  int32_t GetKind() const override { return 2; }
  void DrawOutline(kestor::gl::IDrawingHelper* helper) override;
};

// Loads rendered pixels into a cache's image through the drawing helper.
class MyTextToImageCallback : public PdFontUtils::TextToImageCallback {
 public:
  MyTextToImageCallback(CGLTextImageCacheBase& cache, kestor::gl::IDrawingHelper* helper)
      : m_cache(cache), m_helper(helper) {}
  void ImageReady(int32_t width, int32_t height, uint8_t* pixels, int32_t bitsPerPixel, int32_t bytesPerRow,
                  double scale) override;

 private:
  CGLTextImageCacheBase& m_cache;
  kestor::gl::IDrawingHelper* m_helper;
};

// 0 tiled text image, 1 outline, 2 filled outline; null for any other kind.
std::unique_ptr<IGLTextCache> CreateGLTextCache(int32_t kind);
