/*
 * Implements a named colour that can carry a texture, tint it and make it see-through, together
 * with its undo, archive and XML forms. A typical setter returns when nothing changes, calls
 * SetChanged while the field still has its old value so that undo can restore it, then changes the
 * field, passes the new look on to the texture and notifies. The texture's parent pointer decides
 * who owns it: a material erases or deletes only a texture whose parent it is, so an undo clone
 * can point to the same texture without freeing it. Undo and redo exchange fields with such a
 * clone in CopyFrom. Reading fills the fields directly, and an archive load ends by bringing type,
 * colour and texture into line with each other.
 */
#include "Material.h"

#include "Archive.h"
#include "Attribute.h"
#include "AttributeDictionariesXml.h"
#include "Dib.h"
#include "FeatureSwitches.h"
#include "MaterialManager.h"
#include "MaterialNotification.h"
#include "Texture.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "VersionMap.h"
#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlNamespaces.h"
#include "Tolerance.h"

#include <cmath>
#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::CColor;
using kestor::utils::kestor_ustring;

// Twelve is the highest version that Serialize branches on. A change of the record needs a higher
// number here and a matching version test in the reading half, or older records are read out of
// step.
PD_IMPLEMENT_PERSISTENT_CLASS(CMaterial, CEntity, kestor::mfc::VersionableSchema(12))
KESTOR_REGISTER_XML_CLASS(CMaterial, "CMaterial", "material", kestor::xmlns::kMaterial);

namespace {
// The geometric length tolerance also serves for transparency, a fraction from 0 to 1: differences
// below it count as none, and a transparency below it counts as opaque.
constexpr double kTolerance = kestor::geometry::LengthTolerance;

// Strips ASCII digits from the end only: "Brick12" gives "Brick", "Brick12a" stays whole, and a
// name made of digits alone gives an empty string.
kestor_ustring WithoutTrailingDigits(const kestor_ustring& name) {
  std::size_t end = name.size();
  while (end > 0 && name[end - 1] >= u'0' && name[end - 1] <= u'9') --end;
  return name.substr(0, end);
}
}  // namespace

CMaterial::CMaterial() = default;

// The shared texture keeps the original material as its parent. That is what stops the copy's
// destructor and DisposeTexture from freeing it; use assignment where the copy needs a texture of
// its own.
CMaterial::CMaterial(const CMaterial& other)
    : CMaterialBase(other),
      IXMLSerializableObject(),
      m_name(other.m_name),
      m_texture(other.m_texture),
      m_color(other.m_color),
      m_useTransparency(other.m_useTransparency),
      m_transparency(other.m_transparency),
      m_entityOwned(other.m_entityOwned),
      m_secondText(other.m_secondText),
      m_type(other.m_type),
      m_colorizeType(other.m_colorizeType),
      m_useCount(other.m_useCount) {}

// Unlike the copy constructor, this leaves the use count alone and duplicates the texture. It
// calls neither SetChanged nor Notify; the manager assigns to a freshly made material and adds it
// afterwards.
CMaterial& CMaterial::operator=(const CMaterial& other) {
  if (&other == this) return *this;
  m_name = other.m_name;
  m_secondText = other.m_secondText;
  m_entityOwned = other.m_entityOwned;
  m_type = other.m_type;
  m_colorizeType = other.m_colorizeType;
  m_color = other.m_color;
  m_transparency = other.m_transparency;
  m_useTransparency = other.m_useTransparency;
  // Must stay behind the self-assignment test: otherwise the texture to be copied would be erased
  // before the copy is made.
  DisposeTexture();
  if (other.m_texture != nullptr) {
    auto* texture = new CTexture;
    texture->CopyTexture(*other.m_texture);
    // Marks the duplicate as this material's own, so that DisposeTexture and the destructor will
    // free it.
    texture->SetParent(this);
    m_texture = texture;
    RefreshColorization();
  }
  CopyAttributesFrom(other, true);
  return *this;
}

CMaterial::~CMaterial() {
  // A clone shares the texture of its material and never deletes it; an erased texture belongs
  // to the undo operation that holds it.
  if (m_texture != nullptr && m_texture->GetParent() == this && !m_texture->IsDestroyed()) delete m_texture;
}

// The clone carries the use count and points to the same texture, which makes it a complete saved
// state for CopyFrom to swap back in.
CEntity* CMaterial::Clone() const { return new CMaterial(*this); }

