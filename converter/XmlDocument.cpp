/*
 * Holds an XML text together with a table of element records that refer to it by byte offset,
 * where record 0 stands for the whole document. ParseDocument splits the text with ScanNode, keeps
 * the open elements on a stack and links the records by position, going on after damage so that a
 * malformed text can still be walked. The cursor, made of parent, element, child and node, is what
 * the Find, Get, Set and Add methods work on. An edit changes the text first and then moves the
 * offsets and lengths of the records, so both must change together. Attributes have no records and
 * are scanned again from the start tag on each request.
 */
#include "XmlDocument.h"

#include "FileCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pdcvt {

namespace xml_document_detail {

// The deepest level, with the root at level 0. ParseDocument refuses a tag when more than 65535
// elements are open and AddElement refuses a higher level, so both allow levels 0 to 65535.
constexpr int32_t kMaxDepth = 65535;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Byte values above 0x60 include every byte of a multi-byte UTF-8 character, so non-ASCII names
// pass without being decoded. The cast matters where char is signed, since those bytes would be
// negative there.
bool StartsElementName(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x60 || (byte >= 'A' && byte <= 'Z') || c == '_' || c == ':';
}

// ScanName and ElementName both cut names with this test, so the name matched while parsing is the
// one reported later.
bool EndsName(char c) { return IsSpace(c) || c == '/' || c == '>'; }

std::string At(int32_t offset) { return std::to_string(offset); }

// One node of the text as the scanner sees it.
struct Node {
  // One of the kXml constants; FindNode tests it with "&" against the mask of wanted kinds.
  int kind = 0;
  int32_t start = 0;
  int32_t end = 0;  // offset after the node
  // Set for start tags and end tags only.
  int32_t nameStart = 0;
  int32_t nameLength = 0;
  bool empty = false;         // an empty-element tag
  bool unterminated = false;  // the text ended inside it
  std::string message;
};

// Leaves `kind` alone, so that ParseDocument can still record an element whose tag was cut off.
// Ending the node at the text's end also ends the parse loop.
void Unterminated(Node& node, const char* what, std::size_t size) {
  node.unterminated = true;
  node.end = static_cast<int32_t>(size);
  node.message = std::string(what) + " at offset " + At(node.start) + " unterminated";
}

// An error node runs to the next ">" (taken in) or the next "<" (left out).
void Incorrect(Node& node, std::string_view text, const char* what) {
  node.kind = kXmlError;
  node.message = std::string("Incorrect ") + what + " at offset " + At(node.start);
  // The search starts behind the node's own "<". "<5>x" ends after the ">", while "<5 <b>" ends
  // before the second "<", so the tag b is still scanned as a node of its own.
  const std::size_t stop = text.find_first_of("<>", static_cast<std::size_t>(node.start) + 1);
  if (stop == std::string_view::npos) {
    node.end = static_cast<int32_t>(text.size());
  } else {
    node.end = static_cast<int32_t>(text[stop] == '>' ? stop + 1 : stop);
  }
}

// "<" with nothing after the characters that began it.
void CutShort(Node& node, std::size_t size) {
  node.kind = kXmlError;
  Unterminated(node, "tag", size);
}

// `from` lies behind the opening characters so that they cannot serve as part of the terminator:
// "<!-->" does not close itself as a comment, nor "<?>" as a processing instruction.
void Closed(Node& node, std::string_view text, std::size_t from, std::string_view terminator, const char* what) {
  const std::size_t found = from <= text.size() ? text.find(terminator, from) : std::string_view::npos;
  if (found == std::string_view::npos) {
    Unterminated(node, what, text.size());
  } else {
    node.end = static_cast<int32_t>(found + terminator.size());
  }
}

// The name may come out empty, as for "</>", or run to the end of the text; callers go on from the
// end of the name.
void ScanName(Node& node, std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size() && !EndsName(text[end])) ++end;
  node.nameStart = static_cast<int32_t>(from);
  node.nameLength = static_cast<int32_t>(end - from);
}

// Finds the ">" that ends the tag, passing over quoted values. In <a b=">"/> the "=" at 4 makes
// the quote at 5 open a value, the scan jumps to its partner at 7, and the ">" at 9 ends the tag
// with the "/" after a quote, so the element is empty.
void ScanStartTag(Node& node, std::string_view text) {
  node.kind = kXmlElement;
  ScanName(node, text, static_cast<std::size_t>(node.start) + 1);
  const std::size_t nameEnd = static_cast<std::size_t>(node.nameStart + node.nameLength);
  bool afterEquals = false;
  for (std::size_t i = nameEnd; i < text.size(); ++i) {
    const char c = text[i];
    // A quote counts only as the first character after "=" and optional white space; elsewhere it
    // is an ordinary character and does not hide a ">".
    if (afterEquals) {
      if (IsSpace(c)) continue;
      afterEquals = false;
      if (c == '"' || c == '\'') {
        const std::size_t close = text.find(c, i + 1);
        // A value that is never closed swallows the rest of the text, and the tag is reported as
        // unterminated.
        if (close == std::string_view::npos) break;
        i = close;
        continue;
      }
    }
    if (c == '=') {
      afterEquals = true;
    } else if (c == '>') {
      node.end = static_cast<int32_t>(i + 1);
      // "/" right after the name, after white space or after a quote makes an empty element;
      // after anything else (an unquoted value ending in "/") the element stays open.
      if (i > nameEnd && text[i - 1] == '/') {
        const std::size_t slash = i - 1;
        node.empty = slash == nameEnd || IsSpace(text[slash - 1]) || text[slash - 1] == '"' || text[slash - 1] == '\'';
      }
      return;
    }
  }
  Unterminated(node, "Element tag", text.size());
}

void ScanDocumentType(Node& node, std::string_view text) {
  node.kind = kXmlDocumentType;
  // Starts behind "<!D", the three characters that brought ScanNode here.
  std::size_t i = static_cast<std::size_t>(node.start) + 3;
  while (i < text.size()) {
    if (text[i] == '>') {
      node.end = static_cast<int32_t>(i + 1);
      return;
    }
    // The letters begin ELEMENT and ENTITY, ATTLIST, and NOTATION. Skipping such a declaration as
    // a whole keeps its ">" from ending the document type: in <!DOCTYPE r [<!ENTITY e "a>b">]>
    // neither the quoted ">" nor the one after it counts, only the last.
    if (text[i] == '<' && i + 2 < text.size() && text[i + 1] == '!' &&
        (text[i + 2] == 'E' || text[i + 2] == 'A' || text[i + 2] == 'N')) {
      // A declaration of the internal subset ends at the first ">" outside quotes.
      char quote = 0;
      std::size_t j = i + 3;
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      // The declaration itself was never closed, so neither was the document type.
      if (j >= text.size()) break;
      i = j + 1;
      continue;
    }
    ++i;
  }
  Unterminated(node, "Doctype", text.size());
}

