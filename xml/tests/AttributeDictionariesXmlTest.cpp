/*
 * Checks that attribute dictionaries written to XML have the expected text and come back from it
 * with the expected values, including from damaged or contradictory input. The fixture owns the
 * entities a test creates, and its helpers either send one value through writing and reading or
 * read a hand-written attribute. Most reading tests put an extra After element behind the tree and
 * then call ExpectBackOnRoot, because a reader left inside the tree would disturb whatever is read
 * next. Values are compared by SameValue, which demands the same kind as well as the same content.
 * Undo recording must stay suspended until the fixture has erased its entities, which is why both
 * belong to the fixture.
 */
#include "AttributeDictionariesXml.h"

#include "Attribute.h"
#include "Color.h"
#include "Entity.h"
#include "FileFormatVersion.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "TypedValue.h"
#include "UndoRecording.h"
#include "UnitVector3d.h"
#include "Vector3d.h"
#include "XmlNamespaces.h"

#include "XmlDocumentSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace attribute_dictionaries_xml_test {

using kestor::IXMLInput;
using kestor::IXMLOutput;
using kestor::utils::CColor;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// Element names are passed to the reader and writer as this namespace, a colon and the local name,
// so the Root element is kTypes + ":Root".
const std::string kTypes = kestor::xmlns::kTypes;

using Input = XmlInputPtr;

// The reader came back to the root and still finds the element after the tree.
void ExpectBackOnRoot(IXMLInput& input) {
  kestor_ustring name;
  // A failed assertion returns from this helper only; the calling test carries on with its next
  // statement.
  ASSERT_TRUE(input.GetElementName(name));
  EXPECT_EQ(name.ToUtf8(), kTypes + ":Root");
  EXPECT_TRUE(input.FindChildElement((kTypes + ":After").c_str()));
}

// Same kind and same content, arrays element by element.
bool SameValue(const CTypedValue& a, const CTypedValue& b) {
  // Comparing the kinds first makes a byte 200 differ from an int 200, and lets the switch below
  // read both values by the kind of one.
  if (a.GetType() != b.GetType()) return false;
  switch (a.GetType()) {
    case CTypedValue::kString:
      return a.ToText() == b.ToText();
    case CTypedValue::kArray: {
      const auto* left = a.GetArrayElements();
      const auto* right = b.GetArrayElements();
      // Without an element list on one side, the arrays are equal only if the other side has none
      // either.
      if (left == nullptr || right == nullptr) return left == right;
      if (left->size() != right->size()) return false;
      for (std::size_t i = 0; i < left->size(); ++i) {
        // Recursion compares nested arrays to any depth, kinds included, and stops at the first
        // difference.
        if (!SameValue((*left)[i], (*right)[i])) return false;
      }
      return true;
    }
    case CTypedValue::kPoint:
    case CTypedValue::kVector:
    case CTypedValue::kUnitVector:
    case CTypedValue::kTransform: {
      const auto left = a.GetGeometryData();
      const auto right = b.GetGeometryData();
      // The form with both end iterators also compares the lengths, so neither sequence is read
      // past its end. Coordinates must match exactly, with no tolerance.
      return std::equal(left.begin(), left.end(), right.begin(), right.end());
    }
    case CTypedValue::kColor:
      return a.ToColor() == b.ToColor();
    case CTypedValue::kTime: {
      int64_t left = 0;
      int64_t right = 0;
      // Both reads must succeed; two values whose time cannot be read do not count as equal.
      return a.GetTime(left) && b.GetTime(right) && left == right;
    }
    case CTypedValue::kFloat:
      return a.ToFloat() == b.ToFloat();
    case CTypedValue::kDouble:
      // Exact on purpose: a double such as 0.1 has to survive its decimal text without losing a
      // bit.
      return a.ToDouble() == b.ToDouble();
    case CTypedValue::kBool:
      return a.ToBool() == b.ToBool();
    case CTypedValue::kEmpty:
      return true;
    default:  // the integers
      return a.ToInt() == b.ToInt();
  }
}

