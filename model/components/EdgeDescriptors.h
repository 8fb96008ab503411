#pragma once
// Edge descriptors: a small fixed record per edge index, read through an abstract array, and
// the array that owns them.

#include <cstdint>
#include <memory>

struct EdgeDescriptor {
  int16_t code = 0;
  uint8_t flag = 0;
  int64_t value = 0;
};
static_assert(sizeof(EdgeDescriptor) == 16, "descriptors are 16 bytes");

class EdgeDescriptors {
 public:
  virtual ~EdgeDescriptors() = default;
  // A zero descriptor outside the array.
  virtual EdgeDescriptor Get(int32_t index) const = 0;
  virtual int32_t GetCount() const = 0;
};

class EdgeDescriptorVector final : public EdgeDescriptors {
 public:
  // `count` zero descriptors; none for a count below 1.
  explicit EdgeDescriptorVector(int32_t count = 0);
  explicit EdgeDescriptorVector(const EdgeDescriptors& other);
  EdgeDescriptorVector(const EdgeDescriptorVector& other);
  EdgeDescriptorVector& operator=(const EdgeDescriptors& other);
  EdgeDescriptorVector& operator=(const EdgeDescriptorVector& other);

  EdgeDescriptor Get(int32_t index) const override;
  int32_t GetCount() const override { return m_count; }
  // Stores the descriptor at an index below the count; other indices are ignored.
  void Set(int32_t index, const EdgeDescriptor& descriptor);

 private:
  void CopyFrom(const EdgeDescriptors& other);

  int32_t m_count = 0;
  std::unique_ptr<EdgeDescriptor[]> m_descriptors;
};
