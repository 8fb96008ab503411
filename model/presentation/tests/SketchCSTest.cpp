/*
 * Drives the sketch axes through archive records, transforms, offsets, derived frames, copying,
 * sight-line distance, picking and validity repair. Records are laid out by hand with AxesRecord
 * and read through Load, which runs Serialize under the version map of a chosen target. FakeEye
 * and FakePicker take the place of a view: the first gives a fixed line, the second a fixed ray
 * and a log of the points offered to it. IsWorld is the common test for axes that refused a change
 * or fell back to the defaults.
 */
#include "DrawingElement.h"
#include "../../entities/tests/PickerTestSupport.h"
#include "PresentationTestSupport.h"
#include "SketchCS.h"
#include "ViewInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sketch_cs_test {

using namespace presentation_test;
using entity_test::LoadWith;
using entity_test::NotificationRecorder;
using entity_test::RegisteredMapCopy;
using entity_test::StoreFor;
using kestor::geometry::CLine3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

void ExpectVector(const CVector3d& v, double x, double y, double z) {
  EXPECT_NEAR(v.x, x, 1e-9);
  EXPECT_NEAR(v.y, y, 1e-9);
  EXPECT_NEAR(v.z, z, 1e-9);
}

// The origin and all three axes must match the defaults, so a frame that was only partly reset
// does not pass.
bool IsWorld(const CSketchCS& axes) {
  return axes.GetOrigin().IsEqual(CPoint3d(), 1e-12) && axes.GetXAxis().IsEqual(CVector3d(1, 0, 0), 1e-12) &&
         axes.GetYAxis().IsEqual(CVector3d(0, 1, 0), 1e-12) && axes.GetZAxis().IsEqual(CVector3d(0, 0, 1), 1e-12);
}

// Looks the entity up by address in what the recorder has gathered so far, so the recorder has to
// exist before the action under test. The list is held in a local so that begin and end belong to
// the same container.
bool Changed(const NotificationRecorder& recorder, const void* entity) {
  const auto changed = recorder.Changed();
  return std::find(changed.begin(), changed.end(), entity) != changed.end();
}

// The record of a drawing element with the defaults, for a target.
Bytes ElementPart(int32_t f) {
  // A fresh element gives the base part of the axes' record only while the axes under test keep
  // their default material, layer and other drawing-element state.
  CDrawingElement element;
  return StoreFor(f, [&](kestor::mfc::CArchive& ar) { element.Serialize(ar); });
}

// The order is fixed: element part, origin, X, Y, Z. Nothing is normalised here, so a caller can
// put a zero axis into the bytes.
Bytes AxesRecord(int32_t f, const CPoint3d& o, const CVector3d& x, const CVector3d& y, const CVector3d& z) {
  RecordBuilder r;
  r.Add(ElementPart(f)).P3(o.x, o.y, o.z).P3(x.x, x.y, x.z).P3(y.x, y.y, y.z).P3(z.x, z.y, z.z);
  return r;
}

// The target f picks the version map for reading and must be the one the bytes were written for.
void Load(CSketchCS& axes, int32_t f, const Bytes& bytes) {
  LoadWith(RegisteredMapCopy(f), bytes, [&](kestor::mfc::CArchive& ar) { axes.Serialize(ar); });
}

class FakeEye final : public IEyeProvider {
 public:
  explicit FakeEye(const CLine3d& line) : m_line(line) {}
  CLine3d GetEyeLine() const override { return m_line; }

 private:
  CLine3d m_line;
};

