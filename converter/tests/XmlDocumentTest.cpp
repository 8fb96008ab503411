/*
 * Tests an XML document that keeps its text in one string and describes each element by a record
 * of positions in that text. Record 0 covers the whole document, so elements start at 1 and a
 * parent of 0 means the top level. Reading moves a current place with FindElement, IntoElement and
 * OutOfElement; edits act at that place and must keep the records behind it in step with the text.
 * ExpectConsistent checks records against text, even for malformed input, and Tree prints the
 * structure that parsing made of it. The last tests cover size limits, text conversion and files.
 */
#include "XmlDocument.h"

#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace xml_document_test {

using namespace pdcvt;
namespace fs = std::filesystem;

// Every record against the text: it starts at a "<", lies inside the text and inside its
// parent's content, and its links agree. The records of a reparse of the text are the same.
void ExpectConsistent(const cXmlDocument& document) {
  const std::string& text = document.GetDocument();
  ASSERT_EQ(document.Record(0).length, static_cast<int32_t>(text.size()));
  for (int32_t p = 1; p < document.RecordCount(); ++p) {
    const cXmlElementPos& r = document.Record(p);
    // The checks on the start are assertions because the next line indexes the text with it. A
    // failed assertion leaves only this helper; the calling test goes on.
    ASSERT_LT(r.start, static_cast<int32_t>(text.size())) << p;
    ASSERT_EQ(text[static_cast<std::size_t>(r.start)], '<') << p;
    ASSERT_LE(r.start + r.length, static_cast<int32_t>(text.size())) << p;
    // Top-level elements have no enclosing tags to be measured against, so the content and level
    // checks are for nested ones.
    if (r.parent != 0) {
      const cXmlElementPos& parent = document.Record(r.parent);
      // In "<a><b></a>" the content of a runs from 3 to 10 - 4 = 6, and the unclosed b fills just
      // that with start 3 and length 3.
      EXPECT_GE(r.start, parent.start + parent.StartTagLength()) << p;
      EXPECT_LE(r.start + r.length, parent.start + parent.length - parent.EndTagLength()) << p;
      EXPECT_EQ(r.Level(), parent.Level() + 1) << p;
    }
  }
}

// The element tree below the current place as text: name(children) per element, "!" for a
// not-ended one.
std::string Tree(cXmlDocument& document) {
  std::string out;
  // The walk moves the document's own current place and begins after it, so a whole tree needs a
  // document that has not been moved yet.
  while (document.FindElement()) {
    if (!out.empty()) out += " ";
    out += document.GetTagName();
    if (document.CurrentElementRecord()->levelFlags & cXmlElementPos::kNotEnded) out += "!";
    if (document.CurrentElementRecord()->firstChild != 0) {
      document.IntoElement();
      out += "(" + Tree(document) + ")";
      // Going back out makes the parent current again; without it the next FindElement would go on
      // among the children instead of the parent's siblings.
      document.OutOfElement();
    }
  }
  return out;
}

