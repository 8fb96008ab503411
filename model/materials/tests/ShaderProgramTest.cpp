/*
 * Checks a shader program wrapper, its uniform holders and the lookup tables for GL types. The
 * table and setter tests create no GL context, while the ShaderProgramGL tests draw into a small
 * framebuffer on a surfaceless EGL context and skip themselves when GL cannot be set up.
 * ColourProgram counts the build hooks and locates its uniforms once linked; a test then sets
 * values, uploads them with the program in use, and reads back uniforms or pixels. Failures and
 * diagnostics are judged by the exact text that GLLogCapture reads from the shared file logger.
 */
#include <GL/glew.h>  // before any gl.h

#include "FileLogger.h"
#include "GLDrawing.h"
#include "GLDrawingTestSupport.h"
#include "ShaderProgram.h"
#include "ShaderUniforms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace shader_program_test {

namespace gl = kestor::gl;
using gl_test::EglContext;
using gl_test::Framebuffer;

// The first two lines of this source are quoted in the diagnostics test, so edits here must be
// repeated there.
const char* const kVertexSource =
    "#version 110\n"
    "attribute vec2 position;\n"
    "uniform mat4 transform;\n"
    "void main() { gl_Position = transform * vec4(position, 0.0, 1.0); }\n";

// Alpha depends on switches[2], so an opaque pixel proves that element 2 of the array arrived. No
// higher element is read, which lets a driver report fewer than six active elements.
const char* const kFragmentSource =
    "#version 110\n"
    "uniform vec3 colour;\n"
    "uniform int switches[6];\n"
    "void main() { gl_FragColor = vec4(colour, switches[2] == 1 ? 1.0 : 0.0); }\n";

// A program whose uniforms are located after linking.
class ColourProgram final : public gl::ShaderProgram {
 public:
  gl::Uniform3f colour;
  gl::UniformMatrix4f transform;
  gl::Uniform1iArray switches;
  int created = 0;
  int linked = 0;
  int built = 0;
  // Kept because GetId() is 0 again after a failed build, while the tests still need the old id to
  // query GL and find its log lines.
  uint32_t createdId = 0;

  // Each holder sends its value if it is pending. The drawing test calls Use() first because GL's
  // plain uniform calls write to the program in use.
  void UploadUniforms() override {
    colour.UploadIfDirty();
    transform.UploadIfDirty();
    switches.UploadIfDirty();
  }

 protected:
  void OnCreated() override {
    ++created;
    createdId = GetId();
  }
  // Linking is what assigns uniform locations, so they cannot be looked up earlier. The size 6
  // must match the array length in kFragmentSource.
  void OnLinked() override {
    ++linked;
    colour.Locate(GetId(), "colour");
    transform.Locate(GetId(), "transform");
    switches.Resize(6);
    switches.Locate(GetId(), "switches");
  }
  void OnBuilt() override { ++built; }
};

