#pragma once
// TinyXML parses, prints, copies and frees a document recursively, one stack frame per element
// level: a hostile document nested deep enough would overflow the stack. Documents are measured
// first, by walking them exactly as TinyXML's parser will: the same white space skipped, the
// same node kinds told apart by the same tests, the same points where parsing stops. The leaf
// nodes (text, CDATA, comments, declarations, unknown markup) are read by TinyXML's own node
// parsers, which do not recurse; the element levels are kept on a stack of ours.

#include "XmlTextBuffer.h"

#include <tinyxml.h>

#include <cstddef>
#include <string_view>

namespace kestor {

// The deepest element nesting any document of the library needs is far below this.
inline constexpr std::size_t kMaxXmlNesting = 1000;
// TinyXML compares each attribute's name with every one before it in the element: a hostile
// element of many thousand attributes keeps it busy for minutes. Ours have a handful.
inline constexpr std::size_t kMaxXmlAttributes = 256;
// TinyXML keeps every element, attribute and text as a node of about 250 bytes: a document of
// nothing but "<a/>" costs some 60 bytes per byte of text. The nodes are counted against this
// budget (about 500 MB of nodes), far above the largest schema or style the library reads.
inline constexpr std::size_t kMaxXmlNodes = 2'000'000;

struct XmlNesting {
  // The deepest element level TinyXML's parser enters, counting the document's elements as
  // level 1; at most maxDepth + 1.
  std::size_t depth = 0;
  // The offset of the start tag that opens the first level beyond maxDepth, or npos.
  std::size_t excessAt = std::string_view::npos;
  // The offset of the first start tag with more than kMaxXmlAttributes attributes, or npos.
  std::size_t crowdedAt = std::string_view::npos;
  // The nodes (elements, attributes, texts, comments, declarations, other markup) met, and the
  // offset of the node beyond maxNodes, or npos. The walk stops at any of the three.
  std::size_t nodes = 0;
  std::size_t overBudgetAt = std::string_view::npos;
};

// The nesting TinyXML reaches parsing the text with the encoding given to its Parse (the
// encoding found in a declaration is followed as TinyXML follows it), with the process's
// current white-space condensing.
XmlNesting ScanXmlNesting(const XmlTextBuffer& text, TiXmlEncoding encoding, std::size_t maxDepth = kMaxXmlNesting,
                          std::size_t maxNodes = kMaxXmlNodes);

}  // namespace kestor