TEST(ConverterCommonXml, ParserMessagesAndOffsets) {
  struct Case {
    const char* text;
    const char* result;
    bool wellFormed;
  };
  // Offsets are bytes from 0 and point at the "<" of the tag, except for the end tag in the
  // mismatch message: in "<a><b></a>" that tag begins at 6 and the message gives 7, its slash.
  const Case cases[] = {
      {"", "Empty document", false},
      {"<?xml version=\"1.0\"?>\n", "No root element", false},
      {"<a/><b/>", "Root element has sibling", false},
      {"<a><b></a>", "End tag 'a' at offset 7 does not match start tag 'b' at offset 3", false},
      {"<a></b></a>", "No start tag for end tag 'b' at offset 3", false},
      {"<a>", "Element 'a' at offset 0 not ended", false},
      {"<a><b>", "Root element has sibling", false},  // b follows the unclosed a
      {"<a", "Element tag at offset 0 unterminated", false},
      {"<a><1", "Incorrect tag name character at offset 3", false},
      {"<a><1></a>", "Incorrect tag name character at offset 3", false},
      {"<a><!x></a>", "Incorrect ! tag at offset 3", false},
      {"<a><!-x></a>", "Incorrect comment tag at offset 3", false},
      {"<a><![x></a>", "Incorrect tag at offset 3", false},
      {"<a></a><", "tag at offset 7 unterminated", false},
      {"<a><!-- x", "Comment at offset 3 unterminated", false},
      {"<a><![CDATA[x", "CDATA Section at offset 3 unterminated", false},
      {"<a><?pi x", "Processing instruction at offset 3 unterminated", false},
      {"<a><!DOCTYPE", "Doctype at offset 3 unterminated", false},
      {"<a></a", "Element end tag at offset 3 unterminated", false},
      {"<a x='>'>text &amp; more</a>", "", true},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"<>\">]>\n<a><![CDATA[</a>]]><!-- </a> --></a>\n", "", true},
  };
  for (const Case& c : cases) {
    cXmlDocument document;
    EXPECT_EQ(document.SetDocument(c.text), c.wellFormed) << c.text;
    EXPECT_EQ(document.GetResult(), c.result) << c.text;
    EXPECT_EQ(document.IsWellFormed(), c.wellFormed) << c.text;
    // Malformed text still gives usable records, so the consistency check runs for the failing
    // cases too.
    ExpectConsistent(document);
  }
  // Text before the root element is no sibling; a byte order mark only counts as text.
  cXmlDocument bom("\xEF\xBB\xBF<a/>");
  EXPECT_TRUE(bom.IsWellFormed());
  EXPECT_EQ(cXmlDocument().GetResult(), "Empty document");
}

TEST(ConverterCommonXml, UnclosedElementsHandTheirChildrenToTheirParent) {
  cXmlDocument mismatch("<a><b></a>");
  EXPECT_EQ(Tree(mismatch), "a(b!)");
  // Records are numbered in document order, a is 1 and b is 2. With no end tag of its own, b is
  // cut down to its start tag.
  const cXmlElementPos& b = mismatch.Record(2);
  EXPECT_EQ(b.start, 3);
  EXPECT_EQ(b.length, 3);
  EXPECT_EQ(b.EndTagLength(), 0);

  cXmlDocument promoted("<r><a><b/><c>t</c></r>");
  // "</r>" closes r while a is still open, so a ends up without content and its children b and c
  // become its next siblings under r.
  EXPECT_EQ(Tree(promoted), "r(a! b c)");
  EXPECT_FALSE(promoted.IsWellFormed());
  ExpectConsistent(promoted);
  // A bad-data flag moves from the unclosed element to its parent.
  cXmlDocument bad("<r><a><1></r>");
  EXPECT_NE(bad.Record(1).levelFlags & cXmlElementPos::kBadData, 0);
  EXPECT_EQ(bad.Record(2).levelFlags & cXmlElementPos::kBadData, 0);
  // The bad name at offset 6 is what gets reported, not the missing end tag of a, which shows only
  // at "</r>".
  EXPECT_EQ(bad.GetResult(), "Incorrect tag name character at offset 6");
}

