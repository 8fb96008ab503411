// The model file: its head and its parts in their fixed order, read by the class versions of the
// file and written in the form of the target file-format version; the safe save.
#include "PlandrixModel.h"

#include "Archive.h"
#include "Attribute.h"
#include "BackgroundImage.h"
#include "Camera.h"
#include "Component.h"
#include "ComponentBehavior.h"
#include "ContributorManager.h"
#include "Dib.h"
#include "Dimension.h"
#include "DimensionStyle.h"
#include "DrawingElement.h"
#include "Edge.h"
#include "File.h"
#include "FileFormatVersion.h"
#include "FontManager.h"
#include "Guid.h"
#include "GuidArchive.h"
#include "Layer.h"
#include "LayerManager.h"
#include "LineStyleManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "ModelContext.h"
#include "ModelFileBasePath.h"
#include "NotificationCenter.h"
#include "OptionsManager.h"
#include "PIDManager.h"
#include "PageList.h"
#include "PlandrixPage.h"
#include "PdFont.h"
#include "PlmStyle.h"
#include "PlmStyleManager.h"
#include "RenderingOptions.h"
#include "Schema.h"
#include "SchemaManager.h"
#include "SchemaZipFile.h"
#include "ShadowInfo.h"
#include "SketchCS.h"
#include "TextStyle.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "VersionInfo.h"
#include "VersionMap.h"
#include "Vertex.h"
#include "Watermark.h"

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;
using kestor::mfc::CVersionInfo;
using kestor::mfc::CVersionMap;
using kestor::utils::kestor_ustring;

namespace model_file_detail {

constexpr char16_t kModelHead[] = u"Plandrix Model";
// Accepted when reading, but StoreFile writes only the model head.
constexpr char16_t kPageHead[] = u"Tolvard page";
// A file of major version 19 is read, one of 20 is refused with kNewerFile.
constexpr int32_t kLibraryMajor = 19;
constexpr int32_t kLoadGrowSize = 2048;
constexpr uint32_t kStoreHashSize = 5003;
constexpr uint32_t kReferenceBytes = 2;  // the smallest object reference

// Process-wide state a load or store changes, put back on every way out.
class FileStateScope {
 public:
  // The members are set up in declaration order and undone in reverse: the base path goes back
  // first, then the active model.
  explicit FileStateScope(CPlandrixModel* model, const kestor_ustring& path)
      : m_active(model), m_path(path) {}
  // A copy would put the same state back twice.
  FileStateScope(const FileStateScope&) = delete;
  FileStateScope& operator=(const FileStateScope&) = delete;

 private:
  ActiveModelScope m_active;
  ModelFileBasePathScope m_path;
};

// Ends the file's class-version map when the load leaves, whichever way.
class CurrentMapEnd {
 public:
  CurrentMapEnd() = default;
  // Also covers a load that throws before RunPassesAfterReading has cleared the map.
  ~CurrentMapEnd() { kestor::mfc::SetCurrentVersionMap(nullptr); }
  CurrentMapEnd(const CurrentMapEnd&) = delete;
  CurrentMapEnd& operator=(const CurrentMapEnd&) = delete;
};

// Page notifications quiet for an imported model's load.
class PageNotificationScope {
 public:
  // The earlier setting is remembered only when this scope changes it, so a scope made with false
  // neither reads nor writes the shared flag.
  explicit PageNotificationScope(bool quiet) : m_quiet(quiet) {
    if (m_quiet) m_previous = CPlandrixPage::SetSuppressNotifications(true);
  }
  ~PageNotificationScope() {
    if (m_quiet) CPlandrixPage::SetSuppressNotifications(m_previous);
  }
  PageNotificationScope(const PageNotificationScope&) = delete;
  PageNotificationScope& operator=(const PageNotificationScope&) = delete;

 private:
  bool m_quiet;
  bool m_previous = false;
};

// A count read from the file: at least one reference per element must still follow, so that a
// damaged count neither loops long nor sizes anything.
uint32_t ReadCount(CArchive& archive, bool isSigned) {
  uint32_t count = 0;
  archive.ReadInt32(count);
  // A signed count of 0xFFFFFFFF reads as -1 and gives an empty list rather than a huge one.
  if (isSigned && static_cast<int32_t>(count) <= 0) return 0;
  // With 2 bytes a reference, a count of 1000 needs at least 2000 more bytes in the file.
  archive.CheckReadCount(count, kReferenceBytes);
  return count;
}

// An object only this reference names: a damaged file may name an object read before, which
// its first holder keeps.
template <class T>
T* ReadFresh(CArchive& archive, bool& fresh) {
  // Reading a new object adds to the archive's table, while a reference to one read earlier leaves
  // its size alone. Comparing the size before and after therefore tells the two apart; a null
  // reference is never fresh.
  const uint64_t mapped = archive.GetMapCount();
  auto* object = static_cast<T*>(archive.ReadObject(&T::s_runtimeClass));
  fresh = object != nullptr && archive.GetMapCount() != mapped;
  return object;
}

// Null stands both for an empty reference and for an object someone else already holds. Callers
// treat the two alike, since neither gives them anything to own.
template <class T>
T* ReadOwnedOrNull(CArchive& archive) {
  bool fresh = false;
  T* object = ReadFresh<T>(archive, fresh);
  return fresh ? object : nullptr;
}

template <class T>
void EraseQuietly(T* entity) {
  // Null is accepted, so DisposeReplaced can pass parts the model never had.
  if (entity == nullptr) return;
  const UndoRecordingSuspendScope quiet;
  entity->Erase();
}

// The folder that holds the path's file, and the file the path names after its links.
std::filesystem::path ResolveLinks(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  // The bound ends a circle of links, which would otherwise be followed forever.
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code error;
    // A path that does not exist is no link either and comes back as it is, so a new file can be
    // saved through this.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
    const std::filesystem::path target = std::filesystem::read_symlink(current, error);
    if (error) return current;
    // A relative link counts from the folder of the link, not from the working directory: /a/b
    // pointing to c/d gives /a/c/d.
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current;
}

mode_t CurrentUmask() {
  // The mask can be read only by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool InGroup(gid_t group) {
  // The effective group is tested by itself because getgroups need not list it.
  if (group == ::getegid()) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  // A failing call returns -1, the loop then does not run and the answer is false.
  const int got = ::getgroups(count, groups.data());
  for (int i = 0; i < got; ++i) {
    if (groups[static_cast<std::size_t>(i)] == group) return true;
  }
  return false;
}

// The temporary file of a save: made with mkstemp beside the target, removed unless renamed.
class SaveTempFile final : public kestor::mfc::CFile {
 public:
  bool Make(const std::filesystem::path& folder) {
    // The file lies in the target's own folder because rename works only within one file system.
    std::string pattern = (folder / ".plm-save-XXXXXX").string();
    // mkstemp writes the chosen name into the pattern, which is why the string is handed over as
    // writable and stored as the path afterwards.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // The descriptor did not come from CFile's own Open, so the fields of the base class are
    // filled in by hand.
    m_hFile = fd;
    m_bCloseOnDelete = true;
    m_dwAccess = kAccessRead | kAccessWrite;
    m_tempPath = pattern;
    return true;
  }
  ~SaveTempFile() override {
    // The handle is cleared as it is closed, so the base class does not close it a second time.
    if (m_hFile != kNoHandle) ::close(std::exchange(m_hFile, kNoHandle));
    // An empty path means RenameTo succeeded or Make never did; there is nothing to remove then.
    if (!m_tempPath.empty()) ::unlink(m_tempPath.c_str());
  }
  SaveTempFile() = default;
  SaveTempFile(const SaveTempFile&) = delete;
  SaveTempFile& operator=(const SaveTempFile&) = delete;

