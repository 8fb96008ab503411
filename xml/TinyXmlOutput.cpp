/*
 * Builds an XML document as a TinyXML tree in memory and saves it to a path or a stream. The open
 * elements form a stack whose top receives new children, attributes and text, and each entry also
 * records the namespaces declared on that element. Names arrive as "uri:local" and are turned into
 * "prefix:local" by searching that stack; values are turned into UTF-8 text first. Nothing reaches
 * the target until Finish, which saves once; the destructor calls it too. Each BeginElement that
 * succeeds needs one EndElement.
 */
#include "TinyXmlOutput.h"

#include "DebugOutput.h"
#include "FileSystem.h"
#include "XMLSerializableObject.h"
#include "XmlClassInfo.h"
#include "XmlNamespaces.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>
#include <system_error>

namespace kestor {

namespace {

using utils::kestor_ustring;

// A number as printf would format it in the "C" locale, without touching the process locale.
class NumberText {
 public:
  // Takes the integer types; float and double match their own constructors exactly, and those are
  // preferred to the template.
  template <class Integer>
  explicit NumberText(Integer value) {
    // One byte is held back for the terminator, which to_chars does not write.
    Finish(std::to_chars(text_, text_ + sizeof(text_) - 1, value));
  }
  // "%.8g" of a float, "%.17g" of a double.
  explicit NumberText(float value) {
    // Widening to double is exact, so the eight digits come from the float's own value: 0.1f is
    // written as "0.1".
    Finish(std::to_chars(text_, text_ + sizeof(text_) - 1, static_cast<double>(value), std::chars_format::general, 8));
  }
  // Seventeen significant digits are enough to read the same double back, at the price of longer
  // text: 0.1 becomes "0.10000000000000001".
  explicit NumberText(double value) {
    Finish(std::to_chars(text_, text_ + sizeof(text_) - 1, value, std::chars_format::general, 17));
  }

  // Points into this object, so it may be passed on from a temporary within one expression but not
  // kept afterwards.
  const char* c_str() const { return text_; }

 private:
  // If the conversion fails, the terminator goes to the start and the text is empty.
  void Finish(std::to_chars_result result) { *(result.ec == std::errc() ? result.ptr : text_) = '\0'; }

