#pragma once
// CDimensionStyle: the model's one dimension style, holding the defaults and display rules of
// its dimensions: the font (a counted reference, "Arial" 12 points made on first use), text and
// arrow settings, extension lines, highlighting of dimensions not attached to the model, hiding
// of dimensions seen edge-on or too small, colours and the text position.

#include "Color.h"
#include "Entity.h"

#include <cstdint>

class CPdFont;
class IFontModel;

class CDimensionStyle : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CDimensionStyle)

 public:
  using CColor = kestor::utils::CColor;

  // The archive's create function makes a style without a model: its font then comes from the
  // active model's font manager.
  CDimensionStyle() = default;
  explicit CDimensionStyle(IFontModel* model) : m_model(model) {}
  // Every field; the font is shared without a reference (undo copies).
  CDimensionStyle(const CDimensionStyle& other);
  CDimensionStyle& operator=(const CDimensionStyle&) = delete;
  ~CDimensionStyle() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  bool Erase() override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  CModelContext* GetModel() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassDimensionStyle; }

  IFontModel* GetFontModel() const noexcept { return m_model; }
  void SetFontModel(IFontModel* model) noexcept { m_model = model; }

  // "Arial", 12 points, from the model's (else the active model's) font manager on first use;
  // null without one.
  CPdFont* GetFont();
  CPdFont* PeekFont() const noexcept { return m_font; }
  // References moved; the active model's root component drops its display caches.
  void SetFont(CPdFont* font, bool markChanged);

  bool GetText3D() const noexcept { return m_text3D; }
  void SetText3D(bool on);
  bool GetTextFollowsView() const noexcept { return m_textFollowsView; }
  void SetTextFollowsView(bool on);
  int32_t GetExtensionLineOffset() const noexcept { return m_extensionLineOffset; }
  void SetExtensionLineOffset(int32_t pixels);
  int32_t GetExtensionLineOvershoot() const noexcept { return m_extensionLineOvershoot; }
  void SetExtensionLineOvershoot(int32_t pixels);
  int32_t GetLineWeight() const noexcept { return m_lineWeight; }
  void SetLineWeight(int32_t weight);
  int32_t GetArrowType() const noexcept { return m_arrowType; }
  void SetArrowType(int32_t type);
  int32_t GetArrowSize() const noexcept { return m_arrowSize; }
  void SetArrowSize(int32_t size);
  bool GetHighlightNonAssociative() const noexcept { return m_highlightNonAssociative; }
  void SetHighlightNonAssociative(bool on);
  // The colour setters mark the style changed always.
  CColor GetHighlightColor() const noexcept { return m_highlightColor; }
  void SetHighlightColor(CColor color);
  bool GetShowRadialPrefix() const noexcept { return m_showRadialPrefix; }
  void SetShowRadialPrefix(bool on);
  bool GetHideOutOfPlane() const noexcept { return m_hideOutOfPlane; }
  void SetHideOutOfPlane(bool on);
  double GetHideOutOfPlaneValue() const noexcept { return m_hideOutOfPlaneValue; }
  // Kept within 0.001 (for negative values) and 0.999.
  void SetHideOutOfPlaneValue(double value);
  bool GetHideSmall() const noexcept { return m_hideSmall; }
  void SetHideSmall(bool on);
  double GetHideSmallValue() const noexcept { return m_hideSmallValue; }
  void SetHideSmallValue(double pixels);
  CColor GetColor() const noexcept { return m_color; }
  void SetColor(CColor color);
  CColor GetTextColor() const noexcept { return m_textColor; }
  void SetTextColor(CColor color);
  int32_t GetTextPosition() const noexcept { return m_textPosition; }
  void SetTextPosition(int32_t position);

 private:
  // The font becomes `font`: the new one gains a reference before the old one loses its.
  void ExchangeFont(CPdFont* font);

  IFontModel* m_model = nullptr;
  CPdFont* m_font = nullptr;
  bool m_text3D = false;
  bool m_textFollowsView = true;
  int32_t m_extensionLineOffset = 5;
  int32_t m_extensionLineOvershoot = 10;
  int32_t m_lineWeight = 1;
  int32_t m_arrowType = 3;
  int32_t m_arrowSize = 10;
  bool m_highlightNonAssociative = false;
  CColor m_highlightColor = CColor::FromRGBA(255, 0, 0, 255);
  bool m_showRadialPrefix = true;
  bool m_hideOutOfPlane = false;
  double m_hideOutOfPlaneValue = 0.6;
  bool m_hideSmall = false;
  double m_hideSmallValue = 10.0;
  CColor m_color = CColor::FromRGBA(64, 64, 64, 255);
  CColor m_textColor;
  int32_t m_textPosition = 1;
};
