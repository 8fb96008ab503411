// Reading only the head of a model file (its first sixteen items) for callers that need its
// GUID, thumbnail or properties without a model. Every object read belongs to the archive and
// is freed at the end unless handed out.
#include "ModelHead.h"

#include "Archive.h"
#include "Attribute.h"
#include "ComponentBehavior.h"
#include "Dib.h"
#include "Exception.h"
#include "File.h"
#include "GuidArchive.h"
#include "ImageRep.h"
#include "Localization.h"
#include "ModelContext.h"
#include "OptionsManager.h"
#include "PlandrixModel.h"
#include "UndoRecording.h"
#include "UnitsOptions.h"
#include "VersionInfo.h"
#include "VersionMap.h"

#include <exception>
#include <memory>
#include <utility>

using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;
using kestor::mfc::CVersionInfo;
using kestor::mfc::CVersionMap;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace model_head_detail {

constexpr uint32_t kHeadBufferSize = 4096;
// This threshold and the next are compared with the file's version number, the two after them with
// the class version of CPlandrixModel from the file's version map. The two scales are separate, so
// a value from one is meaningless on the other.
constexpr uint32_t kFirstWithBehavior = 1055;
constexpr uint32_t kFirstWithDescription = 1059;
constexpr int32_t kFirstWithThumbnail = 4;
constexpr int32_t kFirstWithOptions = 21;

enum class WalkEnd { kWalked, kNotModel, kNewer, kTooOld };

// What the head walk read. Objects stay the archive's until taken.
struct HeadItems {
  int32_t classVersion = 0;
  kestor_ustring path;
  // Tells a file too old for the item (class version below 4) from one whose thumbnail is null;
  // ReadModelThumbnail answers 3 for the first and 2 for the second.
  bool hasThumbnailItem = false;
  CDib* thumbnail = nullptr;
  kestor_ustring description;
  bool hasOptions = false;
  int32_t lengthUnit = -1;
  CAttributeContainer* attributes = nullptr;
  CDib* secondary = nullptr;
};

// Every way out of a reader: no class-version map current, the reading version put back, and
// everything the archive made and nobody took freed.
class HeadReadEnd {
 public:
  explicit HeadReadEnd(CArchive& archive) noexcept : m_archive(archive), m_version(GetReadingFileVersion()) {}
  ~HeadReadEnd() {
    // WalkHead makes a heap map current and points the reading version at a local of its caller,
    // so both have to go before the reader returns. Objects meant to outlive the reader must be
    // taken from the archive or copied before this runs.
    kestor::mfc::SetCurrentVersionMap(nullptr);
    SetReadingFileVersion(m_version);
    m_archive.DeleteUntakenObjects();
  }
  HeadReadEnd(const HeadReadEnd&) = delete;
  HeadReadEnd& operator=(const HeadReadEnd&) = delete;

 private:
  CArchive& m_archive;
  const CVersionInfo* m_version;
};

// An object only this reference names (a damaged file may name one read before).
template <class T>
T* ReadFreshObject(CArchive& archive) {
  // An unchanged map count after ReadObject means that no new object was made but an earlier one
  // named again. Such a reference gives null, so two items of the head cannot hold the same
  // pointer.
  const uint64_t mapped = archive.GetMapCount();
  auto* object = static_cast<T*>(archive.ReadObject(&T::s_runtimeClass));
  return object != nullptr && archive.GetMapCount() != mapped ? object : nullptr;
}

void SkipBytes(CArchive& archive, uint32_t count) {
  // The buffer limits count to 8; WalkHead passes 4 or 8. A short read throws instead of letting
  // the walk go on at a wrong position.
  uint8_t skipped[8];
  if (archive.Read(skipped, count) != count) kestor::mfc::ThrowArchiveException(CArchiveException::kEndOfFile);
}

// Items 1 to 16; `throughOptions` false stops after the description (item 13), `minimum` ends
// the walk right after the map when the class version is lower.
WalkEnd WalkHead(CArchive& archive, CVersionInfo& version, HeadItems& items, bool throughOptions,
                 int32_t minimum) {
  kestor_ustring head;
  archive.ReadString(head);
  if (!IsModelHeadText(head)) return WalkEnd::kNotModel;
  version.Serialize(archive);
  SetReadingFileVersion(&version);
  const uint32_t n = version.GetVersionNumber();
  // The GUID has to be read to reach the path behind it, though the walk drops its value. Older
  // files have neither, so the path stays empty.
  if (n >= kestor::mfc::kFirstVersionNumberWithGuid) {
    kestor::utils::GUID guid{};
    kestor::mfc::GuidArchive(guid, archive);
    archive.ReadString(items.path);
  }
  int64_t saveTime = 0;
  archive.ReadTime(saveTime);
  CVersionMap* map = kestor::mfc::ReadFileVersionMap(archive, n);
  // Takes the map off the archive's list, since DeleteUntakenObjects in HeadReadEnd would
  // otherwise free it a second time.
  archive.TakeObject(map);  // freed here or as the current map
  if (CVersionMap::HasNewerClasses(map)) {
    delete map;
    return WalkEnd::kNewer;
  }
  kestor::mfc::SetCurrentVersionMap(map);
  const int32_t h = kestor::mfc::GetFileClassVersion(&CPlandrixModel::s_runtimeClass);
  items.classVersion = h;
  if (h < minimum) return WalkEnd::kTooOld;
  // Steps over values the head readers do not use: 8 bytes in all at class version 7, 12 at 18 and
  // 20 from 26 on. Nothing here marks where an item starts, so leaving one out would shift the
  // reads after it.
  if (h >= 7) SkipBytes(archive, 8);
  if (h >= 18) SkipBytes(archive, 4);
  if (h >= 26) SkipBytes(archive, 8);
  if (h >= kFirstWithThumbnail) {
    items.hasThumbnailItem = true;
    items.thumbnail = ReadFreshObject<CDib>(archive);
    bool flag = false;
    archive.ReadBool(flag);
  }
  if (n >= kFirstWithBehavior) {
    CComponentBehavior behavior;
    behavior.Serialize(archive);
  }
  if (n >= kFirstWithDescription) archive.ReadString(items.description);
  if (!throughOptions || h < kFirstWithOptions) return WalkEnd::kWalked;
  const std::unique_ptr<COptionsManager> options(CreateOptionsManager());
  options->Serialize(archive);
  items.hasOptions = true;
  if (const auto* units = dynamic_cast<const CUnitsOptions*>(options->GetProvider(u"UnitsOptions"))) {
    items.lengthUnit = units->GetLengthUnit();
  }
  items.attributes = ReadFreshObject<CAttributeContainer>(archive);
  items.secondary = ReadFreshObject<CDib>(archive);
  return WalkEnd::kWalked;
}

// A decoded copy of the image; null without data or when it does not decode.
kestor::imageutils::ImageRep* DecodedCopy(CDib* dib) {
  if (dib == nullptr || !dib->HasData()) return nullptr;
  const kestor::imageutils::ImageRep* decoded = dib->GetImageRep();
  if (decoded == nullptr) return nullptr;
  auto copy = std::make_unique<kestor::imageutils::ImageRep>();
  if (!copy->Assign(*decoded)) return nullptr;
  return copy.release();
}

bool ReadsAsNullText(const kestor_ustring& text) { return text.size() == 4 && text.CompareNoCase(u"NULL") == 0; }

// Runs the step, answering false for any exception.
template <class Step>
bool WithoutThrow(Step&& step) {
  try {
    step();
    return true;
  } catch (kestor::mfc::CException* e) {
    e->Delete();
  } catch (...) {
  }
  return false;
}

// Opens the file and runs the reader on a load archive; false when the file cannot be opened.
template <class Reader>
bool OnFileArchive(const kestor_ustring& path, Reader&& reader) {
  kestor::mfc::CFile file;
  if (!file.Open(path.c_str(), kestor::mfc::CFile::kModeRead | kestor::mfc::CFile::kShareDenyWrite)) return false;
  // A failing reader does not change the return value, which speaks for the opening alone; readers
  // report through the variables they capture. The archive lives inside the step, so it is gone
  // before Abort touches the file.
  const bool closed = WithoutThrow([&] {
    CArchive archive(&file, CArchive::kLoad | CArchive::kNoFlushOnDelete, kHeadBufferSize);
    reader(archive);
    archive.Close();
    file.Close();
  });
  if (!closed) file.Abort();
  return true;
}

}  // namespace model_head_detail

