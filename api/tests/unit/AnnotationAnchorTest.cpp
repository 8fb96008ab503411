// The anchors of annotation points on a model document: the anchor each leaf kind gives with and
// without a point, reading them back, and the component a linear dimension moves into as its
// ends are set.
#include "AnnotationAnchors.h"
#include "ApiTestSupport.h"
#include "ArcCurve.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ConstructionGeometry.h"
#include "Curve.h"
#include "DimensionLinear.h"
#include "DimensionRadial.h"
#include "Edge.h"
#include "Face.h"
#include "Image.h"
#include "MaterialBase.h"
#include "UndoManager.h"
#include "PdFont.h"
#include "plandrix/PDDimension.h"
#include "plandrix/PDDimensionLinear.h"
#include "plandrix/PDDimensionRadial.h"
#include "plandrix/PDFont.h"
#include "plandrix/PDInstancePath.h"
#include "plandrix/PDText.h"
#include "PlandrixModel.h"
#include "SectionPlane.h"
#include "Text.h"
#include "Vertex.h"

#include <memory>
#include <vector>

namespace annotation_anchor_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;
using namespace plandrix::pdapi;

// Builds a unit square in the plane z = 0 with its lower left corner at (x, y), adds it to the
// holder and returns the face, so that a test can use it as the leaf of a path.
CFace* AddSquareFace(CComponent& holder, double x, double y) {
  // The corners run counterclockwise seen from +z, which agrees with the plane's normal (0, 0, 1)
  // below.
  std::vector<CVertex*> corners{new CVertex(CPoint3d(x, y, 0)), new CVertex(CPoint3d(x + 1, y, 0)),
                                new CVertex(CPoint3d(x + 1, y + 1, 0)), new CVertex(CPoint3d(x, y + 1, 0))};
  std::vector<CEdge*> edges;
  // Neighbouring edges share a vertex object, and the modulo closes the loop: edge 3 runs from
  // corner 3 back to corner 0.
  for (size_t i = 0; i < corners.size(); ++i) edges.push_back(new CEdge(corners[i], corners[(i + 1) % 4], false));
  auto* face = new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0));
  for (CEdge* edge : edges) holder.Add(edge);
  holder.Add(face);
  return face;
}

// Builds a path by pushing the placements in the order given and then setting the leaf. With no
// instances it describes a leaf reached directly, and a null leaf leaves a path that ends at an
// instance.
CInstancePath PathOf(std::vector<CEntity*> instances, CEntity* leaf) {
  CInstancePath path;
  for (CEntity* instance : instances) path.Push(instance);
  path.Append(leaf);
  return path;
}

// Compares each coordinate on its own within 1e-9, since the points read back may have gone
// through a placement's transformation.
void ExpectPoint(const CPoint3d& got, const CPoint3d& want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.z, want.z, 1e-9);
}

// A model with a definition "Box" of two faces, placed twice in the root: at (10, 0, 0) and at
// (0, 20, 0).
class ModelWithBox {
 public:
  // The member initialisers have already run here, so the model exists before the definition is
  // created in it. The two squares span x from 0 to 1 and from 3 to 4, so a point tells which face
  // it belongs to.
  ModelWithBox() {
    box = model->CreateDefinition(kestor_ustring(u"Box"), 0);
    left = AddSquareFace(*box, 0, 0);
    right = AddSquareFace(*box, 3, 0);
    // The order of the two placements matters: an end local to the definition is read back through
    // the placement made first, and the tests expect that to be this one.
    first = Place(CTransformation3d::Translation(CVector3d(10, 0, 0)));
    second = Place(CTransformation3d::Translation(CVector3d(0, 20, 0)));
  }
  // Creates another instance of the box, moves it and adds it to the root. The returned pointer is
  // only for naming the placement in paths.
  CComponentInstance* Place(const CTransformation3d& where) {
    CComponentInstance* placed = box->CreateInstance();
    placed->SetTransform(where);
    model->GetRoot()->Add(placed);
    return placed;
  }
  std::unique_ptr<CPlandrixModel> model = std::make_unique<CPlandrixModel>();
  CComponentDefinition* box = nullptr;
  CFace* left = nullptr;
  CFace* right = nullptr;
  CComponentInstance* first = nullptr;
  CComponentInstance* second = nullptr;
};

