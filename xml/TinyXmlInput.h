#pragma once
// The XML reader over a whole document loaded with TinyXML, walked element by element.

#include "XMLInput.h"
#include "XmlTextBuffer.h"

#include <tinyxml.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestor {

// The largest XML file a reader loads; TinyXML's document takes many times the file's size.
inline constexpr std::uint64_t kMaxXmlFileSize = std::uint64_t{256} << 20;

class tinyxml_input : public IXMLInput, public IXMLError {
 public:
  tinyxml_input() = default;
  tinyxml_input(const tinyxml_input&) = delete;
  tinyxml_input& operator=(const tinyxml_input&) = delete;
  ~tinyxml_input() override;

  // A new document from the file (TinyXML detects the encoding); false when it cannot be
  // opened, is no regular file, is larger than kMaxXmlFileSize or does not parse.
  bool LoadFile(const ustring& path);
  // A new document parsed from the UTF-8 text; parse errors are kept for IXMLError.
  bool LoadText(const char* utf8Text);

  bool HasError() override;
  void GetError(ustring* text, int* line, int* column) override;

  bool SetBinaryReader(IXMLInputBinaryReader* reader) override;
  void SetContext(void* context) override { context_ = context; }
  void* GetContext() override { return context_; }

  bool GetElementName(ustring& name, bool resolve) override;
  bool GetElementName(ustring& name) override;
  ustring QualifyName(const ustring& name) override;
  ustring ResolveName(const ustring& documentName) override;
  ustring PrefixForNamespace(const ustring& uri) override;
  ustring NamespaceForPrefix(const ustring& prefix) override;

  bool ReadText(ustring& value) override;
  bool ReadText(bool& value) override;
  bool ReadText(long long& value) override;
  bool ReadText(unsigned char& value) override;
  bool ReadText(unsigned long long& value) override;
  bool ReadText(unsigned int& value) override;
  bool ReadText(int& value) override;
  bool ReadText(char& value) override;
  bool ReadText(unsigned short& value) override;
  bool ReadText(short& value) override;
  bool ReadText(float& value) override;
  bool ReadText(double& value) override;
  bool ReadText(std::u16string& value) override;
  bool ReadDateTimeText(ustring& value) override;

  bool FindChildElement(const ustring& name) override;
  bool FirstChildElement() override;
  void EndElement(const ustring& name) override;
  bool NextSiblingElement() override;
  bool FindNextSiblingElement(const ustring& name) override;

  bool ReadAttribute(const ustring& name, bool& value) override;
  bool ReadAttribute(const ustring& name, unsigned char& value) override;
  bool ReadAttribute(const ustring& name, unsigned long long& value) override;
  bool ReadAttribute(const ustring& name, unsigned int& value) override;
  bool ReadAttribute(const ustring& name, long long& value) override;
  bool ReadAttribute(const ustring& name, char& value) override;
  bool ReadAttribute(const ustring& name, unsigned short& value) override;
  bool ReadAttribute(const ustring& name, short& value) override;
  bool ReadAttribute(const ustring& name, int& value) override;
  bool ReadAttribute(const ustring& name, float& value) override;
  bool ReadAttribute(const ustring& name, double& value) override;
  bool ReadAttribute(const ustring& name, ustring& value) override;
  bool ReadAttribute(const ustring& name, std::u16string& value) override;
  bool ReadDateTimeAttribute(const ustring& name, ustring& value) override;
  bool ReadIdAttribute(const ustring& name, unsigned int& id) override;
  bool ReadByteList(const ustring& name, std::vector<unsigned char>& bytes) override;

  bool ReadElement(const ustring& name, bool& value) override;
  bool ReadElement(const ustring& name, long long& value) override;
  bool ReadElement(const ustring& name, unsigned char& value) override;
  bool ReadElement(const ustring& name, unsigned long long& value) override;
  bool ReadElement(const ustring& name, unsigned int& value) override;
  bool ReadElement(const ustring& name, char& value) override;
  bool ReadElement(const ustring& name, unsigned short& value) override;
  bool ReadElement(const ustring& name, short& value) override;
  bool ReadElement(const ustring& name, int& value) override;
  bool ReadElement(const ustring& name, float& value) override;
  bool ReadElement(const ustring& name, double& value) override;
  bool ReadElement(const ustring& name, ustring& value) override;
  bool ReadElement(const ustring& name, std::u16string& value) override;
  bool ReadDateTimeElement(const ustring& name, ustring& value) override;

  bool ReadObject(IXMLSerializableObject** object, const XmlClassInfo* record) override;
  bool ReadObject(IXMLSerializableObject* object, const ustring& name) override;
  bool ReadObject(IXMLSerializableObject* object) override;
  bool ReadObject(IXMLSerializableObject** object) override;
  CDib* ReadBinary(int id, const ustring& path) override;
  void AddNamespaceConversions(const NamespaceConversionTable& conversions) override;

  void SetUserData(void* data) override { userData_ = data; }
  void* GetUserData() override { return userData_; }
  void SetUserText(const ustring& text) override { userText_ = text; }
  ustring GetUserText() override { return userText_; }

  // FirstChildElement giving the entered element, or null.
  TiXmlElement* FirstChildElementNode();
  // The current element's text, and a named child's, as stored: no "&lt;"/"&gt;" replacement.
  // `cdata` tells whether any piece was a CDATA section.
  bool ReadRawText(ustring& text, bool& cdata);
  bool ReadRawElement(const ustring& name, ustring& text, bool& cdata);

 private:
  struct EnteredElement {
    TiXmlElement* element;
    // The element's declarations in document order: prefix and (converted) URI.
    std::vector<std::pair<ustring, ustring>> declarations;
  };

  void Enter(TiXmlElement* element);
  void Leave();
  TiXmlElement* Current() const { return elements_.empty() ? nullptr : elements_.back().element; }
  // The current element's text (UTF-8), or false without an element.
  bool CurrentText(std::string& text, bool& cdata) const;
  // The named child's text (UTF-8); the child is entered and left again.
  bool ChildText(const ustring& name, std::string& text, bool& cdata);
  const char* FindAttribute(const ustring& name);
  void NewDocument();
  bool CheckNesting(const XmlTextBuffer& text, TiXmlEncoding encoding);
  void NoteErrorPosition(std::string_view text);

  std::unique_ptr<TiXmlDocument> document_;
  std::vector<EnteredElement> elements_;  // outermost first
  NamespaceConversionTable conversions_;
  void* userData_ = nullptr;
  ustring userText_;
  IXMLInputBinaryReader* binaryReader_ = nullptr;
  void* context_ = nullptr;
  // A document refused before TinyXML saw it (nested too deeply, or an element with too many
  // attributes).
  std::string refusal_;
  int errorLine_ = 0;
  int errorColumn_ = 0;
};

}  // namespace kestor
