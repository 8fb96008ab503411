/*
 * Holds a classification schema with the schemas it imports, and loads, copies, searches and
 * packages that tree. The root owns the schemas loaded under it, while import lists merely point
 * to them, so imports may be shared or circular and searches through them remember whom they
 * asked. Both loaders create an empty schema, set its root, read the document and call FinishLoad,
 * which loads imports recursively, sorts, rebuilds the name indexes, resolves the types and
 * packages a root read from a plain XSD. Packages are saved and read through the document
 * persister and the Write and Read overrides here.
 */
#include "Schema.h"

#include "FileSystem.h"
#include "ImageRep.h"
#include "Localization.h"
#include "NotificationCenter.h"
#include "Path.h"
#include "PlandrixNamespaceConversionMap.h"
#include "SchemaDocumentIO.h"
#include "SchemaFilter.h"
#include "SchemaZipFile.h"
#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlClassInfo.h"
#include "XmlNamespaces.h"
#include "XsdReader.h"
#include "ZipPackage.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

namespace schema_detail {

kestor::DocumentPartInfo MainPart() {
  return kestor::DocumentPartInfo(u"classificationDocument", u"document.xml", u"cls",
                                  kestor_ustring(kestor::xmlns::kClassification));
}

// The record is built on the first call, so code that runs during start-up can ask for it in
// whatever order files are initialised.
const kestor::XmlClassInfo& SchemaXmlClass() {
  static const kestor::XmlClassInfo record("CSchema", "Classification", kestor::xmlns::kClassification,
                                           &CreateSchemaForXml);
  return record;
}

// Registered at start-up, so that a reader finds the class before any schema exists.
[[maybe_unused]] const kestor::XmlClassInfo& g_schemaXmlClass = SchemaXmlClass();

// The "Importing %s..." line for a progress receiver.
void ReportImporting(ISchemaLoadProgress* progress, const kestor_ustring& name) {
  if (progress == nullptr) return;
  // The name is the only argument passed, so a translation has to keep exactly the one
  // placeholder.
  const kestor_ustring format = kestor::utils::GetLocalizedString("Importing %s...");
  kestor_ustring text;
  text.FormatMessage(format.c_str(), name.c_str());
  progress->SetText(text);
}

bool Contains(const std::vector<const CSchema*>& schemas, const CSchema* schema) {
  return std::find(schemas.begin(), schemas.end(), schema) != schemas.end();
}

// Each schema reached through imports from `start` (itself first), once however the imports
// cycle; the visit answers false to stop the walk, and then so does this.
template <class Schema, class Visit>
bool VisitReachable(Schema* start, Visit&& visit) {
  // The last schema added is visited next. If A imports B and C, and both import D, the order is
  // A, C, D, B; D is queued twice and the second entry is dropped at the insertion into `done`.
  std::vector<Schema*> pending{start};
  std::unordered_set<const CSchema*> done;
  while (!pending.empty()) {
    Schema* schema = pending.back();
    pending.pop_back();
    if (!done.insert(schema).second) continue;
    if (!visit(schema)) return false;
    pending.insert(pending.end(), schema->GetImports().begin(), schema->GetImports().end());
  }
  return true;
}

// Owned parts are freed unless an undo operation holds them (erased, marked destroyed).
template <class T>
void DeleteOwned(T*& owned) noexcept {
  if (owned != nullptr && !owned->IsDestroyed()) delete owned;
  owned = nullptr;
}
template <class T>
void DeleteOwned(std::vector<T*>& list) noexcept {
  for (T*& item : list) DeleteOwned(item);
  list.clear();
}

// Erases every entry of a list, emptied first so that no erased entry stays listed.
template <class T>
void EraseAll(std::vector<T*>& list) {
  std::vector<T*> taken;
  taken.swap(list);
  for (T* item : taken) item->Erase();
}

void Replace(std::vector<CSchema*>& list, const CSchema* from, CSchema* to) {
  // The cast only gives the searched value the list's element type; nothing is written through the
  // pointer.
  std::replace(list.begin(), list.end(), const_cast<CSchema*>(from), to);
}

// Built-in XSD types by local name, compared exactly.
const std::unordered_map<std::u16string_view, int32_t>& XsdTypeKinds() {
  static const std::unordered_map<std::u16string_view, int32_t> kinds = [] {
    // The keys are views of string literals, which last as long as the program, so no text is
    // copied.
    std::unordered_map<std::u16string_view, int32_t> table;
    for (std::u16string_view name :
         {u"anyURI", u"duration", u"ID", u"IDREF", u"IDREFS", u"language", u"Name", u"NCName", u"NMTOKEN",
          u"NMTOKENS", u"normalizedString", u"QName", u"string", u"token", u"anyType", u"anySimpleType"}) {
      table.emplace(name, CTypedValue::kString);
    }
    for (std::u16string_view name : {u"double", u"decimal"}) table.emplace(name, CTypedValue::kDouble);
    for (std::u16string_view name : {u"long", u"unsignedLong", u"int", u"integer", u"unsignedInt", u"negativeInteger",
                                     u"nonNegativeInteger", u"nonPositiveInteger", u"positiveInteger",
                                     u"base64Binary", u"hexBinary"}) {
      table.emplace(name, CTypedValue::kInt);
    }
    table.emplace(u"float", CTypedValue::kFloat);
    for (std::u16string_view name : {u"byte", u"unsignedByte"}) table.emplace(name, CTypedValue::kByte);
    for (std::u16string_view name : {u"short", u"unsignedShort"}) table.emplace(name, CTypedValue::kShort);
    table.emplace(u"boolean", CTypedValue::kBool);
    for (std::u16string_view name :
         {u"dateTime", u"date", u"gDay", u"gMonth", u"gMonthDay", u"gYear", u"gYearMonth", u"time"}) {
      table.emplace(name, CTypedValue::kTime);
    }
    return table;
  }();
  return kinds;
}

}  // namespace schema_detail

// --- names ---------------------------------------------------------------------------------------

