/*
 * Pins down a value type that holds a number, colour, time, text, array or geometric object under
 * an integer kind. Texts, arrays and geometry sit in payloads that copies share by reference
 * count, so many tests compare payload addresses or counts to tell sharing from copying.
 * Conversions come in pairs, where Get reports success and To throws an error carrying the wanted
 * kind, and tables of cases run both forms against one expectation. Small factories build the
 * rarer states, such as a kind with no payload behind it.
 */
#include "TypedValue.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace typed_value_test {

namespace ku = kestor::utils;
namespace kg = kestor::geometry;
using ku::CColor;
using ku::CConversionError;
using ku::CTypedValue;
using ku::kestor_ustring;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The int result expected for NaN, infinity and numbers outside the int range alike: -2147483648,
// which is also what x86 conversion instructions deliver when the result cannot be represented.
constexpr int32_t kIntIndefinite = std::numeric_limits<int32_t>::min();

// Builds a value that claims a kind but has no data behind it. Readers must therefore test the
// payload as well as the kind. The tests also use it for kinds such as 1, 25 and 30, which have no
// number or text form.
CTypedValue WithoutPayload(int32_t kind) {
  CTypedValue value;
  value.SetKindWithoutPayload(kind);
  return value;
}

// Keeps the kinds 12 to 16 as given. Any other kind tried here ends up as the plain double kind,
// so a caller should not assume that the kind passed in is the kind stored.
CTypedValue DoubleOfKind(int32_t kind, double number) {
  CTypedValue value;
  value.SetDoubleKind(kind, number);
  return value;
}

CTypedValue ArrayOf(std::vector<CTypedValue> elements) { return CTypedValue::FromArray(std::move(elements)); }

// Turns the thrown error into a number that can be compared. The result -1 means that nothing was
// thrown and matches no wanted kind used in these tests; an exception of another type passes
// through and fails the test.
int32_t WantedKindOf(const std::function<void()>& conversion) {
  try {
    conversion();
  } catch (const CConversionError& error) {
    return error.GetWantedKind();
  }
  return -1;
}

// The count of an array payload, less the reference taken to read it.
int32_t RefCountOf(const CTypedValue& array) { return array.GetArray()->GetRefCount() - 1; }

// --- sharing and copies --------------------------------------------------------------------------

TEST(TypedValueSharing, CopiesShareTextAndOutliveTheOriginal) {
  // Held by pointer so that the original can be destroyed in the middle of the test, while the
  // copy goes on using the text.
  auto first = std::make_unique<CTypedValue>(CTypedValue::FromUtf8("shared text"));
  CTypedValue copy(*first);
  const kestor_ustring* payload = copy.GetStringPayload();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(first->GetStringPayload(), payload) << "a copy must not copy the text";

  // The original lets go in two stages, first by clearing and then by destruction. The second must
  // not release the shared text again, or the copy would read freed memory.
  first->Clear();
  EXPECT_EQ(first->GetType(), CTypedValue::kEmpty);
  EXPECT_EQ(first->GetStringPayload(), nullptr);
  first.reset();
  EXPECT_EQ(copy.ToText(), "shared text");
  copy.Clear();  // the last reference: the sanitizer reports a leak or a double delete
  EXPECT_EQ(copy.GetType(), CTypedValue::kEmpty);
}

TEST(TypedValueSharing, CountsFollowCopiesAssignmentsAndMoves) {
  CTypedValue array = ArrayOf({CTypedValue(int32_t{1}), CTypedValue::FromUtf8("x")});
  EXPECT_EQ(RefCountOf(array), 1);
  {
    CTypedValue copy = array;
    CTypedValue assigned;
    assigned = copy;
    // The three holders are array, copy and assigned.
    EXPECT_EQ(RefCountOf(array), 3);
    EXPECT_EQ(assigned.GetArrayElements(), array.GetArrayElements());

    CTypedValue moved(std::move(copy));
    EXPECT_EQ(copy.GetType(), CTypedValue::kEmpty);  // NOLINT: moved-from state is specified
    // A move hands the reference over instead of taking another, so the count stays at 3 although
    // a new variable exists.
    EXPECT_EQ(RefCountOf(array), 3);
    // The target already holds the same payload. It drops that reference and takes over the one of
    // moved, so 3 becomes 2; at the end of the block assigned goes as well and leaves 1.
    assigned = std::move(moved);
    EXPECT_EQ(RefCountOf(array), 2);
  }
  EXPECT_EQ(RefCountOf(array), 1);

  array = array;  // NOLINT: self-assignment must change nothing
  EXPECT_EQ(RefCountOf(array), 1);
  ASSERT_NE(array.GetArrayElements(), nullptr);
  EXPECT_EQ(array.GetArrayElements()->at(1).ToText(), "x");

  // Vectors of values move on growth; the payload stays shared, never copied.
  std::vector<CTypedValue> many;
  // 100 copies and the original make 101. Growth of the vector relocates the values many times,
  // and a reference lost or taken twice on the way would show in this count.
  for (int i = 0; i < 100; ++i) many.push_back(array);
  EXPECT_EQ(RefCountOf(array), 101);
  for (const CTypedValue& value : many) EXPECT_EQ(value.GetArrayElements(), array.GetArrayElements());
  many.clear();
  EXPECT_EQ(RefCountOf(array), 1);
}

