#pragma once
// The classification packages a model keeps: CSchemaZipFile holds the bytes of one ".plc" package
// and where it came from, and never looks inside them. CSchemaFile and CSchemaFilterFile are the
// records of an older model form; they are read past to keep the archive in step and never
// written.

#include "Entity.h"
#include "Object.h"
#include "UString.h"

#include <cstdint>
#include <memory>

namespace kestor::mfc {
class CArchive;
}

class CSchemaZipFile : public CEntity {
  PD_DECLARE_PERSISTENT_CLASS(CSchemaZipFile)

 public:
  using ustring = kestor::utils::kestor_ustring;

  CSchemaZipFile();
  // Reads the whole file; a file that cannot be read leaves an empty package (size 0, no folder
  // and name), which callers test for.
  explicit CSchemaZipFile(const ustring& path);
  CSchemaZipFile(const CSchemaZipFile& other);
  CSchemaZipFile& operator=(const CSchemaZipFile&) = delete;
  ~CSchemaZipFile() override;

  // The same record for every file-format and class version.
  void Serialize(kestor::mfc::CArchive& archive) override;
  // Releases the bytes, then the entity.
  bool Erase() override;
  CEntity* Clone() const override;
  // Exchanges folder, name and bytes with another package; the entity part stays.
  void CopyFrom(CEntity& other) override;
  int32_t GetClassId() const override;

  // Replaces the bytes with the whole file; false, and nothing changed, for a missing, empty or
  // unreadable file and for one too large to be stored (more than 2^31 - 1 bytes).
  bool ReadFromFile(const ustring& path);
  // Writes the bytes to the path (normalised, ".plc" appended unless present), creating its
  // folder; with `rename`, the package then takes that file's folder and name.
  bool WriteToFile(const ustring& path, bool rename);
  void SetFromPath(const ustring& path);
  // folder/name.plc
  ustring GetFilePath() const;

  const uint8_t* GetData() const noexcept { return m_data.get(); }
  int64_t GetSize() const noexcept { return m_size; }
  const ustring& GetName() const noexcept { return m_name; }
  const ustring& GetFolder() const noexcept { return m_folder; }
  void SetName(const ustring& name) { m_name = name; }
  void SetFolder(const ustring& folder) { m_folder = folder; }

 private:
  void ReleaseData() noexcept;

  ustring m_folder;
  ustring m_name;
  std::unique_ptr<uint8_t[]> m_data;
  int64_t m_size = 0;
};

class CSchemaFilterFile;

// Read only: loading reads the record, storing writes nothing.
class CSchemaFile : public kestor::mfc::CObject {
  PD_DECLARE_PERSISTENT_CLASS(CSchemaFile)

 public:
  CSchemaFile() = default;
  CSchemaFile(const CSchemaFile&) = delete;
  CSchemaFile& operator=(const CSchemaFile&) = delete;
  // Frees the filter record it took.
  ~CSchemaFile() override;

  // The nested records are left to the archive, which frees each once; the filter record is
  // kept only when no other record took it first.
  void Serialize(kestor::mfc::CArchive& archive) override;
  int32_t GetClassId() const;

  const kestor::utils::kestor_ustring& GetFirstText() const noexcept { return m_first; }
  const kestor::utils::kestor_ustring& GetSecondText() const noexcept { return m_second; }
  int32_t GetSize() const noexcept { return m_size; }
  const CSchemaFilterFile* GetFilterFile() const noexcept { return m_filterFile; }

 private:
  kestor::utils::kestor_ustring m_first;
  kestor::utils::kestor_ustring m_second;
  std::unique_ptr<uint8_t[]> m_data;
  int32_t m_size = 0;
  CSchemaFilterFile* m_filterFile = nullptr;
};

// Read only, like CSchemaFile.
class CSchemaFilterFile : public kestor::mfc::CObject {
  PD_DECLARE_PERSISTENT_CLASS(CSchemaFilterFile)

 public:
  CSchemaFilterFile() = default;
  CSchemaFilterFile(const CSchemaFilterFile&) = delete;
  CSchemaFilterFile& operator=(const CSchemaFilterFile&) = delete;
  ~CSchemaFilterFile() override;

  void Serialize(kestor::mfc::CArchive& archive) override;
  int32_t GetClassId() const;

  const kestor::utils::kestor_ustring& GetText() const noexcept { return m_text; }
  int32_t GetSize() const noexcept { return m_size; }

 private:
  kestor::utils::kestor_ustring m_text;
  std::unique_ptr<uint8_t[]> m_data;
  int32_t m_size = 0;
};

// Reads the legacy list of a model record: an unsigned 32-bit count and that many CSchemaFile
// references. Each record goes to the archive, which frees it (and what it took) once when the
// load ends, however often the file refers to it. The count is checked against the bytes left,
// never used to reserve.
void ReadLegacySchemaFileList(kestor::mfc::CArchive& archive);

// Appends ".plc" unless the path's extension is "plc" in any letter case.
void EnsurePackageExtension(kestor::utils::kestor_ustring& path);