kestor_ustring GetNamespacePart(const kestor_ustring& name) {
  // The last colon separates, because a namespace may contain colons itself: "urn:plan:Wall" has
  // the namespace part "urn:plan". A name without a colon has an empty one.
  const std::size_t colon = name.rfind(u':');
  return colon == kestor_ustring::npos ? kestor_ustring() : name.Substring(0, colon);
}

kestor_ustring GetLocalName(const kestor_ustring& name) {
  const std::size_t colon = name.rfind(u':');
  return colon == kestor_ustring::npos ? name : name.Substring(colon + 1);
}

// Gives an empty value of the kind that a built-in type maps to. A name outside the XSD namespace,
// or one missing from the table, gives a default-constructed value.
CTypedValue DefaultValueForXsdType(const kestor_ustring& typeName) {
  const std::u16string_view text(typeName);
  const std::size_t colon = text.rfind(u':');
  // The text before the last colon must equal the whole namespace; a document's short prefix is
  // not resolved here.
  if (colon == std::u16string_view::npos || text.substr(0, colon) != std::u16string_view(kXsdNamespace)) return {};
  const auto& kinds = schema_detail::XsdTypeKinds();
  const auto found = kinds.find(text.substr(colon + 1));
  if (found == kinds.end()) return {};
  switch (found->second) {
    case CTypedValue::kString: return CTypedValue::FromString(kestor_ustring());
    case CTypedValue::kDouble: return CTypedValue(0.0);
    case CTypedValue::kInt: return CTypedValue(int32_t{0});
    case CTypedValue::kFloat: return CTypedValue(0.0f);
    case CTypedValue::kByte: return CTypedValue(uint8_t{0});
    case CTypedValue::kShort: return CTypedValue(int16_t{0});
    case CTypedValue::kBool: return CTypedValue(false);
    // Only the time kind is left here. Its default is the current time, so two calls can give
    // different values.
    default: return CTypedValue::FromTime(static_cast<int64_t>(std::time(nullptr)));
  }
}

// --- construction --------------------------------------------------------------------------------

CSchema::CSchema() : DocumentPersister(schema_detail::MainPart()) { ConfigurePersister(); }

// The schema becomes the package's owner, and its destructor or Erase disposes of it unless
// TakePackage has been called before.
CSchema::CSchema(CSchemaZipFile* package) : CSchema() { m_package = package; }

// Without a root the copy becomes its own root and owns the copies of its imports.
CSchema::CSchema(const CSchema& source, CSchema* root) : CSchema(source, root, nullptr) {}

// Copies types, enumerations, attributes, filter and thumbnail, and relinks the imports to schemas
// under the new root. `stack` lists the source and copy pairs still under construction; it is null
// for the outermost copy, which then uses a local list.
CSchema::CSchema(const CSchema& source, CSchema* root, CopyStack* stack)
    : CEntity(source),
      XMLSerializableObjectBase(),
      DocumentPersister(schema_detail::MainPart()),
      m_version(source.m_version),
      m_inUse(source.m_inUse),
      m_enabled(source.m_enabled),
      m_optionBits(source.m_optionBits),
      m_namespacePrefix(source.m_namespacePrefix),
      m_targetNamespace(source.m_targetNamespace),
      m_progress(source.m_progress),
      m_title(source.m_title),
      m_description(source.m_description),
      m_sourcePath(source.m_sourcePath),
      m_folder(source.m_folder),
      m_fileName(source.m_fileName),
      m_filterPath(source.m_filterPath),
      m_includeLocations(source.m_includeLocations),
      m_importLocations(source.m_importLocations),
      m_includeSet(source.m_includeSet),
      m_importSet(source.m_importSet) {
  ConfigurePersister();
  // Must come before the imports, since finding and registering loaded schemas both go through the
  // root.
  m_root = root != nullptr ? root->RootOrSelf() : this;
  if (source.m_filter != nullptr) m_filter = new CSchemaFilter(*source.m_filter);
  if (source.m_thumbnail != nullptr) {
    auto thumbnail = std::make_unique<kestor::imageutils::ImageRep>();
    thumbnail->Assign(*source.m_thumbnail);
    m_thumbnail = std::move(thumbnail);
  }
  m_types.reserve(source.m_types.size());
  m_typeIndex.reserve(source.m_types.size());
  for (const CSchemaType* type : source.m_types) {
    auto* copy = new CSchemaType(*type);
    m_types.push_back(copy);
    // The first entry of a name wins; a later type with the same name stays in the list but is not
    // found by name.
    m_typeIndex.try_emplace(copy->GetName(), copy);
    // The copy's default is its own copy of the source's default type.
    if (type == source.m_defaultType) m_defaultType = copy;
  }
  m_enums.reserve(source.m_enums.size());
  for (const CSchemaEnum* enumeration : source.m_enums) {
    m_enums.push_back(new CSchemaEnum(*enumeration));
    m_enumIndex.try_emplace(m_enums.back()->GetName(), m_enums.back());
  }
  m_attributes.reserve(source.m_attributes.size());
  for (const CSchemaAttribute* attribute : source.m_attributes) {
    m_attributes.push_back(new CSchemaAttribute(*attribute));
    m_attributeIndex.try_emplace(m_attributes.back()->GetName(), m_attributes.back());
  }
  // Imports: the schema of that name loaded under the new root, one still being copied (so that
  // imports that go round in a circle end), or a new copy loaded under the new root.
  CopyStack local;
  CopyStack& copying = stack != nullptr ? *stack : local;
  // A copy is registered with the root only after its constructor returns, so a circle has to be
  // caught here. If A imports B, B imports C and C imports B, then copying C finds the unfinished
  // B in this list instead of starting another copy.
  copying.emplace_back(&source, this);
  for (const CSchema* import : source.m_imports) {
    CSchema* found = FindLoadedSchemaByName(import->GetName());
    for (auto it = copying.begin(); found == nullptr && it != copying.end(); ++it) {
      if (it->second->GetName() == import->GetName()) found = it->second;
    }
    if (found == nullptr) {
      // The new root owns this copy from the registration on; the import list below only refers to
      // it.
      found = new CSchema(*import, this, &copying);
      RegisterWithRoot(found);
    }
    m_imports.push_back(found);
  }
  copying.pop_back();
  // Only a root carries a package, so copied imports get none.
  if (m_root == this && source.m_package != nullptr) m_package = new CSchemaZipFile(*source.m_package);
}