// A point picker that hits the points within 0.01 of a chosen one and keeps what it was offered.
class FakePicker final : public entity_test::QuietPicker<> {
 public:
  int32_t GetPickMode() const override { return mode; }
  bool AcceptsElement(const CDrawingElement*) const override { return accepts; }
  bool TakesEveryEdge() const override { return false; }
  int32_t GetState() const override { return 0; }
  CLine3d GetPickRay() const override { return ray; }
  double GetPickTolerance(const CPoint3d&) const override { return 0.01; }
  int32_t TestPoint(const CPoint3d& point) override {
    // Logged before the comparison, so misses are counted in offered as well as hits.
    offered.push_back(point);
    return point.IsEqual(hitPoint, 0.01) ? kPickHit : 0;
  }
  // Segments, boxes and lines never hit, which leaves TestPoint as the only way to get kPickHit.
  int32_t TestSegment(const CPoint3d&, const CPoint3d&) override { return 0; }
  int32_t TestBox(const kestor::geometry::CBoundingBox3d&) override { return 0; }
  int32_t TestLine(const kestor::geometry::CBoundedLine3d&) override { return 0; }
  kestor::geometry::CPlane3d GetBoundingPlane(int32_t) const override { return {}; }
  IDrawingContext* GetDrawingContext() const override { return nullptr; }
  const IRenderingSettings& GetRenderingOptions() const override { return *settings; }
  const ISectionCuts* GetSectionCutPlanes() const override { return nullptr; }

  int32_t mode = kPickPoint;
  bool accepts = true;
  CLine3d ray;
  CPoint3d hitPoint;
  // Must be set before anything calls GetRenderingOptions, which dereferences it.
  const IRenderingSettings* settings = nullptr;
  std::vector<CPoint3d> offered;
};

using SketchCSTest = EntityTest;

TEST_F(SketchCSTest, RecordPerTargetAndRoundTrip) {
  // Z is given with length 2 and is expected in the record with length 1, so the constructor
  // normalises its axes.
  CSketchCS axes(CPoint3d(1, 2, 3), CVector3d(0, 1, 0), CVector3d(-1, 0, 0), CVector3d(0, 0, 2));
  for (int32_t f : {19000, 3000}) {
    SCOPED_TRACE(f);
    const Bytes bytes = StoreFor(f, [&](kestor::mfc::CArchive& ar) { axes.Serialize(ar); });
    EXPECT_EQ(bytes, AxesRecord(f, CPoint3d(1, 2, 3), CVector3d(0, 1, 0), CVector3d(-1, 0, 0), CVector3d(0, 0, 1)));
    CSketchCS back;
    Load(back, f, bytes);
    ExpectVector(back.GetXAxis(), 0, 1, 0);
    ExpectVector(back.GetZAxis(), 0, 0, 1);
    EXPECT_EQ(back.GetMaterial(), nullptr);
    EXPECT_EQ(back.GetLayerField(), nullptr);
  }
  EXPECT_EQ(axes.GetClassId(), 33);
  EXPECT_FALSE(axes.CanHaveMaterial());
  EXPECT_FALSE(axes.RemoveFromComponent(nullptr));
}

TEST_F(SketchCSTest, ZeroAxisReadsAsTheWorldAxes) {
  NotificationRecorder recorder;
  CSketchCS axes;
  // Only Y is zero, yet the usable origin (5, 5, 5) goes too: one bad axis resets the whole frame,
  // and the reset is reported as a change.
  Load(axes, 19000, AxesRecord(19000, CPoint3d(5, 5, 5), CVector3d(1, 0, 0), CVector3d(0, 0, 0), CVector3d(0, 0, 1)));
  EXPECT_TRUE(IsWorld(axes));
  EXPECT_TRUE(Changed(recorder, &axes));
}

TEST_F(SketchCSTest, DamagedElementPartFailsCleanly) {
  // The drawing-element part ends early: the axes repair themselves and the failure goes on.
  Bytes bytes = ElementPart(19000);
  bytes.resize(bytes.size() - 1);
  // Starts away from the world axes, so IsWorld can hold below only if the failed read really
  // reset them.
  CSketchCS axes(CPoint3d(7, 7, 7), CVector3d(0, 1, 0), CVector3d(1, 0, 0), CVector3d(0, 0, -1));
  const int32_t cause = archive_test::ArchiveCause([&] { Load(axes, 19000, bytes); });
  EXPECT_EQ(cause, kestor::mfc::CArchiveException::kEndOfFile);
  EXPECT_TRUE(IsWorld(axes));
}

