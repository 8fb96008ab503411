// Typed values through the opened library: every setter against every getter, the check orders,
// arrays and what they share.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace typed_value_test {

using namespace value_tables;

// What a getter left in its output: the output's bytes, or a string's UTF-8 content.
using Observed = std::string;

// The result is as long as the type, so a comparison also pins the output's width: an int16_t
// gives two bytes. An array is taken by reference, so `Bytes(items)` covers all its elements and
// not a pointer.
template <class T>
Observed Bytes(const T& value) {
  return Observed(reinterpret_cast<const char*>(&value), sizeof value);
}

// The reading half of the setter-against-getter table. `kind` says which values the getter must
// answer; for values of any other kind the test expects `untouched` back.
struct Getter {
  const char* name;
  PDTypedValueType kind;
  // The returned string carries the output, so the result code travels back through the reference.
  std::function<Observed(PDTypedValueRef, PDResult&)> read;
  Observed untouched;  // what the output holds when the getter writes nothing
};

// The writing half of the table: `set` is applied to a value, which must then report `kind` and
// give `expected` through the getter named `ownGetter`.
struct Setting {
  const char* what;
  PDTypedValueType kind;
  std::function<PDResult(PDTypedValueRef)> set;
  Observed expected;  // what the kind's own getter reads; empty: the code alone is checked
  // Matched by name because a kind can have two getters: both GetNumArrayItems and GetArrayItems
  // answer an array, and `expected` fits only one of them. When it is null, no output is compared.
  const char* ownGetter = nullptr;
};

// Fixture that looks up the library's functions before each test and owns what the tests create:
// the values in `made` and the one string `text`, which the string reads share as their output.
class TypedValueTest : public LibrarySuite {
 protected:
  // A function the library does not export makes the lookup throw, so a test fails by name here
  // instead of calling through a null pointer. The lookups must come before `stringCreate` is used
  // on the last line.
  void SetUp() override {
    create = PD_VALUE_FUNCTION(PDTypedValueCreate);
    release = PD_VALUE_FUNCTION(PDTypedValueRelease);
    getType = PD_VALUE_FUNCTION(PDTypedValueGetType);
    getString = PD_VALUE_FUNCTION(PDTypedValueGetString);
    getCount = PD_VALUE_FUNCTION(PDTypedValueGetNumArrayItems);
    getItems = PD_VALUE_FUNCTION(PDTypedValueGetArrayItems);
    setInt32 = PD_VALUE_FUNCTION(PDTypedValueSetInt32);
    setString = PD_VALUE_FUNCTION(PDTypedValueSetString);
    setItems = PD_VALUE_FUNCTION(PDTypedValueSetArrayItems);
    stringCreate = PD_VALUE_FUNCTION(PDStringCreateFromUTF8);
    stringRelease = PD_VALUE_FUNCTION(PDStringRelease);
    stringSet = PD_VALUE_FUNCTION(PDStringSetUTF8);
    stringGet = PD_VALUE_FUNCTION(PDStringGetUTF8);
    ASSERT_EQ(stringCreate(&text, "untouched"), kOk);
  }
  // Releases through the vector's own entries and skips those already null. A test that releases a
  // value early must therefore do it through `made[i]`, which the release sets to null; releasing
  // a local copy would leave the entry set and the value would be released twice.
  void TearDown() override {
    for (PDTypedValueRef& value : made) {
      if (value.ptr != nullptr) {
        EXPECT_EQ(release(&value), kOk);
      }
    }
    EXPECT_EQ(stringRelease(&text), kOk);
  }

  // Hands out a copy of the reference while `made` keeps the owning one, so callers do not release
  // the result. Values sit in `made` in order of creation, which tests may use to find an entry.
  PDTypedValueRef Make() {
    PDTypedValueRef value{nullptr};
    EXPECT_EQ(create(&value), kOk);
    made.push_back(value);
    return value;
  }
  PDTypedValueRef MakeInt(int32_t number) {
    const PDTypedValueRef value = Make();
    EXPECT_EQ(setInt32(value, number), kOk);
    return value;
  }
  PDTypedValueRef MakeText(const char* utf8) {
    const PDTypedValueRef value = Make();
    EXPECT_EQ(setString(value, utf8), kOk);
    return value;
  }

