/*
 * Checks the nesting scan against the tree TinyXML builds, then reads the same text as elements, a
 * typed value, a variant, attribute dictionaries and a registered object. Each of these readings
 * gets a new reader, so none depends on where an earlier one stopped. Undo recording is suspended
 * for the readings, and the entities and objects they make are disposed of at once.
 */
#include "Attribute.h"
#include "AttributeDictionariesXml.h"
#include "Entity.h"
#include "FuzzDocuments.h"
#include "FuzzTargets.h"
#include "TypedValue.h"
#include "UndoRecording.h"
#include "XMLInput.h"
#include "XMLSerializableObject.h"
#include "XmlNesting.h"
#include "XmlTextBuffer.h"
#include "XmlVariant.h"

#include <tinyxml.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace kestor::fuzz {

namespace {

using utils::kestor_ustring;

// Deeper than this, TinyXML is not asked: its recursion is what the bound protects.
constexpr std::size_t kComparedDepth = 4000;

// The deepest element level of the tree TinyXML built, walked without recursion.
std::size_t TreeDepth(const TiXmlDocument& document) {
  // Top-level nodes start at level 1, and a document without elements gives 0. For an element a
  // holding b, which holds text, the result is 2: the text is pushed at level 3 but skipped, as
  // only elements count.
  std::size_t deepest = 0;
  std::vector<std::pair<const TiXmlNode*, std::size_t>> pending;
  for (const TiXmlNode* node = document.FirstChild(); node != nullptr; node = node->NextSibling()) {
    pending.emplace_back(node, 1);
  }
  while (!pending.empty()) {
    const auto [node, level] = pending.back();
    pending.pop_back();
    if (node->ToElement() == nullptr) continue;
    if (level > deepest) deepest = level;
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
      pending.emplace_back(child, level + 1);
    }
  }
  return deepest;
}

// The bound is never below the depth TinyXML reaches, for text and file input alike and
// whichever white-space mode is set.
void CheckNestingBound(const XmlTextBuffer& text) {
  // The white-space mode is static in TinyXML, so it is saved here and put back at the end;
  // otherwise later readers in the process would parse in the last mode tried.
  const bool condensed = TiXmlBase::IsWhiteSpaceCondensed();
  for (const TiXmlEncoding encoding : {TIXML_ENCODING_UTF8, TIXML_ENCODING_UNKNOWN}) {
    for (const bool condense : {false, true}) {
      TiXmlBase::SetCondenseWhiteSpace(condense);
      const XmlNesting scan = ScanXmlNesting(text, encoding, kComparedDepth);
      // If the scan reports either position, this mode is passed over before Parse, because the
      // parse itself recurses.
      if (scan.excessAt != std::string_view::npos || scan.crowdedAt != std::string_view::npos) continue;
      TiXmlDocument document;
      document.Parse(text.c_str(), nullptr, encoding);
      // The scan may overestimate: a depth of 5 for a tree of 3 passes, a depth of 2 does not.
      if (TreeDepth(document) > scan.depth) Fail("TinyXML nested deeper than the nesting bound");
    }
  }
  TiXmlBase::SetCondenseWhiteSpace(condensed);
}

struct InputReleaser {
  void operator()(IXMLInput* input) const { ReleaseXMLInput(input); }
};
using Input = std::unique_ptr<IXMLInput, InputReleaser>;

// The text is handed over as a C string, so a zero byte in the input ends what the reader sees.
Input Reader(const std::string& text) { return Input(CreateXMLInputFromText(text.c_str())); }

void ReleaseEntity(CEntity* entity) {
  if (entity != nullptr) entity->Erase();
}

}  // namespace

void ReadXml(const uint8_t* data, std::size_t size) {
  const XmlTextBuffer text(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckNestingBound(text);
  const std::string document(text.View());
  const UndoRecordingSuspendScope suspend;

  if (Input input = Reader(document)) WalkXmlElements(*input);

  // The root read as a typed value, a variant, dictionaries and a registered object.
  if (Input input = Reader(document); input->FirstChildElement()) {
    utils::CTypedValue value;
    ReadTypedValueXml(*input, value);
  }
  if (Input input = Reader(document); input->FirstChildElement()) {
    XmlVariant variant;
    variant.Read(*input);
  }
  if (Input input = Reader(document); input->FirstChildElement()) {
    // The count bounds the work for one input; a null result ends the loop sooner. Each dictionary
    // is erased before the next is read.
    for (int round = 0; round < 64; ++round) {
      CAttributeNamed* dictionary = ReadAttributeDictionary(*input);
      if (dictionary == nullptr) break;
      ReleaseEntity(dictionary);
    }
  }
  if (Input input = Reader(document); input->FirstChildElement()) {
    auto* owner = new CEntity;
    ReadAttributeDictionaries(*input, *owner);
    ReleaseEntity(owner);
  }
  if (Input input = Reader(document)) {
    // Starts as null so that the delete below does nothing when no object was read.
    IXMLSerializableObject* object = nullptr;
    input->ReadObject(&object);
    delete object;
  }
}

}  // namespace kestor::fuzz