// Undo recording is off so that Erase frees; every owner and dictionary is erased at the end.
class AttributeDictionariesXmlTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so noUndo_ is still in force while the
  // entities are erased.
  void TearDown() override {
    for (CEntity* entity : owned_) entity->Erase();
  }

  CEntity& NewOwner() { return *Own(new CEntity()); }
  // Registers an entity for TearDown and hands back the same pointer in its own type, so creation
  // and registration fit in one expression. Only entities without an owner belong here: a
  // dictionary given to AddAttribute is left to its owner, and registering it as well would erase
  // it twice.
  template <class Entity>
  Entity* Own(Entity* entity) {
    owned_.push_back(entity);
    return entity;
  }

  // The named dictionaries of the owner, in order.
  static std::vector<CAttributeNamed*> Dictionaries(const CEntity& owner) {
    std::vector<CAttributeNamed*> result;
    const CAttributeContainer* container = owner.GetAttributeContainer();
    // An owner that has no container yet gives an empty list.
    for (int32_t i = 0; container != nullptr && i < container->GetCount(); ++i) {
      // An attribute that is no dictionary gives a null entry instead of being dropped. The size
      // is therefore the count of all attributes, and callers check an entry for null before using
      // it.
      result.push_back(kestor::mfc::DynamicDowncast<CAttributeNamed>(container->GetAt(i)));
    }
    return result;
  }

  // The one value of a one-key dictionary written and read back.
  CTypedValue RoundTrip(const CTypedValue& value, bool cdata = false) {
    // Source and target are separate owners, so what is found on the target can only have come
    // from the XML.
    CEntity& source = NewOwner();
    auto* dictionary = new CAttributeNamed("d");
    dictionary->SetValue("k", value);
    source.AddAttribute(dictionary);
    const std::string text =
        WrittenDocument([&](IXMLOutput& output) { WriteAttributeDictionaries(output, *source.GetAttributeContainer(), cdata); });
    CEntity& target = NewOwner();
    // Cuts the document at its last closing Root tag and appends After and a new closing tag. The
    // last match is taken so that only the end of the document is replaced. After then follows the
    // dictionaries as a sibling, where ExpectBackOnRoot looks for it.
    Input input = ReaderOnRoot(text.substr(0, text.rfind("</Root>")) + "<After/></Root>");
    EXPECT_TRUE(ReadAttributeDictionaries(*input, target));
    ExpectBackOnRoot(*input);
    const auto read = Dictionaries(target);
    // Anything but one dictionary with one key reports the whole XML and returns an empty value,
    // so the caller's own comparison still runs without touching a missing entry.
    if (read.size() != 1 || read[0] == nullptr || read[0]->GetKeyCount() != 1) {
      ADD_FAILURE() << text;
      return CTypedValue();
    }
    return read[0]->GetValue("k");
  }

  // The value of `attribute` (an Attribute element's content) read from a dictionary "d".
  CTypedValue ReadOne(const std::string& attribute, bool* stored = nullptr) {
    // The attribute text must use the key k, since that is the one looked up at the end. No After
    // element is added, so the reader's final position is not checked here.
    CEntity& target = NewOwner();
    Input input = ReaderOnRootWith("<AttributeDictionaries count='1'><AttributeDictionary name='d' count='1'>" + attribute +
                           "</AttributeDictionary></AttributeDictionaries>");
    EXPECT_TRUE(ReadAttributeDictionaries(*input, target));
    const auto read = Dictionaries(target);
    if (read.size() != 1 || read[0] == nullptr) {
      ADD_FAILURE() << attribute;
      return CTypedValue();
    }
    // Lets a caller tell a stored empty value, as an unknown type gives, from an attribute that
    // was not stored. It stays untouched when the dictionary itself is missing.
    if (stored != nullptr) *stored = read[0]->GetKeyCount() == 1;
    return read[0]->GetValue("k");
  }

 private:
  // Held as a member so that it covers the test body and TearDown alike.
  UndoRecordingSuspendScope noUndo_;
  std::vector<CEntity*> owned_;
};

