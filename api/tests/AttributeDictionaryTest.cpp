// Attribute dictionaries through the opened library, and the first checks of the model-part
// families that only a model can feed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace attribute_dictionary_test {

using namespace value_tables;

// Calls the attribute dictionary functions through pointers looked up in the opened library and
// compares their result codes and outputs with fixed expectations. The fixture makes one
// dictionary named "Walls" for each test, and its helpers create typed values and strings that are
// recorded in two vectors, so that TearDown() can release them after the test body. References are
// small handles passed by value: a copy names the same object, which is how a test reads through
// one handle what the library wrote through another. The last test needs no dictionary and calls
// drawing element, options and location functions with null references.
class AttributeDictionaryTest : public LibrarySuite {
 protected:
  // The lookups come before the create call, which already uses one of them. A failed ASSERT here
  // keeps the test body from running, but TearDown() still runs and then finds a null dictionary.
  void SetUp() override {
    create = PD_VALUE_FUNCTION(PDAttributeDictionaryCreate);
    release = PD_VALUE_FUNCTION(PDAttributeDictionaryRelease);
    getName = PD_VALUE_FUNCTION(PDAttributeDictionaryGetName);
    getNumKeys = PD_VALUE_FUNCTION(PDAttributeDictionaryGetNumKeys);
    getKeys = PD_VALUE_FUNCTION(PDAttributeDictionaryGetKeys);
    getValue = PD_VALUE_FUNCTION(PDAttributeDictionaryGetValue);
    setValue = PD_VALUE_FUNCTION(PDAttributeDictionarySetValue);
    valueCreate = PD_VALUE_FUNCTION(PDTypedValueCreate);
    valueRelease = PD_VALUE_FUNCTION(PDTypedValueRelease);
    valueType = PD_VALUE_FUNCTION(PDTypedValueGetType);
    setInt32 = PD_VALUE_FUNCTION(PDTypedValueSetInt32);
    getInt32 = PD_VALUE_FUNCTION(PDTypedValueGetInt32);
    setString = PD_VALUE_FUNCTION(PDTypedValueSetString);
    stringCreate = PD_VALUE_FUNCTION(PDStringCreateFromUTF8);
    stringRelease = PD_VALUE_FUNCTION(PDStringRelease);
    stringGet = PD_VALUE_FUNCTION(PDStringGetUTF8);
    ASSERT_EQ(create(&dictionary, "Walls"), kOk);
  }
  // Releases what the fixture recorded, so a test must not itself release a handle that came from
  // Value() or String(): the copy in the vector would still hold the old address.
  void TearDown() override {
    if (dictionary.ptr != nullptr) {
      EXPECT_EQ(release(&dictionary), kOk);
    }
    // The loops bind by reference because the release functions take the address of a reference
    // they can change.
    for (PDTypedValueRef& value : values) EXPECT_EQ(valueRelease(&value), kOk);
    for (PDStringRef& string : strings) EXPECT_EQ(stringRelease(&string), kOk);
  }

  // Starts from a null reference because creating functions refuse one that already holds an
  // object. The returned handle and the recorded one name the same value, and the recorded one is
  // used for the release.
  PDTypedValueRef Value() {
    PDTypedValueRef value{nullptr};
    EXPECT_EQ(valueCreate(&value), kOk);
    values.push_back(value);
    return value;
  }
  // The handle is const, yet the number can still be set, since the setter changes the object
  // behind the handle and not the handle.
  PDTypedValueRef Int(int32_t number) {
    const PDTypedValueRef value = Value();
    EXPECT_EQ(setInt32(value, number), kOk);
    return value;
  }
  // The default text is a marker: a string that still reads "untouched" after a call was not
  // written by it.
  PDStringRef String(const char* text = "untouched") {
    PDStringRef string{nullptr};
    EXPECT_EQ(stringCreate(&string, text), kOk);
    strings.push_back(string);
    return string;
  }
  // Reads up to the first zero byte of a zero-filled buffer, which suits the short texts used
  // here. The count is not used, but the call needs an address for it.
  std::string Content(PDStringRef string) {
    char buffer[64] = {};
    size_t count = 0;
    EXPECT_EQ(stringGet(string, sizeof buffer, buffer, &count), kOk);
    return std::string(buffer);
  }
  // Starts from the array type, which no test here expects, so a call that wrote nothing cannot
  // pass for a right answer.
  PDTypedValueType TypeOf(PDTypedValueRef value) {
    PDTypedValueType type = PDTypedValueType_Array;
    EXPECT_EQ(valueType(value, &type), kOk);
    return type;
  }

