#pragma once
// An OpenGL 2.0 program object for a host's drawing helper: compile, link, validate, attribute
// binding and diagnostics (to the GL log). Nothing in the library creates one. A current GL
// context is needed; the entry points are loaded on first use.

#include <cstdint>
#include <string>
#include <vector>

namespace kestor::gl {

// A vertex attribute name and the index it is bound to before linking.
struct AttributeBinding {
  std::string name;
  uint32_t index = 0;
};

// An active attribute or uniform of a linked program.
struct ActiveVariable {
  std::string name;
  int32_t location = -1;
  uint32_t type = 0;  // GL type code
  int32_t size = 0;   // array size
  bool operator==(const ActiveVariable&) const = default;
};

enum class ComponentType : int32_t { Unset = 0, Float = 1, Int = 2, Unsigned = 3 };

struct ComponentCount {
  ComponentType type = ComponentType::Unset;
  int32_t count = 0;
  bool operator==(const ComponentCount&) const = default;
};

// The component type and total number of components of n values of a GL type.
ComponentCount UniformComponents(uint32_t glType, int32_t n) noexcept;
// "GL_FLOAT" ... "GL_SAMPLER_CUBE", else "UNKNOWN".
const char* GLTypeName(uint32_t glType) noexcept;
// "GL_VERTEX_SHADER", "GL_FRAGMENT_SHADER", else "UNKNOWN".
const char* ShaderTypeName(uint32_t shaderType) noexcept;

// True once the GL 2.0 entry points are loaded (the first call with a current context loads them).
bool LoadShaderEntryPoints();

// Each binding's location in the linked program, in order: -1 is logged and passed over, another
// index than the binding's is logged and answers false.
bool VerifyAttributeLocations(uint32_t program, const std::vector<AttributeBinding>& bindings);
// Empty unless the id names a program.
std::vector<ActiveVariable> GetActiveAttributes(uint32_t program);
std::vector<ActiveVariable> GetActiveUniforms(uint32_t program);
// Every record of `a` matches a distinct record of `b` with the same location, component type
// and total component count.
bool SameAttributeArrangement(const std::vector<ActiveVariable>& a, const std::vector<ActiveVariable>& b);
// The source of the program's first attached shader of the type, each line prefixed by its
// number ("    1: ") when asked; empty when there is none.
std::string GetShaderSource(uint32_t program, uint32_t shaderType, bool numbered);

// Diagnostics to the GL log; the info log also to the debug print, and only when not empty.
void PrintInfoLog(uint32_t program, const std::string& log);
void PrintActiveAttributes(uint32_t program);
void PrintActiveUniforms(uint32_t program);
void PrintShaders(uint32_t program);

class ShaderProgram {
 public:
  ShaderProgram() = default;
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;
  virtual ~ShaderProgram();

  // A new program object (an existing one is destroyed first); false when GL gives none.
  bool Create();
  // Creates, binds the attributes, compiles both shaders, links and checks the bindings; false
  // when the program already exists or any step fails, and then no program object is left (the
  // info log tells why).
  bool Build(const char* vertexSource, const char* fragmentSource, const std::vector<AttributeBinding>& attributes);
  bool Build(const char* vertexSource, const char* fragmentSource, const AttributeBinding& attribute);
  // Compiles one shader of the type (GL_VERTEX_SHADER, GL_FRAGMENT_SHADER) into the program; on
  // failure its info log becomes the program's log (the shader stays attached).
  bool CompileShader(uint32_t shaderType, const char* source);
  // On success reads the active attributes.
  bool Link();
  bool Validate();
  // Detaches and deletes the shaders of a linked program; false unless linked.
  bool ReleaseShaders();
  // Deletes the program and its shaders.
  void Destroy();
  // False unless linked.
  bool Use() const;
  static void UseNoProgram();
  static uint32_t GetCurrentProgram();
  // Takes effect at the next link.
  void BindAttributes(const std::vector<AttributeBinding>& attributes);

  uint32_t GetId() const noexcept { return m_id; }
  bool IsLinked() const noexcept { return m_linked; }
  const std::string& GetInfoLog() const noexcept { return m_log; }
  const std::vector<ActiveVariable>& GetAttributes() const noexcept { return m_attributes; }

 protected:
  // Right after the program object is created.
  virtual void OnCreated() = 0;
  // Right after a successful link: the place to locate uniforms.
  virtual void OnLinked() = 0;
  // For subclasses to upload their changed uniforms before drawing.
  virtual void UploadUniforms() = 0;
  // After a successful build.
  virtual void OnBuilt() {}

 private:
  void TakeProgramLog();
  void DeleteAttachedShaders();

  uint32_t m_id = 0;
  bool m_linked = false;
  std::string m_log;
  std::vector<ActiveVariable> m_attributes;
};

}  // namespace kestor::gl
