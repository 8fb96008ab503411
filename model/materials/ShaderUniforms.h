#pragma once
// Typed uniform variables of a shader program that upload themselves only when their value
// changed. Locate them after linking; upload while their program is in use.

#include <array>
#include <cstdint>
#include <vector>

namespace kestor::gl {

class TypedProgramVariableBase {
 public:
  TypedProgramVariableBase() = default;
  TypedProgramVariableBase(const TypedProgramVariableBase&) = delete;
  TypedProgramVariableBase& operator=(const TypedProgramVariableBase&) = delete;
  virtual ~TypedProgramVariableBase() = default;

  // Location -1 and dirty, then the location the program gives the name.
  void Locate(uint32_t program, const char* name);
  // Uploads and clears the mark when located and dirty.
  void UploadIfDirty();

  int32_t GetLocation() const noexcept { return m_location; }
  bool IsDirty() const noexcept { return m_dirty; }

 protected:
  virtual int32_t FindLocation(uint32_t program, const char* name) = 0;
  virtual void Upload(int32_t location) = 0;
  // Single values: stores only a changed value (or over a pending one); true when stored.
  template <class T>
  bool StoreIfChanged(T& stored, const T& value) {
    if (!m_dirty && stored == value) return false;
    stored = value;
    m_dirty = true;
    return true;
  }
  void MarkDirty() noexcept { m_dirty = true; }

 private:
  int32_t m_location = -1;
  bool m_dirty = true;
};

class TypedUniformBase : public TypedProgramVariableBase {
 protected:
  int32_t FindLocation(uint32_t program, const char* name) override;
};

class Uniform1f final : public TypedUniformBase {
 public:
  bool Set(float value) { return StoreIfChanged(m_value, value); }
  float Get() const noexcept { return m_value; }

 protected:
  void Upload(int32_t location) override;

 private:
  float m_value = 0.0f;
};

class Uniform1i final : public TypedUniformBase {
 public:
  bool Set(int32_t value) { return StoreIfChanged(m_value, value); }
  int32_t Get() const noexcept { return m_value; }

 protected:
  void Upload(int32_t location) override;

 private:
  int32_t m_value = 0;
};

// N floats uploaded as one vector.
template <int N>
class UniformNf : public TypedUniformBase {
 public:
  bool Set(const std::array<float, N>& value) { return StoreIfChanged(m_value, value); }
  const std::array<float, N>& Get() const noexcept { return m_value; }

 protected:
  void Upload(int32_t location) override;

 private:
  std::array<float, N> m_value{};
};

class Uniform2f final : public UniformNf<2> {
 public:
  using UniformNf<2>::Set;
  bool Set(float x, float y) { return Set({x, y}); }
};
class Uniform3f final : public UniformNf<3> {
 public:
  using UniformNf<3>::Set;
  bool Set(float x, float y, float z) { return Set({x, y, z}); }
};
class Uniform4f final : public UniformNf<4> {
 public:
  using UniformNf<4>::Set;
  bool Set(float x, float y, float z, float w) { return Set({x, y, z, w}); }
};

// A square column-major matrix; every set stores and marks it.
template <int N>
class UniformMatrixNf : public TypedUniformBase {
 public:
  UniformMatrixNf() { Reset(); }
  void Set(const float (&values)[N * N]) {
    for (int i = 0; i < N * N; ++i) m_value[i] = values[i];
    MarkDirty();
  }
  void Set(const double (&values)[N * N]) {
    for (int i = 0; i < N * N; ++i) m_value[i] = static_cast<float>(values[i]);
    MarkDirty();
  }
  // Identity.
  void Reset() {
    for (int i = 0; i < N * N; ++i) m_value[i] = i % (N + 1) == 0 ? 1.0f : 0.0f;
    MarkDirty();
  }
  const std::array<float, N * N>& Get() const noexcept { return m_value; }

 protected:
  void Upload(int32_t location) override;

 private:
  std::array<float, N * N> m_value{};
};

class UniformMatrix3f final : public UniformMatrixNf<3> {};
class UniformMatrix4f final : public UniformMatrixNf<4> {};

// An array of `width` components per element; element setters always store and mark it.
class TypedUniformArrayBase : public TypedUniformBase {
 public:
  // A new zeroed buffer of n elements (none for n below 1).
  virtual void Resize(int32_t n) = 0;
  int32_t GetCount() const noexcept { return m_count; }
  int32_t GetByteSize() const noexcept { return m_byteSize; }

 protected:
  int32_t m_count = 0;
  int32_t m_byteSize = 0;
};

class Uniform1iArray final : public TypedUniformArrayBase {
 public:
  void Resize(int32_t n) override;
  // False out of range.
  bool Set(int32_t index, int32_t value);
  // 0 out of range.
  int32_t Get(int32_t index) const noexcept;

 protected:
  void Upload(int32_t location) override;

 private:
  std::vector<int32_t> m_values;
};

class Uniform4fArray final : public TypedUniformArrayBase {
 public:
  void Resize(int32_t n) override;
  bool Set(int32_t index, float x, float y, float z, float w);
  // The index-th group of four floats; null out of range.
  const float* Get(int32_t index) const noexcept;

 protected:
  void Upload(int32_t location) override;

 private:
  std::vector<float> m_values;
};

}  // namespace kestor::gl