namespace mhd = model_head_detail;

ModelMetadata::~ModelMetadata() {
  delete thumbnail;
  delete secondaryImage;
}

kestor_ustring LengthUnitWord(int32_t lengthUnit) {
  switch (lengthUnit) {
    case 0: return u"Inches";
    case 1: return u"Feet";
    case 2: return u"Millimeter";
    case 3: return u"Centimeter";
    case 4: return u"Meter";
    default: return {};
  }
}

void ReadModelPropertiesTexts(const CAttributeContainer* container, kestor_ustring& name, kestor_ustring& description,
                              kestor_ustring& tags, kestor_ustring& contributors, bool& isDynamic, bool& isClassified) {
  const CAttributeNamed* properties = CPlandrixModel::FindModelPropertiesIn(container);
  // Leaves the output arguments as they were. ReadModelMetadata counts on this, and on missing
  // keys doing the same, to keep the description read from the head.
  if (properties == nullptr) return;
  const auto& dictionary = properties->GetDictionary();
  const auto text = [&dictionary](const char16_t* key, kestor_ustring& out) {
    const auto found = dictionary.find(key);
    if (found != dictionary.end()) out = found->second.ToText();
  };
  const auto flag = [&dictionary](const char16_t* key, bool& out) {
    const auto found = dictionary.find(key);
    if (found != dictionary.end()) found->second.GetBool(out);
  };
  text(u"Name", name);
  text(u"Description", description);
  text(u"Tags", tags);
  flag(u"IsDynamic", isDynamic);
  flag(u"IsClassified", isClassified);
  const auto list = dictionary.find(kModelContributorsKey);
  if (list != dictionary.end() && list->second.GetType() == CTypedValue::kArray) {
    const kestor_ustring separator = kestor::utils::GetLocalizedStringOr(" }, ", " }, ");
    const std::vector<CTypedValue>& elements = *list->second.GetArrayElements();
    // Runs from the back: elements "A", "B", "C" give "C }, B }, A" with the default separator.
    // The text is appended to, so contributors must come in empty, as both callers in this file
    // see to.
    for (auto at = elements.rbegin(); at != elements.rend(); ++at) {
      const kestor_ustring* element = at->GetStringPayload();
      if (at->GetType() != CTypedValue::kString || element == nullptr) continue;
      if (!contributors.empty()) contributors += separator;
      contributors += *element;
    }
  }
  // The joined contributors are tested as one text: a lone "null" is cleared, while the same word
  // in a longer list stays.
  for (kestor_ustring* each : {&name, &description, &tags, &contributors}) {
    if (mhd::ReadsAsNullText(*each)) each->clear();
  }
}

