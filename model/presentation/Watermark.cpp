/*
 * Keeps the screen images a model draws behind and over its content, in lists where one null entry
 * separates background images from overlays. Lists share the image objects by use count: each
 * holder adds a use, and the release that reaches zero hands the object to EraseUnheld. The
 * manager owns the model's list, records additions and removals in the running undo operation and
 * posts notices, while a replayed undo comes in through its container methods Add and Remove.
 * Pixels go from the DIB through a resized RGBA copy to a texture, rebuilt when a setting marks it
 * stale. Both binary records and XML carry the lists, separator included.
 */
#include "Watermark.h"

#include "Archive.h"
#include "Dib.h"
#include "DrawingHelper.h"
#include "FeatureSwitches.h"
#include "ImageFilters.h"
#include "ImageRep.h"
#include "ModelContext.h"
#include "NotificationCenter.h"
#include "Path.h"
#include "PresentationModel.h"
#include "PresentationValidity.h"
#include "StyleImageElements.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "VersionMap.h"
#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlNamespaces.h"

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

// The manager's schema number matters when reading: its Serialize expects an additional leading
// list in files whose class version is 1 or less.
PD_IMPLEMENT_PERSISTENT_CLASS(CWatermark, CEntity, kestor::mfc::VersionableSchema(1))
PD_IMPLEMENT_PERSISTENT_CLASS(CWatermarkManager, CEntity, kestor::mfc::VersionableSchema(2))
KESTOR_REGISTER_XML_CLASS(CWatermarkList, "CWatermarkList", "wmlist", kestor::xmlns::kWmlist);

