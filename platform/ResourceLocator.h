#pragma once
// The language whose resource files the library would use, and the lookup of resource files
// below the process folder's "Resources/<language>/".

#include "UString.h"

namespace kestor::utils {

class ResourceLocator {
 public:
  // The process-wide record, set up on first use.
  static ResourceLocator& Instance();
  // Deletes the record; the next Instance sets up a new one.
  static void Destroy();

  // The selected language when one is set, else the effective language: the user's language
  // when "Resources/<language>/i18n.dat" is found among the support files, else "en-US".
  kestor_ustring GetLanguage() const;
  // The short code ("en") of the same choice.
  kestor_ustring GetShortLanguage() const;
  // <process folder>/Resources/<language>/<name>, else the same in the default language's
  // folder; empty when neither exists.
  kestor_ustring GetResourcePath(const kestor_ustring& name) const;

 private:
  ResourceLocator() = default;
  void Init();
  kestor_ustring ExistingResource(const kestor_ustring& processFolder, const kestor_ustring& language,
                                  const kestor_ustring& name) const;

  kestor_ustring m_selectedLanguage;
  kestor_ustring m_defaultLanguage;
  kestor_ustring m_systemLanguage;
  kestor_ustring m_effectiveLanguage;
  kestor_ustring m_shortLanguage;
};

// The resource library of a module: a library "<module>Rc.dll" of the Windows design is
// "lib<module>Rc.so" here.
kestor_ustring GetResourceLibraryPath(const kestor_ustring& moduleName);

}  // namespace kestor::utils
