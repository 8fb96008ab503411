/*
 * Checks the kestor XmlVariant, a value that carries a type number with its content, in two groups
 * of tests. The XML group writes a variant into a small document, looks at the text, and reads it
 * back through the class registry or with Read directly. The value group works in memory on
 * construction, conversions, equality and ownership, going back through the document for colours.
 * Tables of cases drive many of the tests, with the case printed on failure. Where objects are
 * held, the count of live Shape instances and the reference counts show who deletes them.
 */
#include "XmlVariant.h"

#include "Color.h"
#include "Point3d.h"
#include "Transformation3d.h"
#include "UnitVector3d.h"
#include "Vector3d.h"
#include "XmlNamespaces.h"
#include "XmlTestClasses.h"
#include "XmlTestSupport.h"

#include "XmlDocumentSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace xml_variant_test {

using kestor::IXMLInput;
using kestor::IXMLOutput;
using kestor::XmlVariant;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;

using Input = XmlInputPtr;

// The namespace comes before a colon and the local name wherever a class or child element is
// looked up, as in kTypes + ":variant".
const std::string kTypes = kestor::xmlns::kTypes;

// The document with the variant written as a child of the root by the registry form.
std::string Written(XmlVariant& variant) {
  // A failed write is reported from inside the callback, but the document is still returned, so
  // the caller's own checks run as well.
  return WrittenDocument([&](IXMLOutput& output) { EXPECT_TRUE(output.WriteObject(&variant)); });
}

// Reads the variant element of the document through the registry, as a style reads its items.
// Null when the read fails.
std::unique_ptr<XmlVariant> ReadBack(const std::string& document) {
  Input in = ReaderOnRoot(document);
  kestor::IXMLSerializableObject* object = nullptr;
  const bool read = in->ReadObject(&object);
  // Ownership is taken before the read result is looked at, so an object left in the pointer by a
  // failed read is deleted too.
  std::unique_ptr<kestor::IXMLSerializableObject> owned(object);
  if (!read) return nullptr;
  auto* variant = dynamic_cast<XmlVariant*>(owned.get());
  EXPECT_NE(variant, nullptr);
  owned.release();
  return std::unique_ptr<XmlVariant>(variant);
}

// Reads the variant held by <variant ...>content</variant> with Read itself.
bool ReadElement(const std::string& attributesAndContent, XmlVariant& variant) {
  // The argument starts inside the start tag, so each caller supplies the closing bracket itself:
  // "type='4'>abc" becomes a variant element of type 4 holding abc. The default namespace on Root
  // also covers the variant element, which the lookup below relies on.
  Input in = ReaderOnRoot("<Root xmlns='" + kTypes + "'><variant " + attributesAndContent + "</variant></Root>");
  // Moves the reader onto the variant element; Read starts from the element the reader stands on.
  EXPECT_TRUE(in->FindChildElement((kTypes + ":variant").c_str()));
  return variant.Read(*in);
}

// An oblique axis, a point off the origin and an uneven angle give matrix numbers with long
// fractions, so digits lost in a round trip show up.
CTransformation3d SomeTransformation() {
  CTransformation3d transformation;
  transformation.SetRotation(CPoint3d(1, -2, 3), CUnitVector3d(1, 1, 0), 1.25);
  return transformation;
}

// --- XML ---------------------------------------------------------------------------------------