void CSchema::ConfigurePersister() {
  SetNamespaceConversions(plandrix::PlandrixNamespaceConversionMap::Instance());
  kestor::DocumentProperties& properties = GetDocumentProperties();
  properties.generatorName = u"Classification";
  properties.generatorVersion = 1.0f;
}

// The import list is left alone: its schemas belong to the root's list of loaded schemas and would
// otherwise be deleted twice.
CSchema::~CSchema() {
  schema_detail::DeleteOwned(m_types);
  schema_detail::DeleteOwned(m_enums);
  schema_detail::DeleteOwned(m_attributes);
  schema_detail::DeleteOwned(m_loadedSchemas);
  schema_detail::DeleteOwned(m_package);
  schema_detail::DeleteOwned(m_filter);
}

kestor::IXMLSerializableObject* CreateSchemaForXml() { return new CSchema(); }

// --- entity --------------------------------------------------------------------------------------

bool CSchema::Erase() {
  // Links and indexes that own nothing are dropped first, so that no lookup can reach an entry
  // while the lists below are being erased.
  m_root = nullptr;
  m_defaultType = nullptr;
  m_typeIndex.clear();
  m_attributeIndex.clear();
  m_enumIndex.clear();
  schema_detail::EraseAll(m_types);
  schema_detail::EraseAll(m_enums);
  schema_detail::EraseAll(m_attributes);
  m_imports.clear();
  m_includeLocations.clear();
  m_importLocations.clear();
  m_includeSet.clear();
  m_importSet.clear();
  schema_detail::EraseAll(m_loadedSchemas);
  // The member is emptied before the package is erased, so the destructor will not handle it a
  // second time.
  if (CSchemaZipFile* package = std::exchange(m_package, nullptr)) package->Erase();
  if (CSchemaFilter* filter = std::exchange(m_filter, nullptr)) filter->Erase();
  ClearThumbnail();
  return CEntity::Erase();
}

CEntity* CSchema::Clone() const { return new CSchema(*this, nullptr); }

// Copying reports no failure of its own, so `result`, when given, is set to loaded every time.
CSchema* CSchema::CloneForImport(ISchemaLoadProgress* progress, int32_t* result) const {
  schema_detail::ReportImporting(progress, m_fileName);
  auto* copy = new CSchema(*this, nullptr);
  if (result != nullptr) *result = kSchemaLoaded;
  return copy;
}

// Exchanges content instead of copying it: `other` ends up with what this schema held before.
// Title, paths, filter, thumbnail and package are not part of the exchange. For an entity that is
// no schema, only the base class part runs.
void CSchema::CopyFrom(CEntity& other) {
  auto* schema = dynamic_cast<CSchema*>(&other);
  if (schema != nullptr && schema != this) {
    std::swap(m_types, schema->m_types);
    std::swap(m_enums, schema->m_enums);
    std::swap(m_attributes, schema->m_attributes);
    std::swap(m_imports, schema->m_imports);
    std::swap(m_loadedSchemas, schema->m_loadedSchemas);
    std::swap(m_includeLocations, schema->m_includeLocations);
    std::swap(m_importLocations, schema->m_importLocations);
    std::swap(m_includeSet, schema->m_includeSet);
    std::swap(m_importSet, schema->m_importSet);
    std::swap(m_defaultType, schema->m_defaultType);
    std::swap(m_typeIndex, schema->m_typeIndex);
    std::swap(m_attributeIndex, schema->m_attributeIndex);
    std::swap(m_enumIndex, schema->m_enumIndex);
    // The loaded schemas follow their new owner: their root and their imports of it.
    for (CSchema* loaded : m_loadedSchemas) {
      // The loaded schemas changed hands with the lists, so both their root and imports that point
      // at the former holder must be redirected. Otherwise lookups from them would search the
      // wrong tree.
      loaded->m_root = RootOrSelf();
      schema_detail::Replace(loaded->m_imports, schema, this);
    }
    for (CSchema* loaded : schema->m_loadedSchemas) {
      loaded->m_root = schema->RootOrSelf();
      schema_detail::Replace(loaded->m_imports, this, schema);
    }
    // An import list can name its own holder, and after the swap such an entry still points at the
    // other schema.
    schema_detail::Replace(m_imports, schema, this);
    schema_detail::Replace(schema->m_imports, this, schema);
  }
  CEntity::CopyFrom(other);
  // After the swap `schema` holds this one's former default, so the comparison is between new and
  // old, and an unchanged default posts nothing.
  if (schema != nullptr && m_defaultType != schema->m_defaultType) PostSchemaChanged(kSchemaDefaultTypeChanged);
}

// --- XML object and packaged document ----------------------------------------------------------------

