/*
 * Builds OpenGL programs from vertex and fragment source, and lists, compares and prints what a
 * program contains. Build is the main path: it creates the program, binds attribute locations,
 * compiles and attaches both shaders, links, checks the locations and then drops the shaders. The
 * steps share m_id, where 0 means no program, m_linked, which Use and ReleaseShaders require, and
 * m_log, which holds the latest failure text. The free functions take a bare program id, so they
 * also work on programs that no ShaderProgram owns. All of it needs a current GL context, with the
 * entry points loaded before the first shader call.
 */
#include "ShaderProgram.h"

#include "DebugOutput.h"
#include "GLLog.h"

#include "GLHeaders.h"

#include <algorithm>
#include <cstdio>

namespace kestor::gl {

namespace shader_program_detail {

// Set only by LoadShaderEntryPoints. It stays false after a failed check, so the next call tries
// again.
bool g_entryPointsLoaded = false;

// Info logs and names come back with their length in bytes, terminator included.
std::string ReadLog(GLint length, const auto& read) {
  // A length of 1 is the terminator alone, so it counts as empty just like 0.
  if (length <= 1) return {};
  std::string text(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  read(length, &written, text.data());
  // GL leaves the terminator out of written, so this trims it: a log "hello" has length 6, written
  // becomes 5 and the string ends up with 5 characters. The clamp keeps the size within the
  // buffer, and a read that fails and writes nothing gives an empty string.
  text.resize(static_cast<size_t>(std::clamp<GLsizei>(written, 0, length)));
  return text;
}

// The two enum names and the uniforms flag must describe the same kind of variable, since the flag
// picks the query functions while the enums give the count and the name buffer size. An id that is
// not a program gives an empty list.
std::vector<ActiveVariable> ActiveVariables(GLuint program, GLenum countName, GLenum lengthName, bool uniforms) {
  std::vector<ActiveVariable> found;
  if (!LoadShaderEntryPoints() || glIsProgram(program) != GL_TRUE) return found;
  GLint count = 0, maxLength = 0;
  glGetProgramiv(program, countName, &count);
  glGetProgramiv(program, lengthName, &maxLength);
  // At least one character, so that GL has a valid buffer even when the reported maximum is 0.
  std::string name(static_cast<size_t>(std::max(maxLength, 1)), '\0');
  for (GLint i = 0; i < count; ++i) {
    GLsizei length = 0;
    GLint size = 0;
    GLenum type = 0;
    if (uniforms) {
      glGetActiveUniform(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &size, &type, name.data());
    } else {
      glGetActiveAttrib(program, static_cast<GLuint>(i), static_cast<GLsizei>(name.size()), &length, &size, &type, name.data());
    }
    ActiveVariable variable;
    variable.name.assign(name.data(), static_cast<size_t>(std::clamp<GLsizei>(length, 0, static_cast<GLsizei>(name.size()))));
    variable.type = type;
    variable.size = size;
    // The loop index and the location are separate numberings, so the location has to be asked for
    // by name. It is -1 for built-in variables such as gl_VertexID.
    variable.location = uniforms ? glGetUniformLocation(program, variable.name.c_str())
                                 : glGetAttribLocation(program, variable.name.c_str());
    found.push_back(std::move(variable));
  }
  return found;
}

// The heading is a format string that must take two integers, the program id and then the number
// of variables.
void PrintVariables(GLuint program, const char16_t* heading, const std::vector<ActiveVariable>& variables) {
  GLLog(heading, static_cast<int32_t>(program), static_cast<int32_t>(variables.size()));
  for (const ActiveVariable& v : variables) {
    GLLog(u"\tloc %d name %S type %S count %d\n", v.location, v.name.c_str(), GLTypeName(v.type), v.size);
  }
}

// Returns a copy of the list, so callers may detach shaders while they walk it.
std::vector<GLuint> AttachedShaders(GLuint program) {
  GLint count = 0;
  glGetProgramiv(program, GL_ATTACHED_SHADERS, &count);
  std::vector<GLuint> shaders(static_cast<size_t>(std::max(count, 0)));
  GLsizei written = 0;
  if (!shaders.empty()) glGetAttachedShaders(program, count, &written, shaders.data());
  shaders.resize(static_cast<size_t>(std::clamp<GLsizei>(written, 0, count)));
  return shaders;
}

}  // namespace shader_program_detail

namespace spd = shader_program_detail;

// Flattens a GL type and its array size n into a scalar type and a count: a vec3 array of 4 gives
// 12 floats, a mat4 array of 2 gives 32. Types without a case, samplers and booleans among them,
// come back as Unset with n unmultiplied.
ComponentCount UniformComponents(uint32_t glType, int32_t n) noexcept {
  switch (glType) {
    case GL_FLOAT: return {ComponentType::Float, n};
    case GL_FLOAT_VEC2: return {ComponentType::Float, 2 * n};
    case GL_FLOAT_VEC3: return {ComponentType::Float, 3 * n};
    case GL_FLOAT_VEC4:
    case GL_FLOAT_MAT2: return {ComponentType::Float, 4 * n};
    case GL_FLOAT_MAT3: return {ComponentType::Float, 9 * n};
    case GL_FLOAT_MAT4: return {ComponentType::Float, 16 * n};
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT3x2: return {ComponentType::Float, 6 * n};
    case GL_FLOAT_MAT2x4:
    case GL_FLOAT_MAT4x2: return {ComponentType::Float, 8 * n};
    case GL_FLOAT_MAT3x4:
    case GL_FLOAT_MAT4x3: return {ComponentType::Float, 12 * n};
    case GL_INT: return {ComponentType::Int, n};
    case GL_INT_VEC2: return {ComponentType::Int, 2 * n};
    case GL_INT_VEC3: return {ComponentType::Int, 3 * n};
    case GL_INT_VEC4: return {ComponentType::Int, 4 * n};
    case GL_UNSIGNED_INT: return {ComponentType::Unsigned, n};
    default: return {ComponentType::Unset, n};
  }
}

const char* GLTypeName(uint32_t glType) noexcept {
  switch (glType) {
    case GL_FLOAT: return "GL_FLOAT";
    case GL_FLOAT_VEC2: return "GL_FLOAT_VEC2";
    case GL_FLOAT_VEC3: return "GL_FLOAT_VEC3";
    case GL_FLOAT_VEC4: return "GL_FLOAT_VEC4";
    case GL_INT: return "GL_INT";
    case GL_INT_VEC2: return "GL_INT_VEC2";
    case GL_INT_VEC3: return "GL_INT_VEC3";
    case GL_INT_VEC4: return "GL_INT_VEC4";
    case GL_BOOL: return "GL_BOOL";
    case GL_BOOL_VEC2: return "GL_BOOL_VEC2";
    case GL_BOOL_VEC3: return "GL_BOOL_VEC3";
    case GL_BOOL_VEC4: return "GL_BOOL_VEC4";
    case GL_FLOAT_MAT2: return "GL_FLOAT_MAT2";
    case GL_FLOAT_MAT3: return "GL_FLOAT_MAT3";
    case GL_FLOAT_MAT4: return "GL_FLOAT_MAT4";
    case GL_SAMPLER_2D: return "GL_SAMPLER_2D";
    case GL_SAMPLER_CUBE: return "GL_SAMPLER_CUBE";
    default: return "UNKNOWN";
  }
}

const char* ShaderTypeName(uint32_t shaderType) noexcept {
  switch (shaderType) {
    case GL_VERTEX_SHADER: return "GL_VERTEX_SHADER";
    case GL_FRAGMENT_SHADER: return "GL_FRAGMENT_SHADER";
    default: return "UNKNOWN";
  }
}

// Needs a current context, because glewInit resolves the functions through it. Success is
// remembered, so later calls cost one test.
bool LoadShaderEntryPoints() {
  if (spd::g_entryPointsLoaded) return true;
  // On the surfaceless EGL platform glewInit reports the missing X display (4) after it has
  // loaded the core entry points, so its answer is not what decides.
  if (glCreateProgram == nullptr) glewInit();
  // The pointers themselves decide. One missing function makes the whole set count as not loaded,
  // which lets the callers use any of them after a single check.
  spd::g_entryPointsLoaded =
      glCreateProgram != nullptr && glDeleteProgram != nullptr && glIsProgram != nullptr && glCreateShader != nullptr &&
      glDeleteShader != nullptr && glAttachShader != nullptr && glDetachShader != nullptr &&
      glShaderSource != nullptr && glCompileShader != nullptr && glGetShaderiv != nullptr &&
      glGetShaderInfoLog != nullptr && glGetShaderSource != nullptr && glLinkProgram != nullptr &&
      glValidateProgram != nullptr && glGetProgramiv != nullptr && glGetProgramInfoLog != nullptr &&
      glUseProgram != nullptr && glBindAttribLocation != nullptr && glGetAttribLocation != nullptr &&
      glGetActiveAttrib != nullptr && glGetActiveUniform != nullptr && glGetUniformLocation != nullptr &&
      glGetAttachedShaders != nullptr && glUniform1fv != nullptr && glUniform1iv != nullptr &&
      glUniform2fv != nullptr && glUniform3fv != nullptr && glUniform4fv != nullptr &&
      glUniformMatrix3fv != nullptr && glUniformMatrix4fv != nullptr;
  return spd::g_entryPointsLoaded;
}

// Only meaningful after a link, when locations are final. Differences are reported through GLLog
// and do not reach a program's m_log.
bool VerifyAttributeLocations(uint32_t program, const std::vector<AttributeBinding>& bindings) {
  if (!LoadShaderEntryPoints()) return false;
  for (const AttributeBinding& binding : bindings) {
    const GLint location = glGetAttribLocation(program, binding.name.c_str());
    // The linker drops attributes that the shader does not use, and they then have no location.
    // That is logged but tolerated; only an attribute that landed on another index fails the
    // check.
    if (location == -1) {
      GLLog(u"program_id %d attribute %S bound to -1\n", static_cast<int32_t>(program), binding.name.c_str());
      continue;
    }
    if (location != static_cast<GLint>(binding.index)) {
      GLLog(u"program_id %d attribute %S expected at %d but bound to %d\n", static_cast<int32_t>(program),
            binding.name.c_str(), static_cast<int32_t>(binding.index), static_cast<int32_t>(location));
      return false;
    }
  }
  return true;
}

std::vector<ActiveVariable> GetActiveAttributes(uint32_t program) {
  return spd::ActiveVariables(program, GL_ACTIVE_ATTRIBUTES, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, false);
}

std::vector<ActiveVariable> GetActiveUniforms(uint32_t program) {
  return spd::ActiveVariables(program, GL_ACTIVE_UNIFORMS, GL_ACTIVE_UNIFORM_MAX_LENGTH, true);
}

// Pairs records by location and flattened components, ignoring names and order. Since
// UniformComponents is what gets compared, a vec4 and a mat2 at the same location match, both
// being four floats.
bool SameAttributeArrangement(const std::vector<ActiveVariable>& a, const std::vector<ActiveVariable>& b) {
  // Attribute lists hold a handful of records.
  std::vector<bool> taken(b.size(), false);
  for (const ActiveVariable& record : a) {
    const ComponentCount components = UniformComponents(record.type, record.size);
    bool matched = false;
    for (size_t i = 0; i < b.size() && !matched; ++i) {
      // A record of b serves one partner only. Without this, several records sharing a location,
      // such as built-ins at -1, could all match the same one.
      if (taken[i] || b[i].location != record.location) continue;
      if (UniformComponents(b[i].type, b[i].size) != components) continue;
      taken[i] = true;
      matched = true;
    }
    if (!matched) return false;
  }
  return true;
}

// Returns the source of the first attached shader of the type, or an empty string when there is
// none, as after ReleaseShaders has detached them.
std::string GetShaderSource(uint32_t program, uint32_t shaderType, bool numbered) {
  if (!LoadShaderEntryPoints() || glIsProgram(program) != GL_TRUE) return {};
  for (const GLuint shader : spd::AttachedShaders(program)) {
    GLint type = 0;
    glGetShaderiv(shader, GL_SHADER_TYPE, &type);
    if (static_cast<uint32_t>(type) != shaderType) continue;
    GLint length = 0;
    glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &length);
    const std::string source = spd::ReadLog(length, [shader](GLint size, GLsizei* written, char* text) {
      glGetShaderSource(shader, size, written, text);
    });
    if (!numbered) return source;
    std::string result;
    size_t start = 0;
    for (int32_t line = 1; start < source.size(); ++line) {
      size_t end = source.find('\n', start);
      // The end includes the newline, so each piece carries its own line break. For "a\nb" the
      // pieces are 0 to 2 and 2 to 3, numbered 1 and 2; a final newline does not start another
      // numbered line.
      end = end == std::string::npos ? source.size() : end + 1;
      char prefix[24];
      std::snprintf(prefix, sizeof prefix, "%5d: ", line);
      result += prefix;
      result.append(source, start, end - start);
      start = end;
    }
    return result;
  }
  return {};
}

void PrintInfoLog(uint32_t program, const std::string& log) {
  if (log.empty()) return;
  GLLog(u"program_id %d info_log {\n%S}\n", static_cast<int32_t>(program), log.c_str());
  utils::DebugPrint(u"program_id %d info_log {\n%S}\n", static_cast<int32_t>(program), log.c_str());
}

void PrintActiveAttributes(uint32_t program) {
  spd::PrintVariables(program, u"program_id %d : %d active attribs\n", GetActiveAttributes(program));
}

void PrintActiveUniforms(uint32_t program) {
  spd::PrintVariables(program, u"program_id %d : %d active uniforms\n", GetActiveUniforms(program));
}

void PrintShaders(uint32_t program) {
  if (!LoadShaderEntryPoints() || glIsProgram(program) != GL_TRUE) return;
  const std::vector<GLuint> shaders = spd::AttachedShaders(program);
  GLLog(u"program_id %d : %d shaders\n", static_cast<int32_t>(program), static_cast<int32_t>(shaders.size()));
  for (const GLuint shader : shaders) {
    GLint type = 0;
    glGetShaderiv(shader, GL_SHADER_TYPE, &type);
    GLLog(u"%S %d source (\n", ShaderTypeName(static_cast<uint32_t>(type)), static_cast<int32_t>(shader));
    // Attached shaders of one type after the first print the first one's source.
    GLLog(u"%S", GetShaderSource(program, static_cast<uint32_t>(type), true).c_str());
    GLLog(u")\n");
  }
}

// --- the program ---------------------------------------------------------------------------------

ShaderProgram::~ShaderProgram() { Destroy(); }

// Any program already held is destroyed first, so its id is not leaked. OnCreated runs only once
// m_id is valid.
bool ShaderProgram::Create() {
  if (m_id != 0) Destroy();
  if (!LoadShaderEntryPoints()) return false;
  m_id = glCreateProgram();
  m_linked = false;
  m_log.clear();
  if (m_id == 0) return false;
  OnCreated();
  return true;
}

// Refuses to replace a live program: call Destroy first to rebuild. An id that GL no longer
// recognises does not block it, as Create discards that one.
bool ShaderProgram::Build(const char* vertexSource, const char* fragmentSource,
                          const std::vector<AttributeBinding>& attributes) {
  if (!LoadShaderEntryPoints()) return false;
  if (m_id != 0 && glIsProgram(m_id) == GL_TRUE) return false;
  if (!Create()) return false;
  // Must come before Link, because GL applies attribute bindings only when the program is linked.
  BindAttributes(attributes);
  if (!CompileShader(GL_VERTEX_SHADER, vertexSource) || !CompileShader(GL_FRAGMENT_SHADER, fragmentSource) ||
      !Link() || !VerifyAttributeLocations(m_id, attributes)) {
    // No half-made program stays behind; the log says what failed.
    std::string log = std::move(m_log);
    // Destroy clears m_log, hence the text is moved out before it and put back after.
    Destroy();
    m_log = std::move(log);
    return false;
  }
  // Runs before ReleaseShaders, so the shaders are still attached during this call.
  OnBuilt();
  ReleaseShaders();
  return true;
}

bool ShaderProgram::Build(const char* vertexSource, const char* fragmentSource, const AttributeBinding& attribute) {
  return Build(vertexSource, fragmentSource, std::vector<AttributeBinding>{attribute});
}

bool ShaderProgram::CompileShader(uint32_t shaderType, const char* source) {
  m_log.clear();
  if (m_id == 0 || source == nullptr) return false;
  const GLuint shader = glCreateShader(shaderType);
  if (shader == 0) return false;
  // Attached before compiling, so that a shader that fails to compile is still found and deleted
  // by DeleteAttachedShaders.
  glAttachShader(m_id, shader);
  // The null length array tells GL to read the source up to its terminating zero.
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return true;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  m_log = spd::ReadLog(length, [shader](GLint size, GLsizei* written, char* text) {
    glGetShaderInfoLog(shader, size, written, text);
  });
  PrintInfoLog(m_id, m_log);
  return false;
}

// Shared by Link and Validate after a failure; it replaces whatever m_log held.
void ShaderProgram::TakeProgramLog() {
  GLint length = 0;
  glGetProgramiv(m_id, GL_INFO_LOG_LENGTH, &length);
  m_log = spd::ReadLog(length, [this](GLint size, GLsizei* written, char* text) {
    glGetProgramInfoLog(m_id, size, written, text);
  });
  PrintInfoLog(m_id, m_log);
}

bool ShaderProgram::Link() {
  m_log.clear();
  m_attributes.clear();
  if (m_id == 0) return false;
  glLinkProgram(m_id);
  GLint status = 0;
  glGetProgramiv(m_id, GL_LINK_STATUS, &status);
  m_linked = status == GL_TRUE;
  if (!m_linked) {
    TakeProgramLog();
    return false;
  }
  // At this point m_linked is already true but m_attributes is still empty; it is filled on the
  // next step.
  OnLinked();
  m_attributes = GetActiveAttributes(m_id);
  return true;
}

// GL judges the program against the current state, such as the bound textures, so the answer holds
// only for the moment of the call. Success leaves m_log as it was.
bool ShaderProgram::Validate() {
  if (m_id == 0) return false;
  glValidateProgram(m_id);
  GLint status = 0;
  glGetProgramiv(m_id, GL_VALIDATE_STATUS, &status);
  if (status == GL_TRUE) return true;
  TakeProgramLog();
  return false;
}

// Both callers make sure that m_id is not 0. Detaching matters because GL keeps a deleted shader
// alive while it is attached to a program.
void ShaderProgram::DeleteAttachedShaders() {
  for (const GLuint shader : spd::AttachedShaders(m_id)) {
    glDetachShader(m_id, shader);
    glDeleteShader(shader);
  }
}

// A linked program keeps its executable without the shaders. Before a successful link they are
// still needed, so the call refuses.
bool ShaderProgram::ReleaseShaders() {
  if (!m_linked) return false;
  DeleteAttachedShaders();
  m_log.clear();
  return true;
}

// May be repeated, since id 0 skips the GL calls. If the program is in use, GL postpones the
// actual deletion until it no longer is.
void ShaderProgram::Destroy() {
  if (m_id != 0) {
    // Also the shaders of a program that never linked, which ReleaseShaders keeps.
    DeleteAttachedShaders();
    glDeleteProgram(m_id);
  }
  m_id = 0;
  m_linked = false;
  m_log.clear();
  m_attributes.clear();
}

// On refusal the program that was current before stays current.
bool ShaderProgram::Use() const {
  if (!m_linked) return false;
  glUseProgram(m_id);
  return true;
}

void ShaderProgram::UseNoProgram() {
  if (LoadShaderEntryPoints()) glUseProgram(0);
}

uint32_t ShaderProgram::GetCurrentProgram() {
  GLint program = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  return static_cast<uint32_t>(program);
}

void ShaderProgram::BindAttributes(const std::vector<AttributeBinding>& attributes) {
  if (m_id == 0) return;
  for (const AttributeBinding& binding : attributes) glBindAttribLocation(m_id, binding.index, binding.name.c_str());
  // New bindings have no effect until the next link, so Use refuses the program until Link has run
  // again.
  m_linked = false;
}

}  // namespace kestor::gl
