#pragma once
// The problem lines of the presentation classes' checks: each line names the entity; in repair
// mode " - fixed\n" follows and the entity is marked changed, otherwise the line ends with "\n"
// and the running result becomes 1.

#include "Entity.h"
#include "Validity.h"

#include <cstdint>

class ValidityProblems {
 public:
  ValidityProblems(CEntity* entity, int32_t mode) noexcept : m_entity(entity), m_mode(mode) {}

  // Appends the line with the entity's display name for %s; true when the caller repairs.
  bool Report(const char* key) {
    AppendValidityProblem(key, m_entity->GetDisplayName().c_str());
    return Finish();
  }
  // Ends a line already appended by the caller; true when the caller repairs.
  bool Finish() {
    if (ReportValidityFixOrEndLine(m_entity, m_mode)) {
      m_entity->SetChanged();
      return true;
    }
    m_result = kRepairable;
    return false;
  }
  int32_t Result() const noexcept { return m_result; }

 private:
  CEntity* m_entity;
  int32_t m_mode;
  int32_t m_result = kValid;
};
