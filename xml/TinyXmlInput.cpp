/*
 * Reads XML documents through TinyXML's node tree, moving a cursor over it. Text is checked for
 * size, nesting, attribute and node limits before it is parsed. The cursor is a stack of entered
 * elements, each with the namespaces it declares, already converted to canonical URIs; the read
 * methods work on its top element. Callers name things as URI, colon, local name, and these names
 * are translated to the document's prefixes through the stack. Conversions must therefore be added
 * before the elements that need them are entered, and each element entered must be ended again.
 */
#include "TinyXmlInput.h"

#include "CharTables.h"
#include "XMLSerializableObject.h"
#include "XmlClassInfo.h"
#include "XmlNamespaces.h"
#include "XmlNesting.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestor {

namespace {

using utils::kestor_ustring;

constexpr std::u16string_view kXmlNamespace = xmlns::kXmlUnits;

// Numbers as sscanf reads them with the member's format, in the "C" locale whatever the
// process locale: leading white space skipped, the longest number taken, the rest ignored.
// 8-, 16- and 32-bit members keep the low bits of what was read.
bool ScanSigned(const char* text, long long& value) {
  char* end = nullptr;
  const long long number = strtoll_l(text, &end, 10, utils::CLocale());
  // No digits were found, so value stays as it was: "12abc" gives 12, while "abc" fails.
  if (end == text) {
    return false;
  }
  value = number;
  return true;
}

bool ScanUnsigned(const char* text, unsigned long long& value) {
  char* end = nullptr;
  const unsigned long long number = strtoull_l(text, &end, 10, utils::CLocale());
  if (end == text) {
    return false;
  }
  value = number;
  return true;
}

// Character types are read as numbers too: "65" gives the value 65, not the character '6'.
template <class Integer>
bool ScanNumber(const std::string& text, Integer& value) {
  if (text.empty()) {
    return false;
  }
  if constexpr (std::is_same_v<Integer, bool>) {
    long long number = 0;
    if (!ScanSigned(text.c_str(), number)) return false;
    // Any non-zero number is true, so "2" is true; the word "true" has no digits and fails.
    value = static_cast<int>(number) != 0;
  } else if constexpr (std::is_signed_v<Integer>) {
    long long number = 0;
    if (!ScanSigned(text.c_str(), number)) return false;
    // "%d" reads 32 bits; narrower members keep their low bits.
    value = sizeof(Integer) > 4 ? static_cast<Integer>(number) : static_cast<Integer>(static_cast<int>(number));
  } else {
    unsigned long long number = 0;
    if (!ScanUnsigned(text.c_str(), number)) return false;
    // "300" read into an unsigned char keeps its low 8 bits and gives 44 (300 - 256).
    value = sizeof(Integer) > 4 ? static_cast<Integer>(number)
                                : static_cast<Integer>(static_cast<unsigned int>(number));
  }
  return true;
}

// As a non-template overload this is preferred to the integer template for float. In the "C"
// locale a comma ends the number, so "1,5" gives 1.
bool ScanNumber(const std::string& text, float& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const float number = strtof_l(text.c_str(), &end, utils::CLocale());
  if (end == text.c_str()) return false;
  value = number;
  return true;
}

bool ScanNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double number = strtod_l(text.c_str(), &end, utils::CLocale());
  if (end == text.c_str()) return false;
  value = number;
  return true;
}

// The second unescaping: "&lt;" and "&gt;" that survived TinyXML's entity decoding.
kestor_ustring Unescaped(const std::string& utf8) {
  kestor_ustring text = kestor_ustring::FromUtf8String(utf8);
  // A file holding "&amp;lt;" reaches this point as "&lt;" and ends up as "<". Only these two
  // entities get the second pass; the test skips the replacing when neither occurs.
  if (utf8.find("&lt;") != std::string::npos || utf8.find("&gt;") != std::string::npos) {
    text.Replace(u"&lt;", u"<");
    text.Replace(u"&gt;", u">");
  }
  return text;
}

