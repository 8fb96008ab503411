/*
 * Collects a document as a TinyXML tree in memory and turns it into text only at the end. The
 * constructors that take a root name start a tree of their own, while those that take a finished
 * document copy it and leave no element open. A stack of open elements marks the place in the
 * tree, its last entry being the current element, and also carries the namespace declarations that
 * prefixes are looked up in. Elements therefore have to be closed in the reverse of the order in
 * which they were opened. The targets see nothing until the writer is finished or deleted.
 */
#pragma once
// The XML writer over a TinyXML document built in memory and printed, when the writer is
// finished or deleted, to a stream (compact unless formatted) or a file (indented).

#include "XMLOutput.h"

#include <tinyxml.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kestor {

class tinyxml_output : public IXMLOutput {
 public:
  tinyxml_output(const ustring& targetPath, const ustring& rootName, const ustring& namespaceUri, const ustring& prefix);
  // The stream is kept as a plain pointer and may be written to as late as the destructor, so it
  // has to outlive the writer.
  tinyxml_output(std::ostream* targetStream, const ustring& rootName, const ustring& namespaceUri,
                 const ustring& prefix);
  // Print a copy of `document`; no element is open.
  tinyxml_output(const TiXmlDocument& document, const ustring& targetPath);
  tinyxml_output(const TiXmlDocument& document, std::ostream* targetStream);
  // A copy would hold element pointers into the other writer's tree and print to the same target a
  // second time.
  tinyxml_output(const tinyxml_output&) = delete;
  tinyxml_output& operator=(const tinyxml_output&) = delete;
  // The override shows that the interface's destructor is virtual, so deleting the writer through
  // an IXMLOutput pointer also gets here and prints.
  ~tinyxml_output() override;

  using IXMLOutput::BeginElement;
  using IXMLOutput::WriteAttribute;
  using IXMLOutput::WriteElement;
  using IXMLOutput::WriteText;

  void SetFormatting(const ustring& indent, const ustring& lineBreak) override;
  bool SetBinaryWriter(IXMLOutputBinaryWriter* writer) override;
  // The pointer is only stored and handed back. The caller keeps ownership and must keep the
  // object alive as long as anyone asks for it.
  void SetContext(void* context) override { context_ = context; }
  void* GetContext() override { return context_; }

  // Declaring these overloads would hide the inherited ones of the same name; the
  // using-declarations above keep any that are not overridden here callable on this class.
  bool BeginElement(const ustring& name, bool value) override;
  bool BeginElement(const ustring& name, unsigned long long value) override;
  bool BeginElement(const ustring& name, long long value) override;
  bool BeginElement(const ustring& name, unsigned int value) override;
  bool BeginElement(const ustring& name, int value) override;
  // Takes a float as it is. Without this overload a float argument would be promoted to the double
  // one.
  bool BeginElement(const ustring& name, float value) override;
  bool BeginElement(const ustring& name, double value) override;
  // Needed for string literals: a pointer converts to bool by a built-in conversion, which wins
  // over the user-defined one to ustring, so without this overload "abc" would be written as a
  // bool. The same holds for the attribute, text and element overloads.
  bool BeginElement(const ustring& name, const char* utf8Value) override;
  bool BeginElement(const ustring& name, const ustring& value) override;
  bool BeginElement(const ustring& name) override;
  void EndElement(const ustring& name) override;

  void WriteAttribute(const ustring& name, bool value) override;
  void WriteAttribute(const ustring& name, unsigned char value) override;
  void WriteAttribute(const ustring& name, unsigned long long value) override;
  void WriteAttribute(const ustring& name, unsigned int value) override;
  void WriteAttribute(const ustring& name, long long value) override;
  void WriteAttribute(const ustring& name, const char* utf8Value) override;
  void WriteAttribute(const ustring& name, char value) override;
  void WriteAttribute(const ustring& name, unsigned short value) override;
  void WriteAttribute(const ustring& name, short value) override;
  void WriteAttribute(const ustring& name, int value) override;
  void WriteAttribute(const ustring& name, float value) override;
  void WriteAttribute(const ustring& name, double value) override;
  void WriteAttribute(const ustring& name, const ustring& value) override;
  void WriteAttribute(const ustring& name, const std::u16string& value) override;
  // The counterpart of IXMLInput::ReadIdAttribute, which expects "id" followed by the number, as
  // in "id7" for 7.
  void WriteIdAttribute(const ustring& name, unsigned int id) override;
  ustring DeclareNamespace(const ustring& uri, const ustring& prefix) override;
  ustring DeclareDefaultNamespace(const ustring& uri) override;

