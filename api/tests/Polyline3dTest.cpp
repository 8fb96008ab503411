// 3D polylines through the opened library: points kept in order, copied out up to the capacity,
// the overwriting create, and the checks of each function.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace polyline3d_test {

using namespace value_tables;

// Exercises the 3D polyline functions through pointers that SetUp looks up before it creates the
// polyline shared by the helper and the test bodies. TearDown releases that polyline and expects
// success, so a test must leave the member reference valid. Points enter through addPoints and are
// checked through Count and getPoints; outputs start from a known pattern or an odd count, which
// tells a value the call wrote from one it left alone.
class Polyline3dTest : public LibrarySuite {
 protected:
  void SetUp() override {
    create = PD_VALUE_FUNCTION(PDPolyline3dCreate);
    release = PD_VALUE_FUNCTION(PDPolyline3dRelease);
    addPoints = PD_VALUE_FUNCTION(PDPolyline3dAddPoints);
    getNumPoints = PD_VALUE_FUNCTION(PDPolyline3dGetNumPoints);
    getPoints = PD_VALUE_FUNCTION(PDPolyline3dGetPoints);
    ASSERT_EQ(create(&polyline), kOk);
  }
  void TearDown() override { EXPECT_EQ(release(&polyline), kOk); }

  size_t Count() {
    size_t count = 777;
    EXPECT_EQ(getNumPoints(polyline, &count), kOk);
    return count;
  }

  decltype(&PDPolyline3dCreate) create = nullptr;
  decltype(&PDPolyline3dRelease) release = nullptr;
  decltype(&PDPolyline3dAddPoints) addPoints = nullptr;
  decltype(&PDPolyline3dGetNumPoints) getNumPoints = nullptr;
  decltype(&PDPolyline3dGetPoints) getPoints = nullptr;
  PDPolyline3dRef polyline{nullptr};
};

TEST_F(Polyline3dTest, PointsAreKeptInTheOrderAddedAndCopiedOutUpToTheCapacity) {
  EXPECT_EQ(Count(), 0u);
  // The last point here equals the first of the second batch; merging repeats would give 4 points,
  // not 3 + 2 = 5.
  const PDPoint3D first[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  const PDPoint3D second[] = {{1, 1, 0}, {-2.5, 3, 1e9}};
  ASSERT_EQ(addPoints(polyline, 3, first), kOk);
  ASSERT_EQ(addPoints(polyline, 2, second), kOk);
  ASSERT_EQ(addPoints(polyline, 0, second), kOk);
  EXPECT_EQ(Count(), 5u) << "the repeated point (1, 1, 0) is kept";
  const std::vector<PDPoint3D> all = {first[0], first[1], first[2], second[0], second[1]};

  for (size_t capacity : {size_t{0}, size_t{2}, size_t{5}, size_t{8}}) {
    SCOPED_TRACE("capacity " + std::to_string(capacity));
    // The buffer has 8 slots whatever capacity is passed, so an overrun lands in memory the test
    // owns: with capacity 2, slots 2 to 7 must still hold the pattern, and with capacity 8, slots
    // 5 to 7.
    std::vector<PDPoint3D> out(8, Pattern<PDPoint3D>());
    size_t count = 777;
    ASSERT_EQ(getPoints(polyline, capacity, out.data(), &count), kOk);
    const size_t copied = std::min<size_t>(capacity, 5);
    EXPECT_EQ(count, copied);
    for (size_t i = 0; i < out.size(); ++i) {
      if (i < copied) {
        EXPECT_TRUE(Matches(out[i], all[i], kBits)) << i << ": " << Describe(out[i]);
      } else {
        EXPECT_TRUE(SameBytes(out[i], Pattern<PDPoint3D>())) << i << ": written past the count";
      }
    }
  }
}

TEST_F(Polyline3dTest, CreateOverwritesAHeldReferenceAndReleaseLeavesTheInvalidOne) {
  const PDPoint3D point{1, 2, 3};
  ASSERT_EQ(addPoints(polyline, 1, &point), kOk);
  // Both references name the same polyline until create stores a new pointer in the copy; the
  // member still holds the first one for TearDown.
  PDPolyline3dRef second = polyline;
  ASSERT_EQ(create(&second), kOk) << "no refusal of a held reference";
  ASSERT_NE(second.ptr, nullptr);
  EXPECT_NE(second.ptr, polyline.ptr);
  size_t count = 777;
  ASSERT_EQ(getNumPoints(second, &count), kOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Count(), 1u) << "the first polyline lives on";
  EXPECT_EQ(create(nullptr), kNullOut);

  EXPECT_EQ(release(nullptr), kNullIn);
  ASSERT_EQ(release(&second), kOk);
  EXPECT_EQ(second.ptr, nullptr);
  // The first release set the reference to null, so a second call is refused instead of freeing
  // twice.
  EXPECT_EQ(release(&second), PD_ERROR_INVALID_INPUT);
}

TEST_F(Polyline3dTest, EachFunctionChecksInItsOrderAndWritesNothingOnFailure) {
  const PDPolyline3dRef none{nullptr};
  const PDPoint3D point{4, 5, 6};
  struct Out {
    PDPoint3D points[2];
    size_t count;
  };
  struct Case {
    std::string what;
    std::function<PDResult(Out&)> call;
    PDResult code;
  };
  // Rows with several bad arguments fix the order of the checks: a null polyline together with
  // null points must give the polyline's code. The lambdas run only in the loop below, after a
  // point has been added.
  const std::vector<Case> cases = {
      {"add: polyline invalid, points null", [&](Out&) { return addPoints(none, 1, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"add: points null", [&](Out&) { return addPoints(polyline, 1, nullptr); }, kNullIn},
      {"add: points null, count 0", [&](Out&) { return addPoints(polyline, 0, nullptr); }, kNullIn},
      {"count: polyline invalid, out null", [&](Out&) { return getNumPoints(none, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"count: out null", [&](Out&) { return getNumPoints(polyline, nullptr); }, kNullOut},
      {"points: all wrong", [&](Out&) { return getPoints(none, 2, nullptr, nullptr); }, PD_ERROR_INVALID_INPUT},
      {"points: array null", [&](Out& o) { return getPoints(polyline, 2, nullptr, &o.count); }, kNullOut},
      {"points: count null", [&](Out& o) { return getPoints(polyline, 2, o.points, nullptr); }, kNullOut},
      {"points: array null, capacity 0", [&](Out& o) { return getPoints(polyline, 0, nullptr, &o.count); }, kNullOut},
  };
  // With one point stored, getPoints would have something to write if a check came too late.
  ASSERT_EQ(addPoints(polyline, 1, &point), kOk);
  for (const Case& c : cases) {
    Out slot = Pattern<Out>();
    EXPECT_EQ(c.call(slot), c.code) << c.what;
    EXPECT_TRUE(SameBytes(slot, Pattern<Out>())) << c.what << ": wrote an output";
  }
  EXPECT_EQ(Count(), 1u) << "a refused add appends nothing";
}

}  // namespace polyline3d_test
