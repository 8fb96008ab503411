/*
 * Wraps a style's content in a persistent entity with its own GUID, file path and use count, and
 * carries it through the archive, undo and the style manager. The name and description setters
 * compare first, mark the entity changed, write into the content and then post. Where a name
 * changes through a setter or an exchange, the manager found through the parent hears of it before
 * the post, so that its name index is right when listeners run. Saving writes the GUID, the path
 * and a numbered content block; loading clears the content and accepts three forms of that block.
 */
#include "PlmStyle.h"

#include "Archive.h"
#include "Dib.h"
#include "Exception.h"
#include "FeatureSwitches.h"
#include "FileFormatVersion.h"
#include "GuidArchive.h"
#include "NPREdge.h"
#include "NotificationCenter.h"
#include "PlmStyleManager.h"
#include "PresentationValidity.h"
#include "Transformation3d.h"
#include "VersionMap.h"
#include "Watermark.h"

#include <memory>
#include <utility>
#include <vector>

using kestor::XmlVariant;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CPlmStyle, CEntity, kestor::mfc::VersionableSchema(1))

namespace plm_style_detail {

const kestor::mfc::ClassVersionRegistrar s_plmStyleVersions{&CPlmStyle::s_runtimeClass,
                                                            {-1, -1, -1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};

// ReadContent accepts forms 1 to 3. A higher number here needs its range check widened too, or the
// program refuses its own files.
constexpr int32_t kWrittenForm = 3;
constexpr int32_t kWrittenValueForm = 1;
// The smallest room one property entry (its id) and one object reference take in a file.
constexpr uint64_t kEntryBytes = 4;
constexpr uint64_t kReferenceBytes = 2;

[[noreturn]] void ThrowDamaged(CArchive& ar) {
  kestor::mfc::ThrowArchiveException(kestor::mfc::CArchiveException::kGeneric, ar.GetFilePath().c_str());
}

// A negative count is damage. The rest are checked against the smallest size of an element before
// the caller reserves memory or loops, so a damaged count is caught early.
int32_t ReadCount(CArchive& ar, uint64_t elementBytes) {
  int32_t count = 0;
  ar.ReadInt32(count);
  if (count < 0) ThrowDamaged(ar);
  ar.CheckReadCount(static_cast<uint64_t>(count), elementBytes);
  return count;
}

// Null stands both for a value that is no object and for an object of another class, so callers
// need one test. The tag is checked before the object is asked for.
template <class T>
T* ObjectOf(const XmlVariant& value) {
  return value.GetType() == XmlVariant::kObject ? dynamic_cast<T*>(value.GetObject()) : nullptr;
}

XmlVariant HoldObject(kestor::XMLSerializableObjectBase* object) { return XmlVariant(object); }

// The typed value form: form version, tag, payload.
void WriteTypedValue(CArchive& ar, const XmlVariant& value) {
  ar.WriteInt32(kWrittenValueForm);
  // The enumerator's number goes into the file as the tag, so renumbering XmlVariant::Type would
  // change how stored values are read.
  const XmlVariant::Type tag = value.GetType();
  ar.WriteInt32(static_cast<uint32_t>(tag));
  switch (tag) {
    case XmlVariant::kBool: ar.WriteBool(value.ToBool()); break;
    case XmlVariant::kChar: ar.WriteByte(value.ToUChar()); break;
    case XmlVariant::kShort: ar.WriteInt16(value.ToUShort()); break;
    // Both share one 32-bit payload. The tag keeps them apart, and the reader makes an int of one
    // and a Long of the other.
    case XmlVariant::kInt:
    case XmlVariant::kLong: ar.WriteInt32(value.ToUInt()); break;
    case XmlVariant::kFloat: ar.WriteFloat(value.ToFloat()); break;
    case XmlVariant::kDouble: ar.WriteDouble(value.ToDouble()); break;
    case XmlVariant::kPoint3d: ar.WritePoint3d(*value.GetPoint3d()); break;
    case XmlVariant::kVector3d: ar.WriteVector3d(*value.GetVector3d()); break;
    case XmlVariant::kUnitVector3d: ar.WriteUnitVector3d(*value.GetUnitVector3d()); break;
    case XmlVariant::kTransform: ar.WriteTransform(*value.GetTransform()); break;
    case XmlVariant::kTime: {
      int64_t seconds = 0;
      value.GetTime(seconds);
      ar.WriteTime(seconds);
      break;
    }
    case XmlVariant::kInt64: ar.WriteInt64(value.ToUInt64()); break;
    // These tags carry no payload, and ReadTypedValue reads none for them and returns an empty
    // value. Both sides must agree on this, or every entry after such a value would be read from
    // the wrong place.
    case XmlVariant::kEmpty:
    case XmlVariant::kString:
    case XmlVariant::kObject: break;
  }
}

// Mirrors WriteTypedValue: the tag decides how many bytes follow, so a payload changed in one
// switch must be changed in the other.
XmlVariant ReadTypedValue(CArchive& ar) {
  int32_t form = 0;
  ar.ReadInt32(form);
  int32_t tag = 0;
  ar.ReadInt32(tag);
  switch (tag) {
    case XmlVariant::kEmpty:
    case XmlVariant::kString:
    case XmlVariant::kObject: return XmlVariant();
    case XmlVariant::kBool: {
      bool v = false;
      ar.ReadBool(v);
      return XmlVariant(v);
    }
    case XmlVariant::kChar: {
      uint8_t v = 0;
      ar.ReadByte(v);
      return XmlVariant(static_cast<unsigned char>(v));
    }
    case XmlVariant::kShort: {
      int16_t v = 0;
      ar.ReadInt16(v);
      return XmlVariant(static_cast<short>(v));
    }
    case XmlVariant::kInt: {
      int32_t v = 0;
      ar.ReadInt32(v);
      return XmlVariant(static_cast<int>(v));
    }
    case XmlVariant::kLong: {
      int32_t v = 0;
      ar.ReadInt32(v);
      return XmlVariant(XmlVariant::Long{v});
    }
    case XmlVariant::kFloat: {
      float v = 0;
      ar.ReadFloat(v);
      return XmlVariant(v);
    }
    case XmlVariant::kDouble: {
      double v = 0;
      ar.ReadDouble(v);
      return XmlVariant(v);
    }
    case XmlVariant::kPoint3d: {
      kestor::geometry::CPoint3d v;
      ar.ReadPoint3d(v);
      return XmlVariant(v);
    }
    case XmlVariant::kVector3d: {
      kestor::geometry::CVector3d v;
      ar.ReadVector3d(v);
      return XmlVariant(v);
    }
    case XmlVariant::kUnitVector3d: {
      kestor::geometry::CUnitVector3d v;
      ar.ReadUnitVector3d(v);
      return XmlVariant(v);
    }
    case XmlVariant::kTransform: {
      kestor::geometry::CTransformation3d v;
      ar.ReadTransform(v);
      return XmlVariant(v);
    }
    case XmlVariant::kTime: {
      int64_t v = 0;
      ar.ReadTime(v);
      return XmlVariant(XmlVariant::Time{v});
    }
    case XmlVariant::kInt64: {
      int64_t v = 0;
      ar.ReadInt64(v);
      return XmlVariant(static_cast<long long>(v));
    }
    // The length of an unknown tag's payload cannot be known, so the next entry cannot be found
    // and the load has to stop.
    default: ThrowDamaged(ar);
  }
}

// Only a member's posts go out, and none while the manager's switch is on.
CPlmStyleManager* OwningManager(const CPlmStyle& style) {
  // The parent decides this, not membership. The manager's active copy has the manager as its
  // parent without being in the set, so it posts as well, while OnStyleRenamed sorts it out by
  // membership.
  return kestor::mfc::DynamicDowncast<CPlmStyleManager>(style.GetParent());
}

// The length test comes first so that Right is not asked for more than the text has. "Plan.STYLE"
// ends with ".style"; "tyle" is too short and fails at once.
bool EndsWithNoCase(const kestor_ustring& text, const kestor_ustring& end) {
  if (text.size() < end.size()) return false;
  return kestor_ustring(text.Right(static_cast<int32_t>(end.size()))).CompareNoCase(end) == 0;
}

}  // namespace plm_style_detail

// --- construction --------------------------------------------------------------------------------

CPlmStyle::CPlmStyle() {
  kestor::utils::CreateGuid(m_guid);
  SetChanged();
}

// The copy keeps the GUID, so the two cannot be told apart by it until NewGuid or SetGuid is
// called on one.
CPlmStyle::CPlmStyle(const CPlmStyle& other)
    : CEntity(other), m_guid(other.m_guid), m_path(other.m_path), m_useCount(other.m_useCount) {
  m_content.Assign(other.m_content);
}

CPlmStyle::~CPlmStyle() = default;

CEntity* CPlmStyle::Clone() const { return new CPlmStyle(*this); }

int32_t CPlmStyle::GetClassId() const { return kClassPlmStyle; }

// CPlmStyleManager::Serialize asks for the same switch by the same text to order styles by
// persistent id, so the two strings must stay equal.
bool CPlmStyle::SupportsPersistentId() const { return kestor::utils::IsFeatureSwitchOn("CPlmStyleSupportsPid"); }

// The manager is not told of the new name. The style manager uses this on its active copy, which
// is not in the name index; on a member the index would keep the old name.
void CPlmStyle::CopyValues(const CPlmStyle& other) {
  if (&other == this) return;
  m_guid = other.m_guid;
  m_path = other.m_path;
  m_content.Assign(other.m_content);
  m_useCount = other.m_useCount;
}

void CPlmStyle::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* style = kestor::mfc::DynamicDowncast<CPlmStyle>(&other);
  if (style == nullptr || style == this) return;
  // Both names are taken as copies before the exchange, because GetName returns a reference into
  // the content that is about to change.
  const kestor_ustring mine = GetName();
  const kestor_ustring theirs = style->GetName();
  std::swap(m_guid, style->m_guid);
  std::swap(m_path, style->m_path);
  std::swap(m_useCount, style->m_useCount);
  kestor::Style held(m_content);
  m_content.Assign(style->m_content);
  style->m_content.Assign(held);
  // The managers hear of the renames once both contents are exchanged. With "A" here and "B"
  // there, this style is reported as A to B and the other as B to A. Only this side posts.
  if (CPlmStyleManager* manager = plm_style_detail::OwningManager(*this)) manager->OnStyleRenamed(this, mine, theirs);
  if (CPlmStyleManager* manager = plm_style_detail::OwningManager(*style)) manager->OnStyleRenamed(style, theirs, mine);
  Notify(kStyleExchanged);
}

