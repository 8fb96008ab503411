/*
 * Exercises the XML reader on small literal documents and on files in a temporary folder. A reader
 * keeps a current position: FindChildElement goes down to a child, the sibling calls move sideways
 * and EndElement goes back up, so the order of calls in a test decides what the next read sees.
 * Names are passed either as "uri:local" or as the document spells them. Most tests parse a
 * literal, step onto the root and compare typed reads with expected values; the last one writes a
 * file with the writer and reads it back.
 */
#include "TinyXmlInput.h"
#include "TinyXmlOutput.h"
#include "XmlNamespaces.h"
#include "XmlNesting.h"
#include "XmlTestClasses.h"
#include "XmlTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace xml_input_test {

using kestor::IXMLInput;
using kestor::utils::kestor_ustring;

// The conversion test maps kOld to kU; elsewhere kU is the namespace of the test documents.
const std::string kU = "http://example.test/u";
const std::string kOld = "http://old.example.test/u";

std::string Name(const std::string& uri, const char* local) { return uri + ":" + local; }

// Readers come from factory functions and go back through ReleaseXMLInput, so a plain delete is
// not used on them. unique_ptr does not call its deleter for a null pointer.
struct InputDeleter {
  void operator()(IXMLInput* input) const { kestor::ReleaseXMLInput(input); }
};
using Input = std::unique_ptr<IXMLInput, InputDeleter>;

// Gives a reader even for malformed text, with the error recorded on it, as the malformed-text
// test shows; the file factory gives null instead.
Input FromText(const std::string& text) { return Input(kestor::CreateXMLInputFromText(text.c_str())); }

