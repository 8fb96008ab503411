// The nesting pre-scan against TinyXML itself: for every document the level the scan computes
// is the level TinyXML's parser reaches, and documents nested too deeply never reach TinyXML.
#include "XMLInput.h"
#include "XmlNesting.h"
#include "XmlTestSupport.h"
#include "XmlTextBuffer.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace xml_nesting_test {

using kestor::XmlTextBuffer;

std::string Repeat(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// The deepest element level of the tree TinyXML built, walked without recursion.
std::size_t TreeDepth(const TiXmlDocument& document) {
  // Stays 0 for a document without elements, which is also what the scan has to report then.
  std::size_t deepest = 0;
  std::vector<std::pair<const TiXmlNode*, std::size_t>> pending;
  for (const TiXmlNode* node = document.FirstChild(); node != nullptr; node = node->NextSibling()) {
    // Nodes directly under the document are level 1, so "<a><b/></a>" gives 2 and two roots side
    // by side do not add up.
    pending.emplace_back(node, 1);
  }
  while (!pending.empty()) {
    const auto [node, level] = pending.back();
    pending.pop_back();
    // Text, comments, declarations and unknown nodes neither count as a level nor have children to
    // visit.
    if (node->ToElement() == nullptr) continue;
    deepest = std::max(deepest, level);
    for (const TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
      pending.emplace_back(child, level + 1);
    }
  }
  return deepest;
}

// White space condensing is a static switch in TiXmlBase, shared by every document in the process.
// The scope puts the earlier value back even when a test leaves early; a copy would put it back
// twice, so copying is ruled out.
class CondensingScope {
 public:
  explicit CondensingScope(bool condense) : previous_(TiXmlBase::IsWhiteSpaceCondensed()) {
    TiXmlBase::SetCondenseWhiteSpace(condense);
  }
  ~CondensingScope() { TiXmlBase::SetCondenseWhiteSpace(previous_); }
  CondensingScope(const CondensingScope&) = delete;
  CondensingScope& operator=(const CondensingScope&) = delete;

 private:
  bool previous_;
};

TEST(XmlNesting, TheScanReachesTheLevelTinyXmlReaches) {
  const std::string bom = "\xEF\xBB\xBF";
  // Many cases hide markup from one reading and show it to another. In "<a b=\v'/>'>" the /> sits
  // inside a quoted value once \v is skipped, so each piece opens a level; a scan that did not
  // skip \v could see an empty element and count nothing. Likewise, if "&#1</a>#1;" is read as one
  // character reference, the end tag is lost, and r with twelve a elements is 13 levels deep.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a quote in an unknown node", "<=\">" + Repeat("<a>", 30)},
      {"white space TinyXML skips before a value", Repeat("<a b=\v'/>'>", 20) + Repeat("<a b=\f'/>'>", 5)},
      {"byte-order marks inside a tag", Repeat("<a b=" + bom + "'/>'>", 20) + Repeat("<" + bom + "a>", 3)},
      {"an entity that swallows end tags", "<r>" + Repeat("<a>&#1</a>#1;", 12) + "</r>"},
      {"a hexadecimal one", "<r>" + Repeat("<a>&#x1</a>x1;", 12) + "</r>"},
      {"entities in attribute values", Repeat("<a v='&#1'/>'#1;'>", 9)},
      {"comments, CDATA and unknown nodes", Repeat("<a><!-- <b> --><![CDATA[<b>]]><!DOCTYPE <b>><?pi <b>", 8)},
      {"an unterminated comment", "<a><b><!-- <c><c>"},
      {"an unterminated CDATA section", "<a><![CDATA[<b>"},
      {"empty elements", Repeat("<a>", 6) + "<b/><b />" + Repeat("</a>", 6)},
      {"unquoted values", Repeat("<a x=1 y=/>", 7)},
      {"a trailing quote in an unquoted value", "<a><b x=1'><c>"},
      {"a repeated attribute stops the parse", "<a><b x='1' x='2'><c><c>"},
      {"end tags with and without spaces", "<a><b></b ><c/></a><d>"},
      {"a wrong end tag stops the parse", "<a><b></c><d><d>"},
      {"two roots", "<a><b/></a><c><d><e/></d></c>"},
      {"text before the root", "text <a><b/></a>"},
      {"names that are not names", "<a><1><_b><:c><\x80><\x7F>"},
      {"white space after <", "<a>< b><\tc>"},
      {"a declaration naming a legacy encoding", "<?xml version='1.0' encoding='latin1'?>" + bom + "<a><b/></a>"},
      {"a declaration naming UTF-8", "<?xml encoding='UTF-8x'?>" + bom + "<a>" + bom + "<b/></a>"},
      {"a declaration inside an element", "<a><?xml encoding='x'?><b><c/></b></a>"},
      {"a byte-order mark first", bom + "<a>" + bom + "<b/></a>"},
      {"a cut declaration", "<a><?xml version="},
      {"a lead byte at the end", "<ributte t\xFF\xFF=>\xC7"},
      {"lead bytes in text", "<a>\xF0<b>\xE0</b><c>\xC7"},
      {"ampersands", "<a>&amp;<b>&#x;&#;<c>&#</c></b>"},
      {"spaces of every kind", "\v\f <a \v\f\r\n x \v= \f'1' \t>\v<b\f/>\v</a\v>"},
  };
  for (const auto& [what, document] : cases) {
    // The scan and the parser read the same padded buffer. Some cases end in a UTF-8 lead byte
    // such as \xC7, and a reader that steps by the length this byte announces can pass the first
    // NUL.
    const XmlTextBuffer text(document);
    for (const TiXmlEncoding encoding : {TIXML_ENCODING_UTF8, TIXML_ENCODING_UNKNOWN}) {
      for (const bool condense : {false, true}) {
        // Has to stand before the parse, because TinyXML consults the switch while it reads. Text
        // handling differs between the two settings, but the element depth must not.
        const CondensingScope scope(condense);
        TiXmlDocument parsed;
        // The result is not checked for errors: several cases are malformed on purpose, and what
        // counts is the tree built up to the point where the parser gave up.
        parsed.Parse(text.c_str(), nullptr, encoding);
        const kestor::XmlNesting scan = kestor::ScanXmlNesting(text, encoding);
        EXPECT_EQ(scan.depth, TreeDepth(parsed)) << what << ", encoding " << encoding << ", condense " << condense;
        // No case comes near the default limits, so a position here would be a false alarm.
        EXPECT_EQ(scan.excessAt, std::string::npos) << what;
        EXPECT_EQ(scan.crowdedAt, std::string::npos) << what;
      }
    }
  }
}

