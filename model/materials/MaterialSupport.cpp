#include "Material.h"
#include "MaterialNotification.h"
#include "ModelContext.h"
#include "ModelImages.h"
#include "NotificationCenter.h"
#include "TextureSizing.h"

#include <atomic>

void PostMaterialNotification(int32_t code, CMaterial* material) {
  MaterialNotificationInfo info;
  info.code = code;
  info.material = material;
  CNotificationCenter::Instance().PostNotification(kMaterialNotification, &info);
}

IModelImages* GetActiveModelImages() noexcept { return dynamic_cast<IModelImages*>(GetActiveModel()); }

namespace {
std::atomic<int32_t> g_maxTextureSize{1024};

int32_t NextPowerOfTwo(int32_t n) noexcept {
  int32_t p = 1;
  while (p < n && p < (1 << 30)) p *= 2;
  return p;
}
}  // namespace

int32_t GetMaxTextureSize() noexcept { return g_maxTextureSize.load(std::memory_order_relaxed); }

void SetMaxTextureSize(int32_t size) noexcept {
  if (size >= 1) g_maxTextureSize.store(size, std::memory_order_relaxed);
}

void GetTextureSizes(int32_t width, int32_t height, int32_t& textureWidth, int32_t& textureHeight) noexcept {
  const int32_t limit = GetMaxTextureSize();
  textureWidth = NextPowerOfTwo(width);
  textureHeight = NextPowerOfTwo(height);
  while (textureWidth > limit && textureWidth > 1) textureWidth /= 2;
  while (textureHeight > limit && textureHeight > 1) textureHeight /= 2;
}

bool NeedsTextureResize(int32_t width, int32_t height) noexcept {
  int32_t w = 0, h = 0;
  GetTextureSizes(width, height, w, h);
  return w != width || h != height;
}