std::string Repeat(const std::string& piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

kestor_ustring U(const char* local) { return (kU + ":" + local).c_str(); }

TEST(XmlInput, RootsAreFoundByQualifiedNameWhateverTheirPrefix) {
  // The same root in three spellings: a prefix, the default namespace, and upper case for both
  // prefix and name. The third is found too, so the lookup ignores case.
  for (const std::string& text : {"<p:Root xmlns:p='" + kU + "'/>", "<Root xmlns='" + kU + "'/>",
                                 "<P:ROOT xmlns:P='" + kU + "'/>"}) {
    Input in = FromText(text);
    ASSERT_TRUE(in->FindChildElement(U("Root"))) << text;
    kestor_ustring name;
    ASSERT_TRUE(in->GetElementName(name));
    // Compared without case because the third document spells the element ROOT.
    EXPECT_EQ(name.CompareNoCase(U("Root")), 0);
    // Leaves the root, so there is no current element and GetElementName fails. The document can
    // then be searched from the top again, where the same local name under another URI does not
    // match.
    in->EndElement("");
    EXPECT_FALSE(in->GetElementName(name));
    EXPECT_FALSE(in->FindChildElement("http://example.test/other:Root")) << text;
  }
}

TEST(XmlInput, ConversionsApplyToElementsEnteredAfterThem) {
  const std::string text = "<q:Root xmlns:q='" + kOld + "'><q:item>x</q:item></q:Root>";
  kestor::NamespaceConversionTable conversions{{kOld.c_str(), kU.c_str()}};

  Input converted = FromText(text);
  // The conversions have to be in place before the root is entered, since a URI is converted when
  // an element using it is first met.
  converted->AddNamespaceConversions(conversions);
  ASSERT_TRUE(converted->FindChildElement(U("Root")));
  // The document declares q as the old URI, yet both directions of the prefix lookup answer with
  // the converted one.
  EXPECT_EQ(converted->NamespaceForPrefix("q"), kU.c_str());
  EXPECT_EQ(converted->PrefixForNamespace(kU.c_str()), "q");
  kestor_ustring item;
  EXPECT_TRUE(converted->ReadElement(U("item"), item));
  EXPECT_EQ(item, "x");

  // Entering the root first settles the old URI for this reader. Going back up does not undo that,
  // so a table added afterwards changes nothing for it.
  Input late = FromText(text);
  ASSERT_TRUE(late->FindChildElement((kOld + ":Root").c_str()));
  late->EndElement("");
  late->AddNamespaceConversions(conversions);  // the old URI was met first: no conversion
  EXPECT_FALSE(late->FindChildElement(U("Root")));
  EXPECT_TRUE(late->FindChildElement((kOld + ":Root").c_str()));
}

// The prefix c is declared on the items themselves and not on Root. The sibling search does not
// find them by URI, while FindChildElement does.
TEST(XmlInput, NamesDeclaredOnTheChildItselfResolveOnlyForFindChild) {
  Input in = FromText("<Root><first/><c:item xmlns:c='" + kU + "'/><c:item xmlns:c='" + kU + "'/></Root>");
  ASSERT_TRUE(in->FindChildElement("Root"));
  ASSERT_TRUE(in->FindChildElement("first"));
  EXPECT_FALSE(in->FindNextSiblingElement(U("item")));
  EXPECT_TRUE(in->FindNextSiblingElement("C:ITEM"));  // document form, any case
  // Back on Root, so that the same items can be looked up again from the parent.
  in->EndElement("");
  ASSERT_TRUE(in->FindChildElement(U("item")));
  EXPECT_EQ(in->NamespaceForPrefix("c"), kU.c_str());
  EXPECT_TRUE(in->NextSiblingElement());
  // There are only two items. The failed step leaves the depth as it was, so one EndElement is
  // enough to be back on Root.
  EXPECT_FALSE(in->NextSiblingElement());
  in->EndElement("");
  kestor_ustring name;
  ASSERT_TRUE(in->GetElementName(name, false));
  EXPECT_EQ(name, "Root");
}

TEST(XmlInput, NameResolution) {
  Input in = FromText("<Root xmlns='" + kU + "' xmlns:a='http://example.test/a'><a:x/></Root>");
  ASSERT_TRUE(in->FindChildElement(U("Root")));
  // A declared prefix is replaced by its URI, a name without prefix takes the default namespace,
  // and a name with an unknown prefix comes back unchanged.
  EXPECT_EQ(in->ResolveName("a:x"), "http://example.test/a:x");
  EXPECT_EQ(in->ResolveName("plain"), U("plain"));
  EXPECT_EQ(in->ResolveName("zz:x"), "zz:x");
  // The way back: a URI with a prefix gives "a:x", the default namespace gives the bare name, and
  // a URI the document does not declare leaves the name as it was.
  EXPECT_EQ(in->QualifyName("http://example.test/a:x"), "a:x");
  EXPECT_EQ(in->QualifyName(U("y")), "y");
  EXPECT_EQ(in->QualifyName("http://example.test/none:y"), "http://example.test/none:y");
  // "xmlfoo" is not declared in the document but still yields the XML namespace, whereas the
  // undeclared "abc" is handed back as its own namespace.
  EXPECT_EQ(in->NamespaceForPrefix("xmlfoo"), kestor::xmlns::kXml);
  EXPECT_EQ(in->NamespaceForPrefix("abc"), "abc");
  EXPECT_EQ(in->PrefixForNamespace(kestor::xmlns::kXml), "xml");
  ASSERT_TRUE(in->FindChildElement("http://example.test/a:x"));
  kestor_ustring name;
  ASSERT_TRUE(in->GetElementName(name));
  EXPECT_EQ(name, "http://example.test/a:x");
}

// Reads the text of <v> into a value of the given type through the three read families.
template <class T>
bool ReadAll(const std::string& text, T& fromText, T& fromElement, T& fromAttribute) {
  // The text goes into the markup as it is, so callers must not pass quotes or markup characters.
  Input in = FromText("<Root a='" + text + "'><v>" + text + "</v></Root>");
  EXPECT_TRUE(in->FindChildElement("Root"));
  // ReadElement and ReadAttribute work from the parent and leave the reader there. ReadText takes
  // the text of the current element, so it has to wait until <v> is entered.
  const bool element = in->ReadElement("v", fromElement);
  const bool attribute = in->ReadAttribute("a", fromAttribute);
  EXPECT_TRUE(in->FindChildElement("v"));
  const bool readText = in->ReadText(fromText);
  EXPECT_EQ(element, readText);
  EXPECT_EQ(attribute, readText);
  return readText;
}

// The outputs start at 7, and a failed read must leave them at 7; `expected` is ignored in that
// case. For bool, T(7) is already true, so only a false result shows that the value was written.
template <class T>
void ExpectNumber(const std::string& text, bool read, T expected) {
  T a = T(7), b = T(7), c = T(7);
  EXPECT_EQ(ReadAll(text, a, b, c), read) << text;
  const T want = read ? expected : T(7);
  EXPECT_EQ(a, want) << text;
  EXPECT_EQ(b, want) << text;
  EXPECT_EQ(c, want) << text;
}

TEST(XmlInput, NumbersReadLikeSscanfInTheCLocale) {
  // German number formatting uses a decimal comma. Under it "3.5" must still read as 3.5, and
  // "1,5" must stop at the comma and give 1.
  ScopedNumericLocale germanNumbers("de_DE.UTF-8");
  ExpectNumber<int>(" 42 ", true, 42);
  // Reading stops at the first character that does not fit, so "4x" succeeds with 4, while a text
  // with no leading number fails.
  ExpectNumber<int>("4x", true, 4);
  ExpectNumber<int>("", false, 0);
  ExpectNumber<int>("x", false, 0);
  // Spelled as a subtraction because 2147483648 does not fit an int, so negating it would not be
  // an int constant.
  ExpectNumber<int>("-2147483648", true, -2147483647 - 1);
  // Values too large for a narrow type succeed and wrap: 300 - 256 = 44, 65535 as a signed 16-bit
  // value is -1, and 70000 - 65536 = 4464.
  ExpectNumber<unsigned char>("300", true, 44);
  ExpectNumber<char>("-1", true, -1);
  ExpectNumber<short>("65535", true, -1);
  ExpectNumber<unsigned short>("70000", true, 4464);
  ExpectNumber<unsigned int>("4294967295", true, 4294967295u);
  ExpectNumber<long long>("-9223372036854775808", true, -9223372036854775807LL - 1);
  ExpectNumber<unsigned long long>("18446744073709551615", true, 18446744073709551615ULL);
  ExpectNumber<bool>("2", true, true);
  ExpectNumber<bool>("0", true, false);
  ExpectNumber<double>("0.10000000000000001", true, 0.1);
  ExpectNumber<double>(" -1.5e3x", true, -1500.0);
  ExpectNumber<float>("3.5", true, 3.5f);
  ExpectNumber<float>("1,5", true, 1.0f);
}

TEST(XmlInput, TextsGetTheSecondUnescapingOutsideCData) {
  // The parser turns "a&amp;lt;b" into "a&lt;b", and the reader unescapes once more to "a<b".
  // CDATA content skips the second step, also where it is mixed with ordinary text as in <m>.
  Input in = FromText("<Root a='x&amp;lt;y&amp;gt;'><t>a&amp;lt;b</t><c><![CDATA[&lt;]]></c>"
                      "<m>1<![CDATA[&lt;]]>2</m><e/><d>2024-01-02</d></Root>");
  ASSERT_TRUE(in->FindChildElement("Root"));
  kestor_ustring text = "stale";
  EXPECT_TRUE(in->ReadElement("t", text));
  EXPECT_EQ(text, "a<b");
  EXPECT_TRUE(in->ReadElement("c", text));
  EXPECT_EQ(text, "&lt;");
  EXPECT_TRUE(in->ReadElement("m", text));
  EXPECT_EQ(text, "1&lt;2");
  EXPECT_TRUE(in->ReadElement("e", text));
  EXPECT_EQ(text, "");
  // A missing element clears the string as well as returning false. This differs from numbers and
  // date texts, which keep their old value when a read fails.
  text = "stale";
  EXPECT_FALSE(in->ReadElement("missing", text));
  EXPECT_EQ(text, "");
  EXPECT_TRUE(in->ReadAttribute("a", text));
  EXPECT_EQ(text, "x<y>");
  std::u16string wide;
  EXPECT_TRUE(in->ReadAttribute("a", wide));
  EXPECT_EQ(wide, u"x<y>");
  EXPECT_FALSE(in->ReadAttribute("A", wide));  // attribute names match exactly

  ASSERT_TRUE(in->FindChildElement("d"));
  EXPECT_TRUE(in->ReadDateTimeText(text));
  EXPECT_EQ(text, "2024-01-02");
  in->EndElement("d");
  ASSERT_TRUE(in->FindChildElement("t"));
  kestor_ustring raw;
  // Starts as true so that the check below proves the call sets it. ReadRawText shows the text
  // after the parser's own unescaping only, hence "a&lt;b".
  bool cdata = true;
  EXPECT_TRUE(dynamic_cast<kestor::tinyxml_input&>(*in).ReadRawText(raw, cdata));
  EXPECT_EQ(raw, "a&lt;b");
  EXPECT_FALSE(cdata);
}

TEST(XmlInput, DateTimeTextsAreAcceptedByTheirLength) {
  // The accepted texts are 10, 19, 20 and 25 characters long; the rejected ones are 11, 18 and 0.
  const std::pair<const char*, bool> cases[] = {
      {"2024-01-02", true},           {"2024-01-02T03:04:05", true},       {"2024-01-02T03:04:05Z", true},
      {"2024-01-02T03:04:05+01:00", true}, {"2024-01-02x", false}, {"2024-01-02T03:04:0", false}, {"", false}};
  for (const auto& [value, accepted] : cases) {
    Input in = FromText(std::string("<Root a='") + value + "'><d>" + value + "</d></Root>");
    ASSERT_TRUE(in->FindChildElement("Root"));
    // On rejection the output must still hold "keep", for the element and the attribute alike.
    kestor_ustring element = "keep";
    kestor_ustring attribute = "keep";
    EXPECT_EQ(in->ReadDateTimeElement("d", element), accepted) << value;
    EXPECT_EQ(in->ReadDateTimeAttribute("a", attribute), accepted) << value;
    EXPECT_EQ(element, accepted ? value : "keep");
    EXPECT_EQ(attribute, accepted ? value : "keep");
  }
}

TEST(XmlInput, IdAttributesAndByteLists) {
  Input in = FromText("<Root a='id17' b='17' c='id'><l1>1,2,255</l1><l2>1,,2</l2><l3>1,2,</l3><l4/>"
                      "<l5>10000,2</l5><l6>1000</l6><l7>300</l7><l8>4,x,-1</l8></Root>");
  ASSERT_TRUE(in->FindChildElement("Root"));
  // Only "id" followed by a number is accepted: "id17" gives 17, while "17", "id" and a missing
  // attribute fail and leave the earlier 17 in place.
  unsigned int id = 3;
  EXPECT_TRUE(in->ReadIdAttribute("a", id));
  EXPECT_EQ(id, 17u);
  EXPECT_FALSE(in->ReadIdAttribute("b", id));
  EXPECT_FALSE(in->ReadIdAttribute("c", id));
  EXPECT_FALSE(in->ReadIdAttribute("missing", id));
  EXPECT_EQ(id, 17u);

  struct Case {
    const char* element;
    bool result;
    std::vector<unsigned char> bytes;
  };
  // An empty or non-numeric item counts as 0, but a trailing comma adds no item. Larger numbers
  // keep their low byte: 1000 - 3 * 256 = 232, 300 - 256 = 44, and -1 becomes 255. The item 10000
  // makes the whole list fail with nothing appended, while an empty or missing element succeeds
  // with no bytes.
  const Case cases[] = {{"l1", true, {1, 2, 255}}, {"l2", true, {1, 0, 2}}, {"l3", true, {1, 2}},
                        {"l4", true, {}},          {"missing", true, {}},    {"l5", false, {}},
                        {"l6", true, {232}},       {"l7", true, {44}},       {"l8", true, {4, 0, 255}}};
  for (const Case& c : cases) {
    // The 9 already in the vector must survive, because ReadByteList appends to what is there.
    std::vector<unsigned char> bytes{9};
    EXPECT_EQ(in->ReadByteList(c.element, bytes), c.result) << c.element;
    std::vector<unsigned char> expected{9};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(bytes, expected) << c.element;
  }
}

TEST(XmlInput, ObjectsByRecordByNameAndByRegistry) {
  const std::string s = xmltest::kShapesUri;
  Input in = FromText("<Root xmlns:s='" + s + "'><s:shape s:name='tri'><s:sides>3</s:sides></s:shape>"
                      "<unknown/><s:proxy as='sub'/><named s:name='sq'><s:sides>4</s:sides></named></Root>");
  ASSERT_TRUE(in->FindChildElement("Root"));

  kestor::IXMLSerializableObject* object = nullptr;
  EXPECT_FALSE(in->ReadObject(&object, nullptr));
  // The class record decides which child is read and what is created. The caller owns the new
  // object, so it goes into a unique_ptr at once.
  ASSERT_TRUE(in->ReadObject(&object, &xmltest::Shape::GetXmlClass()));
  std::unique_ptr<kestor::IXMLSerializableObject> first(object);
  EXPECT_EQ(dynamic_cast<xmltest::Shape&>(*object).sides, 3);
  EXPECT_EQ(dynamic_cast<xmltest::Shape&>(*object).name, "tri");

  // An existing object can be filled instead of a new one being created, found either by its own
  // element name or by one the caller gives. <named> has no namespace, yet its content is read as
  // a shape.
  xmltest::Shape given;
  EXPECT_TRUE(in->ReadObject(&given));
  EXPECT_EQ(given.sides, 3);
  EXPECT_TRUE(in->ReadObject(&given, "named"));
  EXPECT_EQ(given.name, "sq");
  EXPECT_FALSE(in->ReadObject(&given, "absent"));
  // The cast picks the overload taking an object; a bare nullptr would not say which form is
  // meant.
  EXPECT_FALSE(in->ReadObject(static_cast<kestor::IXMLSerializableObject*>(nullptr), "named"));

  // The registry form reads the first child, whatever it is, and comes back to the parent.
  object = nullptr;
  ASSERT_TRUE(in->ReadObject(&object));
  std::unique_ptr<kestor::IXMLSerializableObject> second(object);
  EXPECT_EQ(dynamic_cast<xmltest::Shape&>(*object).sides, 3);
  kestor_ustring name;
  ASSERT_TRUE(in->GetElementName(name));
  EXPECT_EQ(name, "Root");

  ASSERT_TRUE(in->FindChildElement("unknown"));
  in->EndElement("");
  ASSERT_TRUE(in->FindChildElement((s + ":shape").c_str()));
  ASSERT_TRUE(in->NextSiblingElement());  // on <unknown/>, whose first child does not exist
  EXPECT_FALSE(in->ReadObject(&object));
  in->EndElement("");

  // The address 0x1 is a marker that is only compared. It shows that a failed registry read leaves
  // the output pointer alone and returns the reader to Root.
  Input proxies = FromText("<Root xmlns:s='" + s + "'><x/></Root>");
  ASSERT_TRUE(proxies->FindChildElement("Root"));
  object = reinterpret_cast<kestor::IXMLSerializableObject*>(0x1);
  EXPECT_FALSE(proxies->ReadObject(&object));  // <x> is not registered
  EXPECT_EQ(object, reinterpret_cast<kestor::IXMLSerializableObject*>(0x1));
  ASSERT_TRUE(proxies->GetElementName(name));
  EXPECT_EQ(name, "Root");

  Input substitute = FromText("<Root xmlns:s='" + s + "'><s:proxy as='sub'/></Root>");
  ASSERT_TRUE(substitute->FindChildElement("Root"));
  object = nullptr;
  // Taken right before the read, so shapes still held from the earlier steps do not matter. The
  // proxy element yields a Shape named "sub", and the count of live shapes grows by exactly one.
  const int live = xmltest::Shape::live;
  ASSERT_TRUE(substitute->ReadObject(&object));
  std::unique_ptr<kestor::IXMLSerializableObject> third(object);
  EXPECT_EQ(dynamic_cast<xmltest::Shape&>(*object).name, "sub");
  EXPECT_EQ(xmltest::Shape::live, live + 1);
}

// Records the arguments it is called with and returns a made-up address, which tests may compare
// but must not dereference.
class RecordingBinaryReader : public kestor::IXMLInputBinaryReader {
 public:
  CDib* ReadBinary(int id, const kestor_ustring& path) override {
    lastId = id;
    lastPath = path;
    return reinterpret_cast<CDib*>(0x2000);
  }
  int lastId = 0;
  kestor_ustring lastPath;
};

TEST(XmlInput, BinaryPartsComeThroughTheInstalledHook) {
  Input in = FromText("<Root/>");
  // With no hook installed the reader has nothing to ask and returns null.
  EXPECT_EQ(in->ReadBinary(3, "ref/a.png"), nullptr);
  RecordingBinaryReader hook;
  EXPECT_TRUE(in->SetBinaryReader(&hook));
  EXPECT_EQ(in->ReadBinary(3, "ref/a.png"), reinterpret_cast<CDib*>(0x2000));
  EXPECT_EQ(hook.lastId, 3);
  EXPECT_EQ(hook.lastPath, "ref/a.png");
}

TEST(XmlInput, MalformedTextsReportTheirErrorWithLineAndColumn) {
  struct Case {
    std::string text;
    const char* description;
    int line;
    int column;
  };
  const Case cases[] = {
      {"<a>\n  <b>\n</a>", "Error reading end tag.", 3, 1},
      {"<a x='1></a>", "Error parsing Element.", 1, 4},
      {"<a></b>", "Error reading end tag.", 1, 4},
      {"  <a>\n\n   <b x=1 y></b></a>", "Error reading Attributes.", 3, 12},
      {"<a>\n <b>", "Error reading Element value.", 0, 0},  // cut short: the parser gives no position
      {"", "Error document empty.", 0, 0},
      {"\n" + std::string(2000, ' ') + Repeat("<e>", 1500), "Elements nested too deeply", 2, 2000 + 3 * 1000 + 1},
  };
  for (const Case& c : cases) {
    Input in = FromText(c.text);
    auto* error = dynamic_cast<kestor::IXMLError*>(in.get());
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->HasError()) << c.text;
    kestor_ustring message;
    int line = 0;
    int column = 0;
    // Leaving out the line pointer must leave the column untouched.
    error->GetError(&message, nullptr, &column);
    EXPECT_EQ(column, 0);  // nothing without all three outputs
    error->GetError(&message, &line, &column);
    EXPECT_EQ(message, c.description);
    EXPECT_EQ(line, c.line) << c.description;
    EXPECT_EQ(column, c.column) << c.description;
  }
  Input fine = FromText("<a/>");
  EXPECT_FALSE(dynamic_cast<kestor::IXMLError&>(*fine).HasError());
}