  // mkstemp creates the file readable and writable by its owner alone, so the mode has to be set
  // before the rename shows the file under its final name.
  bool SetMode(mode_t mode) { return ::fchmod(m_hFile, mode) == 0; }
  // The temporary file becomes the target; it is no longer removed.
  bool RenameTo(const std::filesystem::path& target) {
    // The rename swaps the whole file in at one stroke: other readers find either the old content
    // or the new. On failure the path stays set and the destructor removes the temporary file.
    if (::rename(m_tempPath.c_str(), target.c_str()) != 0) return false;
    m_tempPath.clear();
    return true;
  }

 private:
  std::string m_tempPath;
};

// Pushes the new folder entry to disk, so that the rename itself outlasts a crash. Failure is
// ignored because the saved file is already in place.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Turns a thrown error into false. Library exceptions arrive as pointers and must be released with
// Delete; anything that is neither of the two caught kinds passes through.
template <class Step>
bool Guarded(Step&& step) {
  try {
    return step();
  } catch (kestor::mfc::CException* e) {
    e->Delete();
  } catch (const std::exception&) {
  }
  return false;
}

}  // namespace model_file_detail

namespace mfd = model_file_detail;

const kestor_ustring& CurrentModelFilePath() noexcept { return GetModelFileBasePath(); }

bool IsModelHeadText(const kestor_ustring& text) {
  return text == kestor_ustring(mfd::kModelHead) || text == kestor_ustring(mfd::kPageHead);
}

kestor::mfc::CArchive& operator>>(kestor::mfc::CArchive& archive, CPlandrixModel*& model) {
  model = static_cast<CPlandrixModel*>(archive.ReadObject(&CPlandrixModel::s_runtimeClass));
  return archive;
}

// --- the parts a load replaces ---------------------------------------------------------------------

// A load reads each part into a new object that takes the model's place as its item comes and
// belongs to the load until the reading ends whole: a failed load then frees exactly what it
// made and the model gets its old parts back; a whole one erases the old parts.
struct CPlandrixModel::ReplacedParts {
  // One step for each slot changed, in the order of the changes. RestoreReplaced runs them
  // backwards.
  std::vector<std::function<void()>> restore;
  CComponent* root = nullptr;
  CComponentBehavior* behavior = nullptr;
  COptionsManager* options = nullptr;
  CAttributeContainer* attributes = nullptr;
  CDib* secondaryImage = nullptr;
  CRenderingOptions* renderingOptions = nullptr;
  CShadowInfo* shadowInfo = nullptr;
  CPageList* pages = nullptr;
  CSketchCS* axes = nullptr;
  CDimensionStyle* dimensionStyle = nullptr;
  CTextStyle* textStyle = nullptr;
  CFontManager* fontManager = nullptr;
  CLineStyleManager* lineStyleManager = nullptr;
  CBackgroundImage* background = nullptr;
  CPlmStyleManager* styleManager = nullptr;
  CWatermarkManager* watermarkManager = nullptr;
  CDib* thumbnail = nullptr;
  // A null old value cannot show whether a slot was replaced, as the slot may have been empty
  // before. These flags do, and ReadParts also uses them to look only at pictures this load put
  // in.
  bool replacedThumbnail = false;
  bool replacedSecondary = false;
  bool replacedBackground = false;
  bool replacedAttributes = false;
  // Held aside until the whole file is read, because only then is it known which vertices an edge
  // uses.
  std::vector<CVertex*> legacyVertices;
  // Turned into schemas, or kept as they are, only after the last item was read.
  std::vector<CSchemaZipFile*> packages;
  // Every item was read: the model holds what it keeps, and a later failure frees through it.
  bool whole = false;
  bool installed = false;  // every fresh part is in
};

namespace model_file_detail {

// Puts `fresh` in the slot, remembers the old value in `old` and how to put it back.
template <class T>
void Replace(CArchive& archive, std::vector<std::function<void()>>& restore, T*& slot, T* fresh, T*& old) {
  old = slot;
  // From here the archive frees the new object if the load fails, so it is entered before the slot
  // points to it.
  archive.EnterMadeObject(fresh);
  slot = fresh;
  // The slot is captured by reference and must outlive the restore list; the slots passed here are
  // members of the model. The old value is captured by copy, since `old` is overwritten when a
  // slot is replaced twice.
  restore.push_back([&slot, previous = old] { slot = previous; });
}

}  // namespace model_file_detail

void CPlandrixModel::RestoreReplaced(ReplacedParts& replaced) {
  // Newest first: a slot replaced twice gets its first value back.
  for (auto it = replaced.restore.rbegin(); it != replaced.restore.rend(); ++it) (*it)();
  // Emptied so that the same steps cannot run twice.
  replaced.restore.clear();
}

