/*
 * Holds the look shared by dimensions: font, text and line settings, arrows, colours and the
 * limits for hiding. Most setters go through StoreMarked, so setting an equal value does not mark
 * the style as changed. The font is reference counted and is replaced through ExchangeFont;
 * SetFont and loading then drop the root component's drawing cache, so that nothing drawn with the
 * old font stays. Serialize reads older files by version, and CheckValidity puts values that are
 * out of range back to a default in fix mode.
 */
#include "DimensionStyle.h"

#include "Archive.h"
#include "ComponentBase.h"
#include "FontManager.h"
#include "ModelContext.h"
#include "PdFont.h"
#include "Validity.h"
#include "VersionMap.h"

#include <cmath>
#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::CColor;

// Each schema step added fields that Serialize reads behind a version test: the font at 1, the two
// colours at 2, the overshoot and arrow size at 3, the text position at 4. A new field needs a
// higher number here and a test of its own there.
PD_IMPLEMENT_PERSISTENT_CLASS(CDimensionStyle, CEntity, kestor::mfc::VersionableSchema(4))

namespace dimension_style_detail {

// Stores the value and marks the style changed when it differs.
template <class T>
void StoreMarked(CDimensionStyle& style, T& field, const T& value) {
  // The early return keeps an unchanged value from marking the style, and SetChanged runs before
  // the new value is written.
  if (field == value) return;
  style.SetChanged();
  field = value;
}

// The active model's root component drops what it drew with the old font.
void DropRootDisplayCaches() {
  CModelContext* model = GetActiveModel();
  CComponentBase* root = model != nullptr ? model->GetRootComponent() : nullptr;
  if (root != nullptr) root->ReleaseDrawingCache(nullptr);
}

}  // namespace dimension_style_detail

namespace dsd = dimension_style_detail;

CDimensionStyle::CDimensionStyle(const CDimensionStyle& other)
    : CEntity(other),
      m_model(other.m_model),
      m_font(other.m_font),
      m_text3D(other.m_text3D),
      m_textFollowsView(other.m_textFollowsView),
      m_extensionLineOffset(other.m_extensionLineOffset),
      m_extensionLineOvershoot(other.m_extensionLineOvershoot),
      m_lineWeight(other.m_lineWeight),
      m_arrowType(other.m_arrowType),
      m_arrowSize(other.m_arrowSize),
      m_highlightNonAssociative(other.m_highlightNonAssociative),
      m_highlightColor(other.m_highlightColor),
      m_showRadialPrefix(other.m_showRadialPrefix),
      m_hideOutOfPlane(other.m_hideOutOfPlane),
      m_hideOutOfPlaneValue(other.m_hideOutOfPlaneValue),
      m_hideSmall(other.m_hideSmall),
      m_hideSmallValue(other.m_hideSmallValue),
      m_color(other.m_color),
      m_textColor(other.m_textColor),
      m_textPosition(other.m_textPosition) {}

CDimensionStyle::~CDimensionStyle() = default;

CModelContext* CDimensionStyle::GetModel() const {
  // The style's own model is preferred; the base class answers when m_model is null or is not a
  // CModelContext.
  if (auto* model = dynamic_cast<CModelContext*>(m_model)) return model;
  return CEntity::GetModel();
}

// --- font ------------------------------------------------------------------------------------------

void CDimensionStyle::ExchangeFont(CPdFont* font) {
  // The new font gains its reference before the old one loses its own, so passing the font already
  // held cannot free it in between.
  if (font != nullptr) font->AddRef();
  CPdFont* old = std::exchange(m_font, font);
  if (old != nullptr) old->Release();
}

// Creates the default font at the first request, from the style's own model or else from the
// active font manager. This does not mark the style as changed. The result is null when there is
// no font manager, so callers have to test it.
CPdFont* CDimensionStyle::GetFont() {
  if (m_font != nullptr) return m_font;
  CFontManager* manager = m_model != nullptr ? m_model->GetFontManager() : GetActiveFontManager();
  if (manager == nullptr) return nullptr;
  ExchangeFont(manager->FindOrCreateFont(u"Arial", false, false, 12, 0, false, 1.0));
  return m_font;
}

void CDimensionStyle::SetFont(CPdFont* font, bool markChanged) {
  if (font == m_font) return;
  if (markChanged) SetChanged();
  ExchangeFont(font);
  // Comes after the exchange, so anything drawn again from here on finds the new font.
  dsd::DropRootDisplayCaches();
}

// --- values ----------------------------------------------------------------------------------------