TEST(XmlNesting, TheFirstLevelBeyondTheBoundIsFound) {
  // Six characters come before the first a, and each repeated piece is 11 characters long. r is
  // level 1, so the five a elements would be levels 2 to 6.
  const std::string text = "<r>\n  " + Repeat("<a b=\v'/>'>", 5);
  const kestor::XmlNesting scan = kestor::ScanXmlNesting(XmlTextBuffer(text), TIXML_ENCODING_UTF8, 4);
  // Not 6, although the text nests that far: the depth stays at the first level beyond the bound
  // of 4.
  EXPECT_EQ(scan.depth, 5u);
  // The first three a elements fill levels 2 to 4. The fourth is level 5 and starts at 6 + 3 * 11
  // = 39, the offset of its "<".
  EXPECT_EQ(scan.excessAt, 6u + 3 * 11);
}

TEST(XmlNesting, AnElementWithTooManyAttributesIsFound) {
  std::string many = "<r>\n<a";
  // The loop runs up to and including the limit, so it writes one attribute more than is allowed.
  // The names are numbered to keep them distinct, since a repeated attribute would stop the parse.
  for (std::size_t i = 0; i <= kestor::kMaxXmlAttributes; ++i) many += " a" + std::to_string(i) + "=''";
  const kestor::XmlNesting scan = kestor::ScanXmlNesting(XmlTextBuffer(many + "/></r>"), TIXML_ENCODING_UTF8);
  // The offset of the "<" of the crowded element, after the four characters "<r>\n", and not of
  // the attribute that went over.
  EXPECT_EQ(scan.crowdedAt, 4u);
  EXPECT_EQ(scan.excessAt, std::string::npos);

  // Exactly the limit is still accepted, which pins the bound down from both sides.
  std::string enough = "<a";
  for (std::size_t i = 0; i < kestor::kMaxXmlAttributes; ++i) enough += " a" + std::to_string(i) + "=''";
  EXPECT_EQ(kestor::ScanXmlNesting(XmlTextBuffer(enough + "/>"), TIXML_ENCODING_UTF8).crowdedAt, std::string::npos);

  // Refused text still yields an input object, and the reason is read from it through its
  // IXMLError side. The object has to be released like any other.
  kestor::IXMLInput* input = kestor::CreateXMLInputFromText((many + "/></r>").c_str());
  kestor::utils::kestor_ustring message;
  int line = 0;
  int column = 0;
  dynamic_cast<kestor::IXMLError&>(*input).GetError(&message, &line, &column);
  EXPECT_EQ(message, "Too many attributes in one element");
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 1);
  kestor::ReleaseXMLInput(input);
}

