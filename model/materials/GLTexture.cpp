// The texture routines that talk to OpenGL directly; they need a current context.

#include "DrawingHelper.h"
#include "ImageRep.h"

#include "GLHeaders.h"

#include <memory>

namespace kestor::gl {

// Errors left by earlier calls are drained first, so that the check after the query reports on
// this query alone. Answers -1 when GL rejects it.
int32_t QueryGLMaxTextureSize() {
  while (glGetError() != GL_NO_ERROR) {
  }
  GLint value = -1;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
  if (glGetError() != GL_NO_ERROR) return -1;
  return value;
}

// Colour pixels lie in memory blue first, so the RGB formats are described to GL as BGR. Grey goes
// to the alpha channel, which lets a mask act as coverage and be alpha-tested.
uint32_t GetGLPixelFormat(const imageutils::ImageRep& image) {
  switch (image.GetPixelFormat()) {
    case imageutils::kPixelRGB: return GL_BGR;
    case imageutils::kPixelRGBA: return GL_BGRA;
    case imageutils::kPixelGrey: return GL_ALPHA;
    default: return GL_RGBA;
  }
}

// The internal format lists components without a byte order, so the colour cases are plain RGB and
// RGBA here.
uint32_t GetGLInternalFormat(const imageutils::ImageRep& image) {
  switch (image.GetPixelFormat()) {
    case imageutils::kPixelRGB: return GL_RGB;
    case imageutils::kPixelGrey: return GL_ALPHA;
    default: return GL_RGBA;
  }
}

namespace {

// Puts the 2D binding back on the active unit (which the upload never changes) however the
// upload ends.
class BindingRestorer {
 public:
  BindingRestorer() { glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_binding); }
  ~BindingRestorer() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(m_binding)); }
  BindingRestorer(const BindingRestorer&) = delete;
  BindingRestorer& operator=(const BindingRestorer&) = delete;

 private:
  GLint m_binding = 0;
};

// Rows whose length in bytes is not a multiple of 4 upload with alignment 1; padded rows tell GL
// their length in pixels.
class UnpackScope {
 public:
  explicit UnpackScope(const imageutils::ImageRep& image) {
    const int32_t stride = image.GetRowStride();
    const int32_t bytes = image.GetBytesPerPixel();
    // A row of 5 RGB pixels packed in 15 bytes is no multiple of 4; under alignment 4, GL would
    // look for the next row at byte 16.
    m_alignment = stride % 4 != 0;
    // Row length is counted in pixels, so it can only describe strides that are whole pixels: 5
    // RGB pixels in 18 bytes give length 6. A stride of 16 is not divisible by 3 and is left to an
    // alignment of 4, which rounds 15 up to 16 by itself.
    m_rowLength = bytes > 0 && stride != image.GetWidth() * bytes && stride % bytes == 0;
    if (m_alignment) {
      glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_savedAlignment);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    if (m_rowLength) {
      glGetIntegerv(GL_UNPACK_ROW_LENGTH, &m_savedRowLength);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / bytes);
    }
  }
  ~UnpackScope() {
    // Only the settings that were changed are put back, since the saved values of the others were
    // never queried.
    if (m_alignment) glPixelStorei(GL_UNPACK_ALIGNMENT, m_savedAlignment);
    if (m_rowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH, m_savedRowLength);
  }
  UnpackScope(const UnpackScope&) = delete;
  UnpackScope& operator=(const UnpackScope&) = delete;

 private:
  bool m_alignment = false;
  bool m_rowLength = false;
  GLint m_savedAlignment = 4;
  GLint m_savedRowLength = 0;
};

}  // namespace

// The caller owns the returned id and frees it with DeleteGLTextureId; 0 means that no texture was
// made.
uint32_t CreateGLTexture(const imageutils::ImageRep* image, bool mipmap, bool linear, bool repeat) {
  if (image == nullptr || !image->IsValid()) return 0;
  std::unique_ptr<imageutils::ImageRep> fitted;
  const imageutils::ImageRep* upload = image;
  if (NeedsTextureResize(image)) {
    // Resizing works on a copy, so the caller's image keeps its size.
    fitted = std::make_unique<imageutils::ImageRep>();
    if (!fitted->Assign(*image)) return 0;
    ResizeImageToTextureLimits(fitted.get());
    upload = fitted.get();
  }

  // Built before the new texture is bound, so that it saves the caller's binding.
  BindingRestorer restorer;
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint magnification = linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magnification);
  // The minification filter must be set even without mipmaps: GL's default one expects a full
  // mipmap chain and would leave a single-level texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmap ? GL_LINEAR_MIPMAP_LINEAR : magnification);
  const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);

  // Has to live until the upload below has read the rows.
  UnpackScope unpack(*upload);
  const auto internalFormat = static_cast<GLint>(GetGLInternalFormat(*upload));
  const auto format = static_cast<GLenum>(GetGLPixelFormat(*upload));
  if (mipmap) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, internalFormat, upload->GetWidth(), upload->GetHeight(), format,
                      GL_UNSIGNED_BYTE, upload->GetData());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, upload->GetWidth(), upload->GetHeight(), 0, format,
                 GL_UNSIGNED_BYTE, upload->GetData());
  }
  return texture;
}

void DeleteGLTextureId(uint32_t texture) {
  const auto name = static_cast<GLuint>(texture);
  glDeleteTextures(1, &name);
}

}  // namespace kestor::gl
