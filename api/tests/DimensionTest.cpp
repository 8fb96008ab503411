// Dimensions through the opened library: a new model's dimension style, what every dimension
// shares, and free linear dimensions with their enumerations and text position.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ValueTables.h"

namespace dimension_test {

using namespace value_tables;

// Makes linear dimensions through the library's function pointers and compares the codes and
// values that come back. Between creates each working dimension and keeps a copy of its handle in
// a list, and TearDown releases that list before the model. A test therefore uses the handles it
// gets but must not release them itself. Only the style test fills in the model; the others work
// on free dimensions, made with null instance paths.
class DimensionTest : public LibrarySuite {
 protected:
  void TearDown() override {
    // Goes by reference because release takes the address of the handle. A test that had released
    // its own copy would leave a stale handle in this list.
    for (PDDimensionLinearRef& dimension : dimensions) EXPECT_EQ(release(&dimension), kOk);
    // The model stays null in tests that never create one, and there is then nothing to release.
    if (model.ptr != nullptr) PD_VALUE_FUNCTION(PDModelRelease)(&model);
  }
  // A free dimension between two free points.
  PDDimensionLinearRef Between(PDPoint3D start, PDPoint3D end) {
    // Must start null: create refuses an output that already holds a handle with
    // PD_ERROR_OVERWRITE_VALID.
    PDDimensionLinearRef dimension{nullptr};
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void. After a failure the test goes on with whatever handle it got.
    EXPECT_EQ(create(&dimension, &start, PDInstancePathRef{nullptr}, &end, PDInstancePathRef{nullptr}), kOk);
    dimensions.push_back(dimension);
    return dimension;
  }
  PDDimensionRef AsDimension(PDDimensionLinearRef dimension) { return toDimension(dimension); }

  // The pointer types come from the public declarations through decltype, so no signature is
  // repeated here. They are looked up anew for each test, as GoogleTest builds a new fixture
  // object every time.
  decltype(&PDDimensionLinearCreate) create = PD_VALUE_FUNCTION(PDDimensionLinearCreate);
  decltype(&PDDimensionLinearRelease) release = PD_VALUE_FUNCTION(PDDimensionLinearRelease);
  decltype(&PDDimensionLinearToDimension) toDimension = PD_VALUE_FUNCTION(PDDimensionLinearToDimension);
  decltype(&PDDimensionLinearGetAlignment) alignment = PD_VALUE_FUNCTION(PDDimensionLinearGetAlignment);
  decltype(&PDDimensionLinearGetHorizontalAlignment) horizontal = PD_VALUE_FUNCTION(PDDimensionLinearGetHorizontalAlignment);
  decltype(&PDDimensionLinearSetHorizontalAlignment) setHorizontal = PD_VALUE_FUNCTION(PDDimensionLinearSetHorizontalAlignment);
  decltype(&PDDimensionLinearGetVerticalAlignment) vertical = PD_VALUE_FUNCTION(PDDimensionLinearGetVerticalAlignment);
  decltype(&PDDimensionLinearSetVerticalAlignment) setVertical = PD_VALUE_FUNCTION(PDDimensionLinearSetVerticalAlignment);
  decltype(&PDDimensionLinearGetPosition) position = PD_VALUE_FUNCTION(PDDimensionLinearGetPosition);
  decltype(&PDDimensionLinearSetPosition) setPosition = PD_VALUE_FUNCTION(PDDimensionLinearSetPosition);
  decltype(&PDDimensionLinearGetTextPosition) textPosition = PD_VALUE_FUNCTION(PDDimensionLinearGetTextPosition);
  decltype(&PDDimensionLinearGetNormal) normal = PD_VALUE_FUNCTION(PDDimensionLinearGetNormal);
  decltype(&PDDimensionLinearSetXAxis) setXAxis = PD_VALUE_FUNCTION(PDDimensionLinearSetXAxis);
  decltype(&PDDimensionLinearGetXAxis) xAxis = PD_VALUE_FUNCTION(PDDimensionLinearGetXAxis);
  decltype(&PDDimensionGetType) type = PD_VALUE_FUNCTION(PDDimensionGetType);
  decltype(&PDDimensionGetArrowType) arrow = PD_VALUE_FUNCTION(PDDimensionGetArrowType);
  decltype(&PDDimensionSetArrowType) setArrow = PD_VALUE_FUNCTION(PDDimensionSetArrowType);
  decltype(&PDDimensionSetFont) setFont = PD_VALUE_FUNCTION(PDDimensionSetFont);
  decltype(&PDDimensionSetText) setText = PD_VALUE_FUNCTION(PDDimensionSetText);
  decltype(&PDDimensionGetText) getText = PD_VALUE_FUNCTION(PDDimensionGetText);
  // Holds what Between made, for TearDown to release.
  std::vector<PDDimensionLinearRef> dimensions;
  PDModelRef model{nullptr};
};

TEST_F(DimensionTest, ANewModelsStyleHasTheDefaults) {
  ASSERT_EQ(PD_VALUE_FUNCTION(PDModelCreate)(&model), kOk);
  PDDimensionStyleRef style{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDModelGetDimensionStyle)(model, &style), kOk);
  // The numeric outputs start at values that differ from the expected defaults, so a getter that
  // returned kOk without writing would still fail below.
  int arrowType = -1;
  size_t arrowSize = 0, offset = 0, overshoot = 0, weight = 0;
  double small = 0, outOfPlane = 0;
  // Flags are read through AsBool and compared as stored bytes, which is stricter than testing for
  // true or false.
  Flag prefix = Pattern<Flag>(), text3D = Pattern<Flag>();
  PDColor color = Pattern<PDColor>();
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetArrowType)(style, &arrowType), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetArrowSize)(style, &arrowSize), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetExtensionLineOffset)(style, &offset), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetExtensionLineOvershoot)(style, &overshoot), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetLineWeight)(style, &weight), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetHideSmallValue)(style, &small), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetHideOutOfPlaneValue)(style, &outOfPlane), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetShowRadialPrefix)(style, AsBool(&prefix)), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGet3D)(style, AsBool(&text3D)), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetColor)(style, &color), kOk);
  EXPECT_EQ(arrowType, 3);
  EXPECT_EQ(arrowSize, 10u);
  EXPECT_EQ(offset, 5u);
  EXPECT_EQ(overshoot, 10u);
  EXPECT_EQ(weight, 1u);
  EXPECT_EQ(small, 10.0);
  // Compared exactly, so the value has to be the double 0.6. A float 0.6 widened to double would
  // be about 0.60000002 and fail.
  EXPECT_EQ(outOfPlane, 0.6);
  EXPECT_EQ(prefix.byte, kTrue.byte);
  EXPECT_EQ(text3D.byte, kFalse.byte);
  EXPECT_TRUE(SameBytes(color, PDColor{64, 64, 64, 255}));
  PDColor highlight = Pattern<PDColor>();
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetHighlightNonAssociativeDimensionsColor)(style, &highlight), kOk);
  EXPECT_TRUE(SameBytes(highlight, PDColor{255, 0, 0, 255}));
  PDFontRef font{nullptr}, again{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetFont)(style, &font), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetFont)(style, &again), kOk);
  EXPECT_NE(font.ptr, nullptr);
  EXPECT_EQ(font.ptr, again.ptr) << "made once";
  // Both arguments are bad here. The code returned is the one for the null style, so the handle is
  // checked before the output pointer.
  EXPECT_EQ(PD_VALUE_FUNCTION(PDDimensionStyleGetArrowSize)(PDDimensionStyleRef{nullptr}, nullptr),
            PD_ERROR_INVALID_INPUT);
}