// Called once the reading has succeeded. It frees the old parts, after which a rollback is no
// longer possible.
void CPlandrixModel::DisposeReplaced(ReplacedParts& replaced) {
  const UndoRecordingSuspendScope quiet;
  // The steps hold pointers to the parts freed below, so they go first.
  replaced.restore.clear();
  if (replaced.replacedAttributes) mfd::EraseQuietly(replaced.attributes);
  if (replaced.pages != nullptr) {
    const bool previous = m_imported ? CPlandrixPage::SetSuppressNotifications(true) : false;
    mfd::EraseQuietly(replaced.pages);
    if (m_imported) CPlandrixPage::SetSuppressNotifications(previous);
  }
  mfd::EraseQuietly(replaced.styleManager);
  mfd::EraseQuietly(replaced.watermarkManager);
  mfd::EraseQuietly(replaced.shadowInfo);
  mfd::EraseQuietly(replaced.renderingOptions);
  delete replaced.options;
  mfd::EraseQuietly(replaced.axes);
  mfd::EraseQuietly(replaced.behavior);
  if (replaced.dimensionStyle != nullptr) {
    // The styles let go of their fonts before they are erased, while the old font manager is still
    // there; it is erased further down. Keep that order.
    replaced.dimensionStyle->SetFont(nullptr, false);
    mfd::EraseQuietly(replaced.dimensionStyle);
  }
  if (replaced.textStyle != nullptr) {
    replaced.textStyle->SetFont(nullptr, false);
    replaced.textStyle->SetSecondFont(nullptr, false);
    mfd::EraseQuietly(replaced.textStyle);
  }
  mfd::EraseQuietly(replaced.root);
  mfd::EraseQuietly(replaced.fontManager);
  // The background is shared by use count, so the model gives up its own use instead of erasing an
  // image that others may hold.
  if (replaced.replacedBackground && replaced.background != nullptr) replaced.background->RemoveUse();
  mfd::EraseQuietly(replaced.lineStyleManager);
  if (replaced.replacedThumbnail) delete replaced.thumbnail;
  if (replaced.replacedSecondary) delete replaced.secondaryImage;
  // Clearing every pointer keeps the parts just freed from being freed again.
  replaced = ReplacedParts{};
  // From now on LoadFile leaves the new parts in place if a later pass throws, because the old
  // ones no longer exist.
  replaced.whole = true;
}

// The list is emptied before the packages are erased, so the member never holds a dead pointer.
void CPlandrixModel::FreeKeptPackages() {
  const UndoRecordingSuspendScope quiet;
  for (CSchemaZipFile* package : std::exchange(m_keptPackages, {})) package->Erase();
}

// --- Serialize -------------------------------------------------------------------------------------

void CPlandrixModel::Serialize(CArchive& archive) {
  const mfd::FileStateScope state(this, archive.GetFilePath());
  // A file that is no model or too new is reported through this status and not by an exception, so
  // a caller must look at it even when the load returns normally.
  m_loadStatus = kLoaded;
  if (archive.IsStoring()) {
    StoreFile(archive);
  } else {
    LoadFile(archive);
  }
}

// The order of the items is the file format. There are no tags between them, so ReadParts must
// take each in the same place under the matching version test, and a change here needs its
// counterpart there.
void CPlandrixModel::StoreFile(CArchive& archive) {
  // The target is 19000 again however the store ends.
  const struct TargetReset {
    ~TargetReset() { kestor::mfc::SetFileFormatVersion(kestor::mfc::kCurrentFileFormatVersion); }
  } targetReset;
  // Taken once, so that every test below agrees on one target version.
  const int32_t v = kestor::mfc::GetFileFormatVersion();
  const auto atLeast = [v](int32_t minimum) { return kestor::mfc::file_format_detail::IsWritableAtLeast(v, minimum); };
  // Done before the first byte is written, so what is stored is the model as it stands after the
  // check.
  CheckValidityOnSave(m_validitySaveOption != 0);

  archive.WriteString(kestor_ustring(mfd::kModelHead));
  m_version = CVersionInfo::ForFileFormatVersion(v);
  m_version.Serialize(archive);
  // A model without a GUID gets one here and keeps it.
  if (kestor::utils::IsNullGuid(m_guid)) kestor::utils::CreateGuid(m_guid);
  kestor::mfc::GuidArchive(m_guid, archive);
  archive.WriteString(m_path);
  archive.WriteTime(static_cast<int64_t>(std::time(nullptr)));
  // The class versions that the load later asks for come from this map, so it must describe the
  // forms written for this same target.
  kestor::mfc::WriteVersionMap(archive, v);
  // ReadParts reads both words and drops them.
  archive.WriteInt32(1).WriteInt32(1200);
  if (atLeast(6000)) {
    m_reservedWord = 0;
    archive.WriteInt32(0);
  }
  if (atLeast(17000)) archive.WriteInt64(m_pidManager ? m_pidManager->GetNextId() : 0);
  archive.WriteObject(m_thumbnail);
  archive.WriteBool(m_thumbnailFlag);
  // The record has a fixed place in the file, so a model without a behavior gets a default one to
  // write.
  if (m_behavior == nullptr) m_behavior = new CComponentBehavior(this);
  m_behavior->Serialize(archive);
  archive.WriteString(GetDescription());
  if (atLeast(7000)) {
    // From target 7000 the options stand here, for older targets after the axes; each file has
    // them once. The reader follows with class versions 21 and up against 5 to 20.
    m_optionsManager->Serialize(archive);
    WriteModelFlags();
    archive.WriteObject(m_attributes);
    archive.WriteObject(m_secondaryImage);
  }
  if (atLeast(4000)) {
    archive.WriteObject(&m_camera);
  } else {
    m_camera.Serialize(archive);  // the inline form
  }
  // The rendering options carry the shadow switch in the file, so they take it from the shadow
  // settings first. The load copies it back the other way.
  m_renderingOptions->SetDisplayShadows(m_shadowInfo->GetDisplayShadows());
  m_renderingOptions->Serialize(archive);
  archive.WriteInt32(0);  // no loose vertices
  if (atLeast(6000)) archive.WriteInt32(m_isValid ? 1 : 0);
  m_rootComponent->Serialize(archive);
  m_shadowInfo->Serialize(archive);
  if (atLeast(4000)) {
    if (m_pages != nullptr) m_pages->Serialize(archive);
  } else {
    // The old form is a plain count followed by page references, and a model without a page list
    // writes 0.
    const int32_t count = m_pages != nullptr ? m_pages->GetCount() : 0;
    archive.WriteInt32(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) archive.WriteObject(m_pages->GetPage(i));
  }
  m_axes->Serialize(archive);
  // Sixteen filler words that the reader steps over; leaving them out would shift everything after
  // them.
  for (int i = 0; i < 16; ++i) archive.WriteInt32(0);
  if (!atLeast(7000)) m_optionsManager->Serialize(archive);
  m_dimensionStyle->Serialize(archive);
  m_textStyle->Serialize(archive);
  m_fontManager->Serialize(archive);
  if (atLeast(19000)) m_lineStyleManager->Serialize(archive);
  if (atLeast(6000)) {
    archive.WriteObject(m_background);
    m_styleManager->Serialize(archive);
    m_watermarkManager->Serialize(archive);
  }
  if (atLeast(7000)) {
    archive.WriteInt32(static_cast<uint32_t>(m_imageResolutionMode));
    archive.WriteBool(m_mipmapping);
  }
  if (atLeast(14000)) {
    std::vector<CSchema*> schemas;
    if (m_schemaManager != nullptr) m_schemaManager->GetSchemas(schemas);
    std::vector<const CSchemaZipFile*> packages;
    for (const CSchema* schema : schemas) {
      // Schemas without a package have nothing to store and are left out of the count.
      if (const CSchemaZipFile* package = schema->GetPackage()) packages.push_back(package);
    }
    // Packages that gave no schema at load are written back as they were, so loading and saving a
    // model does not lose them.
    for (const CSchemaZipFile* package : m_keptPackages) packages.push_back(package);
    archive.WriteInt32(static_cast<uint32_t>(packages.size()));
    for (const CSchemaZipFile* package : packages) archive.WriteObject(package);
  }
  if (atLeast(18000)) archive.WriteInt32(static_cast<uint32_t>(m_sectionPlaneCounter));
}

