#pragma once
// The one interface through which the library reads XML. Callers name elements and attributes by
// qualified names (namespace URI ":" local name); the reader resolves the document's prefixes
// through the declarations in scope, translating older namespace URIs on the way. Element names
// match without regard to ASCII case, attribute names exactly.
//
// A Windows "long" is 32 bits: those overloads are the int / unsigned int ones here.

#include "KestorNamespaceConversionMap.h"
#include "UString.h"

#include <string>
#include <vector>

class CDib;  // the model image; only passed through to the binary hooks

namespace kestor {

class IXMLSerializableObject;
struct XmlClassInfo;

// Loads (or finds loaded) the image a document refers to by id and path; null when it cannot.
class IXMLInputBinaryReader {
 public:
  virtual CDib* ReadBinary(int id, const utils::kestor_ustring& path) = 0;

 protected:
  ~IXMLInputBinaryReader() = default;
};

// Why a document failed to parse.
class IXMLError {
 public:
  virtual ~IXMLError() = default;
  virtual bool HasError() = 0;
  // The description and its line and column (from 1); nothing unless all three are given.
  virtual void GetError(utils::kestor_ustring* text, int* line, int* column) = 0;
};

// Reads return true when the value was read and leave it untouched otherwise, except that text
// outputs of ReadAttribute and ReadElement are emptied first.
class IXMLInput {
 public:
  using ustring = utils::kestor_ustring;

  virtual ~IXMLInput() = default;
  virtual bool SetBinaryReader(IXMLInputBinaryReader* reader);
  virtual void SetContext(void* context);
  virtual void* GetContext();

  // The current element's name as written, or resolved to its qualified form.
  virtual bool GetElementName(ustring& name, bool resolve) = 0;
  virtual bool GetElementName(ustring& name) = 0;
  // Qualified name to the form the document uses (unchanged when no prefix is in scope).
  virtual ustring QualifyName(const ustring& name) = 0;
  // Document form to qualified name (unchanged for an undeclared prefix).
  virtual ustring ResolveName(const ustring& documentName) = 0;
  virtual ustring PrefixForNamespace(const ustring& uri) = 0;
  virtual ustring NamespaceForPrefix(const ustring& prefix) = 0;

  // The current element's text; numbers fail on an empty text.
  virtual bool ReadText(ustring& value) = 0;
  virtual bool ReadText(bool& value) = 0;
  virtual bool ReadText(long long& value) = 0;
  virtual bool ReadText(unsigned char& value) = 0;
  virtual bool ReadText(unsigned long long& value) = 0;
  virtual bool ReadText(unsigned int& value) = 0;
  virtual bool ReadText(int& value) = 0;
  virtual bool ReadText(char& value) = 0;
  virtual bool ReadText(unsigned short& value) = 0;
  virtual bool ReadText(short& value) = 0;
  virtual bool ReadText(float& value) = 0;
  virtual bool ReadText(double& value) = 0;
  virtual bool ReadText(std::u16string& value) = 0;
  // Accepted by its length alone: 10, 19 or at least 20 units.
  virtual bool ReadDateTimeText(ustring& value) = 0;

  // Enters the child of the current element (the root at the top level) with that name.
  virtual bool FindChildElement(const ustring& name) = 0;
  virtual bool FirstChildElement() = 0;
  // Leaves the current element; the name is not checked.
  virtual void EndElement(const ustring& name) = 0;
  virtual bool NextSiblingElement() = 0;
  virtual bool FindNextSiblingElement(const ustring& name) = 0;

  virtual bool ReadAttribute(const ustring& name, bool& value) = 0;
  virtual bool ReadAttribute(const ustring& name, unsigned char& value) = 0;
  virtual bool ReadAttribute(const ustring& name, unsigned long long& value) = 0;
  virtual bool ReadAttribute(const ustring& name, unsigned int& value) = 0;
  virtual bool ReadAttribute(const ustring& name, long long& value) = 0;
  virtual bool ReadAttribute(const ustring& name, char& value) = 0;
  virtual bool ReadAttribute(const ustring& name, unsigned short& value) = 0;
  virtual bool ReadAttribute(const ustring& name, short& value) = 0;
  virtual bool ReadAttribute(const ustring& name, int& value) = 0;
  virtual bool ReadAttribute(const ustring& name, float& value) = 0;
  virtual bool ReadAttribute(const ustring& name, double& value) = 0;
  virtual bool ReadAttribute(const ustring& name, ustring& value) = 0;
  virtual bool ReadAttribute(const ustring& name, std::u16string& value) = 0;
  virtual bool ReadDateTimeAttribute(const ustring& name, ustring& value) = 0;
  // A value "id" followed by the number.
  virtual bool ReadIdAttribute(const ustring& name, unsigned int& id) = 0;
  // Appends the bytes of a child's text "1,2,255"; false at a piece of more than 4 characters.
  virtual bool ReadByteList(const ustring& name, std::vector<unsigned char>& bytes) = 0;

  // The text of the named child of the current element.
  virtual bool ReadElement(const ustring& name, bool& value) = 0;
  virtual bool ReadElement(const ustring& name, long long& value) = 0;
  virtual bool ReadElement(const ustring& name, unsigned char& value) = 0;
  virtual bool ReadElement(const ustring& name, unsigned long long& value) = 0;
  virtual bool ReadElement(const ustring& name, unsigned int& value) = 0;
  virtual bool ReadElement(const ustring& name, char& value) = 0;
  virtual bool ReadElement(const ustring& name, unsigned short& value) = 0;
  virtual bool ReadElement(const ustring& name, short& value) = 0;
  virtual bool ReadElement(const ustring& name, int& value) = 0;
  virtual bool ReadElement(const ustring& name, float& value) = 0;
  virtual bool ReadElement(const ustring& name, double& value) = 0;
  virtual bool ReadElement(const ustring& name, ustring& value) = 0;
  virtual bool ReadElement(const ustring& name, std::u16string& value) = 0;
  virtual bool ReadDateTimeElement(const ustring& name, ustring& value) = 0;

  // A new object of the record's class read from the child named by its key; *object belongs
  // to the caller once set, even when reading fails.
  virtual bool ReadObject(IXMLSerializableObject** object, const XmlClassInfo* record) = 0;
  // The given object read from the child `name` (its class's element name when empty).
  virtual bool ReadObject(IXMLSerializableObject* object, const ustring& name) = 0;
  virtual bool ReadObject(IXMLSerializableObject* object) = 0;
  // A new object of the registered class that the first child names.
  virtual bool ReadObject(IXMLSerializableObject** object) = 0;
  // Through the installed binary reader; null without one.
  virtual CDib* ReadBinary(int id, const ustring& path) = 0;
  // Adds the pairs whose old URI is not held yet; applies to elements entered afterwards.
  virtual void AddNamespaceConversions(const NamespaceConversionTable& conversions) = 0;

  virtual void SetUserData(void* data) = 0;
  virtual void* GetUserData() = 0;
  virtual void SetUserText(const ustring& text) = 0;
  virtual ustring GetUserText() = 0;
};

// A reader over the file, or null when it cannot be opened or parsed. Turns TinyXML's
// white-space condensing off for the process.
IXMLInput* CreateXMLInput(const utils::kestor_ustring& path);
// A reader over NUL-terminated UTF-8 text; never null: the reader is also an IXMLError
// (dynamic_cast) that tells why the text did not parse.
IXMLInput* CreateXMLInputFromText(const char* utf8Text);
// Deletes the reader and nulls the pointer.
void ReleaseXMLInput(IXMLInput*& input);

}  // namespace kestor
