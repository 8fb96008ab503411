#pragma once
// The one interface through which the library writes XML. Every element and attribute name is
// a qualified name: namespace URI ":" local name, split at the last colon (a name without a colon
// has no namespace). The writer chooses and declares the prefixes.
//
// A Windows "long" is 32 bits: those overloads are the int / unsigned int ones here. 64-bit values
// take the long long ones.

#include "UString.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class CDib;  // the model image; only passed through to the binary hooks

namespace kestor {

class IXMLSerializableObject;

// Stores an image as a part of its own and tells the id and path the XML refers to it by.
class IXMLOutputBinaryWriter {
 public:
  virtual bool WriteBinary(const utils::kestor_ustring& hint, CDib* image, int* id, utils::kestor_ustring* path) = 0;

 protected:
  ~IXMLOutputBinaryWriter() = default;
};

class IXMLOutput {
 public:
  using ustring = utils::kestor_ustring;

  // Prints the document to its target (unless Finish did) and frees it.
  virtual ~IXMLOutput() = default;
  // Indented output with these texts; without it a stream gets compact output.
  virtual void SetFormatting(const ustring& indent, const ustring& lineBreak);
  virtual bool SetBinaryWriter(IXMLOutputBinaryWriter* writer);
  virtual void SetContext(void* context);
  virtual void* GetContext();

  // Opens a child of the current element and makes it current; a non-empty value is its first text.
  virtual bool BeginElement(const ustring& name, bool value) = 0;
  virtual bool BeginElement(const ustring& name, unsigned long long value) = 0;
  virtual bool BeginElement(const ustring& name, long long value) = 0;
  virtual bool BeginElement(const ustring& name, unsigned int value) = 0;
  virtual bool BeginElement(const ustring& name, int value) = 0;
  virtual bool BeginElement(const ustring& name, float value) = 0;
  virtual bool BeginElement(const ustring& name, double value) = 0;
  // False for a null pointer.
  virtual bool BeginElement(const ustring& name, const char* utf8Value) = 0;
  virtual bool BeginElement(const ustring& name, const ustring& value) = 0;
  virtual bool BeginElement(const ustring& name) = 0;
  virtual void EndElement(const ustring& name) = 0;

  virtual void WriteAttribute(const ustring& name, bool value) = 0;
  virtual void WriteAttribute(const ustring& name, unsigned char value) = 0;
  virtual void WriteAttribute(const ustring& name, unsigned long long value) = 0;
  virtual void WriteAttribute(const ustring& name, unsigned int value) = 0;
  virtual void WriteAttribute(const ustring& name, long long value) = 0;
  // A null pointer writes nothing.
  virtual void WriteAttribute(const ustring& name, const char* utf8Value) = 0;
  virtual void WriteAttribute(const ustring& name, char value) = 0;
  virtual void WriteAttribute(const ustring& name, unsigned short value) = 0;
  virtual void WriteAttribute(const ustring& name, short value) = 0;
  virtual void WriteAttribute(const ustring& name, int value) = 0;
  virtual void WriteAttribute(const ustring& name, float value) = 0;
  virtual void WriteAttribute(const ustring& name, double value) = 0;
  virtual void WriteAttribute(const ustring& name, const ustring& value) = 0;
  virtual void WriteAttribute(const ustring& name, const std::u16string& value) = 0;
  // The value "id" followed by the number.
  virtual void WriteIdAttribute(const ustring& name, unsigned int id) = 0;
  // Declares the prefix for the URI on the current element; returns the prefix (empty, and
  // nothing declared, for an empty URI).
  virtual ustring DeclareNamespace(const ustring& uri, const ustring& prefix) = 0;
  virtual ustring DeclareDefaultNamespace(const ustring& uri) = 0;

