/*
 * Stores, compares, exchanges and checks the state of a named dash pattern. The setters compare
 * first and call SetChanged before they write, so an equal value leaves the entity unmarked.
 * Serialize reads two record layouts and puts the multipliers straight into their members, past
 * the setters' range tests. CheckValidity is where such values are found and, when allowed, put
 * back to usable ones.
 */
#include "CustomLineStyle.h"

#include "Archive.h"
#include "Attribute.h"
#include "FeatureSwitches.h"
#include "FileFormatVersion.h"
#include "PresentationValidity.h"
#include "VersionMap.h"

#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CCustomLineStyle, CEntity, kestor::mfc::VersionableSchema(2))

namespace {
// Only the last slot holds a version, 2, the number in the schema above. Serialize likewise writes
// the pattern's fields for the 19000 format alone.
const kestor::mfc::ClassVersionRegistrar s_customLineStyleVersions{
    &CCustomLineStyle::s_runtimeClass, {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2}};
}  // namespace

// Leaves the width at 0 pixels and the name empty, ready for Serialize to fill; CheckValidity
// calls the object severely broken until it has a name.
CCustomLineStyle::CCustomLineStyle() : m_stipple(STIPPLE_NONE) {}

CCustomLineStyle::CCustomLineStyle(const kestor_ustring& name, const CLineStipple& stipple)
    : m_stipple(stipple), m_width(1.0), m_name(name) {}

CCustomLineStyle::CCustomLineStyle(const kestor_ustring& name, const CStippleBits& bits)
    : m_stipple(bits), m_width(1.0), m_name(name) {}

CCustomLineStyle::CCustomLineStyle(const CCustomLineStyle& other)
    : CEntity(other),
      m_stipple(other.m_stipple),
      m_lengthMultiplier(other.m_lengthMultiplier),
      m_width(other.m_width),
      m_widthMultiplier(other.m_widthMultiplier),
      m_name(other.m_name) {}

CCustomLineStyle::~CCustomLineStyle() = default;

CEntity* CCustomLineStyle::Clone() const { return new CCustomLineStyle(*this); }

// Swaps instead of copying, so the other object ends up with the state this one had, and a second
// call with the same object brings the pattern fields back.
void CCustomLineStyle::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* style = kestor::mfc::DynamicDowncast<CCustomLineStyle>(&other);
  if (style == nullptr) return;
  m_stipple.Swap(style->m_stipple);
  std::swap(m_lengthMultiplier, style->m_lengthMultiplier);
  std::swap(m_width, style->m_width);
  std::swap(m_widthMultiplier, style->m_widthMultiplier);
  m_name.swap(style->m_name);
}

bool CCustomLineStyle::SupportsPersistentId() const {
  return kestor::utils::IsFeatureSwitchOn(kestor::utils::feature_switch::kCCustomLineStyleSupportsPid);
}

int32_t CCustomLineStyle::GetClassId() const { return kClassCustomLineStyle; }

void CCustomLineStyle::SetName(const kestor_ustring& name) {
  if (name == m_name) return;
  SetChanged();
  m_name = name;
}

void CCustomLineStyle::SetStipple(const CLineStipple& stipple) {
  if (stipple == m_stipple) return;
  SetChanged();
  m_stipple = stipple;
}

void CCustomLineStyle::SetLengthMultiplier(double value) {
  // Written as a negated test so that NaN is refused along with 0 and negative values; a plain
  // `value <= 0.0` would let NaN through.
  if (!(value > 0.0) || value == m_lengthMultiplier) return;
  SetChanged();
  m_lengthMultiplier = value;
}

void CCustomLineStyle::SetWidthMultiplier(double value) {
  if (!(value > 0.0) || value == m_widthMultiplier) return;
  SetChanged();
  m_widthMultiplier = value;
}

// Zero is an accepted width: CheckValidity objects only to values below 0.
void CCustomLineStyle::SetWidthPixels(double value) {
  if (value == m_width.GetPixels()) return;
  SetChanged();
  m_width.SetPixels(value);
}

