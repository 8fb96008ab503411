#include "XmlNesting.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace kestor {

namespace {

// TinyXML's own lexical steps (protected in its base class).
struct Lexicon : TiXmlBase {
  using TiXmlBase::IsAlpha;
  using TiXmlBase::ReadName;
  using TiXmlBase::SkipWhiteSpace;
  using TiXmlBase::StringEqual;
};

enum class NodeKind { None, Declaration, Comment, CData, Unknown, Element };

// TiXmlNode::Identify.
NodeKind Identify(const char* p, TiXmlEncoding encoding) {
  p = Lexicon::SkipWhiteSpace(p, encoding);
  if (p == nullptr || *p != '<') return NodeKind::None;
  if (Lexicon::StringEqual(p, "<?xml", true, encoding)) return NodeKind::Declaration;
  if (Lexicon::StringEqual(p, "<!--", false, encoding)) return NodeKind::Comment;
  if (Lexicon::StringEqual(p, "<![CDATA[", false, encoding)) return NodeKind::CData;
  if (Lexicon::StringEqual(p, "<!", false, encoding)) return NodeKind::Unknown;
  if (Lexicon::IsAlpha(static_cast<unsigned char>(p[1]), encoding) || p[1] == '_') return NodeKind::Element;
  return NodeKind::Unknown;
}

// A node without children, parsed by TinyXML itself; null where TinyXML stops. A parentless
// node reports no error anywhere.
const char* ParseLeaf(NodeKind kind, const char* p, TiXmlEncoding encoding, std::string* declaredEncoding) {
  switch (kind) {
    case NodeKind::Declaration: {
      TiXmlDeclaration declaration;
      p = declaration.Parse(p, nullptr, encoding);
      *declaredEncoding = declaration.Encoding();
      return p;
    }
    case NodeKind::Comment: return TiXmlComment().Parse(p, nullptr, encoding);
    case NodeKind::CData: {
      TiXmlText text("");
      text.SetCDATA(true);
      return text.Parse(p, nullptr, encoding);
    }
    case NodeKind::Unknown: return TiXmlUnknown().Parse(p, nullptr, encoding);
    case NodeKind::None:
    case NodeKind::Element: break;
  }
  return nullptr;
}

// TiXmlDocument::Parse switching from an unknown encoding after a declaration.
TiXmlEncoding DeclaredEncoding(const std::string& name) {
  if (name.empty() || Lexicon::StringEqual(name.c_str(), "UTF-8", true, TIXML_ENCODING_UNKNOWN) ||
      Lexicon::StringEqual(name.c_str(), "UTF8", true, TIXML_ENCODING_UNKNOWN)) {
    return TIXML_ENCODING_UTF8;
  }
  return TIXML_ENCODING_LEGACY;
}

class Walk {
 public:
  Walk(const char* start, TiXmlEncoding encoding, std::size_t maxDepth, std::size_t maxNodes)
      : start_(start), encoding_(encoding), maxDepth_(maxDepth), maxNodes_(maxNodes) {}

  XmlNesting Run();

 private:
  // TiXmlElement::Parse with its ReadValue, the nested elements unrolled onto `open_`: the
  // position after the element, or null where TinyXML stops (the first error ends its parse
  // at every level).
  const char* Element(const char* p);
  // The start tag up to its ">" or "/>"; `empty` tells which.
  const char* StartTag(const char* p, bool& empty);
  // Counts a node starting at p; false once the budget is spent.
  bool Count(const char* p);
  bool Stopped() const {
    return result_.excessAt != std::string_view::npos || result_.crowdedAt != std::string_view::npos ||
           result_.overBudgetAt != std::string_view::npos;
  }