TEST(TypedValueSharing, AssignmentFromAnElementOfItsOwnPayload) {
  // The element lives inside the payload that the assignment releases.
  CTypedValue value = ArrayOf({CTypedValue::FromUtf8("inner"), CTypedValue(int32_t{2})});
  // The assignment has to secure the element's payload before it releases its own. In the other
  // order the array would be destroyed first, and the element being read along with it.
  value = value.GetArrayElements()->front();
  EXPECT_EQ(value.ToText(), "inner");

  CTypedValue text = CTypedValue::FromUtf8("same");
  // The argument refers to the very text that the setter replaces, so the new payload must be
  // built before the old one is released. The array setter below faces the same overlap.
  text.SetString(*text.GetStringPayload());
  EXPECT_EQ(text.ToText(), "same");
  CTypedValue list = ArrayOf({CTypedValue(int32_t{3})});
  list.SetArray(*list.GetArrayElements());
  EXPECT_EQ(list.GetArrayElements()->front().ToInt(), 3);
}

TEST(TypedValueSharing, SettersGiveANewPayloadAndLeaveCopiesAlone) {
  CTypedValue original = CTypedValue::FromUtf8("old");
  CTypedValue copy = original;
  // Both variables share one payload at this point. Writing the new text into it would change the
  // original too, hence the setter has to attach a payload of its own.
  copy.SetUtf8("new");
  EXPECT_EQ(original.ToText(), "old");
  EXPECT_EQ(copy.ToText(), "new");
  copy.SetInt(5);  // releases the payload of "new"
  EXPECT_EQ(copy.ToInt(), 5);
  // Shares the old text once more, so that the next setter replaces a shared payload with one of a
  // different sort, a point instead of a text.
  copy = original;
  copy.SetPoint3d({1, 2, 3});
  EXPECT_EQ(original.ToText(), "old");
}

TEST(TypedValueSharing, ArrayReferencesOutliveTheValue) {
  CTypedValue value = ArrayOf({CTypedValue::FromUtf8("kept"), CTypedValue::FromPoint3d({1, 2, 3})});
  // The handle takes a reference of its own, which gives a count of 2 with the value. Clearing the
  // value leaves the handle as sole owner, and the elements stay readable through it.
  ku::CArrayRef reference = value.GetArray();
  ASSERT_TRUE(reference);
  EXPECT_EQ(reference->GetRefCount(), 2);
  value.Clear();
  EXPECT_EQ(reference->GetRefCount(), 1);
  ASSERT_EQ(reference->GetData().size(), 2u);
  EXPECT_EQ(reference->GetData()[0].ToText(), "kept");

  // The wanted kind is 11 in both failures: for a value of another kind, and for one of the array
  // kind that has no payload to hand out.
  EXPECT_EQ(WantedKindOf([] { (void)CTypedValue(int32_t{1}).GetArray(); }), 11);
  EXPECT_EQ(WantedKindOf([] { (void)WithoutPayload(CTypedValue::kArray).GetArray(); }), 11);
}

TEST(TypedValueSharing, ArrayElementsAreCopiedByReference) {
  const CTypedValue text = CTypedValue::FromUtf8("element");
  std::vector<CTypedValue> elements{text, text};
  // The vector is passed by copy, yet its elements still point to the one text. Building an array
  // costs references, not copies of the strings.
  const CTypedValue array = CTypedValue::FromArray(elements);
  ASSERT_NE(array.GetArrayElements(), nullptr);
  EXPECT_EQ(array.GetArrayElements()->at(0).GetStringPayload(), text.GetStringPayload());
  EXPECT_EQ(array.GetArrayElements()->at(1).GetStringPayload(), text.GetStringPayload());
}

TEST(TypedValueSharing, LastReleaseDeletesThroughTheVirtualDestructor) {
  // The probe raises the flag in its own destructor, which runs only if the base class deletes the
  // object through a virtual destructor. The flag lives outside the probe, so it can still be read
  // afterwards.
  struct Probe : ku::CRefCountBase {
    explicit Probe(bool& deleted) : m_deleted(deleted) {}
    ~Probe() override { m_deleted = true; }
    bool& m_deleted;
  };
  bool deleted = false;
  // A new object starts with a count of one for its creator. Together with the AddRef below, two
  // calls of Release are needed before it is deleted.
  auto* probe = new Probe(deleted);
  probe->AddRef();
  EXPECT_EQ(probe->GetRefCount(), 2);
  probe->Release();
  EXPECT_FALSE(deleted);
  probe->Release();
  EXPECT_TRUE(deleted);
}

// --- numeric conversions -------------------------------------------------------------------------

struct NumericCase {
  const char* name;
  CTypedValue value;
  // In these fields an empty optional means that the kind does not convert to that type at all,
  // while a held value is the expected result, including results that wrap or lose digits.
  std::optional<uint8_t> byteValue;
  std::optional<int16_t> shortValue;
  std::optional<int32_t> intValue;
  std::optional<float> floatValue;
  std::optional<double> doubleValue;
  std::optional<bool> boolValue;
};

// NaN differs from everything, itself included, so an expected NaN is checked by its nature and
// not by equality. The check applies to floating-point types alone, as the other types have no
// such value.
template <typename T>
void ExpectSame(std::optional<T> expected, T actual, const char* name, const char* what) {
  ASSERT_TRUE(expected.has_value());
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(*expected)) {
      EXPECT_TRUE(std::isnan(actual)) << name << " " << what;
      return;
    }
  }
  EXPECT_EQ(actual, *expected) << name << " " << what;
}

