#include "Archive.h"
#include "DebugOutput.h"
#include "FileFormatVersion.h"
#include "FuzzTargets.h"
#include "MemFile.h"
#include "Object.h"
#include "RuntimeClassTable.h"
#include "TypedValue.h"
#include "UndoRecording.h"
#include "VersionInfo.h"
#include "VersionMap.h"

#include <exception>
#include <memory>
#include <span>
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

// `fileMap` is the class-version map read from the head: the reader owns it, not the loader.
void Read(CArchive& archive, const uint8_t* choices, std::size_t size, const void*& fileMap) {
  switch (choices[0] % 4) {
    case 0: {  // a model file's head, then objects
      mfc::CVersionInfo version(0, 0, 0);
      version.Serialize(archive);
      mfc::CVersionMap* map = mfc::ReadFileVersionMap(archive, version.GetVersionNumber());
      fileMap = map;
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

}  // namespace

void ReadArchive(const uint8_t* data, std::size_t size) {
  if (size < kArchiveChoiceBytes) return;
  // Damage is reported by exceptions; the trace of each would only slow the search.
  utils::SetTraceSilent(true);
  const uint8_t* const choices = data;
  std::vector<uint8_t> bytes(data + kArchiveChoiceBytes, data + size);
  mfc::CMemFile file(bytes.data(), bytes.size());
  // Reading loads no model: nothing is recorded for undo.
  const UndoRecordingSuspendScope suspend;
  CArchive archive(&file, CArchive::kLoad, choices[0] & 0x80 ? CArchive::kMinBufferSize : CArchive::kDefaultBufferSize);
  const void* fileMap = nullptr;
  const auto release = [&] {
    // The loader frees what a load made, whole or not.
    for (uint64_t i = 1; i < archive.GetMapCount(); ++i) {
      mfc::CObject* object = archive.GetLoadedObject(i);
      if (object != fileMap) delete object;
    }
  };
  try {
    Read(archive, choices, bytes.size(), fileMap);
  } catch (mfc::CArchiveException* e) {
    e->Delete();
  } catch (mfc::CFileException* e) {
    e->Delete();
  } catch (mfc::CException* e) {
    Fail(e->GetRuntimeClass()->m_lpszClassName);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  release();
}

}  // namespace kestor::fuzz