void CDimensionStyle::SetText3D(bool on) { dsd::StoreMarked(*this, m_text3D, on); }
void CDimensionStyle::SetTextFollowsView(bool on) { dsd::StoreMarked(*this, m_textFollowsView, on); }
void CDimensionStyle::SetExtensionLineOffset(int32_t pixels) { dsd::StoreMarked(*this, m_extensionLineOffset, pixels); }
void CDimensionStyle::SetExtensionLineOvershoot(int32_t pixels) {
  dsd::StoreMarked(*this, m_extensionLineOvershoot, pixels);
}
void CDimensionStyle::SetLineWeight(int32_t weight) { dsd::StoreMarked(*this, m_lineWeight, weight); }
// Stored as given; it is CheckValidity that holds the type to 0 through 4.
void CDimensionStyle::SetArrowType(int32_t type) { dsd::StoreMarked(*this, m_arrowType, type); }
void CDimensionStyle::SetArrowSize(int32_t size) { dsd::StoreMarked(*this, m_arrowSize, size); }
void CDimensionStyle::SetHighlightNonAssociative(bool on) { dsd::StoreMarked(*this, m_highlightNonAssociative, on); }
void CDimensionStyle::SetShowRadialPrefix(bool on) { dsd::StoreMarked(*this, m_showRadialPrefix, on); }
void CDimensionStyle::SetHideOutOfPlane(bool on) { dsd::StoreMarked(*this, m_hideOutOfPlane, on); }
void CDimensionStyle::SetHideSmall(bool on) { dsd::StoreMarked(*this, m_hideSmall, on); }
void CDimensionStyle::SetHideSmallValue(double pixels) { dsd::StoreMarked(*this, m_hideSmallValue, pixels); }
void CDimensionStyle::SetTextPosition(int32_t position) { dsd::StoreMarked(*this, m_textPosition, position); }

void CDimensionStyle::SetHideOutOfPlaneValue(double value) {
  // A negative value becomes 0.001 while 0 itself is kept, and the upper limit is 0.999: -0.5
  // gives 0.001, 0 gives 0 and 1 gives 0.999. The clamped value is what gets compared, so setting
  // 1 twice marks the style once.
  if (value < 0.0) value = 0.001;
  if (value > 0.999) value = 0.999;
  dsd::StoreMarked(*this, m_hideOutOfPlaneValue, value);
}

void CDimensionStyle::SetHighlightColor(CColor color) {
  // The colour setters do not compare first, so setting the same colour again still marks the
  // style as changed.
  SetChanged();
  m_highlightColor = color;
}

void CDimensionStyle::SetColor(CColor color) {
  SetChanged();
  m_color = color;
}

void CDimensionStyle::SetTextColor(CColor color) {
  SetChanged();
  m_textColor = color;
}

// --- entity operations -----------------------------------------------------------------------------

bool CDimensionStyle::Erase() {
  SetChanged();
  return CEntity::Erase();
}

CEntity* CDimensionStyle::Clone() const { return new CDimensionStyle(*this); }

void CDimensionStyle::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* style = kestor::mfc::DynamicDowncast<CDimensionStyle>(&other);
  // The base part has been taken over by now even when the other entity is not a style.
  if (style == nullptr) return;
  // Swapping the pointers hands each font reference over with its pointer, so no AddRef or Release
  // is needed. The other style ends up with the old values, and m_model stays where it was.
  std::swap(m_font, style->m_font);
  std::swap(m_text3D, style->m_text3D);
  std::swap(m_textFollowsView, style->m_textFollowsView);
  std::swap(m_extensionLineOffset, style->m_extensionLineOffset);
  std::swap(m_extensionLineOvershoot, style->m_extensionLineOvershoot);
  std::swap(m_lineWeight, style->m_lineWeight);
  std::swap(m_arrowType, style->m_arrowType);
  std::swap(m_arrowSize, style->m_arrowSize);
  std::swap(m_highlightNonAssociative, style->m_highlightNonAssociative);
  std::swap(m_highlightColor, style->m_highlightColor);
  std::swap(m_showRadialPrefix, style->m_showRadialPrefix);
  std::swap(m_hideOutOfPlane, style->m_hideOutOfPlane);
  std::swap(m_hideOutOfPlaneValue, style->m_hideOutOfPlaneValue);
  std::swap(m_hideSmall, style->m_hideSmall);
  std::swap(m_hideSmallValue, style->m_hideSmallValue);
  std::swap(m_color, style->m_color);
  std::swap(m_textColor, style->m_textColor);
  std::swap(m_textPosition, style->m_textPosition);
}

// --- archive ---------------------------------------------------------------------------------------

