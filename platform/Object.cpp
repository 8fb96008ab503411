/*
 * Keeps class records in a singly linked list threaded through the records themselves, without a
 * lock. Registration pushes at the head and a name look-up walks from there, so of two records
 * with equal names the later one is found.
 */
#include "Object.h"

#include "Exception.h"

#include <cstring>

namespace kestor::mfc {

namespace {
// Constant-initialised, so registrars may run in any order.
constinit const CRuntimeClass* g_firstClass = nullptr;
}  // namespace

constinit const CRuntimeClass CObject::s_runtimeClass{
    "CObject", static_cast<int32_t>(sizeof(CObject)), kSchemaNotSerializable, nullptr, nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return &CObject::s_runtimeClass; }

void CObject::Serialize(CArchive& /*archive*/) {}

CObject* CRuntimeClass::CreateObject() const {
  if (m_pfnCreateObject == nullptr) return nullptr;
  try {
    return m_pfnCreateObject();
  } catch (CException* e) {
    // Caught by pointer, the exception goes no further than here, so it is released through its
    // own Delete.
    e->Delete();
    return nullptr;
  }
}

void RegisterRuntimeClass(CRuntimeClass* record) noexcept {
  if (record == nullptr) return;
  for (const CRuntimeClass* r = g_firstClass; r != nullptr; r = r->m_pNextClass) {
    // Linking a listed record again would overwrite its m_pNextClass and could close the list into
    // a loop.
    if (r == record) return;
  }
  record->m_pNextClass = g_firstClass;
  g_firstClass = record;
}

const CRuntimeClass* FindRuntimeClass(const char* className) noexcept {
  if (className == nullptr) return nullptr;
  for (const CRuntimeClass* r = g_firstClass; r != nullptr; r = r->m_pNextClass) {
    if (std::strcmp(r->m_lpszClassName, className) == 0) return r;
  }
  return nullptr;
}

const CRuntimeClass* FirstRuntimeClass() noexcept { return g_firstClass; }

}  // namespace kestor::mfc