// Get answers whether the kind converts and, when not, leaves zero; To throws the wanted kind.
template <typename T, typename Get, typename To>
void CheckConversion(const NumericCase& c, std::optional<T> expected, Get get, To to, int32_t wantedKind,
                     const char* what) {
  // Starts from a value that is not zero, which for bool means true, so a failing conversion
  // passes only if it writes the zero itself.
  T out = T(42);
  const bool converted = (c.value.*get)(out);
  EXPECT_EQ(converted, expected.has_value()) << c.name << " " << what;
  if (!converted) {
    EXPECT_EQ(out, T(0)) << c.name << " " << what;
    // To must refuse exactly where Get does. A To that returned a number here would yield -1 and
    // fail the comparison.
    EXPECT_EQ(WantedKindOf([&] { (void)(c.value.*to)(); }), wantedKind) << c.name << " " << what;
    return;
  }
  ExpectSame(expected, out, c.name, what);
  ExpectSame(expected, (c.value.*to)(), c.name, what);
}

// Integers narrow by keeping the low bits: 300 gives byte 300 - 256 = 44, -5 gives 251, and 70000
// gives short 70000 - 65536 = 4464. Fractions are cut toward zero first, so -1.5 becomes -1 and
// then byte 255. A byte is taken from a wider integer than a short: 1e10+7 exceeds the int range
// but still gives byte 7, whereas its short is 0, the low half of the int -2147483648.
std::vector<NumericCase> NumericCases() {
  using B = std::optional<uint8_t>;
  using S = std::optional<int16_t>;
  using I = std::optional<int32_t>;
  using F = std::optional<float>;
  using D = std::optional<double>;
  using Q = std::optional<bool>;
  const std::nullopt_t no = std::nullopt;
  // A double becomes a float only if it is finite and below the largest float in size; that
  // largest value itself is refused, as is NaN, while a float NaN passes through as a float. A
  // colour converts to int alone. Text converts to bool alone, and the answer tells whether there
  // is a payload: empty text is true, a string without payload is false and still counts as
  // converted.
  return {
      {"empty", CTypedValue(), no, no, no, no, no, no},
      {"kind 1", WithoutPayload(1), no, no, no, no, no, no},
      {"kind 25", WithoutPayload(25), no, no, no, no, no, no},
      {"byte 200", CTypedValue(uint8_t{200}), B(200), S(200), I(200), F(200.0f), D(200.0), Q(true)},
      {"byte 0", CTypedValue(uint8_t{0}), B(0), S(0), I(0), F(0.0f), D(0.0), Q(false)},
      {"short -5", CTypedValue(int16_t{-5}), B(251), S(-5), I(-5), F(-5.0f), D(-5.0), Q(true)},
      {"int 300", CTypedValue(int32_t{300}), B(44), S(300), I(300), F(300.0f), D(300.0), Q(true)},
      {"int 70000", CTypedValue(int32_t{70000}), B(112), S(4464), I(70000), F(70000.0f), D(70000.0), Q(true)},
      {"int 16777217", CTypedValue(int32_t{16777217}), B(1), S(1), I(16777217), F(16777216.0f), D(16777217.0),
       Q(true)},
      {"float 300.7", CTypedValue(300.7f), B(44), S(300), I(300), F(300.7f), D(double(300.7f)), Q(true)},
      {"float -1.5", CTypedValue(-1.5f), B(255), S(-1), I(-1), F(-1.5f), D(-1.5), Q(true)},
      {"float NaN", CTypedValue(std::numeric_limits<float>::quiet_NaN()), B(0), S(0), I(kIntIndefinite),
       F(std::numeric_limits<float>::quiet_NaN()), D(kNaN), Q(true)},
      {"float 1e20", CTypedValue(1e20f), B(0), S(0), I(kIntIndefinite), F(1e20f), D(double(1e20f)), Q(true)},
      {"double 0.1", CTypedValue(0.1), B(0), S(0), I(0), F(0.1f), D(0.1), Q(true)},
      {"double -0", CTypedValue(-0.0), B(0), S(0), I(0), F(-0.0f), D(-0.0), Q(false)},
      {"double 1e10+7", CTypedValue(1e10 + 7), B(7), S(0), I(kIntIndefinite), F(1e10f), D(1e10 + 7), Q(true)},
      {"double 1e39", CTypedValue(1e39), B(0), S(0), I(kIntIndefinite), no, D(1e39), Q(true)},
      {"double -1e39", CTypedValue(-1e39), B(0), S(0), I(kIntIndefinite), no, D(-1e39), Q(true)},
      {"double float max", CTypedValue(3.4028234663852886e38), B(0), S(0), I(kIntIndefinite), no,
       D(3.4028234663852886e38), Q(true)},
      {"double inf", CTypedValue(kInf), B(0), S(0), I(kIntIndefinite), no, D(kInf), Q(true)},
      {"double NaN", CTypedValue(kNaN), B(0), S(0), I(kIntIndefinite), no, D(kNaN), Q(true)},
      {"double -2147483648.9", CTypedValue(-2147483648.9), B(0), S(0), I(kIntIndefinite), F(-2147483648.0f),
       D(-2147483648.9), Q(true)},
      {"double 2147483647.9", CTypedValue(2147483647.9), B(255), S(-1), I(2147483647), F(2147483648.0f),
       D(2147483647.9), Q(true)},
      {"double 2147483648", CTypedValue(2147483648.0), B(0), S(0), I(kIntIndefinite), F(2147483648.0f),
       D(2147483648.0), Q(true)},
      {"double 1e19", CTypedValue(1e19), B(0), S(0), I(kIntIndefinite), F(1e19f), D(1e19), Q(true)},
      {"kind 13", DoubleOfKind(13, -300.7), B(212), S(-300), I(-300), F(-300.7f), D(-300.7), Q(true)},
      {"kind 16", DoubleOfKind(16, 0.0), B(0), S(0), I(0), F(0.0f), D(0.0), Q(false)},
      {"bool true", CTypedValue(true), B(1), S(1), I(1), F(1.0f), D(1.0), Q(true)},
      {"bool false", CTypedValue(false), B(0), S(0), I(0), F(0.0f), D(0.0), Q(false)},
      {"colour", CTypedValue::FromColor(CColor(0x80402010u)), no, no, I(int32_t(0x80402010u)), no, no, no},
      {"time", CTypedValue::FromTime(5), no, no, no, no, no, no},
      {"empty text", CTypedValue::FromUtf8(""), no, no, no, no, no, Q(true)},
      {"text 12", CTypedValue::FromUtf8("12"), no, no, no, no, no, Q(true)},
      {"string without payload", WithoutPayload(CTypedValue::kString), no, no, no, no, no, Q(false)},
      {"array", ArrayOf({CTypedValue(int32_t{1})}), no, no, no, no, no, no},
      {"point", CTypedValue::FromPoint3d({1, 2, 3}), no, no, no, no, no, no},
      {"vector", CTypedValue::FromVector3d({1, 2, 3}), no, no, no, no, no, no},
      {"unit vector", CTypedValue::FromUnitVector3d(kg::CUnitVector3d(0, 0, 1)), no, no, no, no, no, no},
      {"transformation", CTypedValue::FromTransform(kg::CTransformation3d()), no, no, no, no, no, no},
  };
}

