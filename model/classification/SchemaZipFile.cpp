/*
 * Holds a classification package as an opaque byte block with its folder and name, moves it
 * between disk file, memory and model archive, and reads past the records of an older model form.
 * A package is filled either from disk or by Serialize, and both routes replace the bytes only
 * once the new block is complete. Byte count and block change together, since copying, storing and
 * writing rely on the count to know how much the block holds. Legacy records are only loaded: they
 * can nest, and the archive owns them, except for a filter record that its schema record takes
 * over.
 */
#include "SchemaZipFile.h"

#include "Archive.h"
#include "Exception.h"
#include "FileSystem.h"
#include "Path.h"
#include "VersionMap.h"

#include <cstdint>
#include <limits>
#include <utility>

using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;
using kestor::utils::kestor_ustring;

// The numbers are the class versions. CSchemaFile branches on its own: a version 0 record ends
// after its two nested lists, a later one goes on with a filter flag.
PD_IMPLEMENT_PERSISTENT_CLASS(CSchemaZipFile, kestor::mfc::CObject, kestor::mfc::VersionableSchema(1))
PD_IMPLEMENT_PERSISTENT_CLASS(CSchemaFile, kestor::mfc::CObject, kestor::mfc::VersionableSchema(1))
PD_IMPLEMENT_PERSISTENT_CLASS(CSchemaFilterFile, kestor::mfc::CObject, kestor::mfc::VersionableSchema(0))

namespace schema_zip_file_detail {

// A stored size: refused when negative or larger than what is left to read, before anything is
// allocated; then exactly that many bytes (none for 0).
std::unique_ptr<uint8_t[]> ReadSizedBytes(CArchive& archive, int64_t size) {
  if (size < 0) kestor::mfc::ThrowArchiveException(CArchiveException::kGeneric, archive.GetFilePath().c_str());
  if (size == 0) return nullptr;
  archive.CheckReadCount(static_cast<uint64_t>(size), 1);
  auto bytes = std::make_unique<uint8_t[]>(static_cast<std::size_t>(size));
  const auto count = static_cast<uint32_t>(size);
  // A short read throws, and the unique_ptr frees the partly filled block on the way out.
  if (archive.Read(bytes.get(), count) != count) {
    kestor::mfc::ThrowArchiveException(CArchiveException::kEndOfFile, archive.GetFilePath().c_str());
  }
  return bytes;
}

// Reads `count` references to legacy records and leaves each to the archive: it frees each once,
// however many references name it. A reference takes at least two bytes.
void ReadAdoptedSchemaFiles(CArchive& archive, uint32_t count) {
  // A count of 5, for example, needs at least 10 unread bytes, so a corrupt count is refused
  // before the loop starts.
  archive.CheckReadCount(count, 2);
  for (uint32_t i = 0; i < count; ++i) {
    CSchemaFile* nested = nullptr;
    // Reading a reference can run CSchemaFile::Serialize, which calls this function again for the
    // lists of the nested record.
    archive >> nested;
    archive.AdoptObject(nested);
  }
}

}  // namespace schema_zip_file_detail

// --- CSchemaZipFile --------------------------------------------------------------------------------

CSchemaZipFile::CSchemaZipFile() = default;

CSchemaZipFile::CSchemaZipFile(const kestor_ustring& path) {
  if (ReadFromFile(path)) SetFromPath(path);
}

// Deep copy: each package owns its own block, so either can be erased or reloaded without touching
// the other.
CSchemaZipFile::CSchemaZipFile(const CSchemaZipFile& other)
    : CEntity(other), m_folder(other.m_folder), m_name(other.m_name), m_size(other.m_size) {
  if (m_size > 0) {
    m_data = std::make_unique<uint8_t[]>(static_cast<std::size_t>(m_size));
    std::copy(other.m_data.get(), other.m_data.get() + m_size, m_data.get());
  }
}

CSchemaZipFile::~CSchemaZipFile() = default;

void CSchemaZipFile::ReleaseData() noexcept {
  m_data.reset();
  m_size = 0;
}

void CSchemaZipFile::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    archive.WriteString(m_folder).WriteString(m_name);
    // The record has 32 bits for the size; packages never hold more (ReadFromFile refuses them).
    archive.WriteInt32(static_cast<uint32_t>(static_cast<uint64_t>(m_size)));
    if (m_size > 0) archive.Write(m_data.get(), static_cast<uint32_t>(m_size));
    return;
  }
  // Everything is read into locals first, so an exception from a bad size or a truncated archive
  // leaves the package as it was.
  kestor_ustring folder;
  kestor_ustring name;
  int32_t size = 0;
  archive.ReadString(folder).ReadString(name).ReadInt32(size);
  std::unique_ptr<uint8_t[]> data = schema_zip_file_detail::ReadSizedBytes(archive, size);
  m_folder = std::move(folder);
  m_name = std::move(name);
  m_data = std::move(data);
  m_size = size;
}

