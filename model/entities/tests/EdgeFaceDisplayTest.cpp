/*
 * Builds small edges and faces in memory and checks how they classify outlines, choose colours and
 * materials, answer picks and ray hits, and report depth ranges. The fixture makes the geometry
 * and erases it afterwards, while a scripted picker, a one-plane section cut and a recording
 * context feed the view state to the entities and collect what they report. A test usually changes
 * one switch between checks, so many expectations depend on the state left by the lines above
 * them. Materials, layers, contexts and cuts are locals of the tests, and the entities and pickers
 * only hold pointers to them.
 */
#include "TopologyTestSupport.h"
#include "PickerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>

namespace edge_face_display_test {

using namespace entity_test;
using kestor::geometry::CBoundedLine3d;
using kestor::geometry::CBoundingBox3d;
using kestor::geometry::CLine3d;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;

// One cut plane, kept side positive.
class OneCut final : public ISectionCuts {
 public:
  explicit OneCut(const CPlane3d& p) : plane(p) {}
  std::size_t GetEntryCount() const override { return 1; }
  std::size_t GetActiveCount() const override { return 1; }
  // Points up to 0.001 on the negative side still count as kept. For the plane x = 5, a point at x
  // = 4.9995 gives -0.0005 and is kept, while x = 4.9 gives -0.1 and is cut.
  bool ContainsPoint(const CPoint3d& p) const override { return plane.Value(p) > -0.001; }
  // The line, segment, polygon and triangle clips leave their input whole and report success, so a
  // test can see this cut only through ContainsPoint, TestShape and CoplanarMask.
  bool ClipBoundedLine(CBoundedLine3d&) const override { return true; }
  bool ClipSegment(CPoint3d&, CPoint3d&) const override { return true; }
  bool ClipPolygon(std::vector<CPoint3d>&) const override { return true; }
  void ClipTriangles(const std::vector<CPoint3d>& in, std::vector<CPoint3d>& out, bool) const override { out = in; }
  bool TestShape(ICutShape& shape, bool& cut) const override { return shape.ClipByPlane(plane, cut); }
  // The mask has one bit per plane; with a single entry, bit 0 is the only one that can be set.
  uint32_t CoplanarMask(const CPlane3d& other) const override {
    return other.IsEqual(plane, false, 0.001) ? 1u : 0u;
  }
  CPlane3d plane;
};

// Takes what lies in its window box; the pick ray runs down the z axis through the box centre.
class WindowPicker final : public entity_test::QuietPicker<> {
 public:
  int32_t GetPickMode() const override { return mode; }
  bool AcceptsElement(const CDrawingElement*) const override { return true; }
  bool TakesEveryEdge() const override { return everyEdge; }
  int32_t GetState() const override { return state; }
  // The windows used here span z from -1 to 1, so a start at z = 10 lies above them and the ray
  // meets the z = 0 geometry from its front side.
  CLine3d GetPickRay() const override {
    const CPoint3d c = window.Center();
    return CLine3d(CPoint3d(c.x, c.y, 10), CUnitVector3d(0, 0, -1));
  }
  double GetPickTolerance(const CPoint3d&) const override { return 0.01; }
  int32_t TestPoint(const CPoint3d& p) override { return window.Contains(p) && !excluded.Contains(p) ? kPickHit : 0; }
  // The segment is recorded before it is clipped, so misses are counted too. The soft edge test
  // relies on this to tell an edge refused early from one that was tested and missed.
  int32_t TestSegment(const CPoint3d& a, const CPoint3d& b) override {
    segments.emplace_back(a, b);
    CPoint3d from = a;
    return window.ClipSegment(from, b) ? kPickHit : 0;
  }
  // Overlap is enough here; the box need not lie inside the window.
  int32_t TestBox(const CBoundingBox3d& box) override { return window.Intersects(box) ? kPickHit : 0; }
  int32_t TestLine(const CBoundedLine3d&) override { return 0; }
  CPlane3d GetBoundingPlane(int32_t) const override { return CPlane3d(0, 0, 1, -100); }
  IDrawingContext* GetDrawingContext() const override { return context; }
  const IRenderingSettings& GetRenderingOptions() const override { return options; }
  const ISectionCuts* GetSectionCutPlanes() const override { return cuts; }
  void ReportPickedEntity(CEntity* entity) override { reported.push_back(entity); }

