/*
 * Holds the installed drawing helper and the process-wide texture size settings, and computes the
 * sides a texture image is fitted to. GetTextureSizes rounds each side up to a power of two, then
 * halves both while either exceeds the maximum from GetMaxTextureSize, stopping once a side falls
 * below 2. The resize functions act on its answer. The state is plain globals without locking.
 */
#include "DrawingHelper.h"

#include "ImageRep.h"
#include "NotificationCenter.h"

#include <algorithm>

namespace kestor::gl {

namespace {

IDrawingHelper* g_drawingHelper = nullptr;
int32_t g_maxTextureSizeSetting = -1;
int32_t g_textureSizeLimit = -1;

// Step 1 of the size rules: the next power of two, found by halving as a double; 0 (and any
// side below 1) gives 2. Wide enough that no int32_t side overflows.
int64_t NextPowerOfTwo(int32_t side, bool& changed) {
  double rest = side;
  int32_t halvings = 0;
  while (rest >= 2.0) {
    rest /= 2.0;
    ++halvings;
  }
  if (rest == 1.0) return side;
  changed = true;
  // 300 is halved 8 times to about 1.17 and gives 1 << 9 = 512, while 256 ends at exactly 1.0 and
  // is returned unchanged above.
  return int64_t{1} << (halvings + 1);
}

}  // namespace

// Implemented in GLTexture.cpp: GL_MAX_TEXTURE_SIZE, -1 when GL reports an error.
int32_t QueryGLMaxTextureSize();

IDrawingHelper::~IDrawingHelper() {
  // Clears the global only for the installed helper, so destroying an earlier one does not remove
  // its replacement.
  if (g_drawingHelper == this) g_drawingHelper = nullptr;
}

void SetDrawingHelper(IDrawingHelper* helper) noexcept { g_drawingHelper = helper; }

IDrawingHelper* GetDrawingHelper() noexcept { return g_drawingHelper; }

bool DeleteGLTexture(uint32_t texture) {
  if (g_drawingHelper == nullptr) return false;
  g_drawingHelper->DeleteTexture(texture);
  return true;
}

int32_t GetMaxTextureSize() {
  if (g_maxTextureSizeSetting == -1) return 1024;
  int32_t reported = QueryGLMaxTextureSize();
  // With the setting at 2048 and GL reporting 16384, the clamp gives 4096 and the smaller value,
  // 2048, is used.
  if (reported > 0) reported = std::clamp(reported, 1024, 4096);
  if (g_maxTextureSizeSetting == 0) return reported > 0 ? reported : 1024;
  return reported > 0 ? std::min(g_maxTextureSizeSetting, reported) : 1024;
}

int32_t GetMaxTextureSizeSetting() noexcept { return g_maxTextureSizeSetting; }

void SetMaxTextureSize(int32_t size) {
  if (size != -1 && size != 0 && !(size > 1 && IsPowerOfTwo(size))) return;
  g_maxTextureSizeSetting = size;
  CNotificationCenter::Instance().PostNotification(kMaxTextureSizeChangedNotification, nullptr);
}

void SetTextureSizeLimit(int32_t limit) noexcept {
  if (limit >= -1) g_textureSizeLimit = limit;
}

int32_t GetTextureSizeLimit() noexcept { return g_textureSizeLimit; }

bool GetTextureSizes(int32_t& width, int32_t& height) {
  bool changed = false;
  int64_t w = NextPowerOfTwo(width, changed);
  int64_t h = NextPowerOfTwo(height, changed);
  const int64_t maximum = GetMaxTextureSize();
  // Both sides are halved together to keep their ratio: 3000 x 500 becomes 4096 x 512 and, for a
  // maximum of 1024, ends at 1024 x 128.
  while (w > maximum || h > maximum) {
    w >>= 1;
    h >>= 1;
    changed = true;
    if (w < 2 || h < 2) break;
  }
  if (g_textureSizeLimit == 0 || (g_textureSizeLimit > 0 && (w > g_textureSizeLimit || h > g_textureSizeLimit))) {
    w >>= 1;
    h >>= 1;
  }
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return changed;
}

bool NeedsTextureResize(const imageutils::ImageRep* image) {
  if (image == nullptr) return false;
  int32_t width = image->GetWidth(), height = image->GetHeight();
  return GetTextureSizes(width, height);
}

void ResizeImageToTextureLimits(imageutils::ImageRep* image) {
  if (image == nullptr) return;
  int32_t width = image->GetWidth(), height = image->GetHeight();
  if (GetTextureSizes(width, height)) image->Resize(width, height);
}

// Sets the variable directly, so no notification is posted for the passing change. Nested scopes
// must end in reverse order to bring back the first setting.
MaxTextureSizeScope::MaxTextureSizeScope() : m_saved(g_maxTextureSizeSetting) { g_maxTextureSizeSetting = 1024; }

MaxTextureSizeScope::~MaxTextureSizeScope() { g_maxTextureSizeSetting = m_saved; }

}  // namespace kestor::gl