// --- names ---------------------------------------------------------------------------------------

const kestor_ustring& CPlmStyle::GetModifiedMarker() {
  static const kestor_ustring marker("*");
  return marker;
}

// "Sketch12" gives "Sketch", and a name made of digits alone gives an empty text.
kestor_ustring CPlmStyle::StripTrailingDigits(const kestor_ustring& name) {
  kestor_ustring stripped(name);
  stripped.TrimRightSet(kestor_ustring("0123456789"));
  return stripped;
}

// The test is for the literal character, while what is shown comes from GetModifiedMarker. As the
// marker is "*" too, "*Red" comes back as "*Red"; MakeUniqueName in the manager relies on that.
kestor_ustring CPlmStyle::DisplayNameOf(const kestor_ustring& name) {
  if (name.empty() || name[0] != u'*') return name;
  return GetModifiedMarker() + name.MidToEnd(1);
}

kestor_ustring CPlmStyle::GetDisplayName() const { return DisplayNameOf(GetName()); }

bool CPlmStyle::IsModifiedName() const { return !GetName().empty() && GetName()[0] == u'*'; }

// "[Plan]2" gives "Plan2.style", while "Plan.Style" stays as it is because the ending is compared
// without case. An empty name gives ".style".
kestor_ustring CPlmStyle::GetFileName() const {
  kestor_ustring file;
  for (char16_t unit : GetName()) {
    if (unit != u'[' && unit != u']') file.push_back(unit);
  }
  const kestor_ustring extension(".style");
  if (!plm_style_detail::EndsWithNoCase(file, extension)) file += extension;
  return file;
}