  int32_t mode = kPickPoint;
  bool everyEdge = false;
  int32_t state = 0;
  CBoundingBox3d window{-1, 1, -1, 1, -1, 1};
  // Points here fail the point test.
  CBoundingBox3d excluded;
  TestSettings options;
  // The context and the cuts are borrowed, so the test must keep them alive as long as the picker
  // is used.
  IDrawingContext* context = nullptr;
  const ISectionCuts* cuts = nullptr;
  std::vector<std::pair<CPoint3d, CPoint3d>> segments;
  std::vector<CEntity*> reported;
};

// Edges and faces never touch the path they are given.
CInstancePath& NoPath() {
  alignas(std::max_align_t) static unsigned char storage[256] = {};
  return *reinterpret_cast<CInstancePath*>(storage);
}

// Owns the faces and edges a test creates, by way of the two lists that F and E fill. An element
// made directly with new in a test would not be erased here.
class EdgeFaceDisplayTest : public EntityTest {
 protected:
  EdgeFaceDisplayTest() { DisableUndoRecording(); }
  ~EdgeFaceDisplayTest() override {
    // Faces go first, while the edges they were built on still exist.
    for (CFace* face : m_faces) face->Erase();
    for (CEdge* edge : m_edges) edge->Erase();
  }

  CVertex* V(double x, double y, double z = 0) { return new CVertex(P(x, y, z)); }
  CEdge* E(CVertex* a, CVertex* b) { return m_edges.emplace_back(new CEdge(a, b, false)); }
  // A face over the corners, counter-clockwise about the plane; `shared` stands in for the edge
  // between the first two corners when given.
  CFace* F(const std::vector<CVertex*>& corners, const CPlane3d& plane, CEdge* shared = nullptr) {
    // Edge i runs from corner i to corner i + 1, wrapping at the end to close the loop. A shared
    // edge replaces only edge 0, so four corners then create three new edges. It is not added to
    // m_edges again, since E already recorded it and a second entry would erase it twice. Listing
    // its end corners in the opposite order makes the new face use it reversed.
    std::vector<CEdge*> edges;
    for (size_t i = 0; i < corners.size(); ++i) {
      edges.push_back(i == 0 && shared != nullptr ? shared : E(corners[i], corners[(i + 1) % corners.size()]));
    }
    return m_faces.emplace_back(new CFace(static_cast<int32_t>(edges.size()), edges.data(), plane));
  }
  // Needs x0 < x1 and y0 < y1, which keeps the corners counter-clockwise about the +z normal.
  CFace* Square(double x0, double y0, double x1, double y1) {
    return F({V(x0, y0), V(x1, y0), V(x1, y1), V(x0, y1)}, CPlane3d(0, 0, 1, 0));
  }