TEST(TypedValueConversion, EveryKindToEveryNumber) {
  // The number passed with each pair of functions is the kind that the thrown error must name,
  // from 2 for byte up to 7 for bool.
  for (const NumericCase& c : NumericCases()) {
    CheckConversion(c, c.byteValue, &CTypedValue::GetByte, &CTypedValue::ToByte, 2, "byte");
    CheckConversion(c, c.shortValue, &CTypedValue::GetShort, &CTypedValue::ToShort, 3, "short");
    CheckConversion(c, c.intValue, &CTypedValue::GetInt, &CTypedValue::ToInt, 4, "int");
    CheckConversion(c, c.floatValue, &CTypedValue::GetFloat, &CTypedValue::ToFloat, 5, "float");
    CheckConversion(c, c.doubleValue, &CTypedValue::GetDouble, &CTypedValue::ToDouble, 6, "double");
    CheckConversion(c, c.boolValue, &CTypedValue::GetBool, &CTypedValue::ToBool, 7, "bool");
  }
}

TEST(TypedValueConversion, DoubleKindsBehaveLikeKindSix) {
  for (int32_t kind = 12; kind <= 16; ++kind) {
    const CTypedValue value = DoubleOfKind(kind, 2.5);
    EXPECT_EQ(value.GetType(), kind);
    EXPECT_EQ(value.ToDouble(), 2.5);
    EXPECT_EQ(value.ToText(), "2.5");
    EXPECT_TRUE(value.IsFinite());
    EXPECT_FALSE(DoubleOfKind(kind, kNaN).IsFinite());
  }
  // 3 and 17 lie on either side of the accepted range. Taking 17 literally would label a plain
  // number as a point, since that is the kind of points.
  EXPECT_EQ(DoubleOfKind(3, 1.0).GetType(), CTypedValue::kDouble) << "only double kinds are taken";
  EXPECT_EQ(DoubleOfKind(17, 1.0).GetType(), CTypedValue::kDouble);
}

TEST(TypedValueConversion, TimesAndExactColoursOnlyFromTheirKind) {
  int64_t time = 7;
  EXPECT_TRUE(CTypedValue::FromTime(-1234567890123).GetTime(time));
  EXPECT_EQ(time, -1234567890123);
  // An int would fit into a time without loss, but the kind decides and not the number. The
  // refusal also resets the output, so the 7 or the earlier time does not linger.
  EXPECT_FALSE(CTypedValue(int32_t{5}).GetTime(time));
  EXPECT_EQ(time, 0);

  CColor color(0x11223344u);
  EXPECT_TRUE(CTypedValue::FromColor(CColor(0x01020304u)).GetColorExact(color));
  EXPECT_EQ(color.GetPacked(), 0x01020304u);
  // The exact reader refuses the int that the general colour reader accepts as packed bits.
  EXPECT_FALSE(CTypedValue(int32_t{0x01020304}).GetColorExact(color));
  EXPECT_EQ(color.GetPacked(), 0u);
}

// --- colours -------------------------------------------------------------------------------------

