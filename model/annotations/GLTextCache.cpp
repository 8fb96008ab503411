/*
 * Holds one text ready for drawing, as an image or as an outline, and builds it anew when its key
 * of text, alignment and description changes. Update drops the old content, builds the new and
 * then records the key; a Release clears the key, which makes the next Update with a text build.
 * Image caches get their pixels through a callback during Build, while outline caches keep curves
 * and flatten them at each draw.
 */
#include "GLTextCache.h"

#include "DrawingHelper.h"

#include <cmath>

using kestor::gl::IDrawingHelper;
using kestor::utils::kestor_ustring;

namespace gl_text_cache_detail {

constexpr double kOutlineTolerance = 0.5;

// The bounds of an outline without points are inverted and give 0. From 10.2 to 14.8 the extent
// 4.6 becomes 5.
int32_t RoundedExtent(double low, double high) {
  if (high < low) return 0;
  return static_cast<int32_t>(high - low + 0.5);
}

}  // namespace gl_text_cache_detail

namespace gtcd = gl_text_cache_detail;

void IGLTextCache::Update(IDrawingHelper* helper, const kestor_ustring& text, int32_t lineAlignment,
                          const PdFontDescription& description) {
  if (text == m_text && lineAlignment == m_lineAlignment && description == m_description) return;
  Release(helper);
  if (!text.empty()) Build(helper, text, lineAlignment, description);
  // Recorded after the build because Release clears the key. An empty text is recorded too,
  // without content, and a failed build is not tried again for the same key.
  m_text = text;
  m_lineAlignment = lineAlignment;
  m_description = description;
}

void IGLTextCache::ClearKey() {
  m_text.clear();
  m_lineAlignment = 0;
  m_description = {};
}

// --- text images -------------------------------------------------------------------------------------

void MyTextToImageCallback::ImageReady(int32_t width, int32_t height, uint8_t* pixels, int32_t bitsPerPixel,
                                       int32_t bytesPerRow, double scale) {
  // Without a helper there is nowhere to load the image.
  if (m_helper == nullptr) return;
  // Load runs under the lock of the shared pixel buffer, so it must not render another text, and
  // the pixels are valid only during the call.
  m_cache.Load(m_helper, width, height, pixels, bitsPerPixel, bytesPerRow, scale);
}

void CGLTextImageCacheBase::Draw(IDrawingHelper* helper) { GetImage().Draw(helper); }

// Image pixels times the scale give text pixels: 2048 at scale 2 is 4096 wide. Fractions are cut
// off.
int32_t CGLTextImageCacheBase::GetWidth() const { return static_cast<int32_t>(ImageWidth() * ImageScale()); }

int32_t CGLTextImageCacheBase::GetHeight() const { return static_cast<int32_t>(ImageHeight() * ImageScale()); }

void CGLTextImageCacheBase::Build(IDrawingHelper* helper, const kestor_ustring& text, int32_t lineAlignment,
                                  const PdFontDescription& description) {
  MyTextToImageCallback callback(*this, helper);
  PdFontUtils::RenderTextToImage(description, text, lineAlignment, nullptr, &callback);
}

void CGLTextImageCacheBase::Release(IDrawingHelper* helper) {
  GetImage().Release(helper);
  ClearKey();
}

bool CGLTextImageCacheBase::IsValid() const {
  // An empty text has no image to hold and is sound.
  const bool sized = ImageWidth() > 0 && ImageHeight() > 0;
  return (sized || GetText().empty()) && GetLineAlignment() < 3;
}

void CGLTextImageCacheBase::SetImageMode(bool flag) {
  if (flag == IsSmooth()) return;
  SetSmooth(flag);
  // The next update builds again.
  Release(nullptr);
}

void CGLTextImageCache::Draw(IDrawingHelper* helper) { m_image.DrawWithAlphaTest(helper); }

void CGLTextImageCache::Load(IDrawingHelper* helper, int32_t width, int32_t height, uint8_t* pixels,
                             int32_t bitsPerPixel, int32_t bytesPerRow, double scale) {
  m_image.Load(helper, width, height, pixels, bitsPerPixel, bytesPerRow, true, scale);
}

void CGLTiledTextImageCache::Load(IDrawingHelper* helper, int32_t width, int32_t height, uint8_t* pixels,
                                  int32_t bitsPerPixel, int32_t bytesPerRow, double scale) {
  m_image.LoadMask(helper, width, height, pixels, bitsPerPixel, bytesPerRow, true, scale);
}

// --- outlines --------------------------------------------------------------------------------------

int32_t CGLFontOutlineCacheBase::GetWidth() const { return gtcd::RoundedExtent(m_xmin, m_xmax); }

int32_t CGLFontOutlineCacheBase::GetHeight() const { return gtcd::RoundedExtent(m_ymin, m_ymax); }

void CGLFontOutlineCacheBase::Build(IDrawingHelper*, const kestor_ustring& text, int32_t lineAlignment,
                                    const PdFontDescription& description) {
  m_outline.Build(text, lineAlignment, description);
  m_outline.GetBounds(m_xmin, m_xmax, m_ymin, m_ymax);
}

void CGLFontOutlineCacheBase::Release(IDrawingHelper*) {
  m_outline.Clear();
  // Inverted like the bounds of an empty outline, so width and height answer 0.
  m_xmin = m_ymin = 1e30;
  m_xmax = m_ymax = -1e30;
  ClearKey();
}

void CGLFontOutlineCache::DrawOutline(IDrawingHelper* helper) {
  CPdFontOutlineDrawerGLLines drawer(helper);
  m_outline.Draw(&drawer, gtcd::kOutlineTolerance);
  // Must follow Draw, since a last figure without a close would leave the helper's strip open.
  drawer.Finish();
}

void CGLFontFilledOutlineCache::DrawOutline(IDrawingHelper* helper) {
  CPdFontOutlineDrawerTesselate drawer(helper);
  drawer.DrawOutline(m_outline, gtcd::kOutlineTolerance);
}

// Kinds outside 0 to 2 give null, which the caller has to check; the plain CGLTextImageCache is
// not among the kinds made here.
std::unique_ptr<IGLTextCache> CreateGLTextCache(int32_t kind) {
  switch (kind) {
    case 0:
      return std::make_unique<CGLTiledTextImageCache>();
    case 1:
      return std::make_unique<CGLFontOutlineCache>();
    case 2:
      return std::make_unique<CGLFontFilledOutlineCache>();
    default:
      return nullptr;
  }
}