TEST(XmlVariantXml, EveryKindRoundTripsThroughTheWriterAndReader) {
  // The raw pointer is handed to the "object" case below, whose variant counts it and so keeps it
  // alive with the table.
  auto* inner = new XmlVariant(kestor_ustring("inner text"));
  // The integer texts show the signed storage: the char 0xF0 is 240 - 256 = -16, and 4000000000 is
  // written as 4000000000 - 4294967296 = -294967296. The double 0.1 needs 17 digits to come back
  // unchanged. The unit vector (3, 0, 4) has length 5, so its x starts with 0.6. For unit vector
  // and transform only the beginning of the text is compared.
  const struct Case {
    const char* label;
    XmlVariant value;
    const char* text;  // expected in the document
  } cases[] = {
      {"bool", XmlVariant(true), "type=\"1\">1<"},
      {"char", XmlVariant('\xF0'), "type=\"2\">-16<"},
      {"short", XmlVariant(static_cast<short>(-1234)), "type=\"3\">-1234<"},
      {"int", XmlVariant(42), "type=\"4\">42<"},
      {"unsigned int", XmlVariant(4000000000u), "type=\"4\">-294967296<"},
      {"long", XmlVariant(XmlVariant::Long{-7}), "type=\"5\">-7<"},
      {"float", XmlVariant(0.1f), "type=\"6\">0.1<"},
      {"double", XmlVariant(0.1), "type=\"7\">0.10000000000000001<"},
      {"string", XmlVariant(kestor_ustring("a <b> & \xC3\xA9")), "type=\"8\">a &lt;b&gt; &amp; \xC3\xA9<"},
      {"point", XmlVariant(CPoint3d(1, 2, 3)), "type=\"9\"><point3d x=\"1\" y=\"2\" z=\"3\" />"},
      {"vector", XmlVariant(CVector3d(0, 0, 0)), "type=\"10\"><vector3d x=\"0\" y=\"0\" z=\"0\" />"},
      {"unit vector", XmlVariant(CUnitVector3d(3, 0, 4)), "type=\"11\"><unitVector3d x=\"0.6"},
      {"transform", XmlVariant(SomeTransformation()), "type=\"12\"><transform m0=\""},
      {"object", XmlVariant(inner), "type=\"13\"><variant type=\"8\">inner text</variant>"},
      {"time", XmlVariant(XmlVariant::Time{5000000000}), "type=\"14\">5000000000<"},
      {"early time", XmlVariant(XmlVariant::Time{-1}), "type=\"14\">-1<"},
      {"int64", XmlVariant(-9000000000000000000LL), "type=\"15\">-9000000000000000000<"},
  };
  for (const Case& c : cases) {
    // The table is const while Written takes a variable reference, so a copy is written. For the
    // object case this copy shares the inner object.
    XmlVariant value = c.value;
    const std::string document = Written(value);
    EXPECT_NE(document.find("<variant " + std::string(c.text)), std::string::npos) << c.label << ": " << document;
    const std::unique_ptr<XmlVariant> read = ReadBack(document);
    ASSERT_NE(read, nullptr) << c.label;
    EXPECT_EQ(read->GetType(), value.GetType()) << c.label;
    // Reading creates a new inner object, so its text is compared here instead of comparing the
    // two variants.
    if (value.GetType() == XmlVariant::kObject) {
      auto* object = dynamic_cast<XmlVariant*>(read->GetObject());
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->GetString(), "inner text");
      // The variant just read is the only holder of the object made for it.
      EXPECT_EQ(object->GetRefCount(), 1u);
    } else {
      EXPECT_TRUE(*read == value) << c.label;
    }
  }
}

// Compares the numbers themselves, because the variant's own == accepts small differences between
// points and vectors and would hide a lost digit.
TEST(XmlVariantXml, GeometryReadsBackExactly) {
  // Normalising (1, 2, 3) divides by the square root of 14, which gives components without a short
  // decimal form.
  XmlVariant unit(CUnitVector3d(1, 2, 3));
  const auto unitRead = ReadBack(Written(unit));
  ASSERT_NE(unitRead, nullptr);
  EXPECT_EQ(unitRead->GetUnitVector3d()->x, unit.GetUnitVector3d()->x);
  EXPECT_EQ(unitRead->GetUnitVector3d()->z, unit.GetUnitVector3d()->z);

  XmlVariant transform(SomeTransformation());
  const auto transformRead = ReadBack(Written(transform));
  ASSERT_NE(transformRead, nullptr);
  const auto written = transform.GetTransform()->ToMatrix4x4();
  const auto read = transformRead->GetTransform()->ToMatrix4x4();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(read.m[i], written.m[i]) << i;
}

