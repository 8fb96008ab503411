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

// GL primitive codes of IDrawingHelper::Begin.
inline constexpr int32_t kGLPoints = 0;
inline constexpr int32_t kGLLines = 1;
inline constexpr int32_t kGLLineStrip = 3;
inline constexpr int32_t kGLTriangles = 4;
inline constexpr int32_t kGLQuads = 7;

// Matrix stacks and draw buffers, as GL numbers them.
inline constexpr int32_t kGLModelView = 5888;
inline constexpr int32_t kGLProjection = 5889;
inline constexpr int32_t kGLFrontBuffer = 1028;
inline constexpr int32_t kGLBackBuffer = 1029;

// The user clip planes a helper keeps.
inline constexpr int32_t kClipPlaneCount = 6;

// A GL line stipple: each bit of the pattern, lowest first, covers `factor` pixels.
struct LineStipple {
  int32_t factor = 1;
  uint16_t pattern = 0xFFFF;
  bool operator==(const LineStipple&) const = default;
};
inline constexpr LineStipple kSolidLineStipple{1, 0xFFFF};
inline constexpr LineStipple kDashedLineStipple{3, 0x5555};

struct HomogeneousPoint;
class VertexArrayHelper;

// Implemented by a host over its GL context; the library only calls it. The operations are those
// the library's textures, GL images and drawing routines use, in the interface's order.
class IDrawingHelper {
 public:
  IDrawingHelper() = default;
  IDrawingHelper(const IDrawingHelper&) = delete;
  IDrawingHelper& operator=(const IDrawingHelper&) = delete;
  // Uninstalls the helper when it is the installed one.
  virtual ~IDrawingHelper();

  // Off before any line is drawn, so that lines keep their colour.
  virtual void EnableLighting(bool enable) = 0;
  // kGLFrontBuffer or kGLBackBuffer.
  virtual void SetDrawBuffer(int32_t buffer) = 0;
  // Colours combine by exclusive or: drawing the same lines twice puts the picture back.
  virtual void EnableXorDrawing(bool enable) = 0;
  virtual void EnableDepthTest(bool enable) = 0;
  virtual void EnableDepthWrite(bool enable) = 0;
  virtual void SetLineStipple(const LineStipple& stipple) = 0;
  // A GL comparison code (516 is GL_GREATER, 0 switches the test back) and reference value.
  virtual void SetAlphaFunc(int32_t comparison, double reference) = 0;
  virtual void EnableAlphaTest(bool enable) = 0;
  virtual void EnableTexturing(bool enable) = 0;
  virtual void BindTexture(uint32_t texture) = 0;
  // A texture name valid until DeleteTexture; 0 on failure. Over GL: CreateGLTexture.
  virtual uint32_t CreateTexture(imageutils::ImageRep* image, bool mipmap, bool linear, bool repeat) = 0;
  // Over GL: DeleteGLTextureId.
  virtual void DeleteTexture(uint32_t texture) = 0;
  // Line primitives of the overlays; closed by End.
  virtual void BeginLines(int32_t primitive) = 0;
  virtual void Begin(int32_t primitive) = 0;
  virtual void End() = 0;
  // Window pixels, y from the bottom.
  virtual void Vertex2i(int32_t x, int32_t y) = 0;
  virtual void Vertex3d(double x, double y, double z) = 0;
  virtual void Normal3d(double x, double y, double z) = 0;
  virtual void TexCoord2d(double s, double t) = 0;
  // Column-major, as GL keeps it.
  virtual void GetMatrix(int32_t stack, double (&matrix)[16]) = 0;
  virtual void LoadIdentity(int32_t stack) = 0;
  virtual void PushMatrix(int32_t stack) = 0;
  virtual void PopMatrix(int32_t stack) = 0;
  // Multiplies the stack's top by a parallel projection.
  virtual void Ortho(int32_t stack, double left, double right, double bottom, double top, double zNear,
                     double zFar) = 0;
  // Builds the array's buffer object on first use (VertexArrayHelper::SetBufferObject) and draws it.
  virtual void DrawVertexArray(VertexArrayHelper& vertices) = 0;
  // Index 0 .. kClipPlaneCount - 1.
  virtual bool IsClipPlaneEnabled(int32_t index) = 0;
  virtual void EnableClipPlane(int32_t index, bool enable) = 0;
  // a, b, c, d of a*x + b*y + c*z + d >= 0 in model coordinates.
  virtual void GetClipPlane(int32_t index, double (&plane)[4]) = 0;
  virtual bool IsLineSmoothing() = 0;
  virtual void EnableLineSmoothing(bool enable) = 0;

  // Draws the segment between two homogeneous ends (an end with w = 0 is a direction, making a ray
  // to infinity), clipped in software by the enabled clip planes and the view volume, as a line
  // strip of this helper's vertex arrays.
  void DrawClippedSegment(const HomogeneousPoint& p, const HomogeneousPoint& q);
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
