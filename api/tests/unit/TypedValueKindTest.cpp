// Typed values of the kinds only files make (the extra doubles, points, transformations, unknown
// kinds, kinds without their payload), read through the interface.
#include <gtest/gtest.h>

#include <cstring>

#include "TypedValue.h"
#include "UString.h"
#include "plandrix/PlandrixAPI.h"

namespace typed_value_kind_test {

using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// The reference holds just the address of the caller's value, so the value must outlive it. Taking
// a non-const reference also keeps temporaries out.
PDTypedValueRef RefOf(CTypedValue& value) { return PDTypedValueRef{&value}; }

PDTypedValueType TypeOf(CTypedValue& value) {
  // Starts as Array, so that a call that writes nothing does not pass for Empty, the kind many
  // cases expect.
  PDTypedValueType type = PDTypedValueType_Array;
  EXPECT_EQ(PDTypedValueGetType(RefOf(value), &type), PD_ERROR_NONE);
  return type;
}

TEST(TypedValueKindTest, EveryTagHasOneKind) {
  struct Case {
    int32_t tag;
    PDTypedValueType kind;
  };
  // Tags 12 and 16 are the ends of the run of double kinds that the next test walks through. 17 to
  // 19 share one interface kind, and the tags above them, like the negative one, read as Empty
  // instead of failing.
  const Case cases[] = {
      {0, PDTypedValueType_Empty},    {1, PDTypedValueType_Empty},    {2, PDTypedValueType_Byte},
      {3, PDTypedValueType_Int16},    {4, PDTypedValueType_Int32},    {5, PDTypedValueType_Float},
      {6, PDTypedValueType_Double},   {7, PDTypedValueType_Bool},     {8, PDTypedValueType_Color},
      {9, PDTypedValueType_Time},     {10, PDTypedValueType_String},  {11, PDTypedValueType_Array},
      {12, PDTypedValueType_Double},  {16, PDTypedValueType_Double},  {17, PDTypedValueType_Vector3D},
      {18, PDTypedValueType_Vector3D}, {19, PDTypedValueType_Vector3D}, {20, PDTypedValueType_Empty},
      {21, PDTypedValueType_Empty},   {-1, PDTypedValueType_Empty},   {1000, PDTypedValueType_Empty},
  };
  for (const Case& c : cases) {
    CTypedValue value;
    value.SetKindWithoutPayload(c.tag);
    EXPECT_EQ(TypeOf(value), c.kind) << "tag " << c.tag;
  }
}

TEST(TypedValueKindTest, FileKindsReadAsTheirInterfaceKind) {
  for (int32_t tag = 12; tag <= 16; ++tag) {
    CTypedValue value;
    // -0.125 is a power of two and exact in both float and double, so the NO_DATA from the float
    // getter below comes from the kind, not from a loss of precision.
    value.SetDoubleKind(tag, -0.125);
    double number = 0.0;
    EXPECT_EQ(PDTypedValueGetDouble(RefOf(value), &number), PD_ERROR_NONE) << tag;
    EXPECT_EQ(number, -0.125);
    float single = 0.0f;
    EXPECT_EQ(PDTypedValueGetFloat(RefOf(value), &single), PD_ERROR_NO_DATA) << tag;
  }
  CTypedValue point = CTypedValue::FromPoint3d({1, 2, 3});
  PDVector3D out{0, 0, 0};
  EXPECT_EQ(PDTypedValueGetVector3d(RefOf(point), &out), PD_ERROR_NONE);
  EXPECT_EQ(out.x, 1.0);
  EXPECT_EQ(out.y, 2.0);
  EXPECT_EQ(out.z, 3.0);

  // A transformation is no kind of the interface: Empty, and no getter answers.
  CTypedValue transformation = CTypedValue::FromTransform(kestor::geometry::CTransformation3d());
  EXPECT_EQ(TypeOf(transformation), PDTypedValueType_Empty);
  // The sevens are a marker: a getter that answers NO_DATA must leave the caller's structure as it
  // was.
  out = PDVector3D{7, 7, 7};
  EXPECT_EQ(PDTypedValueGetVector3d(RefOf(transformation), &out), PD_ERROR_NO_DATA);
  EXPECT_EQ(out.x, 7.0);
}

TEST(TypedValueKindTest, KindsWithoutTheirPayload) {
  CTypedValue text;
  // Unlike the vector below, a string kind without its payload is no error: it reads as the text
  // NULL.
  text.SetKindWithoutPayload(CTypedValue::kString);
  PDStringRef string{nullptr};
  // The string has to exist before the getter is called, and its text "before" shows that the
  // result replaces the old content.
  ASSERT_EQ(PDStringCreateFromUTF8(&string, "before"), PD_ERROR_NONE);
  EXPECT_EQ(PDTypedValueGetString(RefOf(text), &string), PD_ERROR_NONE);
  EXPECT_EQ(*static_cast<kestor_ustring*>(string.ptr), kestor_ustring(u"NULL"));
  EXPECT_EQ(PDStringRelease(&string), PD_ERROR_NONE);

  CTypedValue vector;
  vector.SetKindWithoutPayload(CTypedValue::kVector);
  PDVector3D out{7, 7, 7};
  EXPECT_EQ(PDTypedValueGetVector3d(RefOf(vector), &out), PD_ERROR_NO_DATA);
  EXPECT_EQ(out.z, 7.0);

  CTypedValue array;
  array.SetKindWithoutPayload(CTypedValue::kArray);
  // The 9 proves that the count is written: a missing array reports success with 0 items, not
  // NO_DATA.
  size_t count = 9;
  EXPECT_EQ(PDTypedValueGetNumArrayItems(RefOf(array), &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 0u);
  // Room for one item is offered, yet the slot must stay null because nothing is there to fill it.
  PDTypedValueRef items[1] = {PDTypedValueRef{nullptr}};
  count = 9;
  EXPECT_EQ(PDTypedValueGetArrayItems(RefOf(array), 1, items, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(items[0].ptr, nullptr);
}

TEST(TypedValueKindTest, ReadingTheItemsGivesTheArrayBack) {
  CTypedValue array = CTypedValue::FromArray({CTypedValue(int32_t{1}), CTypedValue(2.0)});
  // Taken before the call, so that a reference the getter takes on the array and does not give
  // back shows as a higher count.
  const int32_t before = array.GetArray()->GetRefCount();
  PDTypedValueRef items[2];
  size_t count = 0;
  ASSERT_EQ(PDTypedValueGetArrayItems(RefOf(array), 2, items, &count), PD_ERROR_NONE);
  EXPECT_EQ(array.GetArray()->GetRefCount(), before);
  ASSERT_EQ(count, 2u);
  // The items point at the array's own elements, not at copies, so they are of use only while the
  // array keeps those elements.
  EXPECT_EQ(items[0].ptr, &(*array.GetArrayElements())[0]);
  EXPECT_EQ(items[1].ptr, &(*array.GetArrayElements())[1]);
}

}  // namespace typed_value_kind_test
