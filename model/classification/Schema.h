#pragma once
// CSchema: one classification schema. It holds the types, global attributes and enumerations of
// one XSD document (with the documents it includes), refers to the schemas that document imports
// and, for a schema loaded on its own (a root), owns the package that holds the whole schema.
// A root also owns every schema loaded for the imports below it. The schema is its own packaged
// document (a ".plc" package).
//
// Lookups go through indexes by qualified name kept beside the ordered lists, so a schema of
// thousands of types is neither searched nor built by linear scans; iteration keeps list order.

#include "DocumentPersister.h"
#include "Entity.h"
#include "SchemaTypes.h"
#include "TypedValue.h"
#include "UString.h"
#include "XMLSerializableObject.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CSchemaFilter;
class CSchemaZipFile;
class SchemaTempFolder;

namespace kestor::imageutils {
class ImageRep;
}

// The host's progress receiver while schemas load; the library itself passes none.
class ISchemaLoadProgress {
 public:
  virtual ~ISchemaLoadProgress() = default;
  virtual bool IsCancelled() = 0;
  virtual void SetPosition(double position) = 0;
  virtual void SetStep(double step) = 0;
  virtual void Step() = 0;
  virtual void SetText(const kestor::utils::kestor_ustring& text) = 0;
};

// "Schema Changed" carries a pointer to this record, valid during the post.
inline constexpr const char* kSchemaChangedNotification = "Schema Changed";
struct SchemaChangeRecord {
  int32_t code;
  CSchema* schema;
};
enum SchemaChangeCode : int32_t {
  kSchemaDefaultTypeChanged = 4,
};

// Result codes of the loaders.
enum SchemaLoadResult : int32_t {
  kSchemaLoaded = 0,
  kSchemaLoadFailed = 1,
  kSchemaLoadCancelled = 2,
  kSchemaNotFetched = 3,
};

// Qualified names: the text before the last ":" (empty without one) and the text after it (the
// whole text without one).
kestor::utils::kestor_ustring GetNamespacePart(const kestor::utils::kestor_ustring& name);
kestor::utils::kestor_ustring GetLocalName(const kestor::utils::kestor_ustring& name);

// The XML Schema namespace of the W3C recommendation.
inline constexpr char16_t kXsdNamespace[] = u"http://www.w3.org/2001/XMLSchema";
// The typed default of a built-in XSD type (names compared exactly); the empty value for any
// other name. Date and time types start at the time the value is made.
kestor::utils::CTypedValue DefaultValueForXsdType(const kestor::utils::kestor_ustring& typeName);

class CSchema : public CEntity, public kestor::XMLSerializableObjectBase, public kestor::DocumentPersister {
 public:
  using ustring = kestor::utils::kestor_ustring;
  using TypeList = std::vector<CSchemaType*>;
  using EnumList = std::vector<CSchemaEnum*>;
  using AttributeList = std::vector<CSchemaAttribute*>;
  using SchemaList = std::vector<CSchema*>;
  using LocationList = std::vector<ustring>;

  CSchema();
  // Takes the package over.
  explicit CSchema(CSchemaZipFile* package);
  // A deep copy; with a root, the copy is loaded under that root's root, else it is a new root.
  CSchema(const CSchema& source, CSchema* root);
  CSchema(const CSchema&) = delete;
  CSchema& operator=(const CSchema&) = delete;
  // Frees what it still owns (an erased part belongs to the undo operation holding it) and the
  // unpacked package folder.
  ~CSchema() override;

  // --- entity ------------------------------------------------------------------------------------
  // Erases the contents, the schemas loaded under it, the package and the filter, then itself.
  bool Erase() override;
  // A deep copy as a new root.
  CEntity* Clone() const override;
  // Exchanges the contents (types, enumerations, attributes, imports, loaded schemas, include
  // and import locations, default type) with another schema; names, namespaces, package, filter
  // and thumbnail stay.
  void CopyFrom(CEntity& other) override;
  CSchema* CloneForImport(ISchemaLoadProgress* progress, int32_t* result) const;

  // --- XML object --------------------------------------------------------------------------------
  const kestor::XmlClassInfo& GetXmlName() const override;
  bool Write(kestor::IXMLOutput& output) override;
  bool Read(kestor::IXMLInput& input) override;

  // --- loading -----------------------------------------------------------------------------------
  // Registers with the root, links the imports (loading those not loaded yet), sorts, resolves
  // the types and packages a root read from a plain XSD. 0 or a failure code.
  int32_t FinishLoad(ISchemaLoadProgress* progress);
  // 4 when `other` already imports a schema of this one's file name, 2 on cancellation, else 0.
  int32_t CheckMutualImport(const CSchema* other, ISchemaLoadProgress* progress) const;
  // Clears the persister's part tables and deletes its unpacked folder.
  void ReleasePackageState();

