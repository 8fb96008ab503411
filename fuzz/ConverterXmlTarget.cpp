#include "FuzzTargets.h"
#include "XmlDocument.h"

#include <string>

namespace kestor::fuzz {

namespace converter_xml_target {

using pdcvt::cXmlDocument;
using pdcvt::cXmlElementPos;

// Every record points at a "<" inside the text, lies inside its parent's content, sits one
// level below it and is linked both ways with its siblings.
void CheckRecords(const cXmlDocument& document) {
  const std::string& text = document.GetDocument();
  const auto size = static_cast<int64_t>(text.size());
  if (document.Record(0).length != size) Fail("converter xml: the document record is not the text's length");
  for (int32_t p = 1; p < document.RecordCount(); ++p) {
    const cXmlElementPos& r = document.Record(p);
    if (r.start < 0 || r.start >= size || text[static_cast<std::size_t>(r.start)] != '<' ||
        int64_t{r.start} + r.length > size || r.StartTagLength() > r.length) {
      Fail("converter xml: a record points outside the text or at no tag");
    }
    if (r.parent < 0 || r.parent >= p) Fail("converter xml: a parent after its child");
    const cXmlElementPos& parent = document.Record(r.parent);
    if (r.parent != 0 && (r.start < parent.start + parent.StartTagLength() ||
                          int64_t{r.start} + r.length > int64_t{parent.start} + parent.length - parent.EndTagLength()))
      Fail("converter xml: a child outside its parent's content");
    if (r.Level() != (r.parent == 0 ? 0 : parent.Level() + 1)) Fail("converter xml: a level out of step");
    if (r.nextSibling != 0 && document.Record(r.nextSibling).prevSibling != p) Fail("converter xml: sibling links");
  }
}

// Every element and attribute, depth first without recursion (documents nest 65,535 deep).
void WalkElements(cXmlDocument& document) {
  int depth = 0;
  while (true) {
    if (document.FindElement()) {
      const std::string name = document.GetTagName();
      document.FindElement(name.c_str());  // moves on to a later namesake, if any
      for (int index = 0; index < 64; ++index) {
        const std::string attribute = document.GetAttributeName(index);
        if (attribute.empty()) break;
        document.GetAttribute(attribute.c_str());
      }
      document.IntoElement();
      ++depth;
    } else {
      if (depth == 0) break;
      document.OutOfElement();
      --depth;
    }
  }
}

// Every node of every level.
void WalkNodes(cXmlDocument& document) {
  int depth = 0;
  while (true) {
    const int kind = document.FindNode();
    if (kind != 0) {
      document.GetTagName();
      if (kind == pdcvt::kXmlElement && document.IntoElement()) ++depth;
    } else {
      if (depth == 0) break;
      document.OutOfElement();
      --depth;
    }
  }
}

// Edits at the element the choice byte names (in walk order), then everything again.
void Edit(cXmlDocument& document, uint8_t choice) {
  const int target = choice & 15;
  int depth = 0;
  int seen = 0;
  while (seen <= target) {
    if (document.FindElement()) {
      if (seen++ == target) break;
      document.IntoElement();
      ++depth;
    } else {
      if (depth == 0) break;
      document.OutOfElement();
      --depth;
    }
  }
  // Another node as the current one while the element's tag changes.
  if ((choice & 16) != 0) document.FindNode(pdcvt::kXmlText | pdcvt::kXmlWhiteSpace | pdcvt::kXmlComment);
  document.SetAttribute("fz", "v&\"<'>");
  document.FindNode();
  if ((choice & 32) != 0) document.SetAttribute(document.GetAttributeName(0).c_str(), "replaced");
  document.AddElement("Added", (choice & 64) != 0 ? "a<b&c" : nullptr);
  if (document.IntoElement()) {
    document.AddElement("Child");
    document.SetAttribute("k", "1");
    document.OutOfElement();
  }
  if ((choice & 128) != 0) {
    while (document.OutOfElement()) {
    }
    document.AddElement("Top");
  }
}

}  // namespace converter_xml_target

void ParseConverterXml(const uint8_t* data, std::size_t size) {
  using pdcvt::cXmlDocument;
  const uint8_t choice = size > 0 ? data[0] : 0;
  // The class takes a terminated text: what follows a zero byte is not part of it.
  const std::string text = size > 1 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
  cXmlDocument document(text.c_str());
  converter_xml_target::CheckRecords(document);
  converter_xml_target::WalkElements(document);
  cXmlDocument nodes(text.c_str());
  converter_xml_target::WalkNodes(nodes);
  converter_xml_target::Edit(nodes, choice);
  converter_xml_target::CheckRecords(nodes);
  const std::string edited = nodes.GetDocument();
  cXmlDocument reread(edited.c_str());
  converter_xml_target::CheckRecords(reread);
  converter_xml_target::WalkNodes(reread);
  // A second parse reuses the grown position array.
  nodes.SetDocument(text.c_str());
  converter_xml_target::CheckRecords(nodes);
  cXmlDocument::GetDeclaredEncoding(text);
  cXmlDocument::UnescapeText(text);
}

}  // namespace kestor::fuzz