  // The operand of decltype is not evaluated, so each pointer takes its exact signature from the
  // header without the test having to link against the function.
  decltype(&PDAttributeDictionaryCreate) create = nullptr;
  decltype(&PDAttributeDictionaryRelease) release = nullptr;
  decltype(&PDAttributeDictionaryGetName) getName = nullptr;
  decltype(&PDAttributeDictionaryGetNumKeys) getNumKeys = nullptr;
  decltype(&PDAttributeDictionaryGetKeys) getKeys = nullptr;
  decltype(&PDAttributeDictionaryGetValue) getValue = nullptr;
  decltype(&PDAttributeDictionarySetValue) setValue = nullptr;
  decltype(&PDTypedValueCreate) valueCreate = nullptr;
  decltype(&PDTypedValueRelease) valueRelease = nullptr;
  decltype(&PDTypedValueGetType) valueType = nullptr;
  decltype(&PDTypedValueSetInt32) setInt32 = nullptr;
  decltype(&PDTypedValueGetInt32) getInt32 = nullptr;
  decltype(&PDTypedValueSetString) setString = nullptr;
  decltype(&PDStringCreateFromUTF8) stringCreate = nullptr;
  decltype(&PDStringRelease) stringRelease = nullptr;
  decltype(&PDStringGetUTF8) stringGet = nullptr;

  // Stays null if the creation in SetUp() fails, and TearDown() relies on that to skip the
  // release.
  PDAttributeDictionaryRef dictionary{nullptr};
  std::vector<PDTypedValueRef> values;
  std::vector<PDStringRef> strings;
};