class AnnotationAnchorTest : public api_test::ApiTest {
 protected:
  // The scene member is constructed before this body runs, so the switch covers the test bodies
  // and not the building of the scene. The test that needs recording turns it on itself and off
  // again at its end.
  AnnotationAnchorTest() { DisableUndoRecording(); }
  ModelWithBox scene;
};

TEST_F(AnnotationAnchorTest, EachLeafKindGivesItsAnchorWithOrWithoutAPoint) {
  // Free-standing leaves: a path of a leaf that lies in no component is valid.
  entity_test::Owned<CVertex> vertex(new CVertex(CPoint3d(1, 2, 3)));
  entity_test::Owned<CConstructionPoint> guidePoint(new CConstructionPoint(CPoint3d(4, 0, 0)));
  // The edge's erase takes its vertices with it.
  entity_test::Owned<CEdge> edge(new CEdge(new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(4, 0, 0)), false));
  entity_test::Owned<CConstructionLine> guideLine(new CConstructionLine(CPoint3d(0, 0, 0), CPoint3d(0, 5, 0)));
  entity_test::Owned<CImage> image(new CImage);
  entity_test::Owned<CArcCurve> arc(new CArcCurve(CPoint3d(7, 7, 0), CVector3d(2, 0, 0), CVector3d(0, 0, 1), 0, 3));
  entity_test::Owned<CCurve> curve(new CCurve);
  entity_test::Owned<CSectionPlane> section(new CSectionPlane);
  // The point lies on the edge above, which runs along x from 0 to 4, but not at its midpoint (2,
  // 0, 0).
  const PDPoint3D at{1, 0, 0};
  struct Case {
    const char* what;
    CInstancePath path;
    bool withPoint;
    PDResult code;
    int32_t kind;
  };
  // The codes separate two failures. An invalid path gives PD_ERROR_INVALID_ARGUMENT, as for a
  // face of the definition named without a placement. A valid path whose leaf cannot give an
  // anchor from what was passed gives PD_ERROR_GENERIC, as for the same face through its placement
  // but without a point. The edge is the one leaf here that has an anchor either way and changes
  // its kind with the point.
  const Case cases[] = {
      {"vertex", PathOf({}, vertex.get()), false, PD_ERROR_NONE, kAnchorVertex},
      {"vertex, point ignored", PathOf({}, vertex.get()), true, PD_ERROR_NONE, kAnchorVertex},
      {"guide point", PathOf({}, guidePoint.get()), false, PD_ERROR_NONE, kAnchorGuidePoint},
      {"guide point, point ignored", PathOf({}, guidePoint.get()), true, PD_ERROR_NONE, kAnchorGuidePoint},
      {"edge: its midpoint", PathOf({}, edge.get()), false, PD_ERROR_NONE, kAnchorEdgeMidpoint},
      {"edge and point", PathOf({}, edge.get()), true, PD_ERROR_NONE, kAnchorEdgePoint},
      {"guide line alone", PathOf({}, guideLine.get()), false, PD_ERROR_GENERIC, kAnchorNone},
      {"guide line and point", PathOf({}, guideLine.get()), true, PD_ERROR_NONE, kAnchorGuideLinePoint},
      {"face alone", PathOf({}, scene.left), false, PD_ERROR_INVALID_ARGUMENT, kAnchorNone},
      {"face alone, through its placement", PathOf({scene.first}, scene.left), false, PD_ERROR_GENERIC, kAnchorNone},
      {"face and point", PathOf({scene.first}, scene.left), true, PD_ERROR_NONE, kAnchorFacePoint},
      {"image alone", PathOf({}, image.get()), false, PD_ERROR_GENERIC, kAnchorNone},
      {"image and point", PathOf({}, image.get()), true, PD_ERROR_NONE, kAnchorImagePoint},
      {"arc curve: its centre", PathOf({}, arc.get()), false, PD_ERROR_NONE, kAnchorArcCenter},
      {"arc curve, point ignored", PathOf({}, arc.get()), true, PD_ERROR_NONE, kAnchorArcCenter},
      {"a curve that is no arc", PathOf({}, curve.get()), true, PD_ERROR_GENERIC, kAnchorNone},
      {"section plane alone", PathOf({}, section.get()), false, PD_ERROR_GENERIC, kAnchorNone},
      {"section plane and point", PathOf({}, section.get()), true, PD_ERROR_NONE, kAnchorSectionPlanePoint},
      {"an instance is no leaf", PathOf({scene.first}, nullptr), true, PD_ERROR_GENERIC, kAnchorNone},
      {"an empty path is not valid", CInstancePath(), true, PD_ERROR_INVALID_ARGUMENT, kAnchorNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto slot = std::make_unique<AnchorPoint>(CPoint3d(9, 9, 9));  // freed by every call
    EXPECT_EQ(MakeAnchorPoint(c.withPoint ? &at : nullptr, &c.path, slot), c.code);
    // The slot must be empty exactly when the call failed. As it starts out filled, an old anchor
    // surviving a failure would show here. The kind listed for a failing case is therefore not
    // compared.
    ASSERT_EQ(slot != nullptr, c.code == PD_ERROR_NONE);
    if (slot) {
      EXPECT_EQ(slot->GetKind(), c.kind);
      // The anchor has to keep both halves of the path, the leaf and the placements leading to it,
      // since the same leaf can be reached through several placements.
      EXPECT_EQ(slot->GetLeaf1(), c.path.GetLeafEntity());
      EXPECT_EQ(slot->GetPath1().GetInstances(), c.path.GetInstances());
    }
  }
  std::unique_ptr<AnchorPoint> slot;
  // A missing path is an error only when the point is missing too; a point alone gives a free
  // anchor with no leaf to follow.
  EXPECT_EQ(MakeAnchorPoint(nullptr, nullptr, slot), PD_ERROR_NULL_POINTER_INPUT);
  ASSERT_EQ(MakeAnchorPoint(&at, nullptr, slot), PD_ERROR_NONE);
  EXPECT_EQ(slot->GetKind(), kAnchorFreePoint);
}

