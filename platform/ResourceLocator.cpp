/*
 * Settles on one language per record and finds resource files by trying that language's folder
 * first and the default language's folder second. Instance builds the record and runs Init, and
 * the getters read what Init left until Destroy drops the record. A reference taken from Instance
 * must not be used after Destroy.
 */
#include "ResourceLocator.h"

#include "DynamicLibrary.h"
#include "FileSystem.h"
#include "LanguageFolders.h"
#include "Path.h"
#include "SystemInfo.h"

#include <memory>

namespace kestor::utils {

namespace {

constexpr const char* kResourcesFolder = "Resources/";
constexpr const char* kLanguageTable = "i18n.dat";

// A function-local static is constructed at the first call, so the holder is ready even when
// another file's static initialiser asks for it.
std::unique_ptr<ResourceLocator>& Record() {
  static std::unique_ptr<ResourceLocator> record;
  return record;
}

}  // namespace

ResourceLocator& ResourceLocator::Instance() {
  std::unique_ptr<ResourceLocator>& record = Record();
  if (record == nullptr) {
    record.reset(new ResourceLocator());
    record->Init();
  }
  return *record;
}

void ResourceLocator::Destroy() { Record().reset(); }

// The default must be set before the user's language is read, as it stands in for an empty code.
// With "de-DE" and no i18n.dat found for it, the effective language becomes "en-US", and the short
// code is derived from that, not from "de-DE".
void ResourceLocator::Init() {
  m_selectedLanguage.clear();
  m_defaultLanguage = "en-US";
  m_systemLanguage = GetUserLanguageCode();
  if (m_systemLanguage.empty()) m_systemLanguage = m_defaultLanguage;
  const bool found = !OSUtils::FindSupportFile(kLanguageTable, kResourcesFolder + m_systemLanguage).empty();
  m_effectiveLanguage = found ? m_systemLanguage : m_defaultLanguage;
  m_shortLanguage = ShortLanguageCode(m_effectiveLanguage);
}

kestor_ustring ResourceLocator::GetLanguage() const {
  return m_selectedLanguage.empty() ? m_effectiveLanguage : m_selectedLanguage;
}

kestor_ustring ResourceLocator::GetShortLanguage() const {
  return m_selectedLanguage.empty() ? m_shortLanguage : ShortLanguageCode(m_selectedLanguage);
}

// For example "/opt/app", "de-DE" and "a.png" give "/opt/app/Resources/de-DE/a.png", or an empty
// string if FileExists denies it.
kestor_ustring ResourceLocator::ExistingResource(const kestor_ustring& processFolder, const kestor_ustring& language,
                                                 const kestor_ustring& name) const {
  kestor_ustring path = AppendPath(processFolder, kResourcesFolder + language + u"/" + name);
  return FileExists(path) ? path : kestor_ustring();
}

kestor_ustring ResourceLocator::GetResourcePath(const kestor_ustring& name) const {
  const kestor_ustring processFolder = OSUtils::GetProcessFolder();
  if (processFolder.empty()) return {};  // nothing relative to the working folder
  kestor_ustring path = ExistingResource(processFolder, GetLanguage(), name);
  if (path.empty()) path = ExistingResource(processFolder, m_defaultLanguage, name);
  return path;
}

kestor_ustring GetResourceLibraryPath(const kestor_ustring& moduleName) {
  return ResourceLocator::Instance().GetResourcePath(kestor_ustring("lib") + moduleName + u"Rc.so");
}

}  // namespace kestor::utils