namespace schema_detail {

struct PackagedFile {
  kestor_ustring source;
  std::filesystem::path relative;  // below the package's "Schemas" folder
};

// Only the first four characters are tested, so "https" addresses count as remote too.
bool IsRemote(const kestor_ustring& path) { return std::u16string_view(path).substr(0, 4) == u"http"; }

std::filesystem::path Normalized(const kestor_ustring& path) {
  std::error_code ignored;
  std::filesystem::path normal = std::filesystem::path(kestor::utils::NormalizePath(path).ToUtf8());
  // The form with an error code reports a failure without throwing. The normalising below works on
  // the text alone and does not follow symbolic links.
  if (normal.is_relative()) normal = std::filesystem::absolute(normal, ignored);
  return normal.lexically_normal();
}

bool IsBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // "/a/b/x.xsd" seen from "/a" is "b/x.xsd" and lies below it; seen from "/a/c" it is
  // "../b/x.xsd" and does not. The result is empty when no relative path exists, for instance
  // between different drives.
  const std::filesystem::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// The documents of a tree and their places in the package: "." and ".." resolved, rooted at the
// deepest folder that holds the root and every local document, so that no place leads out of
// the package. Remote documents are not copied.
std::vector<PackagedFile> PackageLayout(const CSchema& root) {
  // The root's document comes first, and GetPackagedXsdPath relies on that.
  std::vector<kestor_ustring> sources{root.GetSourcePath()};
  for (const CSchema* loaded : root.GetLoadedSchemas()) {
    if (!IsRemote(loaded->GetSourcePath())) sources.push_back(loaded->GetSourcePath());
  }
  std::vector<std::filesystem::path> paths;
  paths.reserve(sources.size());
  for (const kestor_ustring& source : sources) paths.push_back(Normalized(source));
  // Starts at the root document's folder and climbs until all documents fit. With
  // "/lib/a/root.xsd" and "/lib/b/types.xsd" the base becomes "/lib", and the places are
  // "a/root.xsd" and "b/types.xsd". The climb ends at the file system's root.
  std::filesystem::path base = paths.front().parent_path();
  for (const std::filesystem::path& path : paths) {
    while (!IsBelow(path, base) && base.has_relative_path()) base = base.parent_path();
  }
  std::vector<PackagedFile> files;
  files.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) files.push_back({sources[i], paths[i].lexically_relative(base)});
  return files;
}

bool CopyOneFile(const kestor_ustring& source, const kestor_ustring& target) {
  std::error_code error;
  // Folders that already exist are not an error here, so several documents can share one.
  std::filesystem::create_directories(std::filesystem::path(target.ToUtf8()).parent_path(), error);
  return !error && kestor::utils::CopyFileToPath(source, target, false);
}

}  // namespace schema_detail

const kestor::XmlClassInfo& CSchema::GetXmlName() const { return schema_detail::SchemaXmlClass(); }

// Records only where the root document lies in the package; the documents themselves are copied by
// WriteExtraParts.
bool CSchema::Write(kestor::IXMLOutput& output) {
  output.WriteAttribute(kestor_ustring(u"xsdFile"), GetPackagedXsdPath());
  return true;
}

bool CSchema::Read(kestor::IXMLInput& input) {
  const kestor::DocumentProperties& properties = GetDocumentProperties();
  // Title and description are not in the main part but in the document properties, which must have
  // been read by now.
  m_title = properties.title;
  m_description = properties.description;
  kestor_ustring xsdFile;
  const bool present = input.ReadAttribute(kestor_ustring(u"xsdFile"), xsdFile);
  // The main part names a part of its own package: a place that leads out of it is refused.
  if (!present || !kestor::zip::IsContainedEntryName(xsdFile)) return false;
  SetSourcePath(kestor::utils::AppendPath(GetPackageFolder(), xsdFile));
  return true;
}

kestor_ustring CSchema::GetPackagedXsdPath() const {
  const std::vector<schema_detail::PackagedFile> files = schema_detail::PackageLayout(*this);
  const std::filesystem::path folder = files.front().relative.parent_path();
  // Has to name the place where WriteExtraParts puts the root document, so the "Schemas" folder
  // here and there must stay the same. A root at "a/root.xsd" in the layout gives
  // "Schemas/a/root.xsd".
  kestor_ustring path(u"Schemas/");
  if (!folder.empty()) path += kestor_ustring::FromUtf8String(folder.generic_string()) + u"/";
  path += m_fileName;
  path += u".xsd";
  return path;
}

// Copies a document and its ".filter" companion; false when the document is missing or a copy
// fails.
bool CopySchemaFile(const kestor_ustring& source, const kestor_ustring& target) {
  // A missing companion is no failure, but one that exists and cannot be copied makes the result
  // false, even though the document itself is then in place.
  if (!kestor::utils::IsRegularFile(source)) return false;
  bool copied = schema_detail::CopyOneFile(source, target);
  const kestor_ustring filter = source + u".filter";
  if (kestor::utils::FileExists(filter) && !schema_detail::CopyOneFile(filter, target + u".filter")) copied = false;
  return copied;
}

bool CSchema::CopySchemaFiles(const ustring& folder) {
  // Stops at the first document that fails; those copied before it stay in the folder.
  for (const schema_detail::PackagedFile& file : schema_detail::PackageLayout(*this)) {
    const kestor_ustring relative = kestor_ustring::FromUtf8String(file.relative.generic_string());
    if (!kestor::zip::IsContainedEntryName(relative)) return false;
    if (!CopySchemaFile(file.source, kestor::utils::AppendPath(folder, relative))) return false;
  }
  return true;
}

bool CSchema::SaveAsPackage(CSchema* schema, const ustring& path) { return schema != nullptr && schema->SaveToFile(path); }

bool CSchema::WriteDocumentProperties(const ustring& path) {
  kestor::DocumentProperties& properties = GetDocumentProperties();
  // The name falls back to the file name when there is no title. Storing it as the title keeps the
  // name when the package is later read from a differently named file.
  properties.title = GetName();
  properties.description = m_description;
  return DocumentPersister::WriteDocumentProperties(path);
}

// Having no thumbnail counts as success, and nothing is written.
bool CSchema::WriteThumbnail(const ustring& path) { return m_thumbnail == nullptr || m_thumbnail->SaveToFile(path); }

bool CSchema::WriteExtraParts(const ustring& folder) {
  return CopySchemaFiles(kestor::utils::AppendPath(folder, u"Schemas"));
}

void CSchema::WriteContent(kestor::IXMLOutput& output) { output.WriteObject(this); }

bool CSchema::ReadThumbnail(const ustring& path) {
  ClearThumbnail();
  // A missing or unreadable thumbnail is no failure; only an image that loaded is kept, so that a
  // later save does not fail on an empty one.
  auto thumbnail = std::make_unique<kestor::imageutils::ImageRep>();
  if (kestor::utils::IsRegularFile(path) && thumbnail->LoadFromFile(path)) m_thumbnail = std::move(thumbnail);
  return true;
}

