#pragma once
// What the schema loaders need of the documents around a schema: reading an XSD document into a
// schema, reading a package file into a schema and saving a schema as a package. The loaders go
// through the table installed here; tests install stand-ins. A null entry stands for the XSD
// reader and the schema's own package document.
//
// Also: the fetcher of schema documents that are not local files (the library's own answers
// false, so a model file never makes the library fetch anything), and the private temporary
// folder the loaders write their package files into.

#include "UString.h"

class CSchema;
class ISchemaLoadProgress;

struct SchemaDocumentIO {
  using ustring = kestor::utils::kestor_ustring;
  // The XSD document at a local path into the schema; false when it is unreadable or no XSD.
  bool (*readXsd)(CSchema& schema, const ustring& path, ISchemaLoadProgress* progress) = nullptr;
  // The package file into the schema, its unpacked folder kept for the imports.
  bool (*readPackage)(CSchema& schema, const ustring& packagePath) = nullptr;
  bool (*savePackage)(CSchema& schema, const ustring& packagePath) = nullptr;
};

// The installed table; a null entry stands for the XSD reader or the schema's own packaged-document
// operation (reading a package, saving one).
const SchemaDocumentIO& GetSchemaDocumentIO() noexcept;
// Installs a table and answers the previous one.
SchemaDocumentIO SetSchemaDocumentIO(const SchemaDocumentIO& io) noexcept;

class SchemaDownloadHelper {
 public:
  class Impl {
   public:
    virtual ~Impl() = default;
    // Fetches the source into the local path.
    virtual bool Download(const kestor::utils::kestor_ustring& source, const kestor::utils::kestor_ustring& localPath);
  };

  static bool Download(const kestor::utils::kestor_ustring& source, const kestor::utils::kestor_ustring& localPath);
  // Installs another implementation (not owned; null puts the built-in one back). Nothing in the
  // library calls it.
  static void SetImpl(Impl* impl) noexcept;
};

// A folder of our own (owner-only, unpredictable name) in the system temporary folder, removed
// with everything in it when the object goes, on every way out.
class SchemaTempFolder {
 public:
  SchemaTempFolder();
  ~SchemaTempFolder();
  SchemaTempFolder(const SchemaTempFolder&) = delete;
  SchemaTempFolder& operator=(const SchemaTempFolder&) = delete;

  // Empty when no folder could be made.
  const kestor::utils::kestor_ustring& GetPath() const noexcept { return m_path; }
  // The folder joined with a file name made safe: a name that is empty, "." or "..", or holds a
  // separator or a character no file name may hold, has those replaced.
  kestor::utils::kestor_ustring FilePath(const kestor::utils::kestor_ustring& name) const;

 private:
  kestor::utils::kestor_ustring m_path;
};
