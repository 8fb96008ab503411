/*
 * Checks how a typed value is laid out in an archive, by comparing what is written with bytes
 * assembled by hand and by reading those bytes back. A value goes through WriteOne or ReadOne,
 * which open an archive over a memory file for that one step, and the outcome is judged by the
 * bytes, the kind or the contents. The helpers that build expected bytes do not use the archive,
 * so a matching error in writing and reading would still show. Other tests cover nesting depth,
 * buffer modes and damaged input, where the cause of the thrown archive exception is the result.
 */
#include "Archive.h"
#include "ArchiveTestSupport.h"
#include "Transformation3d.h"
#include "TypedValue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace archive_typed_value_test {

using namespace archive_test;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::mfc::CArchiveException;
using kestor::utils::CColor;
using kestor::utils::CTypedValue;
using kestor::utils::kestor_ustring;

// Copies the double in the byte order of the host, unlike Int32Bytes, which puts the low byte
// first on any host.
Bytes DoubleBytes(double v) {
  Bytes bytes(sizeof v);
  std::memcpy(bytes.data(), &v, sizeof v);
  return bytes;
}

// The doubles follow one another with no count or separator, as the geometry kinds expect.
Bytes DoublesBytes(std::initializer_list<double> values) {
  Bytes bytes;
  for (double v : values) {
    const Bytes one = DoubleBytes(v);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

// Gives a value that has a kind but no data behind it, which the typed constructors used here do
// not produce.
CTypedValue Kind(int32_t kind) {
  CTypedValue value;
  value.SetKindWithoutPayload(kind);
  return value;
}

CTypedValue ExtraDouble(int32_t kind, double d) {
  CTypedValue value;
  value.SetDoubleKind(kind, d);
  return value;
}

// `levels` values nested in one another: arrays of one element around an int.
CTypedValue Nested(int levels) {
  // The int counts as the first level, so the loop starts at 1: Nested(1) is the bare int and
  // Nested(3) is two arrays around it.
  CTypedValue value(int32_t{7});
  for (int i = 1; i < levels; ++i) value = CTypedValue::FromArray(std::vector<CTypedValue>{value});
  return value;
}

// Bytes of `levels` nested values as the archive writes them.
Bytes NestedBytes(int levels) {
  // Array headers are appended from the outside in, and the int closes the innermost one. Three
  // levels give 11 1 0 0 0, again 11 1 0 0 0, then 4 7 0 0 0. A braced {11} is a single byte of
  // value 11, not eleven bytes.
  Bytes bytes;
  for (int i = 1; i < levels; ++i) bytes = Concat({bytes, {11}, Int32Bytes(1)});
  return Concat({bytes, {4}, Int32Bytes(7)});
}

// An archive exception passes through to the caller, which ArchiveCause relies on. Bytes left over
// after the value go unnoticed here.
CTypedValue ReadOne(const Bytes& bytes, BufferMode mode = BufferMode::Direct) {
  CTypedValue value;
  Load(bytes, [&](CArchive& ar) { ar.ReadTypedValue(value); }, mode);
  return value;
}

Bytes WriteOne(const CTypedValue& value, BufferMode mode = BufferMode::Direct) {
  return Store([&](CArchive& ar) { ar.WriteTypedValue(value); }, mode);
}

// The bytes serve twice, as the expected output of writing and as the input for reading.
struct LayoutCase {
  const char* name;
  CTypedValue value;
  Bytes bytes;
};

// Every kind: the bytes written, and the same kind and bytes after reading them back.
TEST(ArchiveTypedValue, EachKindHasItsLayoutAndReadsBack) {
  const CTransformation3d move = CTransformation3d::Translation(CVector3d(1, 2, 3));
  // Each entry is the kind byte followed by the payload, low byte first: the short -2 becomes 3 FE
  // FF, and 1.0f, which is 0x3F800000, becomes 5 0 0 80 3F. The transformation is thirteen
  // doubles: nine for the identity matrix, the translation 1, 2, 3 and a closing 1.
  const std::vector<LayoutCase> cases = {
      {"empty", CTypedValue(), {0}},
      {"byte", CTypedValue(uint8_t{0xAB}), {2, 0xAB}},
      {"short", CTypedValue(int16_t{-2}), {3, 0xFE, 0xFF}},
      {"int", CTypedValue(int32_t{0x01020304}), {4, 4, 3, 2, 1}},
      {"float", CTypedValue(1.0f), {5, 0, 0, 0x80, 0x3F}},
      {"double", CTypedValue(-2.0), Concat({{6}, DoubleBytes(-2.0)})},
      {"kind 12", ExtraDouble(12, 0.5), Concat({{12}, DoubleBytes(0.5)})},
      {"kind 16", ExtraDouble(16, 3.0), Concat({{16}, DoubleBytes(3.0)})},
      {"bool", CTypedValue(true), {7, 1}},
      {"colour", CTypedValue::FromColor(CColor::FromRGBA(0x10, 0x20, 0x30, 0x40)), {8, 0x10, 0x20, 0x30, 0x40}},
      {"time", CTypedValue::FromTime(-1), {9, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"string", CTypedValue::FromUtf8("AB"), Concat({{10}, StringBytes("AB")})},
      {"array", CTypedValue::FromArray({CTypedValue(uint8_t{5}), CTypedValue::FromUtf8("")}),
       Concat({{11}, Int32Bytes(2), {2, 5}, {10}, StringBytes("")})},
      {"point", CTypedValue::FromPoint3d(CPoint3d(1, 2, 3)), Concat({{17}, DoublesBytes({1, 2, 3})})},
      {"vector", CTypedValue::FromVector3d(CVector3d(0, -1, 4)), Concat({{18}, DoublesBytes({0, -1, 4})})},
      {"unit vector", CTypedValue::FromUnitVector3d(CUnitVector3d(0, 1, 0)), Concat({{19}, DoublesBytes({0, 1, 0})})},
      {"transformation", CTypedValue::FromTransform(move),
       Concat({{20}, DoublesBytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3, 1})})},
      {"kind 1", Kind(1), {1}},
      {"kind 21", Kind(21), {21}},
      {"kind 255", Kind(255), {255}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteOne(c.value), c.bytes);
    const CTypedValue back = ReadOne(c.bytes);
    EXPECT_EQ(back.GetType(), c.value.GetType());
    // Writing the value again shows that the payload survived, not just the kind, without
    // comparing values of different kinds one by one.
    EXPECT_EQ(WriteOne(back), c.bytes);
  }
}

// Shared kinds without a payload keep the size of their kind, so the values after them stay readable.
TEST(ArchiveTypedValue, KindsWithoutPayloadWriteAnEmptyPayload) {
  EXPECT_EQ(WriteOne(Kind(CTypedValue::kString)), Concat({{10}, StringBytes("")}));
  EXPECT_EQ(WriteOne(Kind(CTypedValue::kArray)), Concat({{11}, Int32Bytes(0)}));
  EXPECT_EQ(WriteOne(Kind(CTypedValue::kPoint)), Concat({{17}, DoublesBytes({0, 0, 0})}));
  EXPECT_EQ(WriteOne(Kind(CTypedValue::kTransform)), Concat({{20}, DoublesBytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1})}));
  // Cut to a byte, 300 would become 44 and pass for another kind.
  EXPECT_EQ(WriteOne(Kind(300)), Bytes{0}) << "a kind that does not fit the byte is written as empty";
}