  // --- names and lookups -------------------------------------------------------------------------
  // The title when there is one, else the file name.
  const ustring& GetName() const noexcept;
  const ustring& GetDisplayName() const noexcept { return GetName(); }
  void SetSourcePath(const ustring& path);
  // A bare local name, the schema's own prefix with the local name and the target namespace
  // with the local name find the schema's own entry; other names are asked of the imports in
  // their order.
  CSchemaType* GetSchemaType(const ustring& name) const;
  CSchemaAttribute* FindAttribute(const ustring& name) const;
  CSchemaEnum* FindEnum(const ustring& name) const;
  // The root or a schema loaded under it, by name or target namespace.
  CSchema* FindLoadedSchemaByName(const ustring& name) const;
  CSchema* FindSchemaByNamespace(const ustring& targetNamespace) const;
  CSchema* FindImportByName(const ustring& name) const;
  CSchemaType* GetDefaultType() const;
  // A type of this schema or of an import, or null to clear the default of the whole tree.
  bool SetDefaultType(CSchemaType* type);
  // Names without ":" get the target namespace.
  ustring QualifyName(const ustring& name) const;
  // Qualified through the declarations of the document being read, else QualifyName.
  ustring ResolveQualifiedName(kestor::IXMLInput* reader, const ustring& name) const;
  // Display names compared without case.
  static bool LessByName(const CSchema* a, const CSchema* b) noexcept;

  // --- building: each add refuses a name (or location) already held ---------------------------
  bool AddType(CSchemaType* type);
  bool AddAttribute(CSchemaAttribute* attribute);
  bool AddEnum(CSchemaEnum* enumeration);
  bool AddImport(const ustring& location);
  bool AddInclude(const ustring& location);
  void RegisterWithRoot(CSchema* schema);
  void UnregisterFromRoot(CSchema* schema);

  // --- options -----------------------------------------------------------------------------------
  // Set or clear bits here and in every import.
  void SetOptionBits(uint32_t bits);
  void ClearOptionBits(uint32_t bits);
  bool HasOptionBits(uint32_t bits) const noexcept { return (m_optionBits & bits) == bits; }
  uint32_t GetOptionBits() const noexcept { return m_optionBits; }
  // A listed type here or in an import.
  bool HasListedTypes(bool respectFilter) const;

  // --- accessors ---------------------------------------------------------------------------------
  CSchemaFilter* GetFilter() const noexcept { return m_filter; }
  bool HasFilter() const noexcept { return m_filter != nullptr; }
  // Replaces (and erases) the filter; the schema owns the new one.
  void SetFilter(CSchemaFilter* filter);
  CSchemaZipFile* GetPackage() const noexcept { return m_package; }
  // Hands the package out; the schema no longer owns it.
  CSchemaZipFile* TakePackage() noexcept;
  bool IsInUse() const noexcept { return m_inUse != 0; }
  void SetInUse(bool inUse) noexcept { m_inUse = inUse ? 1 : 0; }
  bool IsEnabled() const noexcept { return m_enabled != 0; }
  void SetEnabled(bool enabled) noexcept { m_enabled = enabled ? 1 : 0; }
  CSchema* GetRootSchema() const noexcept { return m_root; }
  void SetRootSchema(CSchema* root) noexcept { m_root = root; }
  bool IsRoot() const noexcept { return m_root == this; }
  kestor::imageutils::ImageRep* GetThumbnail() const noexcept { return m_thumbnail.get(); }
  void SetThumbnail(std::unique_ptr<kestor::imageutils::ImageRep> thumbnail);
  void ClearThumbnail() noexcept;
  ISchemaLoadProgress* GetProgress() const noexcept { return m_progress; }
  void SetProgress(ISchemaLoadProgress* progress) noexcept { m_progress = progress; }
  const ustring& GetVersion() const noexcept { return m_version; }
  void SetVersion(const ustring& version) { m_version = version; }
  const ustring& GetNamespacePrefix() const noexcept { return m_namespacePrefix; }
  void SetNamespacePrefix(const ustring& prefix) { m_namespacePrefix = prefix; }
  const ustring& GetTargetNamespace() const noexcept { return m_targetNamespace; }
  void SetTargetNamespace(const ustring& uri) { m_targetNamespace = uri; }
  const ustring& GetTitle() const noexcept { return m_title; }
  void SetTitle(const ustring& title) { m_title = title; }
  const ustring& GetDescription() const noexcept { return m_description; }
  void SetDescription(const ustring& description) { m_description = description; }
  const ustring& GetSourcePath() const noexcept { return m_sourcePath; }
  const ustring& GetFolder() const noexcept { return m_folder; }
  const ustring& GetFileName() const noexcept { return m_fileName; }
  const ustring& GetFilterPath() const noexcept { return m_filterPath; }
  void SetFilterPath(const ustring& path) { m_filterPath = path; }
  // The unpacked package folder the tree's documents were read from (the root's); empty for a
  // tree read from plain XSD documents.
  const ustring& GetUnpackedFolder() const noexcept { return RootOrSelf()->m_unpackedFolder; }

  // --- package document ----------------------------------------------------------------------------
  // Copies the XSD documents of the tree (with their ".filter" companions) below the folder,
  // each keeping its place relative to the deepest folder holding them all.
  bool CopySchemaFiles(const ustring& folder);
  // The package path of the root XSD: "Schemas/" and its place below that folder.
  ustring GetPackagedXsdPath() const;
  static bool SaveAsPackage(CSchema* schema, const ustring& path);