namespace watermark_detail {

const kestor::mfc::ClassVersionRegistrar s_watermarkVersions{&CWatermark::s_runtimeClass,
                                                              {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
const kestor::mfc::ClassVersionRegistrar s_managerVersions{&CWatermarkManager::s_runtimeClass,
                                                           {-1, -1, -1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}};

// Stands for the null separator in XML. Write emits it as the name of an otherwise bare element,
// and Read turns an exact match back into a null entry.
constexpr char16_t kSeparatorName[] = u"<MODEL SPACE>";

void PostNotice(int32_t code, CWatermark* watermark) {
  // The notice lives on the stack and is passed by address, so an observer must copy what it wants
  // to keep beyond the call.
  WatermarkNotice notice{code, watermark};
  CNotificationCenter::Instance().PostNotification(kWatermarkNotification, &notice);
}

bool SameTextNoCase(const kestor_ustring& a, const kestor_ustring& b) { return a.CompareNoCase(b) == 0; }

// Builds the qualified element name, so u"screenimage" becomes the value of kWmlist, a colon and
// then screenimage.
kestor_ustring ListName(const char16_t* local) { return kestor_ustring(kestor::xmlns::kWmlist) + u":" + local; }

// Does nothing when no undo operation is recording, so callers need no check of their own. The
// manager is passed as the container through which the step can be replayed.
void RecordAdd(CWatermark* watermark, IEntityContainer* manager) {
  if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordAdd(watermark, manager);
}

void RecordRemove(CWatermark* watermark, IEntityContainer* manager) {
  if (CUndoRecorder* operation = GetRecordingUndoOperation()) operation->RecordRemove(watermark, manager);
}

// The screen images of a list in order, separators passed over.
class ScreenImageIterator final : public IEntityIterator {
 public:
  explicit ScreenImageIterator(const std::vector<CWatermark*>& entries) noexcept : m_entries(entries) {}
  void Reset() override { m_next = 0; }
  // The index moves on before the null test, so a separator is consumed and the loop goes on to
  // the entry behind it. With A, null, B the calls yield A, then B, then false.
  bool Next(CEntity*& entity) override {
    while (m_next < m_entries.size()) {
      if (CWatermark* watermark = m_entries[m_next++]) {
        entity = watermark;
        return true;
      }
    }
    return false;
  }

 private:
  // A reference to the owner's live list, not a snapshot: the iterator must not outlive the list,
  // and entries inserted or erased in front of m_next shift what comes next.
  const std::vector<CWatermark*>& m_entries;
  std::size_t m_next = 0;
};

void ReleaseAll(std::vector<CWatermark*>& list) noexcept {
  // The list is emptied before the first release, because a release can erase a screen image and
  // set off further calls. Code that looks at the list meanwhile finds it empty instead of holding
  // pointers whose use is already gone.
  std::vector<CWatermark*> entries;
  entries.swap(list);
  for (CWatermark* watermark : entries) {
    if (watermark != nullptr) watermark->ReleaseUse();
  }
}

// Where `watermark` goes in a list by its side: background images before the separator,
// overlays at the end; an empty list gets its separator.
void InsertBySide(std::vector<CWatermark*>& list, CWatermark* watermark, bool background) {
  if (!background) {
    // An overlay must stand behind a separator, so the first overlay O in an empty list gives
    // null, O.
    if (list.empty()) list.push_back(nullptr);
    list.push_back(watermark);
    return;
  }
  if (list.empty()) {
    list.push_back(watermark);
    list.push_back(nullptr);
    return;
  }
  // Inserting at the separator puts the new image behind the existing background images: A, null,
  // O with B added becomes A, B, null, O. Without a separator, find returns the end and the image
  // is appended.
  list.insert(std::find(list.begin(), list.end(), nullptr), watermark);
}

// Screen images read into a list that give up their use when the reading ends, also when it
// throws: a screen image nobody else holds is erased then, one a style holds stays.
class TemporaryUses {
 public:
  TemporaryUses() = default;
  // A copy would give back the same uses a second time.
  TemporaryUses(const TemporaryUses&) = delete;
  TemporaryUses& operator=(const TemporaryUses&) = delete;
  ~TemporaryUses() { ReleaseAll(held); }
  void Add(CWatermark* watermark) {
    watermark->AddUse();
    held.push_back(watermark);
  }
  std::vector<CWatermark*> held;
};

}  // namespace watermark_detail

// --- CWatermark ----------------------------------------------------------------------------------

CWatermark::CWatermark() : m_infoTime(static_cast<int64_t>(std::time(nullptr))) {}

// Use count, prepared pixels and texture are left at their defaults, since they belong to the
// holders and the drawing state of the original.
CWatermark::CWatermark(const CWatermark& other)
    : CEntity(other),
      m_infoFileName(other.m_infoFileName),
      m_infoFound(other.m_infoFound),
      m_infoTime(other.m_infoTime),
      m_name(other.m_name),
      m_position(other.m_position),
      m_tiled(other.m_tiled),
      m_stretched(other.m_stretched),
      m_keepAspect(other.m_keepAspect),
      m_background(other.m_background),
      m_scale(other.m_scale),
      m_alphaFromIntensity(other.m_alphaFromIntensity),
      m_alphaScale(other.m_alphaScale) {}

// Gives back the reference that SetDib or Serialize took on the image.
CWatermark::~CWatermark() {
  if (m_image != nullptr) m_image->Release();
}

CEntity* CWatermark::Clone() const { return new CWatermark(*this); }

int32_t CWatermark::GetClassId() const { return kClassWatermark; }

bool CWatermark::SupportsPersistentId() const {
  return kestor::utils::IsFeatureSwitchOn(kestor::utils::feature_switch::kCWatermarkSupportsPid);
}

// The prepared pixels can be dropped here because m_image stays, and PrepareTexture can build them
// again from it should the object be used once more.
bool CWatermark::Erase() {
  DropPreparedImage();
  return CEntity::Erase();
}

int32_t CWatermark::AddUse() { return ++m_useCount; }

int32_t CWatermark::ReleaseUse() {
  // The count stops at zero, so a surplus release cannot make it negative, though it still reaches
  // EraseUnheld below.
  if (m_useCount > 0) --m_useCount;
  // Copied to a local because EraseUnheld may end the object's life, after which the member could
  // not be read for the return value.
  const int32_t count = m_useCount;
  // With no operation to hold it, the screen image goes at once.
  if (count == 0) EraseUnheld(this);
  return count;
}

int32_t CWatermark::GetUseCount() const { return m_useCount; }

void CWatermark::Post(int32_t code) { watermark_detail::PostNotice(code, this); }

// Names are compared without regard to case, so going from "Logo" to "LOGO" counts as no change:
// nothing is stored and no notice is posted.
void CWatermark::SetName(const kestor_ustring& name) {
  if (watermark_detail::SameTextNoCase(name, m_name)) return;
  // SetChanged comes before the assignment, here and in the other setters that call it, so that it
  // still sees the old value. Keep that order in new setters.
  SetChanged();
  m_name = name;
  Post(kWatermarkNameChanged);
}

void CWatermark::SetDib(CDib* image) {
  if (image == m_image) return;
  SetChanged();
  // The new image gets its reference before the old one loses its own, and the member already
  // points to the new image when the old is released.
  if (image != nullptr) image->AddRef();
  CDib* old = std::exchange(m_image, image);
  if (old != nullptr) old->Release();
  // The prepared copy came from the old image. Were it kept, PrepareTexture would build the next
  // texture from the old pixels.
  m_prepared.reset();
  MarkTextureStale();
  Post(kWatermarkImageChanged);
}

// Changes the flag and tells observers, but moves nothing: the entry keeps its place relative to
// the separator in each list that holds it.
void CWatermark::SetBackground(bool on) {
  if (on == m_background) return;
  SetChanged();
  m_background = on;
  Post(kWatermarkBackgroundChanged);
}

void CWatermark::SetTiled(bool on) {
  if (on == IsTiled()) return;
  SetChanged();
  m_tiled = on ? 1 : 0;
  // Tiling and stretching exclude each other, so switching one on switches the other off.
  if (on && IsStretched()) m_stretched = 0;
}

void CWatermark::SetStretched(bool on) {
  // This early return also protects tiling: SetStretched(false) on a tiled image that is not
  // stretched leaves here and does not reach the line that clears m_tiled.
  if (on == IsStretched()) return;
  SetChanged();
  m_stretched = on ? 1 : 0;
  m_tiled = 0;
}

void CWatermark::SetUsesPosition(bool on) {
  if (on == UsesPosition()) return;
  SetChanged();
  m_tiled = 0;
  m_stretched = 0;
}

void CWatermark::SetKeepAspect(bool on) {
  if (on == m_keepAspect) return;
  SetChanged();
  m_keepAspect = on;
}

void CWatermark::SetScale(double scale) {
  if (scale == m_scale) return;
  SetChanged();
  m_scale = scale;
}

void CWatermark::SetAlphaScale(double scale) {
  if (scale == m_alphaScale) return;
  SetChanged();
  m_alphaScale = scale;
  MarkTextureStale();
}

void CWatermark::SetAlphaFromIntensity(bool on) {
  if (on == m_alphaFromIntensity) return;
  // The prepared pixels stay valid, as the intensity filter works on a separate copy in
  // PrepareTexture. Only the texture has to be made again.
  SetChanged();
  m_alphaFromIntensity = on;
  MarkTextureStale();
}

void CWatermark::GetInfo(kestor_ustring& fileName, bool& found, int64_t& time) const {
  fileName = m_infoFileName;
  found = m_infoFound;
  time = m_infoTime;
}

// Stores the file details without SetChanged and without a notice, unlike SetInfoFileName, which
// marks the object as changed.
void CWatermark::SetInfo(const kestor_ustring& fileName, bool found, int64_t time) {
  m_infoFileName = fileName;
  m_infoFound = found;
  m_infoTime = time;
}

void CWatermark::SetInfoFileName(const kestor_ustring& fileName) {
  SetChanged();
  m_infoFileName = fileName;
}

// Tells whether two objects show the same picture in the same way, to avoid duplicates when lists
// are merged or read. The background flag, the found flag and the time are left out, and the
// position counts only when the image is placed by position.
bool CWatermark::IsEqual(const CWatermark& other) const {
  // The same DIB object settles it at once; otherwise IsSameImage decides, so two separately
  // loaded DIBs can still match.
  const bool sameImage = m_image == other.m_image || (m_image != nullptr && m_image->IsSameImage(other.m_image));
  return sameImage && watermark_detail::SameTextNoCase(m_infoFileName, other.m_infoFileName) &&
         IsTiled() == other.IsTiled() && IsStretched() == other.IsStretched() &&
         (!UsesPosition() || m_position == other.m_position) && m_keepAspect == other.m_keepAspect &&
         m_alphaFromIntensity == other.m_alphaFromIntensity && m_alphaScale == other.m_alphaScale &&
         m_scale == other.m_scale && watermark_detail::SameTextNoCase(m_name, other.m_name);
}

// Stricter than IsEqual: the DIB must be the same object, the position counts even for tiled or
// stretched images, and the background flag must agree. BuildTransition uses it to decide which
// images stay on screen.
bool CWatermark::HasSameSettings(const CWatermark& other) const {
  return watermark_detail::SameTextNoCase(m_infoFileName, other.m_infoFileName) && m_position == other.m_position &&
         m_image == other.m_image && IsTiled() == other.IsTiled() && IsStretched() == other.IsStretched() &&
         m_keepAspect == other.m_keepAspect && m_background == other.m_background &&
         m_alphaFromIntensity == other.m_alphaFromIntensity && m_alphaScale == other.m_alphaScale &&
         m_scale == other.m_scale && watermark_detail::SameTextNoCase(m_name, other.m_name);
}

// Exchanges the settings instead of copying them, so the other object ends up with the former
// values of this one and a second call with the same pair puts them back. An object of another
// class gets no further than the base class part.
void CWatermark::CopyFrom(CEntity& other) {
  CEntity::CopyFrom(other);
  auto* source = kestor::mfc::DynamicDowncast<CWatermark>(&other);
  if (source == nullptr) return;
  std::swap(m_infoFileName, source->m_infoFileName);
  std::swap(m_infoFound, source->m_infoFound);
  std::swap(m_infoTime, source->m_infoTime);
  std::swap(m_position, source->m_position);
  std::swap(m_tiled, source->m_tiled);
  std::swap(m_stretched, source->m_stretched);
  std::swap(m_keepAspect, source->m_keepAspect);
  std::swap(m_background, source->m_background);
  std::swap(m_alphaFromIntensity, source->m_alphaFromIntensity);
  std::swap(m_scale, source->m_scale);
  std::swap(m_alphaScale, source->m_alphaScale);
  std::swap(m_name, source->m_name);
  // The settings that shape a texture, such as alpha from intensity, have just changed places, so
  // the caches of both objects are out of date.
  DropPreparedImage();
  source->DropPreparedImage();
}

// --- drawing caches ------------------------------------------------------------------------------

bool CWatermark::PrepareTexture(kestor::gl::IDrawingHelper* helper) {
  // Textures exist only through a drawing interface.
  if (helper == nullptr) return false;
  // A stale texture could not be deleted when it was marked, for lack of a drawing interface at
  // that point, so it goes now that one is at hand.
  if (m_texture != 0 && m_textureStale) {
    helper->DeleteTexture(m_texture);
    m_texture = 0;
    m_textureStale = false;
  }
  if (m_texture != 0) return true;
  // The prepared copy is kept between calls, so a lost texture or a changed alpha setting does not
  // cost another resize and conversion. It is stored only after every step has succeeded.
  if (!m_prepared) {
    kestor::imageutils::ImageRep* pixels = m_image != nullptr ? m_image->GetImageRep() : nullptr;
    auto copy = std::make_unique<kestor::imageutils::ImageRep>();
    if (pixels == nullptr || !copy->Assign(*pixels)) return false;
    kestor::gl::ResizeImageToTextureLimits(copy.get());
    copy->ConvertToRGBA();
    m_prepared = std::move(copy);
  }
  if (m_alphaFromIntensity) {
    // The filter changes pixels in place, so it runs on a scratch copy. Applied to m_prepared, it
    // would leave no unfiltered pixels for when the setting is switched off again.
    kestor::imageutils::ImageRep faded;
    if (!faded.Assign(*m_prepared)) return false;
    faded.ConvertToRGBA();
    kestor::imageutils::ApplyIntensityForAlpha filter(kestor::utils::CColor::FromRGBA(255, 255, 255, 255), 1.0);
    faded.ApplyFilter(filter);
    m_texture = helper->CreateTexture(&faded, false, true, true);
  } else {
    m_texture = helper->CreateTexture(m_prepared.get(), false, true, true);
  }
  m_textureStale = false;
  // When creation fails the handle is zero and the result false, but m_prepared remains, so the
  // next call goes straight to creating the texture.
  return m_texture != 0;
}

// With a helper the texture is deleted at once. Without one the handle is kept and marked stale,
// because forgetting it would leave a texture that nobody can delete; the next PrepareTexture with
// a helper finishes the job.
void CWatermark::ReleaseTexture(kestor::gl::IDrawingHelper* helper) {
  if (m_texture == 0) return;
  if (helper != nullptr) {
    helper->DeleteTexture(m_texture);
    m_texture = 0;
    m_textureStale = false;
  } else {
    m_textureStale = true;
  }
}

void CWatermark::DropPreparedImage() {
  m_prepared.reset();
  // Dropping the pixels alone would change nothing on screen: PrepareTexture returns early as long
  // as a texture exists that is not stale.
  MarkTextureStale();
}

// Lets go of a DIB that carries no data. The image pointer is null afterwards, which CheckValidity
// reports as severely broken.
void CWatermark::ReleaseEmptyImage() {
  if (m_image == nullptr || m_image->HasData()) return;
  CDib* image = std::exchange(m_image, nullptr);
  image->Release();
}

// --- record --------------------------------------------------------------------------------------

void CWatermark::Serialize(CArchive& ar) {
  // The base class record comes first, and the reads below follow the order and types of the
  // writes exactly. The record has no field names, so a field added or moved on one side alone
  // shifts everything behind it.
  CEntity::Serialize(ar);
  if (ar.IsStoring()) {
    ar.WriteBool(m_infoFound);
    ar.WriteString(m_infoFileName);
    ar.WriteTime(m_infoTime);
    ar.WriteInt32(static_cast<uint32_t>(m_position));
    ar.WriteByte(m_tiled).WriteByte(m_stretched);
    ar.WriteBool(m_keepAspect).WriteBool(m_background).WriteBool(m_alphaFromIntensity);
    ar.WriteDouble(m_alphaScale).WriteDouble(m_scale);
    ar.WriteString(m_name);
    ar.WriteObject(m_image);
    return;
  }
  ar.ReadBool(m_infoFound);
  ar.ReadString(m_infoFileName);
  ar.ReadTime(m_infoTime);
  ar.ReadInt32(m_position);
  ar.ReadByte(m_tiled).ReadByte(m_stretched);
  ar.ReadBool(m_keepAspect).ReadBool(m_background).ReadBool(m_alphaFromIntensity);
  ar.ReadDouble(m_alphaScale).ReadDouble(m_scale);
  ar.ReadString(m_name);
  auto* image = static_cast<CDib*>(ar.ReadObject(&CDib::s_runtimeClass));
  // The object takes its own reference, matching the Release in the destructor. The old image is
  // let go afterwards, so loading into an object that already has one works too.
  if (image != nullptr) image->AddRef();
  CDib* old = std::exchange(m_image, image);
  if (old != nullptr) old->Release();
  DropPreparedImage();
}

// --- validity ------------------------------------------------------------------------------------

int32_t CWatermark::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CWatermark", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        ValidityProblems problems(this, mode);
        // The unsigned comparison catches negative positions as well: -1 becomes 4294967295 and
        // exceeds kMaxPosition. The value is clamped only if Report returns true, and the whole
        // test is skipped when checking for a save.
        if (mode != kValidityReportForSave && static_cast<uint32_t>(m_position) > kMaxPosition &&
            problems.Report("The position value for %s is not valid")) {
          m_position = kMaxPosition;
        }
        const kestor_ustring displayName = GetDisplayName();
        // An image that is missing or of the wrong class is ranked worse than a DIB of the right
        // class that fails its own check. Both cases return at once, without the result gathered
        // in problems.
        if (m_image == nullptr || !m_image->IsKindOf(&CDib::s_runtimeClass)) {
          AppendValidityProblem("The DIB for %s is not valid\n", displayName.c_str());
          return int32_t{kSeverelyBroken};
        }
        if (!m_image->IsValid()) {
          AppendValidityProblem("The DIB for %s is not valid\n", displayName.c_str());
          return int32_t{kInvalid};
        }
        return problems.Result();
      });
}