TEST(TypedValueColor, ConvertsIntsColoursNamesAndChannelArrays) {
  struct Case {
    const char* name;
    CTypedValue value;
    std::optional<uint32_t> packed;
  };
  // Red sits in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF.
  const auto rgba = [](uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; };
  // An array needs three or four channels, and alpha is 255 when it is left out. Integers are
  // clamped, so 300 becomes 255 and -4 becomes 0. Floats and doubles are fractions of 255 cut to
  // whole numbers: 0.5 gives 127 and 0.25 gives 63, with values outside 0 to 1 clamped and NaN
  // read as 0. The rule is chosen per element, so both sorts may be mixed. Bools, colours, names
  // and kind 13 are refused as channels.
  const Case cases[] = {
      {"int bits", CTypedValue(int32_t(0x80FF0102u)), 0x80FF0102u},
      {"colour", CTypedValue::FromColor(CColor(0x01020304u)), 0x01020304u},
      {"name", CTypedValue::FromUtf8("Red"), rgba(255, 0, 0, 255)},
      {"name any case", CTypedValue::FromUtf8("cornflowerBLUE"), rgba(100, 149, 237, 255)},
      {"hexadecimal", CTypedValue::FromUtf8("#00ff80"), rgba(0, 255, 128, 255)},
      {"unknown name", CTypedValue::FromUtf8("no such colour"), std::nullopt},
      {"string without payload", WithoutPayload(CTypedValue::kString), std::nullopt},
      {"float fractions", ArrayOf({CTypedValue(1.0f), CTypedValue(0.5f), CTypedValue(0.0f)}), rgba(255, 127, 0, 255)},
      {"mixed channels with alpha",
       ArrayOf({CTypedValue(uint8_t{10}), CTypedValue(int16_t{300}), CTypedValue(int32_t{-4}), CTypedValue(0.25)}),
       rgba(10, 255, 0, 63)},
      {"fractions outside 0-1", ArrayOf({CTypedValue(-0.5), CTypedValue(2.0), CTypedValue(kNaN)}),
       rgba(0, 255, 0, 255)},
      {"two numbers", ArrayOf({CTypedValue(int32_t{1}), CTypedValue(int32_t{2})}), std::nullopt},
      {"five numbers", ArrayOf(std::vector<CTypedValue>(5, CTypedValue(int32_t{1}))), std::nullopt},
      {"only a name", ArrayOf({CTypedValue::FromUtf8("red")}), std::nullopt},
      {"name among channels", ArrayOf({CTypedValue(int32_t{1}), CTypedValue(int32_t{2}), CTypedValue::FromUtf8("red")}),
       std::nullopt},
      {"bool channel", ArrayOf({CTypedValue(true), CTypedValue(int32_t{2}), CTypedValue(int32_t{3})}), std::nullopt},
      {"kind 13 channel", ArrayOf({DoubleOfKind(13, 0.5), CTypedValue(int32_t{2}), CTypedValue(int32_t{3})}),
       std::nullopt},
      {"colour channel",
       ArrayOf({CTypedValue::FromColor(CColor(1)), CTypedValue(int32_t{2}), CTypedValue(int32_t{3})}), std::nullopt},
      {"array without payload", WithoutPayload(CTypedValue::kArray), std::nullopt},
      {"short", CTypedValue(int16_t{5}), std::nullopt},
      {"double", CTypedValue(1.0), std::nullopt},
      {"time", CTypedValue::FromTime(0), std::nullopt},
      {"empty", CTypedValue(), std::nullopt},
  };
  for (const Case& c : cases) {
    // A nonzero start colour proves that a failed read resets the output to 0.
    CColor color(0xDEADBEEFu);
    EXPECT_EQ(c.value.GetColor(color), c.packed.has_value()) << c.name;
    EXPECT_EQ(color.GetPacked(), c.packed.value_or(0u)) << c.name;
    if (c.packed) {
      EXPECT_EQ(c.value.ToColor().GetPacked(), *c.packed) << c.name;
    } else {
      EXPECT_EQ(WantedKindOf([&] { (void)c.value.ToColor(); }), 8) << c.name;
    }
  }
}

// --- text ----------------------------------------------------------------------------------------

TEST(TypedValueText, TextFormsOfEveryKind) {
  struct Case {
    const char* name;
    CTypedValue value;
    const char* text;  // null: no text form
  };
  // Floats and doubles are written with six significant digits in the shorter of plain and
  // exponent form: 1234567 becomes 1.23457e+06, while 100000 still fits as it is. A string without
  // payload does have a text, "NULL", and so differs from the kinds with no text form. The
  // smallest int is written as a subtraction because 2147483648 does not fit an int literal.
  const Case cases[] = {
      {"byte", CTypedValue(uint8_t{200}), "200"},
      {"short", CTypedValue(int16_t{-7}), "-7"},
      {"int", CTypedValue(int32_t{-2147483647 - 1}), "-2147483648"},
      {"float", CTypedValue(0.1f), "0.1"},
      {"float large", CTypedValue(1234567.0f), "1.23457e+06"},
      {"double", CTypedValue(0.1), "0.1"},
      {"double exponent", CTypedValue(1e-5), "1e-05"},
      {"double whole", CTypedValue(100000.0), "100000"},
      {"double NaN", CTypedValue(kNaN), "nan"},
      {"kind 13", DoubleOfKind(13, -2.5), "-2.5"},
      {"bool true", CTypedValue(true), "true"},
      {"bool false", CTypedValue(false), "false"},
      {"text", CTypedValue::FromUtf8("h\xC3\xA9llo"), "h\xC3\xA9llo"},
      {"empty text", CTypedValue::FromUtf8(""), ""},
      {"string without payload", WithoutPayload(CTypedValue::kString), "NULL"},
      {"colour", CTypedValue::FromColor(CColor(0xFFu)), nullptr},
      {"array", ArrayOf({CTypedValue(int32_t{1})}), nullptr},
      {"point", CTypedValue::FromPoint3d({1, 2, 3}), nullptr},
      {"transformation", CTypedValue::FromTransform(kg::CTransformation3d()), nullptr},
      {"empty", CTypedValue(), nullptr},
      {"kind 30", WithoutPayload(30), nullptr},
  };
  for (const Case& c : cases) {
    // Text differs from the numeric readers on failure: the output keeps what it held instead of
    // being cleared. A caller that reuses a string has to look at the returned bool.
    kestor_ustring text(u"before");
    EXPECT_EQ(c.value.GetText(text), c.text != nullptr) << c.name;
    EXPECT_EQ(text.ToUtf8(), c.text != nullptr ? c.text : "before") << c.name;
    if (c.text == nullptr) {
      EXPECT_EQ(WantedKindOf([&] { (void)c.value.ToText(); }), 10) << c.name;
    }
  }
}

