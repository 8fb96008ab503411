// Dimensions through the opened library on model files written by this program's copy of the
// layers: the model's dimension style, linear dimensions whose ends reach faces through instance
// paths, and radial dimensions on a circle.
#include "ModelFileSupport.h"

#include "ArcCurve.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "Edge.h"
#include "Face.h"
#include "PIDManager.h"
#include "PlandrixModel.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <cmath>
#include <string>

namespace dimension_model_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CVector3d;
using kestor::utils::kestor_ustring;
using model_file_support::ModelFunctions;
using model_file_support::PidPaths;
using model_file_support::TempFolder;
using namespace value_tables;

using model_file_support::U;
using model_file_support::Pid;

// Persistent ids as text, taken while the model is being built, so they stay usable after that
// model is released. The left and right ids belong to the faces of the shared definition, so one
// of them names a place in the root only together with an instance id in front of it.
struct Ids {
  std::string first, second, left, right, circle, edge;
};

// "Box" holds two unit squares, at x 0 and x 3, and is placed at (10, 0, 0) and at (0, 20, 0).
// The root holds a circle of radius 2 about the origin, made of four edges of one arc curve.
Ids Fill(CPlandrixModel& model) {
  UndoRecordingSuspendScope quiet;
  CComponent& root = *model.GetRoot();
  CComponentDefinition* box = model.CreateDefinition(U("Box"), CComponentDefinitionBase::kPlainComponent);
  CFace* faces[2] = {};
  for (int i = 0; i < 2; ++i) {
    // The first square spans x 0 to 1 and the second x 3 to 4, so their centres are (0.5, 0.5, 0)
    // and (3.5, 0.5, 0), the points the linear tests measure between.
    const double x = 3.0 * i;
    std::vector<CVertex*> corners{new CVertex(CPoint3d(x, 0, 0)), new CVertex(CPoint3d(x + 1, 0, 0)),
                                  new CVertex(CPoint3d(x + 1, 1, 0)), new CVertex(CPoint3d(x, 1, 0))};
    std::vector<CEdge*> edges;
    // Neighbouring edges share a vertex, and the modulo closes the loop: for k = 3 the edge runs
    // from corner 3 back to corner 0.
    for (size_t k = 0; k < corners.size(); ++k) edges.push_back(new CEdge(corners[k], corners[(k + 1) % 4], false));
    faces[i] = new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0));
    for (CEdge* edge : edges) box->Add(edge);
    box->Add(faces[i]);
  }
  // Both instances come from the same definition, so a face has one persistent id however often it
  // is placed; only the instance part of a path tells the placements apart.
  CComponentInstance* first = box->CreateInstance();
  first->SetTransform(CTransformation3d::Translation(CVector3d(10, 0, 0)));
  root.Add(first);
  CComponentInstance* second = box->CreateInstance();
  second->SetTransform(CTransformation3d::Translation(CVector3d(0, 20, 0)));
  root.Add(second);

  // The x axis vector carries the radius through its length of 2, and the angles 0 to 2π close the
  // arc into a full circle, which the diameter check in the radial test relies on.
  auto* arc = new CArcCurve(CPoint3d(0, 0, 0), CVector3d(2, 0, 0), CVector3d(0, 0, 1), 0.0, 2 * M_PI);
  std::vector<CVertex*> quarters;
  // The quarter points are (2, 0, 0), (0, 2, 0), (-2, 0, 0) and (0, -2, 0), taken from the arc
  // itself so that the edges end on it.
  for (int k = 0; k < 4; ++k) quarters.push_back(new CVertex(arc->GetArc()->PointAt(k * M_PI / 2)));
  std::vector<CEdge*> ring;
  for (int k = 0; k < 4; ++k) ring.push_back(new CEdge(quarters[k], quarters[(k + 1) % 4], false));
  for (CEdge* edge : ring) {
    edge->SetCurve(arc);
    root.Add(edge);
  }
  arc->SetStartEdge(ring.front());
  arc->SetEndEdge(ring.back());
  // The root is given the edges, not the arc, so the arc may have no id yet. It needs one before
  // saving, because the test later finds it by that id in the loaded file.
  if (arc->GetPersistentId() == 0) arc->SetPersistentId(model.GetPIDManager()->TakeNextId());
  // The values are matched to the fields of Ids by position, so a change in the order there must
  // be repeated here.
  return {Pid(first), Pid(second), Pid(faces[0]), Pid(faces[1]), Pid(arc), Pid(ring.front())};
}