bool CSchema::ReadExtraParts(const ustring& folder) {
  // The unpacked documents are moved into a folder this schema holds, because imports are read
  // from there after the persister's own read has finished.
  auto holder = std::make_unique<SchemaTempFolder>();
  const kestor_ustring moved = holder->FilePath(u"package");
  if (!moved.empty() && kestor::utils::MoveFolder(folder, moved)) {
    const std::u16string_view source(m_sourcePath);
    // The source path was set below the old folder and has to follow the move: with "/t/p" moved
    // to "/u/package", "/t/p/Schemas/r.xsd" becomes "/u/package/Schemas/r.xsd".
    if (source.substr(0, folder.size()) == std::u16string_view(folder)) {
      SetSourcePath(moved + kestor_ustring(std::u16string(source.substr(folder.size()))));
    }
    // Keeps the folder for as long as the schema needs it; ReleasePackageState lets it go.
    m_unpacked = std::move(holder);
    m_unpackedFolder = moved;
  } else {
    // Read in place: the documents then go with the persister's next reset.
    m_unpackedFolder = folder;
  }
  // Set again even if only the spelling differs, because relative import locations are resolved
  // against the folder of this path.
  SetSourcePath(LocateSchemaDocument(*this, m_sourcePath));
  return ReadXsdSchema(*this, m_sourcePath, m_progress);
}

bool CSchema::ReadContent(kestor::IXMLInput& input) { return input.ReadObject(this); }

void CSchema::ReleasePackageState() {
  Reset();
  m_unpacked.reset();
  m_unpackedFolder.clear();
}

// --- names and lookups -------------------------------------------------------------------------------

const kestor_ustring& CSchema::GetName() const noexcept { return m_title.empty() ? m_fileName : m_title; }

// The three members change together: the file name serves as the schema's name when it has no
// title, and the folder is the base for relative import locations.
void CSchema::SetSourcePath(const ustring& path) {
  m_sourcePath = path;
  m_fileName = kestor::utils::GetPathFileName(path, false);
  m_folder = kestor::utils::GetPathFolder(path);
}

template <class T>
T* CSchema::Lookup(const ustring& name, const Index<T> CSchema::*index, std::vector<const CSchema*>* asked) const {
  // Index keys are full names, so a bare name or one with this schema's prefix is rewritten first.
  // With the prefix "p" and the namespace "urn:plan", "Wall", "p:Wall" and "urn:plan:Wall" all
  // search for "urn:plan:Wall". A miss goes on to the imports with the name as it was given, so a
  // bare name is tried in each import's own namespace.
  const std::u16string_view text(name);
  const std::size_t colon = text.rfind(u':');
  const std::u16string_view space = colon == std::u16string_view::npos ? std::u16string_view() : text.substr(0, colon);
  const bool own = space.empty() || space == std::u16string_view(m_namespacePrefix);
  if (own || space == std::u16string_view(m_targetNamespace)) {
    const Index<T>& entries = this->*index;
    if (!entries.empty()) {
      auto found = entries.end();
      if (own) {
        ustring wanted = m_targetNamespace;
        wanted += u':';
        wanted.append(colon == std::u16string_view::npos ? text : text.substr(colon + 1));
        found = entries.find(wanted);
      } else {
        found = entries.find(name);
      }
      if (found != entries.end()) return found->second;
    }
  }
  if (m_imports.empty()) return nullptr;
  // Each schema is asked once: imports can go round in a circle.
  std::vector<const CSchema*> local;
  if (asked == nullptr) {
    // The outermost call owns the list and outlives the nested ones, which share it through the
    // pointer.
    asked = &local;
    local.push_back(this);
  }
  for (const CSchema* import : m_imports) {
    if (schema_detail::Contains(*asked, import)) continue;
    asked->push_back(import);
    if (T* entry = import->Lookup(name, index, asked)) return entry;
  }
  return nullptr;
}

CSchemaType* CSchema::GetSchemaType(const ustring& name) const { return Lookup(name, &CSchema::m_typeIndex, nullptr); }

CSchemaAttribute* CSchema::FindAttribute(const ustring& name) const {
  return Lookup(name, &CSchema::m_attributeIndex, nullptr);
}

CSchemaEnum* CSchema::FindEnum(const ustring& name) const { return Lookup(name, &CSchema::m_enumIndex, nullptr); }

// Searches the whole tree from the root, whichever schema is asked, whereas FindImportByName looks
// only at this schema's direct imports.
CSchema* CSchema::FindLoadedSchemaByName(const ustring& name) const {
  CSchema* root = RootOrSelf();
  if (root->GetName() == name) return root;
  for (CSchema* schema : root->m_loadedSchemas) {
    if (schema->GetName() == name) return schema;
  }
  return nullptr;
}

// Several schemas may share a namespace; the root is preferred, then the one registered first.
CSchema* CSchema::FindSchemaByNamespace(const ustring& targetNamespace) const {
  CSchema* root = RootOrSelf();
  if (root->m_targetNamespace == targetNamespace) return root;
  for (CSchema* schema : root->m_loadedSchemas) {
    if (schema->m_targetNamespace == targetNamespace) return schema;
  }
  return nullptr;
}

CSchema* CSchema::FindImportByName(const ustring& name) const {
  for (CSchema* schema : m_imports) {
    if (schema->GetName() == name) return schema;
  }
  return nullptr;
}

// The schema's own default comes first. If A imports B and C, and B imports D, a call on A then
// asks B, D and C in that order.
CSchemaType* CSchema::GetDefaultType() const {
  if (m_defaultType != nullptr) return m_defaultType;
  std::vector<const CSchema*> asked{this};
  std::vector<const CSchema*> pending(m_imports.begin(), m_imports.end());
  // Depth first in import order, each schema once.
  std::reverse(pending.begin(), pending.end());
  while (!pending.empty()) {
    const CSchema* schema = pending.back();
    pending.pop_back();
    if (schema_detail::Contains(asked, schema)) continue;
    asked.push_back(schema);
    if (schema->m_defaultType != nullptr) return schema->m_defaultType;
    for (auto it = schema->m_imports.rbegin(); it != schema->m_imports.rend(); ++it) pending.push_back(*it);
  }
  return nullptr;
}

