/*
 * Supplies two ways to test drawing code: a helper that logs calls for comparison, and a GL
 * context for tests that need real textures or pixels. RecordingDrawingHelper appends state
 * changes, vertices and textures to one ordered log, with uploads and drawn positions copied into
 * lists of their own. Its queries are not logged; they answer from public fields that a test fills
 * in beforehand. EglContext makes its context current on construction, and a test must check
 * IsCurrent before any GL call. GL objects must be deleted before the EglContext goes.
 */
#pragma once
// The GL test pieces: a drawing helper that records every call (and uploads over GL when asked),
// and a headless GL context on the surfaceless EGL platform.

#include "DrawingHelper.h"
#include "ImageRep.h"
#include "VertexArrayHelper.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gl_test {

// One recorded call: its name and its arguments as doubles.
struct Call {
  std::string name;
  // Booleans become 0 or 1, and 32-bit integers fit a double exactly, so one type serves all
  // calls.
  std::vector<double> args;
  // Exact comparison, number of arguments included; computed coordinates must match to the last
  // bit.
  bool operator==(const Call&) const = default;
};

// What one CreateTexture call was given. The pixels are a copy, so they stay valid after the image
// is changed or freed.
struct Upload {
  int32_t width;
  int32_t height;
  int32_t format;
  bool mipmap;
  bool linear;
  bool repeat;
  std::vector<uint8_t> pixels;
};

class RecordingDrawingHelper : public kestor::gl::IDrawingHelper {
 public:
  // Over GL: textures go through CreateGLTexture and DeleteGLTextureId.
  explicit RecordingDrawingHelper(bool overGL = false) : m_overGL(overGL) {}

  void EnableLighting(bool enable) override { Add("EnableLighting", {double(enable)}); }
  void SetDrawBuffer(int32_t buffer) override { Add("SetDrawBuffer", {double(buffer)}); }
  void EnableXorDrawing(bool enable) override { Add("EnableXorDrawing", {double(enable)}); }
  void EnableDepthTest(bool enable) override { Add("EnableDepthTest", {double(enable)}); }
  void EnableDepthWrite(bool enable) override { Add("EnableDepthWrite", {double(enable)}); }
  void SetLineStipple(const kestor::gl::LineStipple& stipple) override {
    Add("SetLineStipple", {double(stipple.factor), double(stipple.pattern)});
  }
  void SetAlphaFunc(int32_t comparison, double reference) override { Add("SetAlphaFunc", {double(comparison), reference}); }
  void EnableAlphaTest(bool enable) override { Add("EnableAlphaTest", {double(enable)}); }
  void EnableTexturing(bool enable) override { Add("EnableTexturing", {double(enable)}); }
  void BindTexture(uint32_t texture) override { Add("BindTexture", {double(texture)}); }
  uint32_t CreateTexture(kestor::imageutils::ImageRep* image, bool mipmap, bool linear, bool repeat) override {
    // The image and its data must not be null: both are read before anything is uploaded.
    const auto* data = image->GetData();
    uploads.push_back({image->GetWidth(), image->GetHeight(), image->GetPixelFormat(), mipmap, linear, repeat,
                       std::vector<uint8_t>(data, data + image->GetImageDataSize())});
    // Without GL the ids count up from 1 and are not reused after a delete, so a test can predict
    // them.
    const uint32_t id = m_overGL ? kestor::gl::CreateGLTexture(image, mipmap, linear, repeat) : ++m_next;
    // Logs the id handed out, not the arguments; those are in uploads.
    Add("CreateTexture", {double(id)});
    return id;
  }
  void DeleteTexture(uint32_t texture) override {
    if (m_overGL) kestor::gl::DeleteGLTextureId(texture);
    Add("DeleteTexture", {double(texture)});
  }
  void BeginLines(int32_t primitive) override { Add("BeginLines", {double(primitive)}); }
  void Begin(int32_t primitive) override { Add("Begin", {double(primitive)}); }
  void End() override { Add("End", {}); }
  void Vertex2i(int32_t x, int32_t y) override { Add("Vertex2i", {double(x), double(y)}); }
  void Vertex3d(double x, double y, double z) override { Add("Vertex3d", {x, y, z}); }
  void Normal3d(double x, double y, double z) override { Add("Normal3d", {x, y, z}); }
  void TexCoord2d(double s, double t) override { Add("TexCoord2d", {s, t}); }
  // The matrix calls below are logged only. They do not change projection or modelView, so this
  // keeps returning what the test set.
  void GetMatrix(int32_t stack, double (&matrix)[16]) override {
    const auto& source = stack == kestor::gl::kGLProjection ? projection : modelView;
    std::copy(source.begin(), source.end(), matrix);
  }
  void LoadIdentity(int32_t stack) override { Add("LoadIdentity", {double(stack)}); }
  void PushMatrix(int32_t stack) override { Add("PushMatrix", {double(stack)}); }
  void PopMatrix(int32_t stack) override { Add("PopMatrix", {double(stack)}); }
  void Ortho(int32_t stack, double left, double right, double bottom, double top, double zNear, double zFar) override {
    Add("Ortho", {double(stack), left, right, bottom, top, zNear, zFar});
  }
  // Keeps the positions of every array drawn.
  void DrawVertexArray(kestor::gl::VertexArrayHelper& vertices) override {
    Add("DrawVertexArray", {double(vertices.GetPrimitive()), double(vertices.GetVertexCount())});
    std::vector<std::array<double, 3>> strip;
    const auto& data = vertices.GetData();
    for (int32_t i = 0; i < vertices.GetVertexCount(); ++i) {
      // Index in floats: with 6 floats per vertex and the position at 3, vertex 2 starts at 15.
      const size_t at = size_t(i) * size_t(vertices.GetFloatsPerVertex()) + size_t(vertices.GetPositionOffset());
      strip.push_back({data[at], data[at + 1], data[at + 2]});
    }
    // One entry per array drawn, even an empty one, so strips line up with the DrawVertexArray
    // calls.
    strips.push_back(std::move(strip));
  }
  // The index is not checked and must lie in 0 to kClipPlaneCount - 1.
  bool IsClipPlaneEnabled(int32_t index) override { return clipEnabled[size_t(index)]; }
  void EnableClipPlane(int32_t index, bool enable) override {
    // Kept as well as logged, so code that saves, disables and restores a plane sees its own
    // changes.
    clipEnabled[size_t(index)] = enable;
    Add("EnableClipPlane", {double(index), double(enable)});
  }
  // Returned just as the test stored it, with no model-view transformation, so planes are set in
  // model coordinates.
  void GetClipPlane(int32_t index, double (&plane)[4]) override {
    std::copy(clipPlanes[size_t(index)].begin(), clipPlanes[size_t(index)].end(), plane);
  }
  bool IsLineSmoothing() override { return lineSmoothing; }
  void EnableLineSmoothing(bool enable) override {
    lineSmoothing = enable;
    Add("EnableLineSmoothing", {double(enable)});
  }