// Compares the pattern's own fields and leaves the entity part out, so two separate entities can
// be equal.
bool CCustomLineStyle::operator==(const CCustomLineStyle& other) const {
  return m_stipple == other.m_stipple && m_name == other.m_name && m_lengthMultiplier == other.m_lengthMultiplier &&
         m_width == other.m_width && m_widthMultiplier == other.m_widthMultiplier;
}

void CCustomLineStyle::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Written twice because the loading branch reads two entity parts; dropping one would shift
    // every field after it.
    CEntity::Serialize(ar);
    CEntity::Serialize(ar);
    // For other formats the record ends after the entity parts, with no name or pattern.
    if (!kestor::mfc::IsFileFormat19000(kestor::mfc::GetFileFormatVersion())) return;
    ar.WriteString(m_name).WriteString(m_stipple.GetDefinition());
    ar.WriteDouble(m_width.GetPixels()).WriteDouble(m_lengthMultiplier).WriteDouble(m_widthMultiplier);
    return;
  }
  // The record holds the entity part twice; the second names the same attribute container as
  // the first, which must be free to be taken again.
  CEntity::Serialize(ar);
  CAttributeContainer* first = GetAttributeContainer();
  if (first != nullptr) first->SetParent(nullptr);
  CEntity::Serialize(ar);
  // If the second read brought a different container, this style no longer refers to the first
  // one, so the archive takes it over.
  if (first != nullptr && first != GetAttributeContainer()) ar.AdoptObject(first);

  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  ar.ReadString(m_name);
  CLineStipple stipple;
  // A version 1 record holds the stipple as a 16-bit code where version 2 has a definition string.
  // The branch must consume exactly that field, or the width is read from the wrong place.
  if (v == 1) {
    uint16_t code = 0;
    ar.ReadInt16(code);
    stipple = CLineStipple(code);
  } else {
    kestor_ustring definition;
    ar.ReadString(definition);
    stipple = CLineStipple(definition);
  }
  if (!(stipple == m_stipple)) {
    SetChanged();
    m_stipple = std::move(stipple);
  }
  double pixels = 0.0;
  ar.ReadDouble(pixels);
  if (pixels != m_width.GetPixels()) {
    SetChanged();
    m_width.SetPixels(pixels);
  }
  // Version 1 records end at the width, so the multipliers keep what they had, 1.0 in a new
  // object.
  if (v >= 2) ar.ReadDouble(m_lengthMultiplier).ReadDouble(m_widthMultiplier);
}

int32_t CCustomLineStyle::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CCustomLineStyle", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        // A missing name ends the check at once: nothing is repaired and the later tests, whose
        // messages quote the name, do not run.
        if (m_name.empty()) {
          AppendValidityProblem("The Dash Pattern name (%d) is empty", GetEntityId());
          AppendValidityText(kestor_ustring(u"\n"));
          return int32_t{kSeverelyBroken};
        }
        ValidityProblems problems(this, mode);
        // A stipple without a pattern passes; only one that claims a pattern has its definition
        // tested. As in the tests below, the value is replaced only when Finish returns true,
        // otherwise the problem is just reported.
        if (m_stipple.HasPattern() && !m_stipple.IsValid()) {
          AppendValidityProblem("Dash Pattern %s has an invalid definition", m_name.c_str());
          if (problems.Finish()) m_stipple.SetBits(STIPPLE_NONE);
        }
        // The negated test also catches NaN, which the load can bring in from a file.
        if (!(m_lengthMultiplier > 0.0)) {
          AppendValidityProblem("Dash Pattern %s has an invalid length multiplier of %lf", m_name.c_str(),
                                m_lengthMultiplier);
          if (problems.Finish()) m_lengthMultiplier = 1.0;
        }
        if (m_width.GetPixels() < 0.0) {
          AppendValidityProblem("Dash Pattern %s has an invalid width of %lf", m_name.c_str(), m_width.GetPixels());
          if (problems.Finish()) m_width.SetPixels(1.0);
        }
        if (!(m_widthMultiplier > 0.0)) {
          AppendValidityProblem("Dash Pattern %s has an invalid width multiplier of %lf", m_name.c_str(),
                                m_widthMultiplier);
          if (problems.Finish()) m_widthMultiplier = 1.0;
        }
        return problems.Result();
      });
}
