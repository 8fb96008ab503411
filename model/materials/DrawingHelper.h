#pragma once
// The drawing layer a host installs (IDrawingHelper), the process-wide registry of it, and the
// rules every texture image is fitted to before upload: power-of-two sides no larger than the
// maximum texture size. The library draws nothing by itself; with the size setting at its
// initial value nothing here asks GL anything, so loading and converting need no GL context.

#include <cstdint>

namespace kestor::imageutils {
class ImageRep;
}

namespace kestor::gl {

// Posted with no data when the maximum texture size setting changes.
inline constexpr const char* kMaxTextureSizeChangedNotification = "Max texture size changed";

// GL primitive code of IDrawingHelper::Begin for quads.
inline constexpr int32_t kGLQuads = 7;

// Implemented by a host over its GL context; the library only calls it. The operations are those
// the library's textures and GL images use, in the interface's order.
class IDrawingHelper {
 public:
  IDrawingHelper() = default;
  IDrawingHelper(const IDrawingHelper&) = delete;
  IDrawingHelper& operator=(const IDrawingHelper&) = delete;
  // Uninstalls the helper when it is the installed one.
  virtual ~IDrawingHelper();

  // A GL comparison code (516 is GL_GREATER, 0 switches the test back) and reference value.
  virtual void SetAlphaFunc(int32_t comparison, double reference) = 0;
  virtual void EnableAlphaTest(bool enable) = 0;
  virtual void EnableTexturing(bool enable) = 0;
  virtual void BindTexture(uint32_t texture) = 0;
  // A texture name valid until DeleteTexture; 0 on failure. Over GL: CreateGLTexture.
  virtual uint32_t CreateTexture(imageutils::ImageRep* image, bool mipmap, bool linear, bool repeat) = 0;
  // Over GL: DeleteGLTextureId.
  virtual void DeleteTexture(uint32_t texture) = 0;
  virtual void Begin(int32_t primitive) = 0;
  virtual void End() = 0;
  virtual void Vertex3d(double x, double y, double z) = 0;
  virtual void Normal3d(double x, double y, double z) = 0;
  virtual void TexCoord2d(double s, double t) = 0;
};

// --- registry ------------------------------------------------------------------------------------
// Null uninstalls; the helper stays its installer's.
void SetDrawingHelper(IDrawingHelper* helper) noexcept;
IDrawingHelper* GetDrawingHelper() noexcept;
// False when no helper is installed; otherwise the helper deletes the texture.
bool DeleteGLTexture(uint32_t texture);

// --- texture size rules --------------------------------------------------------------------------
// n & (n - 1) == 0, so 0 counts.
constexpr bool IsPowerOfTwo(int32_t n) noexcept { return (n & (n - 1)) == 0; }
// Setting -1: 1024 without asking GL; 0: what GL reports (clamped to 1024..4096); n: at most n.
int32_t GetMaxTextureSize();
int32_t GetMaxTextureSizeSetting() noexcept;
// Accepts -1, 0 and powers of two above 1 (others are ignored) and posts the notification.
void SetMaxTextureSize(int32_t size);
// -1 (no further halving), 0 (halve every texture once more) or n (halve once more when a side
// exceeds n); values below -1 are ignored.
void SetTextureSizeLimit(int32_t limit) noexcept;
int32_t GetTextureSizeLimit() noexcept;
// Fits the sides to powers of two within the maximum; true when that changed a side (the extra
// halving of the size limit does not count as a change).
bool GetTextureSizes(int32_t& width, int32_t& height);
bool NeedsTextureResize(const imageutils::ImageRep* image);
// Resamples the image to the fitted sizes when they differ.
void ResizeImageToTextureLimits(imageutils::ImageRep* image);

// Sets the maximum to 1024 for its lifetime and puts the previous setting back.
class MaxTextureSizeScope {
 public:
  MaxTextureSizeScope();
  ~MaxTextureSizeScope();
  MaxTextureSizeScope(const MaxTextureSizeScope&) = delete;
  MaxTextureSizeScope& operator=(const MaxTextureSizeScope&) = delete;

 private:
  int32_t m_saved;
};

// --- direct GL (a current context is needed) -----------------------------------------------------
// The image, fitted to the size rules on a copy when needed, as a new 2D texture; the previous
// binding is restored. 0 for a missing or invalid image.
uint32_t CreateGLTexture(const imageutils::ImageRep* image, bool mipmap, bool linear, bool repeat);
void DeleteGLTextureId(uint32_t texture);
// RGB: GL_BGR, RGBA: GL_BGRA, grey: GL_ALPHA, anything else GL_RGBA.
uint32_t GetGLPixelFormat(const imageutils::ImageRep& image);
// RGB: GL_RGB, grey: GL_ALPHA, anything else GL_RGBA.
uint32_t GetGLInternalFormat(const imageutils::ImageRep& image);

}  // namespace kestor::gl