int32_t ReadModelGuid(CArchive& archive, kestor::utils::GUID& guid) {
  kestor_ustring head;
  archive.ReadString(head);
  if (!IsModelHeadText(head)) return 2;
  CVersionInfo version(0, 0, 0);
  version.Serialize(archive);
  if (version.GetVersionNumber() >= kestor::mfc::kFirstVersionNumberWithGuid) kestor::mfc::GuidArchive(guid, archive);
  return 0;
}

// Answers 0 when read, 1 when the file cannot be opened, 2 when the head text is not a model's and
// 3 when reading throws. A file too old to hold a GUID also gives 0, and guid keeps the value it
// came with.
int32_t CPlandrixModel::ReadHeadOnly(const kestor_ustring& path, kestor::utils::GUID& guid) {
  int32_t result = 3;
  const bool opened = mhd::OnFileArchive(path, [&](CArchive& archive) {
    const mhd::HeadReadEnd end(archive);
    try {
      result = ReadModelGuid(archive, guid);
    } catch (...) {
      // The reading may have stopped halfway through the GUID, so it is reset. The rethrow makes
      // OnFileArchive abort the file; its WithoutThrow stops the exception there.
      guid = kestor::utils::GUID{};
      result = 3;
      throw;
    }
  });
  return opened ? result : 1;
}

ModelMetadata* ReadModelMetadata(CArchive& archive) {
  const UndoRecordingSuspendScope quiet;
  auto metadata = std::make_unique<ModelMetadata>();
  // WithoutThrow also answers true when the step returns early, so a separate flag tells a
  // finished walk from a file that was refused.
  bool walked = false;
  const bool read = mhd::WithoutThrow([&] {
    const mhd::HeadReadEnd end(archive);
    CVersionInfo version(0, 0, 0);
    mhd::HeadItems items;
    if (mhd::WalkHead(archive, version, items, true, 0) != mhd::WalkEnd::kWalked) return;
    metadata->path = items.path;
    metadata->thumbnail = mhd::DecodedCopy(items.thumbnail);
    // Set before the properties are read: a "Description" in the dictionary replaces it, otherwise
    // this one stays.
    metadata->description = items.description;
    if (items.hasOptions) {
      metadata->lengthUnit = LengthUnitWord(items.lengthUnit);
      ReadModelPropertiesTexts(items.attributes, metadata->name, metadata->description, metadata->tags,
                               metadata->contributors, metadata->isDynamic, metadata->isClassified);
      metadata->secondaryImage = mhd::DecodedCopy(items.secondary);
    }
    walked = true;
  });
  return read && walked ? metadata.release() : nullptr;
}