void CPlmStyle::SetName(const kestor_ustring& name) {
  if (name == GetName()) return;
  SetChanged();
  // A copy, since GetName returns a reference that SetName on the content would change before the
  // manager is told the old name.
  const kestor_ustring old = GetName();
  m_content.SetName(name);
  if (CPlmStyleManager* manager = plm_style_detail::OwningManager(*this)) manager->OnStyleRenamed(this, old, name);
  Notify(kStyleChanged);
}

void CPlmStyle::SetDescription(const kestor_ustring& description) {
  if (description == GetDescription()) return;
  SetChanged();
  m_content.SetDescription(description);
  Notify(kStyleChanged);
}

void CPlmStyle::SetPath(const kestor_ustring& path) {
  if (path == m_path) return;
  SetChanged();
  m_path = path;
}

// Unlike the text setters this does not compare, so setting the same GUID again still marks the
// style changed.
void CPlmStyle::SetGuid(const GUID& guid) {
  SetChanged();
  m_guid = guid;
}

void CPlmStyle::NewGuid() {
  SetChanged();
  kestor::utils::CreateGuid(m_guid);
}

// --- content and uses ----------------------------------------------------------------------------

void CPlmStyle::CopyContentFrom(const CPlmStyle& other) {
  // Copying from itself would replace the properties from the very set being replaced. GUID, path
  // and use count are left alone, so the style keeps its identity while its look changes.
  if (&other == this) return;
  const kestor_ustring old = GetName();
  m_content.SetDescription(other.GetDescription());
  m_content.SetName(other.GetName());
  m_content.ReplaceProperties(other.m_content);
  if (CPlmStyleManager* manager = plm_style_detail::OwningManager(*this)) manager->OnStyleRenamed(this, old, GetName());
  Notify(kStyleChanged);
}