// Every kind of node counts against the budget; the first node beyond it is found.
TEST(XmlNesting, NodesBeyondTheBudgetAreFound) {
  struct Case {
    std::string text;
    std::size_t nodes;  // all of them
  };
  // Attributes of elements count as nodes: r, a, b, c and d make 5. In the last case the
  // declaration, r, the text, the comment, the CDATA section, c and its text make 7, so the
  // declaration's own attribute is not counted.
  const Case cases[] = {
      {"<r><a/><a/><a/></r>", 4},
      {"<r a='1' b='2'><c d='3'/></r>", 5},
      {"<?xml version='1.0'?><r>text<!-- note --><![CDATA[x]]><c>more</c></r>", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const XmlTextBuffer text(c.text);
    const kestor::XmlNesting whole = kestor::ScanXmlNesting(text, TIXML_ENCODING_UTF8, 10, c.nodes);
    EXPECT_EQ(whole.nodes, c.nodes);
    EXPECT_EQ(whole.overBudgetAt, std::string::npos);
    // With one node less in the budget the last node no longer fits. Only a position inside the
    // text is asked for, because it differs from case to case.
    const kestor::XmlNesting cut = kestor::ScanXmlNesting(text, TIXML_ENCODING_UTF8, 10, c.nodes - 1);
    EXPECT_NE(cut.overBudgetAt, std::string::npos);
    EXPECT_LT(cut.overBudgetAt, c.text.size());
  }

  // A flat document of the smallest elements, which TinyXML would have kept at about 60 bytes
  // per byte, is refused before TinyXML sees it.
  const std::string flat = "<r>\n" + Repeat("<a/>", kestor::kMaxXmlNodes) + "</r>";
  // r plus kMaxXmlNodes empty elements is one node over the limit, so the last "<a/>" is the one
  // refused.
  kestor::IXMLInput* input = kestor::CreateXMLInputFromText(flat.c_str());
  kestor::utils::kestor_ustring message;
  int line = 0;
  int column = 0;
  dynamic_cast<kestor::IXMLError&>(*input).GetError(&message, &line, &column);
  EXPECT_EQ(message, "Too many nodes in the document");
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 4 * static_cast<int>(kestor::kMaxXmlNodes) - 3);
  kestor::ReleaseXMLInput(input);
}

// The two documents that overflowed the stack inside TinyXML, as text and as files.
class XmlNestingFile : public TempFolderTest {};