  const char* start_;
  TiXmlEncoding encoding_;
  std::size_t maxDepth_;
  std::size_t maxNodes_;
  std::vector<std::string> open_;  // the end tags of the entered elements, outermost first
  XmlNesting result_;
};

XmlNesting Walk::Run() {
  const char* p = start_;
  if (*p == '\0') return result_;
  const auto* bytes = reinterpret_cast<const unsigned char*>(p);
  if (encoding_ == TIXML_ENCODING_UNKNOWN && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    encoding_ = TIXML_ENCODING_UTF8;
  }
  p = Lexicon::SkipWhiteSpace(p, encoding_);
  while (p != nullptr && *p != '\0') {
    const NodeKind kind = Identify(p, encoding_);
    if (kind == NodeKind::None) break;
    std::string declared;
    if (kind != NodeKind::Element && !Count(p)) break;
    p = kind == NodeKind::Element ? Element(p) : ParseLeaf(kind, p, encoding_, &declared);
    if (Stopped()) break;
    if (encoding_ == TIXML_ENCODING_UNKNOWN && kind == NodeKind::Declaration) {
      encoding_ = DeclaredEncoding(declared);
    }
    p = Lexicon::SkipWhiteSpace(p, encoding_);
  }
  return result_;
}

bool Walk::Count(const char* p) {
  if (++result_.nodes <= maxNodes_) return true;
  result_.overBudgetAt = static_cast<std::size_t>(p - start_);
  return false;
}

const char* Walk::StartTag(const char* p, bool& empty) {
  p = Lexicon::SkipWhiteSpace(p, encoding_);
  if (p == nullptr || *p != '<') return nullptr;
  const char* const tag = p;
  if (!Count(tag)) return nullptr;
  p = Lexicon::SkipWhiteSpace(p + 1, encoding_);
  if (p == nullptr) return nullptr;
  std::string name;
  p = Lexicon::ReadName(p, &name, encoding_);
  if (p == nullptr || *p == '\0') return nullptr;
  std::unordered_set<std::string> attributes;
  for (;;) {
    p = Lexicon::SkipWhiteSpace(p, encoding_);
    if (p == nullptr || *p == '\0') return nullptr;
    if (*p == '/') {
      if (p[1] != '>') return nullptr;
      empty = true;
      return p + 2;
    }
    if (*p == '>') {
      empty = false;
      open_.push_back("</" + name);
      return p + 1;
    }
    if (!Count(p)) return nullptr;
    TiXmlAttribute attribute;
    p = attribute.Parse(p, nullptr, encoding_);
    if (p == nullptr || *p == '\0') return nullptr;
    if (!attributes.insert(attribute.NameTStr()).second) return nullptr;  // a repeated name
    if (attributes.size() > kMaxXmlAttributes) {
      result_.crowdedAt = static_cast<std::size_t>(tag - start_);
      return nullptr;
    }
  }
}

const char* Walk::Element(const char* p) {
  const std::size_t base = open_.size();
  // Entering a new element at p; after it, back in the value of the element entered last.
  for (;;) {
    const std::size_t level = open_.size() + 1;
    if (level > maxDepth_) {
      result_.depth = level;
      result_.excessAt = static_cast<std::size_t>(Lexicon::SkipWhiteSpace(p, encoding_) - start_);
      return nullptr;
    }
    if (level > result_.depth) result_.depth = level;
    bool empty = false;
    p = StartTag(p, empty);
    if (p == nullptr) return nullptr;
    // The value of the innermost open element: text, nodes, and its end tag closing one or
    // more levels, until a child element is entered.
    bool enterChild = false;
    while (!enterChild) {
      if (empty) {
        empty = false;
      } else {
        // TiXmlElement::ReadValue from p.
        const char* withWhiteSpace = p;
        p = Lexicon::SkipWhiteSpace(p, encoding_);
        bool endTag = false;
        while (p != nullptr && *p != '\0') {
          if (*p != '<') {
            if (!Count(p)) return nullptr;
            TiXmlText text("");
            p = text.Parse(TiXmlBase::IsWhiteSpaceCondensed() ? p : withWhiteSpace, nullptr, encoding_);
          } else if (Lexicon::StringEqual(p, "</", false, encoding_)) {
            endTag = true;
            break;
          } else {
            const NodeKind kind = Identify(p, encoding_);
            if (kind == NodeKind::Element) {
              enterChild = true;
              break;
            }
            std::string declared;
            if (!Count(p)) return nullptr;
            p = ParseLeaf(kind, p, encoding_, &declared);
          }
          withWhiteSpace = p;
          p = Lexicon::SkipWhiteSpace(p, encoding_);
        }
        if (enterChild) break;
        if (!endTag) return nullptr;
        // The end tag: its name, white space, ">".
        const std::string& expected = open_.back();
        if (!Lexicon::StringEqual(p, expected.c_str(), false, encoding_)) return nullptr;
        p = Lexicon::SkipWhiteSpace(p + expected.size(), encoding_);
        if (p == nullptr || *p != '>') return nullptr;
        ++p;
        open_.pop_back();
      }
      // An element has ended at p.
      if (open_.size() == base) return p;
      // Back in the parent's ReadValue loop, after the child node.
      empty = false;
      // Continue the parent's value: the loop above starts with ReadValue's skip, which is
      // what follows a child node as well.
    }
  }
}

}  // namespace

XmlNesting ScanXmlNesting(const XmlTextBuffer& text, TiXmlEncoding encoding, std::size_t maxDepth,
                          std::size_t maxNodes) {
  return Walk(text.c_str(), encoding, maxDepth, maxNodes).Run();
}

}  // namespace kestor