TEST(ConverterCommonXml, EmptyElementTagsAndAttributeValues) {
  struct Case {
    const char* text;
    const char* attribute;
    const char* value;
    bool wellFormed;  // false: the element stays open
  };
  // An unquoted value runs up to the ">" and takes the slash with it, so "<a x=1/>" is a start tag
  // without an end. A ">" inside quotes does not end the tag, and blanks around "=" are allowed.
  // An attribute without a value returns its own name, and the tag name itself is not found as an
  // attribute. References that give no character stay as written: an unknown name, a number above
  // 0x10FFFF, a surrogate, or no digits at all.
  const Case cases[] = {
      {"<a x=1/>", "x", "1/", false},
      {"<a x='1'/>", "x", "1", true},
      {"<a x=\"1\" />", "x", "1", true},
      {"<a />", "x", "", true},
      {"<a/>", "a", "", true},
      {"<a flag other=\"2\"/>", "flag", "flag", true},
      {"<a v=\"&amp;&#65;&#x42;&other;&#12345678;&#xD800;&#;\"/>", "v", "&AB&other;&#12345678;&#xD800;&#;", true},
      {"<a v='&lt;&gt;&apos;&quot;&#x4E2D;'/>", "v", "<>'\"\xE4\xB8\xAD", true},
      {"<a x = 'q>' y=z>", "y", "z", false},
  };
  for (const Case& c : cases) {
    cXmlDocument document(c.text);
    EXPECT_EQ(document.IsWellFormed(), c.wellFormed) << c.text;
    ASSERT_TRUE(document.FindElement("a")) << c.text;
    EXPECT_EQ(document.GetAttribute(c.attribute), c.value) << c.text;
  }
  cXmlDocument names("<Setting recent=\"a;b\" 'skipped' pdversion=3 bare/>");
  ASSERT_TRUE(names.FindElement("Setting"));
  // The quoted word has no name and takes no index, so pdversion follows recent directly.
  EXPECT_EQ(names.GetAttributeName(0), "recent");
  EXPECT_EQ(names.GetAttributeName(1), "pdversion");
  EXPECT_EQ(names.GetAttributeName(2), "bare");
  // An index past the last attribute, like an unknown name below, gives empty text and no error.
  EXPECT_EQ(names.GetAttributeName(3), "");
  EXPECT_EQ(names.GetAttribute("pdversion"), "3");
  EXPECT_EQ(names.GetAttribute("missing"), "");
}