  // The length comes from the count the library reports, not from a terminator. Texts read this
  // way have to fit the 256-byte buffer.
  std::string Utf8(PDStringRef string) {
    char buffer[256];
    size_t count = 0;
    EXPECT_EQ(stringGet(string, sizeof buffer, buffer, &count), kOk);
    return std::string(buffer, count);
  }
  // The text of a string value, or "<code>" when the getter fails.
  std::string TextOf(PDTypedValueRef value) {
    // Resetting the shared string first keeps the text of an earlier read from passing as this
    // one's result. The string must also be valid, or the getter would stop at its output check.
    EXPECT_EQ(stringSet(text, "untouched"), kOk);
    const PDResult code = getString(value, &text);
    return code == kOk ? Utf8(text) : "<" + std::to_string(code) + ">";
  }
  // If the getter fails, -1 comes back, which no test expects, so the caller's own comparison
  // fails as well.
  int32_t IntOf(PDTypedValueRef value) {
    int32_t number = -1;
    EXPECT_EQ(PD_VALUE_FUNCTION(PDTypedValueGetInt32)(value, &number), kOk);
    return number;
  }
  size_t CountOf(PDTypedValueRef value) {
    size_t count = 0;
    EXPECT_EQ(getCount(value, &count), kOk);
    return count;
  }
  PDTypedValueType TypeOf(PDTypedValueRef value) {
    PDTypedValueType type = PDTypedValueType_Array;
    EXPECT_EQ(getType(value, &type), kOk);
    return type;
  }

  // A plain getter: its output starts as the pattern and is seen as bytes.
  template <class T>
  static Getter Plain(const char* name, PDTypedValueType kind, PDResult (*get)(PDTypedValueRef, T*)) {
    return {name, kind,
            [get](PDTypedValueRef value, PDResult& code) {
              // Raw bytes rather than a T, because the pattern need not be a valid T: a bool may
              // not hold 0x5A. The alignment lets the same buffer serve doubles, 64-bit integers
              // and structures of them.
              alignas(8) unsigned char out[sizeof(T)];
              std::memset(out, 0x5A, sizeof out);
              code = get(value, reinterpret_cast<T*>(out));
              return Observed(reinterpret_cast<const char*>(out), sizeof out);
            },
            Observed(sizeof(T), '\x5A')};
  }

  // Call only after SetUp: `getCount` is copied into its row at this point, and the lambdas use
  // the fixture's functions and string through `this`.
  std::vector<Getter> Getters() {
    return {
        Plain("GetBool", PDTypedValueType_Bool, PD_VALUE_FUNCTION(PDTypedValueGetBool)),
        Plain("GetByte", PDTypedValueType_Byte, PD_VALUE_FUNCTION(PDTypedValueGetByte)),
        Plain("GetInt16", PDTypedValueType_Int16, PD_VALUE_FUNCTION(PDTypedValueGetInt16)),
        Plain("GetInt32", PDTypedValueType_Int32, PD_VALUE_FUNCTION(PDTypedValueGetInt32)),
        Plain("GetFloat", PDTypedValueType_Float, PD_VALUE_FUNCTION(PDTypedValueGetFloat)),
        Plain("GetDouble", PDTypedValueType_Double, PD_VALUE_FUNCTION(PDTypedValueGetDouble)),
        Plain("GetColor", PDTypedValueType_Color, PD_VALUE_FUNCTION(PDTypedValueGetColor)),
        Plain("GetTime", PDTypedValueType_Time, PD_VALUE_FUNCTION(PDTypedValueGetTime)),
        Plain("GetVector3d", PDTypedValueType_Vector3D, PD_VALUE_FUNCTION(PDTypedValueGetVector3d)),
        {"GetString", PDTypedValueType_String,
         [this](PDTypedValueRef value, PDResult& code) {
           // Every read starts from the same text, so what comes back afterwards shows whether
           // this very call wrote, even when it failed.
           EXPECT_EQ(stringSet(text, "untouched"), kOk);
           code = getString(value, &text);
           return Utf8(text);
         },
         "untouched"},
        Plain("GetNumArrayItems", PDTypedValueType_Array, getCount),
        {"GetArrayItems", PDTypedValueType_Array,
         [this](PDTypedValueRef value, PDResult& code) {
           // Count and items are both filled with the pattern and joined into one string, so a
           // failed call that wrote either of them is noticed.
           PDTypedValueRef items[2];
           size_t count;
           std::memset(static_cast<void*>(items), 0x5A, sizeof items);
           std::memset(&count, 0x5A, sizeof count);
           code = getItems(value, 2, items, &count);
           return Bytes(count) + Bytes(items);
         },
         Observed(sizeof(size_t) + 2 * sizeof(PDTypedValueRef), '\x5A')},
    };
  }