void CPlmStyle::Reset() {
  m_useCount = 0;
  m_content.Clear();
  m_path.clear();
  // NewGuid also marks the style changed, which covers the whole reset; nothing is posted.
  NewGuid();
}

void CPlmStyle::AddUse(bool post) {
  SetChanged();
  ++m_useCount;
  if (post) Notify(kStyleUseCountChanged);
}

void CPlmStyle::ReleaseUse(bool post) {
  SetChanged();
  // A release at 0 leaves the count at 0, but the style is still marked changed and the notice
  // still goes out when asked for.
  if (m_useCount > 0) --m_useCount;
  if (post) Notify(kStyleUseCountChanged);
}

void CPlmStyle::ResetUses() {
  if (m_useCount == 0) return;
  SetChanged();
  m_useCount = 0;
}

void CPlmStyle::Notify(int32_t code) {
  if (plm_style_detail::OwningManager(*this) == nullptr || CPlmStyleManager::AreNotificationsSuppressed()) return;
  // The notice lives on the stack, so a listener may not keep its address beyond the call.
  StyleNotification notice{code, this};
  CNotificationCenter::Instance().PostNotification(kStyleNotification, &notice);
}

// "Sketch1" and "sketch2" pass the name test, as do any two names that both begin with "*".
// "*Sketch" against "Sketch" fails, because one mark alone does not waive the test. The contents
// then decide.
bool CPlmStyle::IsEqual(const CPlmStyle& other) const {
  if (!(IsModifiedName() && other.IsModifiedName()) &&
      StripTrailingDigits(GetName()).CompareNoCase(StripTrailingDigits(other.GetName())) != 0) {
    return false;
  }
  return m_content.IsEqual(other.m_content);
}

// --- archive -------------------------------------------------------------------------------------

void CPlmStyle::Serialize(CArchive& ar) {
  CEntity::Serialize(ar);
  kestor::mfc::GuidArchive(m_guid, ar);
  if (ar.IsStoring()) {
    ar.WriteString(m_path);
    // For a target format below 6000 the record ends after the path.
    if (kestor::mfc::IsFileFormatAtLeast6000(kestor::mfc::GetFileFormatVersion())) WriteContent(ar);
    return;
  }
  // Cleared before reading, so that a property missing from the record does not survive from the
  // earlier state.
  m_content.Clear();
  ar.ReadString(m_path);
  ReadContent(ar);
}