// Only the length is checked, not the content: "2024-01-31" (10) and "2024-01-31T08:30:00" (19)
// pass, as does everything from 20 up, while lengths 11 to 18 fail.
bool IsDateTimeLength(const kestor_ustring& text) {
  const std::size_t length = text.size();
  return length == 10 || length == 19 || length >= 20;
}

// Bytes of multi-byte UTF-8 characters lie outside A to Z and come back unchanged, so whole names
// can be folded byte by byte.
constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Element names match without regard to ASCII case (the same outcome as comparing their UTF-16
// forms with CompareNoCase), compared here on the UTF-8 the document holds.
bool SameElementName(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (AsciiLower(left[i]) != AsciiLower(right[i])) return false;
  }
  return true;
}

bool SameElementName(const kestor_ustring& left, const kestor_ustring& right) { return left.CompareNoCase(right) == 0; }

// The last colon separates the local name, since the URI may hold colons itself: "urn:a:Item"
// splits into "urn:a" and "Item".
std::size_t NamespaceSeparator(const kestor_ustring& name) { return name.rfind(u':'); }

// Line and column (both from 1, columns in characters) of a byte offset of UTF-8 text.
std::pair<int, int> TextPosition(std::string_view text, std::size_t offset) {
  int line = 1;
  int column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return {line, column};
}

