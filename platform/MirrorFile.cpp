#include "MirrorFile.h"

#include "FileSystem.h"
#include "Path.h"

#include <utility>

namespace kestor::mfc {

PD_IMPLEMENT_RUNTIME_CLASS(CMirrorFile, CFile, kSchemaNotSerializable)

namespace {

using utils::kestor_ustring;

// A new empty file "plm??????.tmp" beside the target, under a name nobody can predict.
kestor_ustring CreateMirrorBeside(const kestor_ustring& target) {
  const kestor_ustring folder = utils::GetPathFolder(target);
  kestor_ustring path = u"plm";
  utils::CreateTempFileName(folder.empty() ? kestor_ustring(u".") : folder, path);
  return path;
}

}  // namespace

bool CMirrorFile::Open(const char16_t* path, uint32_t flags, CFileException* error) {
  m_strMirrorName.clear();
  const kestor_ustring target = kestor_ustring::FromWide(path);
  if ((flags & kModeCreate) != 0 && utils::FileExists(target)) {
    m_strMirrorName = CreateMirrorBeside(target);
    // Keeping the existing content means the copy must start out holding it.
    if (!m_strMirrorName.empty() && (flags & kModeNoTruncate) != 0 &&
        !utils::CopyFileToPath(target, m_strMirrorName, false)) {
      utils::DeleteFileAtPath(m_strMirrorName);
      m_strMirrorName.clear();
    }
  }
  if (!m_strMirrorName.empty()) {
    if (CFile::Open(m_strMirrorName.c_str(), flags, nullptr)) {
      m_strFileName = target;
      return true;
    }
    utils::DeleteFileAtPath(m_strMirrorName);
    m_strMirrorName.clear();
  }
  return CFile::Open(path, flags, error);
}

void CMirrorFile::Abort() {
  CFile::Abort();
  if (!m_strMirrorName.empty()) {
    utils::DeleteFileAtPath(m_strMirrorName);  // read-only or not
    m_strMirrorName.clear();
  }
}

void CMirrorFile::Close() {
  const kestor_ustring target = m_strFileName;
  const kestor_ustring mirror = std::exchange(m_strMirrorName, kestor_ustring());
  CException* failure = nullptr;
  {
    ExceptionLink link;
    try {
      Flush();
    } catch (CException* e) {
      link.Hold(e);
    }
    try {
      CFile::Close();
    } catch (CException* e) {
      if (link.Held() == nullptr) {
        link.Hold(e);
      } else {
        e->Delete();
      }
    }
    failure = link.Release();
  }
  if (failure != nullptr) {
    // What reached the disk is in doubt: the target keeps its old content.
    if (!mirror.empty()) utils::DeleteFileAtPath(mirror);
    throw failure;
  }
  if (mirror.empty()) return;
  if (!utils::CopyFileToPath(mirror, target, false)) {
    // The temporary file holds the only complete copy of the new content: keep it.
    ThrowFileException(CFileException::kGeneric, -1, target.c_str());
  }
  utils::DeleteFileAtPath(mirror);
}

}  // namespace kestor::mfc