int32_t CMaterial::GetClassId() const { return kClassMaterial; }

bool CMaterial::SupportsPersistentId() const { return kestor::utils::IsFeatureSwitchOn("CMaterialSupportsPid"); }

void CMaterial::Notify(int32_t code) { PostMaterialNotification(code, this); }

// Only a texture whose material this is goes: one that an old record merely shares stays.
void CMaterial::DisposeTexture() {
  // The field is emptied before the erase, so code that the erase reaches finds no texture here
  // instead of one that is going away.
  CTexture* texture = std::exchange(m_texture, nullptr);
  if (texture != nullptr && texture->GetParent() == this && !texture->IsDestroyed()) texture->Erase();
}

bool CMaterial::Erase() {
  if (m_texture != nullptr) {
    SetChanged();  // the saved state keeps the texture for undo
    DisposeTexture();
  }
  return CEntity::Erase();
}

// --- colorization ------------------------------------------------------------------------------------

void CMaterial::SetTextureColorization() {
  if (m_texture == nullptr) return;
  // Only a colorized material hands its colour on as the tint; other types pass a default-made
  // colour. Colorize type 0 becomes true, the same shift mode that GetColorizeDeltas reports.
  // While the transparency flag is off the texture gets 0.0 whatever m_transparency holds, so the
  // initial 0.5 has no effect on it until the flag is set.
  m_texture->SetColorize(m_type == kMaterialColorized ? m_color : CColor(), m_colorizeType == 0,
                         m_useTransparency ? m_transparency : 0.0);
}

void CMaterial::RefreshColorization() {
  if (m_texture != nullptr && (m_type == kMaterialColorized || m_useTransparency)) SetTextureColorization();
}

// --- setters -----------------------------------------------------------------------------------------

void CMaterial::SetName(const kestor_ustring& name) {
  // The comparison respects case, so "brick" to "Brick" is a change. The manager's name index is
  // not updated here; a material that a manager holds has to be renamed through Rename.
  if (name == m_name) return;
  SetChanged();
  m_name = name;
  Notify(kMaterialPropertyChanged);
}

// The notice goes last, so a listener that asks for the colour or the texture finds both already
// updated.
void CMaterial::SetColor(CColor color) {
  if (color == m_color) return;
  SetChanged();
  m_color = color;
  RefreshColorization();
  Notify(kMaterialPropertyChanged);
}

void CMaterial::SetColorizeType(int32_t type) {
  if (type == m_colorizeType) return;
  SetChanged();
  m_colorizeType = type;
  RefreshColorization();
  Notify(kMaterialPropertyChanged);
}

void CMaterial::SetTransparency(double transparency) {
  // The new value is compared with the stored one, so a row of tiny steps is ignored until their
  // sum reaches the tolerance. The range is not enforced here; CheckValidity tests it.
  if (std::fabs(transparency - m_transparency) < kTolerance) return;
  SetChanged();
  m_transparency = transparency;
  RefreshColorization();
  Notify(kMaterialPropertyChanged);
}

// Only the flag changes. m_transparency keeps its value, so switching the flag on again brings
// back the earlier degree.
void CMaterial::SetUseTransparency(bool use) {
  if (use == m_useTransparency) return;
  SetChanged();
  m_useTransparency = use;
  RefreshColorization();
  Notify(kMaterialPropertyChanged);
}

void CMaterial::SetTexture(CTexture* texture) {
  // Setting the same texture again has to stop here, because DisposeTexture would otherwise erase
  // the very texture that is being set.
  if (texture == m_texture) return;
  SetChanged();
  DisposeTexture();
  m_texture = texture;
  if (texture != nullptr) texture->SetParent(this);
  RefreshColorization();
  Notify(kMaterialPropertyChanged);
}

// Going to plain drops the texture, but going the other way makes none: a material set to textured
// without a texture still answers true to IsPlainColor.
void CMaterial::SetType(int32_t type) {
  if (type == m_type) return;
  SetChanged();
  m_type = type;
  if (type == kMaterialPlain) {
    DisposeTexture();  // through the entity erase, so that undo of the type change brings it back
  } else if (m_texture != nullptr) {
    // Called directly and not through RefreshColorization, because a change from colorized to
    // textured has to clear the tint. Without transparency the refresh would skip a textured
    // material and the old tint would stay.
    m_texture->SetColorize(type == kMaterialColorized ? m_color : CColor(), m_colorizeType == 0,
                           m_useTransparency ? m_transparency : 0.0);
  }
  Notify(kMaterialPropertyChanged);
}