  const TypeList& GetTypes() const noexcept { return m_types; }
  const EnumList& GetEnums() const noexcept { return m_enums; }
  const AttributeList& GetAttributes() const noexcept { return m_attributes; }
  const SchemaList& GetImports() const noexcept { return m_imports; }
  const SchemaList& GetLoadedSchemas() const noexcept { return m_loadedSchemas; }
  const LocationList& GetIncludeLocations() const noexcept { return m_includeLocations; }
  const LocationList& GetImportLocations() const noexcept { return m_importLocations; }
  TypeList::const_iterator TypesBegin() const noexcept { return m_types.begin(); }
  TypeList::const_iterator TypesEnd() const noexcept { return m_types.end(); }
  EnumList::const_iterator EnumsBegin() const noexcept { return m_enums.begin(); }
  EnumList::const_iterator EnumsEnd() const noexcept { return m_enums.end(); }
  AttributeList::const_iterator AttributesBegin() const noexcept { return m_attributes.begin(); }
  AttributeList::const_iterator AttributesEnd() const noexcept { return m_attributes.end(); }
  SchemaList::const_iterator ImportsBegin() const noexcept { return m_imports.begin(); }
  SchemaList::const_iterator ImportsEnd() const noexcept { return m_imports.end(); }

 protected:
  // --- packaged document: the content parts belong to the package document -------------------
  bool WriteDocumentProperties(const ustring& path) override;
  bool WriteThumbnail(const ustring& path) override;
  bool WriteExtraParts(const ustring& folder) override;
  void WriteContent(kestor::IXMLOutput& output) override;
  bool ReadThumbnail(const ustring& path) override;
  bool ReadExtraParts(const ustring& folder) override;
  bool ReadContent(kestor::IXMLInput& input) override;

 private:
  template <class T>
  using Index = std::unordered_map<ustring, T*, kestor::utils::UStringHash>;
  // The schemas being copied by a deep copy that have not joined their root's list yet.
  using CopyStack = std::vector<std::pair<const CSchema*, CSchema*>>;

  CSchema(const CSchema& source, CSchema* root, CopyStack* stack);
  void ConfigurePersister();
  CSchema* RootOrSelf() const noexcept { return m_root != nullptr ? m_root : const_cast<CSchema*>(this); }
  // The lookup of one list: this schema's entry, else the imports' (each schema asked once).
  template <class T>
  T* Lookup(const ustring& name, const Index<T> CSchema::*index, std::vector<const CSchema*>* asked) const;
  void ClearDefaultTypes(std::vector<const CSchema*>& cleared);
  bool OfferDefaultType(CSchemaType* type, std::vector<const CSchema*>& asked);
  void PostSchemaChanged(int32_t code);
  void RebuildIndexes();

  CSchema* m_root = nullptr;
  TypeList m_types;
  EnumList m_enums;
  AttributeList m_attributes;
  SchemaList m_imports;
  SchemaList m_loadedSchemas;
  ustring m_version;
  uint8_t m_inUse = 0;
  uint8_t m_enabled = 1;
  uint32_t m_optionBits = 3;
  CSchemaType* m_defaultType = nullptr;
  ustring m_namespacePrefix;
  ustring m_targetNamespace;
  CSchemaFilter* m_filter = nullptr;
  ISchemaLoadProgress* m_progress = nullptr;
  ustring m_title;
  ustring m_description;
  std::unique_ptr<kestor::imageutils::ImageRep> m_thumbnail;
  ustring m_sourcePath;
  ustring m_folder;
  ustring m_fileName;
  ustring m_filterPath;
  CSchemaZipFile* m_package = nullptr;
  LocationList m_includeLocations;
  LocationList m_importLocations;
  // The unpacked package, moved out of the persister's folder (which every save empties) into a
  // folder of the schema's own, so that a rebuilt schema can be saved again.
  std::unique_ptr<SchemaTempFolder> m_unpacked;
  ustring m_unpackedFolder;
  Index<CSchemaType> m_typeIndex;
  Index<CSchemaAttribute> m_attributeIndex;
  Index<CSchemaEnum> m_enumIndex;
  // The location texts of the two lists, so that a document naming many does not make adding
  // them quadratic.
  std::unordered_set<ustring, kestor::utils::UStringHash> m_includeSet;
  std::unordered_set<ustring, kestor::utils::UStringHash> m_importSet;
};

// A new empty schema for the XML class registry.
kestor::IXMLSerializableObject* CreateSchemaForXml();

// Reads an XSD document into a new schema: a root without `parent`, else a schema loaded under
// the parent's root for one of its imports. The result code goes to `result` when given.
CSchema* LoadSchemaFromXsd(const kestor::utils::kestor_ustring& path, CSchema* parent, ISchemaLoadProgress* progress,
                           int32_t* result);
// Rebuilds a root schema from a package. On success the schema owns the package; on failure the
// package stays the caller's (a model load can keep a package it could not rebuild).
CSchema* LoadSchemaFromPackage(CSchemaZipFile* package, ISchemaLoadProgress* progress, int32_t* result);