// --- CWatermarkList ------------------------------------------------------------------------------

CWatermarkList::CWatermarkList(const std::vector<CWatermark*>& entries) : m_entries(entries) {
  // The list shares the objects instead of copying them, so it takes one use per entry, which the
  // destructor gives back. Separators are null and carry no use.
  for (CWatermark* watermark : m_entries) {
    if (watermark != nullptr) watermark->AddUse();
  }
}

// Delegates so that the copy takes uses of its own; a plain memberwise copy would release uses it
// had not added.
CWatermarkList::CWatermarkList(const CWatermarkList& other) : CWatermarkList(other.m_entries) {}

CWatermarkList::~CWatermarkList() { watermark_detail::ReleaseAll(m_entries); }

// Null can mean a bad index or the separator, which counts as an entry, so a loop up to GetCount
// must expect null in between.
CWatermark* CWatermarkList::GetWatermark(int32_t index) const noexcept {
  return index >= 0 && index < GetCount() ? m_entries[static_cast<std::size_t>(index)] : nullptr;
}

bool CWatermarkList::Contains(const CWatermark* watermark) const noexcept {
  return watermark != nullptr && std::find(m_entries.begin(), m_entries.end(), watermark) != m_entries.end();
}

// Adds a screen image unless an equal one is present. The side comes from the parameter, not from
// the image's own background flag.
void CWatermarkList::AddWatermark(CWatermark* watermark, bool background) {
  if (watermark == nullptr) return;
  for (const CWatermark* entry : m_entries) {
    if (entry == nullptr) continue;
    if (entry->IsEqual(*watermark)) return;
    if (watermark_detail::SameTextNoCase(entry->GetName(), watermark->GetName())) {
      if (CWatermarkManager* manager = GetActiveWatermarkManager()) {
        // The object passed in is itself renamed, and its name is checked against the manager's
        // list. Recording is suspended so that the rename does not become an undo step. Without an
        // active manager the name stays as it is.
        UndoRecordingSuspendScope suspend;
        watermark->SetName(manager->MakeUniqueName(watermark->GetName()));
      }
    }
  }
  watermark_detail::InsertBySide(m_entries, watermark, background);
  watermark->AddUse();
}