// Null clears the default here and in all schemas reached through imports, and always succeeds.
// Otherwise the type is offered along the imports, and the answer is false when none of those
// schemas holds it.
bool CSchema::SetDefaultType(CSchemaType* type) {
  if (type == nullptr) {
    std::vector<const CSchema*> cleared;
    ClearDefaultTypes(cleared);
    if (IsRoot()) PostSchemaChanged(kSchemaDefaultTypeChanged);
    return true;
  }
  std::vector<const CSchema*> asked{this};
  const bool accepted = OfferDefaultType(type, asked);
  if (accepted && IsRoot()) PostSchemaChanged(kSchemaDefaultTypeChanged);
  return accepted;
}

bool CSchema::OfferDefaultType(CSchemaType* type, std::vector<const CSchema*>& asked) {
  const auto found = m_typeIndex.find(type->GetName());
  // The pointer must match as well as the name, so a type of the same name from another tree or
  // from a copy is refused.
  if (found != m_typeIndex.end() && found->second == type) {
    // One default in the whole tree.
    if (!IsRoot()) RootOrSelf()->SetDefaultType(nullptr);
    SetChanged();
    m_defaultType = type;
    return true;
  }
  for (CSchema* import : m_imports) {
    if (schema_detail::Contains(asked, import)) continue;
    asked.push_back(import);
    if (import->OfferDefaultType(type, asked)) {
      if (import->IsRoot()) import->PostSchemaChanged(kSchemaDefaultTypeChanged);
      return true;
    }
  }
  return false;
}

// `cleared` also serves as the list of visited schemas, which ends circular imports. Only a schema
// that had a default is marked as changed.
void CSchema::ClearDefaultTypes(std::vector<const CSchema*>& cleared) {
  cleared.push_back(this);
  if (m_defaultType != nullptr) {
    SetChanged();
    m_defaultType = nullptr;
  }
  for (CSchema* import : m_imports) {
    if (!schema_detail::Contains(cleared, import)) import->ClearDefaultTypes(cleared);
  }
}

void CSchema::PostSchemaChanged(int32_t code) {
  // The record lives on the stack, so receivers may use it only during the notification.
  SchemaChangeRecord record{code, this};
  CNotificationCenter::Instance().PostNotification(kSchemaChangedNotification, &record);
}

// In the namespace "urn:plan", "Wall" becomes "urn:plan:Wall". A name with any colon counts as
// qualified and is returned as it is.
kestor_ustring CSchema::QualifyName(const ustring& name) const {
  if (name.find(u':') != ustring::npos) return name;
  ustring qualified = m_targetNamespace;
  qualified += u':';
  qualified += name;
  return qualified;
}

kestor_ustring CSchema::ResolveQualifiedName(kestor::IXMLInput* reader, const ustring& name) const {
  const ustring resolved = reader != nullptr ? reader->ResolveName(name) : name;
  // An unchanged length is taken to mean that the reader resolved nothing, which also covers a
  // call without a reader. "Wall" then gets the target namespace, while a prefix expanded to a
  // longer namespace is used as resolved.
  return resolved.size() == name.size() ? QualifyName(name) : resolved;
}

bool CSchema::LessByName(const CSchema* a, const CSchema* b) noexcept {
  return a->GetDisplayName().CompareNoCase(b->GetDisplayName()) < 0;
}

// --- building ------------------------------------------------------------------------------------

bool CSchema::AddType(CSchemaType* type) {
  // The check also searches the imports, so a name known there is refused too. After a false
  // answer the schema has not taken the type, and it still belongs to the caller.
  if (type == nullptr || GetSchemaType(type->GetName()) != nullptr) return false;
  m_types.push_back(type);
  m_typeIndex.try_emplace(type->GetName(), type);
  return true;
}

bool CSchema::AddAttribute(CSchemaAttribute* attribute) {
  // Follows the same rule as AddType: a name known here or in an import is refused, and the caller
  // keeps the attribute.
  if (attribute == nullptr || FindAttribute(attribute->GetName()) != nullptr) return false;
  m_attributes.push_back(attribute);
  m_attributeIndex.try_emplace(attribute->GetName(), attribute);
  return true;
}

bool CSchema::AddEnum(CSchemaEnum* enumeration) {
  if (enumeration == nullptr || FindEnum(enumeration->GetName()) != nullptr) return false;
  m_enums.push_back(enumeration);
  m_enumIndex.try_emplace(enumeration->GetName(), enumeration);
  return true;
}

bool CSchema::AddImport(const ustring& location) {
  // The set detects repeats by exact text, while the vector keeps the order in which FinishLoad
  // loads the imports.
  if (!m_importSet.insert(location).second) return false;
  m_importLocations.push_back(location);
  return true;
}

bool CSchema::AddInclude(const ustring& location) {
  if (!m_includeSet.insert(location).second) return false;
  m_includeLocations.push_back(location);
  return true;
}

// From here on the root owns the schema and will delete it. Repeats are not checked, so a schema
// must be registered once only.
void CSchema::RegisterWithRoot(CSchema* schema) { RootOrSelf()->m_loadedSchemas.push_back(schema); }

// Gives up ownership without deleting the schema. One that was never registered is simply not
// found.
void CSchema::UnregisterFromRoot(CSchema* schema) {
  SchemaList& loaded = RootOrSelf()->m_loadedSchemas;
  loaded.erase(std::remove(loaded.begin(), loaded.end(), schema), loaded.end());
}

// When names repeat, the first entry in list order is the one found, so sorting the types has to
// come before this call.
void CSchema::RebuildIndexes() {
  m_typeIndex.clear();
  m_typeIndex.reserve(m_types.size());
  for (CSchemaType* type : m_types) m_typeIndex.try_emplace(type->GetName(), type);
  m_attributeIndex.clear();
  for (CSchemaAttribute* attribute : m_attributes) m_attributeIndex.try_emplace(attribute->GetName(), attribute);
  m_enumIndex.clear();
  for (CSchemaEnum* enumeration : m_enums) m_enumIndex.try_emplace(enumeration->GetName(), enumeration);
}