// Wraps the reading so that an exception leaves the model with the parts it had. The exception
// goes on to the caller, which decides what becomes of the model.
void CPlandrixModel::LoadFile(CArchive& archive) {
  // Undo recording is off for every load: nothing read is an undoable change, and an imported
  // model's load must not land in the receiving model's open operation.
  const UndoRecordingSuspendScope quiet;
  const mfd::PageNotificationScope pageQuiet(m_imported);

  ReplacedParts replaced;
  try {
    LoadHeadAndParts(archive, replaced);
  } catch (...) {
    // What the load made goes; the model gets back the parts it had.
    if (!replaced.whole) {
      // The order matters: the new parts are walked while the slots still point to them, then
      // everything the load made is deleted, and only then do the old parts return.
      if (replaced.installed) EnterMadeDuringLoad(archive);
      archive.DeleteUntakenObjects();
      RestoreReplaced(replaced);
    }
    throw;
  }
}

// Reads the head, decides whether the file can be read at all, then runs the parts, the passes and
// the check in that order. The early returns leave the model's parts untouched, because nothing is
// replaced before ReadParts.
void CPlandrixModel::LoadHeadAndParts(CArchive& archive, ReplacedParts& replaced) {
  // Noted before the parts are read, since ReadParts may set the manager's next id from the file.
  const bool pidManagerWasFresh = m_pidManager && m_pidManager->GetNextId() == 1;
  kestor_ustring head;
  archive.ReadString(head);
  if (!IsModelHeadText(head)) {
    m_loadStatus = kNotAModel;
    return;
  }
  CVersionInfo version(0, 0, 0);
  version.Serialize(archive);
  m_version = version;
  if (version.GetMajor() > mfd::kLibraryMajor) {
    m_loadStatus = kNewerFile;
    return;
  }
  const ReadingFileVersionScope readingVersion(m_version);
  // Two numbers steer the reading: this one from the file's head, and h, the model's class version
  // from the map. The oldest items can be told apart only by this one.
  const uint32_t n = version.GetVersionNumber();
  // Older files hold neither GUID nor path, and the model keeps the values it has.
  if (n >= kestor::mfc::kFirstVersionNumberWithGuid) {
    kestor::mfc::GuidArchive(m_guid, archive);
    archive.ReadString(m_path);
  }
  int64_t saveTime = 0;
  archive.ReadTime(saveTime);
  CVersionMap* map = kestor::mfc::ReadFileVersionMap(archive, n);
  archive.TakeObject(map);  // the current map's owner frees it
  if (CVersionMap::HasNewerClasses(map)) {
    // The map is not current yet and the archive has given it up, so it has to be freed here.
    delete map;
    m_loadStatus = kNewerFile;
    return;
  }
  // Declared before the map is set, so that every way out from here on clears it.
  const mfd::CurrentMapEnd mapEnd;
  kestor::mfc::SetCurrentVersionMap(map);
  const int32_t h = kestor::mfc::GetFileClassVersion(&s_runtimeClass);

  using Clock = std::chrono::steady_clock;
  const auto since = [](Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); };
  m_loadStepSeconds = {};
  Clock::time_point start = Clock::now();
  ReadParts(archive, h, n, replaced);
  // Comes after ReadParts has returned, when nothing more can fail in the reading. Before that the
  // old parts are still needed for a rollback.
  DisposeReplaced(replaced);
  // Nothing more is read: the passes and the check run without the table of loaded objects.
  archive.ReleaseLoadedObjects();
  m_loadStepSeconds.reading = since(start);

  start = Clock::now();
  RunPassesAfterReading(h, pidManagerWasFresh);
  m_loadStepSeconds.passes = since(start);
  start = Clock::now();
  // The file's own isValid word is a claim no damaged file can be held to: honoured, it let a
  // model in that the check refuses once the model is saved (a save writes false) and read back.
  CheckValidityOnLoad(m_loadingThroughInterface);
  m_loadStepSeconds.check = since(start);
}