TEST_F(AttributeDictionariesXmlTest, InfoWidthWritesTheTreeAndReadsBack) {
  CEntity& source = NewOwner();
  auto* info = new CAttributeNamed("info");
  info->SetValue("width", CTypedValue(2.5));
  source.AddAttribute(info);

  const std::string text =
      WrittenDocument([&](IXMLOutput& output) { WriteAttributeDictionaries(output, *source.GetAttributeContainer(), false); });
  // Pins the full text: both counts, the order of the XML attributes, and the number 6 for a
  // double. A round trip alone would also pass if writer and reader shared the same mistake.
  EXPECT_NE(text.find("<Root xmlns=\"" + kTypes +
                      "\"><AttributeDictionaries count=\"1\"><AttributeDictionary name=\"info\" count=\"1\">"
                      "<Attribute key=\"width\" type=\"6\">2.5</Attribute></AttributeDictionary>"
                      "</AttributeDictionaries></Root>"),
            std::string::npos)
      << text;

  CEntity& target = NewOwner();
  Input input = ReaderOnRoot(text.substr(0, text.rfind("</Root>")) + "<After/></Root>");
  EXPECT_TRUE(ReadAttributeDictionaries(*input, target));
  const auto read = Dictionaries(target);
  // Must stop the test on failure, because the lines below index the first entry.
  ASSERT_EQ(read.size(), 1u);
  ASSERT_NE(read[0], nullptr);
  EXPECT_EQ(read[0]->GetName(), "info");
  ASSERT_EQ(read[0]->GetKeyCount(), 1u);
  const CTypedValue width = read[0]->GetValue("width");
  EXPECT_EQ(width.GetType(), CTypedValue::kDouble);
  EXPECT_EQ(width.ToDouble(), 2.5);
  ExpectBackOnRoot(*input);
}

TEST_F(AttributeDictionariesXmlTest, EveryKindRoundTrips) {
  const auto transform = kestor::geometry::CTransformation3d::Translation({1.0, -2.0, 0.125});
  CTypedValue extraDouble;
  // Kind 14 carries a double like the ordinary double kind; the table expects the value back as
  // kDouble.
  extraDouble.SetDoubleKind(14, 0.1);
  CTypedValue kindOne;
  // A kind without payload has nothing to save beyond its number, and comes back as an empty
  // value.
  kindOne.SetKindWithoutPayload(1);
  CTypedValue kind21;
  kind21.SetKindWithoutPayload(21);
  struct Case {
    const char* what;
    CTypedValue written;
    CTypedValue expected;  // what comes back when it differs from what was written
  };
  // Several entries sit on an edge: the lowest 16-bit and 32-bit integers, a double without an
  // exact binary form, text beyond ASCII, and an empty array inside another. The byte 200 comes
  // back as a 32-bit integer, because reading widens it. The lowest int is spelled as a
  // subtraction since its magnitude alone does not fit an int.
  const Case cases[] = {
      {"empty", CTypedValue(), CTypedValue()},
      {"kind 1", kindOne, CTypedValue()},
      {"kind 21", kind21, CTypedValue()},
      {"byte 200", CTypedValue(uint8_t{200}), CTypedValue(int32_t{200})},
      {"short", CTypedValue(int16_t{-32768}), CTypedValue(int16_t{-32768})},
      {"int", CTypedValue(int32_t{-2147483647 - 1}), CTypedValue(int32_t{-2147483647 - 1})},
      {"float", CTypedValue(1.5f), CTypedValue(1.5f)},
      {"double", CTypedValue(0.1), CTypedValue(0.1)},
      {"kind 14", extraDouble, CTypedValue(0.1)},
      {"bool", CTypedValue(true), CTypedValue(true)},
      {"colour", CTypedValue::FromColor(CColor::FromRGBA(1, 2, 3, 128)), CTypedValue::FromColor(CColor::FromRGBA(1, 2, 3, 128))},
      {"time", CTypedValue::FromTime(1234567890), CTypedValue::FromTime(1234567890)},
      {"string", CTypedValue::FromUtf8("a b\xc3\xa9"), CTypedValue::FromUtf8("a b\xc3\xa9")},
      {"nested array",
       CTypedValue::FromArray({CTypedValue(int32_t{1}), CTypedValue::FromArray({CTypedValue::FromUtf8("x")}),
                               CTypedValue::FromArray({})}),
       CTypedValue::FromArray({CTypedValue(int32_t{1}), CTypedValue::FromArray({CTypedValue::FromUtf8("x")}),
                               CTypedValue::FromArray({})})},
      {"point", CTypedValue::FromPoint3d({1.0, 2.0, 3.0}), CTypedValue::FromPoint3d({1.0, 2.0, 3.0})},
      {"vector", CTypedValue::FromVector3d({0.0, -4.0, 1e-300}), CTypedValue::FromVector3d({0.0, -4.0, 1e-300})},
      {"unit vector", CTypedValue::FromUnitVector3d({0.0, 1.0, 0.0}), CTypedValue::FromUnitVector3d({0.0, 1.0, 0.0})},
      {"transform", CTypedValue::FromTransform(transform), CTypedValue::FromTransform(transform)},
  };
  for (const Case& c : cases) {
    const CTypedValue read = RoundTrip(c.written);
    EXPECT_TRUE(SameValue(read, c.expected)) << c.what << ": kind " << read.GetType();
  }
}