  // Appends a text node to the current element (also an empty one).
  virtual void WriteText(bool value) = 0;
  virtual void WriteText(unsigned char value) = 0;
  virtual void WriteText(unsigned long long value) = 0;
  virtual void WriteText(unsigned int value) = 0;
  virtual void WriteText(long long value) = 0;
  virtual void WriteText(const char* utf8Value) = 0;
  virtual void WriteText(char value) = 0;
  virtual void WriteText(unsigned short value) = 0;
  virtual void WriteText(short value) = 0;
  virtual void WriteText(int value) = 0;
  virtual void WriteText(float value) = 0;
  virtual void WriteText(double value) = 0;
  virtual void WriteText(const ustring& value) = 0;
  virtual void WriteText(const std::u16string& value) = 0;
  // "]]>" inside the text is split over two sections.
  virtual void WriteCData(const ustring& text) = 0;
  // A closed child holding the bytes as "1,2,255".
  virtual void WriteByteList(const ustring& name, const std::vector<unsigned char>& bytes) = 0;

  // Appends a closed child element holding the value as text (also an empty one).
  virtual void WriteElement(const ustring& name, bool value) = 0;
  virtual void WriteElement(const ustring& name, unsigned char value) = 0;
  virtual void WriteElement(const ustring& name, unsigned long long value) = 0;
  virtual void WriteElement(const ustring& name, unsigned int value) = 0;
  virtual void WriteElement(const ustring& name, long long value) = 0;
  virtual void WriteElement(const ustring& name, const char* utf8Value) = 0;
  virtual void WriteElement(const ustring& name, char value) = 0;
  virtual void WriteElement(const ustring& name, unsigned short value) = 0;
  virtual void WriteElement(const ustring& name, short value) = 0;
  virtual void WriteElement(const ustring& name, int value) = 0;
  virtual void WriteElement(const ustring& name, float value) = 0;
  virtual void WriteElement(const ustring& name, double value) = 0;
  virtual void WriteElement(const ustring& name, const ustring& value) = 0;
  virtual void WriteElement(const ustring& name, const std::u16string& value) = 0;
  virtual void WriteCDataElement(const ustring& name, const ustring& text) = 0;

  // The object as a child named `name` (its class's element name when empty); false for null.
  virtual bool WriteObject(IXMLSerializableObject* object, const ustring& name) = 0;
  // The object as a child named by its class, or its substitute; true for null.
  virtual bool WriteObject(IXMLSerializableObject* object) = 0;
  // Through the installed binary writer; false without one.
  virtual bool WriteBinary(const ustring& hint, CDib* image, int* id, ustring* path) = 0;
  // The document as compact text.
  virtual void GetDocumentText(ustring& text) = 0;

  virtual void SetUserData(void* data) = 0;
  virtual void* GetUserData() = 0;
  virtual void SetUserData2(void* data) = 0;
  virtual void* GetUserData2() = 0;
  virtual void SetUserText(const ustring& text) = 0;
  virtual ustring GetUserText() = 0;

  // Prints the document to its target now; the destructor then prints nothing more. False when
  // the target could not be written.
  virtual bool Finish();

  // UTF-16 literals are texts: without these they would pick the bool overloads.
  bool BeginElement(const ustring& name, const char16_t* value) { return BeginElement(name, ustring::FromWide(value)); }
  void WriteAttribute(const ustring& name, const char16_t* value) { WriteAttribute(name, ustring::FromWide(value)); }
  void WriteText(const char16_t* value) { WriteText(ustring::FromWide(value)); }
  void WriteElement(const ustring& name, const char16_t* value) { WriteElement(name, ustring::FromWide(value)); }
};

// A writer whose document (declaration and open root `rootName`, declaring `namespaceUri`,
// with `prefix` when not empty) is printed to the file at `path` when it is released.
IXMLOutput* CreateXMLOutput(const utils::kestor_ustring& path, const utils::kestor_ustring& rootName,
                            const utils::kestor_ustring& namespaceUri, const utils::kestor_ustring& prefix);
// The same, printed to `stream` (not owned, neither flushed nor closed).
IXMLOutput* CreateXMLOutputToStream(std::ostream* stream, const utils::kestor_ustring& rootName,
                                    const utils::kestor_ustring& namespaceUri, const utils::kestor_ustring& prefix);
// Prints and deletes the writer and nulls the pointer. False when the document could not be
// written to its target; true for a null pointer.
bool ReleaseXMLOutput(IXMLOutput*& output);

}  // namespace kestor