bool CSchemaZipFile::Erase() {
  ReleaseData();
  return CEntity::Erase();
}

CEntity* CSchemaZipFile::Clone() const { return new CSchemaZipFile(*this); }

// This is a swap, so the other package receives the old contents, and a second call with the same
// pair restores both. An entity of another class, or the package itself, changes nothing.
void CSchemaZipFile::CopyFrom(CEntity& other) {
  auto* package = dynamic_cast<CSchemaZipFile*>(&other);
  if (package == nullptr || package == this) return;
  std::swap(m_folder, package->m_folder);
  std::swap(m_name, package->m_name);
  std::swap(m_data, package->m_data);
  std::swap(m_size, package->m_size);
}

int32_t CSchemaZipFile::GetClassId() const { return kClassSchemaZipFile; }

bool CSchemaZipFile::ReadFromFile(const kestor_ustring& path) {
  if (path.empty()) return false;
  uint32_t size = 0;
  // The unique_ptr owns the returned array at once, so the refusals below free it too.
  std::unique_ptr<uint8_t[]> bytes(kestor::utils::ReadFileBytes(path, &size));
  // An empty file is no package; one beyond the record's 32-bit size could not be stored.
  if (bytes == nullptr || size == 0 || size > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
    return false;
  }
  m_data = std::move(bytes);
  m_size = size;
  return true;
}

bool CSchemaZipFile::WriteToFile(const kestor_ustring& path, bool rename) {
  kestor_ustring target = kestor::utils::NormalizePath(path);
  EnsurePackageExtension(target);
  const kestor_ustring folder = kestor::utils::GetPathFolder(target);
  // A bare file name has no folder part, so there is none to create.
  if (!folder.empty() && !kestor::utils::FolderExists(folder) && !kestor::utils::CreateFolder(folder)) return false;
  if (!kestor::utils::WriteFileBytes(m_data.get(), static_cast<uint32_t>(m_size), target)) return false;
  // Done only after a successful write, so a failure keeps the old folder and name.
  if (rename) SetFromPath(target);
  return true;
}

void CSchemaZipFile::SetFromPath(const kestor_ustring& path) {
  m_folder = kestor::utils::GetPathFolder(path);
  m_name = kestor::utils::GetPathFileName(path, false);
}

kestor_ustring CSchemaZipFile::GetFilePath() const {
  return kestor::utils::AppendExtension(kestor::utils::AppendPath(m_folder, m_name), u"plc");
}

// "a.PLC" stays as it is, while "a.zip" becomes "a.zip.plc": a different extension is kept, not
// replaced.
void EnsurePackageExtension(kestor_ustring& path) {
  if (kestor::utils::GetFileExtension(path).CompareNoCase(u"plc") != 0) {
    path = kestor::utils::AppendExtension(path, u"plc");
  }
}

// --- legacy records --------------------------------------------------------------------------------

CSchemaFile::~CSchemaFile() { delete m_filterFile; }

void CSchemaFile::Serialize(CArchive& archive) {
  if (archive.IsStoring()) return;
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  int32_t size = 0;
  archive.ReadString(m_first).ReadString(m_second).ReadInt32(size);
  m_data = schema_zip_file_detail::ReadSizedBytes(archive, size);
  m_size = size;
  // Two lists of the same form follow each other; both must be consumed for the filter flag to be
  // read from the right position.
  for (int list = 0; list < 2; ++list) {
    uint32_t count = 0;
    archive.ReadInt32(count);
    schema_zip_file_detail::ReadAdoptedSchemaFiles(archive, count);
  }
  if (version == 0) return;
  bool hasFilter = false;
  archive.ReadBool(hasFilter);
  if (!hasFilter) return;
  CSchemaFilterFile* filter = nullptr;
  archive >> filter;
  // A filter record that another record already took stays that record's.
  if (filter != nullptr && m_filterFile == nullptr && !archive.IsTaken(filter)) {
    // Taking the record moves its ownership from the archive to this object, whose destructor
    // deletes it.
    archive.TakeObject(filter);
    m_filterFile = filter;
  }
}

int32_t CSchemaFile::GetClassId() const { return kClassSchemaFile; }

CSchemaFilterFile::~CSchemaFilterFile() = default;

void CSchemaFilterFile::Serialize(CArchive& archive) {
  if (archive.IsStoring()) return;
  static_cast<void>(kestor::mfc::GetFileClassVersion(&s_runtimeClass));
  int32_t size = 0;
  archive.ReadString(m_text).ReadInt32(size);
  m_data = schema_zip_file_detail::ReadSizedBytes(archive, size);
  m_size = size;
}

int32_t CSchemaFilterFile::GetClassId() const { return kClassSchemaFilterFile; }

void ReadLegacySchemaFileList(CArchive& archive) {
  uint32_t count = 0;
  archive.ReadInt32(count);
  schema_zip_file_detail::ReadAdoptedSchemaFiles(archive, count);
}