TEST_F(AnnotationAnchorTest, AnAnchorReadsBackItsLeafsPositionAndItsPath) {
  CVertex* corner = nullptr;
  std::vector<CDrawingElement*> held;
  // The vertex is found through the edges the definition holds. Which corner comes first depends
  // on the order of the copy, so the expected position further down is computed from the vertex
  // itself.
  scene.box->GetEntities().CopyTo(held);
  for (CDrawingElement* element : held) {
    if (auto* edge = dynamic_cast<CEdge*>(element); edge != nullptr && corner == nullptr) corner = edge->GetStartVertex();
  }
  ASSERT_NE(corner, nullptr);
  const CInstancePath toVertex = PathOf({scene.second}, corner);
  // Far away from the box on purpose: if the anchor kept this point instead of following the
  // vertex, the position read back would be off by a wide margin.
  const PDPoint3D ignored{100, 100, 100};
  std::unique_ptr<AnchorPoint> anchor;
  ASSERT_EQ(MakeAnchorPoint(&ignored, &toVertex, anchor), PD_ERROR_NONE);
  CPoint3d point;
  CInstancePath path;
  path.Push(scene.first);  // replaced, not added to
  ReadAnchorPoint(*anchor, point, path);
  // The second placement shifts by 20 in y, so a corner at (0, 0, 0) must read back as (0, 20, 0).
  ExpectPoint(point, corner->GetPosition() + CVector3d(0, 20, 0));
  EXPECT_EQ(path.GetInstances(), std::vector<CEntity*>{scene.second});
  EXPECT_EQ(path.GetLeafEntity(), corner);
  // A face point given in the definition's coordinates is placed by the path.
  const CInstancePath toFace = PathOf({scene.first}, scene.left);
  const PDPoint3D onFace{0.25, 0.5, 0};
  ASSERT_EQ(MakeAnchorPoint(&onFace, &toFace, anchor), PD_ERROR_NONE);
  ReadAnchorPoint(*anchor, point, path);
  // The first placement adds 10 to x: 0.25 becomes 10.25, while y and z stay as given.
  ExpectPoint(point, CPoint3d(10.25, 0.5, 0));
}