  // The longest results fit with room to spare: a 64-bit integer needs at most 20 characters, and
  // "-1.7976931348623157e+308" has 24.
  char text_[40];
};

// Signed narrow types are sign-extended, unsigned ones zero-extended, bool is the int 1 or 0.
NumberText Format(bool value) { return NumberText(value ? 1 : 0); }
// A char is written as its number, so 'A' becomes "65", not a letter.
NumberText Format(char value) { return NumberText(static_cast<int>(value)); }
NumberText Format(unsigned char value) { return NumberText(static_cast<unsigned int>(value)); }
NumberText Format(short value) { return NumberText(static_cast<int>(value)); }
NumberText Format(unsigned short value) { return NumberText(static_cast<unsigned int>(value)); }
// Serves the types without an overload above, such as int, long long and double; for bool and the
// narrow types the plain functions win.
template <class Number>
NumberText Format(Number value) {
  return NumberText(value);
}

// Splits a qualified name at its last colon; npos when there is none.
std::size_t PrefixColon(const kestor_ustring& name) { return name.rfind(u':'); }

// A CDATA section cannot contain its own end mark, so the mark is divided between two sections:
// "a]]>b" becomes "a]]]]><![CDATA[>b", which a parser reads as "a]]" followed by ">b".
std::string CDataText(const kestor_ustring& text) {
  kestor_ustring split = text;
  split.Replace(u"]]>", u"]]]]><![CDATA[>");
  return split.ToUtf8();
}

// TinyXML's own file layout (four spaces per level, elements on lines of their own).
bool PrintForFile(const TiXmlDocument& document, std::string& text) {
  // Allocated by open_memstream; pointer and size are final only after the stream is flushed or
  // closed, and the caller must free the buffer.
  char* buffer = nullptr;
  std::size_t size = 0;
  FILE* memory = ::open_memstream(&buffer, &size);
  if (memory == nullptr) {
    return false;
  }
  bool printed = false;
  try {
    document.Print(memory, 0);
    printed = std::ferror(memory) == 0;
  } catch (...) {
    // The stream is closed before the buffer is freed, because closing may still write to it.
    std::fclose(memory);
    std::free(buffer);
    throw;
  }
  // fclose stands on the left so that it runs even when printing has already failed.
  printed = std::fclose(memory) == 0 && printed;
  if (printed) {
    text.assign(buffer, size);
  }
  std::free(buffer);
  return printed;
}

}  // namespace

// --- IXMLOutput defaults -----------------------------------------------------------------------

void IXMLOutput::SetFormatting(const ustring& /*indent*/, const ustring& /*lineBreak*/) {}
// False tells the caller that this output takes no binary writer.
bool IXMLOutput::SetBinaryWriter(IXMLOutputBinaryWriter* /*writer*/) { return false; }
void IXMLOutput::SetContext(void* /*context*/) {}
void* IXMLOutput::GetContext() { return nullptr; }
// An output that doesn't override this has nothing to save, which counts as success.
bool IXMLOutput::Finish() { return true; }

// --- construction ------------------------------------------------------------------------------

tinyxml_output::tinyxml_output(const ustring& targetPath, const ustring& rootName, const ustring& namespaceUri,
                               const ustring& prefix)
    : targetPath_(targetPath) {
  BeginDocument(rootName, namespaceUri, prefix);
}

// The stream is kept as a pointer and written to in Finish, so it must live until then, or until
// this object is destroyed if Finish is not called earlier.
tinyxml_output::tinyxml_output(std::ostream* targetStream, const ustring& rootName, const ustring& namespaceUri,
                               const ustring& prefix)
    : targetStream_(targetStream) {
  BeginDocument(rootName, namespaceUri, prefix);
}

// Works on a copy, so later changes to the caller's document are not saved. No element is put on
// the stack.
tinyxml_output::tinyxml_output(const TiXmlDocument& document, const ustring& targetPath)
    : document_(std::make_unique<TiXmlDocument>(document)), targetPath_(targetPath) {}

tinyxml_output::tinyxml_output(const TiXmlDocument& document, std::ostream* targetStream)
    : document_(std::make_unique<TiXmlDocument>(document)), targetStream_(targetStream) {}

// Saves if nobody called Finish, but the result is lost; call Finish first to learn of a failure.
tinyxml_output::~tinyxml_output() { Finish(); }

// Saves on the first call and repeats that call's result afterwards, so what is added to the tree
// later is not saved.
bool tinyxml_output::Finish() {
  if (!finished_) {
    // Set before saving so that a failed save is not tried again, for example by the destructor.
    finished_ = true;
    saved_ = SaveFile();
  }
  return saved_;
}

void tinyxml_output::BeginDocument(const ustring& rootName, const ustring& namespaceUri, const ustring& prefix) {
  // The stack holds plain pointers into the old tree, so it is emptied before that tree is
  // replaced.
  elements_.clear();
  document_ = std::make_unique<TiXmlDocument>();
  // LinkEndChild hands the node to the tree, which deletes it; the same holds for the other nodes
  // linked here.
  document_->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "no"));
  const ustring elementName = prefix.empty() ? rootName : prefix + u":" + rootName;
  auto* root = new TiXmlElement(elementName.ToUtf8());
  document_->LinkEndChild(root);
  // The root must be on the stack before the declarations below, since they go onto the current
  // element.
  elements_.push_back({root, {}});
  DeclareNamespace(namespaceUri, ustring());
  if (!prefix.empty()) {
    // The second declaration replaces the recorded prefix for the URI, while both attributes stay.
    // With URI "urn:a", prefix "p" and root "r" the result is <p:r xmlns="urn:a" xmlns:p="urn:a">,
    // and a later "urn:a:c" is written as "p:c".
    DeclareNamespace(namespaceUri, prefix);
  }
}

// Affects only saving, so it must come before Finish. Even two empty strings switch to the
// formatted path.
void tinyxml_output::SetFormatting(const ustring& indent, const ustring& lineBreak) {
  indent_ = indent.ToUtf8();
  lineBreak_ = lineBreak.ToUtf8();
  formatted_ = true;
}

// Only the pointer is stored; the writer must stay valid as long as WriteBinary may be called.
// Null takes it away again.
bool tinyxml_output::SetBinaryWriter(IXMLOutputBinaryWriter* writer) {
  binaryWriter_ = writer;
  return true;
}