// The manager reads this flag afresh whenever it iterates, counts or purges, so nothing there has
// to be brought up to date.
void CMaterial::SetEntityOwned(bool owned) {
  if (owned == m_entityOwned) return;
  SetChanged();
  m_entityOwned = owned;
}

void CMaterial::SetSecondText(const kestor_ustring& text) {
  // Case is ignored: a text that differs only in case counts as the same, and the stored spelling
  // stays.
  if (text.CompareNoCase(m_secondText) == 0) return;
  SetChanged();
  m_secondText = text;
}

// SetChanged runs before the count moves, since CopyFrom exchanges the use count along with the
// rest of the state.
void CMaterial::AddUse(bool notify) {
  SetChanged();
  ++m_useCount;
  if (notify) Notify(kMaterialUseCountChanged);
}

// The count stops at 0, so one release too many cannot make it negative; the change is marked and
// the notice sent all the same.
void CMaterial::ReleaseUse(bool notify) {
  SetChanged();
  if (m_useCount > 0) --m_useCount;
  if (notify) Notify(kMaterialUseCountChanged);
}

// A negative count is stored as 0, for example -3 becomes 0. No notice goes out.
void CMaterial::SetUseCount(int32_t count) {
  SetChanged();
  m_useCount = count < 0 ? 0 : count;
}

// --- queries -----------------------------------------------------------------------------------------

namespace {
// A true answer also proves that the texture and its picture are not null, so a caller may use
// both without further tests.
bool YieldsPixels(const CTexture* texture) {
  return texture != nullptr && texture->GetDib() != nullptr && texture->GetDib()->YieldsPixels();
}
}  // namespace

// The average colour of the texture stands for the material when there are pixels to average. A
// missing picture, or one that yields no pixels, falls back to the material's own colour.
CColor CMaterial::GetDisplayColor() const {
  if ((m_type == kMaterialTextured || m_type == kMaterialColorized) && YieldsPixels(m_texture)) {
    return m_texture->GetAverageColor();
  }
  return m_color;
}

// Stricter than a test for a non-null m_texture. The manager's search by texture file relies on it
// before it asks the texture for its file name.
bool CMaterial::HasTexture() const {
  return (m_type == kMaterialTextured || m_type == kMaterialColorized) && YieldsPixels(m_texture);
}

// Not the exact opposite of HasTexture: a textured material whose picture is present but yields no
// pixels answers false to both.
bool CMaterial::IsPlainColor() const {
  return m_type == kMaterialPlain || m_texture == nullptr || m_texture->GetDib() == nullptr;
}

// Either the picture or the material's own setting is enough. With the flag on and a transparency
// of 0 the setting does not count, since the value has to reach the tolerance.
bool CMaterial::IsTransparent() const {
  if (m_texture != nullptr && m_texture->GetDib() != nullptr && !m_texture->GetDib()->IsOpaque()) return true;
  return m_useTransparency && m_transparency >= kTolerance;
}

// Looks at the picture alone and ignores the material's transparency; without a picture the answer
// is true.
bool CMaterial::IsOpaqueTexture() const {
  return m_texture == nullptr || m_texture->GetDib() == nullptr || m_texture->GetDib()->IsOpaque();
}

// This query and the two after it ask in the same order: the material's own transparency when it
// is switched on, then the picture, and the colour's alpha only when there is no picture.
bool CMaterial::IsFullyTransparent() const {
  if (m_useTransparency && std::fabs(m_transparency - 1.0) < kTolerance) return true;
  if (m_texture != nullptr && m_texture->GetDib() != nullptr) return m_texture->GetDib()->HasTransparentPixels();
  return m_color.GetAlpha() == 0;
}

// A switched-on transparency from the tolerance upwards covers the whole material: at 0.3 the
// answer is false even for a solid picture.
bool CMaterial::HasOpaqueParts() const {
  if (m_useTransparency && m_transparency >= kTolerance) return false;
  if (m_texture != nullptr && m_texture->GetDib() != nullptr) return m_texture->GetDib()->HasOpaquePixels();
  return m_color.GetAlpha() == 255;
}

