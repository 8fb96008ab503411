/*
 * Holds the state of a shared font: six description values and a reference count, all stored as
 * one entity. The setters mark the entity changed before they write, and the single-value setters
 * return early when nothing differs. AddRef and Release move the count, and the release that takes
 * it from 1 to 0 removes the font from its parent manager and erases it. Serialize writes and
 * reads the description in one fixed order, without the count. CheckValidity repairs or reports
 * bad values, and CopyFrom swaps whole states for undo.
 */
#include "PdFont.h"

#include "Archive.h"
#include "FeatureSwitches.h"
#include "FileFormatVersion.h"
#include "FontManager.h"
#include "VersionMap.h"

#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CPdFont, CEntity, kestor::mfc::VersionableSchema(1))

CPdFont::CPdFont(const CPdFont& other)
    : CEntity(other),
      m_faceName(other.m_faceName),
      m_bold(other.m_bold),
      m_italic(other.m_italic),
      m_pointSize(other.m_pointSize),
      m_useWorldSize(other.m_useWorldSize),
      m_worldSize(other.m_worldSize),
      m_refCount(other.m_refCount) {}

CPdFont::~CPdFont() = default;

// The braces fill PdFontAttributes by position, so the order must follow its members; swapping
// bold and italic would still compile.
PdFontAttributes CPdFont::GetAttributes() const {
  return {m_faceName, m_bold, m_italic, m_pointSize, m_useWorldSize, m_worldSize};
}

// --- reference count -------------------------------------------------------------------------------

void CPdFont::AddRef() {
  SetChanged();
  ++m_refCount;
}

void CPdFont::Release() {
  SetChanged();
  // The test sees the count before the decrement: 2 becomes 1 and returns, 1 becomes 0 and goes
  // on. A count of 0 becomes -1 and returns without erasing, which CheckValidity reports.
  if (m_refCount-- != 1) return;
  // The parent is still needed here, so the removal comes before Erase. A font whose parent is no
  // font manager is just erased.
  if (auto* manager = kestor::mfc::DynamicDowncast<CFontManager>(GetParent())) manager->RemoveFont(this);
  Erase();
}

// Writes the count as given; unlike Release, setting 0 neither removes nor erases the font.
void CPdFont::SetRefCount(int32_t count) {
  SetChanged();
  m_refCount = count;
}

// --- fields ------------------------------------------------------------------------------------------

void CPdFont::SetFaceName(const kestor_ustring& faceName) {
  if (m_faceName == faceName) return;
  SetChanged();
  m_faceName = faceName;
}

void CPdFont::SetBold(bool bold) {
  if (m_bold == bold) return;
  SetChanged();
  m_bold = bold;
}

void CPdFont::SetItalic(bool italic) {
  if (m_italic == italic) return;
  SetChanged();
  m_italic = italic;
}

void CPdFont::SetPointSize(int32_t pointSize) {
  if (m_pointSize == pointSize) return;
  SetChanged();
  m_pointSize = pointSize;
}

void CPdFont::SetUseWorldSize(bool useWorldSize) {
  if (m_useWorldSize == useWorldSize) return;
  SetChanged();
  m_useWorldSize = useWorldSize;
}

void CPdFont::SetWorldSize(double worldSize) {
  if (m_worldSize == worldSize) return;
  SetChanged();
  m_worldSize = worldSize;
}

void CPdFont::SetAttributes(const PdFontAttributes& a) {
  SetChanged();
  const bool same = m_faceName == a.faceName && m_bold == a.bold && m_italic == a.italic &&
                    m_pointSize == a.pointSize && m_useWorldSize == a.useWorldSize && m_worldSize == a.worldSize;
  if (same) return;
  SetChanged();
  m_faceName = a.faceName;
  m_bold = a.bold;
  m_italic = a.italic;
  m_pointSize = a.pointSize;
  m_useWorldSize = a.useWorldSize;
  m_worldSize = a.worldSize;
}

// --- entity operations --------------------------------------------------------------------------------

bool CPdFont::Erase() {
  SetChanged();
  return CEntity::Erase();
}

// The caller owns the result, which starts with the same reference count as this font.
CEntity* CPdFont::Clone() const { return new CPdFont(*this); }

// Swapping hands the old state to the other font, so a second call restores both. The cache kind
// stays put because it is no part of the model.
void CPdFont::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* font = kestor::mfc::DynamicDowncast<CPdFont>(&other);
  if (font == nullptr) return;
  std::swap(m_faceName, font->m_faceName);
  std::swap(m_bold, font->m_bold);
  std::swap(m_italic, font->m_italic);
  std::swap(m_pointSize, font->m_pointSize);
  std::swap(m_useWorldSize, font->m_useWorldSize);
  std::swap(m_worldSize, font->m_worldSize);
  std::swap(m_refCount, font->m_refCount);
}

bool CPdFont::SupportsPersistentId() const {
  return kestor::utils::IsFeatureSwitchOn(kestor::utils::feature_switch::kCPdFontSupportsPid);
}

// --- archive -------------------------------------------------------------------------------------------

void CPdFont::Serialize(CArchive& archive) {
  CEntity::Serialize(archive);
  if (archive.IsStoring()) {
    // Italic goes before bold, unlike the member order; the read below must keep the same
    // sequence.
    archive.WriteString(m_faceName).WriteBool(m_italic).WriteBool(m_bold).WriteInt32(static_cast<uint32_t>(m_pointSize));
    if (kestor::mfc::IsFileFormatAtLeast6000(kestor::mfc::GetFileFormatVersion())) {
      archive.WriteBool(m_useWorldSize).WriteDouble(m_worldSize);
    }
    return;
  }
  archive.ReadString(m_faceName).ReadBool(m_italic).ReadBool(m_bold).ReadInt32(m_pointSize);
  // Without the world size pair in the file, both members keep their values, which are false and
  // 10.0 in a default-constructed font.
  if (kestor::mfc::GetFileClassVersion(&s_runtimeClass) != 0) archive.ReadBool(m_useWorldSize).ReadDouble(m_worldSize);
}

// --- validity -------------------------------------------------------------------------------------------

int32_t CPdFont::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CPdFont", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        if (mode == kValidityReportForSave) return static_cast<int32_t>(kValid);
        int32_t result = kValid;
        const kestor_ustring name = GetDisplayName();
        if (m_faceName.empty()) {
          AppendValidityProblem("The font face for %s is not valid", name.c_str());
          if (ReportValidityFix(this, mode)) {
            SetChanged();
            m_faceName = u"Tahoma";
          } else {
            // The problem text keeps one problem per line.
            AppendValidityText(u"\n");
            result = kRepairable;
          }
        }
        // Both limits are allowed. A default-constructed font has size 0 and fails here until a
        // size is set.
        if (m_pointSize < kMinPointSize || m_pointSize > kMaxPointSize) {
          AppendValidityProblem("The point size for %s is not valid", name.c_str());
          if (ReportValidityFix(this, mode)) {
            SetChanged();
            m_pointSize = 10;
          } else {
            AppendValidityText(u"\n");
            result = kRepairable;
          }
        }
        // A negative count gets no repair and overrides a repairable result from the checks above.
        if (m_refCount < 0) {
          AppendValidityProblem("The reference count for %s is not valid\n", name.c_str());
          return static_cast<int32_t>(kInvalid);
        }
        return result;
      });
}