// Binary mode keeps line ends as written, since the tests compare "\n" exactly. A file that cannot
// be opened gives an empty string.
std::string ReadFile(const kestor::utils::kestor_ustring& path) {
  std::ifstream file(path.ToUtf8(), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The GL log of one test, read back when the test asks.
class GLLogCapture {
 public:
  // The logger is a shared instance, so messages are captured from here until this object goes.
  // Declare it before the program whose build messages are wanted.
  GLLogCapture() { kestor::utils::CFileLogger::Instance().Start(u"pd-shader-test"); }
  ~GLLogCapture() { kestor::utils::CFileLogger::Instance().Stop(); }
  GLLogCapture(const GLLogCapture&) = delete;
  GLLogCapture& operator=(const GLLogCapture&) = delete;
  // Reads the file while the logger is still running, so messages must have reached the file by
  // the time this is called.
  std::string Text() const { return ReadFile(kestor::utils::CFileLogger::Instance().GetFilePath()); }
};

// GL leaves count at its initial 0 when the id names no program, so 0 means "none attached" just
// for a live program.
int32_t AttachedShaderCount(uint32_t program) {
  GLint count = 0;
  glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
  return count;
}

TEST(ShaderTables, ComponentsAndNames) {
  struct Case {
    uint32_t type;
    gl::ComponentType component;
    int32_t count;  // for 2 values
    const char* name;
  };
  // Counts are components per value times 2: a 2 x 3 matrix has 6 floats, giving 12. Bool and
  // sampler types have no component type and keep the plain count, so GL_BOOL_VEC2 gives 2, not 4.
  // Some types are counted correctly yet have no name.
  const Case cases[] = {
      {GL_FLOAT, gl::ComponentType::Float, 2, "GL_FLOAT"},
      {GL_FLOAT_VEC2, gl::ComponentType::Float, 4, "GL_FLOAT_VEC2"},
      {GL_FLOAT_VEC3, gl::ComponentType::Float, 6, "GL_FLOAT_VEC3"},
      {GL_FLOAT_VEC4, gl::ComponentType::Float, 8, "GL_FLOAT_VEC4"},
      {GL_FLOAT_MAT2, gl::ComponentType::Float, 8, "GL_FLOAT_MAT2"},
      {GL_FLOAT_MAT3, gl::ComponentType::Float, 18, "GL_FLOAT_MAT3"},
      {GL_FLOAT_MAT4, gl::ComponentType::Float, 32, "GL_FLOAT_MAT4"},
      {GL_FLOAT_MAT2x3, gl::ComponentType::Float, 12, "UNKNOWN"},
      {GL_FLOAT_MAT4x2, gl::ComponentType::Float, 16, "UNKNOWN"},
      {GL_FLOAT_MAT3x4, gl::ComponentType::Float, 24, "UNKNOWN"},
      {GL_INT, gl::ComponentType::Int, 2, "GL_INT"},
      {GL_INT_VEC3, gl::ComponentType::Int, 6, "GL_INT_VEC3"},
      {GL_INT_VEC4, gl::ComponentType::Int, 8, "GL_INT_VEC4"},
      {GL_UNSIGNED_INT, gl::ComponentType::Unsigned, 2, "UNKNOWN"},
      {GL_BOOL_VEC2, gl::ComponentType::Unset, 2, "GL_BOOL_VEC2"},
      {GL_SAMPLER_2D, gl::ComponentType::Unset, 2, "GL_SAMPLER_2D"},
      {GL_SAMPLER_CUBE, gl::ComponentType::Unset, 2, "GL_SAMPLER_CUBE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gl::UniformComponents(c.type, 2), (gl::ComponentCount{c.component, c.count})) << c.name;
    EXPECT_STREQ(gl::GLTypeName(c.type), c.name);
  }
  EXPECT_STREQ(gl::ShaderTypeName(GL_VERTEX_SHADER), "GL_VERTEX_SHADER");
  EXPECT_STREQ(gl::ShaderTypeName(GL_FRAGMENT_SHADER), "GL_FRAGMENT_SHADER");
  EXPECT_STREQ(gl::ShaderTypeName(GL_GEOMETRY_SHADER), "UNKNOWN");

  // Matched by location and components, each record once.
  const std::vector<gl::ActiveVariable> a = {{"p", 0, GL_FLOAT_VEC4, 1}, {"q", 1, GL_FLOAT_MAT2, 1}};
  // A vec4 and a 2 x 2 matrix hold the same four floats.
  EXPECT_TRUE(gl::SameAttributeArrangement(a, {{"x", 1, GL_FLOAT_VEC4, 1}, {"y", 0, GL_FLOAT_MAT2, 1}}));
  // Four single floats at location 1 match the 2 x 2 matrix there. The extra record z does no
  // harm: the second list may hold more than the first needs.
  EXPECT_TRUE(gl::SameAttributeArrangement(a, {{"x", 1, GL_FLOAT, 4}, {"y", 0, GL_FLOAT_VEC4, 1}, {"z", 2, GL_INT, 1}}));
  // Fails because nothing stands at location 1 for q.
  EXPECT_FALSE(gl::SameAttributeArrangement(a, {{"x", 0, GL_FLOAT_VEC4, 1}}));
  // Both records of the first list want location 0, and the single match there cannot serve twice.
  EXPECT_FALSE(gl::SameAttributeArrangement({a[0], a[0]}, {{"x", 0, GL_FLOAT_VEC4, 1}, {"y", 1, GL_FLOAT_VEC4, 1}}));
  // Four ints do not stand in for four floats, even at the right location.
  EXPECT_FALSE(gl::SameAttributeArrangement(a, {{"x", 0, GL_INT_VEC4, 1}, {"y", 1, GL_FLOAT_MAT2, 1}}));
}

TEST(ShaderUniforms, SettersMarkOnlyChanges) {
  gl::Uniform1f one;
  // A new uniform starts pending, so its default value is also sent on the first upload.
  EXPECT_TRUE(one.IsDirty());
  EXPECT_TRUE(one.Set(0.0f));  // pending: stored again
  gl::UniformMatrix3f matrix;
  EXPECT_EQ(matrix.Get(), (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  const double values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9.5};
  matrix.Set(values);
  EXPECT_EQ(matrix.Get()[8], 9.5f);
  matrix.Reset();
  EXPECT_EQ(matrix.Get()[8], 1.0f);

  gl::Uniform4fArray groups;
  groups.Resize(3);
  EXPECT_EQ(groups.GetCount(), 3);
  // Three groups of four 4-byte floats: 3 * 4 * 4 = 48.
  EXPECT_EQ(groups.GetByteSize(), 48);
  EXPECT_TRUE(groups.Set(2, 1, 2, 3, 4));
  // With three groups the valid indices are 0 to 2; index 3 is refused and reported by false.
  EXPECT_FALSE(groups.Set(3, 1, 2, 3, 4));
  EXPECT_EQ(groups.Get(2)[3], 4.0f);
  EXPECT_EQ(groups.Get(0)[0], 0.0f);
  EXPECT_EQ(groups.Get(-1), nullptr);
  groups.Resize(1);  // a new, zeroed buffer
  EXPECT_EQ(groups.Get(0)[0], 0.0f);
  EXPECT_EQ(groups.Get(2), nullptr);
}

class ShaderProgramGL : public ::testing::Test {
 protected:
  // The order matters: entry points need a current context, and the framebuffer needs the entry
  // points. A missing context or GL 2.0 skips the test, but an incomplete framebuffer fails it.
  void SetUp() override {
    if (!m_context.IsCurrent()) GTEST_SKIP() << "no surfaceless EGL context could be made current";
    if (!gl::LoadShaderEntryPoints()) GTEST_SKIP() << "the GL 2.0 entry points did not load";
    m_framebuffer = std::make_unique<Framebuffer>(16, 16);
    ASSERT_TRUE(m_framebuffer->IsComplete());
  }
  // GoogleTest also runs this after a skip in SetUp, when m_framebuffer is still empty. Otherwise
  // the framebuffer is freed here while the context still exists.
  void TearDown() override {
    gl::ShaderProgram::UseNoProgram();
    m_framebuffer.reset();
  }

  // Declared first so that it is constructed before the framebuffer and destroyed after it.
  EglContext m_context;
  std::unique_ptr<Framebuffer> m_framebuffer;
};

TEST_F(ShaderProgramGL, BuildsValidatesAndDrawsWithItsUniforms) {
  ColourProgram program;
  // Location 3 is one a linker is unlikely to choose for a lone attribute, so finding it below
  // shows that the binding was made before linking.
  ASSERT_TRUE(program.Build(kVertexSource, kFragmentSource, gl::AttributeBinding{"position", 3})) << program.GetInfoLog();
  EXPECT_TRUE(program.IsLinked());
  EXPECT_EQ(program.created, 1);
  EXPECT_EQ(program.linked, 1);
  EXPECT_EQ(program.built, 1);
  EXPECT_EQ(AttachedShaderCount(program.GetId()), 0);  // released after the build
  EXPECT_EQ(program.GetAttributes(), (std::vector<gl::ActiveVariable>{{"position", 3, GL_FLOAT_VEC2, 1}}));
  EXPECT_TRUE(gl::SameAttributeArrangement(program.GetAttributes(), gl::GetActiveAttributes(program.GetId())));
  EXPECT_TRUE(program.Validate()) << program.GetInfoLog();

  ASSERT_TRUE(program.Use());
  EXPECT_EQ(gl::ShaderProgram::GetCurrentProgram(), program.GetId());
  ASSERT_NE(program.colour.GetLocation(), -1);
  ASSERT_NE(program.switches.GetLocation(), -1);
  EXPECT_TRUE(program.colour.Set(0.0f, 1.0f, 0.0f));
  program.switches.Set(2, 1);
  // Scales x and y by one half. Being diagonal, the matrix reads the same in row and column order.
  const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  program.transform.Set(half);
  program.UploadUniforms();
  EXPECT_FALSE(program.colour.IsDirty());
  // Starts at -1 so that a read that fails cannot pass for an uploaded 0 or 1.
  GLfloat uploaded[3] = {-1, -1, -1};
  glGetUniformfv(program.GetId(), program.colour.GetLocation(), uploaded);
  EXPECT_EQ(uploaded[1], 1.0f);
  EXPECT_EQ(uploaded[0], 0.0f);

  // The same value again is no change; another one is.
  EXPECT_FALSE(program.colour.Set(0.0f, 1.0f, 0.0f));
  EXPECT_FALSE(program.colour.IsDirty());
  EXPECT_TRUE(program.colour.Set(1.0f, 1.0f, 0.0f));
  EXPECT_TRUE(program.colour.IsDirty());
  // Green is what GL already holds, yet this returns true: while a value is pending, Set stores
  // again without comparing against the last upload.
  EXPECT_TRUE(program.colour.Set(0.0f, 1.0f, 0.0f));

  // The clip-plane switches go off in the scope and back on after it.
  {
    // The scope changes the stored switches, so an upload is needed inside it for GL to see them
    // off.
    gl::ClipPlaneDisableScope scope(program.switches);
    program.UploadUniforms();
    GLint third = -1;
    // Element 2 is addressed as the array's base location plus 2.
    glGetUniformiv(program.GetId(), program.switches.GetLocation() + 2, &third);
    EXPECT_EQ(third, 0);
  }
  // Sends the restored switches. Without it switches[2] would still be 0 in GL and the square
  // would be drawn with alpha 0.
  program.UploadUniforms();

  // A square over the middle half of the framebuffer, in the uniform's colour.
  const GLfloat square[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
  glEnableVertexAttribArray(3);
  // No buffer object is used, so GL reads square straight from memory during the draw and the
  // array must live until then.
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, 0, square);
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glDisableVertexAttribArray(3);
  // Corners at -1 and 1 shrink to -0.5 and 0.5, which on 16 pixels covers 4 to 11. Pixel (8, 8)
  // lies inside and (1, 1) outside.
  const auto centre = m_framebuffer->Pixel(8, 8);
  EXPECT_EQ(centre, (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_TRUE(m_framebuffer->IsBlack(1, 1));

  // GL puts off deleting a program that is in use, so it is released here for the glIsProgram
  // check after Destroy() to hold.
  gl::ShaderProgram::UseNoProgram();
  EXPECT_EQ(gl::ShaderProgram::GetCurrentProgram(), 0u);

  // A second build of an existing program compiles nothing.
  const uint32_t id = program.GetId();
  // False here does not mean the program is lost: the id and the earlier build stay as they were.
  EXPECT_FALSE(program.Build(kVertexSource, kFragmentSource, gl::AttributeBinding{"position", 3}));
  EXPECT_EQ(program.created, 1);
  EXPECT_EQ(program.GetId(), id);
  EXPECT_EQ(AttachedShaderCount(id), 0);

  program.Destroy();
  EXPECT_EQ(program.GetId(), 0u);
  EXPECT_FALSE(glIsProgram(id));
  EXPECT_FALSE(program.Use());
}

TEST_F(ShaderProgramGL, AFailedBuildLeavesItsLogAndNoProgram) {
  struct Case {
    const char* what;
    const char* vertex;
    const char* fragment;
    const char* logged;
  };
  // The first case stops at compiling, on an undeclared name. In the second both shaders compile,
  // but the fragment shader reads a varying that the vertex shader never writes, so linking fails.
  const Case cases[] = {
      {"vertex shader does not compile", "#version 110\nvoid main() { gl_Position = nothing; }\n", kFragmentSource,
       "info_log {"},
      {"link fails", kVertexSource,
       "#version 110\nvarying vec3 neverWritten;\nvoid main() { gl_FragColor = vec4(neverWritten, 1.0); }\n",
       "info_log {"},
  };
  for (const Case& c : cases) {
    GLLogCapture log;
    ColourProgram program;
    EXPECT_FALSE(program.Build(c.vertex, c.fragment, gl::AttributeBinding{"position", 3})) << c.what;
    EXPECT_FALSE(program.GetInfoLog().empty()) << c.what;
    EXPECT_EQ(program.GetId(), 0u) << c.what;
    EXPECT_EQ(program.created, 1) << c.what;
    EXPECT_EQ(program.built, 0) << c.what;
    // Shows that the GL object itself was deleted, not merely that the wrapper forgot its id.
    EXPECT_FALSE(glIsProgram(program.createdId)) << c.what;
    const std::string text = log.Text();
    EXPECT_NE(text.find("program_id " + std::to_string(program.createdId) + " info_log {\n" + program.GetInfoLog() + "}\n"),
              std::string::npos)
        << c.what << ": " << text;
  }

  // Bindings the program does not have are logged and passed over; one at another index fails.
  GLLogCapture log;
  ColourProgram program;
  // For a repeated name the later binding replaces the earlier, so position links at 5 and the
  // check of the entry asking for 3 fails.
  EXPECT_FALSE(program.Build(kVertexSource, kFragmentSource,
                             std::vector<gl::AttributeBinding>{{"absent", 1}, {"position", 3}, {"position", 5}}));
  EXPECT_EQ(program.GetId(), 0u);
  const std::string text = log.Text();
  const std::string id = std::to_string(program.createdId);
  EXPECT_NE(text.find("program_id " + id + " attribute absent bound to -1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("program_id " + id + " attribute position expected at 3 but bound to 5\n"), std::string::npos)
      << text;
}

// Goes through the build steps by hand, because Build() releases the shaders and they must still
// be attached to be listed.
TEST_F(ShaderProgramGL, DiagnosticsListShadersAttributesAndUniforms) {
  ColourProgram program;
  ASSERT_TRUE(program.Create());
  ASSERT_TRUE(program.CompileShader(GL_VERTEX_SHADER, kVertexSource)) << program.GetInfoLog();
  ASSERT_TRUE(program.CompileShader(GL_FRAGMENT_SHADER, kFragmentSource)) << program.GetInfoLog();
  // Must come before Link(), since attribute bindings take effect at linking.
  program.BindAttributes({{"position", 2}});
  EXPECT_EQ(gl::GetShaderSource(program.GetId(), GL_VERTEX_SHADER, false), kVertexSource);
  EXPECT_EQ(gl::GetShaderSource(program.GetId(), GL_VERTEX_SHADER, true).substr(0, 21), "    1: #version 110\n ");
  EXPECT_EQ(gl::GetShaderSource(program.GetId(), GL_GEOMETRY_SHADER, true), "");
  EXPECT_FALSE(program.ReleaseShaders());  // not linked yet
  ASSERT_TRUE(program.Link()) << program.GetInfoLog();

  // Started after linking, so this capture covers the three listings and not the build steps.
  GLLogCapture log;
  const std::string id = std::to_string(program.GetId());
  gl::PrintShaders(program.GetId());
  gl::PrintActiveAttributes(program.GetId());
  gl::PrintActiveUniforms(program.GetId());
  const std::string text = log.Text();
  EXPECT_NE(text.find("program_id " + id + " : 2 shaders\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" source (\n    1: #version 110\n    2: attribute vec2 position;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("GL_FRAGMENT_SHADER "), std::string::npos) << text;
  EXPECT_NE(text.find("program_id " + id + " : 1 active attribs\n\tloc 2 name position type GL_FLOAT_VEC2 count 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("program_id " + id + " : 3 active uniforms\n"), std::string::npos) << text;
  EXPECT_NE(text.find("name transform type GL_FLOAT_MAT4 count 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("name switches[0] type GL_INT count "), std::string::npos) << text;  // as far as it is used

  // The same call was refused before linking; now it succeeds and detaches both shaders.
  EXPECT_TRUE(program.ReleaseShaders());
  EXPECT_EQ(AttachedShaderCount(program.GetId()), 0);

  // A uniform the program lacks has location -1 and never uploads.
  gl::Uniform1f missing;
  missing.Locate(program.GetId(), "nothing");
  EXPECT_EQ(missing.GetLocation(), -1);
  missing.Set(2.0f);
  missing.UploadIfDirty();
  // The value stays pending because an upload without a location does not clear the mark.
  EXPECT_TRUE(missing.IsDirty());
}

}  // namespace shader_program_test