// The decltype takes each pointer's type from the library header's declaration, so a changed
// signature reaches the calls in the tests at compile time. The members are initialised with the
// fixture, which googletest constructs anew for each test.
struct Functions : ModelFunctions {
  decltype(&PDStringCreateFromUTF8) stringFrom = PD_VALUE_FUNCTION(PDStringCreateFromUTF8);
  decltype(&PDStringRelease) stringRelease = PD_VALUE_FUNCTION(PDStringRelease);
  decltype(&PDModelGetInstancePathByPid) byPid = PD_VALUE_FUNCTION(PDModelGetInstancePathByPid);
  decltype(&PDModelGetDimensionStyle) dimensionStyle = PD_VALUE_FUNCTION(PDModelGetDimensionStyle);
  decltype(&PDInstancePathCreate) pathCreate = PD_VALUE_FUNCTION(PDInstancePathCreate);
  decltype(&PDInstancePathRelease) pathRelease = PD_VALUE_FUNCTION(PDInstancePathRelease);
  decltype(&PDInstancePathGetPersistentID) pid = PD_VALUE_FUNCTION(PDInstancePathGetPersistentID);
  decltype(&PDInstancePathGetPathDepth) pathDepth = PD_VALUE_FUNCTION(PDInstancePathGetPathDepth);
  decltype(&PDStringCreate) stringCreate = PD_VALUE_FUNCTION(PDStringCreate);
  decltype(&PDDimensionLinearCreate) linearCreate = PD_VALUE_FUNCTION(PDDimensionLinearCreate);
  decltype(&PDDimensionLinearRelease) linearRelease = PD_VALUE_FUNCTION(PDDimensionLinearRelease);
  decltype(&PDDimensionLinearGetStartPoint) startPoint = PD_VALUE_FUNCTION(PDDimensionLinearGetStartPoint);
  decltype(&PDDimensionLinearGetEndPoint) endPoint = PD_VALUE_FUNCTION(PDDimensionLinearGetEndPoint);
  decltype(&PDDimensionLinearToDimension) linearToDimension = PD_VALUE_FUNCTION(PDDimensionLinearToDimension);
  decltype(&PDDimensionGetFont) dimensionFont = PD_VALUE_FUNCTION(PDDimensionGetFont);
  decltype(&PDDimensionStyleGetFont) styleFont = PD_VALUE_FUNCTION(PDDimensionStyleGetFont);
  decltype(&PDDimensionRadialCreate) radialCreate = PD_VALUE_FUNCTION(PDDimensionRadialCreate);
  decltype(&PDDimensionRadialRelease) radialRelease = PD_VALUE_FUNCTION(PDDimensionRadialRelease);
  decltype(&PDDimensionRadialGetDiameter) diameter = PD_VALUE_FUNCTION(PDDimensionRadialGetDiameter);
  decltype(&PDDimensionRadialGetLeaderPoints) leaderPoints = PD_VALUE_FUNCTION(PDDimensionRadialGetLeaderPoints);
  decltype(&PDDimensionRadialGetLeaderBreakPoint) breakPoint = PD_VALUE_FUNCTION(PDDimensionRadialGetLeaderBreakPoint);
  decltype(&PDDimensionRadialSetLeaderBreakPoint) setBreakPoint = PD_VALUE_FUNCTION(PDDimensionRadialSetLeaderBreakPoint);
  decltype(&PDDimensionRadialGetCurveInstancePath) curvePath = PD_VALUE_FUNCTION(PDDimensionRadialGetCurveInstancePath);
};