TEST_F(DimensionTest, WhatEveryDimensionShares) {
  // The general handle is only a view for the calls below; the fixture still releases the
  // dimension through its linear handle.
  const PDDimensionRef dimension = AsDimension(Between({0, 0, 0}, {10, 0, 0}));
  int kind = -1;
  ASSERT_EQ(type(dimension, &kind), kOk);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(setArrow(dimension, 2), kOk);
  EXPECT_EQ(setArrow(dimension, 5), kRange);
  EXPECT_EQ(setArrow(dimension, -1), kRange);
  int arrowType = -1;
  ASSERT_EQ(arrow(dimension, &arrowType), kOk);
  EXPECT_EQ(arrowType, 2) << "refused types changed nothing";
  // A null handle gives PD_ERROR_INVALID_INPUT, while the null text pointer on the next line gives
  // kNullIn.
  EXPECT_EQ(setFont(dimension, PDFontRef{nullptr}), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(setText(dimension, nullptr), kNullIn);
  EXPECT_EQ(setText(PDDimensionRef{nullptr}, nullptr), kNullIn) << "the text first";
  ASSERT_EQ(setText(dimension, "<> mm"), kOk);
  // The caller creates the string before getText fills it, and releases it afterwards.
  PDStringRef text{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDStringCreate)(&text), kOk);
  ASSERT_EQ(getText(dimension, &text), kOk);
  EXPECT_EQ(Utf8Of(text), "<> mm");
  PD_VALUE_FUNCTION(PDStringRelease)(&text);
  PDPlane3D plane = Pattern<PDPlane3D>();
  ASSERT_EQ(PD_VALUE_FUNCTION(PDDimensionGetPlane)(dimension, &plane), kOk);
  // The normal may point either way along z, so c may be 1 or -1.
  EXPECT_NEAR(std::fabs(plane.c), 1.0, 1e-12) << "the plane of normal z";
}

