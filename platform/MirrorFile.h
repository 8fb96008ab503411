#pragma once
// CMirrorFile: a disk file that, opened to create over an existing file, writes into a
// temporary copy beside it and puts that copy over the target on Close. Abort (or a failure)
// leaves the target as it was.

#include "File.h"

namespace kestor::mfc {

class CMirrorFile : public CFile {
  PD_DECLARE_RUNTIME_CLASS(CMirrorFile)

 public:
  CMirrorFile() noexcept = default;
  // An open mirror destroyed without Close keeps its temporary file; the target is unchanged.
  ~CMirrorFile() override = default;

  bool Open(const char16_t* path, uint32_t flags, CFileException* error = nullptr) override;
  void Abort() override;
  // Flushes and closes, then copies the temporary file over the target and deletes it. A
  // failure of any step throws a CFileException after the target has been left untouched
  // (by a failed flush or close the temporary file is deleted, by a failed copy it is kept).
  void Close() override;

  // The temporary file in use, empty when there is none.
  const utils::kestor_ustring& GetMirrorPath() const noexcept { return m_strMirrorName; }

 protected:
  utils::kestor_ustring m_strMirrorName;
};

}  // namespace kestor::mfc