void CWatermarkList::AddFrom(const CWatermarkList& other) {
  // Entries are background images until the separator is met and overlays after it. The separator
  // itself is not copied, since InsertBySide creates one when this list is empty.
  bool background = true;
  for (CWatermark* entry : other.m_entries) {
    if (entry == nullptr) {
      background = false;
      continue;
    }
    AddWatermark(entry, background);
  }
}

bool CWatermarkList::Remove(CWatermark* watermark) {
  if (watermark == nullptr) return false;
  const auto found = std::find(m_entries.begin(), m_entries.end(), watermark);
  if (found == m_entries.end()) return false;
  // Taken out of the list before the release, which may erase the object, so the list holds no
  // pointer to it by then.
  m_entries.erase(found);
  watermark->ReleaseUse();
  return true;
}

void CWatermarkList::Clear() { watermark_detail::ReleaseAll(m_entries); }

bool CWatermarkList::IsEqual(const CWatermarkList& other) const {
  if (m_entries.size() != other.m_entries.size()) return false;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    const CWatermark* a = m_entries[i];
    const CWatermark* b = other.m_entries[i];
    // Separators must stand at the same index, so the same images split differently between the
    // two sides are not equal. Past this test either both entries are null or neither is.
    if ((a == nullptr) != (b == nullptr)) return false;
    if (a != nullptr && !a->IsEqual(*b)) return false;
  }
  return true;
}