TEST(ArchiveTypedValue, ReadingEmptiesTheValueAndKeepsTheFollowingBytes) {
  // Five values are read in a row into the same variable, which starts as a string so that
  // leftovers would show. The count 0xFFFFFFFF is -1 as a signed number and has no elements after
  // it. The closing int reads as 9 only if each earlier read consumed exactly its own bytes.
  Load(Concat({{11}, Int32Bytes(0), {11}, Int32Bytes(0xFFFFFFFF), {1}, {200}, {4}, Int32Bytes(9)}), [](CArchive& ar) {
    CTypedValue value = CTypedValue::FromUtf8("old");
    ar.ReadTypedValue(value);
    EXPECT_EQ(value.GetType(), CTypedValue::kEmpty) << "an array of no elements is the empty value";
    ar.ReadTypedValue(value);
    EXPECT_EQ(value.GetType(), CTypedValue::kEmpty) << "a negative count too";
    ar.ReadTypedValue(value);
    EXPECT_EQ(value.GetType(), 1);
    ar.ReadTypedValue(value);
    EXPECT_EQ(value.GetType(), 200);
    ar.ReadTypedValue(value);
    EXPECT_EQ(value.ToInt(), 9);
  });
}

TEST(ArchiveTypedValue, GeometryIsNormalisedOnReading) {
  const CTypedValue unit = ReadOne(Concat({{19}, DoublesBytes({0, 0, 2})}));
  EXPECT_EQ(unit.GetType(), CTypedValue::kUnitVector);
  EXPECT_EQ(std::vector<double>(unit.GetGeometryData().begin(), unit.GetGeometryData().end()),
            (std::vector<double>{0, 0, 1}));

  // A rigid transformation that is slightly off is orthonormalised; the identity made exact.
  const double off = 1.0 + 1e-9;
  // The error of 1e-9 is far larger than the spacing of doubles near 1, so the exact comparison
  // below passes only if reading corrected it. The translation must stay as it was.
  const CTypedValue rigid = ReadOne(Concat({{20}, DoublesBytes({off, 0, 0, 0, 1, 0, 0, 0, 1, 5, 6, 7, 1})}));
  CTransformation3d t;
  ASSERT_TRUE(rigid.GetTransform(t));
  EXPECT_EQ(t.m[0][0], 1.0);
  EXPECT_EQ(t.t[2], 7.0);
}