// --- options ---------------------------------------------------------------------------------------

void CSchema::SetOptionBits(uint32_t bits) {
  // Adds the bits to this schema and everything it imports, and leaves other bits as they are.
  schema_detail::VisitReachable(this, [bits](CSchema* schema) {
    schema->m_optionBits |= bits;
    return true;
  });
}

void CSchema::ClearOptionBits(uint32_t bits) {
  schema_detail::VisitReachable(this, [bits](CSchema* schema) {
    schema->m_optionBits &= ~bits;
    return true;
  });
}

bool CSchema::HasListedTypes(bool respectFilter) const {
  // The visitor answers false at the first listed type to end the walk early, hence the negation.
  return !schema_detail::VisitReachable(this, [respectFilter](const CSchema* schema) {
    for (const CSchemaType* type : schema->m_types) {
      if (type->IsListed(respectFilter)) return false;
    }
    return true;
  });
}

// --- accessors -------------------------------------------------------------------------------------

void CSchema::SetFilter(CSchemaFilter* filter) {
  // Without this check, setting the same filter again would dispose of the one still in use.
  if (filter == m_filter) return;
  if (CSchemaFilter* old = std::exchange(m_filter, filter)) EraseUnheld(old);
}

// The caller becomes the owner, and neither Erase nor the destructor touches the package
// afterwards.
CSchemaZipFile* CSchema::TakePackage() noexcept { return std::exchange(m_package, nullptr); }

void CSchema::SetThumbnail(std::unique_ptr<kestor::imageutils::ImageRep> thumbnail) {
  m_thumbnail = std::move(thumbnail);
}

void CSchema::ClearThumbnail() noexcept { m_thumbnail.reset(); }

// --- finishing a load ------------------------------------------------------------------------------

int32_t CSchema::CheckMutualImport(const CSchema* other, ISchemaLoadProgress* progress) const {
  // Compares file names in lower case and looks only at the direct imports of `other`. A match
  // gives 4, and FinishLoad then leaves `other` out of this schema's imports.
  ustring own = m_fileName;
  own.MakeLower();
  for (const CSchema* import : other->m_imports) {
    ustring name = import->m_fileName;
    name.MakeLower();
    if (name == own) return 4;
    if (progress != nullptr && progress->IsCancelled()) return kSchemaLoadCancelled;
  }
  return 0;
}

// Runs once the document has been read. Any code but loaded means that the schema is unfinished
// and the caller must discard it, as both loaders do through their guard.
int32_t CSchema::FinishLoad(ISchemaLoadProgress* progress) {
  // A schema made without a root is one.
  if (m_root == nullptr) m_root = this;
  // Registered before its imports are loaded, so that an import leading back here finds this
  // schema by name instead of loading it again without end.
  if (!IsRoot()) RegisterWithRoot(this);
  CSchema* root = RootOrSelf();
  // By index: loading an import reads nothing into this schema's locations, but stay safe.
  for (std::size_t i = 0; i < m_importLocations.size(); ++i) {
    ustring location = m_importLocations[i];
    // A path that begins with "/" is absolute here.
    if (kestor::utils::IsRelativePath(location)) location = kestor::utils::AppendPath(m_folder, location);
    const ustring name = kestor::utils::GetPathFileName(location, false);
    // A schema already loaded anywhere in the tree is shared rather than read twice.
    CSchema* found = root->FindLoadedSchemaByName(name);
    if (found == nullptr) {
      int32_t result = kSchemaLoadFailed;
      // The import goes through its own FinishLoad within this call, so its imports are complete
      // when it returns.
      found = LoadSchemaFromXsd(location, root, progress, &result);
      // One import that cannot be loaded fails the whole load with that import's code.
      if (found == nullptr) return result;
    }
    // When a root A and a schema B import each other, B finishes first and lists A, whose own list
    // is still empty. Back in A the check finds that entry, so A does not list B.
    if (CheckMutualImport(found, progress) == 0) m_imports.push_back(found);
    if (progress != nullptr && progress->IsCancelled()) return kSchemaLoadCancelled;
  }
  std::stable_sort(m_imports.begin(), m_imports.end(), &CSchema::LessByName);
  std::stable_sort(m_types.begin(), m_types.end(),
                   [](const CSchemaType* a, const CSchemaType* b) { return a->LessByLocalName(*b); });
  // Names given after an entry was added must still be found.
  RebuildIndexes();
  // Resolved only now, when the imports are linked and the indexes rebuilt, so that lookups made
  // through this schema can find names from both.
  for (std::size_t i = 0; i < m_types.size(); ++i) {
    m_types[i]->Resolve(*this);
    if (progress != nullptr && progress->IsCancelled()) return kSchemaLoadCancelled;
  }
  // Must stay behind the import loop, which may still read documents from the unpacked folder.
  if (IsInUse()) ReleasePackageState();
  // A root loaded from a package already has one, and an imported schema is stored with its root,
  // so both skip this step.
  if (IsRoot() && m_package == nullptr) {
    // A root read from a plain XSD is packaged, so the model can store it. The file lives in a
    // folder of our own; the package records the temporary folder and the schema's name, so
    // that no random name reaches a model file.
    SchemaTempFolder temp;
    const ustring path = temp.FilePath(kestor::utils::AppendExtension(GetName(), u"plc"));
    // A replacement for saving can be set from outside; without one the persister's own save is
    // used.
    const auto save = GetSchemaDocumentIO().savePackage;
    if (path.empty() || !(save != nullptr ? save(*this, path) : SaveToFile(path))) return kSchemaLoadFailed;
    auto* package = new CSchemaZipFile(path);
    // A size of zero means that no content was read from the file just saved, which counts as a
    // failed load.
    if (package->GetSize() == 0) {
      EraseUnheld(package);
      return kSchemaLoadFailed;
    }
    package->SetFolder(kestor::utils::GetTempFolder());
    package->SetName(GetName());
    m_package = package;
  }
  return kSchemaLoaded;
}