  // Copies of the calls with this name, in the order they were made; empty if there were none.
  std::vector<Call> Named(const char* name) const {
    std::vector<Call> found;
    for (const Call& c : calls) {
      if (c.name == name) found.push_back(c);
    }
    return found;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Call& c : calls) names.push_back(c.name);
    return names;
  }

  // Tests may clear this between stages; the texture ids go on counting regardless.
  std::vector<Call> calls;
  std::vector<Upload> uploads;
  // Column-major; identity until a test sets them.
  std::array<double, 16> projection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<double, 16> modelView{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::array<bool, kestor::gl::kClipPlaneCount> clipEnabled{};
  std::array<std::array<double, 4>, kestor::gl::kClipPlaneCount> clipPlanes{};
  bool lineSmoothing = false;
  std::vector<std::vector<std::array<double, 3>>> strips;

 private:
  void Add(const char* name, std::vector<double> args) { calls.push_back({name, std::move(args)}); }

  bool m_overGL;
  uint32_t m_next = 0;
};

// A current GL context without a window or display for the object's lifetime.
class EglContext {
 public:
  // Stops at the first step that fails and leaves m_current false, so a machine without this
  // platform can skip its tests instead of failing them.
  EglContext() {
    // An extension function, so it has to be looked up at run time.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getDisplay == nullptr) return;
    m_display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (m_display == EGL_NO_DISPLAY || !eglInitialize(m_display, &major, &minor)) return;
    // Must precede eglCreateContext: EGL otherwise creates an OpenGL ES context.
    if (!eglBindAPI(EGL_OPENGL_API)) return;
    m_context = eglCreateContext(m_display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
    if (m_context == EGL_NO_CONTEXT) return;
    // Without surfaces there is no default framebuffer to draw into; a test binds a framebuffer
    // object of its own.
    m_current = eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
  }
  ~EglContext() {
    if (m_display == EGL_NO_DISPLAY) return;
    // Released first, since EGL puts off destroying a context for as long as it is current.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != EGL_NO_CONTEXT) eglDestroyContext(m_display, m_context);
    // The display stays initialised for the process: terminating it unloads the driver, and the
    // leak checker can then no longer tell the driver's own allocations from ours.
  }
  // A copy would destroy the same context twice.
  EglContext(const EglContext&) = delete;
  EglContext& operator=(const EglContext&) = delete;

  bool IsCurrent() const noexcept { return m_current; }

 private:
  EGLDisplay m_display = EGL_NO_DISPLAY;
  EGLContext m_context = EGL_NO_CONTEXT;
  // True only if the last step succeeded; m_context may exist while this is false.
  bool m_current = false;
};

}  // namespace gl_test
