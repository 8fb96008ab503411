/*
 * Holds the fonts, colours, line settings and flags of a text style and reads and writes them
 * across several record versions. Font slots change through Exchange, which keeps the reference
 * counts in step; the copy constructor and CopyFrom move bare pointers instead. Default fonts need
 * the model's font manager, so the font getters and EnsureFonts retry the creation while the first
 * font is missing. The value setters mark the entity changed before storing a value that differs.
 */
#include "TextStyle.h"

#include "Archive.h"
#include "FileFormatVersion.h"
#include "FontManager.h"
#include "ModelContext.h"
#include "PdFont.h"
#include "Validity.h"
#include "VersionMap.h"

#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

// Schema 5 matches the highest version Serialize tests for; a new stored field needs a higher
// number and its own load branch.
PD_IMPLEMENT_PERSISTENT_CLASS(CTextStyle, CEntity, kestor::mfc::VersionableSchema(5))

namespace text_style_detail {

// The stored font becomes `font`: the new one gains a reference before the old one loses its.
void Exchange(CPdFont*& slot, CPdFont* font) {
  if (slot == font) return;
  if (font != nullptr) font->AddRef();
  // The slot is updated before the release, so it never points at a font whose reference was
  // already given up.
  CPdFont* old = std::exchange(slot, font);
  if (old != nullptr) old->Release();
}

template <class T>
bool Store(T& field, const T& value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace text_style_detail

namespace tsd = text_style_detail;

CTextStyle::CTextStyle(IFontModel* model) : m_model(model) { SetDefaultFonts(); }

// The copy's m_model stays null, so its SetDefaultFonts does nothing until SetFontModel is called.
CTextStyle::CTextStyle(const CTextStyle& other)
    : CEntity(other),
      m_font(other.m_font),
      m_secondFont(other.m_secondFont),
      m_arrowType(other.m_arrowType),
      m_lineWidth(other.m_lineWidth),
      m_hideWhenEdgeOn(other.m_hideWhenEdgeOn),
      m_leaderType(other.m_leaderType),
      m_optionFlag(other.m_optionFlag),
      m_leaderTextColor(other.m_leaderTextColor),
      m_screenTextColor(other.m_screenTextColor) {}

// Releases no fonts: a copy took no references, so a release here would drop counts that belong to
// another style.
CTextStyle::~CTextStyle() = default;

CModelContext* CTextStyle::GetModel() const { return dynamic_cast<CModelContext*>(m_model); }

CFontManager* CTextStyle::FontManager() const { return m_model != nullptr ? m_model->GetFontManager() : nullptr; }

// --- fonts ---------------------------------------------------------------------------------------

void CTextStyle::SetDefaultFonts() {
  CFontManager* manager = FontManager();
  if (manager == nullptr) return;
  CPdFont* font = manager->FindOrCreateFont(u"Tahoma", false, false, 12, 0, false, 1.0);
  // One font fills both slots and gains a reference for each, so either slot can be replaced on
  // its own.
  tsd::Exchange(m_font, font);
  tsd::Exchange(m_secondFont, font);
}

CPdFont* CTextStyle::GetFont() {
  if (m_font == nullptr) SetDefaultFonts();
  return m_font;
}

CPdFont* CTextStyle::GetSecondFont() {
  // Tests the first font, not the second: a style with a first font but no second returns null
  // here.
  if (m_font == nullptr) SetDefaultFonts();
  return m_secondFont;
}

void CTextStyle::EnsureFonts() {
  if (m_font == nullptr) SetDefaultFonts();
}

void CTextStyle::SetFont(CPdFont* font, bool markChanged) {
  if (font == m_font) return;
  // Marked while the old font is still in place; setting the same font again returns earlier and
  // marks nothing.
  if (markChanged) SetChanged();
  tsd::Exchange(m_font, font);
}

void CTextStyle::SetSecondFont(CPdFont* font, bool markChanged) {
  if (font == m_secondFont) return;
  if (markChanged) SetChanged();
  tsd::Exchange(m_secondFont, font);
}

// --- values --------------------------------------------------------------------------------------

void CTextStyle::SetArrowType(int32_t type) {
  if (type != m_arrowType) SetChanged();
  m_arrowType = type;
}

void CTextStyle::SetLineWidth(int32_t width) {
  if (width != m_lineWidth) SetChanged();
  m_lineWidth = width;
}

void CTextStyle::SetHideWhenEdgeOn(bool hide) {
  if (hide != m_hideWhenEdgeOn) SetChanged();
  m_hideWhenEdgeOn = hide;
}

void CTextStyle::SetLeaderType(int32_t type) {
  if (type != m_leaderType) SetChanged();
  m_leaderType = type;
}

void CTextStyle::SetOptionFlag(bool flag) {
  if (flag != m_optionFlag) SetChanged();
  m_optionFlag = flag;
}

void CTextStyle::SetLeaderTextColor(CColor color) {
  if (color != m_leaderTextColor) SetChanged();
  m_leaderTextColor = color;
}

void CTextStyle::SetScreenTextColor(CColor color) {
  if (color != m_screenTextColor) SetChanged();
  m_screenTextColor = color;
}

// --- entity operations ------------------------------------------------------------------------------

bool CTextStyle::Erase() {
  SetChanged();
  return CEntity::Erase();
}

CEntity* CTextStyle::Clone() const { return new CTextStyle(*this); }

// Exchanges values rather than copying them: `other` leaves with this style's former state.
// Reference counts stay untouched, and each style keeps its own model.
void CTextStyle::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* style = kestor::mfc::DynamicDowncast<CTextStyle>(&other);
  if (style == nullptr) return;
  std::swap(m_font, style->m_font);
  std::swap(m_secondFont, style->m_secondFont);
  std::swap(m_arrowType, style->m_arrowType);
  std::swap(m_lineWidth, style->m_lineWidth);
  std::swap(m_hideWhenEdgeOn, style->m_hideWhenEdgeOn);
  std::swap(m_leaderType, style->m_leaderType);
  std::swap(m_optionFlag, style->m_optionFlag);
  std::swap(m_leaderTextColor, style->m_leaderTextColor);
  std::swap(m_screenTextColor, style->m_screenTextColor);
}

// --- archive -----------------------------------------------------------------------------------------

void CTextStyle::Serialize(CArchive& archive) {
  CEntity::Serialize(archive);
  if (archive.IsStoring()) {
    archive.WriteObject(m_font);
    archive.WriteInt32(static_cast<uint32_t>(m_leaderType)).WriteInt32(static_cast<uint32_t>(m_lineWidth));
    archive.WriteBool(m_hideWhenEdgeOn).WriteInt32(static_cast<uint32_t>(m_arrowType)).WriteBool(m_optionFlag);
    archive.WriteColor(m_leaderTextColor);
    // Older formats get neither field; on loading, the leader colour and the first font fill in
    // for them.
    if (kestor::mfc::IsFileFormatAtLeast6000(kestor::mfc::GetFileFormatVersion())) {
      archive.WriteColor(m_screenTextColor);
      archive.WriteObject(m_secondFont);
    }
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  // Records below version 3 hold no font, so the current one stays and also becomes the second
  // font.
  CPdFont* font = m_font;
  if (version >= 4) {
    archive >> font;
  } else if (version == 3) {
    // The old inline font: bold before italic, unlike the font record.
    kestor_ustring face;
    kestor_ustring ignored;
    int32_t points = 0;
    bool bold = false;
    bool italic = false;
    // The last string is unused but must be read, or the fields after it would start at the wrong
    // place.
    archive.ReadString(face).ReadInt32(points).ReadBool(bold).ReadBool(italic).ReadString(ignored);
    CFontManager* manager = GetActiveFontManager();
    font = manager != nullptr ? manager->FindOrCreateFont(face, italic, bold, points, 0, false, 1.0) : nullptr;
  }
  // Same order as the storing branch, which differs from the order the members are declared in.
  archive.ReadInt32(m_leaderType).ReadInt32(m_lineWidth).ReadBool(m_hideWhenEdgeOn).ReadInt32(m_arrowType);
  archive.ReadBool(m_optionFlag);
  if (version >= 2) {
    archive.ReadColor(m_leaderTextColor);
  } else {
    m_leaderTextColor = CColor::FromRGBA(0, 0, 0, 255);
  }
  CPdFont* secondFont = font;
  if (version >= 5) {
    archive.ReadColor(m_screenTextColor);
    archive >> secondFont;
  } else {
    m_screenTextColor = m_leaderTextColor;
  }
  // Both fonts were read into locals, so the slots and their counts change only after every read
  // is done. A version 3 record ends with one font in both slots, holding two references.
  tsd::Exchange(m_font, font);
  tsd::Exchange(m_secondFont, secondFont);
}

// --- validity -----------------------------------------------------------------------------------------

int32_t CTextStyle::CheckValidity(int32_t mode, ValidityCache* cache) {
  // The style adds no checks of its own: its own part answers kValid, and the base class check is
  // passed along as a callback.
  return RunValidityCheck(
      this, &s_runtimeClass, "CTextStyle", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [] { return static_cast<int32_t>(kValid); });
}

CTextStyle* GetActiveTextStyle() noexcept {
  // An active model that does not implement IFontModel also gives null.
  auto* model = dynamic_cast<IFontModel*>(GetActiveModel());
  return model != nullptr ? model->GetTextStyle() : nullptr;
}