// Every part that is read in place is swapped for a new one up front, so a half-read file never
// touches the old parts. Parts that come as object references, such as the thumbnail and the
// background, are replaced when they are read.
void CPlandrixModel::InstallFreshParts(CArchive& archive, ReplacedParts& replaced) {
  std::vector<std::function<void()>>& restore = replaced.restore;
  auto* root = new CComponent;
  mfd::Replace(archive, restore, m_rootComponent, root, replaced.root);
  root->EnterOwnedObjects(archive);
  root->SetModel(this);
  // An imported model's layers get no notification switched on.
  if (!m_imported) {
    if (auto* layers = dynamic_cast<CLayerManager*>(root->GetLayerManager())) layers->SetNotify(true);
  }
  mfd::Replace(archive, restore, m_behavior, new CComponentBehavior(this), replaced.behavior);
  COptionsManager* options = CreateOptionsManager();
  archive.EnterMadeObject(options);
  // The options manager sits in an owning pointer, so Replace cannot serve it. The old object is
  // released rather than destroyed, because a failed load needs it back.
  replaced.options = m_optionsManager.release();
  m_optionsManager.reset(options);
  // On failure the archive has already deleted the new manager when this runs. The pointer is
  // therefore released without a delete before the old manager is put in; a plain reset would free
  // the new one twice.
  restore.push_back([this, old = replaced.options] {
    (void)m_optionsManager.release();
    m_optionsManager.reset(old);
  });
  auto* rendering = new CRenderingOptions;
  mfd::Replace(archive, restore, m_renderingOptions, rendering, replaced.renderingOptions);
  rendering->SetOwningModel(this);
  auto* shadow = new CShadowInfo;
  mfd::Replace(archive, restore, m_shadowInfo, shadow, replaced.shadowInfo);
  shadow->SetOwningModel(this);
  mfd::Replace(archive, restore, m_pages, new CPageList(this), replaced.pages);
  auto* axes = new CSketchCS;
  mfd::Replace(archive, restore, m_axes, axes, replaced.axes);
  axes->SetOwningModel(this);
  mfd::Replace(archive, restore, m_dimensionStyle, new CDimensionStyle(this), replaced.dimensionStyle);
  // Without its default fonts: they are made once the file is read, when it gave none.
  auto* text = new CTextStyle;
  text->SetFontModel(this);
  mfd::Replace(archive, restore, m_textStyle, text, replaced.textStyle);
  auto* fonts = new CFontManager;
  fonts->SetFontModel(this);
  mfd::Replace(archive, restore, m_fontManager, fonts, replaced.fontManager);
  mfd::Replace(archive, restore, m_lineStyleManager, new CLineStyleManager, replaced.lineStyleManager);
  auto* styles = new CPlmStyleManager;
  styles->SetModel(this);
  mfd::Replace(archive, restore, m_styleManager, styles, replaced.styleManager);
  mfd::Replace(archive, restore, m_watermarkManager, new CWatermarkManager(this), replaced.watermarkManager);
  if (m_undoManager) {
    // The fresh manager hears the model in the old one's place, and gives it back on failure.
    if (replaced.watermarkManager != nullptr) m_undoManager->RemoveListener(replaced.watermarkManager);
    m_undoManager->AddListener(m_watermarkManager);
    // Both managers are captured by value, because the slot itself changes again during the
    // rollback.
    restore.push_back([this, fresh = m_watermarkManager, old = replaced.watermarkManager] {
      m_undoManager->RemoveListener(fresh);
      if (old != nullptr) m_undoManager->AddListener(old);
    });
  }
  // Set last. If an earlier step throws, some slots still hold old parts, and EnterMadeDuringLoad
  // would hand their contents to the archive to be deleted.
  replaced.installed = true;
}

// Runs only for a failed load with all new parts in place. It hands the archive what those parts
// made by themselves, so that DeleteUntakenObjects frees it too.
void CPlandrixModel::EnterMadeDuringLoad(CArchive& archive) {
  // What an owner took it frees itself.
  const auto enter = [&archive](kestor::mfc::CObject* object) {
    if (object != nullptr && !archive.IsTaken(object)) archive.EnterMadeObject(object);
  };
  // Fonts, dash patterns and styles the fresh parts made while the file was read (a text
  // without a font takes the style's, made on demand): the load frees them with the parts.
  if (m_fontManager != nullptr) {
    for (CPdFont* font : m_fontManager->GetFonts()) enter(font);
  }
  if (m_lineStyleManager != nullptr) {
    for (int32_t i = 0; i < m_lineStyleManager->GetCount(); ++i) {
      enter(m_lineStyleManager->GetAt(static_cast<uint32_t>(i)));
    }
  }
  if (m_styleManager != nullptr) {
    for (CPlmStyle* style : m_styleManager->GetStyles()) enter(style);
  }
  // Materials and layers a record asked the root for (a colour of an old record becomes a
  // material of the root's manager).
  if (m_rootComponent != nullptr) {
    if (CMaterialManager* materials = m_rootComponent->GetMaterialManager()) {
      for (int32_t i = 0; i < materials->GetCount(); ++i) enter(materials->GetAt(static_cast<uint32_t>(i)));
    }
    if (auto* layers = dynamic_cast<CLayerManager*>(m_rootComponent->GetLayerManager())) {
      for (int32_t i = 0; i < layers->GetCount(); ++i) {
        // The manager may hold entries that are not layers; they are passed over.
        auto* layer = dynamic_cast<CLayer*>(layers->GetAt(static_cast<uint32_t>(i)));
        if (layer == nullptr) continue;
        enter(layer);
        // A layer's material is entered separately, as deleting the layer is not relied on to free
        // it.
        enter(layer->GetMaterial());
      }
    }
  }
}