TEST(ConverterCommonXml, NavigationByElementsAndNodes) {
  cXmlDocument document("<?xml version=\"1.0\"?>\n<!--c--><r><Item n='1'/><Other/><Item n='2'><x/></Item>t<![CDATA[d]]></r>");
  // A new document has no current element, so there is nothing to enter or leave until the first
  // find.
  EXPECT_FALSE(document.IntoElement());
  EXPECT_FALSE(document.OutOfElement());
  ASSERT_TRUE(document.FindElement("r"));
  ASSERT_TRUE(document.IntoElement());
  ASSERT_TRUE(document.FindElement("Item"));
  EXPECT_EQ(document.GetAttribute("n"), "1");
  ASSERT_TRUE(document.FindElement("Item n='2'"));  // the part before a blank matches too
  EXPECT_EQ(document.GetAttribute("n"), "2");
  EXPECT_FALSE(document.FindElement("Item"));
  EXPECT_EQ(document.GetAttribute("n"), "2");  // the place stays
  ASSERT_TRUE(document.IntoElement());
  ASSERT_TRUE(document.FindElement());
  EXPECT_EQ(document.GetTagName(), "x");
  // Two levels were entered, so two calls are needed: from x to the second Item, then to r.
  ASSERT_TRUE(document.OutOfElement());
  ASSERT_TRUE(document.OutOfElement());
  EXPECT_EQ(document.GetTagName(), "r");
  ASSERT_TRUE(document.IntoElement());  // back to the child last left: the second Item
  EXPECT_EQ(document.GetAttribute("n"), "2");

  cXmlDocument nodes("<?xml version=\"1.0\"?>\n<!DOCTYPE r>\n<!--c--><r>t<![CDATA[d]]><e/> </r>");
  std::vector<std::pair<int, std::string>> seen;
  // FindNode returns the kind of the node it stopped at and 0 when no further one follows, which
  // ends the loop.
  for (int kind; (kind = nodes.FindNode()) != 0;) seen.emplace_back(kind, nodes.GetTagName());
  const std::vector<std::pair<int, std::string>> top = {
      {kXmlProcessingInstruction, "xml"}, {kXmlWhiteSpace, "#text"}, {kXmlDocumentType, "r"},
      {kXmlWhiteSpace, "#text"}, {kXmlComment, "#comment"}, {kXmlElement, "r"}};
  EXPECT_EQ(seen, top);
  // The search that found nothing left r current, so it can be entered directly.
  ASSERT_TRUE(nodes.IntoElement());
  seen.clear();
  for (int kind; (kind = nodes.FindNode()) != 0;) seen.emplace_back(kind, nodes.GetTagName());
  const std::vector<std::pair<int, std::string>> inside = {
      {kXmlText, "#text"}, {kXmlCData, "#cdata-section"}, {kXmlElement, "e"}, {kXmlWhiteSpace, "#text"}};
  EXPECT_EQ(seen, inside);
  nodes.OutOfElement();
  cXmlDocument masked("<r>t<!--1--><e/><!--2--></r>");
  masked.FindElement();
  masked.IntoElement();
  // With a kind given, other nodes are passed over: the first call stops at the comment at 4, the
  // second passes e and stops at 16, and the third finds nothing.
  EXPECT_EQ(masked.FindNode(kXmlComment), kXmlComment);
  EXPECT_EQ(masked.FindNode(kXmlComment), kXmlComment);
  EXPECT_EQ(masked.GetTagName(), "#comment");
  EXPECT_EQ(masked.CurrentElementRecord()->start, 12);  // the element passed on the way is current
  EXPECT_EQ(masked.FindNode(kXmlComment), 0);

  // A node after the element keeps its place when the element's tag grows.
  cXmlDocument edited("<r><e/>text<f/></r>");
  edited.FindElement();
  edited.IntoElement();
  ASSERT_EQ(edited.FindNode(kXmlText), kXmlText);
  // The new attribute goes to e, the last element passed, although the node place is at the text.
  // Six bytes are added, so the text moves from 7 to 13 and the next search has to continue from
  // there.
  ASSERT_TRUE(edited.SetAttribute("a", "1"));
  EXPECT_EQ(edited.FindNode(), kXmlElement);
  EXPECT_EQ(edited.GetTagName(), "f");
}

TEST(ConverterCommonXml, BuildsTheSettingsLayout) {
  cXmlDocument document;
  // The return value is left unchecked because a declaration alone counts as "No root element",
  // yet a root can be added to it.
  document.SetDocument("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n");
  ASSERT_TRUE(document.AddElement("Setting"));
  ASSERT_TRUE(document.SetAttribute("recent", "/a b/x.plm;/c&d/\"q\".plm"));
  ASSERT_TRUE(document.SetAttribute("pdversion", "3"));
  ASSERT_TRUE(document.IntoElement());
  // Setting is still an empty-element tag here. Its first child turns it into a start and an end
  // tag, and each child gets a line of its own.
  ASSERT_TRUE(document.AddElement("Item"));
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
      "<Setting recent=\"/a b/x.plm;/c&amp;d/&quot;q&quot;.plm\" pdversion=\"3\">\r\n"
      "<Item/>\r\n"
      "</Setting>\r\n";
  EXPECT_EQ(document.GetDocument(), expected);
  ExpectConsistent(document);

  // Edits after children exist shift them; an existing value is replaced in place.
  ASSERT_TRUE(document.AddElement("Value", "a<b & c>"));
  // An added element becomes the current one, so this attribute goes to Value and not to Setting.
  ASSERT_TRUE(document.SetAttribute("k", "v"));
  ASSERT_TRUE(document.OutOfElement());
  // "12" is one byte longer than "3", so even a replacement in place shifts Item and Value. The
  // new attribute after it is appended behind the existing ones.
  ASSERT_TRUE(document.SetAttribute("pdversion", "12"));
  ASSERT_TRUE(document.SetAttribute("version", "2"));
  const std::string edited =
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n"
      "<Setting recent=\"/a b/x.plm;/c&amp;d/&quot;q&quot;.plm\" pdversion=\"12\" version=\"2\">\r\n"
      "<Item/>\r\n"
      "<Value k=\"v\">a&lt;b &amp; c&gt;</Value>\r\n"
      "</Setting>\r\n";
  EXPECT_EQ(document.GetDocument(), edited);
  ExpectConsistent(document);
  cXmlDocument reread(edited.c_str());
  EXPECT_TRUE(reread.IsWellFormed());
  // Parsing the finished text afresh must give the same positions that the edits kept up step by
  // step. A record that missed a shift shows here, including record 0 for the whole document.
  for (int32_t p = 0; p < reread.RecordCount(); ++p) {
    EXPECT_EQ(reread.Record(p).start, document.Record(p).start) << p;
    EXPECT_EQ(reread.Record(p).length, document.Record(p).length) << p;
    EXPECT_EQ(reread.Record(p).tagLengths, document.Record(p).tagLengths) << p;
  }
  EXPECT_EQ(Tree(reread), "Setting(Item Value)");
}

