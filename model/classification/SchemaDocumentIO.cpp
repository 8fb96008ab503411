/*
 * Keeps two process-wide hooks, the table of document functions and the installed downloader, and
 * makes private temporary folders. Installing a table hands back the earlier one, so a caller can
 * restore it. A download goes to the installed object, or to a built-in one that answers false.
 * Both hooks are plain globals, so change them only while no other thread uses them.
 */
#include "SchemaDocumentIO.h"

#include "FileSystem.h"
#include "Path.h"

#include <cstdlib>
#include <string>

using kestor::utils::kestor_ustring;

namespace schema_document_io_detail {

SchemaDocumentIO g_io;

SchemaDownloadHelper::Impl& BuiltInDownloader() {
  static SchemaDownloadHelper::Impl builtIn;
  return builtIn;
}

SchemaDownloadHelper::Impl* g_downloader = nullptr;

}  // namespace schema_document_io_detail

const SchemaDocumentIO& GetSchemaDocumentIO() noexcept { return schema_document_io_detail::g_io; }

SchemaDocumentIO SetSchemaDocumentIO(const SchemaDocumentIO& io) noexcept {
  const SchemaDocumentIO previous = schema_document_io_detail::g_io;
  schema_document_io_detail::g_io = io;
  return previous;
}

// The library fetches nothing.
bool SchemaDownloadHelper::Impl::Download(const kestor_ustring&, const kestor_ustring&) { return false; }

bool SchemaDownloadHelper::Download(const kestor_ustring& source, const kestor_ustring& localPath) {
  Impl* impl = schema_document_io_detail::g_downloader;
  return (impl != nullptr ? *impl : schema_document_io_detail::BuiltInDownloader()).Download(source, localPath);
}

void SchemaDownloadHelper::SetImpl(Impl* impl) noexcept { schema_document_io_detail::g_downloader = impl; }

SchemaTempFolder::SchemaTempFolder() {
  const kestor_ustring temp = kestor::utils::GetTempFolder();
  if (temp.empty()) return;
  // mkdtemp overwrites the six X characters in place, so it needs a writable UTF-8 buffer, not the
  // path object.
  std::string pattern = kestor::utils::AppendPath(temp, u"pdschemaXXXXXX").ToUtf8();
  // On failure m_path stays empty, which the destructor and FilePath both test.
  if (::mkdtemp(pattern.data()) == nullptr) return;
  m_path = kestor::utils::NormalizePath(kestor_ustring::FromUtf8String(pattern));
}

SchemaTempFolder::~SchemaTempFolder() {
  if (!m_path.empty()) kestor::utils::RemoveFolderTree(m_path, true);
}

kestor_ustring SchemaTempFolder::FilePath(const kestor_ustring& name) const {
  if (m_path.empty()) return {};
  kestor_ustring safe = name;
  for (char16_t& unit : safe) {
    // Each such unit becomes an underscore: "a/b:c" turns into "a_b_c".
    if (unit == u'/' || unit == u'\\' || unit < 0x20 || unit == u':' || unit == u'*' || unit == u'?' ||
        unit == u'"' || unit == u'<' || unit == u'>' || unit == u'|') {
      unit = u'_';
    }
  }
  if (safe.empty() || safe == u"." || safe == u"..") safe = u"schema";
  return m_path + u"/" + safe;
}