// Each test on h or n says whether a file of that version holds the item, and the sequence is the
// one StoreFile writes. Reading one item too many or too few would shift all that follow.
void CPlandrixModel::ReadParts(CArchive& archive, int32_t h, uint32_t n, ReplacedParts& replaced) {
  std::vector<std::function<void()>>& restore = replaced.restore;
  InstallFreshParts(archive, replaced);
  if (h >= 7) {
    uint32_t word = 0;
    // Both words land in the same variable, since neither value is used.
    archive.ReadInt32(word).ReadInt32(word);
  }
  if (h >= 18) archive.ReadInt32(m_reservedWord);
  if (h >= 26) {
    uint64_t next = 0;
    archive.ReadInt64(next);
    // A manager that has already moved on keeps its own counter; taking over the file's smaller
    // one could give out ids twice.
    if (m_pidManager && m_pidManager->GetNextId() == 1) m_pidManager->SetNextId(next);
  }
  if (h >= 4) {
    CDib* thumbnail = mfd::ReadOwnedOrNull<CDib>(archive);
    if (thumbnail != nullptr) {
      if (thumbnail->HasData()) {
        mfd::Replace(archive, restore, m_thumbnail, thumbnail, replaced.thumbnail);
        replaced.replacedThumbnail = true;
      } else {
        // A picture without data does not displace the thumbnail the model has; the archive takes
        // charge of it.
        archive.AdoptObject(thumbnail);
      }
    }
    archive.ReadBool(m_thumbnailFlag);
  }
  // The comparison is strict: a file numbered 1054 has no behavior record, one numbered 1055 does.
  if (n > 1054) m_behavior->Serialize(archive);
  kestor_ustring description;
  if (n > 1058) archive.ReadString(description);
  if (h >= 21) {
    m_optionsManager->Serialize(archive);
    bool fresh = false;
    auto* attributes = mfd::ReadFresh<CAttributeContainer>(archive, fresh);
    // A container with a parent belongs to that parent, and one read before belongs to its first
    // holder. The model takes neither.
    if (fresh && attributes->GetParent() == nullptr) {
      attributes->SetHeldByModel(true);
      mfd::Replace(archive, restore, m_attributes, attributes, replaced.attributes);
      replaced.replacedAttributes = true;
    }
    CDib* secondary = mfd::ReadOwnedOrNull<CDib>(archive);
    if (secondary != nullptr) {
      mfd::Replace(archive, restore, m_secondaryImage, secondary, replaced.secondaryImage);
      replaced.replacedSecondary = true;
    }
  }
  // Up to class version 10 the camera stands inline in the file, later as an object reference.
  m_camera.ReadFromArchive(archive, h <= 10);
  if (n > 1022) m_renderingOptions->Serialize(archive);
  // Loose vertices of the oldest files: kept only by an edge read later.
  for (uint32_t i = 0, count = mfd::ReadCount(archive, true); i < count; ++i) {
    if (auto* vertex = mfd::ReadOwnedOrNull<CVertex>(archive)) replaced.legacyVertices.push_back(vertex);
  }
  if (h == 0) {
    // In files of class version 0 the entities are listed directly in the model and there is no
    // root record. Those without a parent go into the root.
    for (uint32_t i = 0, count = mfd::ReadCount(archive, true); i < count; ++i) {
      auto* element = static_cast<CDrawingElement*>(archive.ReadObject(&CDrawingElement::s_runtimeClass));
      if (element != nullptr && element->GetParent() == nullptr) m_rootComponent->AddEntity(element);
    }
  }
  m_isValid = false;
  if (h >= 17) {
    uint32_t valid = 0;
    archive.ReadInt32(valid);
    m_isValid = valid != 0;
  }
  if (h >= 1) {
    // The list is shared, so entries left by an earlier load that broke off are dropped before the
    // root adds its own.
    CurveCheckList::Clear();
    m_rootComponent->Serialize(archive);
    CurveCheckList::Resolve(true);
  }
  if (h >= 2) {
    m_shadowInfo->Serialize(archive);
    // The shadow switch comes from the rendering options, which were read earlier.
    m_shadowInfo->SetDisplayShadowsQuiet(m_renderingOptions->GetDisplayShadows());
  }
  if (h >= 12 || n > 1042) {
    CPageList* pages = m_pages;
    if (h >= 12) {
      pages->Serialize(archive);
    } else {
      for (uint32_t i = 0, count = mfd::ReadCount(archive, true); i < count; ++i) {
        if (CPlandrixPage* page = CPlandrixPage::ReadRef(archive); page != nullptr && page->GetParent() == nullptr) {
          pages->AddPage(page, -1);
        }
      }
      pages->SetSelectedPage(nullptr);
    }
  }
  if (n > 1046 && h < 6) {
    for (uint32_t i = 0, count = mfd::ReadCount(archive, true); i < count; ++i) {
      // The names are read only to get past them; the strings are discarded.
      kestor_ustring name;
      archive.ReadString(name);
    }
  }
  if (n > 1053 && h < 3) {
    // Files before class version 3 keep their materials in a manager of their own. It is read into
    // a temporary one, and its materials move to the root's manager.
    auto* legacy = new CMaterialManager;
    archive.EnterMadeObject(legacy);
    legacy->Serialize(archive);
    std::vector<CMaterial*> materials;
    for (int32_t i = 0; i < legacy->GetCount(); ++i) {
      if (auto* material = dynamic_cast<CMaterial*>(legacy->GetAt(static_cast<uint32_t>(i)))) materials.push_back(material);
    }
    // The materials are taken out before the temporary manager is erased, or they would go with
    // it. The archive must forget the manager first as well, since otherwise a failed load would
    // delete it again.
    legacy->Clear();
    archive.ForgetObject(legacy);
    legacy->Erase();
    for (CMaterial* material : materials) m_rootComponent->GetMaterialManager()->AddMaterial(material);
  }
  if (n > 1153) m_axes->Serialize(archive);
  if (n > 1198) {
    for (int i = 0; i < 16; ++i) {
      uint32_t word = 0;
      archive.ReadInt32(word);
    }
  }
  if (h >= 5 && h <= 20) m_optionsManager->Serialize(archive);
  bool updateDimensions = false;
  if (h >= 8) {
    m_dimensionStyle->Serialize(archive);
    // Dimensions of class version 0 get the model's style applied, but only after the reading has
    // ended.
    updateDimensions = kestor::mfc::GetFileClassVersion(&CDimension::s_runtimeClass) == 0;
  }
  if (h >= 10) m_textStyle->Serialize(archive);
  if (h >= 9) m_fontManager->Serialize(archive);
  if (h >= 29) m_lineStyleManager->Serialize(archive);
  // Class version 14 has no background record, although 13 and 15 do.
  if (h == 13 || h >= 15) {
    auto* background = static_cast<CBackgroundImage*>(archive.ReadObject(&CBackgroundImage::s_runtimeClass));
    // If the reference yields the image already held, the slot and its use count stay as they are.
    if (background != m_background) {
      mfd::Replace(archive, restore, m_background, background, replaced.background);
      replaced.replacedBackground = true;
      if (background != nullptr) {
        background->AddUse();
        // Works with the camera read above, so the background has to come after it.
        background->StoreAspectRatio(m_camera);
      }
    }
  }
  if (h >= 14) {
    if (m_imported) {
      const NotificationSuspendScope silent;
      m_styleManager->Serialize(archive);
    } else {
      m_styleManager->Serialize(archive);
    }
  }
  if (h >= 16) {
    // Reading the watermarks may mark the active style as modified, so the mark is saved and put
    // back.
    const bool modified = m_styleManager->IsActiveStyleModified();
    m_watermarkManager->Serialize(archive);
    m_styleManager->SetActiveStyleModified(modified);
  }
  if (h >= 20) {
    archive.ReadInt32(m_imageResolutionMode);
  } else if (h == 19) {
    bool full = false;
    archive.ReadBool(full);
    // Version 19 stored only a yes or no: true becomes mode 0 and false mode 2. Still older files
    // get mode 0.
    m_imageResolutionMode = full ? 0 : 2;
  } else {
    m_imageResolutionMode = 0;
  }
  // Version 21 holds no mipmapping value and takes true. The items in the other branch start at
  // version 22 or later, so skipping it loses nothing.
  if (h == 21) {
    m_mipmapping = true;
  } else {
    if (h >= 22) {
      archive.ReadBool(m_mipmapping);
    } else {
      m_mipmapping = false;
    }
    if (h == 23) {
      for (uint32_t i = 0, count = mfd::ReadCount(archive, false); i < count; ++i) {
        bool fresh = false;
        // Schema files of this one version are read to keep the place in the file and handed to
        // the archive; no schema is made from them.
        auto* legacy = mfd::ReadFresh<CSchemaFile>(archive, fresh);
        if (fresh) archive.AdoptObject(legacy);
      }
    }
    if (h >= 24) {
      for (uint32_t i = 0, count = mfd::ReadCount(archive, false); i < count; ++i) {
        if (auto* package = mfd::ReadOwnedOrNull<CSchemaZipFile>(archive)) replaced.packages.push_back(package);
      }
    }
    if (h >= 28) {
      int32_t counter = 0;
      archive.ReadInt32(counter);
      // The larger value wins: with 8 in the model and 5 in the file it stays 8, so numbers
      // already given out are not used again.
      m_sectionPlaneCounter = std::max(m_sectionPlaneCounter, counter);
    }
  }
  // The reading is whole: what waited for the last record is decided now.
  archive.RunLoadEndSteps();
  // A damaged file may hand a picture the model holds to another holder as well.
  if (replaced.replacedThumbnail && archive.IsTaken(m_thumbnail)) m_thumbnail = nullptr;
  if (replaced.replacedSecondary && archive.IsTaken(m_secondaryImage)) m_secondaryImage = nullptr;
  // What the description and the styles make (a dictionary, fonts) is made once every part is
  // in: a failed load made none of it.
  if (!description.empty()) SetDescription(description);
  if (updateDimensions) UpdateDimensionStyles();
  EnsureTextStyleFonts();
  EnsureDimensionStyleFont();
  // Files before version 29 carry no line styles, so the new manager would otherwise stay empty.
  if (h < 29) m_lineStyleManager->CreateDefaultLineStyles();
  // Files before version 14 have no style list. It is derived from the scenes, which are in by
  // now; an imported model goes without.
  if (h < 14 && !m_imported) m_styleManager->BuildStylesFromScenes();
  for (CVertex* vertex : replaced.legacyVertices) {
    // A vertex that gained an edge belongs to the geometry now, the others have no holder and are
    // freed.
    if (vertex->GetNumEdges() == 0) delete vertex;
  }
  for (CSchemaZipFile* package : replaced.packages) {
    CSchema* schema = LoadSchemaFromPackage(package, nullptr, nullptr);
    if (schema != nullptr) {
      m_schemaManager->AddSchema(schema);
    } else {
      // A package that gives no schema is kept, and StoreFile writes it out again.
      m_keptPackages.push_back(package);
    }
  }
}

