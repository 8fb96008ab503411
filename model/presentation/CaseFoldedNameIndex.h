#pragma once
// Names that must stay unique ignoring case (ASCII letters folded, as kestor_ustring::CompareNoCase
// compares, up to the first NUL unit), counted in a hash map so that a manager with many entries
// answers "is this name free" at once, and numbered names ("Name0", "Name1" ...) are found without
// trying every taken number again.

#include "UString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class CCaseFoldedNameIndex {
 public:
  static std::u16string Fold(const kestor::utils::kestor_ustring& name);

  void Clear() noexcept;
  void Add(const kestor::utils::kestor_ustring& name);
  // One occurrence; nothing when absent.
  void Remove(const kestor::utils::kestor_ustring& name);
  bool Contains(const kestor::utils::kestor_ustring& name) const;
  std::size_t GetCount() const noexcept { return m_total; }

  // The name when free; else "%s%d" with the first free counter from `first` up.
  kestor::utils::kestor_ustring MakeUnique(const kestor::utils::kestor_ustring& name, int32_t first);
  // "%s%d" with the first free counter from `first` up, never the plain name.
  kestor::utils::kestor_ustring MakeNumbered(const kestor::utils::kestor_ustring& name, int32_t first);

 private:
  std::unordered_map<std::u16string, uint32_t> m_counts;
  // Per folded base and first counter: every counter below the value is known to be taken. Valid
  // while names are only added; any removal forgets them.
  std::unordered_map<std::u16string, int32_t> m_nextCounter[2];
  std::size_t m_total = 0;
};
