/*
 * Keeps a name and an ordered dictionary of typed values, and carries them through copying,
 * transforming, files and validity checks. SetValue, RemoveValue, Transform and the repairs mark
 * the attribute changed before they touch its data. ShouldSave decides whether it goes to a file;
 * Serialize asks it directly and the container's writing loop through GetSaveFlag. The name and
 * the keys pass through one rename table, forwards on reading and backwards for older targets.
 */
#include "Archive.h"
#include "Attribute.h"
#include "FileFormatVersion.h"
#include "VersionMap.h"

#include <utility>

using kestor::mfc::CArchive;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

PD_IMPLEMENT_PERSISTENT_CLASS(CAttributeNamed, CAttribute, kestor::mfc::VersionableSchema(1))

namespace {
// The two location-imagery names changed with file-format version 16000.
struct RenamedText {
  const char16_t* current;
  const char16_t* old;
};
constexpr RenamedText kRenamed[] = {
    {u"Location Snapshot", u"Globexa Snapshot"},
    {u"Location Terrain", u"Globexa Terrain"},
};

// Old name to new, always, when reading.
kestor_ustring MapReadName(kestor_ustring text) {
  for (const RenamedText& r : kRenamed) {
    if (text == r.old) return kestor_ustring(r.current);
  }
  return text;
}

// New name to old for targets below 16000.
const kestor_ustring& MapWrittenName(const kestor_ustring& text, bool oldNames, kestor_ustring& scratch) {
  if (!oldNames) return text;
  for (const RenamedText& r : kRenamed) {
    // The caller's scratch backs the returned reference, so the result holds only until the next
    // call with the same scratch.
    if (text == r.current) return scratch = r.old;
  }
  return text;
}
}  // namespace

CAttributeNamed::CAttributeNamed() = default;

CAttributeNamed::CAttributeNamed(const kestor_ustring& name) : m_name(name) {}

CAttributeNamed::CAttributeNamed(const CAttributeNamed& other)
    : CAttribute(other), m_name(other.m_name), m_dictionary(other.m_dictionary), m_tagsMap(other.m_tagsMap) {}

CTypedValue CAttributeNamed::GetValue(const kestor_ustring& key) const {
  auto found = m_dictionary.find(key);
  return found != m_dictionary.end() ? found->second : CTypedValue();
}

// Keys are not tested here: a blank key is stored as given and reported by CheckValidity, and an
// empty one is left out of files.
void CAttributeNamed::SetValue(const kestor_ustring& key, const CTypedValue& value) {
  SetChanged();
  m_dictionary[key] = value;
}

CTypedValue CAttributeNamed::RemoveValue(const kestor_ustring& key) {
  auto found = m_dictionary.find(key);
  if (found == m_dictionary.end()) return CTypedValue();
  SetChanged();
  // Moved out first, since erasing destroys the pair.
  CTypedValue old = std::move(found->second);
  m_dictionary.erase(found);
  return old;
}

bool CAttributeNamed::IsValidKey(const kestor_ustring& key) noexcept {
  for (char16_t unit : key) {
    if (unit != u' ' && unit != u'\t') return true;
  }
  return false;
}

bool CAttributeNamed::ShouldSave() const {
  // The unqualified GetSaveFlag calls ShouldSave, so without the CAttribute qualifier this would
  // recurse without end.
  if (!CAttribute::GetSaveFlag()) return false;
  return !(kestor::mfc::GetFileFormatVersion() < 7000 &&
           m_name.CompareNoCase(kestor_ustring(u"dynamic_attributes")) == 0);
}

bool CAttributeNamed::HasName(const kestor_ustring& name) const { return m_name == name; }

bool CAttributeNamed::Erase() {
  SetChanged();
  m_dictionary.clear();
  // Must come last: the base erase may delete this object.
  return CAttribute::Erase();
}

void CAttributeNamed::Transform(const kestor::geometry::CTransformation3d& transformation) {
  // Marks once however many values move; a dictionary without geometric values leaves the
  // attribute unmarked.
  bool marked = false;
  for (auto& [key, value] : m_dictionary) {
    if (!value.IsGeometric()) continue;
    if (!marked) {
      SetChanged();
      marked = true;
    }
    value.Transform(transformation);
  }
}

CEntity* CAttributeNamed::Clone() const {
  auto* copy = new CAttributeNamed(*this);
  // The CAttribute copy constructor starts the count at 0, so the source's count is carried over
  // separately.
  copy->SetRefCountDirectly(GetRefCount());
  return copy;
}