TEST_F(AttributeDictionariesXmlTest, ScalarTextsOfTheirKinds) {
  struct Case {
    CTypedValue value;
    const char* element;
  };
  // The packed colour has alpha in the top byte and red in the lowest: 1, 2, 3, 255 gives
  // 0xFF030201, which is 4278387201. Written as a signed number it would be negative.
  const Case cases[] = {
      {CTypedValue(uint8_t{200}), "<Attribute key=\"k\" type=\"2\">200</Attribute>"},
      {CTypedValue(true), "<Attribute key=\"k\" type=\"7\">1</Attribute>"},
      // Alpha 255: the packed colour needs all ten digits, unsigned.
      {CTypedValue::FromColor(CColor::FromRGBA(1, 2, 3, 255)), "<Attribute key=\"k\" type=\"8\">4278387201</Attribute>"},
      {CTypedValue::FromTime(-5), "<Attribute key=\"k\" type=\"9\">-5</Attribute>"},
  };
  for (const Case& c : cases) {
    // These dictionaries are attached to no entity, so they have to be registered for erasing.
    auto* dictionary = Own(new CAttributeNamed("d"));
    dictionary->SetValue("k", c.value);
    const std::string text = WrittenDocument([&](IXMLOutput& output) { WriteAttributeDictionary(output, *dictionary, false); });
    EXPECT_NE(text.find(c.element), std::string::npos) << text;
  }
  const CTypedValue colour = RoundTrip(CTypedValue::FromColor(CColor::FromRGBA(1, 2, 3, 255)));
  EXPECT_EQ(colour.GetType(), CTypedValue::kColor);
  // The ten-digit text lies above the largest signed 32-bit integer, so this also shows that
  // reading does not clamp or reject it.
  EXPECT_EQ(colour.ToColor().GetPacked(), 0xFF030201u);
}

TEST_F(AttributeDictionariesXmlTest, TimesRoundTripAsIntegers) {
  // Beyond 32 bits the whole number is written, so later times are not cut to their low half.
  for (const int64_t time : {int64_t{-5}, int64_t{0}, int64_t{-2147483647 - 1}, int64_t{2147483647},
                             int64_t{4102444800}, int64_t{-4102444800}}) {
    // 4102444800 is above 2147483647; kept only as a signed 32-bit low half it would come back as
    // -192522496.
    const CTypedValue read = RoundTrip(CTypedValue::FromTime(time));
    int64_t back = 0;
    EXPECT_EQ(read.GetType(), CTypedValue::kTime) << time;
    EXPECT_TRUE(read.GetTime(back));
    EXPECT_EQ(back, time);
  }
  // A 32-bit text of an older file reads sign-extended, a fraction is no integer text.
  int64_t time = 1;
  // The variable starts at 1, so a call that reported success without storing a time would fail
  // the next comparison.
  EXPECT_TRUE(ReadOne("<Attribute key='k' type='9'>-2147483648</Attribute>").GetTime(time));
  EXPECT_EQ(time, -2147483647 - 1);
  // Reading takes the digits before the point and still succeeds, giving 12.
  EXPECT_TRUE(ReadOne("<Attribute key='k' type='9'>12.9</Attribute>").GetTime(time));
  EXPECT_EQ(time, 12);
}

TEST_F(AttributeDictionariesXmlTest, ArrayOfTwoIntsWritesValueChildren) {
  const CTypedValue array = CTypedValue::FromArray({CTypedValue(int32_t{7}), CTypedValue(int32_t{-8})});
  const std::string text = WrittenDocument([&](IXMLOutput& output) {
    // WriteTypedValueXml adds the type, the count and the content to an element that is already
    // open, so the test has to open and close one around it. No key appears in the text, since the
    // key belongs to the dictionary and not to the value.
    output.BeginElement((kTypes + ":Attribute").c_str());
    kestor::WriteTypedValueXml(output, array, false);
    output.EndElement((kTypes + ":Attribute").c_str());
  });
  EXPECT_NE(text.find("<Attribute type=\"11\" count=\"2\"><value type=\"4\">7</value><value type=\"4\">-8</value>"
                      "</Attribute>"),
            std::string::npos)
      << text;
  // The same array also has to pass through a dictionary, where the Attribute element carries a
  // key as well.
  EXPECT_TRUE(SameValue(RoundTrip(array), array));
}