bool CWatermarkList::Write(kestor::IXMLOutput& output) {
  using watermark_detail::ListName;
  // The separator is included in the count: A, null, O gives 3. Read compares this number with the
  // entries it took in. An empty list consists of this attribute alone.
  output.WriteAttribute(u"count", static_cast<int>(m_entries.size()));
  if (m_entries.empty()) return true;
  output.BeginElement(ListName(u"screenimages"));
  for (CWatermark* entry : m_entries) {
    output.BeginElement(ListName(u"screenimage"));
    if (entry == nullptr) {
      output.WriteAttribute(u"name", kestor_ustring(watermark_detail::kSeparatorName));
      output.EndElement(ListName(u"screenimage"));
      continue;
    }
    output.WriteAttribute(u"name", entry->GetName());
    output.WriteAttribute(u"info_found", entry->GetInfoFound());
    output.WriteAttribute(u"info_filename", entry->GetInfoFileName());
    output.WriteAttribute(u"info_time", static_cast<int>(static_cast<uint32_t>(entry->GetInfoTime())));
    output.WriteAttribute(u"position", static_cast<int>(entry->GetPosition()));
    output.WriteAttribute(u"tiled", entry->IsTiled());
    output.WriteAttribute(u"stretched", entry->IsStretched());
    output.WriteAttribute(u"maintainAR", entry->GetKeepAspect());
    output.WriteAttribute(u"background", entry->IsBackground());
    output.WriteAttribute(u"intensForAlpha", entry->GetAlphaFromIntensity());
    output.WriteAttribute(u"alphaScale", entry->GetAlphaScale());
    output.WriteAttribute(u"scale", entry->GetScale());
    CDib* image = entry->GetDib();
    kestor_ustring fileName = kestor::utils::GetPathFileName(entry->GetInfoFileName(), true);
    // The image is stored under its original file name unless the DIB cannot write that format. In
    // that case the extension is replaced, so a name such as logo.xyz turns into logo.png.
    if (image != nullptr && !image->CanWriteTo(kestor::utils::GetFileExtension(fileName))) {
      fileName = kestor::utils::GetPathFileName(entry->GetInfoFileName(), false) + u".png";
    }
    WriteStyleImageList(output, kestor_ustring(kestor::xmlns::kWmlist), image, fileName);
    output.EndElement(ListName(u"screenimage"));
  }
  output.EndElement(ListName(u"screenimages"));
  return true;
}

// Appends what it can read to the present entries and returns true only if their number equals the
// count attribute. With a count of 3 and one incomplete element it returns false, yet the two good
// entries stay in the list.
bool CWatermarkList::Read(kestor::IXMLInput& input) {
  using watermark_detail::ListName;
  int count = 0;
  if (!input.ReadAttribute(u"count", count) || count < 0) return false;
  int appended = 0;
  if (input.FindChildElement(ListName(u"screenimages"))) {
    if (input.FindChildElement(ListName(u"screenimage"))) {
      do {
        kestor_ustring name;
        // In a do-while loop, continue jumps to the condition, so skipping an element still moves
        // on to its next sibling.
        if (!input.ReadAttribute(u"name", name)) continue;
        if (name == kestor_ustring(watermark_detail::kSeparatorName)) {
          m_entries.push_back(nullptr);
          ++appended;
          continue;
        }
        bool found = false;
        kestor_ustring fileName;
        int time = 0;
        int position = 0;
        bool tiled = false;
        bool stretched = false;
        bool keepAspect = false;
        bool background = false;
        bool alphaFromIntensity = false;
        double alphaScale = 0.0;
        double scale = 0.0;
        bool complete = input.ReadAttribute(u"info_found", found);
        // The read stands left of the && so that it is carried out even after an earlier attribute
        // was missing. One missing attribute is enough to skip the element.
        complete = input.ReadAttribute(u"info_filename", fileName) && complete;
        complete = input.ReadAttribute(u"info_time", time) && complete;
        complete = input.ReadAttribute(u"position", position) && complete;
        complete = input.ReadAttribute(u"tiled", tiled) && complete;
        complete = input.ReadAttribute(u"stretched", stretched) && complete;
        complete = input.ReadAttribute(u"maintainAR", keepAspect) && complete;
        complete = input.ReadAttribute(u"background", background) && complete;
        complete = input.ReadAttribute(u"intensForAlpha", alphaFromIntensity) && complete;
        complete = input.ReadAttribute(u"alphaScale", alphaScale) && complete;
        complete = input.ReadAttribute(u"scale", scale) && complete;
        if (!complete) continue;
        bool imagesFound = false;
        CDib* image = ReadStyleImageList(input, kestor_ustring(kestor::xmlns::kWmlist), imagesFound);
        if (image == nullptr) continue;

        CWatermark* watermark = nullptr;
        {
          // Covers creation, all setters, the rename and the erasure of a duplicate, so that
          // reading a list leaves no steps in an undo operation that happens to be recording.
          UndoRecordingSuspendScope suspend;
          watermark = new CWatermark;
          watermark->SetName(name);
          watermark->SetDib(image);
          watermark->SetInfoFileName(fileName);
          watermark->SetInfo(fileName, found, time);
          watermark->SetPosition(position);
          watermark->SetTiled(tiled);
          // Comes after SetTiled, so if an element claims both, stretching wins. A false value
          // here leaves tiling alone, thanks to the early return in SetStretched.
          watermark->SetStretched(stretched);
          watermark->SetKeepAspect(keepAspect);
          watermark->SetBackground(background);
          watermark->SetAlphaFromIntensity(alphaFromIntensity);
          watermark->SetScale(scale);
          watermark->SetAlphaScale(alphaScale);
          if (CWatermarkManager* manager = GetActiveWatermarkManager()) {
            // If the manager already has an equal screen image, the list shares that object and
            // the one just built is erased; it has no uses yet, so nobody else is affected. If
            // merely the name is taken, the new object stays under a fresh name.
            if (CWatermark* equal = manager->FindEqual(watermark)) {
              watermark->Erase();
              watermark = equal;
            } else if (manager->FindByName(watermark->GetName()) != nullptr) {
              watermark->SetName(manager->MakeUniqueName(watermark->GetName()));
            }
          }
        }
        m_entries.push_back(watermark);
        watermark->AddUse();
        ++appended;
      } while (input.FindNextSiblingElement(ListName(u"screenimage")));
      input.EndElement(ListName(u"screenimage"));
    }
    input.EndElement(ListName(u"screenimages"));
  }
  return appended == count;
}

// --- transitions ---------------------------------------------------------------------------------

WatermarkTransitionState::~WatermarkTransitionState() {
  // The helper may be null when nothing is being drawn; ReleaseTexture then marks the textures
  // stale instead of deleting them.
  kestor::gl::IDrawingHelper* helper = kestor::gl::GetDrawingHelper();
  for (std::vector<CWatermark*>* list :
       {&backgroundOut, &backgroundIn, &backgroundKept, &overlayOut, &overlayKept, &overlayIn}) {
    // Runs before any use is given back, while the objects are certain to be alive. There is no
    // null test because BuildTransition puts no separators into these lists.
    for (CWatermark* watermark : *list) watermark->ReleaseTexture(helper);
  }
  // The uses each list took are given back, so a screen image that only a transition held goes.
  for (std::vector<CWatermark*>* list :
       {&backgroundOut, &backgroundIn, &backgroundKept, &overlayOut, &overlayKept, &overlayIn}) {
    watermark_detail::ReleaseAll(*list);
  }
}