class ArchiveTypedValueModes : public testing::TestWithParam<BufferMode> {};

INSTANTIATE_TEST_SUITE_P(ArchiveTypedValue, ArchiveTypedValueModes,
                         testing::Values(BufferMode::Direct, BufferMode::Own, BufferMode::OwnSmall),
                         [](const auto& info) { return BufferModeName(info.param); });

// Nested arrays and long strings cross buffer boundaries; every value reads back as written.
TEST_P(ArchiveTypedValueModes, NestedArraysRoundTrip) {
  const CTransformation3d turn =
      CTransformation3d::Rotation(CPoint3d(1, 0, 0), CUnitVector3d(0, 0, 1), 0.5) * CTransformation3d::Scaling(2, 2, 2);
  std::vector<CTypedValue> inner;
  // A hundred doubles take 900 bytes with their kind bytes, and the whole value 1655, which
  // outgrows the 128 bytes of OwnSmall but fits the 4096 of Own. Multiples of 0.25 are exact, so
  // they can be compared with ==.
  for (int i = 0; i < 100; ++i) inner.emplace_back(static_cast<double>(i) * 0.25);
  const CTypedValue value = CTypedValue::FromArray({
      CTypedValue::FromArray(inner),
      CTypedValue::FromString(kestor_ustring(300, u'x')),
      CTypedValue::FromArray({CTypedValue::FromTransform(turn), CTypedValue::FromPoint3d(CPoint3d(-1, 0, 1e300))}),
      CTypedValue(int16_t{-7}),
  });
  const Bytes bytes = WriteOne(value, GetParam());
  EXPECT_EQ(bytes, WriteOne(value)) << "the bytes do not depend on the buffer";

  const CTypedValue back = ReadOne(bytes, GetParam());
  const std::vector<CTypedValue>* elements = back.GetArrayElements();
  // Assertions that end the test guard each pointer and size before the elements are indexed.
  ASSERT_NE(elements, nullptr);
  ASSERT_EQ(elements->size(), 4u);
  const std::vector<CTypedValue>* numbers = (*elements)[0].GetArrayElements();
  ASSERT_NE(numbers, nullptr);
  ASSERT_EQ(numbers->size(), 100u);
  EXPECT_EQ((*numbers)[99].ToDouble(), 24.75);
  EXPECT_EQ((*elements)[1].ToText(), kestor_ustring(300, u'x'));
  const std::vector<CTypedValue>* geometry = (*elements)[2].GetArrayElements();
  ASSERT_NE(geometry, nullptr);
  CTransformation3d t;
  ASSERT_TRUE((*geometry)[0].GetTransform(t));
  EXPECT_TRUE(t.IsEqual(turn, 1e-12));
  CPoint3d p;
  ASSERT_TRUE((*geometry)[1].GetPoint3d(p));
  EXPECT_EQ(p.z, 1e300);
  EXPECT_EQ((*elements)[3].ToShort(), -7);
  // Stricter than the tolerance above: the transformation too must come back bit for bit.
  EXPECT_EQ(WriteOne(back, GetParam()), bytes);
}