// The node at `at`; never empty, never past the end of `text`.
Node ScanNode(std::string_view text, int32_t at) {
  // `at` must be below the text's size, as its byte is read at once. Each branch ends the node
  // beyond its start, and that is what lets the callers' loops finish.
  Node node;
  node.start = at;
  const auto from = static_cast<std::size_t>(at);
  const std::size_t size = text.size();
  // Character data runs to the next "<" or to the end; one character that is not white space makes
  // the whole run text.
  if (text[from] != '<') {
    std::size_t end = text.find('<', from);
    if (end == std::string_view::npos) end = size;
    node.end = static_cast<int32_t>(end);
    node.kind = kXmlWhiteSpace;
    for (std::size_t i = from; i < end; ++i) {
      if (!IsSpace(text[i])) {
        node.kind = kXmlText;
        break;
      }
    }
    return node;
  }
  if (from + 1 >= size) {
    CutShort(node, size);
    return node;
  }
  const char c = text[from + 1];
  // From here the one to three characters after "<" choose the kind. A text that stops before the
  // choice can be made is cut short, while a wrong character gives an error node that scanning can
  // continue after.
  if (StartsElementName(c)) {
    ScanStartTag(node, text);
  } else if (c == '/') {
    node.kind = kXmlEndTag;
    ScanName(node, text, from + 2);
    Closed(node, text, static_cast<std::size_t>(node.nameStart + node.nameLength), ">", "Element end tag");
  } else if (c == '?') {
    node.kind = kXmlProcessingInstruction;
    Closed(node, text, from + 2, "?>", "Processing instruction");
  } else if (c == '!') {
    if (from + 2 >= size) {
      CutShort(node, size);
    } else if (text[from + 2] == '-') {
      if (from + 3 >= size) {
        CutShort(node, size);
      } else if (text[from + 3] == '-') {
        // The end is looked for four characters on, behind the whole "<!--".
        node.kind = kXmlComment;
        Closed(node, text, from + 4, "-->", "Comment");
      } else {
        Incorrect(node, text, "comment tag");
      }
    } else if (text[from + 2] == '[') {
      if (from + 3 >= size) {
        CutShort(node, size);
      } else if (text[from + 3] == 'C') {
        node.kind = kXmlCData;
        Closed(node, text, from + 4, "]]>", "CDATA Section");
      } else {
        Incorrect(node, text, "tag");
      }
    } else if (text[from + 2] == 'D') {
      ScanDocumentType(node, text);
    } else {
      Incorrect(node, text, "! tag");
    }
  } else {
    Incorrect(node, text, "tag name character");
  }
  return node;
}

// One token of the attribute scan.
struct Attribute {
  int32_t nameStart = 0;
  int32_t nameLength = 0;
  bool hasValue = false;
  bool quoted = false;
  int32_t valueStart = 0;
  int32_t valueLength = 0;  // with its quotes
};

struct AttributeScan {
  // Stays -1 until the tag name is taken, which is how the scan tells the name from the first
  // attribute.
  int32_t nameStart = -1;
  int32_t nameLength = 0;
  std::vector<Attribute> attributes;
  // The offset after the last token taken, where SetAttribute writes a new attribute; it lies
  // before any closing "/", "?" or ">".
  int32_t insertAt = 0;
};

bool EndsUnquoted(char c) { return c == '=' || IsSpace(c) || c == '>' || c == '/' || c == '?'; }

// The tag scanner: a position in the text and the token found there.
struct cXmlToken {
  std::string_view text;  // up to the end of the tag
  std::size_t position;   // where the next token is looked for
  std::size_t first = 0;  // the token's first offset
  std::size_t last = 0;   // its last offset
  std::size_t next = 0;   // the offset after it
  bool quoted = false;
  bool delimiter = false;  // a single character where a token would have been empty

  // Skips white space and takes the next token (after "=", a value runs to white space or
  // ">"); false at the end of the tag.
  bool Next(bool afterEquals) {
    while (position < text.size() && IsSpace(text[position])) ++position;
    if (position >= text.size()) return false;
    const char c = text[position];
    first = position;
    next = position;
    // A quoted token keeps its quotes, so its length covers what SetAttribute has to replace.
    quoted = c == '"' || c == '\'';
    if (quoted) {
      const std::size_t close = text.find(c, position + 1);
      // A value without its closing quote runs to the end of the tag; RawValue then removes the
      // opening quote only.
      next = close == std::string_view::npos ? text.size() : close + 1;
    } else if (afterEquals) {
      while (next < text.size() && !IsSpace(text[next]) && text[next] != '>') ++next;
    } else {
      while (next < text.size() && !EndsUnquoted(text[next])) ++next;
    }
    // A stop character at the token's start would give an empty token and hold the scan in place,
    // so it is taken alone as one character.
    delimiter = !quoted && next == first;
    if (delimiter) next = first + 1;
    last = next - 1;
    position = next;
    return true;
  }
  char Lead() const { return text[first]; }
  int32_t Start() const { return static_cast<int32_t>(first); }
  int32_t Length() const { return static_cast<int32_t>(next - first); }
};

// The tag name and attributes of the tag between `from` (after "<" or "<?") and `end`.
AttributeScan ScanAttributes(std::string_view text, int32_t from, int32_t end) {
  // In <a b="1" c> the tokens are the name a, the attribute b, "=", its value at 5 with length 3,
  // the attribute c without a value, and then ">", which ends the scan. insertAt is then 10, right
  // after c.
  AttributeScan scan;
  const auto stop = static_cast<std::size_t>(std::min<int64_t>(end, static_cast<int64_t>(text.size())));
  cXmlToken token{text.substr(0, stop), static_cast<std::size_t>(from)};
  std::size_t lastTokenEnd = token.position;
  bool expectValue = false;
  while (token.Next(expectValue)) {
    const char c = token.Lead();
    // After "=", a "/" or "?" belongs to an unquoted value, so only ">" can end the tag there.
    if (token.delimiter && (c == '>' || (!expectValue && (c == '/' || c == '?')))) break;
    if (token.delimiter && c == '=' && !expectValue) {
      expectValue = true;
    } else if (expectValue) {
      expectValue = false;
      // A value with no name before it, or a second one for the same attribute, is dropped and the
      // first value stays.
      if (!scan.attributes.empty() && !scan.attributes.back().hasValue) {
        Attribute& attribute = scan.attributes.back();
        attribute.hasValue = true;
        attribute.quoted = token.quoted;
        attribute.valueStart = token.Start();
        attribute.valueLength = token.Length();
      }
    } else if (!token.quoted) {  // a quoted token in a name's place is skipped
      if (scan.nameStart < 0) {
        scan.nameStart = token.Start();
        scan.nameLength = token.Length();
      } else {
        Attribute attribute;
        attribute.nameStart = token.Start();
        attribute.nameLength = token.Length();
        scan.attributes.push_back(attribute);
      }
    }
    lastTokenEnd = token.next;
  }
  scan.insertAt = static_cast<int32_t>(lastTokenEnd);
  return scan;
}

// A requested name matches the tag's own name, or when the tag's name equals its part before a
// blank, "=", "/", "[" or "]".
bool NameMatches(std::string_view tagName, std::string_view requested) {
  // A request such as "item[2]" or "item/sub" therefore finds a tag named "item"; the part after
  // the cut is not looked at.
  if (tagName == requested) return true;
  const std::size_t cut = requested.find_first_of(" =/[]");
  return cut != std::string_view::npos && tagName == requested.substr(0, cut);
}