void CDimensionStyle::Serialize(CArchive& archive) {
  CEntity::Serialize(archive);
  if (archive.IsStoring()) {
    // A placeholder that the loading side reads into reserved and ignores; it has to stay, or
    // every later field would shift.
    archive.WriteInt32(0);
    archive.WriteObject(m_font);
    archive.WriteBool(m_text3D).WriteBool(m_textFollowsView);
    archive.WriteInt32(static_cast<uint32_t>(m_extensionLineOffset));
    archive.WriteInt32(static_cast<uint32_t>(m_extensionLineOvershoot));
    archive.WriteInt32(static_cast<uint32_t>(m_lineWeight)).WriteInt32(static_cast<uint32_t>(m_arrowType));
    archive.WriteInt32(static_cast<uint32_t>(m_arrowSize));
    archive.WriteBool(m_highlightNonAssociative).WriteColor(m_highlightColor).WriteBool(m_showRadialPrefix);
    archive.WriteBool(m_hideOutOfPlane).WriteDouble(m_hideOutOfPlaneValue);
    archive.WriteBool(m_hideSmall).WriteDouble(m_hideSmallValue);
    archive.WriteColor(m_color).WriteColor(m_textColor);
    archive.WriteInt32(static_cast<uint32_t>(m_textPosition));
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  int32_t reserved = 0;
  archive.ReadInt32(reserved);
  // Starts from the current font, so a version 0 file, which has none, leaves it equal to m_font
  // and the exchange below is skipped.
  CPdFont* font = m_font;
  if (version >= 1) archive >> font;
  archive.ReadBool(m_text3D).ReadBool(m_textFollowsView).ReadInt32(m_extensionLineOffset);
  // Fields a file is too old to contain keep the values the style already had.
  if (version >= 3) archive.ReadInt32(m_extensionLineOvershoot);
  // The weight is read in every version to keep the archive position right, even where it is
  // replaced further down.
  archive.ReadInt32(m_lineWeight).ReadInt32(m_arrowType);
  if (version >= 3) archive.ReadInt32(m_arrowSize);
  archive.ReadBool(m_highlightNonAssociative).ReadColor(m_highlightColor).ReadBool(m_showRadialPrefix);
  archive.ReadBool(m_hideOutOfPlane).ReadDouble(m_hideOutOfPlaneValue);
  archive.ReadBool(m_hideSmall).ReadDouble(m_hideSmallValue);
  if (version >= 2) archive.ReadColor(m_color).ReadColor(m_textColor);
  if (version >= 4) archive.ReadInt32(m_textPosition);
  // Older styles stored a weight the lines never had.
  if (version < 3) m_lineWeight = 1;
  // The font was read into a local so that it can be compared here and taken over by ExchangeFont,
  // which keeps the reference counts balanced.
  if (font != m_font) {
    ExchangeFont(font);
    dsd::DropRootDisplayCaches();
  }
  if (m_font != nullptr) m_font->SetCacheKind(0);
}

// --- validity --------------------------------------------------------------------------------------

int32_t CDimensionStyle::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CDimensionStyle", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        int32_t result = kValid;
        const kestor::utils::kestor_ustring name = GetDisplayName();
        // Looks at m_font directly and does not create a default, so a style whose font was never
        // set or requested through GetFont is reported here. The remaining checks are then
        // skipped.
        if (m_font == nullptr || !m_font->IsKindOf(&CPdFont::s_runtimeClass)) {
          AppendValidityProblem("The font for %s is not valid\n", name.c_str());
          if (m_font != nullptr) SetValidityResult(m_font, kSeverelyBroken, cache);
          return static_cast<int32_t>(kSeverelyBroken);
        }
        // A check for saving covers only the font; the repairable values below are left alone.
        if (mode == kValidityReportForSave) return result;
        // A problem repaired in fix mode, else reported with its line ended.
        const auto repairable = [&](const char* key, auto&& repair) {
          AppendValidityProblem(key, name.c_str());
          // In fix mode the style is marked as changed and the value replaced, and the result
          // stays as it was. Otherwise the result is combined with kRepairable, so several
          // problems can be reported in one pass.
          if (ReportValidityFixOrEndLine(this, mode)) {
            SetChanged();
            repair();
          } else {
            result = CombineValidityResults(result, kRepairable);
          }
        };
        // The cast turns negative numbers into very large ones, so a single comparison rejects
        // both ends: -1 becomes 4294967295, which is above 4.
        if (static_cast<uint32_t>(m_arrowType) > 4) {
          repairable("The arrow type for %s is not valid", [&] { m_arrowType = 0; });
        }
        // Covers NaN, which passes both comparisons in SetHideOutOfPlaneValue, as well as
        // non-finite values read from a file.
        if (!std::isfinite(m_hideOutOfPlaneValue)) {
          repairable("The hide out of plane value for %s is bad", [&] { m_hideOutOfPlaneValue = 0.0; });
        }
        // Uses the same unsigned test for 0 through 4, but the fallback is 1, not 0.
        if (static_cast<uint32_t>(m_textPosition) > 4) {
          repairable("The text position for %s is not valid", [&] { m_textPosition = 1; });
        }
        return result;
      });
}