// Regular files only, opened without waiting (a pipe or a device could feed the reader without
// end) and no larger than kMaxXmlFileSize, read whole into a buffer of ours.
bool ReadXmlFile(const kestor_ustring& path, XmlTextBuffer& text) {
  if (path.empty()) {
    return false;
  }
  const int fd = ::open(path.ToUtf8().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // The open descriptor is examined, not the path, so the file that was checked is the one that
  // gets read. An empty file counts as a failure.
  struct stat status {};
  bool read = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
              static_cast<std::uint64_t>(status.st_size) <= kMaxXmlFileSize;
  if (read) {
    text = XmlTextBuffer::ForFile(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    // A single read may return fewer bytes than asked for, so reading goes on until the buffer is
    // full; an interrupted call is repeated.
    while (done < text.Capacity()) {
      const ssize_t got = ::read(fd, text.FileBytes() + done, text.Capacity() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // an error, or the file shrank meanwhile
      done += static_cast<std::size_t>(got);
    }
    // TinyXML's own loading fails unless the whole file was read.
    read = done == text.Capacity();
    text.FinishFileText(done);
  }
  ::close(fd);
  return read;
}

}  // namespace

// --- IXMLInput defaults ------------------------------------------------------------------------

bool IXMLInput::SetBinaryReader(IXMLInputBinaryReader* /*reader*/) { return false; }
// By default the context is dropped, and GetContext answers null.
void IXMLInput::SetContext(void* /*context*/) {}
void* IXMLInput::GetContext() { return nullptr; }

// --- loading -----------------------------------------------------------------------------------

tinyxml_input::~tinyxml_input() = default;

void tinyxml_input::NewDocument() {
  // The stack holds pointers into the old tree, so it is emptied before the document is replaced.
  // conversions_ and the binary reader are kept across loads.
  elements_.clear();
  refusal_.clear();
  errorLine_ = 0;
  errorColumn_ = 0;
  document_ = std::make_unique<TiXmlDocument>();
}

// Must run before Parse, because TinyXML descends into nested elements by recursion and deep input
// would use up the stack. A refusal leaves the document empty and sets refusal_, which HasError
// and GetError report. When several limits are exceeded, depth is reported first, then attributes,
// then the node count.
bool tinyxml_input::CheckNesting(const XmlTextBuffer& text, TiXmlEncoding encoding) {
  const XmlNesting scan = ScanXmlNesting(text, encoding);
  if (scan.excessAt != std::string_view::npos) {
    refusal_ = "Elements nested too deeply";
    std::tie(errorLine_, errorColumn_) = TextPosition(text.View(), scan.excessAt);
    return false;
  }
  if (scan.crowdedAt != std::string_view::npos) {
    refusal_ = "Too many attributes in one element";
    std::tie(errorLine_, errorColumn_) = TextPosition(text.View(), scan.crowdedAt);
    return false;
  }
  if (scan.overBudgetAt != std::string_view::npos) {
    refusal_ = "Too many nodes in the document";
    std::tie(errorLine_, errorColumn_) = TextPosition(text.View(), scan.overBudgetAt);
    return false;
  }
  return true;
}

void tinyxml_input::NoteErrorPosition(std::string_view /*text*/) {
  // TinyXML already counts both from 1; when it gives no position, none is reported (0, 0).
  if (document_->Error() && document_->ErrorRow() > 0) {
    errorLine_ = document_->ErrorRow();
    errorColumn_ = document_->ErrorCol();
  }
}

// False does not imply HasError: a file that cannot be read sets neither a refusal nor a parser
// error.
bool tinyxml_input::LoadFile(const ustring& path) {
  NewDocument();
  XmlTextBuffer text;
  if (!ReadXmlFile(path, text)) {
    return false;
  }
  // TinyXML detects the encoding itself, as its own file loading does.
  if (!CheckNesting(text, TIXML_DEFAULT_ENCODING)) {
    return false;
  }
  document_->Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
  NoteErrorPosition(text.View());
  return !document_->Error();
}

// The result is true even for malformed or refused text, so callers have to ask HasError. Null is
// treated as empty text.
bool tinyxml_input::LoadText(const char* utf8Text) {
  NewDocument();
  const XmlTextBuffer text(utf8Text != nullptr ? std::string_view(utf8Text) : std::string_view());
  if (CheckNesting(text, TIXML_ENCODING_UTF8)) {
    document_->Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    NoteErrorPosition(text.View());
  }
  return true;
}

bool tinyxml_input::HasError() { return !refusal_.empty() || (document_ != nullptr && document_->Error()); }

void tinyxml_input::GetError(ustring* text, int* line, int* column) {
  // All three pointers are required; if one is null, or there is no error, nothing is written.
  // Past this test an empty refusal_ means that document_ exists and holds the error.
  if (text == nullptr || line == nullptr || column == nullptr || !HasError()) {
    return;
  }
  *text = refusal_.empty() ? ustring::FromUtf8(document_->ErrorDesc()) : ustring::FromUtf8String(refusal_);
  *line = errorLine_;
  *column = errorColumn_;
}

bool tinyxml_input::SetBinaryReader(IXMLInputBinaryReader* reader) {
  // The reader is not owned and must stay alive while ReadBinary may be called. Null is accepted
  // and turns binary reading off.
  binaryReader_ = reader;
  return true;
}

// --- entering and leaving ----------------------------------------------------------------------

void tinyxml_input::Enter(TiXmlElement* element) {
  elements_.push_back({element, {}});
  // This reference stays valid because nothing is pushed onto the stack during the loop.
  auto& declarations = elements_.back().declarations;
  for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
       attribute = attribute->Next()) {
    const std::string& name = attribute->NameTStr();
    if (name.compare(0, 5, "xmlns") != 0) {
      continue;
    }
    // A plain "xmlns" declares the default namespace and is stored with an empty prefix; "xmlns:k"
    // is stored with "k", the text from index 6 on.
    ustring prefix = name.find(':') == std::string::npos ? ustring() : ustring(name.substr(6).c_str());
    ustring uri = ustring::FromUtf8String(attribute->ValueStr());
    // Unknown URIs are remembered without a conversion, so conversions added later leave them.
    const auto [conversion, added] = conversions_.try_emplace(uri);
    // The scope stores the canonical URI, so callers can ask for it whichever older form the
    // document declares. An empty conversion marks a URI without one, which is kept as written.
    if (!added && !conversion->second.empty()) {
      uri = conversion->second;
    }
    declarations.emplace_back(std::move(prefix), std::move(uri));
  }
}

// Drops the element's namespace declarations along with it. The stack must not be empty, which the
// callers make sure of.
void tinyxml_input::Leave() { elements_.pop_back(); }

// On success the child stays entered and the caller must end it; on failure the stack is as
// before. The search starts at the first child each time, so the order of differently named
// children does not matter, but a repeated name finds its first occurrence.
bool tinyxml_input::FindChildElement(const ustring& name) {
  if (document_ == nullptr) {
    return false;
  }
  TiXmlNode* parent = Current();
  if (parent == nullptr) {
    // With no element entered the document is the parent, so the first search finds the root
    // element.
    parent = document_.get();
  }
  // Translated with the declarations in scope at the parent: under xmlns:k="urn:a", "urn:a:Item"
  // becomes "k:Item".
  const std::string documentForm = QualifyName(name).ToUtf8();
  for (TiXmlElement* child = parent->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
    if (SameElementName(child->ValueStr(), documentForm)) {
      Enter(child);
      return true;
    }
    // Declarations on the child itself may give its name the namespace asked for.
    Enter(child);
    // For a child <p:Item xmlns:p="urn:a"> the first comparison fails, as p is unknown to the
    // parent. Once the child is entered, "p:Item" resolves to "urn:a:Item" and matches.
    if (SameElementName(ResolveName(ustring::FromUtf8String(child->ValueStr())), name)) {
      return true;
    }
    Leave();
  }
  return false;
}

TiXmlElement* tinyxml_input::FirstChildElementNode() {
  if (document_ == nullptr) {
    return nullptr;
  }
  TiXmlNode* parent = Current();
  TiXmlElement* child = parent != nullptr ? parent->FirstChildElement() : document_->FirstChildElement();
  if (child != nullptr) {
    Enter(child);
  }
  return child;
}

bool tinyxml_input::FirstChildElement() { return FirstChildElementNode() != nullptr; }

// Ends whatever element is on top, so calls must balance the successful searches; with an empty
// stack it does nothing.
void tinyxml_input::EndElement(const ustring& /*name*/) {
  // The name is not checked against the element.
  if (!elements_.empty()) {
    Leave();
  }
}

// Swaps the top element for its sibling, so the depth stays the same and a loop over siblings
// needs one EndElement after it. When there is no sibling, the last element stays entered.
bool tinyxml_input::NextSiblingElement() {
  TiXmlElement* current = Current();
  TiXmlElement* sibling = current != nullptr ? current->NextSiblingElement() : nullptr;
  if (sibling == nullptr) {
    return false;
  }
  // The old element goes first, because its declarations do not apply to its sibling.
  Leave();
  Enter(sibling);
  return true;
}

bool tinyxml_input::FindNextSiblingElement(const ustring& name) {
  TiXmlElement* current = Current();
  if (current == nullptr) {
    return false;
  }
  // Translated once, while the current element and its declarations are still on the stack.
  const std::string documentForm = QualifyName(name).ToUtf8();
  for (TiXmlElement* sibling = current->NextSiblingElement(); sibling != nullptr;
       sibling = sibling->NextSiblingElement()) {
    if (SameElementName(sibling->ValueStr(), documentForm)) {
      Leave();
      Enter(sibling);
      return true;
    }
  }
  return false;
}

// --- names -------------------------------------------------------------------------------------

kestor_ustring tinyxml_input::PrefixForNamespace(const ustring& uri) {
  // Innermost scope first, so a nearer declaration is preferred. An empty result means that the
  // URI is the default namespace.
  for (auto scope = elements_.rbegin(); scope != elements_.rend(); ++scope) {
    for (auto declaration = scope->declarations.rbegin(); declaration != scope->declarations.rend(); ++declaration) {
      if (declaration->second == uri) {
        return declaration->first;
      }
    }
  }
  // The xml prefix is built into XML and needs no declaration. Any other unknown URI comes back
  // unchanged, which also lets callers pass a name that already carries the document's prefix.
  return std::u16string_view(uri).find(kXmlNamespace) != std::u16string_view::npos ? ustring("xml") : uri;
}

kestor_ustring tinyxml_input::NamespaceForPrefix(const ustring& prefix) {
  for (auto scope = elements_.rbegin(); scope != elements_.rend(); ++scope) {
    for (auto declaration = scope->declarations.rbegin(); declaration != scope->declarations.rend(); ++declaration) {
      if (declaration->first == prefix) {
        return declaration->second;
      }
    }
  }
  // An undeclared prefix stands for itself. For the empty prefix this gives an empty string, which
  // ResolveName takes as no default namespace.
  return prefix.Find(u"xml") >= 0 ? ustring(std::u16string(kXmlNamespace)) : prefix;
}

kestor_ustring tinyxml_input::QualifyName(const ustring& name) {
  const std::size_t colon = NamespaceSeparator(name);
  if (colon == ustring::npos) {
    // A name without a namespace is looked up as it is, even where a default namespace is in
    // force.
    return name;
  }
  const ustring prefix = PrefixForNamespace(name.Substring(0, colon));
  // With "urn:a" as the default namespace "urn:a:Item" becomes "Item", without the colon;
  // otherwise the colon is kept as part of the second piece.
  return prefix.empty() ? name.Substring(colon + 1) : prefix + name.Substring(colon);
}

kestor_ustring tinyxml_input::ResolveName(const ustring& documentName) {
  const std::size_t colon = NamespaceSeparator(documentName);
  if (colon == ustring::npos) {
    const ustring defaultUri = NamespaceForPrefix(ustring());
    return defaultUri.empty() ? documentName : defaultUri + u":" + documentName;
  }
  return NamespaceForPrefix(documentName.Substring(0, colon)) + documentName.Substring(colon);
}

bool tinyxml_input::GetElementName(ustring& name, bool resolve) {
  const TiXmlElement* current = Current();
  if (current == nullptr) {
    return false;
  }
  name = ustring::FromUtf8String(current->ValueStr());
  // Unresolved, the name has the document's own prefix; resolved, it has the canonical URI and can
  // be compared with the names callers use.
  if (resolve) {
    name = ResolveName(name);
  }
  return true;
}

bool tinyxml_input::GetElementName(ustring& name) { return GetElementName(name, true); }

// --- text --------------------------------------------------------------------------------------

bool tinyxml_input::CurrentText(std::string& text, bool& cdata) const {
  const TiXmlElement* current = Current();
  if (current == nullptr) {
    return false;
  }
  text.clear();
  cdata = false;
  // Only direct text children are joined, so a comment inside the text does not cut it off:
  // "ab<!--x-->cd" gives "abcd". An element without text succeeds with an empty string. One CDATA
  // piece sets the flag for the whole text.
  for (const TiXmlNode* node = current->FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (const TiXmlText* piece = node->ToText()) {
      text += piece->ValueStr();
      cdata = cdata || piece->CDATA();
    }
  }
  return true;
}

bool tinyxml_input::ChildText(const ustring& name, std::string& text, bool& cdata) {
  if (!FindChildElement(name)) {
    return false;
  }
  // Cannot fail here, as the child has just been entered. The text is copied out before the child
  // is ended, so the cursor is back at the parent on return.
  CurrentText(text, cdata);
  EndElement(name);
  return true;
}

// Leaves out the second unescaping and hands over the CDATA flag, so the caller can decide about
// it.
bool tinyxml_input::ReadRawText(ustring& text, bool& cdata) {
  std::string utf8;
  if (!CurrentText(utf8, cdata)) {
    return false;
  }
  text = ustring::FromUtf8String(utf8);
  return true;
}

bool tinyxml_input::ReadRawElement(const ustring& name, ustring& text, bool& cdata) {
  std::string utf8;
  if (!ChildText(name, utf8, cdata)) {
    return false;
  }
  text = ustring::FromUtf8String(utf8);
  return true;
}

bool tinyxml_input::ReadText(ustring& value) {
  std::string text;
  bool cdata = false;
  if (!CurrentText(text, cdata)) {
    return false;
  }
  // CDATA content is literal, so a "&lt;" in it must stay as it is.
  value = cdata ? ustring::FromUtf8String(text) : Unescaped(text);
  return true;
}

bool tinyxml_input::ReadText(std::u16string& value) {
  ustring text;
  if (!ReadText(text)) {
    return false;
  }
  value = std::move(text);
  return true;
}

bool tinyxml_input::ReadDateTimeText(ustring& value) {
  std::string text;
  bool cdata = false;
  if (!CurrentText(text, cdata)) {
    return false;
  }
  ustring converted = ustring::FromUtf8String(text);
  // Checked before value is assigned, so a text of the wrong length leaves the caller's value
  // alone.
  if (!IsDateTimeLength(converted)) {
    return false;
  }
  value = std::move(converted);
  return true;
}

// ScanNumber writes only on success, so a default set beforehand survives missing or non-numeric
// text.
#define KESTOR_READ_TEXT_NUMBER(Type)                   \
  bool tinyxml_input::ReadText(Type& value) {           \
    std::string text;                                   \
    bool cdata = false;                                 \
    return CurrentText(text, cdata) && ScanNumber(text, value); \
  }
KESTOR_READ_TEXT_NUMBER(bool)
KESTOR_READ_TEXT_NUMBER(long long)
KESTOR_READ_TEXT_NUMBER(unsigned char)
KESTOR_READ_TEXT_NUMBER(unsigned long long)
KESTOR_READ_TEXT_NUMBER(unsigned int)
KESTOR_READ_TEXT_NUMBER(int)
KESTOR_READ_TEXT_NUMBER(char)
KESTOR_READ_TEXT_NUMBER(unsigned short)
KESTOR_READ_TEXT_NUMBER(short)
KESTOR_READ_TEXT_NUMBER(float)
KESTOR_READ_TEXT_NUMBER(double)
#undef KESTOR_READ_TEXT_NUMBER

// --- attributes --------------------------------------------------------------------------------

const char* tinyxml_input::FindAttribute(const ustring& name) {
  const TiXmlElement* current = Current();
  if (current == nullptr) {
    return nullptr;
  }
  // Unlike element names, attribute names are matched with case by TinyXML. The returned text
  // belongs to the node tree and is valid only as long as the document.
  const std::string documentName = QualifyName(name).ToUtf8();
  return current->Attribute(documentName.c_str());
}

bool tinyxml_input::ReadAttribute(const ustring& name, ustring& value) {
  // Cleared first, so a missing attribute leaves an empty string, whereas the numeric overloads
  // keep the old value.
  value.clear();
  const char* text = FindAttribute(name);
  if (text == nullptr) {
    return false;
  }
  value = Unescaped(text);
  return true;
}

bool tinyxml_input::ReadAttribute(const ustring& name, std::u16string& value) {
  value.clear();
  ustring text;
  if (!ReadAttribute(name, text)) {
    return false;
  }
  value = std::move(text);
  return true;
}

bool tinyxml_input::ReadDateTimeAttribute(const ustring& name, ustring& value) {
  const char* text = FindAttribute(name);
  if (text == nullptr) {
    return false;
  }
  ustring converted = ustring::FromUtf8(text);
  if (!IsDateTimeLength(converted)) {
    return false;
  }
  value = std::move(converted);
  return true;
}

bool tinyxml_input::ReadIdAttribute(const ustring& name, unsigned int& id) {
  const char* text = FindAttribute(name);
  // "id12" gives 12, while "12" and "ID12" fail. Testing the first character before the second
  // keeps an empty value from being read past its end; "id" alone fails in ScanNumber.
  if (text == nullptr || text[0] != 'i' || text[1] != 'd') {
    return false;
  }
  return ScanNumber(std::string(text + 2), id);
}

#define KESTOR_READ_ATTRIBUTE_NUMBER(Type)                            \
  bool tinyxml_input::ReadAttribute(const ustring& name, Type& value) { \
    const char* text = FindAttribute(name);                           \
    return text != nullptr && ScanNumber(std::string(text), value);   \
  }
KESTOR_READ_ATTRIBUTE_NUMBER(bool)
KESTOR_READ_ATTRIBUTE_NUMBER(unsigned char)
KESTOR_READ_ATTRIBUTE_NUMBER(unsigned long long)
KESTOR_READ_ATTRIBUTE_NUMBER(unsigned int)
KESTOR_READ_ATTRIBUTE_NUMBER(long long)
KESTOR_READ_ATTRIBUTE_NUMBER(char)
KESTOR_READ_ATTRIBUTE_NUMBER(unsigned short)
KESTOR_READ_ATTRIBUTE_NUMBER(short)
KESTOR_READ_ATTRIBUTE_NUMBER(int)
KESTOR_READ_ATTRIBUTE_NUMBER(float)
KESTOR_READ_ATTRIBUTE_NUMBER(double)
#undef KESTOR_READ_ATTRIBUTE_NUMBER

// --- child elements ----------------------------------------------------------------------------

bool tinyxml_input::ReadElement(const ustring& name, ustring& value) {
  // A missing element leaves an empty string here too, which ReadByteList relies on.
  value.clear();
  std::string text;
  bool cdata = false;
  if (!ChildText(name, text, cdata)) {
    return false;
  }
  value = cdata ? ustring::FromUtf8String(text) : Unescaped(text);
  return true;
}

bool tinyxml_input::ReadElement(const ustring& name, std::u16string& value) {
  value.clear();
  ustring text;
  if (!ReadElement(name, text)) {
    return false;
  }
  value = std::move(text);
  return true;
}

bool tinyxml_input::ReadDateTimeElement(const ustring& name, ustring& value) {
  std::string text;
  bool cdata = false;
  if (!ChildText(name, text, cdata)) {
    return false;
  }
  ustring converted = ustring::FromUtf8String(text);
  if (!IsDateTimeLength(converted)) {
    return false;
  }
  value = std::move(converted);
  return true;
}

#define KESTOR_READ_ELEMENT_NUMBER(Type)                              \
  bool tinyxml_input::ReadElement(const ustring& name, Type& value) { \
    std::string text;                                                 \
    bool cdata = false;                                               \
    return ChildText(name, text, cdata) && ScanNumber(text, value);   \
  }
KESTOR_READ_ELEMENT_NUMBER(bool)
KESTOR_READ_ELEMENT_NUMBER(long long)
KESTOR_READ_ELEMENT_NUMBER(unsigned char)
KESTOR_READ_ELEMENT_NUMBER(unsigned long long)
KESTOR_READ_ELEMENT_NUMBER(unsigned int)
KESTOR_READ_ELEMENT_NUMBER(char)
KESTOR_READ_ELEMENT_NUMBER(unsigned short)
KESTOR_READ_ELEMENT_NUMBER(short)
KESTOR_READ_ELEMENT_NUMBER(int)
KESTOR_READ_ELEMENT_NUMBER(float)
KESTOR_READ_ELEMENT_NUMBER(double)
#undef KESTOR_READ_ELEMENT_NUMBER

bool tinyxml_input::ReadByteList(const ustring& name, std::vector<unsigned char>& bytes) {
  ustring text;
  // The result is not needed: a missing element gives empty text, so the method returns true and
  // adds nothing. Bytes are appended to what the vector already holds.
  ReadElement(name, text);
  const std::string utf8 = text.ToUtf8();
  std::size_t start = 0;
  while (start < utf8.size()) {
    std::size_t comma = utf8.find(',', start);
    if (comma == std::string::npos) {
      comma = utf8.size();
    }
    const std::size_t length = comma - start;
    // An item may have four characters, so " 255" passes. A longer one stops the reading, and the
    // bytes before it stay in the vector.
    if (length > 4) {
      return false;
    }
    // Starts at 0 for items without a number: "1,,3" gives 1, 0, 3. A trailing comma adds no item,
    // because the loop ends at the end of the text.
    unsigned int number = 0;
    ScanNumber(utf8.substr(start, length), number);
    bytes.push_back(static_cast<unsigned char>(number));
    start = comma + 1;
  }
  return true;
}

// --- objects and images ------------------------------------------------------------------------

bool tinyxml_input::ReadObject(IXMLSerializableObject** object, const XmlClassInfo* record) {
  if (record == nullptr || object == nullptr) {
    return false;
  }
  const ustring name(record->key.c_str());
  if (!FindChildElement(name)) {
    return false;
  }
  *object = record->CreateObject();
  // The created object stays in *object even when its Read fails, so the caller has to deal with
  // it in both cases. Read must leave the stack as it found it, since just one element is ended
  // below.
  const bool read = *object != nullptr && (*object)->Read(*this);
  EndElement(name);
  return read;
}

bool tinyxml_input::ReadObject(IXMLSerializableObject* object, const ustring& name) {
  if (object == nullptr) {
    return false;
  }
  // An empty name stands for the object's own key, which is how the overload without a name calls
  // this.
  const ustring elementName = name.empty() ? ustring(object->GetXmlName().key.c_str()) : name;
  if (!FindChildElement(elementName)) {
    return false;
  }
  const bool read = object->Read(*this);
  EndElement(elementName);
  return read;
}

bool tinyxml_input::ReadObject(IXMLSerializableObject* object) { return ReadObject(object, ustring()); }

// Takes the first child element whatever its name and picks the class from that name. With an
// unknown class it returns false and leaves *object untouched.
bool tinyxml_input::ReadObject(IXMLSerializableObject** object) {
  if (!FirstChildElement()) {
    return false;
  }
  bool read = false;
  ustring name;
  // Resolved, so the class is found by canonical URI and local name whatever prefix the document
  // uses.
  GetElementName(name, true);
  const XmlClassInfo* record = FindXmlClass(name.ToUtf8().c_str());
  if (record != nullptr && object != nullptr) {
    IXMLSerializableObject* created = record->CreateObject();
    if (created != nullptr) {
      *object = created;
      // A substitute counts as already read, so Read is not called on it; it takes the place of
      // the created object, which is deleted.
      if (IXMLSerializableObject* substitute = created->ReadSubstitute(*this)) {
        delete created;
        *object = substitute;
        read = true;
      } else {
        read = created->Read(*this);
      }
    }
  }
  EndElement(ustring());
  return read;
}

CDib* tinyxml_input::ReadBinary(int id, const ustring& path) {
  return binaryReader_ != nullptr ? binaryReader_->ReadBinary(id, path) : nullptr;
}

void tinyxml_input::AddNamespaceConversions(const NamespaceConversionTable& conversions) {
  // insert keeps entries that exist, so the first conversion given for a URI wins, unlike in
  // AssignNamespaceConversions. Elements already entered keep the URIs they stored.
  conversions_.insert(conversions.begin(), conversions.end());
}

// --- factories ---------------------------------------------------------------------------------

IXMLInput* CreateXMLInput(const kestor_ustring& path) {
  // A static TinyXML setting that acts during parsing, so it has to be set before loading;
  // otherwise runs of white space in text would be collapsed.
  TiXmlBase::SetCondenseWhiteSpace(false);
  auto input = std::make_unique<tinyxml_input>();
  // On failure the reader is destroyed together with its error details, and the caller gets just
  // null.
  return input->LoadFile(path) ? input.release() : nullptr;
}

IXMLInput* CreateXMLInputFromText(const char* utf8Text) {
  TiXmlBase::SetCondenseWhiteSpace(false);
  auto* input = new tinyxml_input();
  // The result is ignored, since the reader is returned even for malformed text and the caller can
  // ask it for the error.
  input->LoadText(utf8Text);
  return input;
}

// Null is accepted; the caller's pointer is cleared so that it does not dangle.
void ReleaseXMLInput(IXMLInput*& input) {
  delete input;
  input = nullptr;
}

}  // namespace kestor
