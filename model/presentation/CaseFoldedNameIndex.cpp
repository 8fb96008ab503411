/*
 * Counts names under the key that Fold makes, so spellings that differ only in ASCII case share
 * one entry. Adding, removing and looking up go through that key, and numbering keeps a starting
 * hint per base name that a removal throws away.
 */
#include "CaseFoldedNameIndex.h"

#include "CharTables.h"

using kestor::utils::kestor_ustring;

std::u16string CCaseFoldedNameIndex::Fold(const kestor_ustring& name) {
  std::u16string folded;
  folded.reserve(name.size());
  for (const char16_t unit : name) {
    if (unit == 0) break;
    folded.push_back(kestor::utils::AsciiToUpper(unit));
  }
  return folded;
}

void CCaseFoldedNameIndex::Clear() noexcept {
  m_counts.clear();
  m_nextCounter[0].clear();
  m_nextCounter[1].clear();
  m_total = 0;
}

void CCaseFoldedNameIndex::Add(const kestor_ustring& name) {
  ++m_counts[Fold(name)];
  ++m_total;
}

void CCaseFoldedNameIndex::Remove(const kestor_ustring& name) {
  auto it = m_counts.find(Fold(name));
  if (it == m_counts.end()) return;
  // Duplicates are counted, so a name stays taken until its last occurrence goes.
  if (--it->second == 0) m_counts.erase(it);
  --m_total;
  m_nextCounter[0].clear();
  m_nextCounter[1].clear();
}

bool CCaseFoldedNameIndex::Contains(const kestor_ustring& name) const {
  return m_counts.find(Fold(name)) != m_counts.end();
}

kestor_ustring CCaseFoldedNameIndex::MakeUnique(const kestor_ustring& name, int32_t first) {
  if (!Contains(name)) return name;
  return MakeNumbered(name, first);
}

kestor_ustring CCaseFoldedNameIndex::MakeNumbered(const kestor_ustring& name, int32_t first) {
  auto& hints = m_nextCounter[first == 0 ? 0 : 1];
  const std::u16string base = Fold(name);
  auto hint = hints.find(base);
  int32_t counter = hint != hints.end() && hint->second > first ? hint->second : first;
  for (;; ++counter) {
    kestor_ustring candidate;
    candidate.FormatMessage(u"%s%d", name.c_str(), counter);
    if (!Contains(candidate)) {
      // Keeps the number itself, not the next one, because the candidate is not added yet. With
      // Wall0 and Wall1 taken and `first` 0, this returns Wall2 and stores 2; once Wall2 is added,
      // the next call starts at 2 and returns Wall3.
      hints[base] = counter;
      return candidate;
    }
  }
}