  void WriteText(bool value) override;
  void WriteText(unsigned char value) override;
  void WriteText(unsigned long long value) override;
  void WriteText(unsigned int value) override;
  void WriteText(long long value) override;
  void WriteText(const char* utf8Value) override;
  void WriteText(char value) override;
  void WriteText(unsigned short value) override;
  void WriteText(short value) override;
  void WriteText(int value) override;
  void WriteText(float value) override;
  void WriteText(double value) override;
  void WriteText(const ustring& value) override;
  void WriteText(const std::u16string& value) override;
  void WriteCData(const ustring& text) override;
  // ReadByteList is the reading side; it takes a child's text such as "1,2,255" and rejects longer
  // pieces than 4 characters.
  void WriteByteList(const ustring& name, const std::vector<unsigned char>& bytes) override;

  void WriteElement(const ustring& name, bool value) override;
  void WriteElement(const ustring& name, unsigned char value) override;
  void WriteElement(const ustring& name, unsigned long long value) override;
  void WriteElement(const ustring& name, unsigned int value) override;
  void WriteElement(const ustring& name, long long value) override;
  void WriteElement(const ustring& name, const char* utf8Value) override;
  void WriteElement(const ustring& name, char value) override;
  void WriteElement(const ustring& name, unsigned short value) override;
  void WriteElement(const ustring& name, short value) override;
  void WriteElement(const ustring& name, int value) override;
  void WriteElement(const ustring& name, float value) override;
  void WriteElement(const ustring& name, double value) override;
  void WriteElement(const ustring& name, const ustring& value) override;
  void WriteElement(const ustring& name, const std::u16string& value) override;
  void WriteCDataElement(const ustring& name, const ustring& text) override;

  bool WriteObject(IXMLSerializableObject* object, const ustring& name) override;
  bool WriteObject(IXMLSerializableObject* object) override;
  bool WriteBinary(const ustring& hint, CDib* image, int* id, ustring* path) override;
  void GetDocumentText(ustring& text) override;

  // Two independent slots for the caller's pointers, neither of them owned here. The user text, in
  // contrast, is held by value.
  void SetUserData(void* data) override { userData_ = data; }
  void* GetUserData() override { return userData_; }
  void SetUserData2(void* data) override { userData2_ = data; }
  void* GetUserData2() override { return userData2_; }
  void SetUserText(const ustring& text) override { userText_ = text; }
  ustring GetUserText() override { return userText_; }

  // Call this when a failed target matters, since a destructor has no result through which to
  // report it.
  bool Finish() override;

  // A new document: declaration, then the root (named prefix:rootName when the prefix is not
  // empty) declaring the URI as default namespace and, with a prefix, under the prefix too.
  void BeginDocument(const ustring& rootName, const ustring& namespaceUri, const ustring& prefix);
  // The name as written: bare, or prefix ":" local name; declares a new prefix when needed.
  ustring QualifyName(const ustring& name);
  // Prints the document to the stream and the file targets; false when a target failed.
  bool SaveFile();
  // BeginElement with a UTF-8 value; the created element, or null when no element is open.
  TiXmlElement* BeginElementNode(const ustring& name, const char* utf8Value);

 private:
  // Keeping the declarations in the stack entry ties their scope to the element: once the entry is
  // removed, its prefixes can no longer be found.
  struct OpenElement {
    // Not owned. The node belongs to the TinyXML tree and is valid only while it stays in that
    // tree.
    TiXmlElement* element;
    // Declarations made on the element: URI to UTF-8 prefix. Rarely more than two.
    std::vector<std::pair<ustring, std::string>> namespaces;
  };

  // Null when the stack is empty, as it is after construction from a finished document, so callers
  // must test the result before using it.
  TiXmlElement* Current() const { return elements_.empty() ? nullptr : elements_.back().element; }
  std::string QualifyNameUtf8(const ustring& name);
  void SetAttributeUtf8(const ustring& name, const char* utf8Value);
  void AppendText(const char* utf8Value);
  void AppendElement(const ustring& name, const char* utf8Value);
  // Takes text that is already printed. Being const it cannot note the outcome in the writer, so
  // the result is the only report of a failure.
  bool SaveToFile(const std::string& formattedText) const;

  // Declared before the stack and so destroyed after it, which means that the element pointers
  // never outlast the tree.
  std::unique_ptr<TiXmlDocument> document_;
  std::vector<OpenElement> elements_;  // outermost first
  // Borrowed from the caller; null when there is no stream target.
  std::ostream* targetStream_ = nullptr;
  ustring targetPath_;
  uint32_t prefixCounter_ = 0;  // never reset
  void* userData_ = nullptr;
  void* userData2_ = nullptr;
  ustring userText_;
  IXMLOutputBinaryWriter* binaryWriter_ = nullptr;
  bool formatted_ = false;
  // Held as narrow strings, the form in which TinyXML's printer takes them.
  std::string indent_;
  std::string lineBreak_;
  void* context_ = nullptr;
  bool finished_ = false;
  // Starts out true because no target has failed before the first printing.
  bool saved_ = true;
};

}  // namespace kestor