void CPlmStyle::WriteContent(CArchive& ar) const {
  using plm_style_detail::ObjectOf;
  ar.WriteInt32(plm_style_detail::kWrittenForm);
  ar.WriteString(GetName());
  ar.WriteString(GetDescription());
  // The reader takes the stroke settings and the screen-image list by their ids: an entry under
  // either id that does not hold its object could not be read back, so it is left out.
  const auto written = [](int32_t id, const XmlVariant& value) {
    if (id == kestor::kStyleNPREdge) return ObjectOf<kestor::NPREdge>(value) != nullptr;
    if (id == kestor::kStyleWatermarkList) return ObjectOf<CWatermarkList>(value) != nullptr;
    return true;
  };
  uint32_t count = 0;
  // The count must equal the number of entries the second loop writes, so both loops ask the same
  // test. Of five properties with one left out, the file holds the count 4 and four entries.
  for (const auto& [id, value] : m_content.GetProperties()) count += written(id, value) ? 1 : 0;
  ar.WriteInt32(count);
  for (const auto& [id, value] : m_content.GetProperties()) {
    if (!written(id, value)) continue;
    ar.WriteInt32(static_cast<uint32_t>(id));
    if (id == kestor::kStyleNPREdge) {
      ObjectOf<kestor::NPREdge>(value)->WriteToArchive(ar);
    } else if (id == kestor::kStyleWatermarkList) {
      const std::vector<CWatermark*>& entries = ObjectOf<CWatermarkList>(value)->GetEntries();
      ar.WriteInt32(static_cast<uint32_t>(entries.size()));
      for (const CWatermark* watermark : entries) ar.WriteObject(watermark);
    } else {
      // An object under any other id goes out as its tag alone, which reads back as no value.
      plm_style_detail::WriteTypedValue(ar, value);
    }
  }
}

// Form 1 has a thumbnail flag after the texts, form 2 has none, and form 3 adds the entries of the
// screen-image list. The steps follow the order of WriteContent.
void CPlmStyle::ReadContent(CArchive& ar) {
  int32_t form = 0;
  ar.ReadInt32(form);
  if (form < 1 || form > 3) plm_style_detail::ThrowDamaged(ar);
  kestor_ustring name;
  kestor_ustring description;
  ar.ReadString(name);
  ar.ReadString(description);
  m_content.SetName(name);
  m_content.SetDescription(description);
  if (form == 1) {
    // The thumbnail of the oldest form is made again when wanted.
    uint8_t hasImage = 0;
    ar.ReadByte(hasImage);
    if (hasImage != 0) {
      // The image is read in full just to move the archive past its bytes.
      CDib dropped;
      dropped.Serialize(ar);
    }
  }
  const int32_t count = plm_style_detail::ReadCount(ar, plm_style_detail::kEntryBytes);
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    ar.ReadInt32(id);
    if (id == kestor::kStyleNPREdge) {
      // The pointer owns the settings while the read can still throw, and lets go when the value
      // takes them.
      auto edge = std::make_unique<kestor::NPREdge>();
      edge->ReadFromArchive(ar);
      m_content.SetProperty(id, plm_style_detail::HoldObject(edge.release()));
    } else if (id == kestor::kStyleWatermarkList) {
      // Before form 3 this id stands without a payload, so the next bytes are already the next
      // entry's id.
      if (form < 3) continue;
      const int32_t entries = plm_style_detail::ReadCount(ar, plm_style_detail::kReferenceBytes);
      std::vector<CWatermark*> list;
      list.reserve(static_cast<std::size_t>(entries));
      for (int32_t k = 0; k < entries; ++k) {
        list.push_back(static_cast<CWatermark*>(ar.ReadObject(&CWatermark::s_runtimeClass)));
      }
      // The list takes hold of the images before the archive gives them up below. If a read throws
      // earlier, the archive still has them.
      m_content.SetProperty(id, plm_style_detail::HoldObject(new CWatermarkList(list)));
      // The list's uses free the screen images now, after a failed load too.
      for (CWatermark* watermark : list) {
        if (watermark != nullptr) ar.TakeObject(watermark);
      }
    } else {
      m_content.SetProperty(id, plm_style_detail::ReadTypedValue(ar));
    }
  }
}

// --- validity ------------------------------------------------------------------------------------

int32_t CPlmStyle::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CPlmStyle", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        // An empty name is the one fault this class adds. The message uses the base class's
        // display name, as the style's own would be empty here.
        if (!GetName().empty()) return kValid;
        AppendValidityProblem("The name for %s is not valid.\n", CEntity::GetDisplayName().c_str());
        return kInvalid;
      });
}