TEST_F(AttributeDictionariesXmlTest, StringsAsCDataKeepTheirText) {
  // The reader's second unescaping turns a plain "&lt;" into "<"; a CDATA section keeps it,
  // and "]]>" splits over two sections.
  const CTypedValue text = CTypedValue::FromUtf8("a &lt; b ]]> c");
  auto* dictionary = Own(new CAttributeNamed("d"));
  dictionary->SetValue("k", text);
  const std::string written = WrittenDocument([&](IXMLOutput& output) { WriteAttributeDictionary(output, *dictionary, true); });
  // A CDATA section ends at the first "]]>", so the text is cut between "]]" and ">": the first
  // section ends with the two brackets and the second starts with the greater-than sign.
  EXPECT_NE(written.find("type=\"10\"><![CDATA[a &lt; b ]]]]><![CDATA[> c]]></Attribute>"), std::string::npos)
      << written;
  EXPECT_EQ(RoundTrip(text, true).ToText(), "a &lt; b ]]> c");
  // Without CDATA the escaped less-than sign is lost to the second unescaping, while "]]>" still
  // comes back whole.
  EXPECT_EQ(RoundTrip(text, false).ToText(), "a < b ]]> c");
  // Empty text must read back as empty text in CDATA mode too.
  EXPECT_EQ(RoundTrip(CTypedValue::FromUtf8(""), true).ToText(), "");
}

TEST_F(AttributeDictionariesXmlTest, LeavesOutWhatIsNotSaved) {
  CEntity& source = NewOwner();
  // Whether this name is written depends on the target version: it is left out at 6000 and written
  // at 7000.
  source.AddAttribute(new CAttributeNamed("DYNAMIC_attributes"));
  auto* hidden = new CAttributeNamed("hidden");
  hidden->SetSaveFlag(false);
  source.AddAttribute(hidden);
  source.AddAttribute(new CAttribute());  // not a dictionary
  source.AddAttribute(new CAttributeNamed("info"));
  // Both versions run the same writer on the same container, so the version is the only difference
  // between the two texts.
  const auto write = [&](IXMLOutput& output) {
    WriteAttributeDictionaries(output, *source.GetAttributeContainer(), false);
  };

  std::string text;
  {
    // The block limits the version to this one write; the text is declared outside so that it can
    // be examined afterwards.
    kestor::mfc::FileFormatVersionScope target(6000);
    text = WrittenDocument(write);
  }
  // The count is that of the dictionaries written, 1, and not the container's four attributes. It
  // has to be known before the first child is written. A dictionary without keys still appears,
  // with count 0.
  EXPECT_NE(text.find("<AttributeDictionaries count=\"1\"><AttributeDictionary name=\"info\" count=\"0\" />"
                      "</AttributeDictionaries>"),
            std::string::npos)
      << text;

  {
    kestor::mfc::FileFormatVersionScope target(7000);
    text = WrittenDocument(write);
  }
  // Two are written now, DYNAMIC_attributes and info. The dictionary with its save flag off and
  // the plain attribute stay out at this version as well.
  EXPECT_NE(text.find("<AttributeDictionaries count=\"2\"><AttributeDictionary name=\"DYNAMIC_attributes\""),
            std::string::npos)
      << text;
}

TEST_F(AttributeDictionariesXmlTest, NoDictionariesElementAddsNothing) {
  CEntity& target = NewOwner();
  Input input = ReaderOnRootWith("<Other count='3'/><After/>");
  // Having no dictionaries is a success, not an error, and the target does not even get an
  // attribute container.
  EXPECT_TRUE(ReadAttributeDictionaries(*input, target));
  EXPECT_EQ(target.GetAttributeContainer(), nullptr);
  ExpectBackOnRoot(*input);

  // An empty container still writes its element.
  CAttributeContainer& empty = *Own(new CAttributeContainer());
  EXPECT_NE(WrittenDocument([&](IXMLOutput& output) { WriteAttributeDictionaries(output, empty, false); })
                .find("<AttributeDictionaries count=\"0\" />"),
            std::string::npos);
}