// A name that keeps its tag intact: no white space, markup or quote characters.
bool IsUsableName(const char* name) {
  if (name == nullptr || name[0] == '\0' || !StartsElementName(name[0])) return false;
  const std::size_t length = std::strlen(name);
  // The end tag adds three characters, "</" and ">", so the longest accepted name still gives an
  // end tag within the limit.
  if (length > static_cast<std::size_t>(cXmlElementPos::kMaxEndTag - 3)) return false;
  return std::strpbrk(name, " \t\r\n<>/=\"'&?!") == nullptr;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only `text` is folded, so the prefix must be given in upper case.
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

// Valid UTF-8 stays, each byte of an ill-formed sequence becomes "?".
std::string ReplaceIllFormedUtf8(std::string_view text) {
  std::string converted;
  converted.reserve(text.size());
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while (at < end) {
    const char* before = at;
    // DecodeUtf8 moves `at` past a whole character or, on failure, past one byte, so each bad byte
    // gives one "?" and the loop always advances.
    const int32_t codePoint = DecodeUtf8(at, end);
    if (codePoint < 0) {
      converted.push_back('?');
    } else {
      converted.append(before, static_cast<std::size_t>(at - before));
    }
  }
  return converted;
}

// Texts without a declared encoding, or declaring UTF-8, travel as UTF-8 in the file.
bool FileIsUtf8(std::string_view text) {
  const std::string encoding = cXmlDocument::GetDeclaredEncoding(text);
  return encoding.empty() || StartsWithNoCase(encoding, "UTF-8");
}

}  // namespace xml_document_detail


// A start tag whose end tag has not been met yet. The name is kept as offsets into the text, which
// does not change during the parse.
struct cXmlDocument::OpenElement {
  int32_t position;
  int32_t nameStart;
  int32_t nameLength;
};

// Parsing an empty text creates record 0, which the cursor methods and IsWellFormed read without
// checking that it exists.
cXmlDocument::cXmlDocument() { SetDocument(nullptr); }

cXmlDocument::cXmlDocument(const char* text) { SetDocument(text); }

cXmlDocument::~cXmlDocument() = default;

// Splits a position into a segment and an index within it. Nothing checks the range: the position
// must have come from NewRecord, or be 0 for the document.
const cXmlElementPos& cXmlDocument::Record(int32_t position) const {
  return m_segments[static_cast<std::size_t>(position / kSegmentRecords)][position % kSegmentRecords];
}

// The reference stays good only until the next growth, which may replace the last segment.
cXmlElementPos& cXmlDocument::At(int32_t position) {
  return m_segments[static_cast<std::size_t>(position / kSegmentRecords)][position % kSegmentRecords];
}

// Room for `size` records. Only the last segment is ever copied; a segment before it is full.
void cXmlDocument::GrowPositions(int32_t size) {
  if (size <= m_capacity) return;
  const auto lastSegment = static_cast<int32_t>(m_segments.size()) - 1;
  // Counted from the last index needed, size - 1, so a size that exactly fills a segment does not
  // open another.
  const int32_t newLastSegment = (size - 1) / kSegmentRecords;
  const auto resizeLast = [this](int32_t records) {
    const int32_t index = static_cast<int32_t>(m_segments.size()) - 1;
    // Copies no more than the old segment holds or the new one has room for.
    const int32_t held = std::min(m_capacity - index * kSegmentRecords, records);
    auto segment = std::make_unique<cXmlElementPos[]>(static_cast<std::size_t>(records));
    std::copy_n(m_segments.back().get(), held, segment.get());
    m_segments.back() = std::move(segment);
    m_capacity = index * kSegmentRecords + records;
  };
  if (lastSegment >= 0 && newLastSegment == lastSegment) {
    resizeLast(size - lastSegment * kSegmentRecords);
    return;
  }
  // Position arithmetic needs every segment but the last to be full size, so a short last segment
  // is filled out before another follows it.
  if (lastSegment >= 0 && m_capacity < (lastSegment + 1) * kSegmentRecords) resizeLast(kSegmentRecords);
  for (int32_t index = lastSegment + 1; index <= newLastSegment; ++index) {
    // Reserving about twice the need keeps the table of segment pointers from being moved at each
    // new segment.
    if (m_segments.capacity() <= static_cast<std::size_t>(index)) m_segments.reserve(2 * static_cast<std::size_t>(index) + 4);
    const int32_t records = index == newLastSegment ? size - index * kSegmentRecords : kSegmentRecords;
    m_segments.push_back(std::make_unique<cXmlElementPos[]>(static_cast<std::size_t>(records)));
    m_capacity = index * kSegmentRecords + records;
  }
}

// May replace the last segment, so take references from At after this call and not before it.
int32_t cXmlDocument::NewRecord() {
  if (m_nextFree >= m_capacity) {
    // 1.5 times the next free position, but never beyond the segment after the last one.
    const int64_t lastSegment = (m_capacity - 1) / kSegmentRecords;
    // With 8 records in use the next size is 12. The first operand makes sure of one more record
    // where half of a small number rounds down to nothing.
    const int64_t grown = std::max<int64_t>(m_nextFree + 1, int64_t{m_nextFree} + m_nextFree / 2);
    GrowPositions(static_cast<int32_t>(std::min<int64_t>(grown, (lastSegment + 2) * kSegmentRecords)));
  }
  const int32_t position = m_nextFree++;
  // A parse starts again at position 1 without clearing the segments, so the slot may still hold a
  // record of the previous document.
  At(position) = cXmlElementPos{};
  return position;
}

// The first message wins: later ones are often consequences of the first damage.
void cXmlDocument::SetMessage(std::string message, std::string& first) const {
  if (first.empty()) first = std::move(message);
}

bool cXmlDocument::SetDocument(const char* text) {
  // ParseDocument puts an existing result in front of its own message, so an old one must go
  // first.
  m_result.clear();
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  // The oversized text is dropped and an empty one parsed, so the object stays usable; the result
  // reads "Document too large, Empty document" and the call returns false.
  if (length > kMaxTextBytes) {
    m_text.clear();
    m_result = "Document too large";
  } else {
    m_text.assign(text != nullptr ? text : "", length);
  }
  ParseDocument();
  return IsWellFormed();
}

bool cXmlDocument::LoadFile(const std::string& path) {
  std::string text;
  // A failed read returns before anything but the result has changed, so the previous document and
  // cursor remain.
  if (!ReadFile(path, text, m_result)) return false;
  m_text = std::move(text);
  // ReadFile's byte count is still in m_result and is joined with any parse message, as in "120
  // bytes, No root element".
  ParseDocument();
  return IsWellFormed();
}

bool cXmlDocument::SaveFile(const std::string& path) { return WriteFile(path, m_text, m_result); }

// Asks for three things: no damage flag on the document record, at least one top-level element,
// and no second one beside it.
bool cXmlDocument::IsWellFormed() const {
  const cXmlElementPos& document = Record(0);
  if ((document.levelFlags & cXmlElementPos::kNotWellFormed) != 0 || document.firstChild == 0) return false;
  return Record(document.firstChild).nextSibling == 0;
}

