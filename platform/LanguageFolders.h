#pragma once
// Language codes and the names of the language resource folders.

#include "UString.h"

namespace kestor::utils {

// "en" for "en-US" and "en-GB"; any other code as it is.
kestor_ustring ShortLanguageCode(const kestor_ustring& code);
// The resource folder of a supported language code ("de" -> "German.lproj"), matched exactly;
// the empty text for any other code.
kestor_ustring GetLanguageFolderName(const kestor_ustring& code);

}  // namespace kestor::utils