  // The pointer types are taken from the header's declarations, so a changed signature shows up
  // when the tests are compiled.
  decltype(&PDTypedValueCreate) create = nullptr;
  decltype(&PDTypedValueRelease) release = nullptr;
  decltype(&PDTypedValueGetType) getType = nullptr;
  decltype(&PDTypedValueGetString) getString = nullptr;
  decltype(&PDTypedValueGetNumArrayItems) getCount = nullptr;
  decltype(&PDTypedValueGetArrayItems) getItems = nullptr;
  decltype(&PDTypedValueSetInt32) setInt32 = nullptr;
  decltype(&PDTypedValueSetString) setString = nullptr;
  decltype(&PDTypedValueSetArrayItems) setItems = nullptr;
  decltype(&PDStringCreateFromUTF8) stringCreate = nullptr;
  decltype(&PDStringRelease) stringRelease = nullptr;
  decltype(&PDStringSetUTF8) stringSet = nullptr;
  decltype(&PDStringGetUTF8) stringGet = nullptr;
  PDStringRef text{nullptr};
  std::vector<PDTypedValueRef> made;
};

// Each kind answers its own getter with the value it was given and every other getter with 9,
// the output untouched: nothing widens and nothing converts.
TEST_F(TypedValueTest, EachSetterAnswersOnlyItsOwnGetter) {
  const PDColor color{1, 2, 3, 4};
  const PDVector3D vector{1.5, -2, 1e300};
  // Length is sqrt(9 + 0 + 16) = 5, so the unit vector is (0.6, 0, 0.8). It is compared by bytes,
  // which leaves no room for rounding: 3 / 5 gives the double 0.6, while 3 * 0.2 gives
  // 0.6000000000000001.
  const PDVector3D slanted{3, 0, 4};
  const PDTypedValueRef first = MakeInt(7);
  const PDTypedValueRef second = MakeText("x");
  const PDTypedValueRef pair[] = {first, second};
  // The inputs are picked to expose narrowing and sign errors: 200 is negative where char is
  // signed but has the same byte either way, and the time needs more than 32 bits. The string
  // literal is split before its "e" because a hex escape would otherwise take that letter as
  // another digit. Some lambdas hold references to the locals above, which must outlive the loop.
  const std::vector<Setting> settings = {
      {"a new value", PDTypedValueType_Empty, [](PDTypedValueRef) { return kOk; }, ""},
      {"bool", PDTypedValueType_Bool, [](PDTypedValueRef v) { return PD_VALUE_FUNCTION(PDTypedValueSetBool)(v, true); },
       Bytes(true), "GetBool"},
      {"byte 200", PDTypedValueType_Byte,
       [](PDTypedValueRef v) { return PD_VALUE_FUNCTION(PDTypedValueSetByte)(v, static_cast<char>(200)); },
       Bytes(static_cast<char>(200)), "GetByte"},
      {"int16", PDTypedValueType_Int16,
       [](PDTypedValueRef v) { return PD_VALUE_FUNCTION(PDTypedValueSetInt16)(v, int16_t{-12345}); },
       Bytes(int16_t{-12345}), "GetInt16"},
      {"int32", PDTypedValueType_Int32, [this](PDTypedValueRef v) { return setInt32(v, -7); }, Bytes(int32_t{-7}),
       "GetInt32"},
      {"float", PDTypedValueType_Float,
       [](PDTypedValueRef v) { return PD_VALUE_FUNCTION(PDTypedValueSetFloat)(v, 1.25f); }, Bytes(1.25f),
       "GetFloat"},
      {"double", PDTypedValueType_Double,
       [](PDTypedValueRef v) { return PD_VALUE_FUNCTION(PDTypedValueSetDouble)(v, -2.5e-300); }, Bytes(-2.5e-300),
       "GetDouble"},
      {"colour", PDTypedValueType_Color,
       [&color](PDTypedValueRef v) { return PD_VALUE_FUNCTION(PDTypedValueSetColor)(v, &color); }, Bytes(color),
       "GetColor"},
      {"time", PDTypedValueType_Time,
       [](PDTypedValueRef v) { return PD_VALUE_FUNCTION(PDTypedValueSetTime)(v, int64_t{-1700000000123}); },
       Bytes(int64_t{-1700000000123}), "GetTime"},
      {"string", PDTypedValueType_String, [this](PDTypedValueRef v) { return setString(v, "Gr\xC3\xBC\xC3\x9F" "e"); },
       "Gr\xC3\xBC\xC3\x9F" "e", "GetString"},
      {"vector", PDTypedValueType_Vector3D,
       [&vector](PDTypedValueRef v) { return PD_VALUE_FUNCTION(PDTypedValueSetVector3d)(v, &vector); }, Bytes(vector),
       "GetVector3d"},
      {"unit vector", PDTypedValueType_Vector3D,
       [&slanted](PDTypedValueRef v) { return PD_VALUE_FUNCTION(PDTypedValueSetUnitVector3d)(v, &slanted); },
       Bytes(PDVector3D{0.6, 0, 0.8}), "GetVector3d"},
      {"array", PDTypedValueType_Array, [&](PDTypedValueRef v) { return setItems(v, 2, pair); }, Bytes(size_t{2}),
       "GetNumArrayItems"},
  };
  const std::vector<Getter> getters = Getters();
  for (const Setting& setting : settings) {
    SCOPED_TRACE(setting.what);
    // A fresh value for each row, so no row depends on what the one before it left behind.
    const PDTypedValueRef subject = Make();
    // Each value holds another kind first: a setter replaces whatever was there.
    if (setting.kind != PDTypedValueType_Empty) {
      // The row for a new value is left out because it has to stay empty. For the string row this
      // is the same kind with a different text.
      ASSERT_EQ(setString(subject, "before"), kOk);
    }
    ASSERT_EQ(setting.set(subject), kOk);
    EXPECT_EQ(TypeOf(subject), setting.kind);
    for (const Getter& getter : getters) {
      SCOPED_TRACE(getter.name);
      // Starts as a code that neither branch below accepts, so a reader that forgot to report its
      // code would fail.
      PDResult code = PD_ERROR_GENERIC;
      const Observed seen = getter.read(subject, code);
      if (getter.kind == setting.kind) {
        EXPECT_EQ(code, kOk);
        // The null test must come first, since strcmp needs two real strings. For an array,
        // GetArrayItems is held only to its code, because the references it returns cannot be
        // known beforehand.
        if (setting.ownGetter != nullptr && std::strcmp(getter.name, setting.ownGetter) == 0) {
          EXPECT_EQ(seen, setting.expected);
        }
      } else {
        EXPECT_EQ(code, PD_ERROR_NO_DATA);
        EXPECT_EQ(seen, getter.untouched) << "a getter of another kind wrote its output";
      }
    }
  }
}

