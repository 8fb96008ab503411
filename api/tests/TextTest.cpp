// Texts through the opened library: a new text's values, the screen position and the leader each
// readable only in its own state, the ranges of the arrow and leader types, free points, string,
// colour and release, and the checks of each function in its order.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace text_test {

using namespace value_tables;

// Each test makes its texts with NewText, which records them so that TearDown can release them,
// and calls the library through function pointers held in the fixture. Paths that the library
// creates for the caller are recorded in the same way. The tests bring a text into a state with
// the setters and then check both the result codes and what the getters return, since some calls
// succeed without storing and some fail but still write their output. The last test runs a table
// of faulty calls that fixes which argument each function checks first.
class TextTest : public LibrarySuite {
 protected:
  void TearDown() override {
    // A text that a test releases itself must not be in this list, because a second release is an
    // error.
    for (PDTextRef& text : texts) EXPECT_EQ(release(&text), kOk);
    for (PDInstancePathRef& path : paths) EXPECT_EQ(PD_VALUE_FUNCTION(PDInstancePathRelease)(&path), kOk);
  }
  PDTextRef NewText() {
    PDTextRef text{nullptr};
    EXPECT_EQ(create(&text), kOk);
    texts.push_back(text);
    return text;
  }

  // These initialisers run after the base class is constructed and before the test body, so the
  // pointers are ready without a SetUp of their own.
  decltype(&PDTextCreate) create = PD_VALUE_FUNCTION(PDTextCreate);
  decltype(&PDTextRelease) release = PD_VALUE_FUNCTION(PDTextRelease);
  decltype(&PDTextGetString) getString = PD_VALUE_FUNCTION(PDTextGetString);
  decltype(&PDTextSetString) setString = PD_VALUE_FUNCTION(PDTextSetString);
  decltype(&PDTextGetFont) getFont = PD_VALUE_FUNCTION(PDTextGetFont);
  decltype(&PDTextSetFont) setFont = PD_VALUE_FUNCTION(PDTextSetFont);
  decltype(&PDTextGetColor) getColor = PD_VALUE_FUNCTION(PDTextGetColor);
  decltype(&PDTextSetColor) setColor = PD_VALUE_FUNCTION(PDTextSetColor);
  decltype(&PDTextGetArrowType) getArrow = PD_VALUE_FUNCTION(PDTextGetArrowType);
  decltype(&PDTextSetArrowType) setArrow = PD_VALUE_FUNCTION(PDTextSetArrowType);
  decltype(&PDTextGetLeaderType) getLeader = PD_VALUE_FUNCTION(PDTextGetLeaderType);
  decltype(&PDTextSetLeaderType) setLeader = PD_VALUE_FUNCTION(PDTextSetLeaderType);
  decltype(&PDTextGetLeaderVector) getVector = PD_VALUE_FUNCTION(PDTextGetLeaderVector);
  decltype(&PDTextSetLeaderVector) setVector = PD_VALUE_FUNCTION(PDTextSetLeaderVector);
  decltype(&PDTextGetPoint) getPoint = PD_VALUE_FUNCTION(PDTextGetPoint);
  decltype(&PDTextSetPoint) setPoint = PD_VALUE_FUNCTION(PDTextSetPoint);
  decltype(&PDTextGetScreenPosition) getScreen = PD_VALUE_FUNCTION(PDTextGetScreenPosition);
  decltype(&PDTextSetScreenPosition) setScreen = PD_VALUE_FUNCTION(PDTextSetScreenPosition);
  std::vector<PDTextRef> texts;
  std::vector<PDInstancePathRef> paths;
};

// A string the test makes and releases.
class String {
 public:
  // A failed creation is recorded without stopping the test, as a constructor cannot use the
  // ASSERT macros.
  String() { EXPECT_EQ(PD_VALUE_FUNCTION(PDStringCreate)(&ref), kOk); }
  // Runs on every way out of the test, including the early return of a failed ASSERT.
  ~String() { PD_VALUE_FUNCTION(PDStringRelease)(&ref); }
  // Two copies would hold one string and release it twice.
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  PDStringRef ref{nullptr};
};

