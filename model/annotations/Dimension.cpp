/*
 * Holds the state two kinds of dimension share and carries it through editing, copying, erasing
 * and archiving. The setters compare first, call SetChanged while the old value is still in place,
 * and only then write. A change of font or 3D flag also drops the cached text, which has to be
 * released through a drawing helper before it is destroyed. What a dimension does not hold itself
 * comes from the dimension style of its model, or of the active model. The measuring and following
 * operations are neutral here, so the derived kinds override what they need.
 */
#include "Dimension.h"

#include "Archive.h"
#include "DrawingHelper.h"
#include "DimensionStyle.h"
#include "FileFormatVersion.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "PdFont.h"
#include "Validity.h"
#include "VersionMap.h"
#include "ViewInterfaces.h"

#include <utility>

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CDimension, CDrawingElement, kestor::mfc::VersionableSchema(1))

CDimensionStyle* GetDimensionStyleOf(CModelContext* model) noexcept {
  // The active model may be null as well; dynamic_cast of a null pointer yields null, so that case
  // ends in the null return below.
  if (model == nullptr) model = GetActiveModel();
  auto* fonts = dynamic_cast<IFontModel*>(model);
  return fonts != nullptr ? fonts->GetDimensionStyle() : nullptr;
}

CDimensionStyle* GetActiveDimensionStyle() noexcept { return GetDimensionStyleOf(GetActiveModel()); }

// --- construction --------------------------------------------------------------------------------

CDimension::CDimension() = default;

// The text cache is left out on purpose of ownership: it has a single owner, so a copy starts
// without one.
CDimension::CDimension(const CDimension& other)
    : CDrawingElement(other),
      m_text(other.m_text),
      m_font(other.m_font),
      m_text3D(other.m_text3D),
      m_arrowType(other.m_arrowType) {}

// The font's reference is not given back here. Erase does that, and an object made by the copy
// constructor took none.
CDimension::~CDimension() {
  CancelBackReferenceSteps(this);
  if (m_cache) m_cache->Release(kestor::gl::GetDrawingHelper());
}

// --- fields --------------------------------------------------------------------------------------

void CDimension::SetText(const kestor_ustring& text) {
  if (text == m_text) return;
  SetChanged();
  m_text = text;
  // Posted after the assignment, so an observer that reads GetText sees the new text.
  CNotificationCenter::Instance().PostNotification("Dimension Text Changed", this);
}

CPdFont* CDimension::GetFont() const {
  if (m_font != nullptr) return m_font;
  CDimensionStyle* style = GetStyle();
  return style != nullptr ? style->GetFont() : nullptr;
}

void CDimension::ReplaceFont(CPdFont* font) {
  // The new font is referenced before the old one is released, so passing the font already held
  // cannot drop its count to zero in between.
  if (font != nullptr) font->AddRef();
  CPdFont* old = std::exchange(m_font, font);
  if (old != nullptr) old->Release();
  DropTextCache();
}

void CDimension::SetFont(CPdFont* font, bool markChanged) {
  // Compares with the own font, not with GetFont: setting the style's font on a dimension without
  // one still makes it the own font.
  if (font == m_font) return;
  if (markChanged) SetChanged();
  ReplaceFont(font);
}

void CDimension::SetFont(CEntity* font, bool markChanged) {
  // When the downcast yields null, the own font is cleared and the style's font shows instead.
  SetFont(kestor::mfc::DynamicDowncast<CPdFont>(font), markChanged);
}

CEntity* CDimension::GetTransferFont() const { return GetFont(); }

void CDimension::SetText3D(bool text3D) {
  if (text3D == m_text3D) return;
  SetChanged();
  m_text3D = text3D;
  DropTextCache();
}

// The arrow is not part of the text, so the text cache stays. The value is stored without a range
// check.
void CDimension::SetArrowType(int32_t type) {
  if (type == m_arrowType) return;
  SetChanged();
  m_arrowType = type;
}

CDimensionStyle* CDimension::GetStyle() const { return GetDimensionStyleOf(GetModel()); }

bool CDimension::GetTextFollowsView() const {
  const CDimensionStyle* style = GetStyle();
  return style != nullptr && style->GetTextFollowsView();
}

CColor CDimension::GetHighlightColor(bool flag) const {
  const CDimensionStyle* style = GetStyle();
  if (flag && style != nullptr && style->GetHighlightNonAssociative()) return style->GetHighlightColor();
  return CColor();
}

// With a measured "25", the text "<> typ." gives "25 typ." and custom stays false; "see plan"
// comes back unchanged with custom true. An empty text gives the measured one and does not count
// as custom.
kestor_ustring CDimension::GetDisplayText(const IDrawingContext* context, bool& custom) const {
  custom = false;
  const kestor_ustring measured = GetMeasuredText(context);
  if (m_text.IsEmpty()) return measured;
  kestor_ustring shown = m_text;
  if (shown.Replace(u"<>", measured) == 0) custom = true;
  return shown;
}

double CDimension::GetTextHeightAt(const IDrawingContext* context, const CPoint3d& point) const {
  const CPdFont* font = GetFont();
  return font != nullptr ? font->GetModelHeight(context, point) : 0.0;
}