void WatermarkTransitionState::Hold(std::vector<CWatermark*>& list, CWatermark* watermark) {
  list.push_back(watermark);
  watermark->AddUse();
}

void CWatermarkTransition::End() {
  if (m_manager == nullptr) return;
  // Dropping the state gives back its textures and uses. The manager pointer is then cleared, so a
  // second End does nothing.
  m_manager->SetTransitionState(nullptr);
  m_manager = nullptr;
}

// --- CWatermarkManager ---------------------------------------------------------------------------

CWatermarkManager::~CWatermarkManager() {
  // Unlike Clear, destruction records no removals and posts no list notice.
  m_transition.reset();
  ReleaseEntries();
}

int32_t CWatermarkManager::GetClassId() const { return kClassWatermarkManager; }

bool CWatermarkManager::Erase() {
  // Goes through Clear, so the removals enter the running undo operation before the manager itself
  // is erased.
  Clear();
  return CEntity::Erase();
}

void CWatermarkManager::ReleaseEntries() noexcept { watermark_detail::ReleaseAll(m_entries); }

CWatermark* CWatermarkManager::GetWatermark(int32_t index) const noexcept {
  return index >= 0 && index < GetCount() ? m_entries[static_cast<std::size_t>(index)] : nullptr;
}

bool CWatermarkManager::Contains(const CWatermark* watermark) const noexcept {
  return watermark != nullptr && std::find(m_entries.begin(), m_entries.end(), watermark) != m_entries.end();
}

// Shared by AddWatermark and the replay path, which differ in recording and in the notice they
// send. Observers are told last, when the entry is in place and its use is counted.
void CWatermarkManager::Insert(CWatermark* watermark, int32_t notice) {
  watermark_detail::InsertBySide(m_entries, watermark, watermark->IsBackground());
  watermark->AddUse();
  watermark_detail::PostNotice(notice, watermark);
}

void CWatermarkManager::TakeOut(std::vector<CWatermark*>::iterator entry, int32_t notice) {
  // Fetched first, because erasing invalidates the iterator. The list's use is still counted on
  // return, and the caller has to give it back.
  CWatermark* watermark = *entry;
  m_entries.erase(entry);
  // Posted before the use goes: observers that let go of their own use must not be the last.
  watermark_detail::PostNotice(notice, watermark);
}

void CWatermarkManager::AddWatermark(CWatermark* watermark) {
  // Refuses the same object twice, but not a different object with equal settings; callers that
  // care about those ask FindEqual.
  if (watermark == nullptr || Contains(watermark)) return;
  watermark_detail::RecordAdd(watermark, this);
  Insert(watermark, kWatermarkListChanged);
}

void CWatermarkManager::RemoveWatermark(CWatermark* watermark) {
  if (watermark == nullptr) return;
  const auto found = std::find(m_entries.begin(), m_entries.end(), watermark);
  if (found == m_entries.end()) return;
  // Recorded before the release, which may erase the screen image.
  watermark_detail::RecordRemove(watermark, this);
  TakeOut(found, kWatermarkListChanged);
  watermark->ReleaseUse();
  // A last remaining entry is the separator, which has no purpose without images: removing A from
  // A, null empties the list.
  if (m_entries.size() <= 1) ReleaseEntries();
}

bool CWatermarkManager::Contains(const CEntity* entity) const {
  return entity != nullptr && std::find(m_entries.begin(), m_entries.end(), entity) != m_entries.end();
}

void CWatermarkManager::Add(CEntity* entity) {
  auto* watermark = kestor::mfc::DynamicDowncast<CWatermark>(entity);
  if (watermark == nullptr || Contains(watermark)) return;
  // A replay's change: observers hear it without taking the list again, which would give up
  // uses of screen images the undo steps still name.
  Insert(watermark, kWatermarkReplayed);
}

bool CWatermarkManager::Remove(CEntity* entity) {
  // An undo or redo arrives here, so nothing is recorded, in contrast to RemoveWatermark.
  const auto found = entity != nullptr ? std::find(m_entries.begin(), m_entries.end(), entity) : m_entries.end();
  if (found == m_entries.end()) return false;
  CWatermark* watermark = *found;
  TakeOut(found, kWatermarkReplayed);
  // Not ReleaseUse, which hands an object whose count reaches zero to EraseUnheld.
  watermark->DropUseQuietly();
  // Plain clearing is enough, because the leftover separator holds no use.
  if (m_entries.size() <= 1) m_entries.clear();
  return true;
}

void CWatermarkManager::RemoveAll() {
  std::vector<CWatermark*> entries;
  entries.swap(m_entries);
  for (CWatermark* watermark : entries) {
    if (watermark != nullptr) watermark->DropUseQuietly();
  }
}

// The index counts the separator, for which null is returned just as for an index past the end.
// NewIterator passes over it instead.
CEntity* CWatermarkManager::GetAt(uint32_t index) const {
  return index < m_entries.size() ? m_entries[index] : nullptr;
}

IEntityIterator* CWatermarkManager::NewIterator() { return new watermark_detail::ScreenImageIterator(m_entries); }

// Replaces the whole list without posting a notice. Undo records cover the difference in
// membership: going from A, null, B to B, null, C records the removal of A and the addition of C,
// and nothing for B.
void CWatermarkManager::SetWatermarks(const std::vector<CWatermark*>& entries) {
  if (CUndoRecorder* operation = GetRecordingUndoOperation()) {
    // Screen-image lists are short: a linear search per entry stays cheap.
    const auto holds = [](const std::vector<CWatermark*>& list, const CWatermark* watermark) {
      return std::find(list.begin(), list.end(), watermark) != list.end();
    };
    for (CWatermark* watermark : m_entries) {
      if (watermark != nullptr && !holds(entries, watermark)) operation->RecordRemove(watermark, this);
    }
    for (CWatermark* watermark : entries) {
      if (watermark != nullptr && !holds(m_entries, watermark)) operation->RecordAdd(watermark, this);
    }
  }
  // New uses are added before old ones are released. An image in both lists goes from 1 to 2 and
  // back to 1; the other way round it would touch zero and could be erased while the new list
  // still needs it.
  for (CWatermark* watermark : entries) {
    if (watermark != nullptr) watermark->AddUse();
  }
  std::vector<CWatermark*> old;
  old.swap(m_entries);
  watermark_detail::ReleaseAll(old);
  m_entries = entries;
}