TEST_F(TextTest, ANewTextStandsOnTheScreenWithTheDefaults) {
  const PDTextRef text = NewText();
  // Starting at -1 makes the expected zeros visible as written by the getters.
  int leader = -1, arrow = -1;
  double x = -1, y = -1;
  ASSERT_EQ(getLeader(text, &leader), kOk);
  ASSERT_EQ(getArrow(text, &arrow), kOk);
  ASSERT_EQ(getScreen(text, &x, &y), kOk);
  EXPECT_EQ(leader, 0);
  EXPECT_EQ(arrow, 0);
  EXPECT_EQ(x, 0.5);
  EXPECT_EQ(y, 0.5);
  String string;
  // A text is set first so that the empty string really has something to clear.
  ASSERT_EQ(setString(text, "x"), kOk);
  ASSERT_EQ(setString(text, ""), kOk);
  ASSERT_EQ(getString(text, &string.ref), kOk);
  EXPECT_EQ(Utf8Of(string.ref), "");
  // Preset to its own address, a non-null marker, so the null below must have been written by the
  // call.
  PDFontRef font{&font};
  ASSERT_EQ(getFont(text, &font), kOk);
  EXPECT_EQ(font.ptr, nullptr) << "no font of its own";
  PDColor color = Pattern<PDColor>();
  ASSERT_EQ(getColor(text, &color), kOk);
  EXPECT_TRUE(SameBytes(color, PDColor{0, 0, 0, 0})) << "no material";
  // Without a leader there is no leader vector: zero and 9.
  PDVector3D vector = Pattern<PDVector3D>();
  // The call fails and still writes its output: the pattern must have been replaced by a zero
  // vector.
  EXPECT_EQ(getVector(text, &vector), PD_ERROR_NO_DATA);
  EXPECT_TRUE(Matches(vector, PDVector3D{0, 0, 0}, kSame)) << Describe(vector);
}

TEST_F(TextTest, TheScreenPositionAndTheLeaderVectorEachBelongToTheirOwnState) {
  const PDTextRef text = NewText();
  struct Case {
    double x, y;
    PDResult code;
  };
  // Both bounds belong to the range, so 0.0 and 1.0 pass while 1.0001 and -0.0001 do not. NaN has
  // a row of its own because it compares false with either bound. The last row differs from the
  // default 0.5 and has unequal halves, so swapped coordinates would show.
  const Case cases[] = {
      {1.0, 0.0, kOk}, {0.0, 1.0, kOk}, {1.0001, 0.5, kRange}, {0.5, -0.0001, kRange}, {kNaN, 0.5, kRange}, {0.25, 0.75, kOk},
  };
  for (const Case& c : cases) EXPECT_EQ(setScreen(text, c.x, c.y), c.code) << c.x << " " << c.y;
  double x = 0, y = 0;
  ASSERT_EQ(getScreen(text, &x, &y), kOk);
  EXPECT_EQ(x, 0.25) << "refused positions set nothing";
  EXPECT_EQ(y, 0.75);
  // Without leader the vector is not set, and the call succeeds.
  const PDVector3D offset{1, 2, 3};
  // Success does not mean stored here; that shows only once a leader is switched on and the vector
  // reads as zero.
  EXPECT_EQ(setVector(text, &offset), kOk);
  ASSERT_EQ(setLeader(text, 1), kOk);
  PDVector3D vector = Pattern<PDVector3D>();
  ASSERT_EQ(getVector(text, &vector), kOk);
  EXPECT_TRUE(Matches(vector, PDVector3D{0, 0, 0}, kSame)) << "left at zero";
  // The same vector as before, now stored because the text has a leader.
  ASSERT_EQ(setVector(text, &offset), kOk);
  ASSERT_EQ(getVector(text, &vector), kOk);
  EXPECT_TRUE(Matches(vector, offset, kSame));
  // With a leader the screen position is out of reach.
  EXPECT_EQ(setScreen(text, 0.5, 0.5), PD_ERROR_NO_DATA);
  EXPECT_EQ(getScreen(text, &x, &y), PD_ERROR_NO_DATA);
  // Switching the leader off makes the position readable again. It is still 0.25, so the refused
  // 0.5 was not kept for later.
  ASSERT_EQ(setLeader(text, 0), kOk);
  ASSERT_EQ(getScreen(text, &x, &y), kOk);
  EXPECT_EQ(x, 0.25) << "kept while the leader was on";
}

