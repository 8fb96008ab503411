/*
 * Owns descriptors in a heap array and copies them from other EdgeDescriptors through their
 * virtual GetCount and Get.
 */
#include "EdgeDescriptors.h"

EdgeDescriptorVector::EdgeDescriptorVector(int32_t count) {
  if (count <= 0) return;
  m_count = count;
  m_descriptors = std::make_unique<EdgeDescriptor[]>(static_cast<size_t>(count));
}

EdgeDescriptorVector::EdgeDescriptorVector(const EdgeDescriptors& other) { CopyFrom(other); }
EdgeDescriptorVector::EdgeDescriptorVector(const EdgeDescriptorVector& other) : EdgeDescriptors() { CopyFrom(other); }

EdgeDescriptorVector& EdgeDescriptorVector::operator=(const EdgeDescriptors& other) {
  if (&other != this) CopyFrom(other);
  return *this;
}

EdgeDescriptorVector& EdgeDescriptorVector::operator=(const EdgeDescriptorVector& other) {
  // The cast picks the overload taking the base class; without it this operator would call itself
  // without end.
  return operator=(static_cast<const EdgeDescriptors&>(other));
}

// The new array is filled before the old one goes, so a failed allocation leaves this object
// unchanged.
void EdgeDescriptorVector::CopyFrom(const EdgeDescriptors& other) {
  const int32_t count = other.GetCount();
  auto copy = count > 0 ? std::make_unique<EdgeDescriptor[]>(static_cast<size_t>(count)) : nullptr;
  for (int32_t i = 0; i < count; ++i) copy[static_cast<size_t>(i)] = other.Get(i);
  m_descriptors = std::move(copy);
  m_count = count > 0 ? count : 0;
}

EdgeDescriptor EdgeDescriptorVector::Get(int32_t index) const {
  // With no descriptors m_count is 0, so this test also keeps the null array from being read.
  if (index < 0 || index >= m_count) return {};
  return m_descriptors[static_cast<size_t>(index)];
}

void EdgeDescriptorVector::Set(int32_t index, const EdgeDescriptor& descriptor) {
  if (index < 0 || index >= m_count) return;
  m_descriptors[static_cast<size_t>(index)] = descriptor;
}
