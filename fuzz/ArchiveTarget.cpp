#include "Archive.h"
#include "Component.h"
#include "DebugOutput.h"
#include "FileFormatVersion.h"
#include "FuzzModel.h"
#include "FuzzTargets.h"
#include "MemFile.h"
#include "Object.h"
#include "RuntimeClassTable.h"
#include "TypedValue.h"
#include "UndoRecording.h"
#include "Validity.h"
#include "VersionInfo.h"
#include "VersionMap.h"

#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kestor::fuzz {

namespace {

using mfc::CArchive;
using mfc::CRuntimeClass;

}  // namespace

const std::vector<const CRuntimeClass*>& ArchiveExpectedClasses() {
  static const std::vector<const CRuntimeClass*> classes = [] {
    std::vector<const CRuntimeClass*> found{nullptr};
    for (const mfc::PersistentClassEntry& entry : mfc::PersistentClassTable()) {
      if (const CRuntimeClass* record = mfc::FindRuntimeClass(entry.className)) found.push_back(record);
    }
    return found;
  }();
  return classes;
}

namespace {

// The registered class versions of one writable file-format version, as the current map.
mfc::CVersionMap* RegisteredMap(uint8_t choice) {
  const std::span<const int32_t> versions = mfc::WritableFileFormatVersions();
  auto* map = new mfc::CVersionMap;
  for (const auto& [name, version] :
       mfc::GetRegisteredVersionMap(versions[choice % versions.size()])->GetEntries()) {
    map->SetVersion(name, version);
  }
  return map;
}

// Objects until the bytes end (the archive throws there); each takes at least a byte.
void ReadObjectsToTheEnd(CArchive& archive, const CRuntimeClass* expected, std::size_t size) {
  for (std::size_t round = 0; round <= size; ++round) archive.ReadObject(expected);
}

void Read(CArchive& archive, const uint8_t* choices, std::size_t size) {
  switch (choices[0] % 4) {
    case 0: {  // a model file's head, then objects
      mfc::CVersionInfo version(0, 0, 0);
      version.Serialize(archive);
      mfc::CVersionMap* map = mfc::ReadFileVersionMap(archive, version.GetVersionNumber());
      archive.TakeObject(map);  // the scope below frees it
      const mfc::CurrentVersionMapScope current(map);
      ReadObjectsToTheEnd(archive, nullptr, size);
      break;
    }
    case 1: {
      const mfc::CurrentVersionMapScope current(RegisteredMap(choices[1]));
      const std::vector<const CRuntimeClass*>& classes = ArchiveExpectedClasses();
      ReadObjectsToTheEnd(archive, classes[choices[2] % classes.size()], size);
      break;
    }
    case 2: {
      const mfc::CurrentVersionMapScope current(RegisteredMap(choices[1]));
      for (std::size_t round = 0; round <= size; ++round) {
        utils::CTypedValue value;
        archive.ReadTypedValue(value);
      }
      break;
    }
    default: {
      for (std::size_t round = 0; round <= size; ++round) {
        utils::kestor_ustring text;
        archive.ReadString(text);
      }
      break;
    }
  }
}

// Runs a read; damage (an archive or file exception) answers false, any other exception is a
// broken promise.
template <class Step>
bool Refused(Step&& step) {
  try {
    step();
    return false;
  } catch (mfc::CArchiveException* e) {
    e->Delete();
  } catch (mfc::CFileException* e) {
    e->Delete();
  } catch (mfc::CException* e) {
    Fail(e->GetRuntimeClass()->m_lpszClassName);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  return true;
}

// After a whole read: the check reports, then repairs; the result is written in every writable
// version and each file must read back.
void CheckWriteAndReadBack(CComponent& root) {
  SetValiditySkipped(false);
  for (const int32_t mode : {kValidityReport, kValidityRepair}) {
    ValidityCache cache;
    root.CheckValidity(mode, &cache);
  }
  SetValiditySkipped(true);
  ClearValidityProblems();
  for (const int32_t version : mfc::WritableFileFormatVersions()) {
    std::string written;
    if (Refused([&] { written = StoreComponentFile(root, version); })) continue;  // a record refuses the target
    CComponent* back = LoadComponentFile(reinterpret_cast<const uint8_t*>(written.data()), written.size(),
                                         CArchive::kDefaultBufferSize);
    if (back == nullptr) Fail("a file the library wrote does not read back");
    EraseModel(back);
  }
}

}  // namespace

CComponent* LoadComponentFile(const uint8_t* data, std::size_t size, int32_t bufferSize) {
  mfc::CMemFile file(const_cast<uint8_t*>(data), size);
  CComponent* root = nullptr;
  CArchive archive(&file, CArchive::kLoad, bufferSize);
  const bool refused = Refused([&] {
    mfc::CVersionInfo version(0, 0, 0);
    version.Serialize(archive);
    mfc::CVersionMap* map = mfc::ReadFileVersionMap(archive, version.GetVersionNumber());
    archive.TakeObject(map);  // the scope below frees it
    const mfc::CurrentVersionMapScope current(map);
    root = static_cast<CComponent*>(archive.ReadObject(&CComponent::s_runtimeClass));
  });
  if (refused) {
    archive.DeleteUntakenObjects();
    return nullptr;
  }
  return root;
}

void ReadArchive(const uint8_t* data, std::size_t size) {
  if (size < kArchiveChoiceBytes) return;
  // Damage is reported by exceptions; the trace of each would only slow the search.
  utils::SetTraceSilent(true);
  const uint8_t* const choices = data;
  std::vector<uint8_t> bytes(data + kArchiveChoiceBytes, data + size);
  const int32_t bufferSize = choices[0] & 0x80 ? CArchive::kMinBufferSize : CArchive::kDefaultBufferSize;
  // Reading loads no model: nothing is recorded for undo.
  const UndoRecordingSuspendScope suspend;
  if (choices[0] & 0x40) {
    if (CComponent* root = LoadComponentFile(bytes.data(), bytes.size(), bufferSize)) {
      CheckWriteAndReadBack(*root);
      EraseModel(root);
    }
    return;
  }
  mfc::CMemFile file(bytes.data(), bytes.size());
  CArchive archive(&file, CArchive::kLoad, bufferSize);
  Refused([&] { Read(archive, choices, bytes.size()); });
  // Every read here ends in damage or at the end of the bytes: the load frees what it made.
  archive.DeleteUntakenObjects();
}

}  // namespace kestor::fuzz