TEST(XmlVariantXml, DefaultWritesOnlyItsType) {
  XmlVariant empty;
  const std::string document = Written(empty);
  EXPECT_NE(document.find("<variant type=\"0\" />"), std::string::npos) << document;
  const auto read = ReadBack(document);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetType(), XmlVariant::kEmpty);
  // An object fresh from the registry has no counted holder yet, which is why ReadBack can keep it
  // in a plain unique_ptr.
  EXPECT_EQ(read->GetRefCount(), 0u);
}

TEST(XmlVariantXml, ElementsThatDoNotReadLeaveTheVariantEmpty) {
  struct Case {
    const char* element;
    bool result;
  };
  // A type that is a number but no known kind, such as 99 or -1, reads successfully as empty and
  // its content is ignored. A type that is missing or not a number fails, as does a known kind
  // whose content is absent, unreadable or of another kind.
  const Case cases[] = {
      {"type='0'>", true},
      {"type='99'>42", true},
      {"type='-1'>42", true},
      {">42", false},
      {"type='x'>42", false},
      {"type='4'>abc", false},
      {"type='4'>", false},
      {"type='7'>", false},
      {"type='9'>", false},                            // no point3d child
      {"type='9'><vector3d x='1' y='2' z='3'/>", false},
      {"type='12'><transform m0='1'/>", false},        // fifteen numbers missing
      {"type='13'>", false},                           // no object
      {"type='13'><unknownClass/>", false},
  };
  for (const Case& c : cases) {
    // Starts with a text, so finding kEmpty afterwards shows that Read drops the earlier value on
    // failure as well as on success.
    XmlVariant variant(kestor_ustring("previous"));
    EXPECT_EQ(ReadElement(c.element, variant), c.result) << c.element;
    EXPECT_EQ(variant.GetType(), XmlVariant::kEmpty) << c.element;
  }

  // Partial geometry still reads, the missing numbers taking the defaults.
  XmlVariant unit;
  // The numbers read are normalised: (0, 0, 5) divided by its length 5 gives z = 1.
  ASSERT_TRUE(ReadElement("type='11'><unitVector3d x='0' y='0' z='5'/>", unit));
  EXPECT_EQ(unit.GetUnitVector3d()->z, 1.0);
  XmlVariant point;
  ASSERT_TRUE(ReadElement("type='9'><point3d y='4'/>", point));
  EXPECT_EQ(std::make_tuple(point.GetPoint3d()->x, point.GetPoint3d()->y, point.GetPoint3d()->z),
            std::make_tuple(0.0, 4.0, 0.0));
  XmlVariant direction;
  // With no numbers at all z comes out as 1, so the default is a direction and not the zero
  // vector.
  ASSERT_TRUE(ReadElement("type='11'><unitVector3d/>", direction));
  EXPECT_EQ(direction.GetUnitVector3d()->z, 1.0);
}

TEST(XmlVariantXml, ObjectsThatFailToReadAreDeleted) {
  // The counter is shared by the whole process, so the checks compare with its value at the start
  // and not with zero.
  const int live = xmltest::Shape::live;
  const std::string shapes = xmltest::kShapesUri;
  XmlVariant failed;
  // A shape without its sides element does not read.
  EXPECT_FALSE(ReadElement("type='13'><s:shape xmlns:s='" + shapes + "' s:name='x'/>", failed));
  // No shape made during the failed read outlives it.
  EXPECT_EQ(xmltest::Shape::live, live);

  XmlVariant held;
  ASSERT_TRUE(ReadElement("type='13'><s:shape xmlns:s='" + shapes + "' s:name='x'><s:sides>5</s:sides></s:shape>",
                          held));
  auto* shape = dynamic_cast<xmltest::Shape*>(held.GetObject());
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->sides, 5);
  // Only the variant holds the shape, so the Clear below drops the last reference and deletes it.
  EXPECT_EQ(shape->GetRefCount(), 1u);
  EXPECT_EQ(xmltest::Shape::live, live + 1);
  held.Clear();
  EXPECT_EQ(xmltest::Shape::live, live);
}