// Sets the process time zone for one test.
class TypedValueTimeText : public ::testing::Test {
 private:
  // Being a member of the fixture, the zone is in force before the test body runs and lasts until
  // the body has ended. The expected texts depend on it, since they show local time.
  kestor::testing::ScopedTimeZone m_zone{"UTC"};
};

TEST_F(TypedValueTimeText, CRuntimeFormWithNewline) {
  // The form has the fixed layout of asctime, line break included, so code that puts the text into
  // a line has to reckon with the newline.
  EXPECT_EQ(CTypedValue::FromTime(0).ToText(), "Thu Jan 01 00:00:00 1970\n");
  EXPECT_EQ(CTypedValue::FromTime(315626635).ToText(), "Wed Jan 02 02:03:55 1980\n");
  EXPECT_EQ(CTypedValue::FromTime(32535215999).ToText(), "Wed Dec 31 23:59:59 3000\n");

  // The printable range runs from 0 to 32535215999, the last second of the year 3000. One second
  // beyond either end is refused, and so is the largest 64-bit number.
  for (const int64_t unprintable : {int64_t{-1}, int64_t{32535216000}, std::numeric_limits<int64_t>::max()}) {
    kestor_ustring text(u"kept");
    EXPECT_FALSE(CTypedValue::FromTime(unprintable).GetText(text)) << unprintable;
    EXPECT_EQ(text, u"kept");
  }
}

TEST(TypedValueText, NumbersIgnoreTheProcessLocale) {
  // Copied into a string because a later setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale installed";
  // Both texts are produced while the German locale is active, and the old locale is put back
  // before they are compared. The checks and their messages therefore run under the usual
  // settings.
  const kestor_ustring single = CTypedValue(2.5f).ToText();
  const kestor_ustring real = CTypedValue(0.125).ToText();
  std::setlocale(LC_NUMERIC, old.c_str());
  EXPECT_EQ(single, "2.5");
  EXPECT_EQ(real, "0.125");
}

TEST(TypedValueText, StringsFromUtf8AndWideText) {
  EXPECT_EQ(CTypedValue::FromWide(u"wide \u00E9").ToText(), u"wide \u00E9");
  // A null pointer gives a string value with an empty text. That is not the same as a string
  // without payload, whose text is "NULL".
  EXPECT_EQ(CTypedValue::FromWide(nullptr).ToText(), "");
  EXPECT_EQ(CTypedValue::FromUtf8(nullptr).ToText(), "");
  // Ill-formed UTF-8 converts all or nothing.
  EXPECT_EQ(CTypedValue::FromUtf8("ab\xFF").ToText(), "");
  EXPECT_EQ(CTypedValue::FromString(kestor_ustring(u"moved")).ToText(), "moved");
}

// --- geometry ------------------------------------------------------------------------------------

TEST(TypedValueGeometry, StoresAndReadsEachGeometricKind) {
  const CTypedValue point = CTypedValue::FromPoint3d({1, 2, 3});
  const CTypedValue vector = CTypedValue::FromVector3d({4, 5, 6});
  // The length of (0, 3, 4) is 5, so z reads back as 4 / 5 = 0.8.
  const CTypedValue direction = CTypedValue::FromUnitVector3d(kg::CUnitVector3d(0, 3, 4));
  EXPECT_EQ(point.GetType(), 17);
  EXPECT_EQ(vector.GetType(), 18);
  EXPECT_EQ(direction.GetType(), 19);

  kg::CPoint3d p(9, 9, 9);
  EXPECT_TRUE(point.GetPoint3d(p));
  EXPECT_EQ(p.x, 1.0);
  EXPECT_EQ(p.z, 3.0);
  // The point still holds 1, 2, 3 from the successful read, so the zero checked next shows that a
  // refused read clears it.
  EXPECT_FALSE(vector.GetPoint3d(p)) << "a vector is no point";
  EXPECT_EQ(p.x, 0.0);
  kg::CVector3d v;
  EXPECT_TRUE(vector.GetVector3d(v));
  EXPECT_EQ(v.y, 5.0);
  EXPECT_FALSE(point.GetVector3d(v));
  kg::CUnitVector3d u;
  EXPECT_TRUE(direction.GetUnitVector3d(u));
  EXPECT_DOUBLE_EQ(u.z, 0.8);
  EXPECT_FALSE(vector.GetUnitVector3d(u));

  // Unit vectors keep their numbers as given and are normalised when read.
  kg::CUnitVector3d unnormalised;
  unnormalised.x = 2.0;
  const CTypedValue raw = CTypedValue::FromUnitVector3d(unnormalised);
  ASSERT_EQ(raw.GetGeometryData().size(), 3u);
  EXPECT_EQ(raw.GetGeometryData()[0], 2.0);
  EXPECT_TRUE(raw.GetUnitVector3d(u));
  EXPECT_EQ(u.x, 1.0);

  for (int32_t kind = 17; kind <= 20; ++kind) {
    const CTypedValue empty = WithoutPayload(kind);
    EXPECT_TRUE(empty.IsGeometric());
    EXPECT_TRUE(empty.GetGeometryData().empty());
    // Starts as a translation so that the identity found below can come only from the failed read.
    kg::CTransformation3d t = kg::CTransformation3d::Translation({1, 0, 0});
    // The chain goes on to the next reader only while the earlier ones return false. GetTransform
    // stands last, so it is reached and resets t just when the first three refuse.
    EXPECT_FALSE(empty.GetPoint3d(p) || empty.GetVector3d(v) || empty.GetUnitVector3d(u) || empty.GetTransform(t));
    EXPECT_TRUE(t.isIdentity);
    EXPECT_FALSE(WithoutPayload(kind).Transform(kg::CTransformation3d::Translation({1, 0, 0})));
  }
}