CAttribute* CAttributeNamed::CloneAttribute() const {
  // Built from the name alone, so the CEntity copy constructor does not run and the other members
  // are set one by one.
  auto* copy = new CAttributeNamed(m_name);
  copy->m_tagsMap = m_tagsMap;
  copy->SetRefCountDirectly(GetRefCount());
  copy->SetSaveFlag(ShouldSave());
  copy->m_dictionary = m_dictionary;
  if (const CAttributeContainer* own = GetAttributeContainer()) {
    for (CAttribute* attribute : *own) {
      // The virtual call clones in depth: a named child clones its own attributes in the same way.
      CAttribute* child = attribute != nullptr ? attribute->CloneAttribute() : nullptr;
      if (child == nullptr) continue;
      // The clone's container is the only one holding the child, whatever shares the source.
      child->SetRefCountDirectly(0);
      copy->AddAttribute(child);
    }
  }
  return copy;
}

void CAttributeNamed::CopyFrom(CEntity& other) {
  CAttribute::CopyFrom(other);
  if (auto* named = kestor::mfc::DynamicDowncast<CAttributeNamed>(&other)) {
    m_name.swap(named->m_name);
    m_dictionary.swap(named->m_dictionary);
  }
}

void CAttributeNamed::Serialize(CArchive& archive) {
  if (archive.IsStoring()) {
    if (!ShouldSave()) return;
    CAttribute::Serialize(archive);
    const int32_t target = kestor::mfc::GetFileFormatVersion();
    if (!kestor::mfc::IsFileFormatAtLeast4000(target)) return;
    const bool oldNames = !kestor::mfc::IsFileFormatAtLeast16000(target);
    kestor_ustring scratch;
    archive.WriteString(MapWrittenName(m_name, oldNames, scratch));
    for (const auto& [key, value] : m_dictionary) {
      // An empty key ends the list on reading: writing one would misplace everything after it.
      if (key.empty()) continue;
      archive.WriteString(MapWrittenName(key, oldNames, scratch));
      archive.WriteTypedValue(value);
    }
    // The empty string ends the pairs for the reading loop, even when there were none.
    archive.WriteString(kestor_ustring());
    if (kestor::mfc::IsFileFormatAtLeast7000(target)) archive.WriteInt32(m_tagsMap);
    return;
  }
  const int32_t version = kestor::mfc::GetFileClassVersion(&s_runtimeClass);
  CAttribute::Serialize(archive);
  kestor_ustring text;
  archive.ReadString(text);
  m_name = MapReadName(std::move(text));
  m_dictionary.clear();
  for (;;) {
    kestor_ustring key;
    archive.ReadString(key);
    if (key.empty()) break;
    CTypedValue value;
    archive.ReadTypedValue(value);
    // Mapping can turn an old key into one already read; the later value then replaces the
    // earlier.
    m_dictionary.insert_or_assign(MapReadName(std::move(key)), std::move(value));
  }
  // Class version 0 has no tags word to read, and m_tagsMap then keeps its present value.
  if (version >= 1) archive.ReadInt32(m_tagsMap);
}

int32_t CAttributeNamed::CheckValidity(int32_t mode, ValidityCache* cache) {
  return RunValidityCheck(
      this, &s_runtimeClass, "CAttributeNamed", cache, false, [&] { return CAttribute::CheckValidity(mode, cache); },
      [&] {
        int32_t result = kValid;
        // The loop head has no step: erase answers the next pair, and a kept pair is stepped over
        // in the body. The key is tested first, so a pair yields one problem at most.
        for (auto it = m_dictionary.begin(); it != m_dictionary.end();) {
          const char* problem = nullptr;
          if (!IsValidKey(it->first)) {
            problem = "The key (%s) in named attribute %s (%s) is not valid.\n";
          } else if (!it->second.IsFinite()) {
            problem = "The value for key (%s) in named attribute %s (%s) is not valid.\n";
          }
          if (problem == nullptr) {
            ++it;
            continue;
          }
          // Must precede the erase, which frees the key used in the text.
          AppendValidityProblem(problem, it->first.c_str(), m_name.c_str(), GetDisplayName().c_str());
          if (ReportValidityFix(this, mode)) {
            SetChanged();
            it = m_dictionary.erase(it);
          } else {
            result = kRepairable;
            ++it;
          }
        }
        // Only 0 and 1 are valid; a repair turns 5 into 1, not 0.
        if (m_tagsMap > 1) {
          AppendValidityProblem("The tags map for %s is not valid.\n", GetDisplayName().c_str());
          if (ReportValidityFix(this, mode)) {
            SetChanged();
            m_tagsMap = 1;
          } else {
            result = kRepairable;
          }
        }
        return result;
      });
}