TEST_F(TextTest, ArrowAndLeaderTypesOutsideTheirRangesAreRefused) {
  const PDTextRef text = NewText();
  struct Case {
    bool arrow;
    int value;
    PDResult code;
  };
  // Arrow types end at 4 and leader types at 2. In each group the accepted value comes first, so
  // the refused ones after it must leave it in place.
  const Case cases[] = {
      {true, 4, kOk}, {true, 5, kRange}, {true, -1, kRange}, {false, 2, kOk}, {false, 3, kRange}, {false, -1, kRange},
  };
  for (const Case& c : cases) {
    // The two setters share one signature, so the row can choose between them.
    EXPECT_EQ((c.arrow ? setArrow : setLeader)(text, c.value), c.code) << c.arrow << " " << c.value;
  }
  int arrow = -1, leader = -1;
  ASSERT_EQ(getArrow(text, &arrow), kOk);
  ASSERT_EQ(getLeader(text, &leader), kOk);
  EXPECT_EQ(arrow, 4);
  EXPECT_EQ(leader, 2);
}

TEST_F(TextTest, AFreePointReadsBackWithAnEmptyPathThatTheCallerGets) {
  const PDTextRef text = NewText();
  // The null path is allowed, as the next call shows, so the code reported here is for the null
  // point.
  EXPECT_EQ(setPoint(text, nullptr, PDInstancePathRef{nullptr}), kNullIn);
  const PDPoint3D at{1, 2, 3};
  ASSERT_EQ(setPoint(text, &at, PDInstancePathRef{nullptr}), kOk);
  PDPoint3D point = Pattern<PDPoint3D>();
  // Null asks the getter to create a path, which the caller then owns.
  PDInstancePathRef path{nullptr};
  ASSERT_EQ(getPoint(text, &point, &path), kOk);
  ASSERT_NE(path.ptr, nullptr) << "a new path for the caller";
  // Recorded once only. The later getPoint reuses this path, and a second entry would release it
  // twice.
  paths.push_back(path);
  EXPECT_TRUE(Matches(point, at, kSame));
  // Preset to 9 so that a depth of 0 must come from the call.
  size_t depth = 9;
  ASSERT_EQ(PD_VALUE_FUNCTION(PDInstancePathGetFullDepth)(path, &depth), kOk);
  EXPECT_EQ(depth, 0u);
  // An empty path is not valid: 18, and the point stays.
  const PDPoint3D elsewhere{5, 5, 5};
  // A null path reference means a free point, but an existing path with no elements is refused.
  EXPECT_EQ(setPoint(text, &elsewhere, path), kArgument);
  ASSERT_EQ(getPoint(text, &point, &path), kOk) << "the caller's path is reused";
  EXPECT_TRUE(Matches(point, at, kSame));
}

TEST_F(TextTest, StringAndColourOfAFreeText) {
  const PDTextRef text = NewText();
  // The two escapes form one character. The h after them is no hexadecimal digit, so the literal
  // needs no split.
  ASSERT_EQ(setString(text, "H\xc3\xb6he 3 m"), kOk);
  String string;
  ASSERT_EQ(getString(text, &string.ref), kOk);
  EXPECT_EQ(Utf8Of(string.ref), "H\xc3\xb6he 3 m");
  // Outside a model the text gets a material of its own, which its release takes with it.
  const PDColor red{200, 10, 20, 255};
  ASSERT_EQ(setColor(text, &red), kOk);
  const PDColor green{0, 200, 0, 255};
  // The second colour meets a text that already has a material, a different case from the first
  // one.
  ASSERT_EQ(setColor(text, &green), kOk);
  PDColor color = Pattern<PDColor>();
  ASSERT_EQ(getColor(text, &color), kOk);
  EXPECT_TRUE(SameBytes(color, green));
}