// --- files -----------------------------------------------------------------------------------------

bool CPlandrixModel::LoadFromPath(const kestor_ustring& path) {
  kestor::mfc::CFile file;
  if (!file.Open(path.c_str(), kestor::mfc::CFile::kModeRead | kestor::mfc::CFile::kShareDenyWrite)) return false;
  // True means only that the reading did not fail; whether the file was a model is in
  // m_loadStatus.
  if (!LoadFromFile(file)) return false;
  // Replaces the path stored inside the file, which names where the model was when it was written.
  m_path = path;
  return true;
}

bool CPlandrixModel::LoadFromFile(kestor::mfc::CFile& file) {
  bool reported = false;
  try {
    CArchive archive(&file, CArchive::kLoad | CArchive::kNoFlushOnDelete, CArchive::kModelFileBufferSize);
    archive.SetGrowSize(mfd::kLoadGrowSize);
    // An empty file counts as a successful load that changes nothing, m_loadStatus included.
    if (file.GetLength() != 0) Serialize(archive);
    archive.Close();
    file.Close();
    if (m_contributors) m_contributors->AfterLoad();
    return true;
  } catch (kestor::mfc::CException* e) {
    const auto* archiveError = dynamic_cast<const CArchiveException*>(e);
    // An archive exception whose cause is kNone stays silent; all others are reported to the user.
    if (archiveError == nullptr || archiveError->m_cause != CArchiveException::kNone) e->ReportError();
    e->Delete();
    reported = true;
  } catch (const std::exception&) {
  }
  (void)reported;
  file.Abort();
  {
    const UndoRecordingSuspendScope quiet;
    // LoadFile has put the old parts back by now, but a failed load is meant to end in an empty
    // model. The contents are erased, the model is reset and its parts are made anew.
    if (m_rootComponent != nullptr) m_rootComponent->EraseContents();
    Reset();
    EnsureParts();
  }
  m_path.clear();
  kestor::mfc::SetCurrentVersionMap(nullptr);
  return false;
}