TEST_F(XmlNestingFile, HostileNestingNeverReachesTinyXml) {
  const std::string documents[] = {
      "<=\">" + Repeat("<a>", 60000),
      Repeat("<a b=\v'/>'>", 40000),
      Repeat("<a b=\f'/>'>", 40000),
      Repeat("<a b=\xEF\xBB\xBF'/>'>", 40000),
  };
  for (const std::string& document : documents) {
    kestor::IXMLInput* input = kestor::CreateXMLInputFromText(document.c_str());
    auto* error = dynamic_cast<kestor::IXMLError*>(input);
    ASSERT_NE(error, nullptr);
    kestor::utils::kestor_ustring message;
    int line = 0;
    int column = 0;
    error->GetError(&message, &line, &column);
    // The message shows only the start of the document, which is enough to tell the cases apart;
    // the whole text is hundreds of thousands of bytes long.
    EXPECT_EQ(message, "Elements nested too deeply") << document.substr(0, 12);
    kestor::ReleaseXMLInput(input);

    const std::string path = Folder() + "/deep.xml";
    WriteFile(path, document);
    // A refused file gives no object at all, unlike refused text, so there is no error to query
    // and nothing to release.
    EXPECT_EQ(kestor::CreateXMLInput(path.c_str()), nullptr);
  }
}

TEST(XmlTextBuffer, TextsAreCutAtTheirFirstNulAndFollowedByNuls) {
  // The explicit length carries the NUL and the bytes behind it into the string; without it the
  // literal would end at the NUL and the cut would go untested.
  const std::string bytes("<a>\xC7\0<b>", 7);
  const XmlTextBuffer text(bytes);
  EXPECT_EQ(text.View(), "<a>\xC7");
  for (std::size_t i = 0; i < XmlTextBuffer::kPadding; ++i) EXPECT_EQ(text.c_str()[text.size() + i], '\0') << i;
  EXPECT_EQ(XmlTextBuffer().View(), "");
  // Even an empty buffer has its full padding, so readers need no special case for it.
  EXPECT_EQ(XmlTextBuffer().c_str()[XmlTextBuffer::kPadding - 1], '\0');
}

TEST(XmlTextBuffer, FileTextEndsItsLinesAsTinyXmlsOwnLoadingDoes) {
  const struct {
    std::string file;
    std::string text;
  } cases[] = {
      {"a\r\nb\rc\n\rd\r", "a\nb\nc\n\nd\n"},
      {std::string("<a>\0<b>", 7), "<a>"},
      {"\r\r\n", "\n\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    // Three steps in this order: reserve room for the file size, put the raw bytes at FileBytes,
    // then let FinishFileText turn them into text. "\r\n" and a lone "\r" each become one "\n",
    // while "\n\r" becomes two.
    XmlTextBuffer text = XmlTextBuffer::ForFile(c.file.size());
    std::memcpy(text.FileBytes(), c.file.data(), c.file.size());
    text.FinishFileText(c.file.size());
    EXPECT_EQ(text.View(), c.text);
    // The text can be shorter than the file, and the freed bytes must be NUL as well. For
    // "<a>\0<b>" the text ends at 3, so the "<b>" left behind has to be wiped.
    for (std::size_t i = text.size(); i < c.file.size() + XmlTextBuffer::kPadding; ++i) {
      EXPECT_EQ(text.c_str()[i], '\0') << i;
    }
  }
}

TEST_F(XmlNestingFile, FilesReadLikeTinyXmlsOwnLoading) {
  const std::string path = Folder() + "/lines.xml";
  WriteFile(path, "\xEF\xBB\xBF<a>\r\n<b x='1\r2'/>\r</a>");
  kestor::IXMLInput* input = kestor::CreateXMLInput(path.c_str());
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(input->FindChildElement("a"));
  kestor::utils::kestor_ustring value;
  ASSERT_TRUE(input->FindChildElement("b"));
  EXPECT_TRUE(input->ReadAttribute("x", value));
  // The lone "\r" inside the quoted value arrives as "\n", so line ends are converted in attribute
  // values as well as between tags.
  EXPECT_EQ(value, "1\n2");
  kestor::ReleaseXMLInput(input);
  WriteFile(path, "");
  // An empty file counts as a failure and not as an empty document.
  EXPECT_EQ(kestor::CreateXMLInput(path.c_str()), nullptr);
}

}  // namespace xml_nesting_test
