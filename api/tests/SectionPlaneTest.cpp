// Section planes through the opened library: defaults, the plane within and beyond the
// tolerance, names and symbols counted in UTF-16 units, and the checks of each function.
#include <functional>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace section_plane_test {

using namespace value_tables;

// Each test works on one fresh section plane and one reusable string, which SetUp creates and
// TearDown releases. SetUp also fills the function pointers, so they are null until it has run.
// The tests change the plane through its setters and read it back through Read and Plane, which
// check the result code on the way and return values that can be compared. The last test runs a
// table of failing calls against a plane with known contents, then checks that those contents are
// still there and how references are created and released.
class SectionPlaneTest : public LibrarySuite {
 protected:
  void SetUp() override {
    create = PD_VALUE_FUNCTION(PDSectionPlaneCreate);
    release = PD_VALUE_FUNCTION(PDSectionPlaneRelease);
    getPlane = PD_VALUE_FUNCTION(PDSectionPlaneGetPlane);
    setPlane = PD_VALUE_FUNCTION(PDSectionPlaneSetPlane);
    getName = PD_VALUE_FUNCTION(PDSectionPlaneGetName);
    getSymbol = PD_VALUE_FUNCTION(PDSectionPlaneGetSymbol);
    setName = PD_VALUE_FUNCTION(PDSectionPlaneSetName);
    setSymbol = PD_VALUE_FUNCTION(PDSectionPlaneSetSymbol);
    isActive = PD_VALUE_FUNCTION(PDSectionPlaneIsActive);
    stringCreate = PD_VALUE_FUNCTION(PDStringCreateFromUTF8);
    stringRelease = PD_VALUE_FUNCTION(PDStringRelease);
    stringGet = PD_VALUE_FUNCTION(PDStringGetUTF8);
    ASSERT_EQ(create(&plane), kOk);
    // The string starts with a visible text, so in the first Read a getter that reports success
    // without writing would yield "untouched" and not pass for an empty name.
    ASSERT_EQ(stringCreate(&text, "untouched"), kOk);
  }
  void TearDown() override {
    EXPECT_EQ(release(&plane), kOk);
    EXPECT_EQ(stringRelease(&text), kOk);
  }

  // Takes either text getter, since the name and symbol getters share one signature. The getter
  // receives a copy of the reference but must fill the string behind it, because the result is
  // read through `text`.
  std::string Read(decltype(&PDSectionPlaneGetName) get) {
    PDStringRef out = text;
    EXPECT_EQ(get(plane, &out), kOk);
    // Zero-filled so that the conversion to std::string finds an end. The longest text read here
    // is the 20 bytes of "Cut through the hall", well below 64.
    char buffer[64] = {};
    size_t count = 0;
    EXPECT_EQ(stringGet(text, sizeof buffer, buffer, &count), kOk);
    return buffer;
  }
  PDPlane3D Plane() {
    // Filled with the pattern first, so a coefficient the getter leaves unwritten is compared as
    // pattern bytes.
    PDPlane3D value = Pattern<PDPlane3D>();
    EXPECT_EQ(getPlane(plane, &value), kOk);
    return value;
  }

  decltype(&PDSectionPlaneCreate) create = nullptr;
  decltype(&PDSectionPlaneRelease) release = nullptr;
  decltype(&PDSectionPlaneGetPlane) getPlane = nullptr;
  decltype(&PDSectionPlaneSetPlane) setPlane = nullptr;
  decltype(&PDSectionPlaneGetName) getName = nullptr;
  decltype(&PDSectionPlaneGetSymbol) getSymbol = nullptr;
  decltype(&PDSectionPlaneSetName) setName = nullptr;
  decltype(&PDSectionPlaneSetSymbol) setSymbol = nullptr;
  decltype(&PDSectionPlaneIsActive) isActive = nullptr;
  decltype(&PDStringCreateFromUTF8) stringCreate = nullptr;
  decltype(&PDStringRelease) stringRelease = nullptr;
  decltype(&PDStringGetUTF8) stringGet = nullptr;
  PDSectionPlaneRef plane{nullptr};
  PDStringRef text{nullptr};
};