// --- names and namespaces ----------------------------------------------------------------------

std::string tinyxml_output::QualifyNameUtf8(const ustring& name) {
  // The last colon is used because a URI has colons of its own: "urn:a:b:item" splits into
  // "urn:a:b" and "item". A name without a colon passes unchanged.
  const std::size_t colon = PrefixColon(name);
  if (colon == ustring::npos) {
    return name.ToUtf8();
  }
  const std::u16string_view uri(name.data(), colon);
  const std::string localName = name.Substring(colon + 1).ToUtf8();

  const std::string* prefix = nullptr;
  // Goes from the innermost element outwards so that the nearest declaration wins. The inner break
  // leaves only one scope; the null test on the prefix ends the outer loop.
  for (auto scope = elements_.rbegin(); scope != elements_.rend() && prefix == nullptr; ++scope) {
    for (const auto& [declaredUri, declaredPrefix] : scope->namespaces) {
      if (std::u16string_view(declaredUri) == uri) {
        prefix = &declaredPrefix;
        break;
      }
    }
  }
  std::string generated;
  if (prefix == nullptr) {
    // The "xml" prefix is predefined by the XML standard and is therefore used without a
    // declaration. A declaration found on the stack comes first.
    if (uri.find(xmlns::kXmlUnits) != std::u16string_view::npos) {
      generated = "xml";
    } else {
      // The counter is not reset when an element closes, so generated prefixes differ from one
      // another: at 4 it gives "n4" and moves on to 5.
      const ustring newPrefix = u"n" + ustring(NumberText(prefixCounter_++).c_str());
      // Declares on the current element. For an element about to be created that is its parent, so
      // its later siblings find the same prefix. An empty URI is refused and leaves the name
      // without a prefix.
      generated = DeclareNamespace(ustring(uri), newPrefix).ToUtf8();
    }
    prefix = &generated;
  }
  // An empty prefix stands for the default namespace, where the local name alone is enough.
  return prefix->empty() ? localName : *prefix + ":" + localName;
}

// Not a pure lookup: an unknown URI gets declared on the current element.
kestor_ustring tinyxml_output::QualifyName(const ustring& name) {
  return kestor_ustring::FromUtf8String(QualifyNameUtf8(name));
}

// Adds the xmlns attribute to the current element and records the pair for QualifyNameUtf8.
// Returns the prefix, or an empty string when there is no URI or no open element.
kestor_ustring tinyxml_output::DeclareNamespace(const ustring& uri, const ustring& prefix) {
  TiXmlElement* element = Current();
  if (uri.empty() || element == nullptr) {
    return ustring();
  }
  std::string prefixUtf8 = prefix.ToUtf8();
  element->SetAttribute(prefixUtf8.empty() ? std::string("xmlns") : "xmlns:" + prefixUtf8, uri.ToUtf8());
  auto& namespaces = elements_.back().namespaces;
  // Keeps one record for each URI on an element, so the latest prefix is the one used for names
  // that follow.
  for (auto& [declaredUri, declaredPrefix] : namespaces) {
    if (declaredUri == uri) {
      declaredPrefix = std::move(prefixUtf8);
      return prefix;
    }
  }
  namespaces.emplace_back(uri, std::move(prefixUtf8));
  // Returns the argument, as the UTF-8 copy has been moved into the record.
  return prefix;
}

kestor_ustring tinyxml_output::DeclareDefaultNamespace(const ustring& uri) { return DeclareNamespace(uri, ustring()); }

// --- elements ----------------------------------------------------------------------------------

TiXmlElement* tinyxml_output::BeginElementNode(const ustring& name, const char* utf8Value) {
  // Without an open element nothing is created and the callers report false.
  TiXmlElement* parent = Current();
  if (parent == nullptr) {
    return nullptr;
  }
  // Qualified while the parent is still on top of the stack, so a new prefix is declared on the
  // parent.
  auto* element = new TiXmlElement(QualifyNameUtf8(name));
  parent->LinkEndChild(element);
  elements_.push_back({element, {}});
  // Empty text adds no node, so the element prints as <a /> if nothing else is put in it.
  if (utf8Value != nullptr && *utf8Value != '\0') {
    element->LinkEndChild(new TiXmlText(utf8Value));
  }
  return element;
}

