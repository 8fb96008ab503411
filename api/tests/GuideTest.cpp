// Guide lines and guide points through the opened library: their data, the checks of each
// function in its order, and release.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace guide_test {

using namespace value_tables;

// Creates guide lines and guide points, reads them back and compares the results with expected
// values and error codes. SetUp looks up the library functions, and the helpers Finite, Infinite
// and Point create guides and record them in two lists that TearDown releases. A test that
// releases a guide itself must therefore create it directly, or TearDown would release it again.
// Outputs are filled with a known pattern before a read, so a value that was not written can be
// told from a result.
class GuideTest : public LibrarySuite {
 protected:
  void SetUp() override {
    finite = PD_VALUE_FUNCTION(PDGuideLineCreateFinite);
    infinite = PD_VALUE_FUNCTION(PDGuideLineCreateInfinite);
    getData = PD_VALUE_FUNCTION(PDGuideLineGetData);
    releaseLine = PD_VALUE_FUNCTION(PDGuideLineRelease);
    createPoint = PD_VALUE_FUNCTION(PDGuidePointCreate);
    position = PD_VALUE_FUNCTION(PDGuidePointGetPosition);
    fromPosition = PD_VALUE_FUNCTION(PDGuidePointGetFromPosition);
    displayAsLine = PD_VALUE_FUNCTION(PDGuidePointGetDisplayAsLine);
    releasePoint = PD_VALUE_FUNCTION(PDGuidePointRelease);
  }
  // Each recorded reference must still be valid here. A creation that failed is recorded as null,
  // so its release fails as well.
  void TearDown() override {
    for (PDGuideLineRef& line : lines) EXPECT_EQ(releaseLine(&line), kOk);
    for (PDGuidePointRef& point : points) EXPECT_EQ(releasePoint(&point), kOk);
  }

  // The points are taken by value so that literals can be passed and still have an address for the
  // library call.
  PDGuideLineRef Finite(PDPoint3D start, PDPoint3D end) {
    PDGuideLineRef line{nullptr};
    EXPECT_EQ(finite(&line, &start, &end), kOk);
    lines.push_back(line);
    return line;
  }
  PDGuideLineRef Infinite(PDPoint3D point, PDVector3D direction) {
    PDGuideLineRef line{nullptr};
    EXPECT_EQ(infinite(&line, &point, &direction), kOk);
    lines.push_back(line);
    return line;
  }
  PDGuidePointRef Point(PDPoint3D at) {
    PDGuidePointRef point{nullptr};
    EXPECT_EQ(createPoint(&point, &at), kOk);
    points.push_back(point);
    return point;
  }

  decltype(&PDGuideLineCreateFinite) finite = nullptr;
  decltype(&PDGuideLineCreateInfinite) infinite = nullptr;
  decltype(&PDGuideLineGetData) getData = nullptr;
  decltype(&PDGuideLineRelease) releaseLine = nullptr;
  decltype(&PDGuidePointCreate) createPoint = nullptr;
  decltype(&PDGuidePointGetPosition) position = nullptr;
  decltype(&PDGuidePointGetFromPosition) fromPosition = nullptr;
  decltype(&PDGuidePointGetDisplayAsLine) displayAsLine = nullptr;
  decltype(&PDGuidePointRelease) releasePoint = nullptr;
  std::vector<PDGuideLineRef> lines;
  std::vector<PDGuidePointRef> points;
};

// The data as the guide line reports it.
struct LineData {
  PDPoint3D point;
  PDVector3D direction;
  // Held as a Flag so that the byte the library wrote can be compared exactly.
  Flag infinite;
};