TEST(ArchiveTypedValue, SixtyFourLevelsAreTheDeepest) {
  // That is 63 arrays around the int, 320 bytes in all.
  const Bytes deepest = WriteOne(Nested(64));
  EXPECT_EQ(deepest, NestedBytes(64));
  const CTypedValue back = ReadOne(deepest);
  EXPECT_EQ(back.GetType(), CTypedValue::kArray);

  // These bytes are complete, so the depth alone causes the failure, and the cause is kGeneric
  // rather than kEndOfFile.
  EXPECT_EQ(ArchiveCause([] { ReadOne(NestedBytes(65)); }), CArchiveException::kGeneric);
  EXPECT_EQ(ArchiveCause([] { WriteOne(Nested(65)); }), CArchiveException::kGeneric)
      << "a value that could not be read back is not written";
}

// Counts and lengths larger than the rest of the file fail before anything of their size exists.
TEST(ArchiveTypedValue, DamagedCountsAndShortPayloadsGiveEndOfFile) {
  // The huge string steps through the length forms, FF then FF FF, to a length of 0x7FFFFFFF, with
  // one character behind it. The short transformation has twelve of its thirteen doubles, and the
  // last case has not even a kind byte.
  const std::vector<std::pair<const char*, Bytes>> damaged = {
      {"huge array", Concat({{11}, Int32Bytes(0x7FFFFFFF), {4}, Int32Bytes(1)})},
      {"count past the end", Concat({{11}, Int32Bytes(3), {2, 1}, {2, 2}})},
      {"huge count inside an array", Concat({{11}, Int32Bytes(2), {11}, Int32Bytes(0x7FFFFFFF), {0}})},
      {"huge string", {10, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x41, 0x00}},
      {"short double", {6, 0, 0, 0}},
      {"short transformation", Concat({{20}, DoublesBytes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})})},
      {"no type byte", {}},
  };
  for (const auto& [name, bytes] : damaged) {
    for (BufferMode mode : {BufferMode::Direct, BufferMode::Own}) {
      SCOPED_TRACE(testing::Message() << name << " " << BufferModeName(mode));
      // Keeps anything printed during the failing read out of the test output. The capture has to
      // end within each pass, since googletest allows one stderr capture at a time.
      testing::internal::CaptureStderr();
      // ArchiveCause answers -1 when nothing is thrown, so a read that wrongly succeeds fails here
      // as well.
      EXPECT_EQ(ArchiveCause([&] { ReadOne(bytes, mode); }), CArchiveException::kEndOfFile);
      testing::internal::GetCapturedStderr();
    }
  }
}

}  // namespace archive_typed_value_test
