#include "BaseDibDocumentPersister.h"

#include "Dib.h"
#include "FileSystem.h"
#include "Path.h"

#include <utility>

using kestor::utils::kestor_ustring;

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
  const kestor_ustring name = kestor::utils::GetPathFileName(path, true);
  const kestor_ustring folder = GetRefFolder();
  if (name.empty() || name == u"." || name == u".." || folder.empty()) return nullptr;
  auto* image = new CDib;
  if (!image->LoadFromFile(kestor::utils::AppendPath(folder, name))) {
    delete image;
    return nullptr;
  }
  if (CDib* equal = FindEqualImage(*image)) {
    delete image;
    image = equal;
  }
  image->AddRef();
  m_readImages.push_back(image);
  SetLoadedObject(static_cast<uint32_t>(id), image);
  return image;
}
