#pragma once
// The converter's own XML document: the whole document as one text and, beside it, a tree of
// element position records (eight 32-bit values each) pointing into that text. Reading scans
// the text at the recorded offsets; editing splices the text and shifts the records that
// follow. Parsing never stops: a malformed document is indexed as far as it goes, flagged as not
// well-formed and described by a message with a byte offset.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pdcvt {

struct cXmlElementPos {
  static constexpr uint32_t kStartTagMask = 0x3FFFFF;  // start-tag length in the low 22 bits
  static constexpr int kEndTagShift = 22;               // end-tag length in the top 10 bits
  static constexpr int32_t kMaxStartTag = 1 << 20;      // a start tag is shorter than 1 MiB
  static constexpr int32_t kMaxEndTag = 1023;
  static constexpr int32_t kLevelMask = 0xFFFF;
  static constexpr int32_t kFirstChild = 0x80000;
  static constexpr int32_t kNotEnded = 0x100000;
  static constexpr int32_t kBadData = 0x200000;
  static constexpr int32_t kNotWellFormed = 0x800000;

  int32_t start;
  int32_t length;
  uint32_t tagLengths;
  int32_t levelFlags;
  int32_t parent;
  int32_t firstChild;
  int32_t nextSibling;
  int32_t prevSibling;  // of a first child: the last sibling

  int32_t StartTagLength() const { return static_cast<int32_t>(tagLengths & kStartTagMask); }
  int32_t EndTagLength() const { return static_cast<int32_t>(tagLengths >> kEndTagShift); }
  void SetTagLengths(int32_t startTag, int32_t endTag) {
    tagLengths = (static_cast<uint32_t>(endTag) << kEndTagShift) | static_cast<uint32_t>(startTag);
  }
  int32_t Level() const { return levelFlags & kLevelMask; }
};
static_assert(sizeof(cXmlElementPos) == 32);

// Node kinds, also as masks for FindNode.
enum : int {
  kXmlElement = 1,
  kXmlText = 2,
  kXmlWhiteSpace = 4,
  kXmlCData = 8,
  kXmlProcessingInstruction = 16,
  kXmlComment = 32,
  kXmlDocumentType = 64,
  kXmlEndTag = 128,
  kXmlError = 0x8000,
};

class cXmlDocument {
 public:
  // The longest text a document holds: offsets stay far from the int range.
  static constexpr std::size_t kMaxTextBytes = std::size_t{1} << 30;

  cXmlDocument();
  explicit cXmlDocument(const char* text);
  ~cXmlDocument();
  cXmlDocument(const cXmlDocument&) = delete;
  cXmlDocument& operator=(const cXmlDocument&) = delete;

  bool SetDocument(const char* text);
  bool LoadFile(const std::string& path);
  bool SaveFile(const std::string& path);
  bool IsWellFormed() const;

  const std::string& GetDocument() const { return m_text; }
  // A byte count, or the parser's messages joined with ", ".
  const std::string& GetResult() const { return m_result; }

  bool FindElement(const char* name = nullptr);
  bool IntoElement();
  bool OutOfElement();
  int FindNode(int mask = 0);

  std::string GetTagName() const;
  std::string GetAttributeName(int index) const;
  std::string GetAttribute(const char* name) const;
  // The unescaped value of the attribute at that index; empty when there is none.
  std::string GetAttributeValue(int index) const;
  // False when the name cannot stand in a tag (empty, too long, or holding white space, "<",
  // ">", "/", "=" or a quote), or when the document would grow past its limits.
  bool AddElement(const char* name, const char* value = nullptr);
  bool SetAttribute(const char* name, const char* value);

  // The current place, for tests and the fuzz target.
  int GetCurrentNodeKind() const { return m_nodeKind; }
  const cXmlElementPos* CurrentElementRecord() const { return m_element != 0 ? &Record(m_element) : nullptr; }
  int32_t RecordCount() const { return m_nextFree; }
  int32_t PositionCapacity() const { return m_capacity; }
  const cXmlElementPos& Record(int32_t position) const;

  static std::string GetDeclaredEncoding(std::string_view text);
  static std::string EscapeText(std::string_view text, bool attribute);
  static std::string UnescapeText(std::string_view text);
  static std::string MakeCData(std::string_view text);
  static bool ReadFile(const std::string& path, std::string& text, std::string& result);
  static bool WriteFile(const std::string& path, const std::string& text, std::string& result);

  static constexpr int32_t kSegmentRecords = 65536;

 private:
  struct OpenElement;

  cXmlElementPos& At(int32_t position);
  void GrowPositions(int32_t size);
  int32_t NewRecord();
  void ParseDocument();
  void SetMessage(std::string message, std::string& first) const;
  void CloseNotEnded(std::vector<OpenElement>& stack);
  void LinkChild(int32_t parent, int32_t after, int32_t position);
  void FinishLevels();
  int32_t ContentStart(int32_t position) const;
  int32_t ContentEnd(int32_t position) const;
  void Splice(int32_t offset, int32_t removed, std::string_view inserted);
  void ShiftAfter(int32_t position, int32_t delta, bool withChildren);
  void Lengthen(int32_t position, int32_t delta);
  bool ElementIsEmpty(int32_t position) const;
  std::string_view ElementName(int32_t position) const;
  void SetCurrentElement(int32_t position);

  std::string m_text;
  std::string m_result;
  std::vector<std::unique_ptr<cXmlElementPos[]>> m_segments;
  int32_t m_capacity = 0;  // records held by the segments
  int32_t m_nextFree = 1;

  int32_t m_parent = 0;
  int32_t m_element = 0;
  int32_t m_child = 0;
  int m_nodeKind = 0;
  int32_t m_nodeOffset = 0;
  int32_t m_nodeLength = 0;
};

// A code point to UTF-8: the bytes written, or only their count with a null buffer (0 for a
// value that is no code point).
int EncodeUtf8(int32_t codePoint, char* buffer);
// One code point from UTF-8, advancing `text`; -1 when a continuation byte is missing (then
// `text` moves one byte).
int32_t DecodeUtf8(const char*& text, const char* end);
// Narrow text is UTF-8: valid UTF-8 stays, each ill-formed byte becomes "?".
std::string XmlAnsiToUtf8(std::string_view text);
std::string XmlUtf8ToAnsi(std::string_view text);
// The C library's text for errno, cut at its first line break.
std::string XmlErrnoText();

}  // namespace pdcvt