void cXmlDocument::ParseDocument() {
  using namespace xml_document_detail;
  const std::string kept = m_result;
  // The old cursor refers to records that are about to be overwritten.
  m_parent = m_element = m_child = 0;
  m_nodeKind = 0;
  m_nodeOffset = m_nodeLength = 0;
  m_nextFree = 1;
  // A first guess of one record for each 64 bytes plus 8, so 6400 bytes give room for 108;
  // NewRecord grows it when tags are denser.
  GrowPositions(static_cast<int32_t>(m_text.size() / 64 + 8));
  At(0) = cXmlElementPos{};

  std::string message;
  const std::string_view text(m_text);
  const auto size = static_cast<int32_t>(text.size());
  if (size == 0) {
    message = "Empty document";
  } else {
    std::vector<OpenElement> stack;
    const auto innermost = [&]() -> cXmlElementPos& { return At(stack.empty() ? 0 : stack.back().position); };
    // Marks the document as not well formed and the innermost open element as the one with bad
    // data; outside any element only the document is marked.
    const auto damaged = [&](std::string what) {
      At(0).levelFlags |= cXmlElementPos::kNotWellFormed;
      if (!stack.empty()) innermost().levelFlags |= cXmlElementPos::kBadData;
      SetMessage(std::move(what), message);
    };
    const auto name = [&](int32_t start, int32_t length) { return std::string(text.substr(start, length)); };
    for (int32_t at = 0; at < size;) {
      const Node node = ScanNode(text, at);
      at = node.end;
      const int32_t tagLength = node.end - node.start;
      if (node.kind == kXmlElement) {
        // A refused tag gets no record and is not put on the stack, so an end tag meant for it
        // finds no partner of its own. FindNode later reports such a tag as an error node.
        if (tagLength >= cXmlElementPos::kMaxStartTag) {
          damaged("Element tag at offset " + xml_document_detail::At(node.start) + " too long");
          continue;
        }
        if (static_cast<int32_t>(stack.size()) > kMaxDepth) {
          damaged("Element tag at offset " + xml_document_detail::At(node.start) + " too deep");
          continue;
        }
        // An unterminated start tag still gets a record. The node reaches the end of the text, so
        // the element is closed as not ended after the loop.
        if (node.unterminated) {
          At(0).levelFlags |= cXmlElementPos::kNotWellFormed;
          SetMessage(node.message, message);
        }
        const int32_t parent = stack.empty() ? 0 : stack.back().position;
        const int32_t position = NewRecord();
        cXmlElementPos& record = At(position);
        record.start = node.start;
        record.length = tagLength;
        record.SetTagLengths(tagLength, 0);
        // The depth at this moment; FinishLevels works it out again once it is known which
        // elements never ended.
        record.levelFlags = static_cast<int32_t>(stack.size());
        record.parent = parent;
        LinkChild(parent, 0, position);
        if (!node.empty || node.unterminated) {
          if (stack.size() == stack.capacity()) stack.reserve(2 * stack.size() + 6);
          stack.push_back({position, node.nameStart, node.nameLength});
        }
      } else if (node.kind == kXmlEndTag) {
        if (tagLength > cXmlElementPos::kMaxEndTag) {
          damaged("Element end tag at offset " + xml_document_detail::At(node.start) + " too long");
          continue;
        }
        if (node.unterminated) {
          At(0).levelFlags |= cXmlElementPos::kNotWellFormed;
          SetMessage(node.message, message);
        }
        const std::string_view endName = text.substr(node.nameStart, node.nameLength);
        // Looks outward from the innermost open element, so a nested element of the same name is
        // closed before the outer one.
        auto match = stack.rbegin();
        while (match != stack.rend() && text.substr(match->nameStart, match->nameLength) != endName) ++match;
        if (match == stack.rend()) {
          damaged("No start tag for end tag '" + std::string(endName) + "' at offset " +
                  xml_document_detail::At(node.start));
          continue;
        }
        // In <a><b></a> the end tag matches a while b is innermost. The message names end tag 'a'
        // at offset 7 and start tag 'b' at offset 3; then b is closed as not ended and a closes
        // normally.
        if (match != stack.rbegin()) {
          const OpenElement& inner = stack.back();
          SetMessage("End tag '" + std::string(endName) + "' at offset " + xml_document_detail::At(node.start + 1) +
                         " does not match start tag '" + name(inner.nameStart, inner.nameLength) + "' at offset " +
                         xml_document_detail::At(At(inner.position).start),
                     message);
          // The number of stack entries up to and including the match; the ones above it are
          // closed first.
          const std::size_t keep = static_cast<std::size_t>(stack.rend() - match);
          while (stack.size() > keep) CloseNotEnded(stack);
        }
        cXmlElementPos& record = At(stack.back().position);
        // The length now covers start tag, content and end tag; until here it was the start tag's
        // alone.
        record.length = node.end - record.start;
        record.SetTagLengths(record.StartTagLength(), tagLength);
        stack.pop_back();
      } else if (node.kind == kXmlError) {
        damaged(node.message);
      } else if (node.unterminated) {
        damaged(node.message);
      }
    }
    // What is still open has no end tag in the text. Closing from the inside out lets each element
    // pass its children on to a parent that is still on the stack.
    while (!stack.empty()) {
      const OpenElement& open = stack.back();
      SetMessage("Element '" + name(open.nameStart, open.nameLength) + "' at offset " +
                     xml_document_detail::At(At(open.position).start) + " not ended",
                 message);
      CloseNotEnded(stack);
    }
    // Must wait until the last element is closed, because it relies on the not-ended flags being
    // final.
    FinishLevels();
    const cXmlElementPos& document = At(0);
    if (document.firstChild == 0) {
      // The two structural messages replace an earlier one, unlike SetMessage, which keeps the
      // first.
      message = "No root element";
    } else if (At(document.firstChild).nextSibling != 0) {
      message = "Root element has sibling";
    }
  }
  // Set for an empty text too; Lengthen keeps it equal to the text's size through later edits.
  At(0).length = size;
  if (!kept.empty() && !message.empty()) {
    m_result = kept + ", " + message;
  } else {
    m_result = kept.empty() ? message : kept;
  }
}

// Closes the innermost open element as not ended: its length is its start tag's, its children
// follow it under its parent (their parent fields are put right by FinishLevels), and its
// bad-data flag moves to the parent.
void cXmlDocument::CloseNotEnded(std::vector<OpenElement>& stack) {
  // In <r><b><c/></r>, b is closed by r's end tag. c becomes b's next sibling, r's children are
  // then b and c, and r's first child points back to c as the last one.
  const int32_t position = stack.back().position;
  stack.pop_back();
  At(0).levelFlags |= cXmlElementPos::kNotWellFormed;
  cXmlElementPos& record = At(position);
  const int32_t startTag = record.StartTagLength();
  record.length = startTag;
  record.SetTagLengths(startTag, 0);
  record.levelFlags |= cXmlElementPos::kNotEnded;
  const int32_t parent = record.parent;
  if (record.firstChild != 0) {
    // The element was its parent's last child while open: its children become the new tail.
    const int32_t first = record.firstChild;
    // A first child's prevSibling holds the last child, so the tail is found without a walk.
    const int32_t last = At(first).prevSibling;
    record.nextSibling = first;
    At(first).prevSibling = position;
    // Written through the parent's first child, which may be this very element when it has no
    // earlier sibling.
    At(At(parent).firstChild).prevSibling = last;
    record.firstChild = 0;
  }
  if ((record.levelFlags & cXmlElementPos::kBadData) != 0) {
    record.levelFlags &= ~cXmlElementPos::kBadData;
    At(parent).levelFlags |= cXmlElementPos::kBadData;
  }
}

// Parents, depths and first-child flags in one pass: a parent always has a lower position than
// its children, and a child whose parent was closed as not ended belongs to that parent's parent.
void cXmlDocument::FinishLevels() {
  for (int32_t position = 1; position < m_nextFree; ++position) {
    cXmlElementPos& record = At(position);
    int32_t parent = record.parent;
    // One step up is enough even for a chain of not-ended elements: the parent has a lower
    // position, so its own parent field was already corrected in this pass.
    if (parent != 0 && (At(parent).levelFlags & cXmlElementPos::kNotEnded) != 0) parent = At(parent).parent;
    record.parent = parent;
    // Reads the parent's level after it was set in this pass, so the positions must be visited in
    // ascending order.
    const int32_t level = parent == 0 ? 0 : At(parent).Level() + 1;
    record.levelFlags = (record.levelFlags & ~(cXmlElementPos::kLevelMask | cXmlElementPos::kFirstChild)) |
                        (level & cXmlElementPos::kLevelMask) |
                        (At(parent).firstChild == position ? cXmlElementPos::kFirstChild : 0);
  }
}