TEST(XmlVariantXml, TimesReadTheWholeNumberAndOldThirtyTwoBitTexts) {
  struct Case {
    const char* text;
    int64_t time;
  };
  // 8589934592 is 2 to the power 33 and would be lost in 32 bits. The last text shows that leading
  // blanks are skipped and that the number ends at the first character that is no digit.
  const Case cases[] = {{"1700000000", 1700000000}, {"-2", -2}, {"8589934592", 8589934592}, {" 12abc", 12}};
  for (const Case& c : cases) {
    XmlVariant variant;
    ASSERT_TRUE(ReadElement(std::string("type='14'>") + c.text, variant)) << c.text;
    // None of the expected times is 0, so a GetTime that left its argument alone would fail the
    // comparison.
    int64_t time = 0;
    variant.GetTime(time);
    EXPECT_EQ(time, c.time) << c.text;
  }
}

TEST(XmlVariantXml, NumbersDoNotDependOnTheProcessLocale) {
  // German number format uses a decimal comma. Code that followed the locale would write 2,5 and
  // would stop reading 2.5 at the point, giving 2.
  ScopedNumericLocale comma("de_DE.UTF-8");
  XmlVariant value(2.5);
  const std::string document = Written(value);
  EXPECT_NE(document.find(">2.5<"), std::string::npos) << document;
  const auto read = ReadBack(document);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->ToDouble(), 2.5);
}

// --- values, sharing and ownership -------------------------------------------------------------

TEST(XmlVariantValue, ConstructionGivesTheKindOfItsType) {
  struct Case {
    XmlVariant value;
    XmlVariant::Type type;
  };
  // Unsigned types take the kind of the signed type of the same width, and a colour is stored as
  // an int. XmlVariant::Long and the native long are different kinds here. A null text or object
  // pointer gives an empty variant, not a text or object without content.
  const Case cases[] = {
      {XmlVariant(), XmlVariant::kEmpty},
      {XmlVariant(false), XmlVariant::kBool},
      {XmlVariant('a'), XmlVariant::kChar},
      {XmlVariant(static_cast<unsigned char>(200)), XmlVariant::kChar},
      {XmlVariant(static_cast<unsigned short>(60000)), XmlVariant::kShort},
      {XmlVariant(7u), XmlVariant::kInt},
      {XmlVariant(XmlVariant::ULong{7}), XmlVariant::kLong},
      {XmlVariant(7L), XmlVariant::kInt64},  // a native long is 64 bits here
      {XmlVariant(7ULL), XmlVariant::kInt64},
      {XmlVariant(1.5f), XmlVariant::kFloat},
      {XmlVariant(u"text"), XmlVariant::kString},
      {XmlVariant("text"), XmlVariant::kString},
      {XmlVariant(static_cast<const char16_t*>(nullptr)), XmlVariant::kEmpty},
      {XmlVariant(static_cast<kestor::XMLSerializableObjectBase*>(nullptr)), XmlVariant::kEmpty},
      {XmlVariant(kestor::utils::CColor(0x80FF0000u)), XmlVariant::kInt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.GetType(), c.type) << static_cast<int>(c.type);
}

TEST(XmlVariantValue, ColoursAreIntegersThatReadBackAsColours) {
  // The packed form has alpha in the top byte and red in the lowest: alpha 128 is 0x80 and red 255
  // is 0xFF, which gives the 0x800000FF expected below.
  const kestor::utils::CColor red = kestor::utils::CColor::FromRGBA(255, 0, 0, 128);
  XmlVariant variant;
  variant = red;
  const auto read = ReadBack(Written(variant));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetType(), XmlVariant::kInt);
  kestor::utils::CColor color;
  read->GetColor(color);
  EXPECT_EQ(color.GetPacked(), red.GetPacked());
  uint32_t packed = 0;
  read->GetColor(packed);
  EXPECT_EQ(packed, 0x800000FFu);
}