TEST(XmlInput, DeepButBoundedNestingStillParses) {
  // The empty element innermost is a level of its own.
  const std::string level = "<e a='<e>' b=\"x>\"><!-- <e> --><![CDATA[<e>]]><?pi <e> ?><e/>";
  // The opened elements plus the innermost empty one reach exactly kMaxXmlNesting. The "<e>" texts
  // in attributes, comments, CDATA and processing instructions must not count as levels; one more
  // real level below makes the parse fail.
  Input in = FromText(Repeat(level, kestor::kMaxXmlNesting - 1) + Repeat("</e>", kestor::kMaxXmlNesting - 1));
  EXPECT_FALSE(dynamic_cast<kestor::IXMLError&>(*in).HasError());
  EXPECT_TRUE(in->FindChildElement("e"));
  Input deeper = FromText(Repeat(level, kestor::kMaxXmlNesting) + Repeat("</e>", kestor::kMaxXmlNesting));
  EXPECT_TRUE(dynamic_cast<kestor::IXMLError&>(*deeper).HasError());
}

// The fixture supplies a temporary folder and a way to write files into it.
class XmlInputFile : public TempFolderTest {};

TEST_F(XmlInputFile, FilesThatDoNotOpenOrParseGiveNoReader) {
  EXPECT_EQ(kestor::CreateXMLInput((Folder() + "/missing.xml").c_str()), nullptr);
  EXPECT_EQ(kestor::CreateXMLInput(""), nullptr);
  // The same kind of error that leaves a reader with an error when parsed from text gives null
  // when it comes from a file.
  WriteFile(Folder() + "/bad.xml", "<a><b></a>");
  EXPECT_EQ(kestor::CreateXMLInput((Folder() + "/bad.xml").c_str()), nullptr);
  WriteFile(Folder() + "/deep.xml", Repeat("<e>", 100000));
  EXPECT_EQ(kestor::CreateXMLInput((Folder() + "/deep.xml").c_str()), nullptr);
  // Not regular files: a folder, and a device that never ends.
  EXPECT_EQ(kestor::CreateXMLInput(Folder().c_str()), nullptr);
  EXPECT_EQ(kestor::CreateXMLInput("/dev/zero"), nullptr);
}