// After `after` among the parent's children, or as the last child when `after` is 0.
void cXmlDocument::LinkChild(int32_t parent, int32_t after, int32_t position) {
  cXmlElementPos& parentRecord = At(parent);
  cXmlElementPos& record = At(position);
  record.parent = parent;
  if (parentRecord.firstChild == 0) {
    parentRecord.firstChild = position;
    // Forward links end in 0, while the first child's back link points to the last child, here
    // itself. Walk forward by nextSibling, and do not take prevSibling of the first child for an
    // earlier element.
    record.prevSibling = position;
    record.nextSibling = 0;
    return;
  }
  cXmlElementPos& first = At(parentRecord.firstChild);
  // The first child's back link gives the last child, so appending costs the same however many
  // children there are.
  if (after == 0) after = first.prevSibling;
  record.prevSibling = after;
  record.nextSibling = At(after).nextSibling;
  At(after).nextSibling = position;
  if (record.nextSibling != 0) {
    At(record.nextSibling).prevSibling = position;
  } else {
    // The new record is now the last child, which the first child's back link must show.
    first.prevSibling = position;
  }
}

// The document has no tags, so its content is the whole text, from 0 to the size.
int32_t cXmlDocument::ContentStart(int32_t position) const {
  if (position == 0) return 0;
  const cXmlElementPos& record = Record(position);
  return record.start + record.StartTagLength();
}

int32_t cXmlDocument::ContentEnd(int32_t position) const {
  if (position == 0) return static_cast<int32_t>(m_text.size());
  const cXmlElementPos& record = Record(position);
  // An element closed as not ended has only its start tag as length, so its content comes out
  // empty; the maximum keeps the end from falling before the start.
  return std::max(ContentStart(position), record.start + record.length - record.EndTagLength());
}

// An element written as "<name/>": no end tag, and not one whose end tag is missing.
bool cXmlDocument::ElementIsEmpty(int32_t position) const {
  const cXmlElementPos& record = Record(position);
  const int32_t startTag = record.StartTagLength();
  // The "/" stands two characters before the end of the start tag: in "<a/>", with length 4, at
  // offset 2.
  return position != 0 && record.EndTagLength() == 0 && (record.levelFlags & cXmlElementPos::kNotEnded) == 0 &&
         startTag >= 3 && m_text[static_cast<std::size_t>(record.start + startTag - 2)] == '/';
}

// The result is a view into m_text and is good only until the next Splice.
std::string_view cXmlDocument::ElementName(int32_t position) const {
  const cXmlElementPos& record = Record(position);
  const std::string_view tag = std::string_view(m_text).substr(static_cast<std::size_t>(record.start),
                                                                static_cast<std::size_t>(record.StartTagLength()));
  std::size_t end = 1;
  while (end < tag.size() && !xml_document_detail::EndsName(tag[end])) ++end;
  return tag.substr(1, end - 1);
}

// Moves the cursor to an element and makes the whole of it the current node, so FindNode goes on
// behind it. With 0 the cursor stands before the first child of m_parent.
void cXmlDocument::SetCurrentElement(int32_t position) {
  m_element = position;
  m_child = 0;
  m_nodeKind = position != 0 ? kXmlElement : 0;
  m_nodeOffset = position != 0 ? Record(position).start : 0;
  m_nodeLength = position != 0 ? Record(position).length : 0;
}

bool cXmlDocument::FindElement(const char* name) {
  // Starts behind the current element, so repeated calls list the matches in turn. A null name
  // accepts any element, and the cursor stays where it was when none is found.
  int32_t position = m_element != 0 ? Record(m_element).nextSibling : Record(m_parent).firstChild;
  while (position != 0 && name != nullptr && !xml_document_detail::NameMatches(ElementName(position), name)) {
    position = Record(position).nextSibling;
  }
  if (position == 0) return false;
  SetCurrentElement(position);
  return true;
}

bool cXmlDocument::IntoElement() {
  if (m_element == 0) return false;
  // Saved first, since SetCurrentElement clears m_child. It is 0, before the first child, unless
  // OutOfElement has just left this element; then the cursor returns to the child it left.
  const int32_t child = m_child;
  m_parent = m_element;
  SetCurrentElement(child);
  return true;
}

bool cXmlDocument::OutOfElement() {
  if (m_parent == 0) return false;
  const int32_t left = m_element;
  const int32_t parent = m_parent;
  m_parent = Record(parent).parent;
  SetCurrentElement(parent);
  // Must come after SetCurrentElement, which would reset it; it lets IntoElement go back to the
  // same child.
  m_child = left;
  return true;
}

// Walks the nodes among the parent's children from the cursor on and stops at the first whose kind
// is in `mask`, or at any node for 0. Elements passed on the way still become the current element,
// so FindElement and AddElement later work from the latest one passed.
int cXmlDocument::FindNode(int mask) {
  int32_t from;
  if (m_nodeKind != 0) {
    from = m_nodeOffset + m_nodeLength;
  } else if (m_element != 0) {
    from = Record(m_element).start + Record(m_element).length;
  } else {
    from = ContentStart(m_parent);
  }
  const int32_t end = ContentEnd(m_parent);
  // Nodes are scanned inside the parent's content only.
  const std::string_view content = std::string_view(m_text).substr(0, static_cast<std::size_t>(end));
  int32_t nextElement = m_element != 0 ? Record(m_element).nextSibling : Record(m_parent).firstChild;
  while (from < end) {
    const xml_document_detail::Node node = xml_document_detail::ScanNode(content, from);
    int kind = node.kind;
    int32_t length = node.end - node.start;
    if (kind == kXmlElement) {
      // A scanned tag is an element only when a record starts at the same offset.
      if (nextElement != 0 && Record(nextElement).start == from) {
        const int32_t element = nextElement;
        nextElement = Record(element).nextSibling;
        SetCurrentElement(element);
        // Takes the length of the whole element in place of its start tag's, so the walk steps
        // over its content. An element that was not ended has only its start tag, and the nodes
        // after it follow as siblings.
        length = Record(element).length;
      } else {
        kind = kXmlError;  // a tag the parser refused
      }
    }
    if (mask == 0 || (kind & mask) != 0) {
      m_nodeKind = kind;
      m_nodeOffset = from;
      m_nodeLength = length;
      return kind;
    }
    from += std::max(length, 1);
  }
  return 0;
}

std::string cXmlDocument::GetTagName() const {
  using xml_document_detail::IsSpace;
  const std::string_view text(m_text);
  const auto from = static_cast<std::size_t>(m_nodeOffset);
  const auto stop = std::min(text.size(), from + static_cast<std::size_t>(m_nodeLength));
  // Takes the characters up to white space, one of `enders` or the end of the node; a start beyond
  // the node gives an empty text.
  const auto token = [&](std::size_t at, std::string_view enders) {
    std::size_t end = at;
    while (end < stop && !IsSpace(text[end]) && enders.find(text[end]) == std::string_view::npos) ++end;
    return std::string(text.substr(std::min(at, stop), end > at ? end - at : 0));
  };
  switch (m_nodeKind) {
    case kXmlElement: return m_element != 0 ? std::string(ElementName(m_element)) : std::string();
    case kXmlText:
    case kXmlWhiteSpace: return "#text";
    case kXmlCData: return "#cdata-section";
    case kXmlComment: return "#comment";
    case kXmlProcessingInstruction: return token(from + 2, "?");
    case kXmlEndTag: return token(from + 2, "/>");
    case kXmlDocumentType: {
      std::size_t at = from + 2;
      while (at < stop && !IsSpace(text[at]) && text[at] != '[' && text[at] != '>') ++at;  // the keyword
      while (at < stop && IsSpace(text[at])) ++at;
      // For <!DOCTYPE html> the keyword and the blank were skipped above, which leaves "html".
      return token(at, "[>");
    }
    default: return {};
  }
}