// The formatted temporary lives until the call returns, which is long enough because the text node
// copies it.
bool tinyxml_output::BeginElement(const ustring& name, bool value) { return BeginElementNode(name, Format(value).c_str()) != nullptr; }
bool tinyxml_output::BeginElement(const ustring& name, unsigned long long value) { return BeginElementNode(name, Format(value).c_str()) != nullptr; }
bool tinyxml_output::BeginElement(const ustring& name, long long value) { return BeginElementNode(name, Format(value).c_str()) != nullptr; }
bool tinyxml_output::BeginElement(const ustring& name, unsigned int value) { return BeginElementNode(name, Format(value).c_str()) != nullptr; }
bool tinyxml_output::BeginElement(const ustring& name, int value) { return BeginElementNode(name, Format(value).c_str()) != nullptr; }
bool tinyxml_output::BeginElement(const ustring& name, float value) { return BeginElementNode(name, Format(value).c_str()) != nullptr; }
bool tinyxml_output::BeginElement(const ustring& name, double value) { return BeginElementNode(name, Format(value).c_str()) != nullptr; }
// Null opens nothing and gives false, so no EndElement may follow; an empty string does open the
// element.
bool tinyxml_output::BeginElement(const ustring& name, const char* utf8Value) {
  return utf8Value != nullptr && BeginElementNode(name, utf8Value) != nullptr;
}
bool tinyxml_output::BeginElement(const ustring& name, const ustring& value) {
  return BeginElementNode(name, value.ToUtf8().c_str()) != nullptr;
}
bool tinyxml_output::BeginElement(const ustring& name) { return BeginElementNode(name, nullptr) != nullptr; }

void tinyxml_output::EndElement(const ustring& name) {
  if (elements_.empty()) {
    return;
  }
  // Not compared with the element; qualifying it may still declare on the element it closes.
  QualifyNameUtf8(name);
  // Closes the innermost element whatever the name says, and its namespace records go with it. A
  // missing or extra call therefore shifts where later content lands.
  elements_.pop_back();
}

// Writes a complete child without putting it on the stack, so no EndElement belongs to it.
void tinyxml_output::AppendElement(const ustring& name, const char* utf8Value) {
  TiXmlElement* parent = Current();
  if (parent == nullptr) {
    return;
  }
  auto* element = new TiXmlElement(QualifyNameUtf8(name));
  parent->LinkEndChild(element);
  // The text node is added even for null or empty text, so the element prints as <a></a>, unlike
  // one from BeginElementNode.
  element->LinkEndChild(new TiXmlText(utf8Value != nullptr ? utf8Value : ""));
}

void tinyxml_output::WriteElement(const ustring& name, bool value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, unsigned char value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, unsigned long long value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, unsigned int value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, long long value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, const char* utf8Value) { AppendElement(name, utf8Value); }
void tinyxml_output::WriteElement(const ustring& name, char value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, unsigned short value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, short value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, int value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, float value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, double value) { AppendElement(name, Format(value).c_str()); }
void tinyxml_output::WriteElement(const ustring& name, const ustring& value) { AppendElement(name, value.ToUtf8().c_str()); }
void tinyxml_output::WriteElement(const ustring& name, const std::u16string& value) {
  AppendElement(name, ustring(value).ToUtf8().c_str());
}

void tinyxml_output::WriteCDataElement(const ustring& name, const ustring& text) {
  TiXmlElement* parent = Current();
  if (parent == nullptr) {
    return;
  }
  auto* element = new TiXmlElement(QualifyNameUtf8(name));
  parent->LinkEndChild(element);
  auto* section = new TiXmlText(CDataText(text));
  // TinyXML prints a CDATA node without escaping, which is why CDataText has to deal with the end
  // mark.
  section->SetCDATA(true);
  element->LinkEndChild(section);
}

// Writes decimal numbers with commas between them: the bytes 1, 20 and 255 give "1,20,255". An
// empty list gives an empty element.
void tinyxml_output::WriteByteList(const ustring& name, const std::vector<unsigned char>& bytes) {
  std::string text;
  // Room for the longest case, three digits and a comma for each byte.
  text.reserve(bytes.size() * 4);
  for (const unsigned char byte : bytes) {
    text += Format(byte).c_str();
    text += ',';
  }
  if (!text.empty()) {
    text.pop_back();
  }
  AppendElement(name, text.c_str());
}