bool CPlandrixModel::LoadAsTemplate(const kestor_ustring& path) {
  const UndoRecordingSuspendScope quiet;
  // The status is tested too, because a file of another kind or a newer version also loads without
  // an error.
  if (LoadFromPath(path) && m_loadStatus == kLoaded) {
    // A null GUID makes the next save create a new one, so models begun from one template do not
    // share an identity.
    m_guid = kestor::utils::GUID{};
    SetDescription(kestor_ustring());
    SetName(kestor_ustring());
    m_path.clear();
    ClearContributors();
    if (m_contributors) m_contributors->ResetPendingChanges();
    if (m_shadowInfo != nullptr) {
      const time_t stored = static_cast<time_t>(m_shadowInfo->GetShadowTime());
      std::tm parts{};
      gmtime_r(&stored, &parts);
      const time_t now = std::time(nullptr);
      std::tm today{};
      gmtime_r(&now, &today);
      // Only the year changes: noon on 21 June stays noon on 21 June, this year. All conversions
      // are in UTC, so no local clock change shifts the hour. A 29 February becomes 1 March when
      // this year has none.
      parts.tm_year = today.tm_year;
      m_shadowInfo->SetShadowTime(static_cast<int64_t>(timegm(&parts)));
    }
    if (m_undoManager) m_undoManager->Reset();
    return true;
  }
  // Needed for the case where the load returned normally with another status; after a failed load
  // it just repeats the reset.
  Reset();
  EnsureParts();
  return false;
}

bool CPlandrixModel::ResaveAtOwnVersion(const kestor_ustring& source, const kestor_ustring& target) {
  {
    const UndoRecordingSuspendScope quiet;
    // The file lives only in this block and is closed before the save begins, so source and target
    // may be the same path.
    kestor::mfc::CFile file;
    if (!file.Open(source.c_str(), kestor::mfc::CFile::kModeRead | kestor::mfc::CFile::kShareDenyWrite)) return false;
    try {
      CArchive archive(&file, CArchive::kLoad | CArchive::kNoFlushOnDelete, CArchive::kModelFileBufferSize);
      Serialize(archive);
    } catch (kestor::mfc::CException* e) {
      e->Delete();
    }
  }
  // Major version 8 gives target 8000. SaveToPath puts the current version back when it returns.
  kestor::mfc::SetFileFormatVersion(m_version.GetMajor() * 1000);
  return SaveToPath(target);
}

bool CPlandrixModel::IsTargetWritable(const kestor_ustring& path) {
  const std::filesystem::path target = mfd::ResolveLinks(std::filesystem::path(path.ToUtf8()));
  struct stat info {};
  // A target that does not exist yet counts as writable; any other error does not. The folder's
  // own permissions are not looked at.
  if (::stat(target.c_str(), &info) != 0) return errno == ENOENT;
  if (!S_ISREG(info.st_mode)) return false;
  const uid_t user = ::geteuid();
  // Permission bits do not hold root back, so they are asked explicitly: a file with mode 0444
  // counts as read-only for root as well.
  if (user == 0) return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  // The first class that fits decides alone, as the system does it. The owner of a file with mode
  // 0464 gets false although its group may write.
  if (info.st_uid == user) return (info.st_mode & S_IWUSR) != 0;
  if (mfd::InGroup(info.st_gid)) return (info.st_mode & S_IWGRP) != 0;
  return (info.st_mode & S_IWOTH) != 0;
}

bool CPlandrixModel::SaveToPath(const kestor_ustring& path) {
  // Also covers the returns before StoreFile starts, so a target version set for this save never
  // carries over to the next.
  const struct TargetReset {
    ~TargetReset() { kestor::mfc::SetFileFormatVersion(kestor::mfc::kCurrentFileFormatVersion); }
  } targetReset;
  if (path.empty()) return false;
  // A changed model gets a new GUID, an unchanged one keeps its own when saved again.
  if (kestor::utils::IsNullGuid(m_guid) || (m_undoManager && m_undoManager->IsModifiedSinceSave())) {
    kestor::utils::CreateGuid(m_guid);
  }
  return mfd::Guarded([&] {
    // The rename must hit the file behind a link; otherwise it would replace the link and leave
    // the real file as it was.
    const std::filesystem::path target = mfd::ResolveLinks(std::filesystem::path(path.ToUtf8()));
    std::filesystem::path folder = target.parent_path();
    // A bare name such as model.plm has no parent folder and belongs in the working directory.
    if (folder.empty()) folder = ".";
    std::error_code error;
    // An error is not examined here, since Make fails if the folder cannot be used.
    std::filesystem::create_directories(folder, error);
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    // A rename onto a device or a pipe would put a plain file in its place, so such targets are
    // refused.
    if (replacing && !S_ISREG(existing.st_mode)) return false;
    // Until the rename every return and exception goes through this object's destructor, which
    // removes the temporary file and leaves the target untouched.
    mfd::SaveTempFile file;
    if (!file.Make(folder)) return false;
    // Paths inside the model are made relative to the target's folder.
    file.SetFilePath(kestor_ustring::FromUtf8String(target.string()));
    {
      CArchive archive(&file, CArchive::kStore | CArchive::kNoFlushOnDelete, CArchive::kModelFileBufferSize);
      archive.SetHashSize(mfd::kStoreHashSize);
      // Nothing asks which object got which index: no entry an object beside the entities.
      archive.SetStoredEntriesKept(false);
      Serialize(archive);
      // The archive empties its buffer here, because it was told not to do so when destroyed.
      // Errors in the last write thus surface before the target is replaced.
      archive.Close();
    }
    file.Flush();
    // An existing file keeps its full mode. A new one gets the usual default: with a mask of 022,
    // 0666 becomes 0644.
    const mode_t mode = replacing ? (existing.st_mode & 07777) : (0666 & ~mfd::CurrentUmask());
    if (!file.SetMode(mode)) return false;
    if (!file.RenameTo(target)) return false;
    file.Close();
    mfd::SyncFolder(folder);
    return true;
  });
}
