/*
 * Lets tests draw through real fixed-function GL and read the resulting pixels back. TestContext
 * stands for the view: it answers size, projection and settings queries, keeps the colours and
 * widths it is given, and hands out the drawing helper. GLDrawingHelper turns the helper calls
 * into GL state changes and draws vertex arrays through GLVertexBuffer objects, into whichever
 * framebuffer is bound. A GL context has to be current, with its entry points loaded, before a
 * Framebuffer is made, and has to stay current until the framebuffer and the vertex buffers are
 * gone. Colours reach GL only when a test sets onColor, normally to ApplyColor.
 */
#pragma once
// The drawing routines' test pieces: a drawing context of the tests, and a drawing helper over
// real GL drawing into a small offscreen framebuffer.

#include <GL/glew.h>  // before any gl.h

#include "../../entities/tests/DrawingTestSupport.h"
#include "DrawingHelper.h"
#include "GLDrawing.h"
#include "GLTestSupport.h"
#include "VertexArrayHelper.h"
#include "ViewInterfaces.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace gl_test {

// Constant answers, so a drawing result depends on the test's own input alone. Soft and smooth
// edges are honoured and text and dimensions are shown; the other switches are off, and the
// opacity is full.
class NoSettings final : public IRenderingSettings {
 public:
  bool GetDrawHidden() const override { return false; }
  bool GetDisplayColorByLayer() const override { return false; }
  kestor::utils::CColor GetForegroundColor() const override { return {}; }
  kestor::utils::CColor GetBackgroundColor() const override { return {}; }
  kestor::utils::CColor GetHighlightColor() const override { return {}; }
  kestor::utils::CColor GetLockedColor() const override { return {}; }
  double GetInactiveFade() const override { return 0.0; }
  double GetInstanceFade() const override { return 0.0; }
  int32_t GetRenderMode() const override { return 0; }
  int32_t GetEdgeDisplayMode() const override { return 0; }
  int32_t GetEdgeColorMode() const override { return 0; }
  bool GetDrawSilhouettes() const override { return false; }
  bool GetDrawBackEdges() const override { return false; }
  bool GetHonourSoftEdges() const override { return true; }
  bool GetHonourSmoothEdges() const override { return true; }
  kestor::utils::CColor GetFaceFrontColor() const override { return {}; }
  kestor::utils::CColor GetFaceBackColor() const override { return {}; }
  bool GetModelTransparency() const override { return false; }
  bool GetMaterialTransparency() const override { return false; }
  double GetTransparencyOpacity() const override { return 1.0; }
  bool GetDisplaySectionCuts() const override { return false; }
  bool GetDisplayText() const override { return true; }
  bool GetDisplayDims() const override { return true; }
};

// A top view: model x and y are window pixels from the view's centre, y up; the view looks
// down the z axis.
class TestContext final : public entity_test::QuietDrawingContext {
 public:
  explicit TestContext(kestor::gl::IDrawingHelper* h, double width = 64, double height = 64)
      : helper(h), viewportWidth(width), viewportHeight(height) {}

  const IRenderingSettings& GetRenderingOptions() const override { return settings; }
  kestor::geometry::CPoint3d GetEyePoint() const override { return {0, 0, 100}; }
  kestor::geometry::CVector3d GetViewDirection() const override { return viewDirection; }
  double GetViewportWidth() const override { return viewportWidth; }
  double GetViewportHeight() const override { return viewportHeight; }
  // Moves the origin to the viewport's centre and turns y over, since window y runs down: in a 64
  // x 64 view the model point (10, -10, 0) lands on (42, 42). The depth is a constant 0.5,
  // whatever the point's z. The window point is written even when the result is false, and both
  // borders count as inside, so x = 64 is still accepted although the last pixel column is 63.
  bool ProjectToScreen(const kestor::geometry::CPoint3d& point, kestor::geometry::CPoint3d& window) const override {
    window = {point.x + viewportWidth / 2, viewportHeight / 2 - point.y, 0.5};
    return window.x >= 0 && window.x <= viewportWidth && window.y >= 0 && window.y <= viewportHeight;
  }
  // The same answer at every point, as in a parallel view. With the default of 1.0 it agrees with
  // ProjectToScreen, where one model unit is one pixel; changing modelLengthOfPixel does not
  // change that projection.
  double GetModelLengthOfPixels(const kestor::geometry::CPoint3d&, double pixels) const override {
    return pixels * modelLengthOfPixel;
  }
  // Recorded whether or not a hook is set. Without the hook GL keeps its previous current colour,
  // so a test that looks at pixels must set onColor first.
  void SetColor(kestor::utils::CColor color) override {
    colors.push_back(color);
    if (onColor) onColor(color);
  }
  void SetLineWidth(double width) override { widths.push_back(width); }
  kestor::gl::IDrawingHelper* GetDrawingHelper() const override { return helper; }
  const ISectionCuts* GetSectionCutPlanes() const override { return cuts; }