TEST_F(AttributeDictionaryTest, ACreatedDictionaryHasItsNameAndNoKeysAndIsReleasedOnce) {
  const PDStringRef name = String();
  // The getter takes the address of a reference and writes into the string behind it. As out and
  // name share that string, Content(name) shows the result.
  PDStringRef out = name;
  ASSERT_EQ(getName(dictionary, &out), kOk);
  EXPECT_EQ(Content(name), "Walls");
  // Starts at 77 so that the expected 0 must have been written by the call.
  size_t count = 77;
  ASSERT_EQ(getNumKeys(dictionary, &count), kOk);
  EXPECT_EQ(count, 0u);

  PDAttributeDictionaryRef other{nullptr};
  // The byte C3 opens a two-byte sequence, but 28 cannot continue one. The creation still
  // succeeds, and the name reads as empty, replacing the "Walls" left in the same string by the
  // earlier call.
  ASSERT_EQ(create(&other, "\xC3\x28"), kOk) << "ill-formed UTF-8";
  ASSERT_EQ(getName(other, &out), kOk);
  EXPECT_EQ(Content(name), "");
  ASSERT_EQ(release(&other), kOk);
  EXPECT_EQ(other.ptr, nullptr);
  // The first release set the reference to null, so this one is refused as an invalid reference
  // and not as a null address.
  EXPECT_EQ(release(&other), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(release(nullptr), kNullIn);

  // Both arguments are wrong in the next two calls, which fixes the order: the output address is
  // checked first, then whether it already holds a dictionary, and the name last.
  PDAttributeDictionaryRef held = dictionary;
  EXPECT_EQ(create(nullptr, nullptr), kNullOut);
  EXPECT_EQ(create(&held, nullptr), PD_ERROR_OVERWRITE_VALID);
  PDAttributeDictionaryRef unset{nullptr};
  EXPECT_EQ(create(&unset, nullptr), kNullIn);
  EXPECT_EQ(unset.ptr, nullptr);
  PDStringRef invalid{nullptr};
  EXPECT_EQ(getName(PDAttributeDictionaryRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(getName(dictionary, nullptr), kNullOut);
  EXPECT_EQ(getName(dictionary, &invalid), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(getNumKeys(dictionary, nullptr), kNullOut);
}

// The keys go in as b, A, a, é and come out by code unit: 0x41, 0x61, 0x62, 0xE9. Capital A
// therefore precedes a, and é follows b. With room for six and only four keys, the last two
// strings keep their marker text.
TEST_F(AttributeDictionaryTest, KeysComeInTheOrderOfTheirUnitsAndTheStringsPastTheCountStayAsTheyWere) {
  for (const char* key : {"b", "A", "a", "\xC3\xA9"}) ASSERT_EQ(setValue(dictionary, key, Int(1)), kOk);
  std::vector<PDStringRef> keys;
  // The array must hold live strings beforehand, because getKeys fills existing strings and does
  // not create them.
  for (int i = 0; i < 6; ++i) keys.push_back(String());
  size_t count = 77;
  ASSERT_EQ(getKeys(dictionary, 6, keys.data(), &count), kOk);
  EXPECT_EQ(count, 4u);
  std::vector<std::string> read;
  for (PDStringRef key : keys) read.push_back(Content(key));
  EXPECT_EQ(read, (std::vector<std::string>{"A", "a", "b", "\xC3\xA9", "untouched", "untouched"}));
  ASSERT_EQ(getNumKeys(dictionary, &count), kOk);
  EXPECT_EQ(count, 4u);
}

TEST_F(AttributeDictionaryTest, ValuesAreStoredAsCopiesAndAnAbsentOrEmptyValueReadsAsNoData) {
  const PDTypedValueRef seven = Int(7);
  ASSERT_EQ(setValue(dictionary, "count", seven), kOk);
  ASSERT_EQ(setInt32(seven, 8), kOk);  // the caller's value moves on, the stored copy does not
  const PDTypedValueRef read = Value();
  // A second handle to the value behind read, so every getValue below through out can be checked
  // by looking at read.
  PDTypedValueRef out = read;
  ASSERT_EQ(getValue(dictionary, "count", &out), kOk);
  int32_t number = 0;
  ASSERT_EQ(getInt32(read, &number), kOk);
  EXPECT_EQ(number, 7);

  // The same key again replaces the value, with a new kind.
  const PDTypedValueRef text = Value();
  ASSERT_EQ(setString(text, "many"), kOk);
  ASSERT_EQ(setValue(dictionary, "count", text), kOk);
  ASSERT_EQ(getValue(dictionary, "count", &out), kOk);
  EXPECT_EQ(TypeOf(read), PDTypedValueType_String);

  // A missing key empties the caller's value.
  EXPECT_EQ(getValue(dictionary, "missing", &out), PD_ERROR_NO_DATA);
  EXPECT_EQ(TypeOf(read), PDTypedValueType_Empty);

  // An empty value is stored under its key and reads as absent.
  ASSERT_EQ(setValue(dictionary, "nothing", Value()), kOk);
  size_t count = 0;
  ASSERT_EQ(getNumKeys(dictionary, &count), kOk);
  // The two keys are "count" and "nothing". Storing "count" twice added no second entry, and
  // looking up "missing" created none.
  EXPECT_EQ(count, 2u);
  // The failed lookup above left this value empty, so it gets a number first; otherwise the check
  // for an empty type would prove nothing.
  ASSERT_EQ(setInt32(read, 3), kOk);
  EXPECT_EQ(getValue(dictionary, "nothing", &out), PD_ERROR_NO_DATA);
  EXPECT_EQ(TypeOf(read), PDTypedValueType_Empty);

  // Check orders: the value of a setter is a reference (2), not a plain input (1).
  PDTypedValueRef invalid{nullptr};
  EXPECT_EQ(setValue(dictionary, "count", invalid), PD_ERROR_INVALID_INPUT);
  // With several arguments wrong at once, the code tells which check ran first: dictionary, then
  // key, then value, and for the getter dictionary, key, output.
  EXPECT_EQ(setValue(dictionary, nullptr, invalid), kNullIn);
  EXPECT_EQ(setValue(PDAttributeDictionaryRef{nullptr}, nullptr, invalid), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(getValue(PDAttributeDictionaryRef{nullptr}, nullptr, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(getValue(dictionary, nullptr, nullptr), kNullIn);
  EXPECT_EQ(getValue(dictionary, "count", nullptr), kNullOut);
  EXPECT_EQ(getValue(dictionary, "count", &invalid), PD_ERROR_INVALID_OUTPUT);
  ASSERT_EQ(getNumKeys(dictionary, &count), kOk);
  EXPECT_EQ(count, 2u) << "the failed calls stored nothing";
}

// The families whose references only a model hands out: the invalid reference is checked first.
TEST_F(AttributeDictionaryTest, ModelPartFamiliesCheckTheirSubjectFirst) {
  bool flag = false;
  double number = 0.0;
  size_t count = 0;
  PDBoundingBox3D box{};
  PDLayerRef layer{nullptr};
  PDMaterialRef material{nullptr};
  // Serves both as the output of GetOptionsProviderByName and as the invalid subject of the
  // Provider calls. Those later calls have a null subject only if the earlier one leaves it null,
  // so the order of the list matters.
  PDOptionsProviderRef provider{nullptr};
  PDStringRef string = String();
  PDTypedValueRef value = Value();
  const PDDrawingElementRef element{nullptr};
  const PDOptionsManagerRef manager{nullptr};
  const PDLocationRef location{nullptr};
  // The lambdas capture the locals by reference and run only in the loop below, while those locals
  // are still alive. The name beside each is printed when its check fails.
  const std::vector<std::pair<const char*, std::function<PDResult()>>> calls = {
      {"GetBoundingBox", [&] { return PD_VALUE_FUNCTION(PDDrawingElementGetBoundingBox)(element, &box); }},
      {"GetHidden", [&] { return PD_VALUE_FUNCTION(PDDrawingElementGetHidden)(element, &flag); }},
      {"GetCastsShadows", [&] { return PD_VALUE_FUNCTION(PDDrawingElementGetCastsShadows)(element, &flag); }},
      {"GetReceivesShadows", [&] { return PD_VALUE_FUNCTION(PDDrawingElementGetReceivesShadows)(element, &flag); }},
      {"SetHidden", [&] { return PD_VALUE_FUNCTION(PDDrawingElementSetHidden)(element, true); }},
      {"SetCastsShadows", [&] { return PD_VALUE_FUNCTION(PDDrawingElementSetCastsShadows)(element, true); }},
      {"SetReceivesShadows", [&] { return PD_VALUE_FUNCTION(PDDrawingElementSetReceivesShadows)(element, true); }},
      {"GetLayer", [&] { return PD_VALUE_FUNCTION(PDDrawingElementGetLayer)(element, nullptr); }},
      {"SetLayer", [&] { return PD_VALUE_FUNCTION(PDDrawingElementSetLayer)(element, layer); }},
      {"GetMaterial", [&] { return PD_VALUE_FUNCTION(PDDrawingElementGetMaterial)(element, nullptr); }},
      {"SetMaterial", [&] { return PD_VALUE_FUNCTION(PDDrawingElementSetMaterial)(element, material); }},
      {"GetNumOptionsProviders",
       [&] { return PD_VALUE_FUNCTION(PDOptionsManagerGetNumOptionsProviders)(manager, nullptr); }},
      {"GetOptionsProviderNames",
       [&] { return PD_VALUE_FUNCTION(PDOptionsManagerGetOptionsProviderNames)(manager, 1, nullptr, nullptr); }},
      {"GetOptionsProviderByName",
       [&] { return PD_VALUE_FUNCTION(PDOptionsManagerGetOptionsProviderByName)(manager, nullptr, &provider); }},
      {"ProviderGetName", [&] { return PD_VALUE_FUNCTION(PDOptionsProviderGetName)(provider, &string); }},
      {"ProviderGetNumKeys", [&] { return PD_VALUE_FUNCTION(PDOptionsProviderGetNumKeys)(provider, &count); }},
      {"ProviderGetKeys", [&] { return PD_VALUE_FUNCTION(PDOptionsProviderGetKeys)(provider, 1, &string, &count); }},
      {"ProviderGetValue", [&] { return PD_VALUE_FUNCTION(PDOptionsProviderGetValue)(provider, nullptr, &value); }},
      {"ProviderSetValue", [&] { return PD_VALUE_FUNCTION(PDOptionsProviderSetValue)(provider, nullptr, value); }},
      {"GetLatLong", [&] { return PD_VALUE_FUNCTION(PDLocationGetLatLong)(location, nullptr, &number); }},
      {"SetLatLong", [&] { return PD_VALUE_FUNCTION(PDLocationSetLatLong)(location, 0.0, 0.0); }},
      {"SetNorthAngle", [&] { return PD_VALUE_FUNCTION(PDLocationSetNorthAngle)(location, 0.0); }},
  };
  for (const auto& [what, call] : calls) EXPECT_EQ(call(), PD_ERROR_INVALID_INPUT) << what;
  EXPECT_EQ(provider.ptr, nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(number, 0.0);
  // Two of the provider calls were given this string as output, and the marker text shows that
  // neither wrote to it.
  EXPECT_EQ(Content(string), "untouched");
}

}  // namespace attribute_dictionary_test
