/*
 * Saves the images of an XML document as separate part files and reads them back by number.
 * WriteContent and ReadContent register this object with the XML stream around the derived class's
 * content code, so that the stream can hand images to WriteBinary and ReadBinary. Inherited calls
 * map numbers to images, while m_readImages records the references that the destructor gives back.
 */
#include "BaseDibDocumentPersister.h"

#include "Dib.h"
#include "FileSystem.h"
#include "Path.h"

#include <cstdlib>
#include <string>
#include <utility>

using kestor::utils::kestor_ustring;

namespace base_dib_persister_detail {

bool IsPlainFileName(const kestor_ustring& name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // An embedded NUL would end the C string given to realpath early, so the file examined would
  // differ from the name tested here.
  return name.find_first_of(u"/\\") == kestor_ustring::npos && name.find(u'\0') == kestor_ustring::npos;
}

// The file, links resolved, lies directly in the folder (links resolved too).
bool StaysInside(const kestor_ustring& folder, const kestor_ustring& file) {
  // With a null buffer realpath allocates its result, and it returns null for a path that does not
  // exist; free accepts both.
  char* resolvedFolder = ::realpath(folder.ToUtf8().c_str(), nullptr);
  char* resolvedFile = ::realpath(file.ToUtf8().c_str(), nullptr);
  bool inside = false;
  if (resolvedFolder != nullptr && resolvedFile != nullptr) {
    const std::string parent(resolvedFolder);
    const std::string child(resolvedFile);
    // For the folder /p/ref the file /p/ref/a.png passes, /p/ref2/a.png fails on the character
    // after the prefix, and /p/ref/x/a.png fails on its further slash.
    inside = child.size() > parent.size() + 1 && child.compare(0, parent.size(), parent) == 0 &&
             child[parent.size()] == '/' && child.find('/', parent.size() + 1) == std::string::npos;
  }
  std::free(resolvedFolder);
  std::free(resolvedFile);
  return inside;
}

}  // namespace base_dib_persister_detail

CBaseDibDocumentPersister::CBaseDibDocumentPersister(kestor::DocumentPartInfo mainPart)
    : DocumentPersister(std::move(mainPart)) {}

CBaseDibDocumentPersister::~CBaseDibDocumentPersister() {
  for (CDib* image : m_readImages) image->Release();
}

void CBaseDibDocumentPersister::WriteContent(kestor::IXMLOutput& output) {
  output.SetBinaryWriter(this);
  WriteDibContent(output);
  output.SetBinaryWriter(nullptr);
}

bool CBaseDibDocumentPersister::ReadContent(kestor::IXMLInput& input) {
  input.SetBinaryReader(this);
  const bool ok = ReadDibContent(input);
  input.SetBinaryReader(nullptr);
  return ok;
}

CDib* CBaseDibDocumentPersister::FindEqualImage(CDib&) { return nullptr; }

bool CBaseDibDocumentPersister::WriteBinary(const ustring& hint, CDib* image, int* id, ustring* path) {
  // Cleared first, so that each failing return leaves 0 and an empty path.
  if (id != nullptr) *id = 0;
  if (path != nullptr) path->clear();
  if (image == nullptr) return false;
  bool isNew = false;
  const int32_t number = RegisterBinaryPart(image, isNew, hint);
  const kestor_ustring fileName = GetBinaryPartFileName(number);
  if (isNew) {
    const kestor_ustring folder = GetRefFolder();
    if (folder.empty() || fileName.empty() || !image->WriteToFile(kestor::utils::AppendPath(folder, fileName))) {
      return false;
    }
  }
  if (id != nullptr) *id = number;
  if (path != nullptr) *path = fileName;
  return true;
}

CDib* CBaseDibDocumentPersister::ReadBinary(int id, const ustring& path) {
  if (void* loaded = GetLoadedObject(static_cast<uint32_t>(id))) return static_cast<CDib*>(loaded);
  // The path comes from a received document: anything but a plain name of a file inside the
  // "ref" folder reads as a missing picture.
  if (!base_dib_persister_detail::IsPlainFileName(path)) return nullptr;
  const kestor_ustring folder = GetRefFolder();
  if (folder.empty()) return nullptr;
  const kestor_ustring file = kestor::utils::AppendPath(folder, path);
  if (!base_dib_persister_detail::StaysInside(folder, file)) return nullptr;
  auto* image = new CDib;
  if (!image->LoadFromFile(file)) {
    delete image;
    return nullptr;
  }
  if (CDib* equal = FindEqualImage(*image)) {
    // A new CDib starts with a count of 0, from which Release would not delete it, so the
    // duplicate is deleted directly.
    delete image;
    image = equal;
  }
  image->AddRef();
  // An image that answers for two numbers is listed twice, matching the two references taken on
  // it.
  m_readImages.push_back(image);
  SetLoadedObject(static_cast<uint32_t>(id), image);
  return image;
}