TEST_F(AttributeDictionariesXmlTest, ShortArrayIsNotStoredButTheOthersAre) {
  CEntity& target = NewOwner();
  // Only the last of the four attributes is stored. The first array promises two elements and has
  // one, the second has an element without a type, and the third attribute has no type at all.
  Input input = ReaderOnRootWith(
      "<AttributeDictionaries count='1'><AttributeDictionary name='d' count='4'>"
      "<Attribute key='short' type='11' count='2'><value type='4'>1</value></Attribute>"
      "<Attribute key='bad' type='11' count='2'><value type='4'>1</value><value>2</value></Attribute>"
      "<Attribute key='notype'>3</Attribute>"
      "<Attribute key='fine' type='11' count='1'><value type='4'>5</value><value type='4'>6</value></Attribute>"
      "</AttributeDictionary></AttributeDictionaries><After/>");
  // Attributes that cannot be stored do not make the whole read fail.
  EXPECT_TRUE(ReadAttributeDictionaries(*input, target));
  const auto read = Dictionaries(target);
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(read[0]->GetKeyCount(), 1u);
  // The count says one element: the second child is not read.
  EXPECT_TRUE(SameValue(read[0]->GetValue("fine"), CTypedValue::FromArray({CTypedValue(int32_t{5})})));
  ExpectBackOnRoot(*input);
}

TEST_F(AttributeDictionariesXmlTest, CountsThatDisagreeWithTheChildren) {
  const std::string dictionary = "<AttributeDictionary name='a' count='1'><Attribute key='k' type='4'>1</Attribute>"
                                 "</AttributeDictionary>";
  struct Case {
    std::string content;
    bool result;
    std::size_t dictionaries;
  };
  // The count is an upper bound on what is read, and the children present are the other bound.
  // Unrelated elements do not use it up: with count 2, both dictionaries around Other are read. A
  // negative count reads nothing and succeeds, while a missing or non-numeric one fails.
  const Case cases[] = {
      // More promised than present: each dictionary is read once.
      {"<AttributeDictionaries count='2000000000'>" + dictionary + "</AttributeDictionaries>", true, 1},
      // Fewer promised: the rest is skipped and the reader still comes back.
      {"<AttributeDictionaries count='1'>" + dictionary + dictionary + "</AttributeDictionaries>", true, 1},
      {"<AttributeDictionaries count='2'>" + dictionary + "<Other/>" + dictionary + "</AttributeDictionaries>", true, 2},
      {"<AttributeDictionaries>" + dictionary + "</AttributeDictionaries>", false, 0},
      {"<AttributeDictionaries count='x'>" + dictionary + "</AttributeDictionaries>", false, 0},
      {"<AttributeDictionaries count='-1'>" + dictionary + "</AttributeDictionaries>", true, 0},
      {"<AttributeDictionaries count='3'><Other/></AttributeDictionaries>", true, 0},
  };
  for (const Case& c : cases) {
    CEntity& target = NewOwner();
    Input input = ReaderOnRootWith(c.content + "<After/>");
    EXPECT_EQ(ReadAttributeDictionaries(*input, target), c.result) << c.content;
    EXPECT_EQ(Dictionaries(target).size(), c.dictionaries) << c.content;
    // Holds for the failing cases too: a refused list must still leave the reader on the root.
    ExpectBackOnRoot(*input);
  }

  // Keys: more promised than present, fewer promised, none promised, a repeated key (last wins).
  CEntity& target = NewOwner();
  // The third dictionary has neither name nor count. It is still added, with an empty name and no
  // keys, although an attribute lies inside it; a missing count is an error only on the outer
  // list.
  Input input = ReaderOnRootWith(
      "<AttributeDictionaries count='4'>"
      "<AttributeDictionary name='more' count='99'><Attribute key='a' type='4'>1</Attribute></AttributeDictionary>"
      "<AttributeDictionary name='fewer' count='1'><Attribute key='a' type='4'>1</Attribute>"
      "<Attribute key='b' type='4'>2</Attribute></AttributeDictionary>"
      "<AttributeDictionary><Attribute key='a' type='4'>1</Attribute></AttributeDictionary>"
      "<AttributeDictionary name='twice' count='2'><Attribute key='a' type='4'>1</Attribute>"
      "<Attribute key='a' type='4'>2</Attribute></AttributeDictionary>"
      "</AttributeDictionaries><After/>");
  EXPECT_TRUE(ReadAttributeDictionaries(*input, target));
  const auto read = Dictionaries(target);
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0]->GetKeyCount(), 1u);
  EXPECT_EQ(read[1]->GetKeyCount(), 1u);
  EXPECT_EQ(read[2]->GetName(), "");
  EXPECT_EQ(read[2]->GetKeyCount(), 0u);
  // The key a is given as 1 and then as 2; the later value replaces the earlier one.
  EXPECT_EQ(read[3]->GetValue("a").ToInt(), 2);
  ExpectBackOnRoot(*input);
}