// --- loaders ---------------------------------------------------------------------------------------

namespace schema_detail {

// Erases a half-built schema on every way out that does not hand it on, exceptions included; a
// package that is the caller's is taken out first.
class HalfBuiltSchema {
 public:
  // A null `root` means that there is nothing to unregister from.
  HalfBuiltSchema(CSchema* schema, CSchema* root, bool packageIsCallers) noexcept
      : m_schema(schema), m_root(root), m_packageIsCallers(packageIsCallers) {}
  ~HalfBuiltSchema() {
    if (m_schema == nullptr) return;
    // Comes before the erase, or the root would keep a pointer to the erased schema among those it
    // owns. If the schema was not registered yet, this changes nothing.
    if (m_root != nullptr) m_root->UnregisterFromRoot(m_schema);
    // Taken out so that erasing the schema does not erase a package that still belongs to the
    // caller.
    if (m_packageIsCallers) m_schema->TakePackage();
    m_schema->SetProgress(nullptr);
    EraseUnheld(m_schema);
  }
  HalfBuiltSchema(const HalfBuiltSchema&) = delete;
  HalfBuiltSchema& operator=(const HalfBuiltSchema&) = delete;
  // Once the pointer has been handed out the destructor does nothing.
  CSchema* Release() noexcept { return std::exchange(m_schema, nullptr); }

 private:
  CSchema* m_schema;
  CSchema* m_root;
  bool m_packageIsCallers;
};

// Lets a loader set the code and return null in one statement; `result` may be null.
CSchema* Fail(int32_t* result, int32_t code) {
  if (result != nullptr) *result = code;
  return nullptr;
}

}  // namespace schema_detail

CSchema* LoadSchemaFromXsd(const kestor_ustring& path, CSchema* parent, ISchemaLoadProgress* progress,
                           int32_t* result) {
  // Inside an unpacked package a document is also looked up ignoring case; the place found is
  // then its source.
  kestor_ustring source = parent != nullptr ? LocateSchemaDocument(*parent, path) : path;
  // `local` is the file that gets read, and it differs from `source` once a document has been
  // fetched.
  kestor_ustring local = source;
  // A document that is not a local file is fetched into a folder of our own, which goes when the
  // document has been read.
  std::unique_ptr<SchemaTempFolder> fetched;
  if (!kestor::utils::FileExists(local)) {
    fetched = std::make_unique<SchemaTempFolder>();
    // The original file name is kept for the fetched copy.
    local = fetched->FilePath(kestor::utils::GetPathFileName(path, true));
    if (local.empty() || !SchemaDownloadHelper::Download(path, local)) {
      return schema_detail::Fail(result, kSchemaNotFetched);
    }
  }
  auto* schema = new CSchema();
  CSchema* root = parent != nullptr ? parent->GetRootSchema() : nullptr;
  // A parent that has no root set acts as the root itself.
  if (parent != nullptr && root == nullptr) root = parent;
  schema->SetRootSchema(root != nullptr ? root : schema);
  // From here on every early return, and an exception too, discards the schema and takes it off
  // the root's list.
  schema_detail::HalfBuiltSchema guard(schema, root, false);
  // A fetched document keeps its original address, so its relative imports are resolved against
  // that address and not against the temporary folder.
  schema->SetSourcePath(fetched != nullptr ? path : source);
  schema_detail::ReportImporting(progress, schema->GetFileName());
  const auto readXsd = GetSchemaDocumentIO().readXsd;
  if (!(readXsd != nullptr ? readXsd(*schema, local, progress) : ReadXsdSchema(*schema, local, progress))) {
    return schema_detail::Fail(result, kSchemaLoadFailed);
  }
  // Only the document itself was needed from this folder, so it can go before the imports are
  // loaded.
  fetched.reset();
  const int32_t finished = schema->FinishLoad(progress);
  if (finished != kSchemaLoaded) return schema_detail::Fail(result, finished);
  if (result != nullptr) *result = kSchemaLoaded;
  return guard.Release();
}

// On success the returned schema owns the package; after a failure it still belongs to the caller.
CSchema* LoadSchemaFromPackage(CSchemaZipFile* package, ISchemaLoadProgress* progress, int32_t* result) {
  if (package == nullptr) return schema_detail::Fail(result, kSchemaLoadFailed);
  auto* schema = new CSchema(package);
  // The constructor leaves the root unset, so the schema is made its own root before anything is
  // read.
  schema->SetRootSchema(schema);
  schema_detail::HalfBuiltSchema guard(schema, nullptr, true);
  schema_detail::ReportImporting(progress, package->GetName());
  schema->SetProgress(progress);
  bool read = false;
  {
    // The block ends the life of the temporary package file before FinishLoad runs. The unpacked
    // documents are not affected, as ReadExtraParts has moved them to a folder held by the schema
    // or left them with the persister.
    SchemaTempFolder temp;
    const kestor_ustring path = temp.FilePath(u"temp.plc");
    if (path.empty() || !package->WriteToFile(path, false)) return schema_detail::Fail(result, kSchemaLoadFailed);
    const auto readPackage = GetSchemaDocumentIO().readPackage;
    // Reading reaches ReadExtraParts, which passes on the progress receiver set above.
    read = readPackage != nullptr ? readPackage(*schema, path) : schema->LoadFromFile(path, true);
    // The receiver belongs to the caller, so the schema does not keep it after the read;
    // FinishLoad gets it as an argument.
    schema->SetProgress(nullptr);
  }
  if (!read) return schema_detail::Fail(result, kSchemaLoadFailed);
  const int32_t finished = schema->FinishLoad(progress);
  if (finished != kSchemaLoaded) return schema_detail::Fail(result, finished);
  if (result != nullptr) *result = kSchemaLoaded;
  return guard.Release();
}