TEST(XmlVariantValue, NumericConversions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* label;
    XmlVariant value;
    int32_t asInt;
    int32_t asLong;
    int64_t asInt64;
    uint64_t asUInt64;
    double asDouble;
    bool asBool;
  };
  // Floating values are cut towards zero, so -2.7 gives -2, which as unsigned 64-bit wraps to
  // UINT64_MAX - 1. A bool counts as 0 in the number conversions though ToBool gives true.
  // 5000000000 keeps its low 32 bits: 5000000000 - 4294967296 = 705032704. 1e19 is too big for
  // int64 and gives INT64_MIN, whose low half is 0, but it fits uint64. Texts are not parsed, and
  // times and points give 0.
  const Case cases[] = {
      {"double -2.7", XmlVariant(-2.7), -2, -2, -2, UINT64_MAX - 1, -2.7, true},
      {"bool", XmlVariant(true), 0, 0, 0, 0, 0.0, true},
      {"char -1", XmlVariant('\xFF'), -1, -1, -1, UINT64_MAX, -1.0, true},
      {"short", XmlVariant(static_cast<unsigned short>(0xFFFE)), -2, -2, -2, UINT64_MAX - 1, -2.0, true},
      {"int", XmlVariant(-5), -5, -5, -5, UINT64_MAX - 4, -5.0, true},
      {"unsigned int", XmlVariant(0x80000000u), INT32_MIN, INT32_MIN, INT32_MIN, 0xFFFFFFFF80000000ull, -2147483648.0,
       true},
      // A 64-bit value gives its low 32 bits as long, and a long its value as 64 bits.
      {"int64", XmlVariant(5000000000LL), 705032704, 705032704, 5000000000, 5000000000, 5e9, true},
      {"long", XmlVariant(XmlVariant::Long{-3}), -3, -3, -3, UINT64_MAX - 2, -3.0, true},
      {"float", XmlVariant(3.9f), 3, 3, 3, 3, static_cast<double>(3.9f), true},
      {"big double", XmlVariant(1e19), 0, 0, INT64_MIN, 10000000000000000000ull, 1e19, true},
      {"NaN", XmlVariant(nan), 0, 0, INT64_MIN, 0x8000000000000000ull, nan, true},
      {"zero", XmlVariant(0.0), 0, 0, 0, 0, 0.0, false},
      {"string", XmlVariant(kestor_ustring("12")), 0, 0, 0, 0, 0.0, false},
      {"time", XmlVariant(XmlVariant::Time{12}), 0, 0, 0, 0, 0.0, false},
      {"point", XmlVariant(CPoint3d(1, 1, 1)), 0, 0, 0, 0, 0.0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.ToInt(), c.asInt) << c.label;
    EXPECT_EQ(c.value.ToLong(), c.asLong) << c.label;
    EXPECT_EQ(c.value.ToInt64(), c.asInt64) << c.label;
    EXPECT_EQ(c.value.ToUInt64(), c.asUInt64) << c.label;
    // NaN is unequal to itself, so EXPECT_EQ could not succeed for it.
    if (std::isnan(c.asDouble)) {
      EXPECT_TRUE(std::isnan(c.value.ToDouble())) << c.label;
    } else {
      EXPECT_EQ(c.value.ToDouble(), c.asDouble) << c.label;
    }
    EXPECT_EQ(c.value.ToBool(), c.asBool) << c.label;
  }

  // Narrow targets keep the low bits; unsigned ones truncate floating values through 64 bits.
  EXPECT_EQ(XmlVariant(0x12345).ToUShort(), 0x2345);
  EXPECT_EQ(XmlVariant(0x12345).ToShort(), 0x2345);
  EXPECT_EQ(XmlVariant('\x80').ToShort(), -128);
  // 300 - 256 = 44.
  EXPECT_EQ(XmlVariant(300).ToUChar(), 44);
  // Cut to -1 first, then reduced to its low eight bits, which are all set.
  EXPECT_EQ(XmlVariant(-1.5).ToUChar(), 255);
  EXPECT_EQ(XmlVariant(-1.5).ToChar(), -1);
  // 3000000000 is above INT32_MAX, so a conversion through a signed 32-bit value would not give
  // it.
  EXPECT_EQ(XmlVariant(3e9).ToUInt(), 3000000000u);
  EXPECT_EQ(XmlVariant(3e9).ToULong(), 3000000000u);
  EXPECT_EQ(XmlVariant(-1).ToUInt(), UINT32_MAX);
  // 16777217 is 2 to the power 24 plus 1. A float has 24 significant bits, so the value lies
  // halfway between two floats and goes to the even one.
  EXPECT_EQ(XmlVariant(16777217).ToFloat(), 16777216.0f);
  // Near 2^60 floats are 2^37 apart, so 2^36 is exactly half a step and the extra 1 decides for
  // rounding up. Doubles are 256 apart there: going through a double would lose the 1, leave an
  // exact tie and round down to 2^60. The conversion therefore has to go straight from the integer
  // to float.
  const long long justAboveHalf = (1LL << 60) + (1LL << 36) + 1;  // rounds up once, down twice
  EXPECT_EQ(XmlVariant(justAboveHalf).ToFloat(), static_cast<float>(justAboveHalf));
  EXPECT_EQ(XmlVariant(justAboveHalf).ToFloat(), std::ldexp(1.0f, 60) + std::ldexp(1.0f, 37));
  EXPECT_EQ(XmlVariant(0.1).ToFloat(), 0.1f);
  EXPECT_EQ(XmlVariant(XmlVariant::Time{12}).ToFloat(), 0.0f);
}