  // Not owned: the helper must outlive the context.
  kestor::gl::IDrawingHelper* helper;
  double viewportWidth;
  double viewportHeight;
  // A test may turn this, but the eye point and ProjectToScreen do not follow it.
  kestor::geometry::CVector3d viewDirection{0, 0, -1};
  double modelLengthOfPixel = 1.0;
  // Not owned; null is what GetSectionCutPlanes returns until a test sets it.
  const ISectionCuts* cuts = nullptr;
  NoSettings settings;
  std::vector<kestor::utils::CColor> colors;
  std::vector<double> widths;
  // A plain function pointer, so it takes a static function or a lambda without captures.
  void (*onColor)(kestor::utils::CColor) = nullptr;
};

// Colour and depth renderbuffers of the given size, bound for drawing while the object lives.
class Framebuffer {
 public:
  // Storage is allocated before the renderbuffers are attached, because an attachment without
  // storage leaves the framebuffer incomplete. The framebuffer stays bound on return, which is
  // what sends later drawing into it, and the viewport is set to cover it exactly.
  Framebuffer(int32_t width, int32_t height) : m_width(width), m_height(height) {
    glGenFramebuffers(1, &m_framebuffer);
    glGenRenderbuffers(2, m_renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffers[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_renderbuffers[1]);
    // Sampled once, here; drawing and reading pixels are meaningful only when it is true.
    m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glViewport(0, 0, width, height);
    // Opaque black is the background that IsBlack tests for.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  // Needs the context that made the objects to be current still, so the owner must destroy this
  // before the context. Framebuffer 0 is bound again first, so nothing goes on drawing into the
  // deleted one.
  ~Framebuffer() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteRenderbuffers(2, m_renderbuffers);
    glDeleteFramebuffers(1, &m_framebuffer);
  }
  // A copy would delete the same GL names a second time.
  Framebuffer(const Framebuffer&) = delete;
  Framebuffer& operator=(const Framebuffer&) = delete;

  bool IsComplete() const noexcept { return m_complete; }
  // Red, green, blue, alpha of the pixel at (x, y), y from the bottom.
  std::array<uint8_t, 4> Pixel(int32_t x, int32_t y) const {
    // Starts as zeros, so a read that GL rejects comes back as black with alpha 0. Coordinates
    // outside the framebuffer give undefined values.
    std::array<uint8_t, 4> rgba{};
    glFinish();
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }
  // Alpha is left out: the cleared background has alpha 255 and still counts as black.
  bool IsBlack(int32_t x, int32_t y) const {
    const auto p = Pixel(x, y);
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  }

 private:
  int32_t m_width;
  int32_t m_height;
  GLuint m_framebuffer = 0;
  GLuint m_renderbuffers[2] = {0, 0};
  bool m_complete = false;
};

// A vertex array as a GL buffer object, drawn through the fixed-function vertex pointer.
class GLVertexBuffer final : public kestor::gl::IVertexBufferObject {
 public:
  // The helper counts in floats and GL in bytes, hence the factors of sizeof(float): 6 floats per
  // vertex with the position at float 3 give a stride of 24 and an offset of 12.
  explicit GLVertexBuffer(const kestor::gl::VertexArrayHelper& vertices)
      : m_primitive(static_cast<GLenum>(vertices.GetPrimitive())),
        m_count(vertices.GetVertexCount()),
        m_stride(vertices.GetFloatsPerVertex() * GLsizei(sizeof(float))),
        m_positionOffset(size_t(vertices.GetPositionOffset()) * sizeof(float)) {
    glGenBuffers(1, &m_buffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    // GL copies the data here, so later changes to the vertex array do not show in this buffer.
    // The size is multiplied as size_t, which keeps a large count from overflowing 32 bits.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(m_count) * size_t(m_stride)), vertices.GetData().data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  ~GLVertexBuffer() override { glDeleteBuffers(1, &m_buffer); }
  GLVertexBuffer(const GLVertexBuffer&) = delete;
  GLVertexBuffer& operator=(const GLVertexBuffer&) = delete;

  void Bind() override { glBindBuffer(GL_ARRAY_BUFFER, m_buffer); }
  // Only positions are passed on; other values in the vertices are stepped over by the stride, and
  // the colour is GL's current one.
  void Draw() override {
    Bind();
    glEnableClientState(GL_VERTEX_ARRAY);
    // With a buffer bound, GL reads the last argument as a byte offset into it, not as an address.
    // The bind must therefore come before this call.
    glVertexPointer(3, GL_FLOAT, m_stride, reinterpret_cast<const void*>(m_positionOffset));
    glDrawArrays(m_primitive, 0, m_count);
    glDisableClientState(GL_VERTEX_ARRAY);
    // Left bound, the buffer would turn the next client-memory vertex pointer into an offset.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }

 private:
  GLuint m_buffer = 0;
  GLenum m_primitive;
  GLsizei m_count;
  GLsizei m_stride;
  size_t m_positionOffset;
};

// The drawing helper of the tests over the current GL context; the context's colours go to GL
// through SetColor. Both draw buffers are the framebuffer's one colour attachment.
class GLDrawingHelper final : public kestor::gl::IDrawingHelper {
 public:
  void EnableLighting(bool enable) override { Switch(GL_LIGHTING, enable); }
  // Recorded only: GL refuses the front and back buffer names while a framebuffer object is bound.
  // The order of the requests is kept for tests to compare.
  void SetDrawBuffer(int32_t buffer) override { drawBuffers.push_back(buffer); }
  // Drawing the same thing twice under XOR restores the pixels: white over black gives 255, and
  // white again gives 0. The operation is also set when disabling, which has no effect while the
  // capability is off.
  void EnableXorDrawing(bool enable) override {
    glLogicOp(GL_XOR);
    Switch(GL_COLOR_LOGIC_OP, enable);
  }
  void EnableDepthTest(bool enable) override { Switch(GL_DEPTH_TEST, enable); }
  void EnableDepthWrite(bool enable) override { glDepthMask(enable ? GL_TRUE : GL_FALSE); }
  // The solid pattern switches stippling off; any other value loads its factor and pattern and
  // switches it on.
  void SetLineStipple(const kestor::gl::LineStipple& stipple) override {
    glLineStipple(stipple.factor, stipple.pattern);
    Switch(GL_LINE_STIPPLE, !(stipple == kestor::gl::kSolidLineStipple));
  }
  void SetAlphaFunc(int32_t comparison, double reference) override {
    glAlphaFunc(static_cast<GLenum>(comparison), static_cast<GLclampf>(reference));
  }
  void EnableAlphaTest(bool enable) override { Switch(GL_ALPHA_TEST, enable); }
  void EnableTexturing(bool enable) override { Switch(GL_TEXTURE_2D, enable); }
  void BindTexture(uint32_t texture) override { glBindTexture(GL_TEXTURE_2D, texture); }
  uint32_t CreateTexture(kestor::imageutils::ImageRep* image, bool mipmap, bool linear, bool repeat) override {
    return kestor::gl::CreateGLTexture(image, mipmap, linear, repeat);
  }
  void DeleteTexture(uint32_t texture) override { kestor::gl::DeleteGLTextureId(texture); }
  // Same as Begin here. Until End, GL accepts little more than vertices and their attributes, so
  // state switches belong before this call.
  void BeginLines(int32_t primitive) override { glBegin(static_cast<GLenum>(primitive)); }
  void Begin(int32_t primitive) override { glBegin(static_cast<GLenum>(primitive)); }
  void End() override { glEnd(); }
  void Vertex2i(int32_t x, int32_t y) override { glVertex2i(x, y); }
  void Vertex3d(double x, double y, double z) override { glVertex3d(x, y, z); }
  void Normal3d(double x, double y, double z) override { glNormal3d(x, y, z); }
  void TexCoord2d(double s, double t) override { glTexCoord2d(s, t); }
  // Any stack other than kGLProjection reads the model-view matrix. The 16 values are column by
  // column, so a translation sits in elements 12 to 14.
  void GetMatrix(int32_t stack, double (&matrix)[16]) override {
    glGetDoublev(stack == kestor::gl::kGLProjection ? GL_PROJECTION_MATRIX : GL_MODELVIEW_MATRIX, matrix);
  }
  // The stack value goes to GL unchanged, so it has to be a GL matrix mode. This and the three
  // methods below leave model-view as the current mode, whatever it was before.
  void LoadIdentity(int32_t stack) override {
    glMatrixMode(static_cast<GLenum>(stack));
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }
  // Each push needs its PopMatrix on the same stack; the projection stack is guaranteed only two
  // entries deep.
  void PushMatrix(int32_t stack) override {
    glMatrixMode(static_cast<GLenum>(stack));
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
  void PopMatrix(int32_t stack) override {
    glMatrixMode(static_cast<GLenum>(stack));
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
  // Multiplies onto the current matrix, so a caller wanting just this projection calls
  // LoadIdentity first.
  void Ortho(int32_t stack, double left, double right, double bottom, double top, double zNear, double zFar) override {
    glMatrixMode(static_cast<GLenum>(stack));
    glOrtho(left, right, bottom, top, zNear, zFar);
    glMatrixMode(GL_MODELVIEW);
  }
  // The first draw makes the buffer and hands its ownership to the vertex array; later draws reuse
  // it. arraysDrawn counts calls, not buffers or vertices.
  void DrawVertexArray(kestor::gl::VertexArrayHelper& vertices) override {
    if (vertices.GetBufferObject() == nullptr) vertices.SetBufferObject(std::make_unique<GLVertexBuffer>(vertices));
    vertices.Draw();
    ++arraysDrawn;
  }
  bool IsClipPlaneEnabled(int32_t index) override { return glIsEnabled(GLenum(GL_CLIP_PLANE0 + index)) == GL_TRUE; }
  void EnableClipPlane(int32_t index, bool enable) override { Switch(GLenum(GL_CLIP_PLANE0 + index), enable); }
  // GL keeps the plane in eye coordinates; the drawn points are model coordinates.
  void GetClipPlane(int32_t index, double (&plane)[4]) override {
    double eye[4] = {0, 0, 0, 0};
    double modelView[16];
    glGetClipPlane(GLenum(GL_CLIP_PLANE0 + index), eye);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
    // Multiplies the eye plane, as a row, by the model-view matrix. With a translation of 5 along
    // x (element 12), the eye plane (1, 0, 0, 0) becomes (1, 0, 0, 5), that is model x >= -5. The
    // result is right only for the model-view matrix in force at the call.
    for (int column = 0; column < 4; ++column) {
      plane[column] = 0;
      for (int row = 0; row < 4; ++row) plane[column] += eye[row] * modelView[column * 4 + row];
    }
  }
  bool IsLineSmoothing() override { return glIsEnabled(GL_LINE_SMOOTH) == GL_TRUE; }
  void EnableLineSmoothing(bool enable) override { Switch(GL_LINE_SMOOTH, enable); }

  // The context's colour as GL's current colour.
  static void ApplyColor(kestor::utils::CColor color) {
    glColor4ub(color.GetRed(), color.GetGreen(), color.GetBlue(), color.GetAlpha());
  }

  std::vector<int32_t> drawBuffers;
  int32_t arraysDrawn = 0;

 private:
  static void Switch(GLenum capability, bool enable) { enable ? glEnable(capability) : glDisable(capability); }
};

}  // namespace gl_test
