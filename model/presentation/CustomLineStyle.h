/*
 * Declares the dash pattern entity and the small width value it embeds. Callers read through const
 * getters and change through setters that mark the entity changed. Assignment is deleted, so a
 * whole state travels by copy construction, Clone or the exchange in CopyFrom.
 */
#pragma once
// CCustomLineStyle: a named dash pattern of the model that layers refer to: a stipple with a
// length multiplier, a width in pixels and a width multiplier. Only 19000 files carry them.

#include "Entity.h"
#include "LineStipple.h"
#include "UString.h"

#include <cstdint>

// A width held by value. No member function sets m_base on its own, so between widths built from
// pixels equality comes down to an exact comparison of the pixel values.
class CLineWidth {
 public:
  CLineWidth() noexcept = default;
  explicit CLineWidth(double pixels) noexcept : m_pixels(pixels) {}
  CLineWidth(const CLineWidth&) noexcept = default;
  CLineWidth& operator=(const CLineWidth&) noexcept = default;
  virtual ~CLineWidth() = default;

  double GetBase() const noexcept { return m_base; }
  double GetPixels() const noexcept { return m_pixels; }
  void SetPixels(double pixels) noexcept { m_pixels = pixels; }
  bool operator==(const CLineWidth& other) const noexcept {
    return m_base == other.m_base && m_pixels == other.m_pixels;
  }

 private:
  double m_base = 0.0;  // stays 0
  double m_pixels = 0.0;
};

class CCustomLineStyle : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CCustomLineStyle)

 public:
  CCustomLineStyle();
  // These two give a width of one pixel.
  CCustomLineStyle(const kestor::utils::kestor_ustring& name, const CLineStipple& stipple);
  CCustomLineStyle(const kestor::utils::kestor_ustring& name, const CStippleBits& bits);
  CCustomLineStyle(const CCustomLineStyle& other);
  CCustomLineStyle& operator=(const CCustomLineStyle&) = delete;
  ~CCustomLineStyle() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  CEntity* Clone() const override;
  // Exchanges stipple, multipliers, width and name (undo).
  void CopyFrom(CEntity& other) override;
  bool SupportsPersistentId() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override;

  kestor::utils::kestor_ustring GetName() const { return m_name; }
  // Gives a reference into the style, good only while the style lives and showing any later
  // rename; GetName returns a copy that outlasts both.
  const kestor::utils::kestor_ustring& Name() const noexcept { return m_name; }
  void SetName(const kestor::utils::kestor_ustring& name);
  const CLineStipple& GetStipple() const noexcept { return m_stipple; }
  void SetStipple(const CLineStipple& stipple);
  double GetLengthMultiplier() const noexcept { return m_lengthMultiplier; }
  // Ignored unless above 0.
  void SetLengthMultiplier(double value);
  double GetWidthMultiplier() const noexcept { return m_widthMultiplier; }
  // Ignored unless above 0, like the length multiplier.
  void SetWidthMultiplier(double value);
  double GetWidthPixels() const noexcept { return m_width.GetPixels(); }
  const CLineWidth& GetWidth() const noexcept { return m_width; }
  void SetWidthPixels(double value);
  // Takes over only the pixel value of the argument, with the same equality test and change mark
  // as SetWidthPixels.
  void SetWidth(const CLineWidth& width) { SetWidthPixels(width.GetPixels()); }

  bool operator==(const CCustomLineStyle& other) const;

 private:
  CLineStipple m_stipple;
  double m_lengthMultiplier = 1.0;
  // 0 pixels after default construction, 1 after the two constructors that take a name.
  CLineWidth m_width;
  double m_widthMultiplier = 1.0;
  kestor::utils::kestor_ustring m_name;
};