TEST(XmlVariantValue, CopiesShareTextsAndCopyGeometry) {
  auto first = std::make_unique<XmlVariant>(kestor_ustring("shared"));
  XmlVariant copy(*first);
  // Equal addresses mean that the copy refers to the same text object and not to an equal one.
  EXPECT_EQ(&copy.GetString(), &first->GetString());
  // The text has to survive the variant it was first stored in, since the copy still uses it.
  first.reset();
  EXPECT_EQ(copy.GetString(), "shared");

  kestor_ustring out("untouched");
  EXPECT_TRUE(copy.GetString(out));
  EXPECT_EQ(out, "shared");
  XmlVariant number(5);
  out = "untouched";
  // On a variant that is no text this form returns false and leaves its argument as it was, while
  // the form without argument gives an empty text and the geometry getters give null.
  EXPECT_FALSE(number.GetString(out));
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(number.GetString().empty());
  EXPECT_EQ(number.GetPoint3d(), nullptr);

  XmlVariant point(CPoint3d(1, 2, 3));
  XmlVariant pointCopy = point;
  // Unlike texts, geometry can be changed through the pointer the getter returns, so each variant
  // needs its own; the change to x below must not reach the copy.
  EXPECT_NE(pointCopy.GetPoint3d(), point.GetPoint3d());
  point.GetPoint3d()->x = 10;
  EXPECT_EQ(pointCopy.GetPoint3d()->x, 1.0);

  // Values taken from the variant itself survive their own assignment.
  point = *point.GetPoint3d();
  EXPECT_EQ(point.GetPoint3d()->x, 10.0);
  // The right side refers to the text this variant holds, so the new value must be secured before
  // the old one is released.
  copy = copy.GetString();
  EXPECT_EQ(copy.GetString(), "shared");
  XmlVariant& self = copy;
  copy = self;
  EXPECT_EQ(copy.GetString(), "shared");

  // A transformation copied through its matrix promises neither identity nor rigidity.
  XmlVariant identity{CTransformation3d()};
  EXPECT_FALSE(identity.GetTransform()->isIdentity);
  EXPECT_FALSE(identity.GetTransform()->isRigid);
  XmlVariant identityCopy(identity);
  // Equality goes by the numbers; the next line shows that the two matrices are separate objects.
  EXPECT_TRUE(identityCopy == identity);
  EXPECT_NE(identityCopy.GetTransform(), identity.GetTransform());

  XmlVariant moved(std::move(copy));
  EXPECT_EQ(moved.GetString(), "shared");
  EXPECT_EQ(copy.GetType(), XmlVariant::kEmpty);  // NOLINT: the moved-from state is defined
}

