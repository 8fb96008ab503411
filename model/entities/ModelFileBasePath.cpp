#include "ModelFileBasePath.h"

namespace {
// Construct-on-first-use: no dependence on the order of static initialisation.
kestor::utils::kestor_ustring& BasePath() {
  static kestor::utils::kestor_ustring path;
  return path;
}
}  // namespace

const kestor::utils::kestor_ustring& GetModelFileBasePath() noexcept { return BasePath(); }

void SetModelFileBasePath(const kestor::utils::kestor_ustring& path) { BasePath() = path; }