class DimensionModelTest : public LibrarySuite {
 protected:
  // Writes two files with the same content and opens both through the library, so that a test can
  // mix paths of two separate models. A failed assertion here keeps the test body from running,
  // but TearDown still runs.
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      const std::string source = folder / ("box" + std::to_string(i) + ".plm");
      {
        // The scope covers building, saving and releasing the model, and ends before the library
        // opens the file.
        UndoRecordingSuspendScope quiet;
        auto* built = new CPlandrixModel(false);
        ids[i] = Fill(*built);
        ASSERT_TRUE(built->SaveToPath(U(source.c_str())));
        built->Release();
      }
      ASSERT_EQ(api.fromFile(&models[i], source.c_str()), kOk);
    }
  }
  void TearDown() override {
    for (PDModelRef& model : models) api.release(&model);
  }
  // The text lists persistent ids from the outermost instance down to the leaf, joined by dots; an
  // entity directly in the root is its id alone.
  PDInstancePathRef PathOf(int model, const std::string& text) { return paths.Of(models[model], text); }
  static std::string PidText(PDInstancePathRef path) { return PidPaths::Text(path); }

  Functions api;
  TempFolder folder;
  Ids ids[2];
  PDModelRef models[2] = {{nullptr}, {nullptr}};
  PidPaths paths;
};

TEST_F(DimensionModelTest, EndsOnFacesOfOnePlacementPutTheDimensionInItsDefinition) {
  const Ids& id = ids[0];
  // Both points are in the coordinates of the box definition, not of the root.
  const PDPoint3D start{0.5, 0.5, 0}, end{3.5, 0.5, 0};
  PDDimensionLinearRef dimension{nullptr};
  ASSERT_EQ(api.linearCreate(&dimension, &start, PathOf(0, id.first + "." + id.left), &end,
                             PathOf(0, id.first + "." + id.right)),
            kOk);
  // Local to the definition: read back through its first placement.
  PDPoint3D point = Pattern<PDPoint3D>();
  PDInstancePathRef read{nullptr};
  ASSERT_EQ(api.startPoint(dimension, &point, &read), kOk);
  ASSERT_NE(read.ptr, nullptr) << "a null path reference is filled";
  paths.Keep(read);
  EXPECT_EQ(PidText(read), id.first + "." + id.left);
  // Through the first placement the point would be (10.5, 0.5, 0) in the root; reading (0.5, 0.5,
  // 0) shows that the dimension lives in the definition's space.
  EXPECT_TRUE(Matches(point, start, 1e-9)) << Describe(point);
  // The reference is no longer null here, and it was already handed over for keeping after the
  // first read.
  ASSERT_EQ(api.endPoint(dimension, &point, &read), kOk);
  EXPECT_EQ(PidText(read), id.first + "." + id.right);
  // In a model, the style's font stands in for a font of its own: the same reference.
  PDDimensionStyleRef style{nullptr};
  ASSERT_EQ(api.dimensionStyle(models[0], &style), kOk);
  PDFontRef own{nullptr}, styles{nullptr};
  ASSERT_EQ(api.dimensionFont(api.linearToDimension(dimension), &own), kOk);
  ASSERT_EQ(api.styleFont(style, &styles), kOk);
  // Without this check two null fonts would pass the comparison that follows.
  EXPECT_NE(own.ptr, nullptr);
  EXPECT_EQ(own.ptr, styles.ptr);
  ASSERT_EQ(api.linearRelease(&dimension), kOk);
  EXPECT_EQ(dimension.ptr, nullptr);
}