TEST(XmlVariantValue, ObjectsAreCountedHolders) {
  const int live = xmltest::Shape::live;
  auto* shape = new xmltest::Shape();
  {
    XmlVariant holder(shape);
    EXPECT_EQ(shape->GetRefCount(), 1u);
    // Were the old reference dropped before the new one is taken, the count would reach 0 and the
    // shape would be deleted during the assignment.
    holder = shape;  // the object already held
    EXPECT_EQ(shape->GetRefCount(), 1u);
    XmlVariant copy = holder;
    EXPECT_EQ(shape->GetRefCount(), 2u);
    EXPECT_TRUE(copy == holder);
    kestor::XMLSerializableObjectBase* out = nullptr;
    // The pointer is only lent: the count is 2 before this call and 1 after copy gives up its
    // reference, so GetObject adds none.
    copy.GetObject(out);
    EXPECT_EQ(out, shape);
    copy = 3;
    EXPECT_EQ(shape->GetRefCount(), 1u);
    // The cast picks the object overload. Assigning null releases the last reference, which leaves
    // the variant empty and deletes the shape.
    holder = static_cast<kestor::XMLSerializableObjectBase*>(nullptr);
    EXPECT_EQ(holder.GetType(), XmlVariant::kEmpty);
  }
  EXPECT_EQ(xmltest::Shape::live, live);
}

TEST(XmlVariantValue, Equality) {
  struct Case {
    const char* label;
    XmlVariant left;
    XmlVariant right;
    bool equal;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Two empty variants are not equal, and different kinds are never equal even with the same
  // number in them. -1 and UINT32_MAX match because both are stored as the same int. Points
  // differing by 0.0005 in one coordinate count as equal, those differing by 0.002 do not.
  const Case cases[] = {
      {"empty", XmlVariant(), XmlVariant(), false},
      {"int", XmlVariant(1), XmlVariant(1), true},
      {"int and long", XmlVariant(1), XmlVariant(XmlVariant::Long{1}), false},
      {"signed and unsigned", XmlVariant(-1), XmlVariant(UINT32_MAX), true},
      {"double", XmlVariant(0.5), XmlVariant(0.5), true},
      {"NaN", XmlVariant(nan), XmlVariant(nan), false},
      {"zeros", XmlVariant(0.0f), XmlVariant(-0.0f), true},
      {"texts", XmlVariant(u"abc"), XmlVariant(u"abc"), true},
      {"case", XmlVariant(u"abc"), XmlVariant(u"ABC"), false},
      {"points close", XmlVariant(CPoint3d(1, 2, 3)), XmlVariant(CPoint3d(1.0005, 2, 3)), true},
      {"points apart", XmlVariant(CPoint3d(1, 2, 3)), XmlVariant(CPoint3d(1.002, 2, 3)), false},
      {"vectors", XmlVariant(CVector3d(1, 0, 0)), XmlVariant(CVector3d(1.0005, 0, 0)), true},
      {"unit vectors", XmlVariant(CUnitVector3d(1, 0, 0)), XmlVariant(CUnitVector3d(0, 1, 0)), false},
      {"times", XmlVariant(XmlVariant::Time{5}), XmlVariant(XmlVariant::Time{5}), true},
      {"int64", XmlVariant(1LL << 40), XmlVariant((1LL << 40) + 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.left == c.right, c.equal) << c.label;
}

TEST(XmlVariantValue, IsRegisteredAsTheVariantOfTheTypesNamespace) {
  const kestor::XmlClassInfo* record = kestor::FindXmlClass((kTypes + ":variant").c_str());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->className, "XmlVariant");
  // Compares addresses: each variant hands out the registry's own record, which outlives the
  // temporary used here.
  EXPECT_EQ(&XmlVariant().GetXmlName(), record);
  std::unique_ptr<kestor::IXMLSerializableObject> made(record->CreateObject());
  // The cast only looks at the object; made stays its owner and deletes it at the end.
  auto* variant = dynamic_cast<XmlVariant*>(made.get());
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(variant->GetRefCount(), 0u);
  EXPECT_TRUE(variant->ShouldWriteContent(kestor_ustring()));
}

}  // namespace xml_variant_test