std::string cXmlDocument::GetAttributeName(int index) const {
  if (m_element == 0 || index < 0) return {};
  const cXmlElementPos& record = Record(m_element);
  // The scan begins behind the "<" and is held to the start tag, so the first token is the tag
  // name and content is never read as attributes.
  const xml_document_detail::AttributeScan scan =
      xml_document_detail::ScanAttributes(m_text, record.start + 1, record.start + record.StartTagLength());
  if (static_cast<std::size_t>(index) >= scan.attributes.size()) return {};
  const xml_document_detail::Attribute& attribute = scan.attributes[static_cast<std::size_t>(index)];
  return m_text.substr(static_cast<std::size_t>(attribute.nameStart), static_cast<std::size_t>(attribute.nameLength));
}

namespace xml_document_detail {

const Attribute* FindAttribute(std::string_view text, const AttributeScan& scan, std::string_view name) {
  // With a repeated name the first attribute counts, for reading and for SetAttribute alike.
  for (const Attribute& attribute : scan.attributes) {
    if (NameMatches(text.substr(static_cast<std::size_t>(attribute.nameStart), static_cast<std::size_t>(attribute.nameLength)),
                    name))
      return &attribute;
  }
  return nullptr;
}

// The written value: without its quotes; an attribute without "=" has its own name.
std::string_view RawValue(std::string_view text, const Attribute& attribute) {
  if (!attribute.hasValue) {
    return text.substr(static_cast<std::size_t>(attribute.nameStart), static_cast<std::size_t>(attribute.nameLength));
  }
  std::string_view value =
      text.substr(static_cast<std::size_t>(attribute.valueStart), static_cast<std::size_t>(attribute.valueLength));
  if (attribute.quoted) {
    const char quote = value.front();
    value.remove_prefix(1);
    // The closing quote is missing when the token ran to the end of the scanned text, so it is
    // removed only if present.
    if (!value.empty() && value.back() == quote) value.remove_suffix(1);
  }
  return value;
}

}  // namespace xml_document_detail

std::string cXmlDocument::GetAttribute(const char* name) const {
  if (m_element == 0 || name == nullptr) return {};
  const cXmlElementPos& record = Record(m_element);
  const xml_document_detail::AttributeScan scan =
      xml_document_detail::ScanAttributes(m_text, record.start + 1, record.start + record.StartTagLength());
  const xml_document_detail::Attribute* attribute = xml_document_detail::FindAttribute(m_text, scan, name);
  // A missing attribute and one with an empty value both give an empty text.
  if (attribute == nullptr) return {};
  return UnescapeText(xml_document_detail::RawValue(m_text, *attribute));
}

std::string cXmlDocument::GetAttributeValue(int index) const {
  if (m_element == 0 || index < 0) return {};
  const cXmlElementPos& record = Record(m_element);
  const xml_document_detail::AttributeScan scan =
      xml_document_detail::ScanAttributes(m_text, record.start + 1, record.start + record.StartTagLength());
  if (static_cast<std::size_t>(index) >= scan.attributes.size()) return {};
  return UnescapeText(xml_document_detail::RawValue(m_text, scan.attributes[static_cast<std::size_t>(index)]));
}

// Replaces `removed` bytes at `offset`; the capacity grows to 1.5 times the need plus 128.
void cXmlDocument::Splice(int32_t offset, int32_t removed, std::string_view inserted) {
  // Changes the text only. The caller must then bring the records in line through ShiftAfter and
  // Lengthen, and views into m_text taken earlier are no longer valid.
  const std::size_t needed = m_text.size() - static_cast<std::size_t>(removed) + inserted.size();
  // A need of 1000 bytes reserves 1628, so a run of small edits does not reallocate each time.
  if (needed > m_text.capacity()) m_text.reserve(needed + needed / 2 + 128);
  m_text.replace(static_cast<std::size_t>(offset), static_cast<std::size_t>(removed), inserted);
}

// Shifts the start of every record after `position` in document order: its children's subtrees
// when asked, then the following siblings of it and of each ancestor, with their subtrees.
void cXmlDocument::ShiftAfter(int32_t position, int32_t delta, bool withChildren) {
  // An explicit stack in place of recursion, because a document may be tens of thousands of levels
  // deep.
  std::vector<int32_t> pending;
  const auto shiftTree = [&](int32_t root) {
    pending.push_back(root);
    while (!pending.empty()) {
      const int32_t node = pending.back();
      pending.pop_back();
      cXmlElementPos& record = At(node);
      record.start += delta;
      for (int32_t child = record.firstChild; child != 0; child = At(child).nextSibling) pending.push_back(child);
    }
  };
  if (withChildren) {
    for (int32_t child = Record(position).firstChild; child != 0; child = Record(child).nextSibling) shiftTree(child);
  }
  // The ancestors themselves start before the edit and keep their offsets; only what follows them
  // moves.
  for (int32_t node = position; node != 0; node = Record(node).parent) {
    for (int32_t sibling = Record(node).nextSibling; sibling != 0; sibling = Record(sibling).nextSibling) {
      shiftTree(sibling);
    }
  }
}

// Lengthens the element and every enclosing one, the document record included.
void cXmlDocument::Lengthen(int32_t position, int32_t delta) {
  for (int32_t node = position;; node = Record(node).parent) {
    At(node).length += delta;
    if (node == 0) break;
  }
}

