// The point lists of openings, as the face family hands them out.
#include "ApiTestSupport.h"
#include "Openings.h"

namespace opening_test {

// Takes one three-point opening through counting, copying and release. Copying is tried with a
// capacity above and below the number of points, and the returned count is the number copied.
// Release clears the caller's reference, so releasing it again is reported as invalid input.
TEST(OpeningTest, PointsAreCopiedOutUpToTheCapacityAndTheOpeningIsFreed) {
  PDOpeningRef opening{new plandrix::pdapi::Opening{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}}};
  size_t count = 99;
  ASSERT_EQ(PDOpeningGetNumPoints(opening, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 3u);
  PDPoint3D points[5] = {};
  // Slot 4 lies past the three points, so its 7 must survive a call given room for 5.
  points[4].x = 7;
  ASSERT_EQ(PDOpeningGetPoints(opening, 5, points, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(points[2].y, 1);
  EXPECT_EQ(points[4].x, 7) << "left as it was";
  // With room for 1 of 3 points, count drops to 1, not the total.
  ASSERT_EQ(PDOpeningGetPoints(opening, 1, points, &count), PD_ERROR_NONE);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(PDOpeningGetPoints(opening, 1, nullptr, &count), PD_ERROR_NULL_POINTER_OUTPUT);
  EXPECT_EQ(PDOpeningGetNumPoints(PDOpeningRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDOpeningRelease(nullptr), PD_ERROR_NULL_POINTER_INPUT);
  ASSERT_EQ(PDOpeningRelease(&opening), PD_ERROR_NONE);
  EXPECT_EQ(opening.ptr, nullptr);
  EXPECT_EQ(PDOpeningRelease(&opening), PD_ERROR_INVALID_INPUT);
}

}  // namespace opening_test