// Most calls here break several rules at once, and the code returned shows which check ran first.
// Changing the order of checks in the library changes these codes even if every check is still
// made.
TEST_F(TypedValueTest, ChecksComeInTheirOrder) {
  const PDTypedValueRef invalid{nullptr};
  const PDTypedValueRef number = MakeInt(5);
  // value, output, kind: a null output on a value of another kind is 3, on an invalid value 2.
  auto getDouble = PD_VALUE_FUNCTION(PDTypedValueGetDouble);
  EXPECT_EQ(getDouble(invalid, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(getDouble(number, nullptr), kNullOut);
  EXPECT_EQ(getType(invalid, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(getType(number, nullptr), kNullOut);
  // The string getter: value 2, address 3, string 4, kind 9.
  PDStringRef invalidString{nullptr};
  EXPECT_EQ(getString(invalid, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(getString(number, nullptr), kNullOut);
  // The value is also of the wrong kind, so this code proves that the string is checked before the
  // kind.
  EXPECT_EQ(getString(number, &invalidString), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(getString(number, &text), PD_ERROR_NO_DATA);
  EXPECT_EQ(Utf8(text), "untouched");
  // The array getter: value 2, then array or count 3, then the kind.
  PDTypedValueRef items[1];
  size_t count = 0;
  EXPECT_EQ(getItems(invalid, 1, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(getItems(number, 1, nullptr, &count), kNullOut);
  EXPECT_EQ(getItems(number, 1, items, nullptr), kNullOut);
  EXPECT_EQ(getItems(number, 1, items, &count), PD_ERROR_NO_DATA);
  // Setters: value 2, then a null input 1; a failed setter keeps the value.
  auto setColor = PD_VALUE_FUNCTION(PDTypedValueSetColor);
  const PDColor color{9, 9, 9, 9};
  EXPECT_EQ(setColor(invalid, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(setColor(invalid, &color), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(setColor(number, nullptr), kNullIn);
  EXPECT_EQ(setString(number, nullptr), kNullIn);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDTypedValueSetVector3d)(number, nullptr), kNullIn);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDTypedValueSetUnitVector3d)(number, nullptr), kNullIn);
  // A null array is refused even with a count of 0, so the count does not excuse the pointer.
  EXPECT_EQ(setItems(number, 0, nullptr), kNullIn);
  EXPECT_EQ(setInt32(invalid, 1), PD_ERROR_INVALID_INPUT);
  // The number is still 5 after all the refused setters above, so none of them cleared it before
  // checking its input.
  EXPECT_EQ(IntOf(number), 5);
}

// Uses a local reference instead of `Make`, because the test releases it by hand and TearDown must
// not do so again.
TEST_F(TypedValueTest, CreateAndRelease) {
  PDTypedValueRef value{nullptr};
  EXPECT_EQ(create(nullptr), kNullOut);
  ASSERT_EQ(create(&value), kOk);
  // Remembers the pointer to show that the refused second create leaves the reference alone. After
  // the release below this copy is stale.
  PDTypedValueRef kept = value;
  EXPECT_EQ(create(&value), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(value.ptr, kept.ptr);
  EXPECT_EQ(setString(value, "payload"), kOk);  // released with the value
  EXPECT_EQ(release(nullptr), kNullIn);
  EXPECT_EQ(release(&value), kOk);
  EXPECT_EQ(value.ptr, nullptr);
  // The first release set the reference to null, so releasing the same variable again is reported
  // as an invalid value.
  EXPECT_EQ(release(&value), PD_ERROR_INVALID_INPUT);
}

// The setter succeeds for ill-formed text too, so callers cannot learn of it from the code.
// `TextOf` gives "" only when the getter succeeds; a failure would show as a code in angle
// brackets.
TEST_F(TypedValueTest, StringsTakeUtf8AndIllFormedTextIsEmpty) {
  const PDTypedValueRef value = Make();
  ASSERT_EQ(setString(value, ""), kOk);
  EXPECT_EQ(TextOf(value), "");
  ASSERT_EQ(setString(value, "\xF0\x9F\x99\x82 ok"), kOk);
  EXPECT_EQ(TextOf(value), "\xF0\x9F\x99\x82 ok");
  // A bad continuation byte in the middle: nothing of the text is kept.
  ASSERT_EQ(setString(value, "abc\xC3\x28xyz"), kOk);
  // The value becomes a string although its text was dropped, and the earlier good text is gone as
  // well.
  EXPECT_EQ(TypeOf(value), PDTypedValueType_String);
  EXPECT_EQ(TextOf(value), "");
  // E2 opens a three-byte sequence, but the text ends after two of its bytes.
  ASSERT_EQ(setString(value, "truncated \xE2\x82"), kOk);
  EXPECT_EQ(TextOf(value), "");
}

TEST_F(TypedValueTest, UnitVectorsAreNormalisedAndTinyOnesAreZero) {
  auto setUnit = PD_VALUE_FUNCTION(PDTypedValueSetUnitVector3d);
  auto getVector = PD_VALUE_FUNCTION(PDTypedValueGetVector3d);
  struct Case {
    PDVector3D in, out;
  };
  // Between them the small rows place the cutoff: a squared length of 1e-22 gives zero, while
  // 2e-10 squares to 4e-20 and is still normalised to 1. The zero vector must come out as zeros
  // and not as the NaN of 0 / 0.
  const Case cases[] = {
      {{0, -2, 0}, {0, -1, 0}},
      {{1e-11, 0, 0}, {0, 0, 0}},  // squared length 1e-22
      {{0, 0, 0}, {0, 0, 0}},
      {{2e-10, 0, 0}, {1, 0, 0}},
  };
  const PDTypedValueRef value = Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.in));
    ASSERT_EQ(setUnit(value, &c.in), kOk);
    PDVector3D out = Pattern<PDVector3D>();
    ASSERT_EQ(getVector(value, &out), kOk);
    // Comparing bytes also tells -0 from 0, which == would not.
    EXPECT_TRUE(SameBytes(out, c.out)) << Describe(out);
  }
}

// Copies of the valid entries, in order; the array keeps what it copied when the caller's values
// change or go, and the references it hands out name its own items.
TEST_F(TypedValueTest, ArraysCopyTheValidEntriesAndKeepThem) {
  const PDTypedValueRef a = MakeInt(7);
  const PDTypedValueRef b = MakeText("shared text");
  // The null entry sits in the middle to show that later ones close up: `b` is entry 2 here but
  // item 1 of the array.
  const PDTypedValueRef entries[] = {a, PDTypedValueRef{nullptr}, b};
  const PDTypedValueRef array = Make();
  ASSERT_EQ(setItems(array, 3, entries), kOk);
  EXPECT_EQ(CountOf(array), 2u);

  ASSERT_EQ(setInt32(a, 99), kOk);
  // `made[1]` is `b`, the second value created in this test. Releasing it through the vector sets
  // the entry to null, so TearDown passes over it.
  ASSERT_EQ(release(&made[1]), kOk);  // b, whose text the array shares
  // One slot more than there are items, so that a write past the second would be seen.
  PDTypedValueRef items[3];
  std::memset(static_cast<void*>(items), 0x5A, sizeof items);
  size_t count = 0;
  ASSERT_EQ(getItems(array, 3, items, &count), kOk);
  ASSERT_EQ(count, 2u);
  EXPECT_NE(items[0].ptr, a.ptr);
  EXPECT_EQ(IntOf(items[0]), 7);
  EXPECT_EQ(TextOf(items[1]), "shared text");
  EXPECT_EQ(Bytes(items[2]), Observed(sizeof(PDTypedValueRef), '\x5A')) << "past the items nothing is written";

  // The same references every time: the items themselves, in place.
  PDTypedValueRef again[1];
  ASSERT_EQ(getItems(array, 1, again, &count), kOk);
  // The count is the number of references handed out, limited by the capacity, and not the size of
  // the array: 1 here although it holds 2. `CountOf` gives the full size.
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(again[0].ptr, items[0].ptr);
  ASSERT_EQ(getItems(array, 0, again, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(again[0].ptr, items[0].ptr) << "capacity 0 writes nothing";
  // Reading through the references changes nothing of the array.
  EXPECT_EQ(CountOf(array), 2u);
}

TEST_F(TypedValueTest, ArraysOfNothingOfThemselvesAndOfArrays) {
  const PDTypedValueRef value = MakeInt(3);
  const PDTypedValueRef none[] = {PDTypedValueRef{nullptr}};
  ASSERT_EQ(setItems(value, 1, none), kOk);
  // An array without items is still an array and does not fall back to the empty kind.
  EXPECT_EQ(TypeOf(value), PDTypedValueType_Array);
  EXPECT_EQ(CountOf(value), 0u);
  PDTypedValueRef items[2];
  // Starts at 5 so that the 0 below must have been written by the call.
  size_t count = 5;
  ASSERT_EQ(getItems(value, 2, items, &count), kOk);
  EXPECT_EQ(count, 0u);

  // The value as its own item: copied before its old content goes.
  ASSERT_EQ(setInt32(value, 11), kOk);
  // The same reference twice, so both copies have to be made while the value still holds 11.
  const PDTypedValueRef self[] = {value, value};
  ASSERT_EQ(setItems(value, 2, self), kOk);
  ASSERT_EQ(CountOf(value), 2u);
  ASSERT_EQ(getItems(value, 2, items, &count), kOk);
  EXPECT_EQ(IntOf(items[0]), 11);
  EXPECT_EQ(IntOf(items[1]), 11);

  // Again, now that the value is an array: an array of two arrays of two.
  ASSERT_EQ(setItems(value, 1, self), kOk);
  ASSERT_EQ(getItems(value, 2, items, &count), kOk);
  // Only the first entry of `self` was passed, so [11, 11] has become [[11, 11]]: one item, itself
  // an array of two. The references were fetched again because the earlier items belonged to the
  // content just replaced.
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(TypeOf(items[0]), PDTypedValueType_Array);
  EXPECT_EQ(CountOf(items[0]), 2u);
}

}  // namespace typed_value_test
