#include "CharTables.h"

#include <cstdlib>

namespace kestor::utils {

locale_t CLocale() noexcept {
  // Creating the "C" locale only fails when memory is exhausted; nothing sensible can follow.
  static const locale_t locale = [] {
    locale_t created = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (created == static_cast<locale_t>(nullptr)) std::abort();
    return created;
  }();
  return locale;
}

}  // namespace kestor::utils