TEST_F(SketchCSTest, TransformOnlyRigidAndUnmirrored) {
  CSketchCS axes;
  axes.Transform(CTransformation3d::Scaling(2, 2, 2));
  EXPECT_TRUE(IsWorld(axes));
  // Mirroring would send X to (-1, 0, 0) and make the frame left-handed, so the whole transform is
  // refused.
  axes.Transform(CTransformation3d::Scaling(-1, 1, 1));
  EXPECT_TRUE(IsWorld(axes));
  // The origin lies at (-1, 0, 0) from the pivot. A quarter turn makes that (0, -1, 0), which puts
  // the origin at (1, -1, 0).
  CTransformation3d turn = CTransformation3d::Rotation(CPoint3d(1, 0, 0), CUnitVector3d(0, 0, 1), kestor::geometry::Pi / 2);
  axes.Transform(turn);
  ExpectVector(axes.GetXAxis(), 0, 1, 0);
  ExpectVector(CVector3d(axes.GetOrigin().x, axes.GetOrigin().y, axes.GetOrigin().z), 1, -1, 0);
}

TEST_F(SketchCSTest, OffsetMovesThenTurns) {
  CSketchCS axes;
  // The move is taken but the turn of 0.0005 is too small to count: had it been applied, Y would
  // have a z part of about 0.0005, far above the 1e-9 tolerance.
  axes.Offset(1, 0, 0, 0.0005, 0, 0);
  ExpectVector(CVector3d(axes.GetOrigin().x, axes.GetOrigin().y, axes.GetOrigin().z), 1, 0, 0);
  ExpectVector(axes.GetYAxis(), 0, 1, 0);
  // The move goes from (1, 0, 0) to (1, 2, 0) and the quarter turn then leaves the origin in
  // place. A turn about the world origin would have sent it to (-2, 1, 0).
  axes.Offset(0, 2, 0, 0, 0, kestor::geometry::Pi / 2);
  ExpectVector(CVector3d(axes.GetOrigin().x, axes.GetOrigin().y, axes.GetOrigin().z), 1, 2, 0);
  ExpectVector(axes.GetXAxis(), 0, 1, 0);
  ExpectVector(axes.GetYAxis(), -1, 0, 0);
  ExpectVector(axes.GetZAxis(), 0, 0, 1);
}

TEST_F(SketchCSTest, FramesAndPlanes) {
  CSketchCS axes(CPoint3d(0, 0, 5), CVector3d(1, 0, 0), CVector3d(0, 1, 0), CVector3d(0, 0, 1));
  // The normal equals the axes' own Z, so X and Y are kept as they are.
  const CTransformation3d frame = axes.GetTransformationForNormal(CPoint3d(1, 1, 1), CVector3d(0, 0, 1));
  ExpectVector(frame.XAxis(), 1, 0, 0);
  ExpectVector(frame.YAxis(), 0, 1, 0);
  const CTransformation3d tilted = axes.GetTransformationForNormal(CPoint3d(), CVector3d(1, 0, 0));
  ExpectVector(tilted.XAxis(), 0, 1, 0);  // Z x n
  const auto plane = axes.GetXYPlane();
  EXPECT_DOUBLE_EQ(plane.c, 1.0);
  // With the normal (0, 0, 1) through z = 5, the plane equation z + d = 0 gives d = -5.
  EXPECT_DOUBLE_EQ(plane.d, -5.0);
  const CTransformation3d placed = axes.GetTransformation();
  const CPoint3d p = placed.TransformedPoint(CPoint3d(1, 2, 3));
  // The local z of 3 is lifted by the origin's 5.
  EXPECT_DOUBLE_EQ(p.z, 8.0);
  // Addresses are compared: GetAxis hands out the same object as the named getter. The index 7
  // falls back to X.
  EXPECT_EQ(&axes.GetAxis(1), &axes.GetYAxis());
  EXPECT_EQ(&axes.GetAxis(7), &axes.GetXAxis());
}