bool CMaterial::HasPartialTransparency() const {
  if (m_useTransparency && std::fabs(m_transparency - 1.0) < kTolerance) return false;
  if (m_texture != nullptr && m_texture->GetDib() != nullptr) return m_texture->GetDib()->HasPartialAlpha();
  return m_color.GetAlpha() != 0;
}

// On false the output arguments are left as they were, so the result has to be tested before they
// are used. The shift flag is set first because it is handed on to the texture.
bool CMaterial::GetColorizeDeltas(double& hue, double& saturation, double& lightness, bool& shift) const {
  if (m_type != kMaterialColorized || m_texture == nullptr) return false;
  shift = m_colorizeType == 0;
  m_texture->GetColorizeDeltas(hue, saturation, lightness, m_color, shift);
  return true;
}

// The parent alone is not enough: the manager must also list the material among those it holds.
bool CMaterial::IsOwnedInManager() const {
  if (!m_entityOwned) return false;
  auto* manager = kestor::mfc::DynamicDowncast<CMaterialManager>(GetParent());
  return manager != nullptr && manager->Holds(this);
}

// Splits the entity-owned materials with IsOwnedInManager: exactly one of the two is true for
// them, and both are false for a material that is not entity-owned.
bool CMaterial::IsOwnedOutsideManager() const {
  if (!m_entityOwned) return false;
  auto* manager = kestor::mfc::DynamicDowncast<CMaterialManager>(GetParent());
  return manager == nullptr || !manager->Holds(this);
}

// Puts the star back in front of the rest, so the result equals m_name in every case: "*12" gives
// "*12". The manager's MakeUniqueName depends on this when it tests a single key.
kestor_ustring CMaterial::GetDisplayName() const {
  if (m_name.empty() || m_name[0] != u'*') return m_name;
  kestor_ustring display(u"*");
  display.append(m_name, 1, kestor_ustring::npos);
  return display;
}

// Two automatic names match whatever their numbers, such as "*1" and "*7". Other names are
// compared without case and trailing digits, so "Brick" and "brick2" can be equivalent; this lets
// the manager find a copy that it had to number. Second text and use count play no part.
bool CMaterial::IsEquivalent(const CMaterial& other) const {
  if (!(IsAutomaticColorName() && other.IsAutomaticColorName()) &&
      WithoutTrailingDigits(m_name).CompareNoCase(WithoutTrailingDigits(other.m_name)) != 0) {
    return false;
  }
  // Transparency is compared exactly here, not within kTolerance.
  if (m_entityOwned != other.m_entityOwned || (m_texture != nullptr) != (other.m_texture != nullptr) ||
      !(m_color == other.m_color) || m_type != other.m_type || m_colorizeType != other.m_colorizeType ||
      m_transparency != other.m_transparency || m_useTransparency != other.m_useTransparency) {
    return false;
  }
  // The test above has made sure that both materials have a texture or neither has, so the other
  // texture is not null here.
  return m_texture == nullptr || m_texture->IsEqual(*other.m_texture);
}

// Compares pointers only, while the manager's FindMaterialByImage also accepts another picture
// that is the same image. A null image never matches, not even a texture without a picture.
bool CMaterial::UsesImage(const CDib* image) const {
  return m_texture != nullptr && image != nullptr && m_texture->GetDib() == image;
}

void CMaterial::DropEmptyTextureImage() {
  if (m_texture != nullptr) m_texture->DropEmptyImage();
}

bool CMaterial::LoadTextureFromFile(const kestor_ustring& path, double xSize, double ySize) {
  auto* image = new CDib;
  // The picture is loaded before the material is touched, so a failure only has to delete it and
  // the material stays as it was.
  if (!image->LoadFromFile(path)) {
    delete image;
    return false;
  }
  SetTexture(new CTexture(path, image, xSize, ySize));
  SetChanged();
  m_type = kMaterialTextured;
  // SetTexture has already sent one notice while the old type was in place; this one tells
  // listeners about the final type.
  Notify(kMaterialPropertyChanged);
  return true;
}

// --- undo state swap ---------------------------------------------------------------------------------

