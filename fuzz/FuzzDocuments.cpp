/*
 * Reads an XML document by visiting elements and trying each kind of read on them, and supplies a
 * packaged document that uses the same walk for its content and its references. Writing puts out
 * the typed value first, then the dictionaries. Reading fills neither of those members: what it
 * parses goes to a temporary entity or to locals.
 */
#include "FuzzDocuments.h"

#include "Attribute.h"
#include "AttributeDictionariesXml.h"
#include "Entity.h"
#include "XMLInput.h"
#include "XMLOutput.h"

namespace kestor::fuzz {

namespace {

using utils::kestor_ustring;

constexpr char16_t kNamespace[] = u"http://example.test/fuzz";

void ReadEverything(IXMLInput& input) {
  static const char* const kNames[] = {"name", "id", "count", "version"};
  kestor_ustring text;
  input.GetElementName(text, true);
  input.GetElementName(text, false);
  input.ReadText(text);
  input.ReadDateTimeText(text);
  double number = 0;
  input.ReadText(number);
  long long integer = 0;
  input.ReadText(integer);
  for (const char* name : kNames) {
    input.ReadAttribute(name, text);
    input.ReadAttribute(name, number);
    input.ReadAttribute(name, integer);
    unsigned int id = 0;
    input.ReadIdAttribute(name, id);
    input.ReadDateTimeAttribute(name, text);
  }
  std::vector<unsigned char> bytes;
  input.ReadByteList("bytes", bytes);
  input.QualifyName(text);
  input.ResolveName(text);
}

}  // namespace

// Depth counts the elements entered and not yet ended, so nesting costs no call stack. When an
// element has no further sibling it is ended and its parent's next sibling is tried. For a holding
// b, followed by c, depth runs 1, 2, 1, then 0, which stops the walk.
void WalkXmlElements(IXMLInput& input) {
  std::size_t depth = input.FirstChildElement() ? 1 : 0;
  while (depth > 0) {
    ReadEverything(input);
    if (input.FirstChildElement()) {
      ++depth;
      continue;
    }
    while (depth > 0 && !input.NextSiblingElement()) {
      input.EndElement(kestor_ustring());
      --depth;
    }
  }
}

FuzzPersister::FuzzPersister()
    : DocumentPersister(DocumentPartInfo(u"document", u"document.xml", u"fz", kestor_ustring(kNamespace))) {}

FuzzPersister::~FuzzPersister() = default;

void FuzzPersister::WriteContent(IXMLOutput& output) {
  output.BeginElement(kestor_ustring(kNamespace) + u":value");
  WriteTypedValueXml(output, value, false);
  output.EndElement(kestor_ustring(kNamespace) + u":value");
  for (const CAttributeNamed* dictionary : dictionaries) WriteAttributeDictionary(output, *dictionary, true);
}

bool FuzzPersister::ReadContent(IXMLInput& input) {
  auto* owner = new CEntity;
  ReadAttributeDictionaries(input, *owner);
  // The entity exists just to receive the dictionaries, so it goes before the walk continues.
  owner->Erase();
  WalkXmlElements(input);
  return true;
}

void FuzzPersister::WriteReferences(IXMLOutput& output) {
  output.WriteElement(kestor_ustring(kNamespace) + u":reference", u"ref/part_1.png");
}

bool FuzzPersister::ReadReferences(IXMLInput& input) {
  WalkXmlElements(input);
  return true;
}

}  // namespace kestor::fuzz