TEST_F(SketchCSTest, CopyingMarksNothingSettersMark) {
  NotificationRecorder recorder;
  CSketchCS source(CPoint3d(1, 1, 1), CVector3d(0, 1, 0), CVector3d(1, 0, 0), CVector3d(0, 0, -1));
  CSketchCS target;
  target.CopyAxes(source);
  // The recorder keeps what it has gathered, so the silent copy has to be checked before SetOrigin
  // posts its change.
  EXPECT_FALSE(Changed(recorder, &target));
  ExpectVector(target.GetZAxis(), 0, 0, -1);
  target.SetOrigin(CPoint3d(2, 2, 2));
  EXPECT_TRUE(Changed(recorder, &target));

  CSketchCS copy(source);
  EXPECT_EQ(copy.GetOwningModel(), nullptr);
  copy.CopyFrom(target);
  EXPECT_DOUBLE_EQ(copy.GetOrigin().x, 2.0);
  // CopyFrom exchanges the two: copy takes (2, 2, 2) from target, and target is left with the (1,
  // 1, 1) that copy had.
  EXPECT_DOUBLE_EQ(target.GetOrigin().x, 1.0);
}

TEST_F(SketchCSTest, DistanceAndPick) {
  CSketchCS axes;
  double a = -1.0;
  double b = -1.0;
  // A line of sight from (5, 5, 10) straight down.
  const CLine3d down(CPoint3d(5, 5, 10), CUnitVector3d(0, 0, -1));
  EXPECT_TRUE(axes.DistanceToRay(FakeEye(down), a, b));
  // From (5, 5, 10) to (5, 0, 0) the differences are 0, 5 and 10, so the distance is the root of
  // 25 + 100.
  EXPECT_NEAR(a, std::sqrt(125.0), 1e-9);  // Z is parallel; X and Y are nearest at (5, 0, 0) and (0, 5, 0)
  EXPECT_DOUBLE_EQ(a, b);
  FakeEye alongZ(CLine3d(CPoint3d(0, 0, 10), CUnitVector3d(0, 0, 1)));
  EXPECT_TRUE(axes.DistanceToRay(alongZ, a, b));  // X and Y still cross it

  FakePicker picker;
  // The ray comes down at x = 0, y = 3 and crosses Y at (0, 3, 0). The nearest point of X is the
  // origin, 3 away and well outside the 0.01 tolerance.
  picker.ray = CLine3d(CPoint3d(0, 3, 10), CUnitVector3d(0, 0, -1));
  picker.hitPoint = CPoint3d(0, 3, 0);
  EXPECT_EQ(axes.Pick(picker), kPickHit);
  ASSERT_EQ(picker.offered.size(), 2u);  // X offered (missed), then Y hit
  picker.mode = kPickWindow;
  EXPECT_EQ(axes.Pick(picker), 0);
  // Point mode is put back so that the next refusal can come only from accepts.
  picker.mode = kPickPoint;
  picker.accepts = false;
  EXPECT_EQ(axes.Pick(picker), 0);

  axes.SetHidden(true);
  EXPECT_TRUE(axes.IsHiddenInContext(nullptr));
}

TEST_F(SketchCSTest, ValidityCheck) {
  // An axis that is not of unit length, as only damaged memory gives it.
  CSketchCS axes;
  // Writing through the const reference goes round the normalising done in the constructor.
  const_cast<CUnitVector3d&>(axes.GetXAxis()).x = 2.0;
  const std::string name = axes.GetDisplayName().ToUtf8();
  EXPECT_EQ(axes.CheckValidity(kValidityReport, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "The X axis for " + name + " is not valid\n");
  ClearValidityProblems();
  // The axis is still bad, yet the check for a save answers kValid and logs nothing: the text
  // compared after the repair holds the repair's line alone.
  EXPECT_EQ(axes.CheckValidity(kValidityReportForSave, nullptr), kValid);
  EXPECT_EQ(axes.CheckValidity(kValidityRepair, nullptr), kValid);
  EXPECT_EQ(Problems(), "The X axis for " + name + " is not valid - fixed\n");
  ExpectVector(axes.GetXAxis(), 1, 0, 0);
}

}  // namespace sketch_cs_test