TEST_F(TextTest, EachFunctionChecksInItsOrder) {
  const PDTextRef text = NewText();
  const PDTextRef none{nullptr};
  // A usable pointer to a null reference, which is a different fault from a null pointer.
  PDStringRef noString{nullptr};
  String string;
  PDPoint3D point{0, 0, 0};
  PDColor color{1, 1, 1, 1};
  PDInstancePathRef path{nullptr};
  double x = 0;
  PDFontRef font{nullptr};
  struct Case {
    std::string what;
    std::function<PDResult()> call;
    PDResult code;
  };
  // Rows with several faults show the order of the checks. getString with both arguments bad
  // reports the text, while setString with both bad reports the null string. setArrow with 9 on an
  // invalid text reports the text, although 9 is also beyond the limit of 4. The row that creates
  // over a set reference works on a copy, so the text in use is not at risk.
  const std::vector<Case> cases = {
      {"create: out null", [&] { return create(nullptr); }, kNullOut},
      {"create: out set", [&] { PDTextRef set = text; return create(&set); }, PD_ERROR_OVERWRITE_VALID},
      {"release: null", [&] { return release(nullptr); }, kNullIn},
      {"release: invalid", [&] { PDTextRef invalid{nullptr}; return release(&invalid); }, PD_ERROR_INVALID_INPUT},
      {"get string: text before out", [&] { return getString(none, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"get string: out null", [&] { return getString(text, nullptr); }, kNullOut},
      {"get string: string invalid", [&] { return getString(text, &noString); }, PD_ERROR_INVALID_OUTPUT},
      {"set string: string before text", [&] { return setString(none, nullptr); }, kNullIn},
      {"set string: text", [&] { return setString(none, "a"); }, PD_ERROR_INVALID_INPUT},
      {"set font: font before text", [&] { return setFont(none, font); }, PD_ERROR_INVALID_INPUT},
      {"set font: font invalid", [&] { return setFont(text, font); }, PD_ERROR_INVALID_INPUT},
      {"get font: out null", [&] { return getFont(text, nullptr); }, kNullOut},
      {"set colour: colour before text", [&] { return setColor(none, nullptr); }, kNullIn},
      {"set colour: text", [&] { return setColor(none, &color); }, PD_ERROR_INVALID_INPUT},
      {"get colour: text before out", [&] { return getColor(none, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"set arrow: text before range", [&] { return setArrow(none, 9); }, PD_ERROR_INVALID_INPUT},
      {"get leader: out null", [&] { return getLeader(text, nullptr); }, kNullOut},
      {"set leader vector: vector before text", [&] { return setVector(none, nullptr); }, kNullIn},
      {"get leader vector: out null", [&] { return getVector(text, nullptr); }, kNullOut},
      {"get point: text first", [&] { return getPoint(none, nullptr, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"get point: point null", [&] { return getPoint(text, nullptr, &path); }, kNullOut},
      {"get point: path null", [&] { return getPoint(text, &point, nullptr); }, kNullOut},
      {"set point: text first", [&] { return setPoint(none, nullptr, path); }, PD_ERROR_INVALID_INPUT},
      {"get screen: text first", [&] { return getScreen(none, nullptr, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"get screen: y null", [&] { return getScreen(text, &x, nullptr); }, kNullOut},
      {"set screen: text before range", [&] { return setScreen(none, 2, 2); }, PD_ERROR_INVALID_INPUT},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.code) << c.what;
  EXPECT_EQ(path.ptr, nullptr) << "no path made by a failed call";
  // A released text leaves the caller's reference invalid.
  PDTextRef released{nullptr};
  // Created directly and not through NewText, since TearDown would release it a second time.
  ASSERT_EQ(create(&released), kOk);
  ASSERT_EQ(release(&released), kOk);
  EXPECT_EQ(released.ptr, nullptr);
  // The reference is null after the first release, so the repeat is reported as invalid input.
  EXPECT_EQ(release(&released), PD_ERROR_INVALID_INPUT);
}

}  // namespace text_test
