/*
 * Saves a document as a zip package of XML parts and loads it again, with hooks for the content of
 * a concrete document type. Both directions use a private working folder: SaveToFile writes the
 * parts there, zips the folder and moves the archive into place, while LoadFromFile unzips into
 * the folder and reads the parts from it. WritePartFile and ReadPartFile open and close each XML
 * part around a lambda that handles what is inside. Both runs begin with Reset(), which drops the
 * folder, image ids and loaded objects of the run before, and make the persister available through
 * GetCurrentPersister.
 */
#include "DocumentPersister.h"

#include "FileSystem.h"
#include "Path.h"
#include "TypedTextForms.h"
#include "XMLInput.h"
#include "XMLOutput.h"
#include "XmlNamespaces.h"
#include "ZipPackage.h"
#include "host/Descriptors.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

namespace kestor {

using utils::kestor_ustring;

namespace {

constexpr char16_t kRefFolderName[] = u"ref";

// One pointer for the whole process, not one per thread.
DocumentPersister* g_currentPersister = nullptr;

// Makes a persister current for one save or load and restores the previous one on every exit.
class CurrentPersisterScope {
 public:
  // Scopes may nest: if a save by one persister starts a load by another, the inner scope's end
  // makes the outer persister current again.
  explicit CurrentPersisterScope(DocumentPersister* persister)
      : previous_(DocumentPersister::SetCurrentPersister(persister)) {}
  ~CurrentPersisterScope() { DocumentPersister::SetCurrentPersister(previous_); }
  // A copy would restore the previous persister a second time, at the wrong moment.
  CurrentPersisterScope(const CurrentPersisterScope&) = delete;
  CurrentPersisterScope& operator=(const CurrentPersisterScope&) = delete;