TEST_F(AttributeDictionariesXmlTest, ElementNamesMatchWithoutRegardToCase) {
  // The reader finds these siblings: each is read once and the reader comes back to the root.
  CEntity& target = NewOwner();
  Input input = ReaderOnRootWith(
      "<attributeDictionaries count='2'>"
      "<attributedictionary name='a' count='1'><ATTRIBUTE key='k' type='4'>1</ATTRIBUTE></attributedictionary>"
      "<ATTRIBUTEDICTIONARY name='b' count='0'/>"
      "</attributeDictionaries><After/>");
  EXPECT_TRUE(ReadAttributeDictionaries(*input, target));
  const auto read = Dictionaries(target);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0]->GetValue("k").ToInt(), 1);
  EXPECT_EQ(read[1]->GetName(), "b");
  ExpectBackOnRoot(*input);

  // Replaces the first reader, whose position has already been checked, with one on a new
  // document.
  input = ReaderOnRootWith("<attributedictionary name='c' count='0'/><After/>");
  ASSERT_TRUE(input->FindChildElement((kTypes + ":AttributeDictionary").c_str()));
  // The caller owns the returned dictionary, which is attached to no entity, so it is registered
  // for erasing.
  auto* single = Own(kestor::ReadAttributeDictionary(*input));
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->GetName(), "c");
  ExpectBackOnRoot(*input);
}

TEST_F(AttributeDictionariesXmlTest, FullAttributeListTakesNoMoreDictionaries) {
  // One plain attribute held 65534 times leaves room for exactly one dictionary. The refused
  // one is erased (the leak checker would see it otherwise) and the reader still comes back.
  CEntity& target = NewOwner();
  auto* filler = new CAttribute();
  // The list accepts the same pointer repeatedly, so one attribute object is enough to fill it.
  for (int i = 0; i < 65534; ++i) target.AddAttribute(filler);
  Input input = ReaderOnRootWith(
      "<AttributeDictionaries count='3'><AttributeDictionary name='a' count='0'/>"
      "<AttributeDictionary name='b' count='0'/><AttributeDictionary name='c' count='0'/>"
      "</AttributeDictionaries><After/>");
  // Refusing dictionaries b and c is not reported as a failure; the result stays true.
  EXPECT_TRUE(ReadAttributeDictionaries(*input, target));
  const CAttributeContainer* container = target.GetAttributeContainer();
  ASSERT_EQ(container->GetCount(), 65535);
  // Positions count from 0, so 65534 is the last of 65535 and the only one not taken by the
  // filler.
  const auto* added = kestor::mfc::DynamicDowncast<CAttributeNamed>(container->GetAt(65534));
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->GetName(), "a");
  ExpectBackOnRoot(*input);
}