// Inserts after the current element, or as the last child of m_parent when there is none, and
// makes the new element current. Every refusal comes before Splice, so a false return leaves text
// and records unchanged.
bool cXmlDocument::AddElement(const char* name, const char* value) {
  using xml_document_detail::IsSpace;
  if (!xml_document_detail::IsUsableName(name)) return false;
  const int32_t parent = m_parent;
  const int32_t level = parent == 0 ? 0 : Record(parent).Level() + 1;
  if (level > xml_document_detail::kMaxDepth) return false;
  // A parent closed as not ended has no end tag and no content range to insert into.
  if (parent != 0 && (Record(parent).levelFlags & cXmlElementPos::kNotEnded) != 0) return false;

  const std::string nameText(name);
  std::string element = "<" + nameText;
  int32_t startTag;
  int32_t endTag = 0;
  // A null value writes "<a/>", an empty one "<a></a>". For "a" with the value "x" the text is
  // <a>x</a>, with a start tag of 3 and an end tag of 4.
  if (value == nullptr) {
    element += "/>";
    startTag = static_cast<int32_t>(element.size());
  } else {
    element += ">";
    startTag = static_cast<int32_t>(element.size());
    element += EscapeText(value, false);
    element += "</" + nameText + ">";
    endTag = static_cast<int32_t>(nameText.size()) + 3;
  }
  // Tested before the size is narrowed to int32_t.
  if (element.size() > kMaxTextBytes) return false;
  const auto elementLength = static_cast<int32_t>(element.size());

  int32_t offset;
  int32_t removed = 0;
  int32_t newStart;
  std::string inserted;
  bool parentWasEmpty = false;
  std::string_view parentName;
  if (m_element != 0) {
    offset = Record(m_element).start + Record(m_element).length;
    std::size_t past = static_cast<std::size_t>(offset);
    while (past < m_text.size() && IsSpace(m_text[past])) ++past;
    // Passes the white space after the current element only when a tag or the end of the text
    // follows; before character data the new element goes directly behind the current one.
    if (past == m_text.size() || m_text[past] == '<') offset = static_cast<int32_t>(past);
    newStart = offset;
    inserted = element + "\r\n";
  } else if (parent != 0 && ElementIsEmpty(parent)) {
    parentName = ElementName(parent);
    if (parentName.size() + 3 > static_cast<std::size_t>(cXmlElementPos::kMaxEndTag)) return false;
    parentWasEmpty = true;
    offset = Record(parent).start + Record(parent).StartTagLength() - 2;  // the "/>"
    removed = 2;
    newStart = offset + 3;
    inserted = ">\r\n" + element + "\r\n</" + std::string(parentName) + ">";
  } else {
    offset = ContentEnd(parent);
    // A parent with separate tags and nothing between them gets a line break before the element
    // too, which moves its start by two.
    if (parent != 0 && ContentStart(parent) == offset) {
      newStart = offset + 2;
      inserted = "\r\n" + element + "\r\n";
    } else {
      newStart = offset;
      inserted = element + "\r\n";
    }
  }
  if (m_text.size() - static_cast<std::size_t>(removed) + inserted.size() > kMaxTextBytes) return false;
  // With <a/> put into <p/>, 13 bytes replace 2, so delta is 11 and the parent grows from 4 to 15.
  const int32_t delta = static_cast<int32_t>(inserted.size()) - removed;
  const int32_t parentEndTag = static_cast<int32_t>(parentName.size()) + 3;
  Splice(offset, removed, inserted);

  // Runs before the new record is linked; otherwise the new element would be shifted along with
  // the siblings that follow.
  ShiftAfter(m_element != 0 ? m_element : parent, delta, false);
  Lengthen(parent, delta);
  // The start tag lost its "/", hence one less: "<p/>" of 4 became "<p>" of 3.
  if (parentWasEmpty) At(parent).SetTagLengths(Record(parent).StartTagLength() - 1, parentEndTag);

  // Kept as the link target; 0 makes LinkChild append at the end, in agreement with the place
  // chosen in the text.
  const int32_t after = m_element;
  const int32_t position = NewRecord();
  cXmlElementPos& record = At(position);
  record.start = newStart;
  record.length = elementLength;
  record.SetTagLengths(startTag, endTag);
  LinkChild(parent, after, position);
  At(position).levelFlags = level | (Record(parent).firstChild == position ? cXmlElementPos::kFirstChild : 0);
  SetCurrentElement(position);
  return true;
}

// Covers three cases: an attribute with a value has it replaced, one without gets "=" and the
// value after its name, and a new one goes behind the last token of the tag. A null value is
// written as an empty one.
bool cXmlDocument::SetAttribute(const char* name, const char* value) {
  if (m_element == 0 || !xml_document_detail::IsUsableName(name)) return false;
  const cXmlElementPos& record = Record(m_element);
  const xml_document_detail::AttributeScan scan =
      xml_document_detail::ScanAttributes(m_text, record.start + 1, record.start + record.StartTagLength());
  const xml_document_detail::Attribute* attribute = xml_document_detail::FindAttribute(m_text, scan, name);
  const std::string quoted = "\"" + EscapeText(value != nullptr ? value : "", true) + "\"";
  int32_t offset;
  int32_t removed = 0;
  std::string inserted;
  if (attribute != nullptr && attribute->hasValue) {
    offset = attribute->valueStart;
    // Includes the old quotes, since the new value brings its own.
    removed = attribute->valueLength;
    inserted = quoted;
  } else if (attribute != nullptr) {
    offset = attribute->nameStart + attribute->nameLength;
    inserted = "=" + quoted;
  } else {
    offset = scan.insertAt;
    inserted = " " + std::string(name) + "=" + quoted;
  }
  // May be negative. Setting b to "22" in <a b="1"/> replaces 3 bytes at offset 5 with 4, so delta
  // is 1.
  const int64_t delta = static_cast<int64_t>(inserted.size()) - removed;
  if (record.StartTagLength() + delta >= cXmlElementPos::kMaxStartTag ||
      static_cast<int64_t>(m_text.size()) + delta > static_cast<int64_t>(kMaxTextBytes))
    return false;
  Splice(offset, removed, inserted);
  const int32_t element = m_element;
  At(element).SetTagLengths(Record(element).StartTagLength() + static_cast<int32_t>(delta), Record(element).EndTagLength());
  // The children lie behind the start tag, so unlike in AddElement the element's own subtree moves
  // as well.
  ShiftAfter(element, static_cast<int32_t>(delta), true);
  Lengthen(element, static_cast<int32_t>(delta));
  if (m_nodeKind == kXmlElement) {
    m_nodeLength = Record(element).length;
  } else if (m_nodeKind != 0 && m_nodeOffset >= offset) {
    m_nodeOffset += static_cast<int32_t>(delta);  // a node after the element moved with it
  }
  return true;
}

// Works on a plain text, so ReadFile and WriteFile can ask before or without a parse. Only a first
// tag that begins with "<?" is looked at, and its target, such as xml, is taken as the tag name.
std::string cXmlDocument::GetDeclaredEncoding(std::string_view text) {
  const std::size_t open = text.find('<');
  if (open == std::string_view::npos || open + 1 >= text.size() || text[open + 1] != '?') return {};
  std::size_t close = text.find("?>", open + 2);
  if (close == std::string_view::npos) close = text.size();
  // ScanAttributes works with int32_t offsets, so larger ones are turned away before the casts.
  if (open > INT32_MAX - 2 || close > static_cast<std::size_t>(INT32_MAX)) return {};
  const xml_document_detail::AttributeScan scan = xml_document_detail::ScanAttributes(
      text, static_cast<int32_t>(open + 2), static_cast<int32_t>(close));
  for (const xml_document_detail::Attribute& attribute : scan.attributes) {
    if (text.substr(static_cast<std::size_t>(attribute.nameStart), static_cast<std::size_t>(attribute.nameLength)) ==
        "encoding")
      return std::string(xml_document_detail::RawValue(text, attribute));
  }
  return {};
}

// Escapes each "&", even one that already starts a reference: "&lt;" becomes "&amp;lt;", which
// UnescapeText turns back into "&lt;".
std::string cXmlDocument::EscapeText(std::string_view text, bool attribute) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 10 + 7);
  for (const char c : text) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '&': escaped += "&amp;"; break;
      case '>': escaped += "&gt;"; break;
      case '\'':
        if (attribute) {
          escaped += "&apos;";
        } else {
          escaped += c;
        }
        break;
      case '"':
        if (attribute) {
          escaped += "&quot;";
        } else {
          escaped += c;
        }
        break;
      default: escaped += c;
    }
  }
  return escaped;
}

