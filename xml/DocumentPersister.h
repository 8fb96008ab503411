#pragma once
// Packaged documents: a zip holding a main XML part, a document-properties part, a references
// part, a thumbnail and further (binary) parts. DocumentPersister writes all parts into a working
// folder of its own and zips it, and loads by extracting a package into such a folder; derived
// persisters name their main part and supply the content through the virtual operations.

#include "KestorNamespaceConversionMap.h"
#include "UString.h"

#include <cstdint>
#include <map>

class CDib;  // the model image; only its address is kept

namespace kestor {

class IXMLInput;
class IXMLOutput;

// One XML part of a package.
class DocumentPartInfo {
 public:
  using ustring = utils::kestor_ustring;

  DocumentPartInfo() = default;
  // The schema location is the namespace URI followed by ".xsd".
  DocumentPartInfo(ustring rootName, ustring fileName, ustring prefix, ustring namespaceUri);
  DocumentPartInfo(ustring rootName, ustring fileName, ustring prefix, ustring namespaceUri, ustring schemaLocation);

  ustring GetRootName() const { return rootName_; }  // bare, no namespace
  ustring GetFileName() const { return fileName_; }
  ustring GetPrefix() const { return prefix_; }
  ustring GetNamespaceUri() const { return namespaceUri_; }
  ustring GetSchemaLocation() const { return schemaLocation_; }

 private:
  ustring rootName_;
  ustring fileName_;
  ustring prefix_;
  ustring namespaceUri_;
  ustring schemaLocation_;
};

// The properties record of a package. Times are seconds since 1970 (UTC).
struct DocumentProperties {
  DocumentProperties();

  utils::kestor_ustring title;
  utils::kestor_ustring description;
  utils::kestor_ustring creator;
  utils::kestor_ustring lastModifiedBy;
  utils::kestor_ustring keywords;
  utils::kestor_ustring thumbnail;  // file name of the thumbnail part
  utils::kestor_ustring generatorName;
  float generatorVersion = 0.0f;
  int64_t created = 0;
  int64_t modified = 0;
  uint32_t revision = 0;
};

class DocumentPersister {
 public:
  using ustring = utils::kestor_ustring;

  explicit DocumentPersister(DocumentPartInfo mainPart);
  // Removes the package folder with everything inside.
  virtual ~DocumentPersister();

  DocumentPersister(const DocumentPersister&) = delete;
  DocumentPersister& operator=(const DocumentPersister&) = delete;

 protected:
  // The hooks, in this order. Each path is a file of the package folder.
  // Writes the document-properties part; derived classes set title and description and call it.
  virtual bool WriteDocumentProperties(const ustring& path);
  virtual bool WriteThumbnail(const ustring& path);
  virtual bool WriteExtraParts(const ustring& folder);
  // On the document-properties root, before the standard elements (only with an extra
  // properties namespace).
  virtual void WriteExtraDocumentProperties(IXMLOutput& output);
  virtual void WriteReferences(IXMLOutput& output);  // on the references root
  virtual void WriteContent(IXMLOutput& output) = 0;  // on the main part's root
  virtual bool ReadThumbnail(const ustring& path);
  virtual bool ReadExtraParts(const ustring& folder);
  virtual void BeforeRead(const ustring& folder);
  virtual void AfterRead();
  virtual bool ReadReferences(IXMLInput& input);
  // On the document-properties root after the standard elements.
  virtual bool ReadExtraDocumentProperties(IXMLInput& input);
  virtual bool ReadContent(IXMLInput& input) = 0;

 public:
  // Writes every part into a fresh package folder and zips it to the path; the package replaces
  // an existing file only when it was written completely.
  bool SaveToFile(const ustring& packagePath);
  // Extracts the package and reads its parts. With keepFolder the extracted files, the counter
  // and the maps stay until the next reset. A failed load removes the extracted files and leaves
  // the document properties as they were before it.
  bool LoadFromFile(const ustring& packagePath, bool keepFolder);
  bool WriteParts();
  bool ReadParts(const ustring& folder);

  bool WriteMainPart(const ustring& path);
  bool WriteReferencesPart(const ustring& path);
  bool ReadDocumentProperties(const ustring& path);
  bool ReadReferencesPart(const ustring& path);
  bool ReadMainPart(const ustring& path);

  // The package folder, made (owner-only, in the temporary folder) when there is none; empty
  // when it cannot be made.
  ustring GetPackageFolder();
  // The "ref" folder of the package folder, created when missing; empty without a package folder.
  ustring GetRefFolder();
  // Forgets the binary parts and loaded objects and removes the package folder. The part file
  // names stay.
  void Reset();

  // The image's id in this save; a new id (and, with a hint, a part file name such as
  // "wood_3.jpg") when the image has none yet.
  int32_t RegisterBinaryPart(CDib* image, bool& isNew, const ustring& nameHint);
  // Empty for an id without a file name.
  ustring GetBinaryPartFileName(int32_t id) const;
  void SetLoadedObject(uint32_t id, void* object);
  void* GetLoadedObject(uint32_t id) const;  // null when there is none

  // The package file of the last successful load.
  ustring GetPackagePath() const { return packagePath_; }
  DocumentProperties& GetDocumentProperties() { return properties_; }
  const DocumentProperties& GetDocumentProperties() const { return properties_; }
  const DocumentPartInfo& GetMainPart() const { return mainPart_; }
  const DocumentPartInfo& GetExtraPropertiesPart() const { return extraPropertiesPart_; }
  const DocumentPartInfo& GetDocumentPropertiesPart() const { return documentPropertiesPart_; }
  const DocumentPartInfo& GetReferencesPart() const { return referencesPart_; }
  const NamespaceConversionTable& GetNamespaceConversions() const { return namespaceConversions_; }

  // The persister whose save or load is running (one process-wide value, unguarded).
  static DocumentPersister* GetCurrentPersister();
  // Makes the persister current and returns the previous one.
  static DocumentPersister* SetCurrentPersister(DocumentPersister* persister);

 protected:
  // Only its prefix, namespace URI and schema location are used.
  void SetExtraPropertiesPart(const DocumentPartInfo& part) { extraPropertiesPart_ = part; }
  // Handed to every reader the persister makes.
  void SetNamespaceConversions(const NamespaceConversionTable& conversions) { namespaceConversions_ = conversions; }

 private:
  // The standard properties and the extra ones into `properties`; true when all that count were read.
  bool ReadPropertiesInto(IXMLInput& input, DocumentProperties& properties);

  uint32_t binaryPartCounter_ = 0;
  std::map<CDib*, int32_t> imageIds_;
  std::map<uint32_t, void*> loadedObjects_;
  std::map<int32_t, ustring> partFileNames_;
  DocumentProperties properties_;
  ustring packageFolder_;
  ustring packagePath_;
  DocumentPartInfo mainPart_;
  DocumentPartInfo extraPropertiesPart_;
  DocumentPartInfo documentPropertiesPart_;
  DocumentPartInfo referencesPart_;
  NamespaceConversionTable namespaceConversions_;
};

}  // namespace kestor
