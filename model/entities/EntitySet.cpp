#include "EntitySet.h"

#include <iterator>

CEntitySet& CEntitySet::operator=(const CEntitySet& other) {
  if (this != &other) {
    m_entities.clear();
    InsertSet(other);
  }
  return *this;
}

IEntityIterator* CEntitySet::NewIterator() const { return new CEntityIterator(*this); }

void CEntitySet::InsertSet(const CEntitySet& set) { m_entities.insert(set.m_entities.begin(), set.m_entities.end()); }

void CEntitySet::InsertVector(const std::vector<CEntity*>& entities) { m_entities.insert(entities.begin(), entities.end()); }

void CEntitySet::RemoveSet(const CEntitySet& set) {
  if (&set == this) {
    m_entities.clear();
    return;
  }
  for (CEntity* entity : set.m_entities) m_entities.erase(entity);
}

void CEntitySet::RemoveVector(const std::vector<CEntity*>& entities) {
  for (CEntity* entity : entities) m_entities.erase(entity);
}

std::size_t CEntitySet::ToVector(std::vector<CEntity*>& out) const {
  out.reserve(out.size() + m_entities.size());
  out.insert(out.end(), m_entities.begin(), m_entities.end());
  return m_entities.size();
}

CEntity* CEntitySet::GetAt(std::size_t n) const {
  if (n >= m_entities.size()) return nullptr;
  return *std::next(m_entities.begin(), static_cast<std::ptrdiff_t>(n));
}

void CEntityIterator::Reset() {
  m_expectedSize = m_set->GetSize();
  m_position = m_set->begin();
}

bool CEntityIterator::Next(CEntity*& entity) {
  // A set that grew or shrank may have invalidated the position: stop.
  if (m_set->GetSize() != m_expectedSize || m_position == m_set->end()) {
    entity = nullptr;
    return false;
  }
  entity = *m_position++;
  return true;
}