TEST(ConverterCommonXml, AddsIntoEmptyContentAndRefusesNamesThatBreakTags) {
  cXmlDocument document("<a></a>");
  document.FindElement();
  document.IntoElement();
  ASSERT_TRUE(document.AddElement("b"));
  EXPECT_EQ(document.GetDocument(), "<a>\r\n<b/>\r\n</a>");
  // An empty text still makes a start and an end tag; only a call without text makes an
  // empty-element tag.
  ASSERT_TRUE(document.AddElement("c", ""));
  EXPECT_EQ(document.GetDocument(), "<a>\r\n<b/>\r\n<c></c>\r\n</a>");
  ExpectConsistent(document);
  // Each name is empty, starts with a character that cannot begin a name, or holds one that would
  // end it early. Elements and attributes follow the same rule.
  for (const char* name : {"", "x y", "x>", "x/", "x=1", "x\"", "1x", "<x"}) {
    EXPECT_FALSE(document.AddElement(name)) << name;
    EXPECT_FALSE(document.SetAttribute(name, "v")) << name;
  }
  EXPECT_FALSE(document.AddElement(nullptr));
  // "</", 1021 letters and ">" make 1024 bytes, one more than allowed.
  EXPECT_FALSE(document.AddElement(std::string(1021, 'n').c_str()));  // its end tag would pass 1023 bytes
  cXmlDocument none;
  EXPECT_FALSE(none.SetAttribute("a", "b"));  // no current element
  cXmlDocument unclosed("<a><b>");
  unclosed.FindElement();
  unclosed.IntoElement();
  EXPECT_FALSE(unclosed.AddElement("c"));  // an element without end tag holds no content
}

TEST(ConverterCommonXml, TagsBeyondTheRecordLimitsAreErrors) {
  const std::string longStart = "<r><a x=\"" + std::string(1 << 20, 'v') + "\"/></r>";
  cXmlDocument start(longStart.c_str());
  EXPECT_FALSE(start.IsWellFormed());
  EXPECT_EQ(start.GetResult(), "Element tag at offset 3 too long");
  // Only the document and r have records; the tag that is too long gets none.
  EXPECT_EQ(start.RecordCount(), 2);
  // This end tag is again 1024 bytes long, so parsing and adding share one limit.
  const std::string longEnd = "<r></" + std::string(1021, 'r') + "></r>";
  cXmlDocument end(longEnd.c_str());
  EXPECT_EQ(end.GetResult(), "Element end tag at offset 3 too long");
  EXPECT_FALSE(end.IsWellFormed());
  std::string deep;
  for (int i = 0; i < 65537; ++i) deep += "<d>";
  for (int i = 0; i < 65537; ++i) deep += "</d>";
  cXmlDocument tooDeep(deep.c_str());
  // 65536 nested elements are accepted. The next "<d>" stands at 65536 * 3 = 196608 and gets no
  // record, which leaves 65536 elements and record 0.
  EXPECT_EQ(tooDeep.GetResult(), "Element tag at offset 196608 too deep");
  EXPECT_EQ(tooDeep.RecordCount(), 65537);
  ExpectConsistent(tooDeep);

  // A value that would make a start tag of 1 MiB is refused.
  cXmlDocument grow("<a/>");
  grow.FindElement();
  EXPECT_FALSE(grow.SetAttribute("x", std::string(1 << 20, 'v').c_str()));
  // A refused edit must leave the text untouched.
  EXPECT_EQ(grow.GetDocument(), "<a/>");
}

