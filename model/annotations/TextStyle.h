#pragma once
// CTextStyle: the model's one text style, holding what texts take from it: a font for leader
// texts and one for screen texts (both counted references), arrow type, leader line width and
// type, two colours and two flags. Its font is also the one that texts without a font of their
// own draw with.

#include "Color.h"
#include "Entity.h"

#include <cstdint>

class CPdFont;
class CFontManager;
class IFontModel;

class CTextStyle : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CTextStyle)

 public:
  using CColor = kestor::utils::CColor;

  // The archive's create function makes a style without a model: it cannot make its default
  // fonts until the model's read gives it one (SetFontModel, then EnsureFonts).
  CTextStyle() = default;
  // Creates the default fonts through the model's font manager.
  explicit CTextStyle(IFontModel* model);
  // Every field but the model; the fonts are shared without references (undo copies).
  CTextStyle(const CTextStyle& other);
  CTextStyle& operator=(const CTextStyle&) = delete;
  ~CTextStyle() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  // The fonts keep their references.
  bool Erase() override;
  CEntity* Clone() const override;
  void CopyFrom(CEntity& other) override;
  CModelContext* GetModel() const override;
  int32_t CheckValidity(int32_t mode, ValidityCache* cache) override;
  int32_t GetClassId() const override { return kClassTextStyle; }

  IFontModel* GetFontModel() const noexcept { return m_model; }
  void SetFontModel(IFontModel* model) noexcept { m_model = model; }

  // Both create the default fonts first when the (first) font is missing.
  CPdFont* GetFont();
  CPdFont* GetSecondFont();
  // The model's pass after reading.
  void EnsureFonts();
  // "Tahoma", 12 points, from the model's font manager, as both fonts; nothing without one.
  void SetDefaultFonts();
  void SetFont(CPdFont* font, bool markChanged);
  void SetSecondFont(CPdFont* font, bool markChanged);
  // The stored pointers, without creating anything.
  CPdFont* PeekFont() const noexcept { return m_font; }
  CPdFont* PeekSecondFont() const noexcept { return m_secondFont; }

  int32_t GetArrowType() const noexcept { return m_arrowType; }
  void SetArrowType(int32_t type);
  int32_t GetLineWidth() const noexcept { return m_lineWidth; }
  void SetLineWidth(int32_t width);
  bool GetHideWhenEdgeOn() const noexcept { return m_hideWhenEdgeOn; }
  void SetHideWhenEdgeOn(bool hide);
  int32_t GetLeaderType() const noexcept { return m_leaderType; }
  void SetLeaderType(int32_t type);
  bool GetOptionFlag() const noexcept { return m_optionFlag; }
  void SetOptionFlag(bool flag);
  CColor GetLeaderTextColor() const noexcept { return m_leaderTextColor; }
  void SetLeaderTextColor(CColor color);
  CColor GetScreenTextColor() const noexcept { return m_screenTextColor; }
  void SetScreenTextColor(CColor color);

 private:
  CFontManager* FontManager() const;

  IFontModel* m_model = nullptr;
  CPdFont* m_font = nullptr;
  CPdFont* m_secondFont = nullptr;
  int32_t m_arrowType = 3;
  int32_t m_lineWidth = 1;
  bool m_hideWhenEdgeOn = false;
  int32_t m_leaderType = 2;
  bool m_optionFlag = true;
  CColor m_leaderTextColor = CColor::FromRGBA(0, 0, 0, 255);
  CColor m_screenTextColor = CColor::FromRGBA(0, 0, 0, 255);
};

// The active model's text style; null without an active model or when it has none.
CTextStyle* GetActiveTextStyle() noexcept;
