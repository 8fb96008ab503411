/*
 * Keeps the settings as a tree of nodes and moves it to and from an XML document. ReadNode and
 * WriteNode walk the tree with explicit state instead of recursion, and each step down or up in
 * the tree must be matched by the same step of the document's position. The getters and setters
 * work on the attributes of m_current, which is the root after construction and after each
 * successful load. The recent files are a separate list that passes through the settings as one
 * joined string.
 */
#include "Setting.h"

#include "Utility.h"
#include "XmlDocument.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace pdcvt {

cSettingNode::~cSettingNode() {
  // Depth first without recursion: a deep tree read from a file must not exhaust the stack.
  std::vector<std::unique_ptr<cSettingNode>> pending;
  for (auto& child : children) pending.push_back(std::move(child));
  children.clear();
  while (!pending.empty()) {
    std::unique_ptr<cSettingNode> node = std::move(pending.back());
    pending.pop_back();
    // The children are moved out before the node dies, so its own destructor finds none and
    // nesting stays one level deep.
    for (auto& child : node->children) pending.push_back(std::move(child));
    node->children.clear();
  }
}

// m_root is declared before m_current and so is initialized first; the other order would read an
// unset pointer.
cSetting::cSetting() : m_root(std::make_unique<cSettingNode>()), m_current(m_root.get()) {}

cSetting::~cSetting() = default;

bool cSetting::Load(const std::string& path) {
  cXmlDocument document;
  if (!document.LoadFile(path) || !document.IsWellFormed()) return false;
  if (!document.FindElement()) return false;
  m_root = ReadNode(document);
  // The assignment above destroyed the old tree, so m_current must be pointed at the new root.
  m_current = m_root.get();
  return true;
}

// The document must already stand on the element that becomes the root, as Load's FindElement
// leaves it.
std::unique_ptr<cSettingNode> cSetting::ReadNode(cXmlDocument& document) {
  // Iterative over an explicit stack of open nodes: the document limits depth, not the stack.
  auto root = std::make_unique<cSettingNode>();
  auto readOne = [&document](cSettingNode& node) {
    node.name = document.GetTagName();
    for (int index = 0; index < kMaxAttributes; ++index) {
      const std::string name = document.GetAttributeName(index);
      // An empty name marks the end of the element's attributes.
      if (name.empty()) break;
      node.attributes[name] = document.GetAttributeValue(index);
    }
  };
  readOne(*root);
  cSettingNode* open = root.get();
  if (!document.IntoElement()) return root;
  for (;;) {
    if (document.FindElement()) {
      auto child = std::make_unique<cSettingNode>();
      readOne(*child);
      child->parent = open;
      cSettingNode* added = child.get();
      open->children.push_back(std::move(child));
      // The child becomes the open node only if the document really went into it; otherwise the
      // next FindElement looks for its sibling.
      if (document.IntoElement()) open = added;
      continue;
    }
    // No further child at this level: back to the parent, whose later children follow.
    if (open == root.get()) break;
    document.OutOfElement();
    open = open->parent;
  }
  // Undoes the IntoElement made on the root before the loop.
  document.OutOfElement();
  return root;
}

bool cSetting::WriteNode(cXmlDocument& document, const cSettingNode& root) {
  struct Step {
    const cSettingNode* node;
    std::size_t nextChild;
  };
  auto writeOne = [&document](const cSettingNode& node) {
    if (!document.AddElement(node.name.c_str())) return false;
    for (const auto& [name, value] : node.attributes) {
      if (!document.SetAttribute(name.c_str(), value.c_str())) return false;
    }
    return true;
  };
  if (!writeOne(root)) return false;
  std::vector<Step> stack{{&root, 0}};
  while (!stack.empty()) {
    Step& top = stack.back();
    if (top.nextChild == top.node->children.size()) {
      stack.pop_back();
      // The root was added without an IntoElement, so nothing is left to undo when it is popped.
      if (!stack.empty()) document.OutOfElement();
      continue;
    }
    // The index advances before the push below, which may move the stack's storage and leave `top`
    // dangling.
    const cSettingNode& child = *top.node->children[top.nextChild++];
    if (!document.IntoElement() || !writeOne(child)) return false;
    stack.push_back({&child, 0});
  }
  return true;
}

bool cSetting::Save(const std::string& path) {
  MakeSurePathExists(path);
  cXmlDocument document(kDeclaration);
  if (!WriteNode(document, *m_root)) return false;
  return document.SaveFile(path);
}

std::string cSetting::GetString(const char* name, const char* defaultValue) const {
  const auto found = m_current->attributes.find(name);
  if (found != m_current->attributes.end()) return found->second;
  return defaultValue != nullptr ? defaultValue : "";
}

// Text without a leading number gives 0, not the default; "12x" gives 12 and, where long has 64
// bits, "3000000000" gives 2147483647.
int cSetting::GetInt(const char* name, int defaultValue) const {
  const auto found = m_current->attributes.find(name);
  if (found == m_current->attributes.end()) return defaultValue;
  // strtol with the result clamped: atoi's value on overflow is undefined.
  const long value = std::strtol(found->second.c_str(), nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

void cSetting::SetString(const char* name, const char* value) {
  m_current->attributes[name] = value != nullptr ? value : "";
}

void cSetting::SetInt(const char* name, int value) {
  // The longest value, "-2147483648", takes 11 characters and a terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  SetString(name, text);
}

void cRecentFiles::LoadFrom(const std::string& stored) {
  m_entries.clear();
  if (!stored.empty()) SplitText(stored, ';', m_entries);
}

std::string cRecentFiles::JoinForSave() const {
  std::string joined;
  bool first = true;
  for (const std::string& entry : m_entries) {
    // The flag, not the position, decides on the separator, since entries can be skipped: {"a",
    // "b;c", "d"} gives "a;d".
    if (entry.find(';') != std::string::npos) continue;
    if (!first) joined += ';';
    joined += entry;
    first = false;
  }
  return joined;
}

// With {"/a", "/b"}, adding "/B" gives {"/B", "/a"}: the new spelling replaces the old one.
void cRecentFiles::Add(const std::string& path) {
  for (auto at = m_entries.begin(); at != m_entries.end(); ++at) {
    if (CompareNoCase(at->c_str(), path.c_str()) == 0) {
      m_entries.erase(at);
      // The erase invalidates the iterator, so the loop must end here.
      break;
    }
  }
  m_entries.insert(m_entries.begin(), path);
  if (m_entries.size() > kMaxAfterAdd) m_entries.pop_back();
}

// The pointer is good only until the list next changes.
const char* cRecentFiles::Get(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return m_entries[static_cast<std::size_t>(index)].c_str();
}

}  // namespace pdcvt