void CMaterial::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* material = kestor::mfc::DynamicDowncast<CMaterial>(&other);
  if (material == nullptr) return;
  // The name, the entity-owned flag and the use count are left out of the test, as the texture's
  // colorization does not depend on them.
  const bool differs = m_texture != material->m_texture || !(m_color == material->m_color) ||
                       m_secondText.CompareNoCase(material->m_secondText) != 0 || m_type != material->m_type ||
                       m_colorizeType != material->m_colorizeType ||
                       std::fabs(m_transparency - material->m_transparency) >= kTolerance ||
                       m_useTransparency != material->m_useTransparency;
  // The fields are exchanged, not copied, so the other material then holds the replaced state and
  // the same object can serve undo first and redo after it.
  std::swap(m_name, material->m_name);
  std::swap(m_texture, material->m_texture);
  std::swap(m_entityOwned, material->m_entityOwned);
  std::swap(m_color, material->m_color);
  std::swap(m_secondText, material->m_secondText);
  std::swap(m_type, material->m_type);
  std::swap(m_colorizeType, material->m_colorizeType);
  if (std::fabs(m_transparency - material->m_transparency) >= kTolerance) std::swap(m_transparency, material->m_transparency);
  std::swap(m_useTransparency, material->m_useTransparency);
  std::swap(m_useCount, material->m_useCount);
  // The texture that came in may name another material as its parent. Without this, DisposeTexture
  // and the destructor would take it for a shared one and leave it.
  if (m_texture != nullptr) m_texture->SetParent(this);
  // One texture object can belong to both states, so its tint is set again from the fields just
  // swapped in. RefreshColorization would not do: it skips the state that has neither tint nor
  // transparency, where the old tint must be cleared.
  if (differs && m_texture != nullptr) SetTextureColorization();
  Notify(kMaterialStateSwapped);
}

// --- archive record ------------------------------------------------------------------------------------

void CMaterial::Serialize(CArchive& archive) {
  // The order written here is the order the reading half expects for version 12, so both must
  // change together. The use count is not written.
  if (archive.IsStoring()) {
    CEntity::Serialize(archive);
    archive.WriteString(m_name);
    archive.WriteBool(m_texture != nullptr);
    // The texture's data goes in place, inside the material's record, and not as an object
    // reference; the reading half does the same from version 4 on.
    if (m_texture != nullptr) m_texture->Serialize(archive);
    archive.WriteBool(m_entityOwned).WriteColor(m_color).WriteString(m_secondText);
    archive.WriteInt32(static_cast<uint32_t>(m_type)).WriteInt32(static_cast<uint32_t>(m_colorizeType));
    archive.WriteDouble(m_transparency).WriteBool(m_useTransparency);
    return;
  }
  const int32_t v = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  CEntity::Serialize(archive);
  archive.ReadString(m_name);
  // Records below version 3 carry a flag and, when it is set, an integer that no field takes. Both
  // must still be read, or everything after them would be read from the wrong position.
  if (v < 3) {
    bool skipped = false;
    archive.ReadBool(skipped);
    if (skipped) {
      uint32_t unused = 0;
      archive.ReadInt32(unused);
    }
  }
  bool hasTexture = false;
  archive.ReadBool(hasTexture);
  if (hasTexture) {
    // Below version 4 the record refers to a texture object instead of containing it, so the
    // reference can lead to one that another material has already claimed.
    if (v >= 4) {
      if (m_texture == nullptr) m_texture = new CTexture;
      m_texture->SetParent(this);
      m_texture->Serialize(archive);
    } else {
      CTexture* texture = nullptr;
      archive >> texture;
      if (texture != nullptr && texture->GetParent() != nullptr && texture->GetParent() != this) {
        // A texture that an earlier material record already owns is only referred to here: this
        // material gets a texture of its own showing the same picture.
        auto* own = new CTexture(*texture);
        own->SetDib(texture->GetDib());
        texture = own;
      }
      if (texture != nullptr) {
        texture->SetParent(this);
        // The destructor frees a texture whose material this is.
        archive.TakeObject(texture);
      }
      m_texture = texture;
    }
  }
  if (v >= 2 && v <= 4) archive.ReadInt32(m_useCount);
  // Purge and HasUnusedMaterials look for a count of exactly 0, so a negative count from a file
  // would hide an unused material from them.
  if (m_useCount < 0) m_useCount = 0;
  if (v >= 6) archive.ReadBool(m_entityOwned);
  if (v >= 7) archive.ReadColor(m_color);
  if (v >= 8) archive.ReadString(m_secondText);
  // The default for records below version 9; it turns into plain further down when there is no
  // picture.
  m_type = kMaterialTextured;
  if (v >= 9) archive.ReadInt32(m_type);
  m_colorizeType = 0;
  if (v >= 10) archive.ReadInt32(m_colorizeType);
  // Records below version 11 hold no transparency and count as opaque, so the member's initial 0.5
  // must not remain.
  m_transparency = 0.0;
  if (v >= 11) archive.ReadDouble(m_transparency);
  // A value that is no number is taken as the default: colours and alphas are made from it.
  if (!std::isfinite(m_transparency)) m_transparency = 0.0;
  if (v >= 12) {
    archive.ReadBool(m_useTransparency);
  } else {
    // Records below version 12 have no flag, so the value decides: 0.4 switches transparency on,
    // and 0.0 leaves it off.
    m_useTransparency = std::fabs(m_transparency) >= kTolerance;
  }
  // Only the textured type takes its colour from the picture. For a colorized material m_color is
  // the tint itself and must survive the load.
  const bool textured = m_texture != nullptr && m_texture->GetDib() != nullptr && m_type == kMaterialTextured;
  if (m_texture == nullptr || m_texture->GetDib() == nullptr) m_type = kMaterialPlain;
  // The test looks at the packed value as it was read, so it comes before the alpha is forced to
  // 255.
  if (m_color.GetPacked() == 0) m_color = kDefaultMaterialColor;
  m_color.SetAlpha(255);
  RefreshColorization();
  if (textured) {
    // The texture's average as the refresh leaves it (from its picture): a stored average that
    // the picture does not give would become the colour now and be replaced at the next read.
    m_color = m_texture->GetAverageColor();
    if (m_color.GetPacked() == 0) m_color = kDefaultMaterialColor;
    m_color.SetAlpha(255);
  }
  // With this switch on, the average replaces the colour for a colorized material too.
  if (m_texture != nullptr && kestor::utils::IsFeatureSwitchOn("VFFRoundTripTest")) {
    m_color = m_texture->GetAverageColor();
    if (m_color.GetPacked() == 0) m_color = kDefaultMaterialColor;
    m_color.SetAlpha(255);
  }
}