// Adds one linear dimension that starts without a parent and whose ends the tests set one at a
// time, watching which component holds it after each call.
class LinearEndTest : public AnnotationAnchorTest {
 protected:
  // The test owns the dimension only while no component holds it; once it has a parent, erasing it
  // here would leave that component with a freed entity. This body runs before the scene is
  // destroyed, so a parent can still be asked for.
  ~LinearEndTest() override {
    if (dimension != nullptr && dimension->GetParent() == nullptr) entity_test::EraseNow(dimension);
  }
  // Passes both the point and the path every time. Tests that need one of them null call
  // SetLinearDimensionEnd directly.
  PDResult SetEnd(bool start, PDPoint3D point, const CInstancePath& path) {
    return SetLinearDimensionEnd(start, *dimension, &point, &path);
  }
  // The end read back: "<x> <y> <z> / <instances> / <leaf is face>".
  CInstancePath ReadEnd(bool start, CPoint3d& point) {
    CInstancePath path;
    GetLinearDimensionEnd(start, *dimension, point, path);
    return path;
  }
  CDimensionLinear* dimension = new CDimensionLinear;
};

TEST_F(LinearEndTest, BothEndsThroughOnePlacementPutTheDimensionIntoItsDefinitionWithLocalEnds) {
  ASSERT_EQ(SetEnd(true, {0.5, 0.5, 0}, PathOf({scene.first}, scene.left)), PD_ERROR_NONE);
  EXPECT_EQ(dimension->GetParent(), scene.model->GetRoot()) << "a new dimension joins the root of the leaf's model";
  // With one end set the dimension stays in the root, so this end still needs the placement in its
  // path to reach the face.
  EXPECT_EQ(dimension->GetStartAnchor().GetPath1().GetInstanceCount(), 1);
  // The second end comes through the same placement as the first. That lets the dimension move
  // from the root into the definition, where neither end needs the placement any more.
  ASSERT_EQ(SetEnd(false, {3.5, 0.5, 0}, PathOf({scene.first}, scene.right)), PD_ERROR_NONE);
  EXPECT_EQ(dimension->GetParent(), scene.box);
  EXPECT_FALSE(scene.model->GetRoot()->GetEntities().Contains(dimension));
  for (const AnchorPoint* end : {&dimension->GetStartAnchor(), &dimension->GetEndAnchor()}) {
    EXPECT_EQ(end->GetKind(), kAnchorFacePoint);
    EXPECT_EQ(end->GetPath1().GetInstanceCount(), 0) << "local to the definition";
  }
  CPoint3d point;
  const CInstancePath start = ReadEnd(true, point);
  EXPECT_EQ(start.GetInstances(), std::vector<CEntity*>{scene.first}) << "the definition's first placement";
  EXPECT_EQ(start.GetLeafEntity(), scene.left);
  // The position is in the definition's own coordinates, without the placement's shift of 10, even
  // though the path read back names that placement.
  ExpectPoint(point, CPoint3d(0.5, 0.5, 0));
  EXPECT_EQ(ReadEnd(false, point).GetLeafEntity(), scene.right);
  ExpectPoint(point, CPoint3d(3.5, 0.5, 0));

  // A new end through the edit path itself: the dimension goes back to the root, and the other
  // end is reached through the placement too instead of staying local to the definition.
  ASSERT_EQ(SetEnd(true, {0.5, 0.5, 0}, PathOf({scene.first}, scene.left)), PD_ERROR_NONE);
  // Only the start was set again, yet the whole dimension moves. The end must gain the placement
  // in its path at the same moment, or it would no longer reach its face from the root.
  EXPECT_EQ(dimension->GetParent(), scene.model->GetRoot());
  EXPECT_FALSE(scene.box->GetEntities().Contains(dimension));
  EXPECT_EQ(dimension->GetEndAnchor().GetPath1().GetInstances(), std::vector<CEntity*>{scene.first});
  EXPECT_EQ(ReadEnd(false, point).GetLeafEntity(), scene.right);
  // The dimension now lies in the root, so the same end reads in root coordinates: 3.5 + 10 =
  // 13.5.
  ExpectPoint(point, CPoint3d(13.5, 0.5, 0));
}

