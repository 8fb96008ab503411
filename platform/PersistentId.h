#pragma once
// PersistentId: a 64-bit persistent id as eight bytes, least significant first, with a mask
// byte whose bit i is set exactly when byte i is not 0. The archive packs it as the mask
// followed by the non-zero bytes.

#include <compare>
#include <cstdint>

namespace kestor::mfc {

class PersistentId {
 public:
  constexpr PersistentId() noexcept = default;
  constexpr PersistentId(uint64_t value) noexcept {  // NOLINT: ids and numbers mix freely
    for (int i = 0; i < 8; ++i) m_bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    m_mask = MaskOf(m_bytes);
  }
  // Copies the eight bytes and recomputes the mask from them.
  static constexpr PersistentId FromBytes(const uint8_t (&bytes)[8]) noexcept {
    PersistentId id;
    for (int i = 0; i < 8; ++i) id.m_bytes[i] = bytes[i];
    id.m_mask = MaskOf(id.m_bytes);
    return id;
  }

  constexpr uint64_t GetValue() const noexcept {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(m_bytes[i]) << (8 * i);
    return value;
  }
  constexpr operator uint64_t() const noexcept { return GetValue(); }  // NOLINT
  constexpr uint8_t GetByte(int index) const noexcept { return m_bytes[index]; }
  constexpr uint8_t GetMask() const noexcept { return m_mask; }
  constexpr bool IsZero() const noexcept { return m_mask == 0; }

  friend constexpr bool operator==(const PersistentId& a, const PersistentId& b) noexcept {
    return a.GetValue() == b.GetValue();
  }
  friend constexpr std::strong_ordering operator<=>(const PersistentId& a, const PersistentId& b) noexcept {
    return a.GetValue() <=> b.GetValue();
  }

 private:
  static constexpr uint8_t MaskOf(const uint8_t (&bytes)[8]) noexcept {
    uint8_t mask = 0;
    for (int i = 0; i < 8; ++i) {
      if (bytes[i] != 0) mask = static_cast<uint8_t>(mask | 1u << i);
    }
    return mask;
  }

  uint8_t m_bytes[8] = {};
  uint8_t m_mask = 0;
};

}  // namespace kestor::mfc
