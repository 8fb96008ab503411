#include "Archive.h"
#include "Attribute.h"
#include "DebugOutput.h"
#include "Entity.h"
#include "FileFormatVersion.h"
#include "FuzzTargets.h"
#include "MemFile.h"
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

// Every class an object may be asked for; null takes whatever class the file names.
const CRuntimeClass* const kExpectedClasses[] = {
    nullptr,
    &CEntity::s_runtimeClass,
    &CAttribute::s_runtimeClass,
    &CAttributeNamed::s_runtimeClass,
    &CAttributeContainer::s_runtimeClass,
    &mfc::CVersionInfo::s_runtimeClass,
    &mfc::CVersionMap::s_runtimeClass,
};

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
void Read(CArchive& archive, uint8_t mode, std::size_t size, const void*& fileMap) {
  switch (mode % 4) {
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
      const mfc::CurrentVersionMapScope current(RegisteredMap(mode / 4));
      const uint8_t choice = static_cast<uint8_t>(mode / 16);
      ReadObjectsToTheEnd(archive, kExpectedClasses[choice % std::size(kExpectedClasses)], size);
      break;
    }
    case 2: {
      const mfc::CurrentVersionMapScope current(RegisteredMap(mode / 4));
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
  if (size == 0) return;
  // Damage is reported by exceptions; the trace of each would only slow the search.
  utils::SetTraceSilent(true);
  const uint8_t mode = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  mfc::CMemFile file(bytes.data(), bytes.size());
  // Reading loads no model: nothing is recorded for undo.
  const UndoRecordingSuspendScope suspend;
  CArchive archive(&file, CArchive::kLoad, mode & 0x80 ? CArchive::kMinBufferSize : CArchive::kDefaultBufferSize);
  const void* fileMap = nullptr;
  const auto release = [&] {
    // The loader frees what a load made, whole or not.
    for (uint64_t i = 1; i < archive.GetMapCount(); ++i) {
      mfc::CObject* object = archive.GetLoadedObject(i);
      if (object != fileMap) delete object;
    }
  };
  try {
    Read(archive, mode, bytes.size(), fileMap);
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