// --- attributes --------------------------------------------------------------------------------

void tinyxml_output::SetAttributeUtf8(const ustring& name, const char* utf8Value) {
  // A null value writes no attribute, whereas an empty string writes an empty one.
  if (Current() == nullptr || utf8Value == nullptr) {
    return;
  }
  // TinyXML keeps one attribute per name, so writing the same name again replaces the value.
  const std::string documentName = QualifyNameUtf8(name);
  // Qualifying may have declared on the current element; it is still the same element.
  Current()->SetAttribute(documentName.c_str(), utf8Value);
}

void tinyxml_output::WriteAttribute(const ustring& name, bool value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, unsigned char value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, unsigned long long value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, unsigned int value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, long long value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, const char* utf8Value) { SetAttributeUtf8(name, utf8Value); }
void tinyxml_output::WriteAttribute(const ustring& name, char value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, unsigned short value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, short value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, int value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, float value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, double value) { SetAttributeUtf8(name, Format(value).c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, const ustring& value) { SetAttributeUtf8(name, value.ToUtf8().c_str()); }
void tinyxml_output::WriteAttribute(const ustring& name, const std::u16string& value) {
  SetAttributeUtf8(name, ustring(value).ToUtf8().c_str());
}

// The id 7 is written as "id7", because an XML ID may not start with a digit.
void tinyxml_output::WriteIdAttribute(const ustring& name, unsigned int id) {
  SetAttributeUtf8(name, (std::string("id") + Format(id).c_str()).c_str());
}

// --- text --------------------------------------------------------------------------------------

void tinyxml_output::AppendText(const char* utf8Value) {
  // Adds a further text node after the existing children, so repeated calls append and text may
  // stand between child elements.
  if (TiXmlElement* element = Current()) {
    element->LinkEndChild(new TiXmlText(utf8Value != nullptr ? utf8Value : ""));
  }
}

void tinyxml_output::WriteText(bool value) { AppendText(Format(value).c_str()); }
void tinyxml_output::WriteText(unsigned char value) { AppendText(Format(value).c_str()); }
void tinyxml_output::WriteText(unsigned long long value) { AppendText(Format(value).c_str()); }
void tinyxml_output::WriteText(unsigned int value) { AppendText(Format(value).c_str()); }
void tinyxml_output::WriteText(long long value) { AppendText(Format(value).c_str()); }
void tinyxml_output::WriteText(const char* utf8Value) { AppendText(utf8Value); }
void tinyxml_output::WriteText(char value) { AppendText(Format(value).c_str()); }
void tinyxml_output::WriteText(unsigned short value) { AppendText(Format(value).c_str()); }
void tinyxml_output::WriteText(short value) { AppendText(Format(value).c_str()); }
void tinyxml_output::WriteText(int value) { AppendText(Format(value).c_str()); }
void tinyxml_output::WriteText(float value) { AppendText(Format(value).c_str()); }
void tinyxml_output::WriteText(double value) { AppendText(Format(value).c_str()); }
// The cast selects the overload below; without it this function would call itself.
void tinyxml_output::WriteText(const ustring& value) { WriteText(static_cast<const std::u16string&>(value)); }
void tinyxml_output::WriteText(const std::u16string& value) { AppendText(ustring(value).ToUtf8().c_str()); }

void tinyxml_output::WriteCData(const ustring& text) {
  if (TiXmlElement* element = Current()) {
    auto* section = new TiXmlText(CDataText(text));
    section->SetCDATA(true);
    element->LinkEndChild(section);
  }
}

// --- objects and images ------------------------------------------------------------------------

bool tinyxml_output::WriteObject(IXMLSerializableObject* object, const ustring& name) {
  // Null is a failure here, but success in the overload without a name.
  if (object == nullptr) {
    return false;
  }
  const ustring elementName = name.empty() ? ustring(object->GetXmlName().key.c_str()) : name;
  if (!BeginElement(elementName)) {
    return false;
  }
  // The object's own result is not passed on; true means that the element was opened. The object
  // must close what it opens, or the EndElement below closes the wrong element.
  object->Write(*this);
  EndElement(elementName);
  return true;
}

bool tinyxml_output::WriteObject(IXMLSerializableObject* object) {
  if (object == nullptr) {
    return true;
  }
  // An object that declines to write its content gets no element here; its substitute goes
  // straight into the current one.
  if (!object->ShouldWriteContent(ustring(userText_))) {
    return object->WriteSubstitute(*this);
  }
  const ustring elementName(object->GetXmlName().key.c_str());
  if (!BeginElement(elementName)) {
    return false;
  }
  const bool written = object->Write(*this);
  // Runs even when Write reports failure, so the stack stays balanced.
  EndElement(elementName);
  return written;
}

// False without a writer, and then id and path are left as they were.
bool tinyxml_output::WriteBinary(const ustring& hint, CDib* image, int* id, ustring* path) {
  return binaryWriter_ != nullptr && binaryWriter_->WriteBinary(hint, image, id, path);
}

// --- printing ----------------------------------------------------------------------------------

void tinyxml_output::GetDocumentText(ustring& text) {
  std::string printed;
  if (document_ != nullptr) {
    // TinyXML's string output has no indentation or line breaks, and SetFormatting does not change
    // that. It can be called while elements are still open.
    printed << *document_;
  }
  text = ustring::FromUtf8String(printed);
}

// Writes to the stream, the path, or whichever of them is set; without a document there is nothing
// to save, which counts as success.
bool tinyxml_output::SaveFile() {
  if (document_ == nullptr) {
    return true;
  }
  bool saved = true;
  std::string formattedText;
  try {
    if (formatted_) {
      TiXmlPrinter printer;
      printer.SetIndent(indent_.c_str());
      printer.SetLineBreak(lineBreak_.c_str());
      document_->Accept(&printer);
      // Printed once, for use by both the stream and the file.
      formattedText = printer.Str();
    }
    // Unformatted, a stream gets TinyXML's compact form, while a file gets its indented layout
    // from PrintForFile.
    if (targetStream_ != nullptr) {
      if (formatted_) {
        targetStream_->write(formattedText.data(), static_cast<std::streamsize>(formattedText.size()));
      } else {
        *targetStream_ << *document_;
      }
      saved = !targetStream_->fail();
    }
  } catch (const std::exception&) {
    saved = false;
  }
  if (!targetPath_.empty()) {
    // The call comes first so that a failed stream write does not prevent the file from being
    // written.
    saved = SaveToFile(formattedText) && saved;
  }
  return saved;
}

bool tinyxml_output::SaveToFile(const std::string& formattedText) const {
  bool saved = false;
  try {
    // Printed to memory first so that a failed write leaves an existing file as it was.
    std::string printed;
    // Points at whichever text applies, so the formatted text is not copied.
    const std::string* text = &formattedText;
    if (!formatted_) {
      text = &printed;
      saved = PrintForFile(*document_, printed);
    }
    // The size is tested before the cast to 32 bits, since 4294967296 bytes would otherwise turn
    // into 0. A failed print or an oversized text stops here, before the file is touched.
    saved = (formatted_ || saved) && text->size() <= UINT32_MAX &&
            utils::WriteFileBytes(text->data(), static_cast<uint32_t>(text->size()), targetPath_);
  } catch (const std::exception&) {
    saved = false;
  }
  if (!saved) {
    utils::TracePrintf("Error: Unable to write file");
  }
  return saved;
}

// --- factories ---------------------------------------------------------------------------------

IXMLOutput* CreateXMLOutput(const kestor_ustring& path, const kestor_ustring& rootName,
                            const kestor_ustring& namespaceUri, const kestor_ustring& prefix) {
  // The caller owns the object and should hand it to ReleaseXMLOutput, which reports whether
  // saving worked.
  return new tinyxml_output(path, rootName, namespaceUri, prefix);
}

IXMLOutput* CreateXMLOutputToStream(std::ostream* stream, const kestor_ustring& rootName,
                                    const kestor_ustring& namespaceUri, const kestor_ustring& prefix) {
  return new tinyxml_output(stream, rootName, namespaceUri, prefix);
}

bool ReleaseXMLOutput(IXMLOutput*& output) {
  if (output == nullptr) {
    return true;
  }
  // Finish is called explicitly because a destructor cannot return its result.
  const bool saved = output->Finish();
  delete output;
  // Clears the caller's pointer, so a second release does nothing and returns true.
  output = nullptr;
  return saved;
}

}  // namespace kestor