TEST_F(DimensionTest, TheAlignmentsMapBothWays) {
  const PDDimensionLinearRef dimension = Between({0, 0, 0}, {10, 0, 0});
  int value = -1;
  ASSERT_EQ(alignment(dimension, &value), kOk);
  EXPECT_EQ(value, 0);
  ASSERT_EQ(vertical(dimension, &value), kOk);
  EXPECT_EQ(value, 0) << "core 1";
  // One row sets a horizontal or vertical alignment, then gives the code, the alignment read back
  // and the x of the position afterwards.
  struct Case {
    bool horizontal;
    int set;
    PDResult code;
    int read;
    double x;
  };
  // The order of the rows matters. A refused 3 must read back the 0 set by the row before it, and
  // the vertical rows expect x 0 because the last accepted horizontal row left it there.
  // Horizontal alignment and position x move together: 1 gives -1, 2 gives 1 and 0 gives 0.
  const Case cases[] = {
      {true, 1, kOk, 1, -1.0}, {true, 2, kOk, 2, 1.0}, {true, 0, kOk, 0, 0.0},  {true, 3, kRange, 0, 0.0},
      {false, 1, kOk, 1, 0.0}, {false, 2, kOk, 2, 0.0}, {false, 0, kOk, 0, 0.0}, {false, 3, kRange, 0, 0.0},
  };
  // A y of 4 is stored first, so the loop can see that no alignment setter touches it.
  const PDPoint2D start{0.0, 4.0};
  ASSERT_EQ(setPosition(dimension, &start), kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.horizontal) + " " + std::to_string(c.set));
    EXPECT_EQ((c.horizontal ? setHorizontal : setVertical)(dimension, c.set), c.code);
    ASSERT_EQ((c.horizontal ? horizontal : vertical)(dimension, &value), kOk);
    EXPECT_EQ(value, c.read);
    PDPoint2D at = Pattern<PDPoint2D>();
    ASSERT_EQ(position(dimension, &at), kOk);
    EXPECT_EQ(at.x, c.x);
    EXPECT_EQ(at.y, 4.0) << "y stays";
  }
  // The way back from position to alignment goes by sign: 0.3 is not 1, yet it reads as alignment
  // 2.
  const PDPoint2D right{0.3, 4.0};
  ASSERT_EQ(setPosition(dimension, &right), kOk);
  ASSERT_EQ(horizontal(dimension, &value), kOk);
  EXPECT_EQ(value, 2);
}

TEST_F(DimensionTest, TheTextStandsByTheSignOfPositionXAtTheOffsetOfPositionY) {
  const PDDimensionLinearRef dimension = Between({0, 0, 0}, {10, 0, 0});
  struct Case {
    double x;
    PDPoint3D want;
  };
  // The dimension runs from x 0 to x 10. Position x 0 puts the text at the middle, 5; a positive x
  // puts it at the end, 10; a negative x at the start, 0. The size does not count, so 0.25 lands
  // where 1 does. Position y 2 becomes the text's y.
  const Case cases[] = {{0, {5, 2, 0}}, {1, {10, 2, 0}}, {-1, {0, 2, 0}}, {0.25, {10, 2, 0}}};
  for (const Case& c : cases) {
    const PDPoint2D at{c.x, 2};
    ASSERT_EQ(setPosition(dimension, &at), kOk);
    PDPoint3D text = Pattern<PDPoint3D>();
    ASSERT_EQ(textPosition(dimension, &text), kOk);
    EXPECT_TRUE(Matches(text, c.want, 1e-9)) << c.x << ": " << Describe(text);
  }
  // Has length 3, so reading back (0, 1, 0) shows that the setter divides by the length.
  const PDVector3D slanted{0, 3, 0};
  ASSERT_EQ(setXAxis(dimension, &slanted), kOk);
  PDVector3D axis = Pattern<PDVector3D>();
  ASSERT_EQ(xAxis(dimension, &axis), kOk);
  EXPECT_TRUE(Matches(axis, PDVector3D{0, 1, 0}, 1e-12)) << "stored as a unit vector";
  EXPECT_EQ(setXAxis(PDDimensionLinearRef{nullptr}, nullptr), kNullIn) << "the vector first";
}

TEST_F(DimensionTest, ACreateThatFailsLeavesNoDimension) {
  PDDimensionLinearRef dimension{nullptr};
  const PDPoint3D at{0, 0, 0};
  // Only the end point is missing, and the output handle must stay null after the refusal.
  EXPECT_EQ(create(&dimension, &at, PDInstancePathRef{nullptr}, nullptr, PDInstancePathRef{nullptr}), kNullIn);
  EXPECT_EQ(dimension.ptr, nullptr);
  EXPECT_EQ(create(nullptr, &at, PDInstancePathRef{nullptr}, &at, PDInstancePathRef{nullptr}), kNullOut);
  // The output already holds a dimension, so create refuses it. The fixture's copy of the handle
  // stays valid for TearDown.
  PDDimensionLinearRef set = Between({0, 0, 0}, {1, 0, 0});
  EXPECT_EQ(create(&set, &at, PDInstancePathRef{nullptr}, &at, PDInstancePathRef{nullptr}), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(release(nullptr), kNullIn);
}

}  // namespace dimension_test