// Both ends name the same face and the same local point, so the placement alone tells them apart.
// Moving into the definition would make the two ends coincide, hence the dimension stays in the
// root and each end keeps its path.
TEST_F(LinearEndTest, EndsThroughTwoPlacementsKeepTheDimensionInTheRootWithTheirPaths) {
  ASSERT_EQ(SetEnd(true, {0.5, 0.5, 0}, PathOf({scene.first}, scene.left)), PD_ERROR_NONE);
  ASSERT_EQ(SetEnd(false, {0.5, 0.5, 0}, PathOf({scene.second}, scene.left)), PD_ERROR_NONE);
  EXPECT_EQ(dimension->GetParent(), scene.model->GetRoot());
  EXPECT_EQ(dimension->GetStartAnchor().GetPath1().GetInstances(), std::vector<CEntity*>{scene.first});
  EXPECT_EQ(dimension->GetEndAnchor().GetPath1().GetInstances(), std::vector<CEntity*>{scene.second});
  CPoint3d point;
  ReadEnd(false, point);
  // The second placement shifts the local point by 20 in y: 0.5 + 20 = 20.5.
  ExpectPoint(point, CPoint3d(0.5, 20.5, 0));
}

TEST_F(LinearEndTest, APathIntoAnotherModelOrAFailedAnchorChangesNothing) {
  // The edit path and the active model the scope must put back, whatever the outcome.
  scene.model->PushActivePath(scene.second);
  ModelWithBox elsewhere;
  SetActiveModel(elsewhere.model.get());
  // The dimension has no parent yet, so it joins the model of the leaf, although the other model
  // is the active one at this moment.
  ASSERT_EQ(SetEnd(true, {0.5, 0.5, 0}, PathOf({scene.first}, scene.left)), PD_ERROR_NONE);
  EXPECT_EQ(GetActiveModel(), elsewhere.model.get());
  EXPECT_EQ(scene.model->GetActiveEditPath().GetInstances(), std::vector<CEntity*>{scene.second});
  // A copy, so the comparisons after each failing call have something the call cannot have
  // changed.
  const AnchorPoint before = dimension->GetStartAnchor();
  struct Case {
    const char* what;
    CInstancePath path;
    bool withPoint;
    PDResult code;
  };
  // Each case fails for a different reason: a valid path into the other model, a valid path to a
  // face without the point it needs, and a path whose placement does not contain the leaf. The
  // last one also crosses models but reports the invalid path.
  const Case cases[] = {
      {"a face of model B", PathOf({elsewhere.first}, elsewhere.left), true, PD_ERROR_UNSUPPORTED},
      {"a face without point", PathOf({scene.first}, scene.left), false, PD_ERROR_GENERIC},
      {"a path that is not valid", PathOf({scene.first}, elsewhere.left), true, PD_ERROR_INVALID_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PDPoint3D at{0.5, 0.5, 0};
    EXPECT_EQ(SetLinearDimensionEnd(true, *dimension, c.withPoint ? &at : nullptr, &c.path), c.code);
    EXPECT_EQ(dimension->GetParent(), scene.model->GetRoot());
    EXPECT_EQ(dimension->GetStartAnchor().GetLeaf1(), before.GetLeaf1());
    EXPECT_EQ(dimension->GetStartAnchor().GetPath1().GetInstances(), before.GetPath1().GetInstances());
    EXPECT_EQ(GetActiveModel(), elsewhere.model.get());
  }
  EXPECT_EQ(SetLinearDimensionEnd(true, *dimension, nullptr, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  // The active model must be cleared before elsewhere goes out of scope, since it still points
  // there.
  SetActiveModel(nullptr);
}

TEST_F(LinearEndTest, ReleasingADimensionTakesItOutOfItsDefinition) {
  ASSERT_EQ(SetEnd(true, {0.5, 0.5, 0}, PathOf({scene.first}, scene.left)), PD_ERROR_NONE);
  ASSERT_EQ(SetEnd(false, {3.5, 0.5, 0}, PathOf({scene.first}, scene.right)), PD_ERROR_NONE);
  ASSERT_EQ(dimension->GetParent(), scene.box);
  const uint64_t held = scene.box->GetEntities().Size();
  // The exchange empties the member before the dimension is freed, so the fixture's destructor
  // finds null and does not touch it again.
  ReleaseAnnotation(*std::exchange(dimension, nullptr));
  EXPECT_EQ(scene.box->GetEntities().Size(), held - 1);
}

TEST_F(AnnotationAnchorTest, ARadialDimensionFollowsItsArcIntoTheArcsComponent) {
  // An arc of radius 1 around the origin, sweeping from angle 0 to 1.5, so its start is the edge's
  // first vertex (1, 0, 0).
  auto* arc = new CArcCurve(CPoint3d(0, 0, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, 1.5);
  auto* edge = new CEdge(new CVertex(CPoint3d(1, 0, 0)), new CVertex(arc->GetArc()->EndPoint()), false);
  scene.box->Add(edge);
  // The link goes both ways: the edge knows its curve, and the arc knows its first and last edge.
  // One edge stands for the whole arc here, so it is both.
  edge->SetCurve(arc);
  arc->SetStartEdge(edge);
  arc->SetEndEdge(edge);
  auto* radial = new CDimensionRadial;
  const CInstancePath toArc = PathOf({scene.second}, arc);
  // The refused calls come first, while the dimension has no parent, to show that a failure does
  // not add it to a component. A face is no arc even through a valid path; without its placement
  // the path itself is invalid.
  EXPECT_EQ(SetRadialDimensionCurve(*radial, PathOf({scene.second}, scene.left)), PD_ERROR_GENERIC);
  EXPECT_EQ(SetRadialDimensionCurve(*radial, PathOf({}, scene.left)), PD_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(radial->GetParent(), nullptr);
  ASSERT_EQ(SetRadialDimensionCurve(*radial, toArc), PD_ERROR_NONE);
  EXPECT_EQ(radial->GetArcEdge(), edge);
  // A linear dimension needs its second end before it moves into a definition; here a single curve
  // decides the component at once.
  EXPECT_EQ(radial->GetParent(), scene.box);
  EXPECT_FALSE(radial->IsDiameter()) << "a partial arc";
  // The angle is the middle of the sweep, (0 + 1.5) / 2 = 0.75.
  EXPECT_NEAR(radial->GetLeaderAngle(), 0.75, 1e-12) << "halfway along the arc";
  ModelWithBox elsewhere;
  // The leaf is a face again, but the foreign model is reported rather than the wrong kind of
  // leaf.
  EXPECT_EQ(SetRadialDimensionCurve(*radial, PathOf({elsewhere.first}, elsewhere.left)), PD_ERROR_UNSUPPORTED);
  ReleaseAnnotation(*radial);
}

// The size is stored signed and read as size_t, where a plain conversion of -12 would wrap to a
// huge number. Values below zero are therefore read as 0.
TEST_F(AnnotationAnchorTest, ANegativePointSizeReadsZero) {
  entity_test::Owned<CPdFont> font(new CPdFont);
  const PDFontRef ref{static_cast<CEntity*>(font.get())};
  struct Case {
    int32_t stored;
    size_t read;
  };
  for (const Case& c : {Case{-12, 0}, Case{0, 0}, Case{12, 12}}) {
    font->SetPointSize(c.stored);
    // Starts at a value no case expects, so an output left unwritten would fail the comparison.
    size_t size = 99;
    ASSERT_EQ(PDFontGetPointSize(ref, &size), PD_ERROR_NONE);
    EXPECT_EQ(size, c.read) << c.stored;
  }
}

TEST_F(AnnotationAnchorTest, ABreakPointOnAnArcWithoutRadiusIsRefused) {
  // Distance over radius would be stored as a NaN or an infinity.
  auto* arc = new CArcCurve(CPoint3d(1, 1, 0), CVector3d(0, 0, 0), CVector3d(0, 0, 1), 0, 3);
  auto* edge = new CEdge(new CVertex(CPoint3d(1, 1, 0)), new CVertex(CPoint3d(1, 1, 1)), false);
  scene.model->GetRoot()->Add(edge);
  edge->SetCurve(arc);
  arc->SetStartEdge(edge);
  arc->SetEndEdge(edge);
  auto* radial = new CDimensionRadial(edge);
  // A value set beforehand shows whether the refused call wrote anything.
  radial->SetLeaderRatio(1.5);
  const PDDimensionRadialRef ref{static_cast<CEntity*>(radial)};
  // This point is 5 away from the centre (1, 1, 0), so the ratio would be 5 / 0. Its direction is
  // not along x, so an angle written before the refusal would show up as nonzero.
  const PDPoint3D point{4, 5, 0};
  EXPECT_EQ(PDDimensionRadialSetLeaderBreakPoint(ref, &point), PD_ERROR_OUT_OF_RANGE);
  EXPECT_EQ(radial->GetLeaderRatio(), 1.5);
  EXPECT_EQ(radial->GetLeaderAngle(), 0.0);
  ReleaseAnnotation(*radial);
}

TEST_F(AnnotationAnchorTest, StoredValuesReadThroughTheInterfaceTables) {
  entity_test::Owned<CDimensionLinear> dimension(new CDimensionLinear);
  // The reference is filled with the CEntity pointer, which is why its ptr can be passed on below
  // in a PDDimensionRef.
  const PDDimensionLinearRef linear{static_cast<CEntity*>(dimension.get())};
  struct Case {
    int32_t stored;
    PDResult alignmentCode;
    int alignment;
    PDResult verticalCode;
    int vertical;
  };
  // Stored and public numbers differ, and each property has its own table. Stored 1 reads as
  // alignment 2 but as vertical alignment 0; stored 2 is a valid alignment yet no vertical one,
  // and stored 3 is the reverse.
  const Case cases[] = {
      {0, PD_ERROR_NONE, 0, PD_ERROR_NONE, 1},
      {1, PD_ERROR_NONE, 2, PD_ERROR_NONE, 0},
      {2, PD_ERROR_NONE, 1, PD_ERROR_OUT_OF_RANGE, -1},
      {3, PD_ERROR_OUT_OF_RANGE, -1, PD_ERROR_NONE, 2},
      {-1, PD_ERROR_OUT_OF_RANGE, -1, PD_ERROR_OUT_OF_RANGE, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    dimension->SetAlignment(c.stored);
    dimension->SetVerticalAlignment(c.stored);
    // Both start at -1, the value the failing cases expect to find afterwards.
    int alignment = -1, vertical = -1;
    EXPECT_EQ(PDDimensionLinearGetAlignment(linear, &alignment), c.alignmentCode);
    EXPECT_EQ(alignment, c.alignment);
    EXPECT_EQ(PDDimensionLinearGetVerticalAlignment(linear, &vertical), c.verticalCode);
    EXPECT_EQ(vertical, c.vertical);
  }
  // A stored arrow type outside the range reads as 8 with the closed arrow written.
  dimension->SetArrowType(7);
  int arrow = -1;
  EXPECT_EQ(PDDimensionGetArrowType(PDDimensionRef{linear.ptr}, &arrow), PD_ERROR_OUT_OF_RANGE);
  // Unlike the alignments, this getter writes a usable value along with its error: the -1 from
  // above has become 3.
  EXPECT_EQ(arrow, 3);
  // A plain dimension is of neither kind.
  entity_test::Owned<CDimension> plain(new CDimension);
  int kind = -1;
  EXPECT_EQ(PDDimensionGetType(PDDimensionRef{static_cast<CEntity*>(plain.get())}, &kind), PD_ERROR_INVALID_ARGUMENT);
  // The output is written here as well, with 0, although the call fails.
  EXPECT_EQ(kind, 0);
}

TEST_F(AnnotationAnchorTest, ABreakPointBeyondTheCircleIsStoredAsItsDistanceBeyondIt) {
  // The radius is 2 around the origin, the value the ratios below are worked out from.
  auto* arc = new CArcCurve(CPoint3d(0, 0, 0), CVector3d(2, 0, 0), CVector3d(0, 0, 1), 0, 3);
  auto* edge = new CEdge(new CVertex(arc->GetArc()->StartPoint()), new CVertex(arc->GetArc()->EndPoint()), false);
  scene.model->GetRoot()->Add(edge);
  edge->SetCurve(arc);
  arc->SetStartEdge(edge);
  arc->SetEndEdge(edge);
  auto* radial = new CDimensionRadial(edge);
  const PDDimensionRadialRef ref{static_cast<CEntity*>(radial)};
  struct Case {
    PDPoint3D point;
    double ratio;
  };
  // Inside the circle the ratio is distance over radius: (1, 0, 0) gives 1 / 2 = 0.5. From the
  // circle outwards it is the negated distance beyond it: (0, 5, 0) gives -(5 - 2) = -3. A point
  // exactly on the circle belongs to the second rule and gives 0, not 1. The last point also lies
  // outside the arc's sweep from 0 to 3 and is still accepted.
  for (const Case& c : {Case{{0, 5, 0}, -3.0}, Case{{1, 0, 0}, 0.5}, Case{{0, -2, 0}, -0.0}}) {
    ASSERT_EQ(PDDimensionRadialSetLeaderBreakPoint(ref, &c.point), PD_ERROR_NONE);
    EXPECT_NEAR(radial->GetLeaderRatio(), c.ratio, 1e-12) << c.point.x << " " << c.point.y;
  }
  ReleaseAnnotation(*radial);
}

TEST_F(AnnotationAnchorTest, PathEditsTakeOperation117OfTheCurrentUndoManager) {
  EnableUndoRecording();
  // The operations are looked for in the undo manager of this model, so it has to be the active
  // one before the first path edit.
  SetActiveModel(scene.model.get());
  CUndoManager& undo = *scene.model->GetUndoManager();
  PDInstancePathRef path{nullptr}, copy{nullptr};
  ASSERT_EQ(PDInstancePathCreate(&path), PD_ERROR_NONE);
  EXPECT_EQ(undo.GetLastOperationId(), 0) << "a new path opens nothing";
  const PDComponentInstanceRef first{static_cast<CEntity*>(scene.first)};
  ASSERT_EQ(PDInstancePathPushInstance(path, first), PD_ERROR_NONE);
  EXPECT_EQ(undo.GetLastOperationId(), 117);
  ASSERT_EQ(PDInstancePathSetLeaf(path, PDEntityRef{static_cast<CEntity*>(scene.left)}), PD_ERROR_NONE);
  ASSERT_EQ(PDInstancePathCreateCopy(&copy, path), PD_ERROR_NONE);
  // Popping the copy must not touch the original, which is still valid below; a face of the
  // definition without its placement would make the path invalid.
  ASSERT_EQ(PDInstancePathPopInstance(copy), PD_ERROR_NONE);
  EXPECT_EQ(undo.GetLastOperationId(), 117);
  bool valid = false;
  ASSERT_EQ(PDInstancePathIsValid(path, &valid), PD_ERROR_NONE);
  EXPECT_TRUE(valid);
  EXPECT_EQ(PDInstancePathRelease(&path), PD_ERROR_NONE);
  EXPECT_EQ(PDInstancePathRelease(&copy), PD_ERROR_NONE);
  // The scene is destroyed before the base fixture's cleanup runs, so the active model is cleared
  // here while the model still exists.
  SetActiveModel(nullptr);
  DisableUndoRecording();
}

TEST_F(AnnotationAnchorTest, ReleasingATextThatAComponentHoldsTakesItOutFirst) {
  auto* text = new CText(kestor_ustring(u"note"), 0.5, 0.5);
  scene.box->Add(text);
  const PDColor red{255, 0, 0, 255};
  PDTextRef ref{static_cast<CEntity*>(text)};
  // Colouring gives the text a material that has a parent of its own, so the release is tried on a
  // text that refers to an entity it does not hold.
  ASSERT_EQ(PDTextSetColor(ref, &red), PD_ERROR_NONE);
  ASSERT_NE(text->GetMaterial(), nullptr);
  EXPECT_NE(text->GetMaterial()->GetParent(), nullptr) << "the model's material of that colour";
  // Counted after the colour is set, so the difference below comes from the release alone.
  const uint64_t held = scene.box->GetEntities().Size();
  ASSERT_EQ(PDTextRelease(&ref), PD_ERROR_NONE);
  EXPECT_EQ(scene.box->GetEntities().Size(), held - 1) << "no freed text left in the definition";
  // The release takes the address of the reference and clears it, so the caller is not left with a
  // pointer to the freed text.
  EXPECT_EQ(ref.ptr, nullptr);
}

}  // namespace annotation_anchor_test