void CWatermarkManager::Clear() {
  // Posted while the list is still complete, so observers can look at it. The first entry is the
  // null separator when there are no background images, so the notice may carry a null pointer.
  if (!m_entries.empty()) watermark_detail::PostNotice(kWatermarkListCleared, m_entries.front());
  for (CWatermark* watermark : m_entries) {
    // All removals are recorded before ReleaseEntries, which may erase the images they name.
    if (watermark != nullptr) watermark_detail::RecordRemove(watermark, this);
  }
  ReleaseEntries();
  m_transition.reset();
}

// Compares with ==, whereas IsNameUnused ignores case.
CWatermark* CWatermarkManager::FindByName(const kestor_ustring& name) const {
  for (CWatermark* watermark : m_entries) {
    if (watermark != nullptr && watermark->GetName() == name) return watermark;
  }
  return nullptr;
}

bool CWatermarkManager::IsNameUnused(const kestor_ustring& name) const {
  return std::none_of(m_entries.begin(), m_entries.end(), [&](const CWatermark* watermark) {
    return watermark != nullptr && watermark_detail::SameTextNoCase(watermark->GetName(), name);
  });
}

CWatermark* CWatermarkManager::FindEqual(const CWatermark* watermark) const {
  if (watermark == nullptr) return nullptr;
  for (CWatermark* entry : m_entries) {
    if (entry != nullptr && entry->IsEqual(*watermark)) return entry;
  }
  return nullptr;
}

kestor_ustring CWatermarkManager::MakeUniqueName(const kestor_ustring& name) const {
  // Trailing digits are cut so that numbers do not pile up: "Logo12" yields "Logo1", or "Logo2" if
  // that is taken, not "Logo121". A name made up of digits has an empty stem and gives "1". The
  // result ends in a number even when the original name was free.
  std::u16string base(name.c_str());
  while (!base.empty() && base.back() >= u'0' && base.back() <= u'9') base.pop_back();
  const kestor_ustring stem = kestor_ustring::FromWide(base.c_str());
  // Has no upper bound but ends, because the list is finite and each entry can block at most one
  // candidate.
  for (int32_t n = 1;; ++n) {
    // Joined, not formatted: the name is no format.
    const kestor_ustring candidate = stem + kestor_ustring(std::to_string(n).c_str());
    if (IsNameUnused(candidate)) return candidate;
  }
}

void CWatermarkManager::ReleaseTextures(kestor::gl::IDrawingHelper* helper) {
  for (CWatermark* watermark : m_entries) {
    if (watermark != nullptr) watermark->ReleaseTexture(helper);
  }
}

void CWatermarkManager::PrepareForDrawing(kestor::gl::IDrawingHelper* helper) {
  for (CWatermark* watermark : m_entries) {
    // The result is ignored, so an image whose texture cannot be made does not keep the others
    // from being prepared.
    if (watermark != nullptr) watermark->PrepareTexture(helper);
  }
}

// The member already holds the new state when the old one is destroyed, so code reached through
// the old state's releases does not meet a half-destroyed transition.
void CWatermarkManager::SetTransitionState(std::unique_ptr<WatermarkTransitionState> state) {
  // The old state releases textures and uses as it goes.
  std::unique_ptr<WatermarkTransitionState> old = std::exchange(m_transition, std::move(state));
  old.reset();
}

// Sorts the images of two lists into those that leave, stay and arrive, separately for each side.
// From A, null, X to A, null, Y this keeps A as background, fades X out and Y in as overlays. The
// state belongs to the manager; the returned object merely ends it. Two empty lists give null and
// leave the present state untouched.
CWatermarkTransition* CWatermarkManager::BuildTransition(const std::vector<CWatermark*>& from,
                                                         const std::vector<CWatermark*>& to) {
  if (from.empty() && to.empty()) return nullptr;
  SetTransitionState(std::make_unique<WatermarkTransitionState>());
  WatermarkTransitionState& state = *m_transition;
  auto* transition = new CWatermarkTransition(this);

  // The part of `list` on one side of its separator.
  const auto findInPart = [](const std::vector<CWatermark*>& list, bool background, const CWatermark& probe) {
    const auto separator = std::find(list.begin(), list.end(), nullptr);
    // Without a separator the whole list counts as background and the overlay part is empty. The
    // test for the end avoids stepping one past it.
    const auto begin = background ? list.begin() : (separator == list.end() ? list.end() : separator + 1);
    const auto end = background ? separator : list.end();
    return std::any_of(begin, end, [&](const CWatermark* w) { return w != nullptr && w->HasSameSettings(probe); });
  };
  bool background = true;
  for (CWatermark* d : from) {
    if (d == nullptr) {
      background = false;
      continue;
    }
    // An image that changes sides finds no match on its old side, so it leaves there and arrives
    // on the other.
    const bool kept = findInPart(to, background, *d);
    auto& list = background ? (kept ? state.backgroundKept : state.backgroundOut)
                            : (kept ? state.overlayKept : state.overlayOut);
    WatermarkTransitionState::Hold(list, d);
  }
  background = true;
  for (CWatermark* e : to) {
    if (e == nullptr) {
      background = false;
      continue;
    }
    const auto& keptList = background ? state.backgroundKept : state.overlayKept;
    // Searching the kept images is enough, because each image of the first list with a match on
    // this side was put there above. The object held for a kept image is the one from the first
    // list.
    if (std::any_of(keptList.begin(), keptList.end(), [&](const CWatermark* w) { return w->HasSameSettings(*e); })) {
      continue;
    }
    WatermarkTransitionState::Hold(background ? state.backgroundIn : state.overlayIn, e);
  }
  return transition;
}

// At 0.25 the leaving images get a blend of 0.75 and the arriving ones 0.25. Kept images are not
// touched, so they stay steady. The value is passed on unclamped; callers supply 0 to 1.
void CWatermarkManager::SetTransitionProgress(double t) {
  if (!m_transition) return;
  for (CWatermark* w : m_transition->backgroundOut) w->SetBlend(1.0 - t);
  for (CWatermark* w : m_transition->overlayOut) w->SetBlend(1.0 - t);
  for (CWatermark* w : m_transition->backgroundIn) w->SetBlend(t);
  for (CWatermark* w : m_transition->overlayIn) w->SetBlend(t);
}