TEST(TypedValueGeometry, TransformationsTravelAsTheirMatrix) {
  kg::CTransformation3d original =
      kg::CTransformation3d::Rotation({1, 2, 3}, kg::CUnitVector3d(0, 0, 1), 0.5) *
      kg::CTransformation3d::Scaling(2, 3, 4);
  // Set after the composition, so the round trip through the 16 numbers has to carry this member
  // as well as the rotation and the scaling.
  original.s = 0.5;
  const CTypedValue value = CTypedValue::FromTransform(original);
  EXPECT_EQ(value.GetType(), 20);
  const kg::CMatrix4x4 matrix = original.ToMatrix4x4();
  ASSERT_EQ(value.GetGeometryData().size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(value.GetGeometryData()[i], matrix.m[i]) << i;

  kg::CTransformation3d back;
  EXPECT_TRUE(value.GetTransform(back));
  // Taking a transformation apart from its matrix can round, so the comparison allows a tiny
  // difference; the stored matrix itself was compared exactly.
  EXPECT_TRUE(back.IsEqual(original, 1e-12));
  EXPECT_EQ(back.s, 0.5);
  EXPECT_FALSE(CTypedValue::FromPoint3d({}).GetTransform(back));
  EXPECT_TRUE(back.isIdentity);
}

TEST(TypedValueGeometry, TransformMovesEachKindByItsRule) {
  const kg::CTransformation3d move = kg::CTransformation3d::Translation({10, 0, 0});
  const kg::CTransformation3d stretch = kg::CTransformation3d::Scaling(2, 1, 1);

  CTypedValue point = CTypedValue::FromPoint3d({1, 2, 3});
  EXPECT_TRUE(point.Transform(move));
  kg::CPoint3d p;
  point.GetPoint3d(p);
  EXPECT_EQ(p.x, 11.0);
  EXPECT_EQ(p.y, 2.0);

  CTypedValue vector = CTypedValue::FromVector3d({1, 2, 3});
  EXPECT_TRUE(vector.Transform(move));
  kg::CVector3d v;
  vector.GetVector3d(v);
  EXPECT_EQ(v.x, 1.0) << "vectors ignore the translation";
  EXPECT_TRUE(vector.Transform(stretch));
  vector.GetVector3d(v);
  EXPECT_EQ(v.x, 2.0);

  // Worked through: (1, 1, 0) has both parts equal, stretching doubles x to the ratio 2 : 1, and
  // normalising divides by the square root of 5, which gives x of about 0.894.
  CTypedValue direction = CTypedValue::FromUnitVector3d(kg::CUnitVector3d(1, 1, 0));
  EXPECT_TRUE(direction.Transform(stretch));
  ASSERT_EQ(direction.GetGeometryData().size(), 3u);
  const double length = std::hypot(direction.GetGeometryData()[0], direction.GetGeometryData()[1]);
  EXPECT_NEAR(length, 1.0, 1e-15) << "unit vectors are normalised again";
  EXPECT_NEAR(direction.GetGeometryData()[0], 2.0 / std::sqrt(5.0), 1e-15);

  // The stored transformation is applied first, then the given one.
  const kg::CTransformation3d rotate =
      kg::CTransformation3d::Rotation({}, kg::CUnitVector3d(0, 0, 1), std::numbers::pi / 2);
  CTypedValue transformation = CTypedValue::FromTransform(rotate);
  EXPECT_TRUE(transformation.Transform(move));
  kg::CTransformation3d composed;
  transformation.GetTransform(composed);
  // The quarter turn takes (1, 0, 0) to (0, 1, 0) and the move then gives (10, 1, 0). In the
  // opposite order the point would first reach (11, 0, 0) and end at (0, 11, 0), so the result
  // reveals the order.
  const kg::CPoint3d image = composed.TransformedPoint({1, 0, 0});
  EXPECT_NEAR(image.x, 10.0, 1e-12);
  EXPECT_NEAR(image.y, 1.0, 1e-12);

  // Taken by value because elements of an initializer list are const, whereas Transform may change
  // its object.
  for (CTypedValue other : {CTypedValue(int32_t{1}), CTypedValue::FromUtf8("p"), CTypedValue(), CTypedValue(2.0)}) {
    EXPECT_FALSE(other.Transform(move));
  }
}

TEST(TypedValueGeometry, TransformedArraysLeaveEarlierCopiesAlone) {
  CTypedValue array = ArrayOf({CTypedValue::FromPoint3d({1, 2, 3}), CTypedValue(int32_t{5})});
  const CTypedValue before = array;
  // This copy shares the payload of the point, while before shares that of the array. The
  // transformation has to separate both levels: with a new array around the old point, before and
  // elementCopy would still see z change from 3 to 4.
  const CTypedValue elementCopy = array.GetArrayElements()->front();

  EXPECT_TRUE(array.Transform(kg::CTransformation3d::Translation({0, 0, 1})));
  EXPECT_NE(array.GetArrayElements(), before.GetArrayElements());
  kg::CPoint3d moved, kept, keptElement;
  array.GetArrayElements()->at(0).GetPoint3d(moved);
  before.GetArrayElements()->at(0).GetPoint3d(kept);
  elementCopy.GetPoint3d(keptElement);
  EXPECT_EQ(moved.z, 4.0);
  EXPECT_EQ(kept.z, 3.0);
  EXPECT_EQ(keptElement.z, 3.0);
  // Elements that are not geometric come through the separation unchanged and in their place.
  EXPECT_EQ(array.GetArrayElements()->at(1).ToInt(), 5);

  // A value that holds its payload alone keeps it; the numbers change all the same.
  CTypedValue single = CTypedValue::FromPoint3d({0, 0, 0});
  // The address is remembered to show that a sole owner is changed in place, without a new
  // payload.
  const double* numbers = single.GetGeometryData().data();
  EXPECT_TRUE(single.Transform(kg::CTransformation3d::Translation({1, 0, 0})));
  EXPECT_EQ(single.GetGeometryData().data(), numbers);
  EXPECT_EQ(single.GetGeometryData()[0], 1.0);

  // Nested arrays transform at every depth.
  CTypedValue nested = ArrayOf({ArrayOf({CTypedValue::FromVector3d({1, 0, 0})})});
  // Sharing the outer array also shares the inner array and the vector, so all three levels must
  // be separated before the x of 1 is scaled to 3.
  const CTypedValue nestedBefore = nested;
  EXPECT_TRUE(nested.Transform(kg::CTransformation3d::Scaling(3, 1, 1)));
  kg::CVector3d v;
  nested.GetArrayElements()->front().GetArrayElements()->front().GetVector3d(v);
  EXPECT_EQ(v.x, 3.0);
  nestedBefore.GetArrayElements()->front().GetArrayElements()->front().GetVector3d(v);
  EXPECT_EQ(v.x, 1.0);

  // Nothing geometric inside: false, and the payload stays.
  CTypedValue plain = ArrayOf({CTypedValue(int32_t{1}), CTypedValue::FromUtf8("x")});
  // The address must stay the same: a refused transformation should not leave the value with a
  // needless copy of its array.
  const auto* plainElements = plain.GetArrayElements();
  EXPECT_FALSE(plain.Transform(kg::CTransformation3d::Translation({1, 0, 0})));
  EXPECT_EQ(plain.GetArrayElements(), plainElements);
  // Geometric kinds without payload count as geometric but nothing moves.
  CTypedValue hollow = ArrayOf({WithoutPayload(CTypedValue::kPoint)});
  EXPECT_FALSE(hollow.Transform(kg::CTransformation3d::Translation({1, 0, 0})));
}

TEST(TypedValueGeometry, GeometricAndFiniteInspection) {
  EXPECT_TRUE(ArrayOf({ArrayOf({CTypedValue::FromVector3d({1, 0, 0})})}).IsGeometric());
  // For a geometric element the kind alone decides, even with no payload. An array is judged by
  // its elements, so an empty one and one without payload both answer false.
  EXPECT_TRUE(ArrayOf({CTypedValue(int32_t{1}), WithoutPayload(CTypedValue::kTransform)}).IsGeometric());
  EXPECT_FALSE(ArrayOf({CTypedValue(int32_t{1}), ArrayOf({})}).IsGeometric());
  EXPECT_FALSE(WithoutPayload(CTypedValue::kArray).IsGeometric());
  EXPECT_FALSE(CTypedValue::FromUtf8("point").IsGeometric());
  EXPECT_FALSE(CTypedValue().IsGeometric());

  EXPECT_FALSE(CTypedValue(std::numeric_limits<float>::infinity()).IsFinite());
  EXPECT_FALSE(CTypedValue(std::numeric_limits<float>::quiet_NaN()).IsFinite());
  EXPECT_FALSE(CTypedValue(-kInf).IsFinite());
  // Kind 21, just past the transformation kind, is reported as not finite although it holds no
  // number, while 20, 1 and the empty value pass.
  EXPECT_FALSE(WithoutPayload(21).IsFinite());
  EXPECT_TRUE(WithoutPayload(20).IsFinite());
  EXPECT_TRUE(WithoutPayload(1).IsFinite());
  EXPECT_TRUE(CTypedValue(1e300).IsFinite());
  EXPECT_TRUE(CTypedValue().IsFinite());
  EXPECT_TRUE(CTypedValue::FromPoint3d({kNaN, 0, 0}).IsFinite()) << "only floats and doubles are checked";
}

}  // namespace typed_value_test