  std::vector<CFace*> m_faces;
  std::vector<CEdge*> m_edges;
};

// --- edges ------------------------------------------------------------------------------------------

TEST_F(EdgeFaceDisplayTest, ProfileClassesFollowTheFacesAndTheView) {
  // ComputeProfileNormals returns 2 for an edge with fewer than two faces, 1 for a fold and 3 for
  // a flat joint; the two normals are checked only for a fold.
  CVertex* a = V(1, 0);
  CVertex* b = V(1, 1);
  CEdge* shared = E(a, b);
  CVector3d first;
  CVector3d second;
  EXPECT_EQ(shared->ComputeProfileNormals(first, second), 2) << "a free edge";
  EXPECT_TRUE(shared->IsProfileForDirection(CVector3d(0, 0, -1)));

  // The top of a box (normal +z) and its side at x = 1 (normal +x) fold by 90 degrees.
  F({a, b, V(0, 1), V(0, 0)}, CPlane3d(0, 0, 1, 0), shared);
  shared->SetProfileClass(0);
  EXPECT_EQ(shared->ComputeProfileNormals(first, second), 2) << "a border edge";
  // Starting with b, a makes the side face run along the shared edge against its direction, which
  // is why its normal comes back negated below.
  F({b, a, V(1, 0, -1), V(1, 1, -1)}, CPlane3d(1, 0, 0, -1), shared);
  ASSERT_EQ(shared->ComputeProfileNormals(first, second), 1);
  EXPECT_NEAR(first.z, 1.0, 1e-12);
  EXPECT_NEAR(second.x, -1.0, 1e-12) << "the reversed use's normal turned";
  // Zero clears the class stored on the edge, so the next query has to work it out from the faces
  // again; the check for 1 further down shows that the query stores its result.
  shared->SetProfileClass(0);
  // Against the true normals +z and +x, the view (-1, 0, -1) gives -1 and -1, so both faces are
  // seen. With (1, 0, -1) the side gives +1 and only the top is seen. With (0, 1, -1) the side
  // gives exactly 0, and that grazing case counts as an outline.
  EXPECT_FALSE(shared->IsProfileForDirection(CVector3d(-1, 0, -1))) << "both faces seen";
  EXPECT_TRUE(shared->IsProfileForDirection(CVector3d(1, 0, -1))) << "the side faces away";
  EXPECT_TRUE(shared->IsProfileForDirection(CVector3d(0, 1, -1))) << "the view grazes the side";
  EXPECT_EQ(shared->GetProfileClass(), 1);

  // Two coplanar faces using the edge in opposite directions never outline anything.
  CVertex* c = V(5, 0);
  CVertex* d = V(5, 1);
  CEdge* flat = E(c, d);
  F({c, d, V(4, 1), V(4, 0)}, CPlane3d(0, 0, 1, 0), flat);
  F({d, c, V(6, 0), V(6, 1)}, CPlane3d(0, 0, 1, 0), flat);
  EXPECT_EQ(flat->ComputeProfileNormals(first, second), 3);
  // The views cover straight down, oblique and from below; the class is cleared each time so that
  // no answer comes from the previous round.
  for (const CVector3d& v : {CVector3d(0, 0, -1), CVector3d(1, 1, -1), CVector3d(-1, 0, 1)}) {
    flat->SetProfileClass(0);
    EXPECT_FALSE(flat->IsProfileForDirection(v));
  }
}

TEST_F(EdgeFaceDisplayTest, SoftEdgesArePickedOnlyWhenShownOrAsked) {
  CVertex* c = V(0, -0.5);
  CVertex* d = V(0, 0.5);
  // The two coplanar faces on either side of x = 0 make this a flat joint, which is no outline
  // from any side, so only the switches in the table can get it picked.
  CEdge* soft = E(c, d);
  F({c, d, V(-1, 0.5), V(-1, -0.5)}, CPlane3d(0, 0, 1, 0), soft);
  F({d, c, V(1, -0.5), V(1, 0.5)}, CPlane3d(0, 0, 1, 0), soft);
  soft->SetSoft(true);
  RecordingContext context;

  struct Case {
    const char* what;
    bool drawHidden, selected, honourSoft, everyEdge;
    int32_t state;
    int32_t expected;
  };
  // The first row is the refusal, and each later row changes one switch from it. The expected
  // value serves twice, as the pick result and as the number of segments tested, so a skipped edge
  // must never reach TestSegment.
  const Case cases[] = {
      {"skipped", false, false, true, false, 0, 0},   {"hidden shown", true, false, true, false, 0, 1},
      {"selected", false, true, true, false, 0, 1},   {"switch off", false, false, false, false, 0, 1},
      {"every edge", false, false, true, true, 0, 1}, {"state 2", false, false, true, false, 2, 1},
  };
  for (const Case& c : cases) {
    // A new picker per case starts with an empty segment list, which the count below needs.
    // Selection sits on the edge instead, so it is set in every case and cleared after the loop.
    WindowPicker picker;
    picker.context = &context;
    picker.options.drawHidden = c.drawHidden;
    picker.options.honourSoft = c.honourSoft;
    picker.everyEdge = c.everyEdge;
    picker.state = c.state;
    soft->SetSelected(c.selected);
    EXPECT_EQ(soft->Pick(picker), c.expected) << c.what;
    EXPECT_EQ(picker.segments.size(), static_cast<size_t>(c.expected)) << c.what;
  }
  soft->SetSelected(false);

  // A soft border edge outlines its face: it is picked.
  CEdge* border = E(V(5, -0.5), V(5, 0.5));
  border->SetSoft(true);
  WindowPicker far;
  far.context = &context;
  far.window = CBoundingBox3d(4, 6, -1, 1, -1, 1);
  EXPECT_EQ(border->Pick(far), kPickHit);

  // Without settings the stored flag is returned. Settings that do not honour the flag turn the
  // answer to false and leave the flag itself set.
  TestSettings hard;
  hard.honourSoft = false;
  EXPECT_TRUE(soft->GetSoft(nullptr));
  EXPECT_FALSE(soft->GetSoft(&hard)) << "counts as hard for that caller";
  soft->SetSmooth(true);
  hard.honourSmooth = false;
  EXPECT_TRUE(soft->GetSmooth(nullptr));
  EXPECT_FALSE(soft->GetSmooth(&hard));
}

TEST_F(EdgeFaceDisplayTest, EdgeRayHitsKeepASmallMarginBehindTheOrigin) {
  CEdge* edge = E(V(0, 0), V(2, 0));
  struct Case {
    double originY;
    double tmax;
    bool hits;
  };
  // The ray runs along +y and meets the edge at y = 0, so the hit parameter is minus the origin's
  // y. An origin at 0.0005 puts it at -0.0005, inside the margin, and 0.002 puts it outside. From
  // y = -1 the edge is at 1, which a limit of 1.0005 reaches and 0.99 does not.
  const Case cases[] = {{-1, 1e30, true}, {0.0005, 1e30, true}, {0.002, 1e30, false},
                        {-1, 1.0005, true}, {-1, 0.99, false}};
  for (const Case& c : cases) {
    const CBoundedLine3d ray(CLine3d(CPoint3d(1, c.originY, 0), CUnitVector3d(0, 1, 0)), 0, c.tmax);
    // Starts away from the expected point, so the check on x proves that the call wrote the hit.
    CPoint3d hit(9, 9, 9);
    EXPECT_EQ(edge->IntersectRay(ray, 1.0, hit, NoPath(), false), c.hits)
        << c.originY << " " << c.tmax;
    if (c.hits) {
      EXPECT_NEAR(hit.x, 1.0, 1e-12);
    }
  }
  // This ray passes 0.01 above the edge, too far to count as a hit.
  const CBoundedLine3d off(CLine3d(CPoint3d(1, -1, 0.01), CUnitVector3d(0, 1, 0)), 0, 1e30);
  CPoint3d hit;
  EXPECT_FALSE(edge->IntersectRay(off, 1.0, hit, NoPath(), false));
  edge->SetHidden(true);
  const CBoundedLine3d ray(CLine3d(CPoint3d(1, -1, 0), CUnitVector3d(0, 1, 0)), 0, 1e30);
  // The last argument decides whether a hidden edge is refused: the same ray misses with true and
  // hits with false.
  EXPECT_FALSE(edge->IntersectRay(ray, 1.0, hit, NoPath(), true));
  EXPECT_TRUE(edge->IntersectRay(ray, 1.0, hit, NoPath(), false));

  double nearest = 0;
  double farthest = 0;
  class Eye final : public IEyeProvider {
   public:
    // The eye sits 5 above the middle of the edge, whose ends are about 5.1 away. Equal near and
    // far values show that an edge reports one distance, not a spread over its length.
    CLine3d GetEyeLine() const override { return CLine3d(CPoint3d(1, 0, 5), CUnitVector3d(0, 1, 0)); }
  } eye;
  ASSERT_TRUE(edge->GetDistanceRange(eye, nearest, farthest));
  EXPECT_NEAR(nearest, 5.0, 1e-12);
  EXPECT_EQ(nearest, farthest);
}

TEST_F(EdgeFaceDisplayTest, EdgeColourAndVisibilityFollowTheEdgeSettings) {
  CEdge* edge = E(V(0, 0), V(0, 3));
  RecordingContext context;
  // Mode 2 asks the context for a colour by direction. The recorded vector is end minus start and
  // is not normalised, hence the length of 3.
  context.options.edgeColorMode = 2;
  EXPECT_EQ(edge->GetDisplayColor(context), context.axisColor);
  ASSERT_EQ(context.axisDirections.size(), 1u);
  EXPECT_NEAR(context.axisDirections[0].y, 3.0, 1e-12);
  // The end stays at y = 3 while the start moves to 6, so the direction becomes -3. The second
  // query appends its own entry, read at index 1.
  edge->SetStartVertex(V(0, 6), false);
  edge->GetDisplayColor(context);
  EXPECT_NEAR(context.axisDirections[1].y, -3.0, 1e-12) << "the reversed segment";
  context.options.edgeColorMode = 1;
  EXPECT_EQ(edge->GetDisplayColor(context), context.options.foreground);
  edge->SetSelected(true);
  context.options.edgeColorMode = 0;
  EXPECT_NE(edge->GetDisplayColor(context), context.options.highlight) << "edges take no highlight colour";
  edge->SetSelected(false);

  // With these modes the edge is not drawn unless silhouettes are on or it is selected. Each
  // switch is put back before the next is tried, so each is shown to be enough alone.
  context.options.renderMode = 2;
  context.options.edgeDisplayMode = 0;
  EXPECT_FALSE(edge->IsVisibleInContext(&context));
  context.options.drawSilhouettes = true;
  EXPECT_TRUE(edge->IsVisibleInContext(&context));
  context.options.drawSilhouettes = false;
  edge->SetSelected(true);
  EXPECT_TRUE(edge->IsVisibleInContext(&context));
  edge->SetSelected(false);
  context.options.renderMode = 1;
  EXPECT_TRUE(edge->IsVisibleInContext(&context));
}

// --- faces ------------------------------------------------------------------------------------------

TEST_F(EdgeFaceDisplayTest, LineModesColourFacesWithTheBackground) {
  CFace* face = Square(0, 0, 1, 1);
  RecordingContext context;
  entity_test::CMaterial red(CColor::FromRGBA(255, 0, 0, 255));
  face->SetMaterial(&red);
  const CColor background = context.options.background;

  context.options.renderMode = 0;
  EXPECT_FALSE(face->IsVisibleInContext(&context)) << "wire frame shows selected faces only";
  face->SetSelected(true);
  EXPECT_TRUE(face->IsVisibleInContext(&context));
  EXPECT_EQ(face->GetDisplayColor(context), background);
  // A hidden face that is drawn anyway takes a grey chosen by the background's brightness: 192 on
  // the light default, 64 on the dark one set below.
  face->SetHidden(true);
  context.options.drawHidden = true;
  EXPECT_EQ(face->GetDisplayColor(context), CColor::FromRGBA(192, 192, 192, 255)) << "light background";
  context.options.background = CColor::FromRGBA(10, 100, 20, 255);
  EXPECT_EQ(face->GetDisplayColor(context), CColor::FromRGBA(64, 64, 64, 255)) << "dark background";
  face->SetSelected(false);
  face->SetHidden(false);

  context.options.renderMode = 1;
  EXPECT_EQ(face->GetDisplayColor(context), context.options.background);
  context.options.renderMode = 2;
  EXPECT_EQ(face->GetDisplayColor(context), red.color) << "the front faces the eye looking down";
  // Looking along +z shows the back of this +z face. The material was set for the front only, so
  // the back falls to the general back colour.
  context.viewDirection = CVector3d(0, 0, 1);
  EXPECT_EQ(face->GetDisplayColor(context), context.options.faceBack) << "no back material";
  // In perspective the side of the plane the eye is on decides, not the view direction, which
  // still points along +z here. An eye at z = 5 sees the front and one at z = -5 the back.
  context.perspective = true;
  context.eye = CPoint3d(0, 0, 5);
  EXPECT_TRUE(face->IsFrontFacing(context, nullptr));
  context.eye = CPoint3d(0, 0, -5);
  EXPECT_FALSE(face->IsFrontFacing(context, nullptr));

  // The kind tells where the material came from: 0 for none, 1 for the face's own and 4 for the
  // context's default; a layer gives 3 in the layer test. Starting at -1 proves that 0 is really
  // written.
  int32_t kind = -1;
  context.options.renderMode = 5;
  EXPECT_EQ(face->GetSideDisplayMaterial(&context, true, kind), nullptr);
  EXPECT_EQ(kind, 0);
  context.options.renderMode = 2;
  EXPECT_EQ(face->GetSideDisplayMaterial(&context, true, kind), &red);
  EXPECT_EQ(kind, 1);
  entity_test::CMaterial fallback(CColor::FromRGBA(1, 2, 3, 255));
  context.defaultMaterial = &fallback;
  EXPECT_EQ(face->GetSideDisplayMaterial(&context, false, kind), &fallback);
  EXPECT_EQ(kind, 4);
  // The face outlives this test body and is erased by the fixture, so it must let go of the local
  // material first.
  face->SetMaterial(nullptr);
}

TEST_F(EdgeFaceDisplayTest, TransparencyDecidesTheAlpha) {
  CFace* face = Square(0, 0, 1, 1);
  RecordingContext context;
  entity_test::CMaterial glass(CColor::FromRGBA(0, 0, 255, 255));
  glass.useTransparency = true;
  glass.transparency = 0.5;
  face->SetMaterial(&glass);
  // The glass stays opaque until the material switch is on. Then 255 * 0.5 = 127.5 is cut to 127,
  // and the model switch halves it again to 63.
  EXPECT_EQ(face->GetSideDisplayColor(context, true).GetAlpha(), 255);
  context.options.materialTransparency = true;
  EXPECT_EQ(face->GetSideDisplayColor(context, true).GetAlpha(), 127);
  context.options.modelTransparency = true;
  EXPECT_EQ(face->GetSideDisplayColor(context, true).GetAlpha(), 63);
  context.options.transparencyOpacity = 0.4;
  // This variant takes the opacity setting in place of the fixed half: 255 * 0.5 * 0.4 = 51. The
  // last check below still gives 127 with the setting at 0.4, so the plain colour ignores it.
  EXPECT_EQ(face->GetSideDisplayColorWithAlpha(context, true).GetAlpha(), 51);
  glass.useTransparency = false;
  EXPECT_EQ(face->GetSideDisplayColor(context, true).GetAlpha(), 127);
  face->SetMaterial(nullptr);
}

TEST_F(EdgeFaceDisplayTest, FaceRaysMissParallelAndKeepTheMarginBehindABoundedStart) {
  CFace* face = Square(0, 0, 1, 1);
  struct Case {
    CPoint3d origin;
    CVector3d direction;
    double tmin;
    bool hits;
  };
  // The face lies at z = 0. Going up from 0.0005 puts it 0.0005 behind the start, within the
  // margin, while 0.002 is too far behind unless the ray has no lower bound. A ray lying in the
  // face's plane misses even when unbounded, and the last one meets the plane outside the square.
  const Case cases[] = {
      {{0.5, 0.5, 2}, {0, 0, -1}, 0, true},        {{0.5, 0.5, 0.0005}, {0, 0, 1}, 0, true},
      {{0.5, 0.5, 0.002}, {0, 0, 1}, 0, false},    {{0.5, 0.5, 0.002}, {0, 0, 1}, -1e30, true},
      {{-1, 0.5, 0}, {1, 0, 0}, -1e30, false},     {{3, 3, 2}, {0, 0, -1}, 0, false},
  };
  for (const Case& c : cases) {
    const CBoundedLine3d ray(CLine3d(c.origin, CUnitVector3d(c.direction)), c.tmin, 1e30);
    CPoint3d hit;
    EXPECT_EQ(face->IntersectRay(ray, 1.0, hit, NoPath(), false), c.hits)
        << c.origin.x << " " << c.origin.z;
    if (c.hits) {
      EXPECT_NEAR(hit.z, 0.0, 1e-12);
    }
  }
}

TEST_F(EdgeFaceDisplayTest, PointPicksTakeTheFaceOrWhatLiesNearby) {
  CFace* face = Square(0, 0, 4, 4);
  WindowPicker picker;
  picker.window = CBoundingBox3d(1.9, 2.1, 1.9, 2.1, -1, 1);
  EXPECT_EQ(face->Pick(picker), kPickHit);
  ASSERT_EQ(picker.reported.size(), 1u);
  EXPECT_EQ(picker.reported[0], face);

  // Off the face: a corner inside the window is taken, else an edge through it.
  picker.reported.clear();
  // The ray at (4.2, 4.2) misses the face. The window holds the corner (4, 4) and also parts of
  // the two edges meeting there, so this shows that a vertex wins over an edge.
  picker.window = CBoundingBox3d(3.9, 4.5, 3.9, 4.5, -1, 1);
  EXPECT_EQ(face->Pick(picker), kPickHit);
  ASSERT_EQ(picker.reported.size(), 1u);
  EXPECT_EQ(picker.reported[0]->GetClassId(), kClassVertex);
  picker.reported.clear();
  // The centre is at y = 4.225, off the face, and no corner has x between 1.9 and 2.1, which
  // leaves the top edge at y = 4.
  picker.window = CBoundingBox3d(1.9, 2.1, 3.95, 4.5, -1, 1);
  EXPECT_EQ(face->Pick(picker), kPickHit);
  ASSERT_EQ(picker.reported.size(), 1u);
  EXPECT_EQ(picker.reported[0]->GetClassId(), kClassEdge);
  picker.window = CBoundingBox3d(10, 11, 10, 11, -1, 1);
  EXPECT_EQ(face->Pick(picker), 0) << "the box test";

  // A section plane keeping x > 5 cuts the whole face away.
  const OneCut cut(CPlane3d(1, 0, 0, -5));
  picker.cuts = &cut;
  picker.reported.clear();
  // This window picked the face above, so the cut alone explains the new result. It is told apart
  // from a plain miss, which returns 0.
  picker.window = CBoundingBox3d(1.9, 2.1, 1.9, 2.1, -1, 1);
  EXPECT_EQ(face->Pick(picker), kPickCutAway);
  EXPECT_TRUE(picker.reported.empty());
  picker.mode = kPickWindow;
  picker.window = CBoundingBox3d(-1, 5, -1, 5, -1, 1);
  EXPECT_EQ(face->Pick(picker), kPickCutAway);
  // Points of the face give 0 here, which ContainsPoint would keep, so the point test alone would
  // not remove the face; CoplanarMask reports 1 for its plane.
  const OneCut inPlane(CPlane3d(0, 0, 1, 0));
  picker.cuts = &inPlane;
  EXPECT_EQ(face->Pick(picker), kPickCutAway) << "the face lies in the cut plane";
}

TEST_F(EdgeFaceDisplayTest, WindowsTakeFacesByTheOuterLoop) {
  CFace* face = F({V(0, 0), V(10, 0), V(10, 10), V(0, 10)}, CPlane3d(0, 0, 1, 0));
  std::vector<CEdge*> hole;
  CVertex* h[4] = {V(4, 4), V(6, 4), V(6, 6), V(4, 6)};
  // E records the hole's edges for the fixture to erase; the loop is handed to the face below.
  for (int i = 0; i < 4; ++i) hole.push_back(E(h[i], h[(i + 1) % 4]));
  face->AddInnerLoop(new CLoop(face->GetNormal(), 4, hole.data()));

  WindowPicker picker;
  picker.mode = kPickWindowNoBoxTest;
  picker.window = CBoundingBox3d(-1, 11, -1, 11, -1, 1);
  EXPECT_EQ(face->Pick(picker), kPickHit);
  // Covers the four hole corners and none of the outer ones, so a test over all corners would fail
  // here.
  picker.excluded = CBoundingBox3d(3, 7, 3, 7, -1, 1);
  EXPECT_EQ(face->Pick(picker), kPickHit) << "the hole's corners do not count";
  picker.excluded = CBoundingBox3d();
  picker.window = CBoundingBox3d(-1, 11, -1, 3, -1, 1);
  EXPECT_EQ(face->Pick(picker), 0) << "two outer corners outside";

  // Cut at x = 5 (kept x > 5): the remaining corners decide.
  const OneCut cut(CPlane3d(1, 0, 0, -5));
  picker.cuts = &cut;
  // The cut leaves x from 5 to 10. A window starting at 4.9 holds the new corners at x = 5, so the
  // lost corners at x = 0 no longer matter; one starting at 5.5 leaves the new corners out and
  // misses.
  picker.window = CBoundingBox3d(4.9, 11, -1, 11, -1, 1);
  EXPECT_EQ(face->Pick(picker), kPickHit);
  picker.window = CBoundingBox3d(5.5, 11, -1, 11, -1, 1);
  EXPECT_EQ(face->Pick(picker), 0);
}

TEST_F(EdgeFaceDisplayTest, DepthRangeCoversWhatTheViewRectangleSeesOfTheFace) {
  const double k = 1.0 / std::sqrt(2.0);
  // The face lies in the plane z = x, so seen from z = 10 looking down, a point's depth is 10 - x.
  CFace* face = F({V(0, 0, 0), V(4, 0, 4), V(4, 4, 4), V(0, 4, 0)}, CPlane3d(-k, 0, k, 0));
  RecordingContext context;
  context.viewDirection = CVector3d(0, 0, -1);
  struct Case {
    double x, y, half;
    double nearest, farthest;
  };
  // A half size of 1 about x = 2 sees x from 1 to 3, depths 9 to 7. A half size of 3 goes past the
  // face, whose x from 0 to 4 gives 10 to 6. Centred on x = 4, the rectangle sees only x from 3 to
  // 4, depths 7 to 6.
  const Case cases[] = {
      {2, 2, 1, 7, 9},   // the rectangle inside the face: its corners
      {2, 2, 3, 6, 10},  // the face inside the rectangle: its vertices
      {4, 2, 1, 6, 7},   // partly: a corner on the face and an edge crossing two sides
  };
  for (const Case& c : cases) {
    context.viewOrigin = CPoint3d(c.x, c.y, 10);
    context.viewHalf = c.half;
    double nearest = 0;
    double farthest = 0;
    ASSERT_TRUE(face->GetDistanceRange(context, nearest, farthest));
    EXPECT_NEAR(nearest, c.nearest, 1e-9) << c.x << " " << c.half;
    EXPECT_NEAR(farthest, c.farthest, 1e-9) << c.x << " " << c.half;
  }
  context.viewOrigin = CPoint3d(2, 2, -10);
  double nearest = 0;
  double farthest = 0;
  EXPECT_FALSE(face->GetDistanceRange(context, nearest, farthest)) << "the plane lies behind the view";
  context.viewHalf = 0;
  EXPECT_FALSE(face->GetDistanceRange(context, nearest, farthest));
}

TEST_F(EdgeFaceDisplayTest, ColourByLayerTakesTheLayersMaterial) {
  CFace* face = Square(0, 0, 1, 1);
  RecordingContext context;
  context.options.byLayer = true;
  entity_test::CMaterial walls(CColor::FromRGBA(9, 8, 7, 255));
  entity_test::CMaterial base(CColor::FromRGBA(1, 1, 1, 255));
  entity_test::CLayer defaultLayer(true);
  defaultLayer.material = &base;
  entity_test::CLayer wallLayer;
  wallLayer.material = &walls;
  entity_test::CLayerManager manager;
  manager.held.push_back(&defaultLayer);
  context.layerManager = &manager;
  int32_t kind = 0;
  // An ordinary layer gives its own material, reported as kind 3.
  face->SetLayer(&wallLayer);
  EXPECT_EQ(face->GetSideDisplayMaterial(&context, true, kind), &walls);
  EXPECT_EQ(kind, 3);
  face->SetLayer(&defaultLayer);
  EXPECT_EQ(face->GetSideDisplayMaterial(&context, true, kind), &base) << "the default layer met on the way";
  // The face is still on the default layer, which is what lets the context's layer replace it.
  context.overrideLayer = &wallLayer;
  EXPECT_EQ(face->GetSideDisplayMaterial(&context, true, kind), &walls) << "the context's layer for default-layer elements";
  // The layers are locals, so the face is detached before they go out of scope.
  face->SetLayer(nullptr);
}

}  // namespace edge_face_display_test