TEST(ConverterCommonXml, PositionsSpanSegments) {
  std::string text = "<r>";
  for (int i = 0; i < 70000; ++i) text += "<e/>";
  text += "</r>";
  cXmlDocument document(text.c_str());
  EXPECT_TRUE(document.IsWellFormed());
  // Record 0, r and 70000 children. Child records start at 2, so record p begins at 3 + 4 * (p -
  // 2), which gives the factor 65534 for record 65536.
  ASSERT_EQ(document.RecordCount(), 70002);
  EXPECT_LE(document.PositionCapacity(), 2 * cXmlDocument::kSegmentRecords);
  EXPECT_EQ(document.Record(65536).start, 3 + 4 * 65534);
  EXPECT_EQ(document.Record(70001).start, 3 + 4 * 69999);
  EXPECT_EQ(document.Record(70001).prevSibling, 70000);
  // The backward links form a ring at the front, so the last child can be reached from the first
  // without walking all siblings.
  EXPECT_EQ(document.Record(2).prevSibling, 70001);  // the first child names the last one
  // Growth never goes beyond the segment after the last one.
  cXmlDocument small("<r/>");
  EXPECT_EQ(small.PositionCapacity(), 8);
}

TEST(ConverterCommonXml, TextConversions) {
  EXPECT_EQ(cXmlDocument::EscapeText("<a & 'b' \"c\">", false), "&lt;a &amp; 'b' \"c\"&gt;");
  // Quotes are replaced only when the flag is set, as a quoted attribute value needs.
  EXPECT_EQ(cXmlDocument::EscapeText("<a & 'b' \"c\">", true), "&lt;a &amp; &apos;b&apos; &quot;c&quot;&gt;");
  // "]]>" would end the section, so each one is split: "]]" closes the first part and ">" opens
  // the next.
  EXPECT_EQ(cXmlDocument::MakeCData("a]]>b]]>"), "<![CDATA[a]]]]><![CDATA[>b]]]]><![CDATA[>]]>");
  struct Encoding {
    const char* text;
    const char* encoding;
  };
  // Blanks before the declaration are skipped, either quote works, and a value cut off by the end
  // of the text is taken as far as it goes. An encoding attribute on an ordinary element does not
  // count.
  const Encoding encodings[] = {
      {"<?xml version=\"1.0\" encoding=\"gb2312\"?><a/>", "gb2312"},
      {"\n <?xml encoding='UTF-8'?>", "UTF-8"},
      {"<a encoding=\"x\"/>", ""},
      {"<?xml version=\"1.0\"?>", ""},
      {"<?xml encoding=\"cut", "cut"},
      {"", ""},
  };
  for (const Encoding& e : encodings) EXPECT_EQ(cXmlDocument::GetDeclaredEncoding(e.text), e.encoding) << e.text;

  char bytes[4];
  EXPECT_EQ(EncodeUtf8(0x41, bytes), 1);
  // Without a buffer the call just tells how many bytes the character needs.
  EXPECT_EQ(EncodeUtf8(0x4E2D, nullptr), 3);
  EXPECT_EQ(EncodeUtf8(0x1F600, bytes), 4);
  EXPECT_EQ(std::string(bytes, 4), "\xF0\x9F\x98\x80");
  // 0x10FFFF is the last code point, so anything above it has no encoding and gives 0.
  EXPECT_EQ(EncodeUtf8(0x110000, bytes), 0);
  const std::string mixed = "\xE4\xB8\xAD\xE4\xB8";
  const char* at = mixed.data();
  EXPECT_EQ(DecodeUtf8(at, mixed.data() + mixed.size()), 0x4E2D);
  EXPECT_EQ(DecodeUtf8(at, mixed.data() + mixed.size()), -1);  // the continuation is missing
  // A failed decode moves on by a single byte, from 3 to 4 of 5, so the caller can go on after it
  // and always makes progress.
  EXPECT_EQ(at, mixed.data() + 4);
  EXPECT_EQ(XmlUtf8ToAnsi("a\xE4\xB8\xAD\xFF"), "a\xE4\xB8\xAD?");
  EXPECT_EQ(XmlAnsiToUtf8("\xB0\xE6"), "??");
}