// --- validity ----------------------------------------------------------------------------------------

int32_t CMaterial::CheckValidity(int32_t mode, ValidityCache* cache) {
  // Severe findings leave the second function at once. Only a poor texture result and a
  // transparency that was not repaired are carried along in the result to the end.
  return RunValidityCheck(
      this, &s_runtimeClass, "CMaterial", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&] {
        int32_t result = kValid;
        const kestor_ustring me = CEntity::GetDisplayName();
        if (mode != kValidityReportForSave && m_texture != nullptr) {
          // The kind is tested before the object is asked to check itself, since that call is only
          // meaningful on a real texture.
          if (!kestor::mfc::IsKindOf<CTexture>(m_texture)) {
            AppendValidityProblem("The texture for %s is not valid\n", me.c_str());
            SetValidityResult(m_texture, kSeverelyBroken, cache);
            return static_cast<int32_t>(kSeverelyBroken);
          }
          const int32_t texture = m_texture->CheckValidity(mode, cache);
          // A texture that is merely repairable does not lower the material's own result.
          if (texture > kRepairable) result = texture;
        }
        if (m_name.empty()) {
          AppendValidityProblem("The name for %s is not valid\n", me.c_str());
          return static_cast<int32_t>(kInvalid);
        }
        // The allowed range is 0 to 1, widened by the tolerance at both ends. The finiteness test
        // is needed for a NaN: both comparisons are false for it, so it would pass as valid.
        if (!std::isfinite(m_transparency) || m_transparency < -kTolerance || m_transparency > 1.0 + kTolerance) {
          AppendValidityProblem("The transparency value for %s is not valid", me.c_str());
          // The value is reset only when the fix is granted, with SetChanged first as in the
          // setters; otherwise the problem is reported as repairable and the checks go on.
          if (ReportValidityFix(this, mode)) {
            SetChanged();
            m_transparency = 0.0;
          } else {
            AppendValidityText(u"\n");
            result = CombineValidityResults(result, kRepairable);
          }
        }
        if (m_type > 2) {
          AppendValidityProblem("The type for %s is not valid", me.c_str());
          AppendValidityText(u"\n");
          return static_cast<int32_t>(kInvalid);
        }
        if (m_colorizeType > 1) {
          AppendValidityProblem("The colorize type for %s is not valid\n", me.c_str());
          return static_cast<int32_t>(kInvalid);
        }
        return result;
      });
}

