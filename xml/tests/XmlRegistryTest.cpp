/*
 * Registers the two test classes and checks how class records are found, replaced and removed. A
 * record is looked up by its namespace URI, a colon and its local name, and the registry hands out
 * the record itself, not a copy. Further tests cover the objects that records create: they start
 * with a reference count of zero and die with the last release. The records made inside a test use
 * a key of their own, so they do not disturb Shape and Proxy.
 */
#include "XmlClassInfo.h"
#include "XmlTestClasses.h"

#include <gtest/gtest.h>

KESTOR_REGISTER_XML_CLASS(xmltest::Shape, "Shape", "shape", xmltest::kShapesUri);
KESTOR_REGISTER_XML_CLASS(xmltest::Proxy, "Proxy", "proxy", xmltest::kShapesUri);

namespace xml_registry_test {

using kestor::FindXmlClass;
using kestor::XmlClassInfo;

const std::string kShapeKey = std::string(xmltest::kShapesUri) + ":shape";

TEST(XmlRegistry, FindsRegisteredClassesByExactKey) {
  const XmlClassInfo* record = FindXmlClass(kShapeKey.c_str());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record, &xmltest::Shape::GetXmlClass());
  EXPECT_EQ(record->className, "Shape");
  EXPECT_EQ(record->localName, "shape");
  EXPECT_EQ(record->namespaceUri, xmltest::kShapesUri);
  EXPECT_EQ(record->key, kShapeKey);
  EXPECT_EQ(record->reservedNumber, 0);
  EXPECT_EQ(record->reservedValue, 0u);

  // Near misses: another URI, no URI, an empty URI, no local name, different case, no colon and an
  // empty key. A match on only part of the key would be caught here.
  for (const char* key : {"http://example.test/other:shape", "shape", ":shape", xmltest::kShapesUri,
                          "http://example.test/shapes:Shape", "http://example.test/shapesshape", ""}) {
    EXPECT_EQ(FindXmlClass(key), nullptr) << key;
  }
  EXPECT_EQ(FindXmlClass(nullptr), nullptr);
}

TEST(XmlRegistry, GetXmlNameIsTheClassRecordAndCreateObjectGivesAFreshObject) {
  xmltest::Shape shape;
  EXPECT_EQ(&shape.GetXmlName(), &xmltest::Shape::GetXmlClass());

  kestor::IXMLSerializableObject* created = xmltest::Shape::GetXmlClass().CreateObject();
  auto* createdShape = dynamic_cast<xmltest::Shape*>(created);
  ASSERT_NE(createdShape, nullptr);
  // Nobody holds a new object yet, so it can be deleted directly below.
  EXPECT_EQ(createdShape->GetRefCount(), 0u);
  EXPECT_EQ(createdShape->sides, 0);
  delete created;
}

TEST(XmlRegistry, ReferenceCountDeletesWithTheLastRelease) {
  // The live counter is static and shared by all tests, so only the difference from here means
  // anything.
  const int before = xmltest::Shape::live;
  auto* shape = new xmltest::Shape();
  EXPECT_EQ(shape->GetRefCount(), 0u);
  EXPECT_EQ(shape->AddRef(), 1u);
  EXPECT_EQ(shape->AddRef(), 2u);
  EXPECT_EQ(shape->Release(), 1u);
  EXPECT_EQ(xmltest::Shape::live, before + 1);
  EXPECT_EQ(shape->Release(), 0u);
  EXPECT_EQ(xmltest::Shape::live, before);

  // A fresh object released without a holder dies too.
  EXPECT_EQ((new xmltest::Shape())->Release(), 0u);
  EXPECT_EQ(xmltest::Shape::live, before);
}

TEST(XmlRegistry, CountPartDirectlyFollowsTheSerialisablePart) {
  xmltest::Shape shape;
  auto* serialisable = static_cast<kestor::IXMLSerializableObject*>(&shape);
  auto* counted = static_cast<kestor::IRefCount*>(&shape);
  // The casts adjust the pointer to each base part, and their distance in bytes must be exactly
  // the size of the first. Reordering the bases or putting anything between them breaks this.
  EXPECT_EQ(reinterpret_cast<char*>(counted) - reinterpret_cast<char*>(serialisable),
            static_cast<std::ptrdiff_t>(sizeof(kestor::IXMLSerializableObject)));
}

TEST(XmlRegistry, RecordsComeAndGoWithTheirLifetime) {
  const char* key = "http://example.test/temporary:item";
  {
    XmlClassInfo first;
    // A record made by the default constructor has no key until this call. With a null creation
    // function CreateObject returns null.
    kestor::RegisterXmlClass(first, "First", "item", "http://example.test/temporary", 0, 0, nullptr);
    EXPECT_EQ(FindXmlClass(key), &first);
    EXPECT_EQ(first.CreateObject(), nullptr);
    {
      // A second registration of the key replaces the first, so its end frees the key.
      XmlClassInfo second("Second", "item", "http://example.test/temporary", nullptr);
      EXPECT_EQ(FindXmlClass(key), &second);
    }
    // The first record still exists but does not get its key back.
    EXPECT_EQ(FindXmlClass(key), nullptr);

    // A record that was replaced does not take its successor's entry away.
    XmlClassInfo third("Third", "item", "http://example.test/temporary", nullptr);
    {
      XmlClassInfo replaced("Replaced", "item", "http://example.test/temporary", nullptr);
      // Third takes the key while "replaced" is still alive, so the destructor of "replaced" meets
      // an entry that is no longer its own and must leave it.
      kestor::RegisterXmlClass(third, "Third", "item", "http://example.test/temporary", 0, 0, nullptr);
    }
    EXPECT_EQ(FindXmlClass(key), &third);

    // Moving a record to another key takes its old entry away.
    kestor::RegisterXmlClass(third, "Third", "moved", "http://example.test/temporary", 0, 0, nullptr);
    EXPECT_EQ(FindXmlClass(key), nullptr);
    EXPECT_EQ(FindXmlClass("http://example.test/temporary:moved"), &third);
  }
  EXPECT_EQ(FindXmlClass(key), nullptr);
  // Clearing out the temporary records must not touch the other entries.
  EXPECT_NE(FindXmlClass(kShapeKey.c_str()), nullptr);
}

}  // namespace xml_registry_test