// --- listener ------------------------------------------------------------------------------------

void CWatermarkManager::OnBeginOperation(int32_t kind, int32_t /*operationId*/) {
  // Set for undo and redo alone, and cleared at the end of the operation. OnChanged depends on it.
  m_replayingUndo = kind == kDBOperationUndone || kind == kDBOperationRedone;
}

void CWatermarkManager::OnEndOperation(int32_t /*kind*/, int32_t /*operationId*/, uint32_t /*flags*/) {
  m_replayingUndo = false;
}

void CWatermarkManager::OnChanged(CEntity* entity) {
  // A replay exchanges settings through CopyFrom, which posts nothing, so observers learn of it
  // here. Outside a replay, the setters for name, image and background flag post their own
  // notices.
  if (!m_replayingUndo) return;
  if (auto* watermark = kestor::mfc::DynamicDowncast<CWatermark>(entity)) {
    watermark_detail::PostNotice(kWatermarkReplayed, watermark);
  }
}

void CWatermarkManager::OnErased(CEntity* entity) {
  if (auto* watermark = kestor::mfc::DynamicDowncast<CWatermark>(entity)) {
    watermark_detail::PostNotice(kWatermarkErased, watermark);
  }
}

// --- record --------------------------------------------------------------------------------------

void CWatermarkManager::Serialize(CArchive& ar) {
  CEntity::Serialize(ar);
  if (ar.IsStoring()) {
    // The same test decides both the count and the entries written, and the two must agree or the
    // reader would run out of step. Images without a DIB are left out, while the separator is
    // written as a null object.
    const auto written = [](const CWatermark* w) { return w == nullptr || w->GetDib() != nullptr; };
    ar.WriteInt32(static_cast<uint32_t>(std::count_if(m_entries.begin(), m_entries.end(), written)));
    for (const CWatermark* watermark : m_entries) {
      if (written(watermark)) ar.WriteObject(watermark);
    }
    return;
  }
  // Loading replaces the list, so the uses of the former entries are given back first.
  ReleaseEntries();
  // The old first list holds its screen images only until the new list has been read.
  watermark_detail::TemporaryUses firstList;
  if (kestor::mfc::GetFileClassVersion(&s_runtimeClass) <= 1) {
    int32_t count = 0;
    ar.ReadInt32(count);
    // An object reference takes at least two bytes; a negative count is damage too.
    ar.CheckReadCount(static_cast<uint32_t>(count), 2);
    for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
      // The old list is read merely to get past it in the file and hold its objects; its entries
      // do not enter m_entries.
      if (auto* w = static_cast<CWatermark*>(ar.ReadObject(&CWatermark::s_runtimeClass))) firstList.Add(w);
    }
  }
  int32_t count = 0;
  ar.ReadInt32(count);
  ar.CheckReadCount(static_cast<uint32_t>(count), 2);
  bool haveSeparator = false;
  for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) {
    auto* watermark = static_cast<CWatermark*>(ar.ReadObject(&CWatermark::s_runtimeClass));
    if (watermark == nullptr) {
      // A second null in the file is dropped, which keeps the list at one separator.
      if (haveSeparator) continue;
      haveSeparator = true;
    } else {
      watermark->AddUse();
    }
    m_entries.push_back(watermark);
  }
  // A screen image that only the old list holds is erased when that use goes: not before the
  // load ends, for the archive lists it and a later record may name it.
  std::vector<CWatermark*> lastUses;
  std::vector<CWatermark*> held;
  // Taken over once reading has succeeded. Had a read thrown earlier, the destructor of firstList
  // would have given the uses back; now it finds nothing to release.
  held.swap(firstList.held);
  for (CWatermark* watermark : held) {
    // A count of 1 means that the old list is the sole holder. An image listed there twice starts
    // at 2, drops to 1 on the first pass and is put off on the second.
    if (watermark->GetUseCount() <= 1) {
      lastUses.push_back(watermark);
    } else {
      watermark->ReleaseUse();
    }
  }
  // The lambda keeps its own copy of the pointers, because the local vector is gone by then. It is
  // mutable since ReleaseAll empties that copy.
  if (!lastUses.empty()) ar.AtLoadEnd([lastUses]() mutable { watermark_detail::ReleaseAll(lastUses); });
  // A single entry lacks its counterpart: a lone separator is dropped, a background image B
  // becomes B, null, and an overlay O becomes null, O. Later insertions rely on finding the
  // separator.
  if (m_entries.size() == 1) {
    CWatermark* lone = m_entries.front();
    if (lone == nullptr) {
      m_entries.clear();
    } else if (lone->IsBackground()) {
      m_entries.push_back(nullptr);
    } else {
      m_entries.insert(m_entries.begin(), nullptr);
    }
  }
}

// --- validity ------------------------------------------------------------------------------------

int32_t CWatermarkManager::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CWatermarkManager", cache, false, [&] { return CEntity::CheckValidity(mode, cache); },
      [&]() -> int32_t {
        int32_t result = kValid;
        // Testing before the decrement lets the unsigned index run down to 0 without wrapping, and
        // an empty list skips the loop.
        for (std::size_t i = m_entries.size(); i-- > 0;) {
          CWatermark* watermark = m_entries[i];
          if (watermark == nullptr) continue;
          // An entry of the wrong class is not asked to check itself. Its result is stored for it
          // directly, and the check of the whole list ends here.
          if (!watermark->IsKindOf(&CWatermark::s_runtimeClass)) {
            AppendValidityProblem("The watermark %d for %s is not valid\n", static_cast<int>(i),
                                  GetDisplayName().c_str());
            SetValidityResult(watermark, kSeverelyBroken, cache);
            return int32_t{kSeverelyBroken};
          }
          // Entries are checked in depth only when a cache is given. MergeChildValidity folds each
          // result into the overall one and can end the loop early.
          if (cache != nullptr && MergeChildValidity(watermark->CheckValidity(mode, cache), result)) return result;
        }
        return result;
      });
}

// Null without an active model, so callers have to test the result.
CWatermarkManager* GetActiveWatermarkManager() noexcept {
  IPresentationModel* model = GetActivePresentationModel();
  return model != nullptr ? model->GetWatermarkManager() : nullptr;
}