TEST_F(SectionPlaneTest, ANewPlaneIsZEqualsZeroWithoutNameOrSymbolAndNotActive) {
  EXPECT_TRUE(Matches(Plane(), PDPlane3D{0, 0, 1, 0}, kSame)) << Describe(Plane());
  EXPECT_EQ(Read(getName), "");
  EXPECT_EQ(Read(getSymbol), "");
  // The flag is compared as a raw byte, so a value other than a proper false is noticed without
  // reading an invalid bool.
  Flag active = Pattern<Flag>();
  ASSERT_EQ(isActive(plane, AsBool(&active)), kOk);
  EXPECT_EQ(active.byte, kFalse.byte);
}

TEST_F(SectionPlaneTest, APlaneWithinTheToleranceIsNotStoredAndAnyOtherIsStoredNormalised) {
  struct Case {
    const char* what;
    PDPlane3D set;
    PDPlane3D want;
  };
  // The rows run on one plane, so each starts from what the row before left, and their order
  // matters. {0, 0, 2, -4} has a normal of length 2 and becomes {0, 0, 1, -2}; -2.0004 then
  // differs by only 0.0004 and is dropped. {0, 0, -1, 2} holds the same points but its normal is
  // opposite, so it is stored. {3, 0, 4, 5} is divided by 5.
  const Case cases[] = {
      {"offset within 0.001: kept", {0, 0, 1, 0.0005}, {0, 0, 1, 0}},
      {"normalised: z = 2", {0, 0, 2, -4}, {0, 0, 1, -2}},
      {"within 0.001 of z = 2: kept", {0, 0, 1, -2.0004}, {0, 0, 1, -2}},
      {"the same plane turned over: stored", {0, 0, -1, 2}, {0, 0, -1, 2}},
      {"another normal", {3, 0, 4, 5}, {0.6, 0, 0.8, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The call succeeds whether or not the plane is stored; only the read-back tells the two
    // apart.
    ASSERT_EQ(setPlane(plane, &c.set), kOk);
    // The tolerance allows for rounding in quotients such as 3/5, yet is far below the offsets
    // 0.0005 and 0.0004 that must not be stored.
    EXPECT_TRUE(Matches(Plane(), c.want, 1e-15)) << Describe(Plane());
  }
}

TEST_F(SectionPlaneTest, SymbolsCountUtf16UnitsAndARefusedSymbolKeepsThePreviousOne) {
  struct Case {
    const char* what;
    // UTF-8 bytes. Literals are split before "A" because A is a hexadecimal digit and would
    // otherwise be taken into the \x80 escape.
    const char* symbol;
    PDResult code;
    // What the getter must return after the call; for a refused symbol that is the text left by
    // the row before.
    const char* after;
  };
  // Three units are accepted and four refused, whatever the byte count. Three two-byte letters are
  // 6 bytes but 3 units; a four-byte character is 2 units, so with "A" it makes 3, while two of
  // them make 4.
  const Case cases[] = {
      {"two letters", "AB", kOk, "AB"},
      {"four letters: refused", "ABCD", PD_ERROR_INVALID_INPUT, "AB"},
      {"three letters of two bytes each", "\xC3\x85\xC3\x84\xC3\x96", kOk, "\xC3\x85\xC3\x84\xC3\x96"},
      {"a surrogate pair and a letter: three units", "\xF0\x9F\x98\x80" "A", kOk, "\xF0\x9F\x98\x80" "A"},
      {"two surrogate pairs: four units", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", PD_ERROR_INVALID_INPUT,
       "\xF0\x9F\x98\x80" "A"},
      {"empty", "", kOk, ""},
      {"ill-formed UTF-8 is the empty symbol", "\xC0\xAF", kOk, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(setSymbol(plane, c.symbol), c.code);
    EXPECT_EQ(Read(getSymbol), c.after);
  }
}

TEST_F(SectionPlaneTest, NamesAreStoredAsGiven) {
  ASSERT_EQ(setName(plane, "Cut through the hall"), kOk);
  EXPECT_EQ(Read(getName), "Cut through the hall");
  // Two three-byte characters replace a 20-byte name, so a leftover tail of the longer text would
  // show.
  ASSERT_EQ(setName(plane, "\xE5\x89\x96\xE9\x9D\xA2"), kOk);
  EXPECT_EQ(Read(getName), "\xE5\x89\x96\xE9\x9D\xA2");
  EXPECT_EQ(Read(getSymbol), "") << "the name leaves the symbol alone";
}

TEST_F(SectionPlaneTest, EachFunctionChecksInItsOrderAndChangesNothingOnFailure) {
  // A name and symbol that differ from the defaults, so a failing setter that clears them is
  // noticed at the end.
  ASSERT_EQ(setName(plane, "kept"), kOk);
  ASSERT_EQ(setSymbol(plane, "K"), kOk);
  const PDSectionPlaneRef none{nullptr};
  const PDPlane3D moved{1, 0, 0, 7};
  PDStringRef invalidString{nullptr};
  struct Out {
    PDPlane3D plane;
    Flag active;
  };
  struct Case {
    std::string what;
    std::function<PDResult(Out&)> call;
    PDResult code;
  };
  // Rows with two faults fix the order of the checks. getPlane with both arguments bad reports the
  // invalid plane, so it looks at the plane first; setPlane with both bad reports the null value,
  // so it looks at the value first.
  const std::vector<Case> cases = {
      {"get plane: plane invalid, out null", [&](Out&) { return getPlane(none, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"get plane: out null", [&](Out&) { return getPlane(plane, nullptr); }, kNullOut},
      // the value before the section plane
      {"set plane: both null", [&](Out&) { return setPlane(none, nullptr); }, kNullIn},
      {"set plane: value null", [&](Out&) { return setPlane(plane, nullptr); }, kNullIn},
      {"set plane: plane invalid", [&](Out&) { return setPlane(none, &moved); }, PD_ERROR_INVALID_INPUT},
      {"name: plane invalid, pointer null", [&](Out&) { return getName(none, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"name: pointer null", [&](Out&) { return getName(plane, nullptr); }, kNullOut},
      {"name: pointer to a null string", [&](Out&) { return getName(plane, &invalidString); }, PD_ERROR_INVALID_OUTPUT},
      {"symbol: plane invalid", [&](Out&) { return getSymbol(none, &invalidString); }, PD_ERROR_INVALID_INPUT},
      {"symbol: pointer null", [&](Out&) { return getSymbol(plane, nullptr); }, kNullOut},
      {"symbol: pointer to a null string", [&](Out&) { return getSymbol(plane, &invalidString); }, PD_ERROR_INVALID_OUTPUT},
      {"set name: plane invalid, text null", [&](Out&) { return setName(none, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"set name: text null", [&](Out&) { return setName(plane, nullptr); }, kNullIn},
      {"set symbol: plane invalid, text null", [&](Out&) { return setSymbol(none, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"set symbol: text null", [&](Out&) { return setSymbol(plane, nullptr); }, kNullIn},
      {"active: plane invalid, out null", [&](Out&) { return isActive(none, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"active: out null", [&](Out&) { return isActive(plane, nullptr); }, kNullOut},
      {"active: plane invalid", [&](Out& o) { return isActive(none, AsBool(&o.active)); }, PD_ERROR_INVALID_INPUT},
  };
  for (const Case& c : cases) {
    Out slot = Pattern<Out>();
    EXPECT_EQ(c.call(slot), c.code) << c.what;
    EXPECT_TRUE(SameBytes(slot, Pattern<Out>())) << c.what << ": wrote an output";
    // The rows share this null string, so a call that filled it would also spoil the rows after
    // it.
    EXPECT_EQ(invalidString.ptr, nullptr) << c.what;
  }
  EXPECT_TRUE(Matches(Plane(), PDPlane3D{0, 0, 1, 0}, kSame));
  EXPECT_EQ(Read(getName), "kept");
  EXPECT_EQ(Read(getSymbol), "K");

  // A copy is offered to create, so the fixture's own reference stays intact for TearDown even if
  // the call were to overwrite its argument.
  PDSectionPlaneRef held = plane;
  EXPECT_EQ(create(nullptr), kNullOut);
  EXPECT_EQ(create(&held), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(held.ptr, plane.ptr);

  PDSectionPlaneRef other{nullptr};
  ASSERT_EQ(create(&other), kOk);
  EXPECT_NE(other.ptr, plane.ptr);
  EXPECT_EQ(release(nullptr), kNullIn);
  ASSERT_EQ(release(&other), kOk);
  EXPECT_EQ(other.ptr, nullptr);
  // Release has set the reference to null, so a second release meets an invalid reference and not
  // a stale pointer.
  EXPECT_EQ(release(&other), PD_ERROR_INVALID_INPUT);
}

}  // namespace section_plane_test