// One pass from left to right, with the output never looked at again, so "&amp;lt;" gives "&lt;"
// and not "<". A reference it does not know stays as written.
std::string cXmlDocument::UnescapeText(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&lt;", '<'}, {"&amp;", '&'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
  std::string plain;
  plain.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      plain.push_back(text[i++]);
      continue;
    }
    const std::string_view rest = text.substr(i);
    bool done = false;
    for (const auto& [reference, character] : kNamed) {
      if (rest.starts_with(reference)) {
        plain.push_back(character);
        i += reference.size();
        done = true;
        break;
      }
    }
    if (!done && rest.size() > 2 && rest[1] == '#') {
      const bool hex = rest[2] == 'x';
      std::size_t at = hex ? 3 : 2;
      const std::size_t first = at;
      int32_t codePoint = 0;
      // Seven digits at most keep the value within int32_t: hexadecimal FFFFFFF is 268435455. With
      // an eighth digit no ";" is found at this place, and the reference stays as text.
      while (at < rest.size() && at - first < 7) {
        const char c = rest[at];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) break;
        codePoint = codePoint * (hex ? 16 : 10) + digit;
        ++at;
      }
      char bytes[4];
      // Asks for a digit, the closing ";" and a value above 0, so "&#;" and "&#0;" stay as text.
      // "&#x41;" gives "A" and takes 6 characters.
      if (at > first && at < rest.size() && rest[at] == ';' && codePoint > 0) {
        const int count = EncodeUtf8(codePoint, bytes);
        if (count > 0) {
          plain.append(bytes, static_cast<std::size_t>(count));
          i += at + 1;
          done = true;
        }
      }
    }
    // Copies only the "&"; what follows it is read as ordinary text in the next rounds.
    if (!done) plain.push_back(text[i++]);
  }
  return plain;
}

std::string cXmlDocument::MakeCData(std::string_view text) {
  std::string wrapped = "<![CDATA[";
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find("]]>", at);
    if (end == std::string_view::npos) {
      wrapped.append(text.substr(at));
      break;
    }
    wrapped.append(text.substr(at, end - at));
    // Splits the terminator over two sections, as a section cannot hold it whole: "a]]>b" becomes
    // <![CDATA[a]]]]><![CDATA[>b]]>.
    wrapped += "]]]]><![CDATA[>";
    at = end + 3;
  }
  return wrapped + "]]>";
}

bool cXmlDocument::ReadFile(const std::string& path, std::string& text, std::string& result) {
  // The "e" is a glibc extension that keeps the descriptor from passing to programs this process
  // starts.
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) {
    result = XmlErrnoText();
    return false;
  }
  std::string bytes;
  char block[1 << 14];
  bool tooLarge = false;
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
    if (bytes.size() + got > kMaxTextBytes) {
      tooLarge = true;
      break;
    }
    bytes.append(block, got);
  }
  const bool failed = std::ferror(file) != 0;
  // Taken before fclose, which may change errno.
  if (failed) result = XmlErrnoText();
  std::fclose(file);
  if (failed) return false;
  if (tooLarge) {
    result = "File too large";
    return false;
  }
  // Noted before the bytes are converted or moved away, so the result gives the size on disk.
  const std::size_t fileSize = bytes.size();
  // A file that declares another encoding is kept byte for byte, since the UTF-8 check would turn
  // its non-ASCII bytes into "?".
  text = xml_document_detail::FileIsUtf8(bytes) ? XmlUtf8ToAnsi(bytes) : std::move(bytes);
  result = std::to_string(fileSize) + " bytes";
  return true;
}

bool cXmlDocument::WriteFile(const std::string& path, const std::string& text, std::string& result) {
  const std::string bytes = text.empty() || !xml_document_detail::FileIsUtf8(text) ? text : XmlAnsiToUtf8(text);
  // Through a file beside the target that replaces it at the end: a failed write leaves the old
  // file as it was, and a link at the name is replaced, never written through.
  struct stat existing;
  // lstat looks at the name itself and does not follow a link; -1 means there is no mode to carry
  // over.
  const int kept = ::lstat(path.c_str(), &existing) == 0 ? kestor::host::KeptFileMode(&existing) : -1;
  std::string tempPath;
  // While an old mode is to be restored, the new file is open to its owner only; the final mode
  // comes after the content is complete.
  const int fd = kestor::host::CreateTempBeside(path, tempPath, kept >= 0 ? 0600 : 0666);
  if (fd < 0) {
    result = XmlErrnoText();
    return false;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
    // interrupted call is simply repeated.
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  if (written < bytes.size() || (kept >= 0 && ::fchmod(fd, static_cast<mode_t>(kept)) != 0)) {
    // The message is made before close and unlink, either of which may change errno.
    result = XmlErrnoText();
    ::close(fd);
    ::unlink(tempPath.c_str());
    return false;
  }
  if (!kestor::host::CommitTemp(fd, tempPath, path, true)) {
    result = XmlErrnoText();
    return false;
  }
  result = std::to_string(written) + " bytes";
  return true;
}

// Returns the number of bytes, or 0 for a surrogate or a value outside 0 to U+10FFFF. U+20AC falls
// in the three-byte range and gives E2 82 AC.
int EncodeUtf8(int32_t codePoint, char* buffer) {
  if (codePoint < 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
  const auto c = static_cast<uint32_t>(codePoint);
  char bytes[4];
  int count;
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    count = 1;
  } else if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    count = 2;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    count = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    count = 4;
  }
  // A null buffer only asks for the length; otherwise it needs room for up to 4 bytes.
  if (buffer != nullptr) std::memcpy(buffer, bytes, static_cast<std::size_t>(count));
  return count;
}

int32_t DecodeUtf8(const char*& text, const char* end) {
  // `text` does not move here, so a caller's loop has to test for the end itself.
  if (text >= end) return -1;
  const auto lead = static_cast<unsigned char>(*text);
  int count;
  uint32_t codePoint;
  uint32_t least;
  if (lead < 0x80) {
    ++text;
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    // `count` is the number of bytes after the lead, and `least` the smallest value that needs
    // this length. C3 A9 gives 3 << 6 | 0x29, which is U+00E9.
    count = 1, codePoint = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    count = 2, codePoint = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    count = 3, codePoint = lead & 0x07, least = 0x10000;
  } else {
    ++text;
    return -1;
  }
  const char* at = text + 1;
  for (int k = 0; k < count; ++k, ++at) {
    if (at >= end || (static_cast<unsigned char>(*at) & 0xC0) != 0x80) {
      // Steps over the lead byte alone, so the bytes after it are tried again as possible starts.
      ++text;
      return -1;
    }
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(*at) & 0x3F);
  }
  // `least` catches overlong forms: E0 80 80 decodes to 0, which is below 0x800.
  if (codePoint < least || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    ++text;
    return -1;
  }
  text = at;
  return static_cast<int32_t>(codePoint);
}

// This and the next function do the same work because the text is UTF-8 in memory as well as in
// the file; neither changes well-formed input.
std::string XmlAnsiToUtf8(std::string_view text) { return xml_document_detail::ReplaceIllFormedUtf8(text); }

std::string XmlUtf8ToAnsi(std::string_view text) { return xml_document_detail::ReplaceIllFormedUtf8(text); }

// Must be called before anything else can change errno.
std::string XmlErrnoText() {
  char buffer[256];
  // The GNU form of strerror_r may return a constant text and leave the buffer unused, so only the
  // returned pointer is read.
  const char* text = strerror_r(errno, buffer, sizeof buffer);
  std::string message = text != nullptr ? text : "";
  const std::size_t lineBreak = message.find_first_of("\r\n");
  if (lineBreak != std::string::npos) message.resize(lineBreak);
  return message;
}

}  // namespace pdcvt