TEST_F(GuideTest, GuideLinesReportTheirOriginAndEitherTheirUnitDirectionOrTheirExtent) {
  // The direction (3, 3, 0) has length sqrt(18), and 3 / sqrt(18) = sqrt(0.5), the expected x and
  // y of the slanted line.
  const double half = std::sqrt(0.5);
  struct Case {
    const char* what;
    PDGuideLineRef line;
    LineData want;
  };
  // A finite line reports its extent with the length kept: from (1, 2, 3) to (4, 6, 3) gives (3,
  // 4, 0), of length 5. An infinite line reports length 1 instead, so (0, 0, 5) comes back as (0,
  // 0, 1). The guides are created while this array is initialised.
  const Case cases[] = {
      {"finite: end minus start", Finite({1, 2, 3}, {4, 6, 3}), {{1, 2, 3}, {3, 4, 0}, kFalse}},
      {"finite: backwards along x", Finite({5, 0, 0}, {-2, 0, 0}), {{5, 0, 0}, {-7, 0, 0}, kFalse}},
      {"finite: equal points, length 0", Finite({1, 1, 1}, {1, 1, 1}), {{1, 1, 1}, {0, 0, 0}, kFalse}},
      {"infinite: the unit direction", Infinite({0, 0, 0}, {0, 0, 5}), {{0, 0, 0}, {0, 0, 1}, kTrue}},
      {"infinite: a slanted direction", Infinite({1, -1, 2}, {3, 3, 0}), {{1, -1, 2}, {half, half, 0}, kTrue}},
      {"infinite: no direction is (0, 0, 0), not NaN", Infinite({2, 2, 2}, {0, 0, 0}), {{2, 2, 2}, {0, 0, 0}, kTrue}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LineData got = Pattern<LineData>();
    ASSERT_EQ(getData(c.line, &got.point, &got.direction, AsBool(&got.infinite)), kOk);
    // The tolerance absorbs the rounding that normalising a direction brings.
    EXPECT_TRUE(Matches(got.point, c.want.point, 1e-12)) << Describe(got.point);
    EXPECT_TRUE(Matches(got.direction, c.want.direction, 1e-12)) << Describe(got.direction);
    EXPECT_EQ(got.infinite.byte, c.want.infinite.byte);
  }
}

TEST_F(GuideTest, AGuidePointIsItsPositionAloneAndNotDrawnAsALine) {
  const PDGuidePointRef point = Point({1, 1, 1});
  PDPoint3D at = Pattern<PDPoint3D>(), from = Pattern<PDPoint3D>();
  Flag line = Pattern<Flag>();
  ASSERT_EQ(position(point, &at), kOk);
  ASSERT_EQ(fromPosition(point, &from), kOk);
  ASSERT_EQ(displayAsLine(point, AsBool(&line)), kOk);
  EXPECT_TRUE(Matches(at, PDPoint3D{1, 1, 1}, kSame));
  // The from-position is the origin although the point lies at (1, 1, 1), so it is not a copy of
  // the position.
  EXPECT_TRUE(Matches(from, PDPoint3D{0, 0, 0}, kSame));
  EXPECT_EQ(line.byte, kFalse.byte);
}

// Rows with two faults fix the order of the checks: an invalid guide with null outputs must report
// the guide. Rows with a single fault show that each argument is checked at all.
TEST_F(GuideTest, EachFunctionChecksInItsOrderAndWritesNothingOnFailure) {
  const PDGuideLineRef line = Finite({0, 0, 0}, {1, 0, 0});
  const PDGuidePointRef point = Point({0, 0, 0});
  const PDGuideLineRef noLine{nullptr};
  const PDGuidePointRef noPoint{nullptr};
  // Valid inputs for the creating functions below, so that the null beside them is the only fault
  // in a row.
  PDPoint3D p{1, 2, 3};
  PDVector3D v{0, 0, 1};
  struct Case {
    std::string what;
    std::function<PDResult(LineData&)> call;
    PDResult code;
  };
  const std::vector<Case> cases = {
      {"data: line invalid, outs null", [&](LineData&) { return getData(noLine, nullptr, nullptr, nullptr); },
       PD_ERROR_INVALID_INPUT},
      {"data: point null", [&](LineData& d) { return getData(line, nullptr, &d.direction, AsBool(&d.infinite)); }, kNullOut},
      {"data: direction null", [&](LineData& d) { return getData(line, &d.point, nullptr, AsBool(&d.infinite)); }, kNullOut},
      {"data: infinite null", [&](LineData& d) { return getData(line, &d.point, &d.direction, nullptr); }, kNullOut},
      {"position: point invalid, out null", [&](LineData&) { return position(noPoint, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"position: out null", [&](LineData&) { return position(point, nullptr); }, kNullOut},
      {"from-position: point invalid", [&](LineData& d) { return fromPosition(noPoint, &d.point); }, PD_ERROR_INVALID_INPUT},
      {"from-position: out null", [&](LineData&) { return fromPosition(point, nullptr); }, kNullOut},
      {"display: point invalid", [&](LineData& d) { return displayAsLine(noPoint, AsBool(&d.infinite)); },
       PD_ERROR_INVALID_INPUT},
      {"display: out null", [&](LineData&) { return displayAsLine(point, nullptr); }, kNullOut},
  };
  for (const Case& c : cases) {
    // A fresh slot per row keeps a stray write in one row from affecting the next. The whole
    // struct is compared, so a write to a valid output next to the null one is caught too.
    LineData slot = Pattern<LineData>();
    EXPECT_EQ(c.call(slot), c.code) << c.what;
    EXPECT_TRUE(SameBytes(slot, Pattern<LineData>())) << c.what << ": wrote an output";
  }

  // The creating functions: the output's shape before the inputs.
  struct Create {
    std::string what;
    // Both references are passed to every row, and a row uses the one for its kind of guide or
    // passes null instead.
    std::function<PDResult(PDGuideLineRef*, PDGuidePointRef*)> call;
    PDResult code;
  };
  const std::vector<Create> creates = {
      {"finite: all null", [&](PDGuideLineRef*, PDGuidePointRef*) { return finite(nullptr, nullptr, nullptr); }, kNullOut},
      {"finite: held, inputs null", [&](PDGuideLineRef* l, PDGuidePointRef*) { return finite(l, nullptr, nullptr); },
       PD_ERROR_OVERWRITE_VALID},
      {"finite: start null", [&](PDGuideLineRef* l, PDGuidePointRef*) { return finite(l, nullptr, &p); }, kNullIn},
      {"finite: end null", [&](PDGuideLineRef* l, PDGuidePointRef*) { return finite(l, &p, nullptr); }, kNullIn},
      {"infinite: all null", [&](PDGuideLineRef*, PDGuidePointRef*) { return infinite(nullptr, nullptr, nullptr); }, kNullOut},
      {"infinite: held, inputs null", [&](PDGuideLineRef* l, PDGuidePointRef*) { return infinite(l, nullptr, nullptr); },
       PD_ERROR_OVERWRITE_VALID},
      {"infinite: point null", [&](PDGuideLineRef* l, PDGuidePointRef*) { return infinite(l, nullptr, &v); }, kNullIn},
      {"infinite: direction null", [&](PDGuideLineRef* l, PDGuidePointRef*) { return infinite(l, &p, nullptr); }, kNullIn},
      {"point: all null", [&](PDGuideLineRef*, PDGuidePointRef*) { return createPoint(nullptr, nullptr); }, kNullOut},
      {"point: held, position null", [&](PDGuideLineRef*, PDGuidePointRef* g) { return createPoint(g, nullptr); },
       PD_ERROR_OVERWRITE_VALID},
      {"point: position null", [&](PDGuideLineRef*, PDGuidePointRef* g) { return createPoint(g, nullptr); }, kNullIn},
  };
  for (const Create& c : creates) {
    // "held" rows pass a reference that names an object; the others an invalid one.
    const bool held = c.code == PD_ERROR_OVERWRITE_VALID;
    // The expected code decides what the slot holds. The two rows that call createPoint(g,
    // nullptr) are identical otherwise: with a held reference the overwrite check answers first,
    // with an invalid one the null position does. The slots only borrow the pointers, which
    // TearDown releases through the lists.
    PDGuideLineRef lineSlot{held ? line.ptr : nullptr};
    PDGuidePointRef pointSlot{held ? point.ptr : nullptr};
    EXPECT_EQ(c.call(&lineSlot, &pointSlot), c.code) << c.what;
    // A refused creation must leave the reference as it was: a held one still names its object and
    // an invalid one stays null.
    EXPECT_EQ(lineSlot.ptr, held ? line.ptr : nullptr) << c.what;
    EXPECT_EQ(pointSlot.ptr, held ? point.ptr : nullptr) << c.what;
  }
}

TEST_F(GuideTest, AReleasedGuideLeavesTheInvalidReferenceAndASecondReleaseIsRefused) {
  // Created without the helper, so that TearDown does not release it a second time.
  PDGuideLineRef line{nullptr};
  PDPoint3D p{0, 0, 0};
  PDVector3D v{1, 0, 0};
  ASSERT_EQ(infinite(&line, &p, &v), kOk);
  EXPECT_EQ(releaseLine(nullptr), kNullIn);
  ASSERT_EQ(releaseLine(&line), kOk);
  EXPECT_EQ(line.ptr, nullptr);
  // The first release nulled the reference, and that is how the second one is recognised. A null
  // pointer to a reference is a different error, kNullIn.
  EXPECT_EQ(releaseLine(&line), PD_ERROR_INVALID_INPUT);

  // Guide points follow the same rules through their own release function.
  PDGuidePointRef point{nullptr};
  ASSERT_EQ(createPoint(&point, &p), kOk);
  EXPECT_EQ(releasePoint(nullptr), kNullIn);
  ASSERT_EQ(releasePoint(&point), kOk);
  EXPECT_EQ(point.ptr, nullptr);
  EXPECT_EQ(releasePoint(&point), PD_ERROR_INVALID_INPUT);
}

}  // namespace guide_test