 private:
  DocumentPersister* previous_;
};

// to_chars writes no terminator, so the length comes from its end pointer: 42 gives two
// characters. The longest uint32_t has ten digits and fits the 16 bytes.
kestor_ustring NumberText(uint32_t value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return kestor_ustring::FromUtf8Len(digits, static_cast<std::size_t>(end - digits));
}

// --- part files --------------------------------------------------------------------------------

struct OutputReleaser {
  // The result of ReleaseXMLOutput is lost here, so code that needs to know whether the output
  // succeeded has to release by hand, as WritePartFile does.
  void operator()(IXMLOutput* output) const { ReleaseXMLOutput(output); }
};
struct InputReleaser {
  void operator()(IXMLInput* input) const { ReleaseXMLInput(input); }
};

// The attribute holds a pair, the namespace and the place of its schema, separated by a space. It
// belongs to the root element, so it is written before the content opens a child.
void WriteSchemaLocation(IXMLOutput& output, const DocumentPartInfo& schema) {
  output.WriteAttribute(kestor_ustring(xmlns::kXmlSchemaInstance) + u":schemaLocation",
                        schema.GetNamespaceUri() + u" " + schema.GetSchemaLocation());
}

// Writes a part whose root carries the part's namespace as default and prefixed namespace (and
// the references namespace, for the main part) and the schema-instance namespace. True only
// when the whole document reached the disk.
template <class Content>
bool WritePartFile(const kestor_ustring& path, const DocumentPartInfo& part, const DocumentPartInfo* references,
                   Content&& content) {
  // A descriptor that programs started meanwhile do not inherit; the buffer owns and closes it.
  const int fd = host::OpenRetrying(path.ToUtf8().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    return false;
  }
  __gnu_cxx::stdio_filebuf<char> buffer(fd, std::ios::out | std::ios::binary);
  // Only a buffer that opened will close the descriptor, so on this path it is closed by hand.
  if (!buffer.is_open()) {
    ::close(fd);
    return false;
  }
  std::ostream stream(&buffer);
  // The inner block ends the XML output's life before the stream is flushed and closed, so that
  // its last text is still included.
  bool printed = false;
  {
    IXMLOutput* output = CreateXMLOutputToStream(&stream, part.GetRootName(), part.GetNamespaceUri(), kestor_ustring());
    if (output == nullptr) {
      return false;
    }
    std::unique_ptr<IXMLOutput, OutputReleaser> owner(output);
    output->DeclareNamespace(part.GetNamespaceUri(), part.GetPrefix());
    if (references != nullptr) {
      output->DeclareNamespace(references->GetNamespaceUri(), references->GetPrefix());
    }
    output->DeclareNamespace(kestor_ustring(xmlns::kXmlSchemaInstance), u"xsi");
    content(*output);
    // Taken out of the guard so that the result of the release can be kept. The guard itself
    // covers the case of content throwing.
    IXMLOutput* finished = owner.release();
    printed = ReleaseXMLOutput(finished);
  }
  stream.flush();
  const bool written = !stream.fail();
  // close() stands first so that the short circuit cannot skip it. It can still report a write
  // error that the flush did not show.
  return buffer.close() != nullptr && printed && written;
}

template <class Content>
bool ReadPartFile(const kestor_ustring& path, const kestor_ustring& rootName,
                  const NamespaceConversionTable& conversions, Content&& content) {
  // A missing part is a failure, not an empty part, so a package has to contain each part that
  // ReadParts asks for.
  if (!utils::IsRegularFile(path)) {
    return false;
  }
  const std::unique_ptr<IXMLInput, InputReleaser> input(CreateXMLInput(path));
  if (!input) {
    return false;
  }
  // Has to come before the root is looked up, so that the conversions already apply to that
  // search.
  input->AddNamespaceConversions(conversions);
  if (!input->FindChildElement(rootName)) {
    return false;
  }
  // Kept in a variable because the root element still has to be left, whether or not the content
  // was accepted.
  const bool result = content(*input);
  input->EndElement(rootName);
  return result;
}

// --- the package file --------------------------------------------------------------------------

// An owner-only folder with a name no other process can take.
kestor_ustring MakeWorkingFolder(const kestor_ustring& prefix) {
  const kestor_ustring temp = utils::GetTempFolder();
  if (temp.empty()) {
    return {};
  }
  // mkdtemp needs the six X at the end and replaces them in place, so the pattern is a writable
  // string: a prefix of dp ends up as dp and six other characters. The folder is created in the
  // same step, with access for its owner alone.
  std::string pattern = utils::AppendPath(temp, prefix + u"XXXXXX").ToUtf8();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return utils::NormalizePath(kestor_ustring::FromUtf8String(pattern));
}

}  // namespace

// --- records -----------------------------------------------------------------------------------

DocumentPartInfo::DocumentPartInfo(ustring rootName, ustring fileName, ustring prefix, ustring namespaceUri)
    : rootName_(std::move(rootName)),
      fileName_(std::move(fileName)),
      prefix_(std::move(prefix)),
      namespaceUri_(std::move(namespaceUri)),
      schemaLocation_(namespaceUri_ + u".xsd") {}

// Takes the schema location as given, where the shorter form appends .xsd to the namespace. That
// form reads the namespaceUri_ member, as the parameter has been moved from by then, so
// namespaceUri_ has to be declared before schemaLocation_.
DocumentPartInfo::DocumentPartInfo(ustring rootName, ustring fileName, ustring prefix, ustring namespaceUri,
                                   ustring schemaLocation)
    : rootName_(std::move(rootName)),
      fileName_(std::move(fileName)),
      prefix_(std::move(prefix)),
      namespaceUri_(std::move(namespaceUri)),
      schemaLocation_(std::move(schemaLocation)) {}

// The modification time copies the creation time instead of asking the clock again, so both are
// equal in a new document. This needs created to be declared before modified.
DocumentProperties::DocumentProperties()
    : thumbnail(u"doc_thumbnail.png"),
      generatorName(u"unknown"),
      created(static_cast<int64_t>(std::time(nullptr))),
      modified(created) {}

// --- persister ---------------------------------------------------------------------------------

DocumentPersister::DocumentPersister(DocumentPartInfo mainPart)
    : mainPart_(std::move(mainPart)),
      documentPropertiesPart_(u"documentProperties", u"documentProperties.xml", u"dp",
                              kestor_ustring(xmlns::kDocumentProperties)),
      referencesPart_(u"references", u"references.xml", u"r", kestor_ustring(xmlns::kReferences)) {}

// Removes a working folder that is still there, such as one kept by LoadFromFile with keepFolder
// or left by a save whose parts could not be written.
DocumentPersister::~DocumentPersister() { Reset(); }

DocumentPersister* DocumentPersister::GetCurrentPersister() { return g_currentPersister; }

// Returns the persister that was current before, which the caller has to set again when it is
// done.
DocumentPersister* DocumentPersister::SetCurrentPersister(DocumentPersister* persister) {
  return std::exchange(g_currentPersister, persister);
}

// The default hooks do nothing and the bool ones report success, so a derived class overrides just
// what it needs. A false from one of these ends the save or load as failed.
bool DocumentPersister::WriteThumbnail(const ustring& /*path*/) { return true; }
bool DocumentPersister::WriteExtraParts(const ustring& /*folder*/) { return true; }
void DocumentPersister::WriteExtraDocumentProperties(IXMLOutput& /*output*/) {}
void DocumentPersister::WriteReferences(IXMLOutput& /*output*/) {}
bool DocumentPersister::ReadThumbnail(const ustring& /*path*/) { return true; }
bool DocumentPersister::ReadExtraParts(const ustring& /*folder*/) { return true; }
void DocumentPersister::BeforeRead(const ustring& /*folder*/) {}
void DocumentPersister::AfterRead() {}
bool DocumentPersister::ReadReferences(IXMLInput& /*input*/) { return true; }
bool DocumentPersister::ReadExtraDocumentProperties(IXMLInput& /*input*/) { return true; }

// --- folders and bookkeeping -------------------------------------------------------------------

kestor_ustring DocumentPersister::GetPackageFolder() {
  // The folder is made on first use, and made anew, empty, if it has been deleted meanwhile. If
  // that fails the result is empty and the next call tries again.
  if (packageFolder_.empty() || !utils::FolderExists(packageFolder_)) {
    packageFolder_ = MakeWorkingFolder(mainPart_.GetPrefix());
  }
  return packageFolder_;
}

kestor_ustring DocumentPersister::GetRefFolder() {
  // Without a package folder "ref" would land in the working folder.
  if (packageFolder_.empty()) {
    return {};
  }
  // The subfolder is created when first asked for, so a document without such files gets none.
  const ustring folder = utils::AppendPath(packageFolder_, kRefFolderName);
  if (!utils::FolderExists(folder)) {
    utils::CreateFolder(folder);
  }
  return folder;
}

// Image ids start again at 1 afterwards. The loaded objects are forgotten, not deleted, because
// the table holds plain pointers to them.
void DocumentPersister::Reset() {
  binaryPartCounter_ = 0;
  imageIds_.clear();
  loadedObjects_.clear();
  // An empty path must not reach the removal of a whole folder tree.
  if (!packageFolder_.empty()) {
    utils::RemoveFolderTree(packageFolder_, true);
    packageFolder_.clear();
  }
}

int32_t DocumentPersister::RegisterBinaryPart(CDib* image, bool& isNew, const ustring& nameHint) {
  // Images are told apart by address, not by content. The same pointer gets its first id again,
  // and a name hint given with the repeated call is ignored.
  const auto found = imageIds_.find(image);
  if (found != imageIds_.end()) {
    isNew = false;
    return found->second;
  }
  isNew = true;
  // Incremented before use, so the first image gets id 1.
  const int32_t id = static_cast<int32_t>(++binaryPartCounter_);
  imageIds_.emplace(image, id);
  // The id becomes part of the file name, so two images with the same hint do not collide: ids 1
  // and 2 put _1 and _2 into their names.
  if (!nameHint.empty()) {
    // Built by joining, never by formatting: the hint's text is no format.
    partFileNames_[id] = utils::GetPathFileName(nameHint, false) + u"_" + NumberText(static_cast<uint32_t>(id)) +
                         u"." + utils::GetFileExtension(nameHint);
  }
  return id;
}

// Empty for an image that was registered without a name hint, as well as for an unknown id.
kestor_ustring DocumentPersister::GetBinaryPartFileName(int32_t id) const {
  const auto found = partFileNames_.find(id);
  return found != partFileNames_.end() ? found->second : ustring();
}

// A second object under the same id replaces the first. The table lasts until the next Reset(),
// which LoadFromFile calls at its end unless the load succeeded with keepFolder set.
void DocumentPersister::SetLoadedObject(uint32_t id, void* object) { loadedObjects_[id] = object; }

// The type is not recorded, so the caller has to know what kind of object the id stands for before
// casting. Null means an unknown id or a stored null.
void* DocumentPersister::GetLoadedObject(uint32_t id) const {
  const auto found = loadedObjects_.find(id);
  return found != loadedObjects_.end() ? found->second : nullptr;
}

// --- saving ------------------------------------------------------------------------------------

bool DocumentPersister::SaveToFile(const ustring& packagePath) {
  CurrentPersisterScope current(this);
  Reset();
  // On failure the target has not been touched yet; the working folder stays until the next
  // Reset() or the destructor.
  if (!WriteParts()) {
    return false;
  }
  const ustring folder = packageFolder_;
  utils::DeleteFileAtPath(utils::AppendPath(folder, packagePath));

  // The package is zipped beside its target and replaces it only once every part is in it.
  const ustring target = utils::NormalizePath(packagePath);
  const ustring partial = utils::CreateTempFileBeside(target);
  bool packed = false;
  if (!partial.empty()) {
    zip::Zipper zipper(partial, folder, false);
    // The archive counts as complete only if it opened and took the whole folder; this result is
    // kept because the archive must be closed either way.
    const bool added = zipper.IsOpen() && zipper.AddFolder(folder, true);
    Reset();
    // Close() stands first so that it also runs after a failed AddFolder.
    packed = zipper.Close() && added;
  } else {
    Reset();
  }
  if (packed) {
    packed = utils::MoveFileTo(partial, target);
  }
  // Covers a failed archive as well as a failed move, so no temporary file is left beside the
  // target. After a successful move the partial file no longer exists under this name.
  if (!packed && !partial.empty()) {
    utils::DeleteFileAtPath(partial);
  }
  return packed;
}

bool DocumentPersister::WriteParts() {
  // The thumbnail is a file of the package, whoever set its name.
  if (!properties_.thumbnail.empty() && !zip::IsContainedEntryName(properties_.thumbnail)) {
    // Refused before a folder is made or a part is written.
    return false;
  }
  const ustring folder = GetPackageFolder();
  if (folder.empty()) {
    return false;
  }
  // The first failure stops the chain. The references go out before the main part, so a derived
  // class must know them before WriteContent runs.
  return WriteDocumentProperties(utils::AppendPath(folder, documentPropertiesPart_.GetFileName())) &&
         WriteThumbnail(utils::AppendPath(folder, properties_.thumbnail)) &&
         WriteReferencesPart(utils::AppendPath(folder, referencesPart_.GetFileName())) &&
         WriteMainPart(utils::AppendPath(folder, mainPart_.GetFileName())) && WriteExtraParts(folder);
}

bool DocumentPersister::WriteMainPart(const ustring& path) {
  return WritePartFile(path, mainPart_, &referencesPart_, [this](IXMLOutput& output) {
    WriteSchemaLocation(output, mainPart_);
    WriteContent(output);
  });
}

bool DocumentPersister::WriteReferencesPart(const ustring& path) {
  return WritePartFile(path, referencesPart_, nullptr, [this](IXMLOutput& output) {
    WriteSchemaLocation(output, referencesPart_);
    WriteReferences(output);
  });
}

bool DocumentPersister::WriteDocumentProperties(const ustring& path) {
  return WritePartFile(path, documentPropertiesPart_, nullptr, [this](IXMLOutput& output) {
    // With a namespace for extra properties, the schema location names that schema instead of the
    // standard one, and the extra properties come before the standard elements. Without one,
    // WriteExtraDocumentProperties is not called.
    if (extraPropertiesPart_.GetNamespaceUri().empty()) {
      WriteSchemaLocation(output, documentPropertiesPart_);
    } else {
      output.DeclareNamespace(extraPropertiesPart_.GetNamespaceUri(), extraPropertiesPart_.GetPrefix());
      WriteSchemaLocation(output, extraPropertiesPart_);
      WriteExtraDocumentProperties(output);
    }
    const ustring dp = documentPropertiesPart_.GetNamespaceUri() + u":";
    output.WriteElement(dp + u"title", properties_.title);
    output.WriteElement(dp + u"description", properties_.description);
    output.WriteElement(dp + u"creator", properties_.creator);
    output.WriteElement(dp + u"keywords", properties_.keywords);
    output.WriteElement(dp + u"lastModifiedBy", properties_.lastModifiedBy);
    output.WriteElement(dp + u"revision", static_cast<unsigned int>(properties_.revision));
    // The file gets the number from before the increment: with 4 in memory, 4 is written and 5 is
    // kept for the next save from this object. The increment stays even if a later part fails.
    ++properties_.revision;
    WriteTimeElement(output, dp + u"created", properties_.created, true);
    // Each save stamps a new modification time, while the creation time is written as it is.
    properties_.modified = static_cast<int64_t>(std::time(nullptr));
    WriteTimeElement(output, dp + u"modified", properties_.modified, true);
    output.WriteElement(dp + u"thumbnail", properties_.thumbnail);
    output.BeginElement(dp + u"generator");
    output.WriteAttribute(dp + u"name", properties_.generatorName);
    output.WriteAttribute(dp + u"version", properties_.generatorVersion);
    output.EndElement(dp + u"generator");
  });
}

// --- loading -----------------------------------------------------------------------------------

bool DocumentPersister::LoadFromFile(const ustring& packagePath, bool keepFolder) {
  // Checked before Reset(), so a wrong path leaves the folder and objects of an earlier load
  // alone.
  if (!utils::IsRegularFile(packagePath)) {
    return false;
  }
  CurrentPersisterScope current(this);
  // A failed load leaves the properties as they were: nothing read from a package that was
  // refused (a thumbnail name leading out of it above all) reaches a later save.
  const DocumentProperties before = properties_;
  Reset();
  const ustring folder = GetPackageFolder();
  if (folder.empty()) {
    return false;
  }
  // The parts are read only if unpacking succeeded.
  const bool result = zip::UnzipAll(packagePath, folder) != 0 && ReadParts(folder);
  // The files of a refused package are not kept for the derived class either.
  if (!keepFolder || !result) {
    // Also clears the loaded objects and image ids. They outlive the call only after a successful
    // load with keepFolder set.
    Reset();
  }
  if (result) {
    packagePath_ = packagePath;
  } else {
    // Needed because the properties part may have been read and stored before a later part failed.
    properties_ = before;
  }
  return result;
}

// BeforeRead sees the unpacked folder before any part is read, and AfterRead runs only when all
// parts were accepted.
bool DocumentPersister::ReadParts(const ustring& folder) {
  BeforeRead(folder);
  // The properties have to come first, because the thumbnail's path is built from the name just
  // read. The references precede the main part, so they are known when ReadContent runs.
  if (!ReadDocumentProperties(utils::AppendPath(folder, documentPropertiesPart_.GetFileName())) ||
      !ReadThumbnail(utils::AppendPath(folder, properties_.thumbnail)) ||
      !ReadReferencesPart(utils::AppendPath(folder, referencesPart_.GetFileName())) ||
      !ReadMainPart(utils::AppendPath(folder, mainPart_.GetFileName())) || !ReadExtraParts(folder)) {
    return false;
  }
  AfterRead();
  return true;
}

bool DocumentPersister::ReadReferencesPart(const ustring& path) {
  return ReadPartFile(path, referencesPart_.GetRootName(), namespaceConversions_,
                      [this](IXMLInput& input) { return ReadReferences(input); });
}

bool DocumentPersister::ReadMainPart(const ustring& path) {
  return ReadPartFile(path, mainPart_.GetRootName(), namespaceConversions_,
                      [this](IXMLInput& input) { return ReadContent(input); });
}

bool DocumentPersister::ReadDocumentProperties(const ustring& path) {
  // Read into a copy that is stored only when complete: the names are checked before they are kept.
  DocumentProperties read = properties_;
  // The lambda fills the copy, so an incomplete part leaves properties_ as it was.
  const bool complete = ReadPartFile(path, documentPropertiesPart_.GetRootName(), namespaceConversions_,
                                     [this, &read](IXMLInput& input) { return ReadPropertiesInto(input, read); });
  if (complete) {
    properties_ = std::move(read);
  }
  return complete;
}

// Each read stands before "&& complete", so one missing element makes the result false without
// skipping the reads after it.
bool DocumentPersister::ReadPropertiesInto(IXMLInput& input, DocumentProperties& properties) {
  const ustring dp = documentPropertiesPart_.GetNamespaceUri() + u":";
  bool complete = input.ReadElement(dp + u"title", properties.title);
  complete = input.ReadElement(dp + u"description", properties.description) && complete;
  complete = input.ReadElement(dp + u"creator", properties.creator) && complete;
  complete = input.ReadElement(dp + u"keywords", properties.keywords) && complete;
  complete = input.ReadElement(dp + u"lastModifiedBy", properties.lastModifiedBy) && complete;
  // Starts from the present revision, which therefore stays when the element is missing.
  unsigned int revision = properties.revision;
  complete = input.ReadElement(dp + u"revision", revision) && complete;
  properties.revision = revision;

  // A missing creation time is the time of loading; a missing modification time the creation's.
  int64_t time = static_cast<int64_t>(std::time(nullptr));
  // One variable serves both times, and a missing element leaves it unchanged: with a creation
  // time of 1000 and no modification time, both become 1000. Neither absence makes the part
  // incomplete.
  ReadTimeElement(input, dp + u"created", time);
  properties.created = time;
  ReadTimeElement(input, dp + u"modified", time);
  properties.modified = time;

  // The thumbnail is a file of the package: a name that leads out of it is refused.
  complete = input.ReadElement(dp + u"thumbnail", properties.thumbnail) && complete;
  // An empty name is accepted and means that there is no thumbnail to check.
  complete = (properties.thumbnail.empty() || zip::IsContainedEntryName(properties.thumbnail)) && complete;

  // The generator element and both its attributes are required. It has to be left again before the
  // extra properties are read, as those are looked for from the root.
  if (input.FindChildElement(dp + u"generator")) {
    complete = input.ReadAttribute(dp + u"name", properties.generatorName) && complete;
    complete = input.ReadAttribute(dp + u"version", properties.generatorVersion) && complete;
    input.EndElement(dp + u"generator");
  } else {
    complete = false;
  }
  // Runs even if something was missing before, and whether or not an extra namespace is set, so an
  // override must cope with finding nothing.
  complete = ReadExtraDocumentProperties(input) && complete;
  return complete;
}

}  // namespace kestor