// The characters are a set, so a mixed run goes too: "~ 25" becomes "25".
kestor_ustring CDimension::TrimLengthText(const kestor_ustring& text) const {
  const CDimensionStyle* style = GetStyle();
  if (style != nullptr && style->GetHighlightNonAssociative()) return text;
  kestor_ustring trimmed = text;
  trimmed.TrimLeftSet(u"~ ");
  return trimmed;
}

void CDimension::DropTextCache() {
  if (!m_cache) return;
  m_cache->Release(kestor::gl::GetDrawingHelper());
  m_cache.reset();
}

void CDimension::ReleaseDrawingCache(kestor::gl::IDrawingHelper* helper) {
  if (!m_cache) return;
  m_cache->Release(helper != nullptr ? helper : kestor::gl::GetDrawingHelper());
  m_cache.reset();
}

// --- dimension operations (base behaviour) --------------------------------------------------------------

bool CDimension::ReferencesEntity(const CEntity*) const { return false; }
void CDimension::CollectReferencedInstances(CEntitySet&, bool) const {}
void CDimension::ReplaceReferencedEntity(CEntity*, CEntity*) {}
void CDimension::TransformWithMode(const CTransformation3d&, int32_t, int32_t) {}
// The plane z = 0 with its normal along z.
CPlane3d CDimension::GetPlane() const { return {0.0, 0.0, 1.0, 0.0}; }
CPoint3d CDimension::GetMidpoint() const { return {}; }
void CDimension::OnEntitiesErased(const CEntitySet&, bool) {}
void CDimension::OnEntitiesMovedIntoInstance(const CEntitySet&, CEntity*) {}
void CDimension::OnInstanceExploded(CEntity*, const EntityCopyMap*) {}
bool CDimension::IsAttached() const { return true; }
// With this empty result GetDisplayText simply removes "<>" from the user's text.
kestor_ustring CDimension::GetMeasuredTextThrough(const CTransformation3d&) const { return {}; }

kestor_ustring CDimension::GetMeasuredText(const IDrawingContext* context) const {
  return GetMeasuredTextThrough(context != nullptr ? context->GetInstancePathTransform() : CTransformation3d());
}
int32_t CDimension::GetScreenSize(const IDrawingContext*) const { return 0; }

void CDimension::ApplyStyle(CDimensionStyle* style) {
  if (style == nullptr) return;
  SetMaterialColor(style->GetColor(), true);
  // The style's font becomes the own font, so from then on GetFont no longer follows a change of
  // font in the style. A null font clears the own one.
  CPdFont* font = style->GetFont();
  if (font != m_font) SetFont(font, true);
  SetText3D(style->GetText3D());
  SetArrowType(style->GetArrowType());
}

// --- entity operations -----------------------------------------------------------------------------

bool CDimension::Erase() {
  SetChanged();
  DropTextCache();
  // The member is nulled before the release, so it never points to a font whose reference is gone.
  if (m_font != nullptr) std::exchange(m_font, nullptr)->Release();
  return CDrawingElement::Erase();
}

void CDimension::Transform(const CTransformation3d& transformation) { TransformWithMode(transformation, 0, 2); }

CEntity* CDimension::Clone() const { return new CDimension(*this); }

// The fields are swapped, not copied: the other object receives the old state, and a second call
// brings it back. The font pointers change hands without touching any count.
void CDimension::CopyFrom(CEntity& other) {
  CDrawingElement::CopyFrom(other);
  auto* dimension = kestor::mfc::DynamicDowncast<CDimension>(&other);
  if (dimension == nullptr) return;
  std::swap(m_text, dimension->m_text);
  std::swap(m_font, dimension->m_font);
  std::swap(m_text3D, dimension->m_text3D);
  std::swap(m_arrowType, dimension->m_arrowType);
}

// --- archive -------------------------------------------------------------------------------------------

void CDimension::Serialize(CArchive& archive) {
  CDrawingElement::Serialize(archive);
  if (archive.IsStoring()) {
    archive.WriteString(m_text);
    // Older formats get the text alone; the font, 3D flag and arrow type are not written.
    if (kestor::mfc::IsFileFormatAtLeast6000(kestor::mfc::GetFileFormatVersion())) {
      archive.WriteObject(m_font);
      archive.WriteBool(m_text3D).WriteInt32(static_cast<uint32_t>(m_arrowType));
    }
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  archive.ReadString(m_text);
  // A backslash followed by the letter n in the stored text becomes a real line break, whatever
  // the class version.
  m_text.Replace(u"\\n", u"\n");
  if (version >= 1) {
    CPdFont* font = nullptr;
    archive >> font;
    // ReplaceFont takes the reference without marking the entity changed. A null font is valid and
    // leaves the style's in use.
    if (font != m_font) ReplaceFont(font);
    archive.ReadBool(m_text3D).ReadInt32(m_arrowType);
  }
}

// --- validity ---------------------------------------------------------------------------------------------

int32_t CDimension::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CDimension", cache, false, [&] { return CDrawingElement::CheckValidity(mode, cache); },
      [&] {
        // The cache is never archived, so its state does not matter to a save.
        if (mode == kValidityReportForSave) return static_cast<int32_t>(kValid);
        if (m_cache && !m_cache->IsValid()) {
          AppendValidityProblem("The image cache for %s is not valid\n", GetDisplayName().c_str());
          return static_cast<int32_t>(kInvalid);
        }
        return static_cast<int32_t>(kValid);
      });
}
