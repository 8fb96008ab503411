/*
 * Holds two tables, the listed types with their shown attributes and a global set of hidden
 * attributes, and answers visibility questions from them. The text reader walks the lines once,
 * tracking the current type name and the open block, and fills the tables through the adders. The
 * file reader loads the bytes within a size bound and passes them to the text reader.
 */
#include "SchemaFilter.h"

#include "FileSystem.h"
#include "SchemaTypes.h"
#include "TinyXmlInput.h"

#include <fstream>
#include <string>

#include <utility>

CSchemaFilter::CSchemaFilter(const CSchemaFilter& other)
    : CEntity(other), m_types(other.m_types), m_global(other.m_global) {}

CSchemaFilter::~CSchemaFilter() = default;

void CSchemaFilter::Clear() {
  m_types.clear();
  m_global.clear();
}

bool CSchemaFilter::Erase() {
  Clear();
  return CEntity::Erase();
}

CEntity* CSchemaFilter::Clone() const { return new CSchemaFilter(*this); }

void CSchemaFilter::CopyFrom(CEntity& other) {
  auto* filter = dynamic_cast<CSchemaFilter*>(&other);
  if (filter == nullptr || filter == this) return;
  // The other filter ends up with this one's tables, so a second call undoes the first. An entity
  // of another kind changes nothing.
  std::swap(m_types, filter->m_types);
  std::swap(m_global, filter->m_global);
}

const CSchemaFilter::NameSet* CSchemaFilter::FindEntry(const CSchemaType& type) const {
  // The local name wins: the qualified name is tried only when no entry has the local one.
  auto found = m_types.find(type.GetLocalName());
  if (found == m_types.end()) found = m_types.find(type.GetName());
  return found != m_types.end() ? &found->second : nullptr;
}

bool CSchemaFilter::IsTypeFiltered(const CSchemaType* type) const {
  return type != nullptr && FindEntry(*type) == nullptr;
}

bool CSchemaFilter::IsAttributeHidden(const CSchemaType* type, const CSchemaAttribute& attribute) const {
  if (type == nullptr) return false;
  const NameSet* members = FindEntry(*type);
  // An entry without members does not mean "show nothing". Such a type is offered and falls
  // through to the global set, like an unlisted type.
  if (members != nullptr && !members->empty()) return members->count(attribute.GetLocalName()) == 0;
  return m_global.count(attribute.GetLocalName()) != 0;
}

// --- the ".filter" text ----------------------------------------------------------------------------

namespace schema_filter_detail {

bool IsTrimmed(char16_t unit) noexcept { return unit == u' ' || unit == u'\t' || unit == u'\r' || unit == u'\n' || unit == u'\v' || unit == u'\f'; }

kestor::utils::kestor_ustring CleanLine(std::string_view line) {
  // The comment is cut before trimming, so a line holding only a comment comes out empty and acts
  // as a blank line in the reader.
  const std::size_t comment = line.find("//");
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  std::u16string text = kestor::utils::kestor_ustring::FromUtf8Len(line.data(), line.size());
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsTrimmed(text[first])) ++first;
  while (last > first && IsTrimmed(text[last - 1])) --last;
  return kestor::utils::kestor_ustring(text.substr(first, last - first));
}

}  // namespace schema_filter_detail

bool ReadSchemaFilterText(CSchemaFilter& filter, std::string_view utf8) {
  using kestor::utils::kestor_ustring;
  // The last type name read decides what a brace means. For the lines "Wall", "{", "Name", "}",
  // the first adds the type, "{" opens its block because a name is set, "Name" becomes a member of
  // Wall, and "}" closes the block and clears the name.
  kestor_ustring current;
  bool typeBlock = false;
  bool globalBlock = false;
  bool valid = true;
  std::size_t start = 0;
  while (valid && start < utf8.size()) {
    std::size_t end = utf8.find('\n', start);
    if (end == std::string_view::npos) end = utf8.size();
    const kestor_ustring line = schema_filter_detail::CleanLine(utf8.substr(start, end - start));
    // After a last line without a newline this is one past the size, which the loop condition
    // handles.
    start = end + 1;
    if (line.empty()) {
      // Forgetting the name lets a "{" after a blank line open the global block.
      current.clear();
    } else if (line.find(u'{') != kestor_ustring::npos) {
      // Tested before "}": a line holding both opens.
      if (typeBlock || globalBlock) {
        valid = false;
      } else if (!current.empty()) {
        typeBlock = true;
      } else {
        globalBlock = true;
      }
    } else if (line.find(u'}') != kestor_ustring::npos) {
      if (!typeBlock && !globalBlock) {
        valid = false;
      } else {
        // Closes by the current name, whichever block is open (an empty line inside a type block
        // leaves it open).
        if (!current.empty()) {
          typeBlock = false;
        } else {
          globalBlock = false;
        }
        current.clear();
      }
    } else if (typeBlock) {
      filter.AddMember(current, line);
    } else if (globalBlock) {
      filter.AddGlobal(line);
    } else {
      // A name directly after another replaces it; the earlier type keeps its entry without
      // members.
      current = line;
      filter.AddType(line);
    }
  }
  // Types read before the bad brace are already in the tables, so both are emptied, along with
  // whatever the filter held before the call.
  if (!valid) filter.Clear();
  return valid;
}

bool ReadSchemaFilterFile(CSchemaFilter& filter, const kestor::utils::kestor_ustring& path) {
  if (!kestor::utils::IsRegularFile(path)) return false;
  std::ifstream in(path.ToUtf8(), std::ios::binary);
  if (!in) return false;
  // Read at most one byte past the bound, so a file that grows meanwhile is refused as well.
  std::string bytes;
  char chunk[65536];
  while (in && bytes.size() <= kestor::kMaxXmlFileSize) {
    in.read(chunk, sizeof chunk);
    // The last read usually comes up short and sets the fail state, which ends the loop; gcount
    // still tells how many bytes it delivered.
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  // Only bad() marks a read error here. Testing fail() would refuse files that were simply read to
  // their end.
  if (in.bad() || bytes.size() > kestor::kMaxXmlFileSize) return false;
  return ReadSchemaFilterText(filter, bytes);
}

CSchemaFilter* CreateSchemaFilterFromFile(const kestor::utils::kestor_ustring& path) {
  auto* filter = new CSchemaFilter();
  if (!ReadSchemaFilterFile(*filter, path)) {
    delete filter;
    return nullptr;
  }
  return filter;
}