ModelMetadata* ReadModelMetadataFile(const kestor_ustring& path) {
  ModelMetadata* metadata = nullptr;
  mhd::OnFileArchive(path, [&](CArchive& archive) { metadata = ReadModelMetadata(archive); });
  return metadata;
}

int32_t ReadModelHeadInfo(CArchive& archive, CDib*& image, kestor_ustring& name, kestor_ustring& description,
                          kestor_ustring& tags, kestor_ustring& lengthUnit) {
  const UndoRecordingSuspendScope quiet;
  image = nullptr;
  // Declared outside the step so that the image outlives HeadReadEnd. On a result other than 0 it
  // is freed here.
  std::unique_ptr<CDib> secondary;
  int32_t result = 4;
  const bool read = mhd::WithoutThrow([&] {
    const mhd::HeadReadEnd end(archive);
    CVersionInfo version(0, 0, 0);
    mhd::HeadItems items;
    // With a minimum of 21 a finished walk has read the options, so hasOptions needs no test. A
    // refused file leaves the caller's texts as they were.
    if (mhd::WalkHead(archive, version, items, true, mhd::kFirstWithOptions) != mhd::WalkEnd::kWalked) {
      result = 2;
      return;
    }
    if (items.secondary != nullptr) {
      archive.TakeObject(items.secondary);
      secondary.reset(items.secondary);
    }
    lengthUnit = LengthUnitWord(items.lengthUnit);
    kestor_ustring contributors;
    bool isDynamic = false;
    bool isClassified = false;
    // ReadModelPropertiesTexts leaves a text alone when its key is missing, so old values are
    // cleared first. Unlike ReadModelMetadata, this reader does not fall back on the description
    // in the head.
    name.clear();
    description.clear();
    tags.clear();
    ReadModelPropertiesTexts(items.attributes, name, description, tags, contributors, isDynamic, isClassified);
    // A file without a secondary image still gives 0, with image null; an image present but
    // without data gives 2, though the texts are already filled in by then.
    result = secondary != nullptr && !secondary->HasData() ? 2 : 0;
  });
  if (!read) return 4;
  if (result == 0) image = secondary.release();
  return result;
}

int32_t ReadModelHeadInfoFile(const kestor_ustring& path, CDib*& image, kestor_ustring& name,
                              kestor_ustring& description, kestor_ustring& tags, kestor_ustring& lengthUnit) {
  int32_t result = 4;
  image = nullptr;
  if (!mhd::OnFileArchive(path, [&](CArchive& archive) {
        result = ReadModelHeadInfo(archive, image, name, description, tags, lengthUnit);
      })) {
    return 1;
  }
  return result;
}

int32_t ReadModelThumbnail(CArchive& archive, CDib*& image, kestor_ustring& description) {
  const UndoRecordingSuspendScope quiet;
  image = nullptr;
  std::unique_ptr<CDib> thumbnail;
  int32_t result = 4;
  const bool read = mhd::WithoutThrow([&] {
    const mhd::HeadReadEnd end(archive);
    CVersionInfo version(0, 0, 0);
    mhd::HeadItems items;
    if (mhd::WalkHead(archive, version, items, false, 0) != mhd::WalkEnd::kWalked) {
      result = 2;
      return;
    }
    if (items.thumbnail != nullptr) {
      archive.TakeObject(items.thumbnail);
      thumbnail.reset(items.thumbnail);
    }
    description = items.description;
    // Class version 3 ends as 3, for lack of the item; a null thumbnail or one without data ends
    // as 2. In both cases the description has already been handed out.
    if (!items.hasThumbnailItem) {
      result = 3;
    } else {
      result = thumbnail != nullptr && thumbnail->HasData() ? 0 : 2;
    }
  });
  if (!read) return 4;
  if (result == 0) image = thumbnail.release();
  return result;
}

int32_t ReadModelThumbnailFile(const kestor_ustring& path, CDib*& image, kestor_ustring& description) {
  int32_t result = 4;
  image = nullptr;
  if (!mhd::OnFileArchive(path, [&](CArchive& archive) { result = ReadModelThumbnail(archive, image, description); })) {
    return 1;
  }
  return result;
}
