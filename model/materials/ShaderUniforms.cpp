/*
 * Keeps program variables in step with GL by sending a value only when it is both located and
 * marked dirty. Setters store the value and mark it, Locate asks the program for the location, and
 * UploadIfDirty then calls the type's Upload, which picks the matching glUniform call. Those calls
 * write to the program in use, so the variable's own program has to be current when the upload
 * runs.
 */
#include "ShaderUniforms.h"

#include "ShaderProgram.h"

#include "GLHeaders.h"

namespace kestor::gl {

void TypedProgramVariableBase::Locate(uint32_t program, const char* name) {
  m_location = -1;
  // Linking resets a program's uniforms to zero, so the value kept here must be sent again after
  // each lookup even if it has not changed.
  m_dirty = true;
  m_location = FindLocation(program, name);
}

void TypedProgramVariableBase::UploadIfDirty() {
  // An unlocated variable stays dirty, so a value set before Locate still goes out afterwards.
  if (m_location == -1 || !m_dirty) return;
  Upload(m_location);
  m_dirty = false;
}

int32_t TypedUniformBase::FindLocation(uint32_t program, const char* name) {
  if (name == nullptr || !LoadShaderEntryPoints()) return -1;
  return glGetUniformLocation(program, name);
}

void Uniform1f::Upload(int32_t location) { glUniform1fv(location, 1, &m_value); }

void Uniform1i::Upload(int32_t location) { glUniform1iv(location, 1, &m_value); }

template <int N>
void UniformNf<N>::Upload(int32_t location) {
  if constexpr (N == 2) glUniform2fv(location, 1, m_value.data());
  if constexpr (N == 3) glUniform3fv(location, 1, m_value.data());
  if constexpr (N == 4) glUniform4fv(location, 1, m_value.data());
}
// The template bodies are not in the header, so a size used elsewhere needs its instantiation here
// to link.
template class UniformNf<2>;
template class UniformNf<3>;
template class UniformNf<4>;

template <int N>
void UniformMatrixNf<N>::Upload(int32_t location) {
  if constexpr (N == 3) glUniformMatrix3fv(location, 1, GL_FALSE, m_value.data());
  if constexpr (N == 4) glUniformMatrix4fv(location, 1, GL_FALSE, m_value.data());
}
template class UniformMatrixNf<3>;
template class UniformMatrixNf<4>;

void Uniform1iArray::Resize(int32_t n) {
  m_count = n > 0 ? n : 0;
  m_byteSize = m_count * static_cast<int32_t>(sizeof(int32_t));
  m_values.assign(static_cast<size_t>(m_count), 0);
  MarkDirty();
}

bool Uniform1iArray::Set(int32_t index, int32_t value) {
  if (index < 0 || index >= m_count) return false;
  m_values[static_cast<size_t>(index)] = value;
  MarkDirty();
  return true;
}

int32_t Uniform1iArray::Get(int32_t index) const noexcept {
  return index < 0 || index >= m_count ? 0 : m_values[static_cast<size_t>(index)];
}

void Uniform1iArray::Upload(int32_t location) {
  if (m_count > 0) glUniform1iv(location, m_count, m_values.data());
}

void Uniform4fArray::Resize(int32_t n) {
  m_count = n > 0 ? n : 0;
  // Two elements give 8 floats and 32 bytes; earlier values are lost and pointers from Get no
  // longer hold.
  m_byteSize = m_count * 4 * static_cast<int32_t>(sizeof(float));
  m_values.assign(static_cast<size_t>(m_count) * 4, 0.0f);
  MarkDirty();
}

bool Uniform4fArray::Set(int32_t index, float x, float y, float z, float w) {
  if (index < 0 || index >= m_count) return false;
  float* group = m_values.data() + static_cast<ptrdiff_t>(index) * 4;
  group[0] = x;
  group[1] = y;
  group[2] = z;
  group[3] = w;
  MarkDirty();
  return true;
}

const float* Uniform4fArray::Get(int32_t index) const noexcept {
  return index < 0 || index >= m_count ? nullptr : m_values.data() + static_cast<ptrdiff_t>(index) * 4;
}

void Uniform4fArray::Upload(int32_t location) {
  // The count is in groups of four, not in floats.
  if (m_count > 0) glUniform4fv(location, m_count, m_values.data());
}

}  // namespace kestor::gl