class ConverterCommonXmlFiles : public converter_test::TempFolderTest {};

TEST_F(ConverterCommonXmlFiles, FilesAreUtf8UnlessTheyDeclareAnotherEncoding) {
  Write(P("plain.xml"), "<a v=\"\xE4\xB8\xAD\xB0\"/>");
  cXmlDocument document;
  EXPECT_TRUE(document.LoadFile(P("plain.xml")));
  EXPECT_EQ(document.GetResult(), "13 bytes");  // the file's size
  // Loading leaves no element current, so each load needs a find before attributes can be read.
  document.FindElement();
  EXPECT_EQ(document.GetAttribute("v"), "\xE4\xB8\xAD?");

  const std::string gbk = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<a v=\"\xB0\xE6\"/>";
  Write(P("gbk.xml"), gbk);
  EXPECT_TRUE(document.LoadFile(P("gbk.xml")));
  document.FindElement();
  // The declared gb2312 keeps the two bytes as they are, where a UTF-8 file would have them
  // replaced by question marks.
  EXPECT_EQ(document.GetAttribute("v"), "\xB0\xE6");
  EXPECT_TRUE(document.SaveFile(P("gbk-copy.xml")));
  EXPECT_EQ(document.GetResult(), std::to_string(gbk.size()) + " bytes");
  EXPECT_EQ(Read(P("gbk-copy.xml")), gbk);

  cXmlDocument broken("<a>\xFF</a>");
  // With no encoding declared the file is written as UTF-8, in which the byte FF cannot occur, so
  // it goes out as "?".
  EXPECT_TRUE(broken.SaveFile(P("utf8.xml")));
  EXPECT_EQ(Read(P("utf8.xml")), "<a>?</a>");

  EXPECT_FALSE(document.LoadFile(P("missing.xml")));
  EXPECT_EQ(document.GetResult(), "No such file or directory");
  EXPECT_FALSE(document.SaveFile(P("no/folder/x.xml")));
  EXPECT_EQ(document.GetResult(), "No such file or directory");
  Write(P("bad.xml"), "<a><b></a>");
  EXPECT_FALSE(document.LoadFile(P("bad.xml")));
  // When the file was read but did not parse, the result holds both the size and the parser's
  // message.
  EXPECT_EQ(document.GetResult(), "10 bytes, End tag 'a' at offset 7 does not match start tag 'b' at offset 3");

  // A link at the target is replaced, never written through.
  Write(P("victim"), "victim");
  fs::create_symlink(P("victim"), P("link.xml"));
  // The document still holds the malformed text of bad.xml; saving does not ask for well-formed
  // content.
  EXPECT_TRUE(document.SaveFile(P("link.xml")));
  EXPECT_EQ(Read(P("victim")), "victim");
}

}  // namespace xml_document_test