TEST_F(AttributeDictionariesXmlTest, MissingOrBadContentReadsDefinedValues) {
  struct Case {
    const char* attribute;
    CTypedValue expected;
  };
  // The expected result of a transform that gives only m12: that number lands in t[0], everything
  // else keeps its default, and the identity flag is cleared.
  kestor::geometry::CTransformation3d partial;
  partial.t[0] = 4.0;
  partial.isIdentity = false;
  // A known type with missing or unreadable content gives that kind's default: zero, false, empty
  // text or an empty array, and the z axis for a unit vector. A byte keeps only its low eight
  // bits, so 300 becomes 300 - 256 = 44. A given unit vector comes back with length one. Unknown
  // types give an empty value.
  const Case cases[] = {
      {"<Attribute key='k' type='4'/>", CTypedValue(int32_t{0})},
      {"<Attribute key='k' type='6'>abc</Attribute>", CTypedValue(0.0)},
      {"<Attribute key='k' type='7'></Attribute>", CTypedValue(false)},
      {"<Attribute key='k' type='8'>x</Attribute>", CTypedValue::FromColor(CColor())},
      {"<Attribute key='k' type='9'/>", CTypedValue::FromTime(0)},
      {"<Attribute key='k' type='10'/>", CTypedValue::FromUtf8("")},
      {"<Attribute key='k' type='2'>300</Attribute>", CTypedValue(int32_t{44})},
      {"<Attribute key='k' type='11'/>", CTypedValue::FromArray({})},
      {"<Attribute key='k' type='17'/>", CTypedValue::FromPoint3d({0.0, 0.0, 0.0})},
      {"<Attribute key='k' type='17'><point x='1' z='q'/></Attribute>", CTypedValue::FromPoint3d({1.0, 0.0, 0.0})},
      {"<Attribute key='k' type='18'/>", CTypedValue::FromVector3d({0.0, 0.0, 0.0})},
      {"<Attribute key='k' type='19'/>", CTypedValue::FromUnitVector3d({0.0, 0.0, 1.0})},
      {"<Attribute key='k' type='19'><unitVector x='0' y='0' z='5'/></Attribute>",
       CTypedValue::FromUnitVector3d({0.0, 0.0, 1.0})},
      {"<Attribute key='k' type='20'/>", CTypedValue::FromTransform({})},
      {"<Attribute key='k' type='20'><transform m12='4'/></Attribute>", CTypedValue::FromTransform(partial)},
      {"<Attribute key='k' type='99'>7</Attribute>", CTypedValue()},
      {"<Attribute key='k' type='-3'>7</Attribute>", CTypedValue()},
  };
  for (const Case& c : cases) {
    bool stored = false;
    const CTypedValue read = ReadOne(c.attribute, &stored);
    // Each of these keys must exist, unlike the arrays with missing elements, which are not stored
    // at all.
    EXPECT_TRUE(stored) << c.attribute;
    EXPECT_TRUE(SameValue(read, c.expected)) << c.attribute << ": kind " << read.GetType();
  }
}

TEST_F(AttributeDictionariesXmlTest, DeeplyNestedArrayReadsWithinTheReadersLimit) {
  // Root, AttributeDictionaries, AttributeDictionary and Attribute take four of the reader's
  // levels; the rest is one array inside the other.
  const int depth = 990;
  std::string attribute = "<Attribute key='k' type='11' count='1'>";
  // Starts at 1 because the Attribute element is already the outermost array: 989 more make 990.
  // With the number inside, elements are nested 994 deep, counting from Root.
  for (int i = 1; i < depth; ++i) attribute += "<value type='11' count='1'>";
  attribute += "<value type='4'>9</value>";
  for (int i = 1; i < depth; ++i) attribute += "</value>";
  attribute += "</Attribute>";
  bool stored = false;
  CTypedValue value = ReadOne(attribute, &stored);
  ASSERT_TRUE(stored);
  int levels = 0;
  while (value.GetType() == CTypedValue::kArray) {
    ASSERT_EQ(value.GetArrayElements()->size(), 1u);
    // Copied before the assignment because front() refers into the array that value holds, and
    // assigning to value directly could release that array while it is being read.
    const CTypedValue inner = value.GetArrayElements()->front();
    value = inner;
    ++levels;
  }
  // Counts the arrays passed on the way to the number, so a nesting cut short or flattened would
  // show here.
  EXPECT_EQ(levels, depth);
  EXPECT_EQ(value.ToInt(), 9);
}

TEST_F(AttributeDictionariesXmlTest, SingleDictionaryWalksTheSiblings) {
  Input input = ReaderOnRootWith(
      "<AttributeDictionary name='a' count='0'/><AttributeDictionary name='b' count='0'/><After/>");
  // Each call reads the next matching sibling and returns to the root, so repeated calls walk the
  // list without any search in between.
  auto* first = Own(kestor::ReadAttributeDictionary(*input));
  auto* second = Own(kestor::ReadAttributeDictionary(*input));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetName(), "a");
  EXPECT_EQ(second->GetName(), "b");
  ExpectBackOnRoot(*input);
  // No matching element gives null. The temporary reader lives until the end of the full
  // expression, long enough for the call.
  EXPECT_EQ(kestor::ReadAttributeDictionary(*ReaderOnRootWith("<Other/>")), nullptr);
}

}  // namespace attribute_dictionaries_xml_test