TEST_F(XmlInputFile, ADocumentWithNamespacesReadsBackWhatWasWritten) {
  const std::string path = Folder() + "/round.xml";
  const std::string a = "http://example.test/a";
  xmltest::Shape shape;
  shape.name = u"h\u00e9x";
  shape.sides = 6;
  kestor::IXMLOutput* out = kestor::CreateXMLOutput(path.c_str(), "Doc", kU.c_str(), "d");
  // Attributes are written before the first child is begun, so they belong to the root.
  out->WriteAttribute(U("version"), 3);
  out->WriteAttribute(Name(a, "ratio").c_str(), 0.1);
  out->WriteAttribute(Name(a, "text").c_str(), u"<&'\" \u4e2d");
  out->BeginElement(U("values"));
  out->WriteElement(U("f"), 3.25f);
  out->WriteElement(Name(a, "big").c_str(), 18446744073709551615ULL);
  out->WriteElement(Name(a, "neg").c_str(), static_cast<short>(-5));
  out->WriteElement(U("lt"), u"&lt; and <");
  // "]]>" would end a CDATA section, so the writer has to cope with it for the text to come back
  // whole.
  out->WriteCDataElement(U("code"), "if (a]]>b) {}\n  x");
  out->WriteByteList(U("bytes"), {1, 2, 255});
  out->EndElement(U("values"));
  out->WriteObject(&shape);
  out->BeginElement(U("spaces"), u"  two  lines \n end ");
  out->EndElement(U("spaces"));
  // The output is released before the file is opened for reading, and `out` must not be used
  // afterwards.
  ASSERT_TRUE(kestor::ReleaseXMLOutput(out));

  IXMLInput* raw = kestor::CreateXMLInput(path.c_str());
  ASSERT_NE(raw, nullptr);
  Input in(raw);
  ASSERT_TRUE(in->FindChildElement(U("Doc")));
  int version = 0;
  double ratio = 0;
  kestor_ustring text;
  EXPECT_TRUE(in->ReadAttribute(U("version"), version));
  EXPECT_EQ(version, 3);
  EXPECT_TRUE(in->ReadAttribute(Name(a, "ratio").c_str(), ratio));
  // Exact equality is meant: the written digits must be enough to restore the same double.
  EXPECT_EQ(ratio, 0.1);
  EXPECT_TRUE(in->ReadAttribute(Name(a, "text").c_str(), text));
  EXPECT_EQ(text, u"<&'\" \u4e2d");

  ASSERT_TRUE(in->FindChildElement(U("values")));
  float f = 0;
  unsigned long long big = 0;
  short neg = 0;
  EXPECT_TRUE(in->ReadElement(U("f"), f));
  EXPECT_EQ(f, 3.25f);
  EXPECT_TRUE(in->ReadElement(Name(a, "big").c_str(), big));
  EXPECT_EQ(big, 18446744073709551615ULL);
  EXPECT_TRUE(in->ReadElement(Name(a, "neg").c_str(), neg));
  EXPECT_EQ(neg, -5);
  EXPECT_TRUE(in->ReadElement(U("lt"), text));
  EXPECT_EQ(text, "< and <");  // written "&lt;" reads back as "<"
  EXPECT_TRUE(in->ReadElement(U("code"), text));
  EXPECT_EQ(text, "if (a]]>b) {}\n  x");
  std::vector<unsigned char> bytes;
  EXPECT_TRUE(in->ReadByteList(U("bytes"), bytes));
  EXPECT_EQ(bytes, (std::vector<unsigned char>{1, 2, 255}));
  // Back to Doc, because the shape and <spaces> were written beside <values>, not inside it.
  in->EndElement(U("values"));

  xmltest::Shape back;
  EXPECT_TRUE(in->ReadObject(&back));
  EXPECT_EQ(back.name, shape.name);
  EXPECT_EQ(back.sides, 6);
  EXPECT_TRUE(in->ReadElement(U("spaces"), text));
  EXPECT_EQ(text, "  two  lines \n end ");
}

}  // namespace xml_input_test
