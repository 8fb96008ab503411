#pragma once
// CComponentCS: a small record of the model's component axes. It lives in memory only: no file
// record, no notification, and nothing but the model creates, resets or deletes it.

#include "BoundingBox3d.h"
#include "Transformation3d.h"

#include <cstdint>

class CComponentCS {
 public:
  // The size the model gives the record and a reset restores.
  static constexpr double kDefaultSize = 1.0 / 15.0;

  // Bounds empty, transformation identity, the fourth flag cleared.
  CComponentCS(int32_t value, bool flag1, bool flag2, bool flag3, double size) noexcept
      : m_value(value), m_flag1(flag1), m_flag2(flag2), m_flag3(flag3), m_size(size) {}
  virtual ~CComponentCS() = default;
  CComponentCS(const CComponentCS&) = delete;
  CComponentCS& operator=(const CComponentCS&) = delete;

  // Back to the values the model builds it with; bounds and transformation stay.
  void Reset() noexcept {
    m_value = 0;
    m_size = kDefaultSize;
    m_flag1 = false;
    m_flag2 = true;
    m_flag3 = false;
    m_flag4 = false;
  }

  int32_t GetValue() const noexcept { return m_value; }
  bool GetFlag1() const noexcept { return m_flag1; }
  bool GetFlag2() const noexcept { return m_flag2; }
  bool GetFlag3() const noexcept { return m_flag3; }
  bool GetFlag4() const noexcept { return m_flag4; }
  double GetSize() const noexcept { return m_size; }
  const kestor::geometry::CBoundingBox3d& GetBounds() const noexcept { return m_bounds; }
  const kestor::geometry::CTransformation3d& GetTransform() const noexcept { return m_transform; }
  void SetValue(int32_t value) noexcept { m_value = value; }
  void SetFlags(bool flag1, bool flag2, bool flag3, bool flag4) noexcept {
    m_flag1 = flag1;
    m_flag2 = flag2;
    m_flag3 = flag3;
    m_flag4 = flag4;
  }
  void SetSize(double size) noexcept { m_size = size; }
  void SetBounds(const kestor::geometry::CBoundingBox3d& bounds) noexcept { m_bounds = bounds; }
  void SetTransform(const kestor::geometry::CTransformation3d& transform) noexcept { m_transform = transform; }

 private:
  int32_t m_value;
  bool m_flag1;
  bool m_flag2;
  bool m_flag3;
  double m_size;
  bool m_flag4 = false;
  kestor::geometry::CBoundingBox3d m_bounds;
  kestor::geometry::CTransformation3d m_transform;
};