// --- XML -------------------------------------------------------------------------------------------

namespace {
// The writer's or reader's context: null, or a byte that says whether dictionaries travel.
bool DictionariesTravel(void* context) { return context == nullptr || *static_cast<const uint8_t*>(context) != 0; }
}  // namespace

bool CMaterial::Write(kestor::IXMLOutput& output) {
  output.WriteAttribute(u"name", m_name);
  output.WriteAttribute(u"type", static_cast<int>(m_type));
  // Three channels are enough for the round trip, because Read sets the alpha to 255.
  output.WriteAttribute(u"colorRed", static_cast<int>(m_color.GetRed()));
  output.WriteAttribute(u"colorGreen", static_cast<int>(m_color.GetGreen()));
  output.WriteAttribute(u"colorBlue", static_cast<int>(m_color.GetBlue()));
  output.WriteAttribute(u"colorizeType", static_cast<int>(m_colorizeType));
  output.WriteAttribute(u"trans", m_transparency);
  output.WriteAttribute(u"useTrans", m_useTransparency);
  // Tells Read whether a texture object follows, so that it asks for one only when it is there.
  output.WriteAttribute(u"hasTexture", m_texture != nullptr ? 1 : 0);
  if (m_texture != nullptr) output.WriteObject(m_texture);
  void* context = output.GetContext();
  CAttributeContainer* container = GetAttributeContainer();
  if (DictionariesTravel(context) && container != nullptr && container->GetCount() > 0) {
    kestor::WriteAttributeDictionaries(output, *container, context != nullptr);
  }
  return true;
}

bool CMaterial::Read(kestor::IXMLInput& input) {
  int type = 0, red = 0, green = 0, blue = 0, colorizeType = 0, hasTexture = 0;
  double transparency = 0.0;
  bool useTransparency = false;
  kestor_ustring name;
  bool all = input.ReadAttribute(u"name", name);
  // The &= evaluates its right side even after an attribute was missing, so the remaining ones are
  // still read; a chain of && would stop at the first gap.
  all &= input.ReadAttribute(u"type", type);
  all &= input.ReadAttribute(u"colorRed", red);
  all &= input.ReadAttribute(u"colorGreen", green);
  all &= input.ReadAttribute(u"colorBlue", blue);
  all &= input.ReadAttribute(u"colorizeType", colorizeType);
  all &= input.ReadAttribute(u"trans", transparency);
  all &= input.ReadAttribute(u"useTrans", useTransparency);
  all &= input.ReadAttribute(u"hasTexture", hasTexture);
  // The fields are set directly, without the setters' SetChanged and notices, and also when an
  // attribute was missing. The caller learns of that from the false result alone.
  m_name = name;
  m_color = CColor::FromRGBA(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue), 255);
  m_type = type;
  m_colorizeType = colorizeType;
  m_transparency = transparency;
  m_useTransparency = useTransparency;
  bool ok = all;
  if (hasTexture != 0) {
    // Recording pauses so that neither replacing the old texture nor erasing one that failed to
    // load becomes an undo step.
    UndoRecordingSuspendScope suspend;
    auto* texture = new CTexture;
    if (input.ReadObject(texture)) {
      // Type, colour and transparency are already in place, so the refresh inside SetTexture tints
      // the new texture with the values just read.
      SetTexture(texture);
    } else {
      // No material has taken this texture yet, so it is disposed of here; the material keeps the
      // texture it had.
      texture->Erase();
      ok = false;
    }
  } else {
    SetTexture(nullptr);
  }
  if (DictionariesTravel(input.GetContext())) {
    if (CAttributeContainer* container = GetAttributeContainer()) {
      // The old dictionaries go first, so that those read replace them and do not mix with them.
      // Detaching before the erase keeps the material from pointing to an erased container.
      SetAttributeContainer(nullptr);
      container->Erase();
    }
    if (!kestor::ReadAttributeDictionaries(input, *this)) ok = false;
  }
  return ok;
}