TEST_F(DimensionModelTest, EndsThroughTwoPlacementsStayInTheRootAndAnotherModelIsRefused) {
  const Ids& id = ids[0];
  // One local point serves both ends, as each path leads to the same face: through the first
  // placement it lies at (10.5, 0.5, 0) in the root, through the second at (0.5, 20.5, 0).
  const PDPoint3D at{0.5, 0.5, 0};
  PDDimensionLinearRef dimension{nullptr};
  ASSERT_EQ(api.linearCreate(&dimension, &at, PathOf(0, id.first + "." + id.left), &at,
                             PathOf(0, id.second + "." + id.left)),
            kOk);
  PDPoint3D point = Pattern<PDPoint3D>();
  PDInstancePathRef read{nullptr};
  ASSERT_EQ(api.endPoint(dimension, &point, &read), kOk);
  paths.Keep(read);
  EXPECT_EQ(PidText(read), id.second + "." + id.left);
  EXPECT_TRUE(Matches(point, PDPoint3D{0.5, 20.5, 0}, 1e-9)) << Describe(point);
  ASSERT_EQ(api.linearRelease(&dimension), kOk);
  // The end in the other model: 17, and no dimension.
  PDDimensionLinearRef refused{nullptr};
  // Each path uses the ids of its own model, so the two ends differ in the model they belong to
  // and not in how well they are formed.
  EXPECT_EQ(api.linearCreate(&refused, &at, PathOf(0, id.first + "." + id.left), &at,
                             PathOf(1, ids[1].first + "." + ids[1].left)),
            PD_ERROR_UNSUPPORTED);
  EXPECT_EQ(refused.ptr, nullptr);
}

TEST_F(DimensionModelTest, ARadialDimensionOnAFullCircleShowsTheDiameterAndMovesItsLeader) {
  const Ids& id = ids[0];
  PDDimensionRadialRef dimension{nullptr};
  // The edge lies on the arc curve, but the leaf of the path decides: it has to be the curve
  // itself.
  EXPECT_EQ(api.radialCreate(&dimension, PathOf(0, id.edge)), PD_ERROR_GENERIC) << "an edge is no arc";
  EXPECT_EQ(dimension.ptr, nullptr);
  const PDInstancePathRef toArc = PathOf(0, id.circle);
  ASSERT_EQ(api.radialCreate(&dimension, toArc), kOk);
  // The flag is compared as a raw byte, so the result has to be exactly the byte for true.
  Flag diameter = Pattern<Flag>();
  ASSERT_EQ(api.diameter(dimension, AsBool(&diameter)), kOk);
  EXPECT_EQ(diameter.byte, kTrue.byte);
  PDPoint3D points[3];
  ASSERT_EQ(api.leaderPoints(dimension, points), kOk);
  // The circle is centred on the origin, so a point's length is also its distance from the centre.
  const auto length = [](const PDPoint3D& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); };
  EXPECT_NEAR(length(points[0]), 3.0, 1e-9) << "1.5 radii from the centre";
  EXPECT_NEAR(length(points[1]), 2.0, 1e-9);
  // The second and third points are the two ends of a diameter, so each is the negative of the
  // other.
  EXPECT_TRUE(Matches(points[2], PDPoint3D{-points[1].x, -points[1].y, -points[1].z}, 1e-9));
  // This is the z part of the cross product, which is zero when both points lie on one line
  // through the centre.
  EXPECT_NEAR(points[0].x * points[1].y - points[0].y * points[1].x, 0.0, 1e-9) << "along one direction";
  // A break point beyond the circle is stored as its distance beyond it, and reads back.
  const PDPoint3D beyond{0, 5, 0};
  // With radius 2 the point (0, 5, 0) lies 3 beyond the circle, and reading back gives 2 + 3 = 5
  // along the same direction.
  ASSERT_EQ(api.setBreakPoint(dimension, &beyond), kOk);
  PDPoint3D back = Pattern<PDPoint3D>();
  ASSERT_EQ(api.breakPoint(dimension, &back), kOk);
  EXPECT_TRUE(Matches(back, beyond, 1e-9)) << Describe(back);
  PDInstancePathRef curve{nullptr};
  ASSERT_EQ(api.curvePath(dimension, &curve), kOk);
  paths.Keep(curve);
  // Starts at a value other than the expected 0, so the call has to write the result for the check
  // to pass.
  size_t depth = 9;
  ASSERT_EQ(api.pathDepth(curve, &depth), kOk);
  EXPECT_EQ(depth, 0u) << "in the root: the arc alone";
  EXPECT_EQ(PidText(curve), id.circle);
  ASSERT_EQ(api.radialRelease(&dimension), kOk);
}

}  // namespace dimension_model_test
