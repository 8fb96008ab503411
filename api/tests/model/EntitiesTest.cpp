// The entities container of the opened library over a model built through the layers of this
// program and loaded from its file: listings and counts by kind, entity lists and their
// iterators, erase, transform and clear, and the batch and placement adds of free inputs made
// through the library with the adoption of their materials, layers and definitions.
#include "ModelFileSupport.h"

#include "ArcCurve.h"
#include "Component.h"
#include "ComponentDefinition.h"
#include "ComponentInstance.h"
#include "ConstructionGeometry.h"
#include "Curve.h"
#include "Edge.h"
#include "Face.h"
#include "PlandrixModel.h"
#include "Polyline3d.h"
#include "SectionPlane.h"
#include "Text.h"
#include "UndoManager.h"
#include "UndoRecording.h"
#include "Vertex.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace entities_test {

using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using model_file_support::TempFolder;
using value_tables::kOk;

kestor::utils::kestor_ustring Text(const char* text) { return kestor::utils::kestor_ustring::FromUtf8(text); }

// The two vertices are made new on every call, so an edge added this way shares no vertex object
// with its neighbours, even where their positions coincide.
CEdge* AddEdge(CComponent& holder, const CPoint3d& from, const CPoint3d& to) {
  auto* edge = new CEdge(new CVertex(from), new CVertex(to), false);
  holder.Add(edge);
  return edge;
}

// Loose edges from x0 along the points, one curve.
void AddCurve(CComponent& holder, CCurve* curve, const std::vector<CPoint3d>& points) {
  // One vertex per point, so consecutive edges meet in the same vertex object: n points give n
  // vertices and n - 1 edges, and three points give two edges joined at the middle one.
  std::vector<CVertex*> vertices;
  for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
  std::vector<CEdge*> edges;
  for (size_t i = 0; i + 1 < vertices.size(); ++i) {
    // The false is the same third argument that every edge of these helpers gets; the curve is
    // then attached while the edge is still outside the holder.
    edges.push_back(new CEdge(vertices[i], vertices[i + 1], false));
    edges.back()->SetCurve(curve);
    holder.Add(edges.back());
  }
  // The curve learns its two ends last, once the whole chain exists. front() and back() need at
  // least one edge, so the caller must pass two points or more.
  curve->SetStartEdge(edges.front());
  curve->SetEndEdge(edges.back());
}

// The root: two unit squares sharing a soft edge (2 faces, 7 edges), one standalone edge, a
// curve and an arc curve of two loose edges each, a guide line and point, an instance, a group,
// an image, a 3D polyline, a section plane and a text.
void Fill(CPlandrixModel& model) {
  // Held to the end of the function, so the whole construction runs with undo recording suspended.
  UndoRecordingSuspendScope quiet;
  CComponent& root = *model.GetRoot();
  // Corners 0 to 3 are the left unit square going round from the origin; 4 and 5 carry it on to x
  // = 2. Corners 1 and 2 belong to both squares and are the ends of the shared edge.
  CVertex* c[6] = {new CVertex(CPoint3d(0, 0, 0)), new CVertex(CPoint3d(1, 0, 0)), new CVertex(CPoint3d(1, 1, 0)),
                   new CVertex(CPoint3d(0, 1, 0)), new CVertex(CPoint3d(2, 0, 0)), new CVertex(CPoint3d(2, 1, 0))};
  // Takes indices into c, so edges that name the same corner share its vertex. That connects the
  // two squares, which AddEdge with its fresh vertices could not do.
  const auto edge = [&](int a, int b) {
    auto* e = new CEdge(c[a], c[b], false);
    root.Add(e);
    return e;
  };
  // Made once, before the two loops that both use it: 1 shared edge plus 3 more on either side
  // give the 7 edges. It is soft because the erase test needs an edge that goes away with its
  // faces.
  CEdge* shared = edge(1, 2);
  shared->SetSoft(true);
  // The loop runs 0-1, 1-2, 2-3, 3-0. Braced initialisers are evaluated in order, so the edges
  // also enter the root in this sequence.
  CEdge* left[4] = {edge(0, 1), shared, edge(2, 3), edge(3, 0)};
  // The loop runs 1-4, 4-5, 5-2 and closes over the shared edge from 2 back to 1, against the
  // direction that edge was made in.
  CEdge* right[4] = {edge(1, 4), edge(4, 5), edge(5, 2), shared};
  // Both faces get the plane z = 0 with its normal along +z, which matches corners that all lie at
  // z = 0.
  root.Add(new CFace(4, left, CPlane3d(0, 0, 1, 0)));
  root.Add(new CFace(4, right, CPlane3d(0, 0, 1, 0)));
  // The one edge that belongs to neither a face nor a curve. Its start at (0, 5, 0) is the
  // position the transform tests count from.
  AddEdge(root, CPoint3d(0, 5, 0), CPoint3d(1, 5, 0));
  // The last point lies at y = 6.5 instead of 6, so the two segments are not in one straight line.
  AddCurve(root, new CCurve, {CPoint3d(0, 6, 0), CPoint3d(1, 6, 0), CPoint3d(2, 6.5, 0)});
  // A quarter turn of radius 1 about (0, 10, 0). The points below are its positions at 0, 45 and
  // 90 degrees, for example (cos 45, 10 + sin 45) = (0.7071, 10.7071), so the two edges lie on the
  // arc they are attached to. The end at y = 11 is what the bounds test expects the box to reach.
  auto* arc = new CArcCurve(CPoint3d(0, 10, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, 3.14159265358979 / 2);
  AddCurve(root, arc, {CPoint3d(1, 10, 0), CPoint3d(0.70710678118654757, 10.707106781186548, 0), CPoint3d(0, 11, 0)});
  root.Add(new CConstructionLine(CPoint3d(0, -1, 0), CPoint3d(1, -1, 0)));
  root.Add(new CConstructionPoint(CPoint3d(3, 3, 3)));
  // The three definition names matter to the placement test, which adds "door" and a group against
  // them and expects a new name. The single edge in a definition belongs to that definition and is
  // not counted among the root's 12 edges.
  CComponentDefinition* door = model.CreateDefinition(Text("Door"), CComponentDefinitionBase::kPlainComponent);
  AddEdge(*door, CPoint3d(0, 0, 0), CPoint3d(0, 0, 2));
  CComponentDefinition* group = model.CreateDefinition(Text("Group"), CComponentDefinitionBase::kGroupDefinition);
  AddEdge(*group, CPoint3d(0, 0, 0), CPoint3d(0, 0, 3));
  CComponentDefinition* image = model.CreateDefinition(Text("Photo"), CComponentDefinitionBase::kImageDefinition);
  AddEdge(*image, CPoint3d(0, 0, 0), CPoint3d(1, 0, 0));
  // One placement of each definition, which the listings then tell apart as an instance, a group
  // and an image.
  for (CComponentDefinition* placed : {door, group, image}) root.Add(placed->CreateInstance());
  auto* polyline = new CPolyline3d;
  polyline->AddPoint(CPoint3d(0, 0, 5));
  polyline->AddPoint(CPoint3d(1, 0, 5));
  root.Add(polyline);
  root.Add(new CSectionPlane);
  root.Add(new CText);
}

// Declares a member called name_ that holds the library's function of that name. decltype does not
// evaluate its operand, so the header supplies just the pointer type, and the value comes from
// PD_VALUE_FUNCTION. A signature that changes in the header is therefore followed here without an
// edit.
#define PD_ENTITIES_FN(name) decltype(&name) name##_ = PD_VALUE_FUNCTION(name)

// The library functions as typed pointers, fetched by the default member initialisers when the
// fixture is constructed, before SetUp runs. Functions used throughout have short names; those
// declared through the macro keep the library's name with an underscore behind it.
struct Functions {
  decltype(&PDModelGetEntities) modelEntities = PD_VALUE_FUNCTION(PDModelGetEntities);
  decltype(&PDEntitiesGetNumFaces) numFaces = PD_VALUE_FUNCTION(PDEntitiesGetNumFaces);
  decltype(&PDEntitiesGetFaces) faces = PD_VALUE_FUNCTION(PDEntitiesGetFaces);
  decltype(&PDEntitiesGetNumEdges) numEdges = PD_VALUE_FUNCTION(PDEntitiesGetNumEdges);
  decltype(&PDEntitiesGetEdges) edges = PD_VALUE_FUNCTION(PDEntitiesGetEdges);
  decltype(&PDEntitiesEntityListFill) fill = PD_VALUE_FUNCTION(PDEntitiesEntityListFill);
  decltype(&PDEntitiesErase) erase = PD_VALUE_FUNCTION(PDEntitiesErase);
  decltype(&PDEntitiesTransform) transform = PD_VALUE_FUNCTION(PDEntitiesTransform);
  decltype(&PDEntitiesTransformMultiple) transformEach = PD_VALUE_FUNCTION(PDEntitiesTransformMultiple);
  decltype(&PDEntitiesClear) clear = PD_VALUE_FUNCTION(PDEntitiesClear);
  decltype(&PDEntityListCreate) listCreate = PD_VALUE_FUNCTION(PDEntityListCreate);
  decltype(&PDEntityListRelease) listRelease = PD_VALUE_FUNCTION(PDEntityListRelease);
  decltype(&PDEntityListSize) listSize = PD_VALUE_FUNCTION(PDEntityListSize);
  decltype(&PDEntityListBegin) begin = PD_VALUE_FUNCTION(PDEntityListBegin);
  decltype(&PDEntityListIteratorCreate) iteratorCreate = PD_VALUE_FUNCTION(PDEntityListIteratorCreate);
  decltype(&PDEntityListIteratorRelease) iteratorRelease = PD_VALUE_FUNCTION(PDEntityListIteratorRelease);
  decltype(&PDEntityListIteratorGetEntity) current = PD_VALUE_FUNCTION(PDEntityListIteratorGetEntity);
  decltype(&PDEntityListIteratorIsInRange) inRange = PD_VALUE_FUNCTION(PDEntityListIteratorIsInRange);
  decltype(&PDEntityListIteratorNext) next = PD_VALUE_FUNCTION(PDEntityListIteratorNext);
  decltype(&PDEntityGetID) id = PD_VALUE_FUNCTION(PDEntityGetID);
  decltype(&PDEntityGetPersistentID) pid = PD_VALUE_FUNCTION(PDEntityGetPersistentID);
  decltype(&PDEntityGetModel) owner = PD_VALUE_FUNCTION(PDEntityGetModel);
  decltype(&PDEntityGetParentEntities) parent = PD_VALUE_FUNCTION(PDEntityGetParentEntities);
  decltype(&PDEntityGetNumAttributeDictionaries) numDictionaries = PD_VALUE_FUNCTION(PDEntityGetNumAttributeDictionaries);
  decltype(&PDEntityGetAttributeDictionaries) dictionaries = PD_VALUE_FUNCTION(PDEntityGetAttributeDictionaries);
  decltype(&PDEntityGetAttributeDictionary) dictionary = PD_VALUE_FUNCTION(PDEntityGetAttributeDictionary);
  decltype(&PDEntityAddAttributeDictionary) addDictionary = PD_VALUE_FUNCTION(PDEntityAddAttributeDictionary);
  decltype(&PDAttributeDictionaryCreate) createDictionary = PD_VALUE_FUNCTION(PDAttributeDictionaryCreate);
  decltype(&PDAttributeDictionaryRelease) releaseDictionary = PD_VALUE_FUNCTION(PDAttributeDictionaryRelease);
  decltype(&PDEntitiesGetBoundingBox) box = PD_VALUE_FUNCTION(PDEntitiesGetBoundingBox);
  decltype(&PDEntitiesGetBoundingBoxLLA) boxLla = PD_VALUE_FUNCTION(PDEntitiesGetBoundingBoxLLA);
  decltype(&PDEntitiesHasSectionCuts) sectionCuts = PD_VALUE_FUNCTION(PDEntitiesHasSectionCuts);
  decltype(&PDEntitiesIsRecursivelyEmpty) recursivelyEmpty = PD_VALUE_FUNCTION(PDEntitiesIsRecursivelyEmpty);
  decltype(&PDGuidePointCreate) createPoint = PD_VALUE_FUNCTION(PDGuidePointCreate);
  decltype(&PDGuidePointRelease) releasePoint = PD_VALUE_FUNCTION(PDGuidePointRelease);
  decltype(&PDEntitiesAddGuidePoints) addPoints = PD_VALUE_FUNCTION(PDEntitiesAddGuidePoints);
  decltype(&PDEntitiesAddFaces) addFaces = PD_VALUE_FUNCTION(PDEntitiesAddFaces);
  decltype(&PDEntitiesGetNumGuidePoints) numPoints = PD_VALUE_FUNCTION(PDEntitiesGetNumGuidePoints);
  decltype(&PDEntitiesAddInstance) addInstance = PD_VALUE_FUNCTION(PDEntitiesAddInstance);
  decltype(&PDEntitiesAddGroup) addGroup = PD_VALUE_FUNCTION(PDEntitiesAddGroup);
  decltype(&PDEntitiesAddImage) addImage = PD_VALUE_FUNCTION(PDEntitiesAddImage);
  decltype(&PDEntitiesGetInstances) instances = PD_VALUE_FUNCTION(PDEntitiesGetInstances);
  decltype(&PDEntitiesGetGroups) groups = PD_VALUE_FUNCTION(PDEntitiesGetGroups);
  decltype(&PDEntitiesGetImages) images = PD_VALUE_FUNCTION(PDEntitiesGetImages);
  decltype(&PDEntitiesGetNumInstances) numInstances = PD_VALUE_FUNCTION(PDEntitiesGetNumInstances);
  decltype(&PDModelGetNumComponentDefinitions) numDefinitions = PD_VALUE_FUNCTION(PDModelGetNumComponentDefinitions);
  model_file_support::ModelFunctions model;
  // The free inputs the adds take, made through the library, and what the adds change.
  PD_ENTITIES_FN(PDEdgeCreate);
  PD_ENTITIES_FN(PDFaceCreate);
  PD_ENTITIES_FN(PDFaceCreateSimple);
  PD_ENTITIES_FN(PDFaceSetBackMaterial);
  PD_ENTITIES_FN(PDLoopInputCreate);
  PD_ENTITIES_FN(PDLoopInputAddVertexIndex);
  PD_ENTITIES_FN(PDLoopInputAddCurve);
  PD_ENTITIES_FN(PDLoopInputEdgeSetMaterial);
  PD_ENTITIES_FN(PDLoopInputEdgeSetLayer);
  PD_ENTITIES_FN(PDCurveCreateWithEdges);
  PD_ENTITIES_FN(PDCurveGetEdges);
  PD_ENTITIES_FN(PDCurveRelease);
  PD_ENTITIES_FN(PDEntitiesGetNumCurves);
  PD_ENTITIES_FN(PDArcCurveCreate);
  PD_ENTITIES_FN(PDArcCurveToCurve);
  PD_ENTITIES_FN(PDGuideLineCreateFinite);
  PD_ENTITIES_FN(PDSectionPlaneCreate);
  PD_ENTITIES_FN(PDTextCreate);
  PD_ENTITIES_FN(PDEntitiesAddEdges);
  PD_ENTITIES_FN(PDEntitiesAddGuideLines);
  PD_ENTITIES_FN(PDEntitiesAddSectionPlanes);
  PD_ENTITIES_FN(PDEntitiesAddTexts);
  PD_ENTITIES_FN(PDEntitiesAddCurves);
  PD_ENTITIES_FN(PDEntitiesAddArcCurves);
  PD_ENTITIES_FN(PDMaterialCreate);
  PD_ENTITIES_FN(PDMaterialSetName);
  PD_ENTITIES_FN(PDMaterialGetName);
  PD_ENTITIES_FN(PDMaterialToEntity);
  PD_ENTITIES_FN(PDLayerCreate);
  PD_ENTITIES_FN(PDLayerRelease);
  PD_ENTITIES_FN(PDLayerToEntity);
  PD_ENTITIES_FN(PDDrawingElementSetMaterial);
  PD_ENTITIES_FN(PDDrawingElementGetMaterial);
  PD_ENTITIES_FN(PDDrawingElementSetLayer);
  PD_ENTITIES_FN(PDDrawingElementGetLayer);
  PD_ENTITIES_FN(PDModelAddMaterials);
  PD_ENTITIES_FN(PDModelAddLayers);
  PD_ENTITIES_FN(PDModelGetNumMaterials);
  PD_ENTITIES_FN(PDModelGetNumAllMaterials);
  PD_ENTITIES_FN(PDModelGetNumLayers);
  PD_ENTITIES_FN(PDModelGetNumGroupDefinitions);
  PD_ENTITIES_FN(PDModelGetNumImageDefinitions);
  PD_ENTITIES_FN(PDModelGetImageDefinitions);
  PD_ENTITIES_FN(PDComponentDefinitionCreate);
  PD_ENTITIES_FN(PDComponentDefinitionCreateInstance);
  PD_ENTITIES_FN(PDComponentDefinitionSetName);
  PD_ENTITIES_FN(PDComponentDefinitionGetName);
  PD_ENTITIES_FN(PDComponentDefinitionGetEntities);
  PD_ENTITIES_FN(PDComponentDefinitionToEntity);
  PD_ENTITIES_FN(PDComponentInstanceGetDefinition);
  PD_ENTITIES_FN(PDGroupCreate);
  PD_ENTITIES_FN(PDGroupGetDefinition);
  PD_ENTITIES_FN(PDGroupGetEntities);
  PD_ENTITIES_FN(PDImageRepCreate);
  PD_ENTITIES_FN(PDImageRepSetData);
  PD_ENTITIES_FN(PDImageRepRelease);
  PD_ENTITIES_FN(PDImageCreateFromImageRep);
  PD_ENTITIES_FN(PDStringCreate);
  PD_ENTITIES_FN(PDStringRelease);
};

// A listing and its count, over opaque references.
struct Kind {
  const char* name;
  std::function<PDResult(PDEntitiesRef, size_t, PDEntityRef*, size_t*)> list;
  std::function<PDResult(PDEntitiesRef, size_t*)> count;
  // How many the full model holds. A change to Fill has to be carried over to these numbers in
  // Kinds and to the type table of the list test.
  size_t filled;
};

// Turns a typed listing into one over PDEntityRef, so that a single loop can drive them all. The
// caller's array is handed on reinterpreted, which relies on a reference being a bare wrapper of
// one pointer. The function pointer is captured by value, so the result may outlive the call.
template <class Ref>
std::function<PDResult(PDEntitiesRef, size_t, PDEntityRef*, size_t*)> Lister(PDResult (*f)(PDEntitiesRef, size_t, Ref[], size_t*)) {
  // Stops the build if a reference type has another size, since the library would then step
  // through the caller's array with the wrong stride.
  static_assert(sizeof(Ref) == sizeof(PDEntityRef));
  return [f](PDEntitiesRef e, size_t len, PDEntityRef* out, size_t* count) {
    return f(e, len, reinterpret_cast<Ref*>(out), count);
  };
}

// Every test starts from two files on disk, one of an empty model and one of the filled model, and
// opens them through the library as often as it needs. Tests change what they loaded and not the
// files, so a second Load of the same path gives a separate model in the initial state.
class EntitiesTest : public value_tables::LibrarySuite {
 protected:
  void SetUp() override {
    for (const bool filled : {false, true}) {
      auto* model = new CPlandrixModel(false);
      if (filled) Fill(*model);
      ASSERT_TRUE(model->SaveToPath(Text((filled ? full : empty).c_str())));
      // Filling suspended recording in its own scope, which has ended by now; this one covers the
      // release of the model after it was saved.
      UndoRecordingSuspendScope quiet;
      model->Release();
    }
  }
  void TearDown() override {
    // Releases what Load collected. A test that releases a model itself must also take it out of
    // the list.
    for (PDModelRef& model : opened) api.model.release(&model);
  }
  // Opens the file as a new model and returns the root's entities. The model goes to the end of
  // opened, so opened.back() is the model of the latest Load; a test that needs an earlier one
  // must copy its reference before loading again. The checks are EXPECT because a fatal assertion
  // cannot be used in a function that returns a value.
  PDEntitiesRef Load(const std::string& path) {
    PDModelRef model{nullptr};
    EXPECT_EQ(api.model.fromFile(&model, path.c_str()), kOk);
    opened.push_back(model);
    PDEntitiesRef entities{nullptr};
    EXPECT_EQ(api.modelEntities(model, &entities), kOk);
    return entities;
  }
  // Lists at most 8 faces and cuts the vector to the number found. The result code is not looked
  // at, because a container without faces answers PD_ERROR_NO_DATA with a count of 0, and that
  // simply becomes an empty vector.
  std::vector<PDEntityRef> Faces(PDEntitiesRef entities) {
    std::vector<PDEntityRef> out(8, PDEntityRef{nullptr});
    size_t count = 0;
    api.faces(entities, out.size(), reinterpret_cast<PDFaceRef*>(out.data()), &count);
    out.resize(count);
    return out;
  }
  // Counts by way of an entity list filled by type, which is a different route from the counting
  // functions that Tally uses.
  size_t Count(PDEntitiesRef entities, PDRefType type) {
    PDEntityListRef list{nullptr};
    EXPECT_EQ(api.listCreate(&list), kOk);
    EXPECT_EQ(api.fill(entities, type, list), kOk);
    size_t size = 0;
    EXPECT_EQ(api.listSize(list, &size), kOk);
    api.listRelease(&list);
    return size;
  }
  // The loose standalone edge, found by its start.
  PDEntityRef StandaloneEdge(PDEntitiesRef entities) {
    // The true restricts the listing to standalone edges, and the array has room for one. The full
    // model has exactly one such edge, the one at y = 5, so the answer is unambiguous there.
    PDEdgeRef edge{nullptr};
    size_t count = 0;
    EXPECT_EQ(api.edges(entities, true, 1, &edge, &count), kOk);
    return PDEntityRef{edge.ptr};
  }
  // Every listing with its count, and what the full model holds of each.
  std::vector<Kind> Kinds() {
    // Edges cannot go through Lister because their functions take an extra flag for standalone
    // edges; lambdas bind it and give two rows, 12 = 7 + 1 + 2 + 2 for all edges and 1 for the
    // standalone one. Those lambdas use the fixture's api, so a Kind must not outlive the fixture.
    // The arc curve is counted among the 2 curves as well as on its own, and dimensions are 0 even
    // in the full model.
    return {
        {"faces", Lister(PD_VALUE_FUNCTION(PDEntitiesGetFaces)), PD_VALUE_FUNCTION(PDEntitiesGetNumFaces), 2},
        {"edges", [&](PDEntitiesRef e, size_t len, PDEntityRef* out, size_t* n) { return api.edges(e, false, len, reinterpret_cast<PDEdgeRef*>(out), n); },
         [&](PDEntitiesRef e, size_t* n) { return api.numEdges(e, false, n); }, 12},
        {"standalone edges", [&](PDEntitiesRef e, size_t len, PDEntityRef* out, size_t* n) { return api.edges(e, true, len, reinterpret_cast<PDEdgeRef*>(out), n); },
         [&](PDEntitiesRef e, size_t* n) { return api.numEdges(e, true, n); }, 1},
        {"curves", Lister(PD_VALUE_FUNCTION(PDEntitiesGetCurves)), PD_VALUE_FUNCTION(PDEntitiesGetNumCurves), 2},
        {"arc curves", Lister(PD_VALUE_FUNCTION(PDEntitiesGetArcCurves)), PD_VALUE_FUNCTION(PDEntitiesGetNumArcCurves), 1},
        {"guide lines", Lister(PD_VALUE_FUNCTION(PDEntitiesGetGuideLines)), PD_VALUE_FUNCTION(PDEntitiesGetNumGuideLines), 1},
        {"guide points", Lister(PD_VALUE_FUNCTION(PDEntitiesGetGuidePoints)), PD_VALUE_FUNCTION(PDEntitiesGetNumGuidePoints), 1},
        {"instances", Lister(PD_VALUE_FUNCTION(PDEntitiesGetInstances)), PD_VALUE_FUNCTION(PDEntitiesGetNumInstances), 1},
        {"groups", Lister(PD_VALUE_FUNCTION(PDEntitiesGetGroups)), PD_VALUE_FUNCTION(PDEntitiesGetNumGroups), 1},
        {"images", Lister(PD_VALUE_FUNCTION(PDEntitiesGetImages)), PD_VALUE_FUNCTION(PDEntitiesGetNumImages), 1},
        {"dimensions", Lister(PD_VALUE_FUNCTION(PDEntitiesGetDimensions)), PD_VALUE_FUNCTION(PDEntitiesGetNumDimensions), 0},
        {"polylines", Lister(PD_VALUE_FUNCTION(PDEntitiesGetPolyline3ds)), PD_VALUE_FUNCTION(PDEntitiesGetNumPolyline3ds), 1},
        {"section planes", Lister(PD_VALUE_FUNCTION(PDEntitiesGetSectionPlanes)), PD_VALUE_FUNCTION(PDEntitiesGetNumSectionPlanes), 1},
        {"texts", Lister(PD_VALUE_FUNCTION(PDEntitiesGetTexts)), PD_VALUE_FUNCTION(PDEntitiesGetNumTexts), 1},
    };
  }
  // The count of every kind.
  std::map<std::string, size_t> Tally(PDEntitiesRef entities) {
    // Comparing two whole tallies also shows a kind that changed when it should not have, which
    // checking a single count would miss.
    std::map<std::string, size_t> tally;
    for (const Kind& kind : Kinds()) {
      size_t count = 0;
      EXPECT_EQ(kind.count(entities, &count), kOk) << kind.name;
      tally[kind.name] = count;
    }
    return tally;
  }
  // A free edge, held by no container yet. It is returned as a PDEntityRef because most callers
  // keep it in a list of entities; the pointer is wrapped again where the library wants a
  // PDEdgeRef.
  PDEntityRef Edge(const PDPoint3D& from, const PDPoint3D& to) {
    PDEdgeRef edge{nullptr};
    EXPECT_EQ(api.PDEdgeCreate_(&edge, &from, &to), kOk);
    return PDEntityRef{edge.ptr};
  }
  // Two free edges along y = at, one curve.
  PDCurveRef Curve(double at) {
    // The first edge ends and the second starts at (1, at, 0), and the second rises to z = 1, so
    // the chain bends. Different values of at keep the curves of one test apart.
    const PDEdgeRef chain[2] = {PDEdgeRef{Edge({0, at, 0}, {1, at, 0}).ptr}, PDEdgeRef{Edge({1, at, 0}, {2, at, 1}).ptr}};
    PDCurveRef curve{nullptr};
    EXPECT_EQ(api.PDCurveCreateWithEdges_(&curve, chain, 2), kOk);
    return curve;
  }
  // A quarter circle of three edges about (0, at, 0).
  PDArcCurveRef Arc(double at) {
    // Start and end lie at distance 1 from the centre, on +x and +y, and the normal along +z gives
    // the turn from one to the other a direction. For at = 40 it runs from (1, 40, 0) to (0, 41,
    // 0).
    const PDPoint3D center{0, at, 0}, start{1, at, 0}, end{0, at + 1, 0};
    const PDVector3D normal{0, 0, 1};
    PDArcCurveRef arc{nullptr};
    EXPECT_EQ(api.PDArcCurveCreate_(&arc, &center, &start, &end, &normal, 3), kOk);
    return arc;
  }
  // A free horizontal unit square at height z, with its corners counterclockwise as seen from
  // above. Callers choose different heights so that the faces do not coincide.
  PDFaceRef Square(double z) {
    const PDPoint3D corners[4] = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
    PDFaceRef face{nullptr};
    EXPECT_EQ(api.PDFaceCreateSimple_(&face, corners, 4), kOk);
    return face;
  }
  // Room for 8 edges is enough for the chains made here, which have 2 or 3. A curve is followed
  // through its edges because those are the drawing elements a container holds.
  std::vector<PDEntityRef> EdgesOf(PDCurveRef curve) {
    std::vector<PDEdgeRef> edges(8, PDEdgeRef{nullptr});
    size_t count = 0;
    EXPECT_EQ(api.PDCurveGetEdges_(curve, edges.size(), edges.data(), &count), kOk);
    std::vector<PDEntityRef> out;
    for (size_t i = 0; i < count; ++i) out.push_back(PDEntityRef{edges[i].ptr});
    return out;
  }
  PDMaterialRef Material(const char* name) {
    PDMaterialRef material{nullptr};
    EXPECT_EQ(api.PDMaterialCreate_(&material), kOk);
    EXPECT_EQ(api.PDMaterialSetName_(material, name), kOk);
    return material;
  }
  PDLayerRef Layer() {
    PDLayerRef layer{nullptr};
    EXPECT_EQ(api.PDLayerCreate_(&layer), kOk);
    return layer;
  }
  // The getter fills a string that has to exist beforehand, and the text is copied out before that
  // string is released.
  std::string NameOf(PDMaterialRef material) {
    PDStringRef text{nullptr};
    EXPECT_EQ(api.PDStringCreate_(&text), kOk);
    EXPECT_EQ(api.PDMaterialGetName_(material, &text), kOk);
    std::string name = value_tables::Utf8Of(text);
    api.PDStringRelease_(&text);
    return name;
  }
  std::string NameOf(PDComponentDefinitionRef definition) {
    PDStringRef text{nullptr};
    EXPECT_EQ(api.PDStringCreate_(&text), kOk);
    EXPECT_EQ(api.PDComponentDefinitionGetName_(definition, &text), kOk);
    std::string name = value_tables::Utf8Of(text);
    api.PDStringRelease_(&text);
    return name;
  }
  // The model an entity belongs to; null for none.
  void* ModelOf(PDEntityRef entity) {
    // A free entity answers PD_ERROR_NO_DATA and leaves the reference null, so both outcomes are
    // accepted and the pointer tells them apart. Any other code fails the check.
    PDModelRef model{nullptr};
    const PDResult code = api.owner(entity, &model);
    EXPECT_TRUE(code == kOk || code == PD_ERROR_NO_DATA) << code;
    return model.ptr;
  }
  // Unlike ModelOf this requires success, so it is meant for elements that are in a container.
  void* ParentOf(PDEntityRef entity) {
    PDEntitiesRef parent{nullptr};
    EXPECT_EQ(api.parent(entity, &parent), kOk);
    return parent.ptr;
  }
  // Takes any of the model's counting functions, so that a count before and a count after an add
  // can be read in one expression.
  size_t ModelCount(PDResult (*count)(PDModelRef, size_t*), PDModelRef model) {
    size_t n = 0;
    EXPECT_EQ(count(model, &n), kOk);
    return n;
  }
  // A free image of a 2 x 2 grey picture.
  PDImageRef Image() {
    // 2 x 2 pixels at 24 bits take 4 * 3 = 12 bytes, the length of the array. The picture is
    // released as soon as the image has been made from it, so the returned image has to stand
    // without it.
    PDImageRepRef rep{nullptr};
    EXPECT_EQ(api.PDImageRepCreate_(&rep), kOk);
    const unsigned char grey[12] = {128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
    EXPECT_EQ(api.PDImageRepSetData_(rep, 2, 2, 24, 0, grey), kOk);
    PDImageRef image{nullptr};
    EXPECT_EQ(api.PDImageCreateFromImageRep_(&image, rep), kOk);
    api.PDImageRepRelease_(&rep);
    return image;
  }
  // Looks behind the opaque reference. The pointer is first taken as the CEntity it stands for and
  // then narrowed to CEdge; going from void* straight to the derived class would skip any
  // adjustment between the two. The cast is unchecked, so the reference must be an edge.
  static CPoint3d Start(PDEntityRef edge) { return static_cast<CEdge*>(static_cast<CEntity*>(edge.ptr))->GetStartVertex()->GetPosition(); }
  // The sixteen values go column by column, so the translation sits in elements 12 to 14 and the
  // rest is the identity.
  static PDTransformation Shift(double x, double y, double z) {
    PDTransformation t{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}};
    return t;
  }

  Functions api;
  // Declared before the two paths, because members are initialised in declaration order and both
  // paths are built from the folder.
  TempFolder folder;
  std::string full = folder / "full.plm";
  std::string empty = folder / "empty.plm";
  // In the order of loading, the latest last.
  std::vector<PDModelRef> opened;
};

TEST_F(EntitiesTest, EachKindIsListedAndCountedByItsOwnFilter) {
  const std::vector<Kind> kinds = Kinds();
  const PDEntitiesRef filled = Load(full);
  const PDEntitiesRef bare = Load(empty);
  // A non-null pointer that no listing could return. A slot that still holds it was not written,
  // which a null could not show, since the library writes nulls too.
  const PDEntityRef marker{&api};
  for (const Kind& kind : kinds) {
    for (const bool full_model : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (full_model ? ", full" : ", empty"));
      const PDEntitiesRef entities = full_model ? filled : bare;
      const size_t expected = full_model ? kind.filled : 0;
      // 77 matches no expected count, so a call that succeeds without writing the count is
      // noticed.
      size_t count = 77;
      EXPECT_EQ(kind.count(entities, &count), kOk);
      EXPECT_EQ(count, expected);
      EXPECT_EQ(kind.count(PDEntitiesRef{nullptr}, &count), PD_ERROR_INVALID_INPUT);
      EXPECT_EQ(kind.count(entities, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);

      // 16 slots are more than the longest listing, the 12 edges, so there are always slots left
      // over to look at.
      std::vector<PDEntityRef> out(16, marker);
      count = 77;
      EXPECT_EQ(kind.list(entities, 0, out.data(), &count), kOk);
      EXPECT_EQ(count, 0u);
      EXPECT_EQ(out[0].ptr, marker.ptr) << "len 0 leaves the array alone";
      // An empty result is reported as PD_ERROR_NO_DATA rather than success, yet the count is
      // still written as 0.
      EXPECT_EQ(kind.list(entities, out.size(), out.data(), &count), expected == 0 ? PD_ERROR_NO_DATA : kOk);
      EXPECT_EQ(count, expected);
      // Slots behind the last entity are set to null: with 2 faces, slots 0 and 1 are filled and 2
      // to 15 are null, none still holding the marker. With a length of 0 the array was left alone
      // instead.
      for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].ptr == nullptr, i >= expected) << i;
      EXPECT_EQ(kind.list(entities, 4, nullptr, &count), PD_ERROR_NULL_POINTER_OUTPUT);
      EXPECT_EQ(kind.list(entities, 4, out.data(), nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
      EXPECT_EQ(kind.list(PDEntitiesRef{nullptr}, 4, out.data(), &count), PD_ERROR_INVALID_INPUT);
      // Applies to the kinds of which the full model has several. With a length of 1 the count is
      // 1 and not the total, and slot 1 keeps its marker because the library must not write past
      // the length it was given.
      if (expected > 1) {
        std::vector<PDEntityRef> one(3, marker);
        EXPECT_EQ(kind.list(entities, 1, one.data(), &count), kOk);
        EXPECT_EQ(count, 1u) << "the walk stops at len";
        EXPECT_EQ(one[1].ptr, marker.ptr);
      }
    }
  }
}

TEST_F(EntitiesTest, AListIsFilledByReferenceTypeAndWalkedOnce) {
  const PDEntitiesRef entities = Load(full);
  // The 22 drawing elements are 2 faces, 12 edges, a guide line, a guide point, the 3 placements,
  // a polyline, a section plane and a text. Curves have a type of their own to be listed by but
  // add nothing to that sum. The text is part of the 22, although asking for the text type yields
  // 0.
  const struct {
    PDRefType type;
    size_t size;
  } types[] = {{PDRefType_Face, 2},         {PDRefType_Edge, 12},          {PDRefType_Curve, 2},
               {PDRefType_ArcCurve, 1},     {PDRefType_ComponentInstance, 1}, {PDRefType_Group, 1},
               {PDRefType_Image, 1},        {PDRefType_Polyline3d, 1},     {PDRefType_GuidePoint, 1},
               {PDRefType_GuideLine, 1},    {PDRefType_SectionPlane, 1},   {PDRefType_DrawingElement, 22},
               {PDRefType_Entity, 22},      {PDRefType_Dimension, 0},      {PDRefType_Text, 0}};
  for (const auto& t : types) EXPECT_EQ(Count(entities, t.type), t.size) << t.type;

  PDEntityListRef list{nullptr};
  ASSERT_EQ(api.listCreate(&list), kOk);
  // Creating writes only into a null reference; one that already holds a list is refused, so the
  // list is not lost.
  EXPECT_EQ(api.listCreate(&list), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(api.fill(entities, PDRefType_Face, PDEntityListRef{nullptr}), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(api.fill(PDEntitiesRef{nullptr}, PDRefType_Face, list), PD_ERROR_INVALID_INPUT);
  PDEntityListIteratorRef iterator{nullptr};
  // Begin positions an iterator that exists already, hence the failure before iteratorCreate has
  // been called.
  EXPECT_EQ(api.begin(list, &iterator), PD_ERROR_INVALID_OUTPUT) << "Begin makes no iterator";
  ASSERT_EQ(api.iteratorCreate(&iterator), kOk);
  // An iterator that has not been set on a list is out of range. Both in and entity start with the
  // opposite of the expected answer, so the checks also prove that they were written, the entity
  // with null.
  bool in = true;
  PDEntityRef entity{&api};
  EXPECT_EQ(api.inRange(iterator, &in), kOk);
  EXPECT_FALSE(in);
  EXPECT_EQ(api.current(iterator, &entity), PD_ERROR_NO_DATA);
  EXPECT_EQ(entity.ptr, nullptr);
  EXPECT_EQ(api.next(iterator), PD_ERROR_OUT_OF_RANGE);

  // The order of the two fills matters: had the second one appended, the walk below would meet the
  // 2 curves first and run over 4 entities.
  ASSERT_EQ(api.fill(entities, PDRefType_Curve, list), kOk);
  ASSERT_EQ(api.fill(entities, PDRefType_Face, list), kOk) << "filled again, not appended";
  const std::vector<PDEntityRef> faces = Faces(entities);
  ASSERT_EQ(api.begin(list, &iterator), kOk);
  // Stepping off the last entity already reports PD_ERROR_OUT_OF_RANGE: with 2 faces the first
  // step is fine and the second is not. A caller that reads this code as a failure of the walk
  // would be mistaken; it is how the walk ends.
  for (size_t i = 0; i < faces.size(); ++i) {
    EXPECT_EQ(api.inRange(iterator, &in), kOk);
    EXPECT_TRUE(in);
    EXPECT_EQ(api.current(iterator, &entity), kOk);
    EXPECT_EQ(entity.ptr, faces[i].ptr) << "in the container's order";
    EXPECT_EQ(api.next(iterator), i + 1 < faces.size() ? kOk : PD_ERROR_OUT_OF_RANGE);
  }
  // Past the end the iterator stays where it is, and asking or stepping again gives the same
  // errors.
  EXPECT_EQ(api.current(iterator, &entity), PD_ERROR_NO_DATA);
  EXPECT_EQ(api.next(iterator), PD_ERROR_OUT_OF_RANGE);
  // The same list and iterator are used once more. The text type yields nothing, so Begin places
  // the iterator straight at the end.
  ASSERT_EQ(api.fill(entities, PDRefType_Text, list), kOk);
  ASSERT_EQ(api.begin(list, &iterator), kOk);
  EXPECT_EQ(api.inRange(iterator, &in), kOk);
  EXPECT_FALSE(in) << "an empty list";

  EXPECT_EQ(api.iteratorRelease(&iterator), kOk);
  // Releasing nulls the caller's reference, so a second release is seen as a null reference. A
  // null pointer to a reference is a different error.
  EXPECT_EQ(api.iteratorRelease(&iterator), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.listRelease(&list), kOk);
  EXPECT_EQ(api.listRelease(&list), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.listRelease(nullptr), PD_ERROR_NULL_POINTER_INPUT);
}

TEST_F(EntitiesTest, EraseTakesTheSharedSoftEdgeAndNullsTheArray) {
  const PDEntitiesRef entities = Load(full);
  const PDEntitiesRef other = Load(full);
  std::vector<PDEntityRef> faces = Faces(entities);
  ASSERT_EQ(faces.size(), 2u);
  // A face of another model: refused before anything goes.
  std::vector<PDEntityRef> mixed{faces[0], Faces(other)[0]};
  EXPECT_EQ(api.erase(entities, mixed.size(), mixed.data()), PD_ERROR_UNSUPPORTED);
  EXPECT_NE(mixed[0].ptr, nullptr);
  EXPECT_EQ(Faces(entities).size(), 2u);
  EXPECT_EQ(api.erase(PDEntitiesRef{nullptr}, 1, faces.data()), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.erase(entities, 1, nullptr), PD_ERROR_NULL_POINTER_INPUT);

  // A null among the entities is skipped and does not fail the batch. After success the caller's
  // array holds nulls throughout, so no reference to an erased entity is left in it.
  faces.push_back(PDEntityRef{nullptr});
  EXPECT_EQ(api.erase(entities, faces.size(), faces.data()), kOk);
  for (const PDEntityRef& face : faces) EXPECT_EQ(face.ptr, nullptr);
  size_t count = 77;
  EXPECT_EQ(api.numFaces(entities, &count), kOk);
  EXPECT_EQ(count, 0u);
  // The soft shared edge went with its faces; the straight halves of the outline joined where it
  // met them.
  EXPECT_EQ(api.numEdges(entities, false, &count), kOk);
  // The outline had 6 edges once the shared one was gone. 0-1 and 1-4 join along y = 0, and 5-2
  // and 2-3 along y = 1, which leaves 4. The standalone edge and the 2 edges of each of the two
  // curves bring the total to 9.
  EXPECT_EQ(count, 4u + 1 + 2 + 2);
}

TEST_F(EntitiesTest, TransformMovesByTheTransformationAtEachEntitysOwnIndex) {
  const PDEntitiesRef entities = Load(full);
  PDEntityRef loose = StandaloneEdge(entities);
  std::vector<PDEntityRef> faces = Faces(entities);
  const PDTransformation up = Shift(0, 0, 1);
  // An array of nulls is treated like a length of 0: with nothing to move the call fails, where
  // erase just skips a null.
  PDEntityRef none[2] = {{nullptr}, {nullptr}};
  EXPECT_EQ(api.transform(entities, 0, &loose, &up), PD_ERROR_GENERIC);
  EXPECT_EQ(api.transform(entities, 2, none, &up), PD_ERROR_GENERIC);
  EXPECT_EQ(api.transform(entities, 1, &loose, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  // Loads a second model, so the face is valid in itself but lies in a container other than the
  // one addressed.
  PDEntityRef foreign = Faces(Load(full))[0];
  EXPECT_EQ(api.transform(entities, 1, &foreign, &up), PD_ERROR_UNSUPPORTED);

  EXPECT_EQ(api.transform(entities, 1, &loose, &up), kOk);
  // The edge started at (0, 5, 0), and the shift by 1 in z gives (0, 5, 1). Its reference stays
  // usable after the move.
  EXPECT_TRUE(Start(loose).IsEqual(CPoint3d(0, 5, 1), 1e-12));

  // A null at index 1 takes its transformation with it.
  PDEntityRef each[3] = {loose, {nullptr}, faces[1]};
  // The pairs are loose with (1, 0, 0), the null with the shift by 100, which is not applied, and
  // faces[1] with the shift by 2. The edge goes from (0, 5, 1) to (1, 5, 1).
  const PDTransformation moves[3] = {Shift(1, 0, 0), Shift(0, 0, 100), Shift(0, 0, 2)};
  EXPECT_EQ(api.transformEach(entities, 3, each, moves), kOk);
  EXPECT_TRUE(Start(loose).IsEqual(CPoint3d(1, 5, 1), 1e-12));
  size_t count = 0;
  EXPECT_EQ(api.numFaces(entities, &count), kOk);
  // The squares share two corners. Lifting the right one by 2 lifts those corners too, so the left
  // one runs from z = 0 at x = 0 to z = 2 at x = 1 and lies in the plane z = 2x. All its corners
  // still fit one plane, so it need not be split and the count stays at 2.
  EXPECT_EQ(count, 2u) << "the left square tilts to stay with the right one";
  for (PDEntityRef face : Faces(entities)) {
    EXPECT_TRUE(static_cast<CFace*>(static_cast<CEntity*>(face.ptr))->AreVerticesOnPlane());
  }
  EXPECT_EQ(api.transformEach(entities, 3, nullptr, moves), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(api.transformEach(entities, 3, each, nullptr), PD_ERROR_NULL_POINTER_INPUT);
}

// Each kind of move, then its undo and its redo: the container's box follows at every step.
TEST_F(EntitiesTest, TheBoxFollowsEveryKindOfMoveAndItsUndo) {
  const PDEntitiesRef entities = Load(full);
  // Undo is reached through the model object behind the reference, cast by way of its
  // CModelContext base. The model must be the one just loaded, hence opened.back().
  CUndoManager& undo = *static_cast<CPlandrixModel*>(static_cast<CModelContext*>(opened.back().ptr))->GetUndoManager();
  decltype(&PDComponentInstanceSetTransform) place = PD_VALUE_FUNCTION(PDComponentInstanceSetTransform);
  PDEntityRef loose = StandaloneEdge(entities);
  PDComponentInstanceRef door{nullptr};
  size_t count = 0;
  ASSERT_EQ(api.instances(entities, 1, &door, &count), kOk);
  // Asks the library anew on every call, so a box that was cached and not refreshed after a move
  // would show up as a wrong bound.
  const auto bounds = [&] {
    PDBoundingBox3D box{};
    EXPECT_EQ(api.box(entities, &box), kOk);
    return box;
  };
  const PDBoundingBox3D before = bounds();
  // The moves below go 100 up, 100 down and 60 down. With everything inside -50 to 50 beforehand,
  // the moved entity is certain to set the new bound by itself, and the expected values can be
  // written as plain numbers.
  ASSERT_LT(before.maximum.z, 50);
  ASSERT_GT(before.minimum.z, -50);
  const PDTransformation up = Shift(0, 0, 100);
  const PDTransformation down = Shift(0, 0, -100);
  const PDTransformation sunk = Shift(0, 0, -60);
  struct MoveCase {
    const char* what;
    std::function<PDResult()> move;
    double minZ;
    double maxZ;
  };
  // The loose edge lies at z = 0, so it ends up at 100 or at -100. The door's content starts at z
  // = 0 and ends at -60 after the third move. The opposite bound is expected to stay, because
  // other entities hold it.
  const MoveCase cases[] = {
      {"transform", [&] { return api.transform(entities, 1, &loose, &up); }, before.minimum.z, 100},
      {"transform each", [&] { return api.transformEach(entities, 1, &loose, &down); }, -100, before.maximum.z},
      {"instance transform", [&] { return place(door, &sunk); }, -60, before.maximum.z},
  };
  // A row relies on the undo that closes the one before it: the second starts with the edge back
  // at z = 0, so it ends at -100 and not at 0.
  for (const MoveCase& row : cases) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(row.move(), kOk);
    EXPECT_DOUBLE_EQ(bounds().minimum.z, row.minZ);
    EXPECT_DOUBLE_EQ(bounds().maximum.z, row.maxZ);
    // A single step has to take back the whole move, so one library call must leave exactly one
    // entry on the undo stack.
    undo.Undo(true);
    EXPECT_DOUBLE_EQ(bounds().minimum.z, before.minimum.z);
    EXPECT_DOUBLE_EQ(bounds().maximum.z, before.maximum.z);
    undo.Redo();
    EXPECT_DOUBLE_EQ(bounds().minimum.z, row.minZ);
    EXPECT_DOUBLE_EQ(bounds().maximum.z, row.maxZ);
    // Takes back the redone move so that the next row starts from the original box.
    undo.Undo(true);
  }
}

TEST_F(EntitiesTest, ClearEmptiesTheContainer) {
  const PDEntitiesRef entities = Load(full);
  EXPECT_EQ(api.clear(PDEntitiesRef{nullptr}), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.clear(entities), kOk);
  // Counting by the general entity type covers the drawing elements of every kind at once.
  EXPECT_EQ(Count(entities, PDRefType_Entity), 0u);
}

TEST_F(EntitiesTest, AnEntityKnowsItsIdsModelContainerAndDictionaries) {
  const PDEntitiesRef entities = Load(full);
  const PDEntityRef face = Faces(entities)[0];
  // Both start values would fail the checks that follow, so an id that was not written cannot
  // pass.
  int32_t id = 0;
  int64_t pid = -1;
  EXPECT_EQ(api.id(face, &id), kOk);
  EXPECT_GT(id, 0);
  EXPECT_EQ(api.pid(face, &pid), kOk);
  EXPECT_GE(pid, 0);
  EXPECT_EQ(api.id(PDEntityRef{nullptr}, &id), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.pid(face, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
  PDModelRef model{nullptr};
  EXPECT_EQ(api.owner(face, &model), kOk);
  EXPECT_EQ(model.ptr, opened.back().ptr);
  PDEntitiesRef container{nullptr};
  EXPECT_EQ(api.parent(face, &container), kOk);
  EXPECT_EQ(container.ptr, entities.ptr);
  // The entities reference points at the root component, which is an entity itself and can be
  // asked for its container under another reference type.
  EXPECT_EQ(api.parent(PDEntityRef{entities.ptr}, &container), PD_ERROR_NO_DATA) << "the root has no container";

  size_t count = 77;
  EXPECT_EQ(api.numDictionaries(face, &count), kOk);
  EXPECT_EQ(count, 0u);
  PDAttributeDictionaryRef made{nullptr};
  PDAttributeDictionaryRef again{nullptr};
  EXPECT_EQ(api.dictionary(face, nullptr, &made), PD_ERROR_NULL_POINTER_INPUT);
  // Asking for a dictionary by name makes it when it is missing. The count was 0 before; after two
  // requests for the same name it is 1, and both references are the same.
  ASSERT_EQ(api.dictionary(face, "Notes", &made), kOk);
  ASSERT_EQ(api.dictionary(face, "Notes", &again), kOk);
  EXPECT_EQ(made.ptr, again.ptr) << "found, not made twice";
  PDAttributeDictionaryRef listed[3] = {{nullptr}, {nullptr}, {nullptr}};
  EXPECT_EQ(api.dictionaries(face, 3, listed, &count), kOk);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(listed[0].ptr, made.ptr);

  PDAttributeDictionaryRef twin{nullptr};
  PDAttributeDictionaryRef unnamed{nullptr};
  PDAttributeDictionaryRef other{nullptr};
  // These three belong to no entity yet. An empty name is accepted when creating but refused when
  // adding.
  ASSERT_EQ(api.createDictionary(&twin, "Notes"), kOk);
  ASSERT_EQ(api.createDictionary(&unnamed, ""), kOk);
  ASSERT_EQ(api.createDictionary(&other, "Other"), kOk);
  EXPECT_EQ(api.addDictionary(face, twin), PD_ERROR_DUPLICATE);
  EXPECT_EQ(api.addDictionary(face, unnamed), PD_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(api.addDictionary(face, PDAttributeDictionaryRef{nullptr}), PD_ERROR_INVALID_INPUT);
  // Once added, the dictionary belongs to the face and must not be released here.
  EXPECT_EQ(api.addDictionary(face, other), kOk);
  EXPECT_EQ(api.numDictionaries(face, &count), kOk);
  EXPECT_EQ(count, 2u);
  // The two refused dictionaries stayed with the caller and have to be released; the added one is
  // left out.
  api.releaseDictionary(&twin);
  api.releaseDictionary(&unnamed);
}

TEST_F(EntitiesTest, BoundsAndSummariesOfAnEmptyAndAFullContainer) {
  for (const bool full_model : {false, true}) {
    SCOPED_TRACE(full_model ? "full" : "empty");
    const PDEntitiesRef entities = Load(full_model ? full : empty);
    PDBoundingBox3D box{};
    PDBoundingBox3D geo{};
    ASSERT_EQ(api.box(entities, &box), kOk);
    ASSERT_EQ(api.boxLla(entities, &geo), kOk);
    if (full_model) {
      // The limits come from the model's contents: the left square begins at x = 0, and the arc
      // curve ends at y = 11.
      EXPECT_LE(box.minimum.x, 0);
      EXPECT_GE(box.maximum.y, 11);
      EXPECT_LT(geo.minimum.x, geo.maximum.x) << "longitude grows eastwards with x";
      EXPECT_LT(geo.minimum.y, geo.maximum.y) << "latitude grows northwards with y";
    } else {
      // An empty container gives an inverted box, with a minimum of 1e30 and a maximum of -1e30.
      // The first point added to such a box becomes both limits. Code that takes a size from it
      // must test for this case first, since the difference would be -2e30.
      for (const PDBoundingBox3D& b : {box, geo}) {
        EXPECT_EQ(b.minimum.x, 1e30);
        EXPECT_EQ(b.minimum.z, 1e30);
        EXPECT_EQ(b.maximum.y, -1e30);
      }
    }
    // The answer starts as the opposite of what is expected, here and for the section cuts below,
    // so that a call which writes nothing is caught.
    bool answer = !full_model;
    EXPECT_EQ(api.recursivelyEmpty(entities, &answer), kOk);
    EXPECT_EQ(answer, !full_model);
    answer = true;
    EXPECT_EQ(api.sectionCuts(entities, &answer), kOk);
    EXPECT_FALSE(answer) << "its section plane is not active";
    EXPECT_EQ(api.box(entities, nullptr), PD_ERROR_NULL_POINTER_OUTPUT);
    EXPECT_EQ(api.boxLla(PDEntitiesRef{nullptr}, &geo), PD_ERROR_INVALID_INPUT);
  }
}

TEST_F(EntitiesTest, ABatchAddTakesOnlyFreeElementsOfItsKind) {
  const PDEntitiesRef entities = Load(full);
  const PDPoint3D at{1, 2, 3};
  PDGuidePointRef fresh{nullptr};
  PDGuidePointRef second{nullptr};
  ASSERT_EQ(api.createPoint(&fresh, &at), kOk);
  ASSERT_EQ(api.createPoint(&second, &at), kOk);
  const auto points = [&] {
    size_t count = 0;
    EXPECT_EQ(api.numPoints(entities, &count), kOk);
    return count;
  };
  // A batch of nulls succeeds and adds nothing, which the unchanged count of 1 confirms further
  // down.
  PDGuidePointRef nulls[2] = {{nullptr}, {nullptr}};
  EXPECT_EQ(api.addPoints(entities, 2, nulls), kOk);
  EXPECT_EQ(api.addPoints(entities, 1, nullptr), PD_ERROR_NULL_POINTER_INPUT);
  EXPECT_EQ(api.addPoints(PDEntitiesRef{nullptr}, 1, &fresh), PD_ERROR_INVALID_INPUT);
  // The same pointer in another reference type. The library has to look at the object itself,
  // since the reference carries no check of its own.
  const PDFaceRef asFace{fresh.ptr};
  EXPECT_EQ(api.addFaces(entities, 1, &asFace), PD_ERROR_INVALID_INPUT) << "not a face";
  EXPECT_EQ(points(), 1u);
  ASSERT_EQ(api.addPoints(entities, 1, &fresh), kOk);
  EXPECT_EQ(points(), 2u);
  // A held point refuses the whole batch: the free one beside it is not added either.
  PDGuidePointRef batch[2] = {second, fresh};
  EXPECT_EQ(api.addPoints(entities, 2, batch), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(points(), 2u);
  // The release succeeds because the refused batch left this point free. The other one is held by
  // the container and is not released here.
  EXPECT_EQ(api.releasePoint(&second), kOk);
}

TEST_F(EntitiesTest, APlacementThatIsHeldAlreadyIsRefusedWithNothingChanged) {
  const PDEntitiesRef entities = Load(full);
  const PDEntitiesRef other = Load(full);
  // Must be read after the second Load, when the last opened model is the one the placements are
  // offered to.
  const PDModelRef otherModel = opened.back();
  PDComponentInstanceRef door{nullptr};
  PDGroupRef group{nullptr};
  PDImageRef image{nullptr};
  size_t count = 0;
  ASSERT_EQ(api.instances(entities, 1, &door, &count), kOk);
  ASSERT_EQ(api.groups(entities, 1, &group, &count), kOk);
  ASSERT_EQ(api.images(entities, 1, &image, &count), kOk);
  size_t definitions = 0;
  ASSERT_EQ(api.numDefinitions(otherModel, &definitions), kOk);
  // The name output is optional: a null pointer means the name is not wanted. A pointer to a
  // string that has not been created is an error, reported before the placement itself is looked
  // at.
  PDStringRef invalid{nullptr};
  EXPECT_EQ(api.addInstance(other, door, &invalid), PD_ERROR_INVALID_OUTPUT);
  EXPECT_EQ(api.addInstance(other, PDComponentInstanceRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(api.addInstance(PDEntitiesRef{nullptr}, door, nullptr), PD_ERROR_INVALID_INPUT);
  // The three placements are valid, but the first model still holds them, so each add is refused
  // instead of moving the placement over.
  EXPECT_EQ(api.addInstance(other, door, nullptr), PD_ERROR_GENERIC);
  EXPECT_EQ(api.addGroup(other, group), PD_ERROR_GENERIC);
  EXPECT_EQ(api.addImage(other, image), PD_ERROR_GENERIC);
  size_t after = 0;
  EXPECT_EQ(api.numDefinitions(otherModel, &after), kOk);
  EXPECT_EQ(after, definitions) << "no definition moved into the other model";
  EXPECT_EQ(api.numInstances(other, &count), kOk);
  // The one instance is the door the other model had from its own file.
  EXPECT_EQ(count, 1u);
}

TEST_F(EntitiesTest, EachBatchAddHoldsWhatItTookAndListsEachCurveOnce) {
  // Each row makes free elements through the library, adds them, and names the drawing elements
  // the container holds afterwards.
  using Held = std::vector<PDEntityRef>;
  struct BatchAdd {
    const char* name;
    // Makes the elements, notes them in the list and returns the code of the add. For curves the
    // list gets the edges, since the curve is not a drawing element.
    std::function<PDResult(PDEntitiesRef, Held&)> add;
    // What must grow, by the names used in Kinds. A kind that is not mentioned has to stay as it
    // was.
    std::map<std::string, size_t> grows;
  };
  const BatchAdd rows[] = {
      {"face",
       [&](PDEntitiesRef e, Held& held) {
         // The square's four edges come along with it. They bound a face, so the number of
         // standalone edges does not change.
         const PDFaceRef face = Square(7);
         held.push_back(PDEntityRef{face.ptr});
         return api.addFaces(e, 1, &face);
       },
       {{"faces", 1}, {"edges", 4}}},
      {"face along a curve",
       [&](PDEntitiesRef e, Held& held) {
         const PDPoint3D corners[4] = {{0, 0, 8}, {1, 0, 8}, {1, 1, 8}, {0, 1, 8}};
         PDLoopInputRef loop{nullptr};
         EXPECT_EQ(api.PDLoopInputCreate_(&loop), kOk);
         for (size_t i = 0; i < 4; ++i) EXPECT_EQ(api.PDLoopInputAddVertexIndex_(loop, i), kOk);
         // Sets a curve over part of the loop while the face is being described. The row expects
         // the same growth as for a plain square, so the number of curves stays.
         EXPECT_EQ(api.PDLoopInputAddCurve_(loop, 0, 1), kOk);
         PDFaceRef face{nullptr};
         EXPECT_EQ(api.PDFaceCreate_(&face, corners, &loop), kOk);
         held.push_back(PDEntityRef{face.ptr});
         return api.addFaces(e, 1, &face);
       },
       {{"faces", 1}, {"edges", 4}}},
      {"edge",
       [&](PDEntitiesRef e, Held& held) {
         // Without a face or a curve the edge counts twice, once among the edges and once among
         // the standalone ones.
         const PDEdgeRef edge{Edge({0, 20, 0}, {1, 20, 0}).ptr};
         held.push_back(PDEntityRef{edge.ptr});
         return api.PDEntitiesAddEdges_(e, 1, &edge);
       },
       {{"edges", 1}, {"standalone edges", 1}}},
      {"guide line",
       [&](PDEntitiesRef e, Held& held) {
         const PDPoint3D a{0, 0, 0}, b{0, 0, 1};
         PDGuideLineRef line{nullptr};
         EXPECT_EQ(api.PDGuideLineCreateFinite_(&line, &a, &b), kOk);
         held.push_back(PDEntityRef{line.ptr});
         return api.PDEntitiesAddGuideLines_(e, 1, &line);
       },
       {{"guide lines", 1}}},
      {"guide point",
       [&](PDEntitiesRef e, Held& held) {
         const PDPoint3D at{4, 4, 4};
         PDGuidePointRef point{nullptr};
         EXPECT_EQ(api.createPoint(&point, &at), kOk);
         held.push_back(PDEntityRef{point.ptr});
         return api.addPoints(e, 1, &point);
       },
       {{"guide points", 1}}},
      {"section plane",
       [&](PDEntitiesRef e, Held& held) {
         PDSectionPlaneRef plane{nullptr};
         EXPECT_EQ(api.PDSectionPlaneCreate_(&plane), kOk);
         held.push_back(PDEntityRef{plane.ptr});
         return api.PDEntitiesAddSectionPlanes_(e, 1, &plane);
       },
       {{"section planes", 1}}},
      {"text",
       [&](PDEntitiesRef e, Held& held) {
         PDTextRef text{nullptr};
         EXPECT_EQ(api.PDTextCreate_(&text), kOk);
         held.push_back(PDEntityRef{text.ptr});
         return api.PDEntitiesAddTexts_(e, 1, &text);
       },
       {{"texts", 1}}},
      {"curve",
       [&](PDEntitiesRef e, Held& held) {
         const PDCurveRef curve = Curve(30);
         // The edges are noted before the add and examined after it, so the container has to take
         // these very edges and not copies of them.
         held = EdgesOf(curve);
         return api.PDEntitiesAddCurves_(e, 1, &curve);
       },
       {{"edges", 2}, {"curves", 1}}},
      {"the same curve twice and a null",
       [&](PDEntitiesRef e, Held& held) {
         const PDCurveRef curve = Curve(31);
         held = EdgesOf(curve);
         // The null is skipped and the repeated curve counts once, which gives 2 edges and not 4.
         // Were the second mention handled as a new curve, its edges would already be held and
         // would have to be refused.
         const PDCurveRef twice[3] = {curve, PDCurveRef{nullptr}, curve};
         return api.PDEntitiesAddCurves_(e, 3, twice);
       },
       {{"edges", 2}, {"curves", 1}}},
      {"two curves in one batch",
       [&](PDEntitiesRef e, Held& held) {
         // Both chains have two edges, and nothing is shared between them at y = 32 and y = 33.
         const PDCurveRef both[2] = {Curve(32), Curve(33)};
         for (const PDCurveRef& curve : both) {
           for (const PDEntityRef& edge : EdgesOf(curve)) held.push_back(edge);
         }
         return api.PDEntitiesAddCurves_(e, 2, both);
       },
       {{"edges", 4}, {"curves", 2}}},
      {"arc curve",
       [&](PDEntitiesRef e, Held& held) {
         const PDArcCurveRef arc = Arc(40);
         // An arc curve has to be turned into a curve reference before its edges can be listed.
         held = EdgesOf(api.PDArcCurveToCurve_(arc));
         return api.PDEntitiesAddArcCurves_(e, 1, &arc);
       },
       {{"edges", 3}, {"curves", 1}, {"arc curves", 1}}},
      {"arc curve as a curve",
       [&](PDEntitiesRef e, Held& held) {
         // Passing the arc through the add for plain curves does not turn it into one: it grows
         // the same three counts as the row above.
         const PDCurveRef curve = api.PDArcCurveToCurve_(Arc(41));
         held = EdgesOf(curve);
         return api.PDEntitiesAddCurves_(e, 1, &curve);
       },
       {{"edges", 3}, {"curves", 1}, {"arc curves", 1}}},
  };
  // A row gets a freshly loaded model, so its counts do not depend on the rows before it.
  for (const bool full_model : {false, true}) {
    for (const BatchAdd& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (full_model ? ", full" : ", empty"));
      const PDEntitiesRef entities = Load(full_model ? full : empty);
      const PDModelRef model = opened.back();
      std::map<std::string, size_t> expected = Tally(entities);
      // The names in grows must match those in Kinds. A misspelt one would create a new key here
      // and make the comparison of the two maps fail.
      for (const auto& [kind, more] : row.grows) expected[kind] += more;
      Held held;
      ASSERT_EQ(row.add(entities, held), kOk);
      EXPECT_EQ(Tally(entities), expected);
      ASSERT_FALSE(held.empty());
      for (const PDEntityRef& element : held) {
        EXPECT_EQ(ParentOf(element), entities.ptr);
        EXPECT_EQ(ModelOf(element), model.ptr);
        int64_t pid = 0;
        EXPECT_EQ(api.pid(element, &pid), kOk);
        EXPECT_GT(pid, 0) << "a persistent id on joining";
      }
    }
  }
  // A plain curve is not an arc curve.
  const PDEntitiesRef entities = Load(empty);
  // A curve's pointer under the arc curve type: the library has to recognise that the object is
  // none.
  const PDArcCurveRef plain{Curve(50).ptr};
  EXPECT_EQ(api.PDEntitiesAddArcCurves_(entities, 1, &plain), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(Count(entities, PDRefType_Edge), 0u);
  // A copy that can be modified, because releasing writes to the reference. That it succeeds shows
  // the refused curve remained free.
  PDCurveRef left{plain.ptr};
  EXPECT_EQ(api.PDCurveRelease_(&left), kOk);
}

TEST_F(EntitiesTest, APlacementAddPutsItsDefinitionIntoTheModelRenamedWhenTheNameIsTaken) {
  // Each row makes a free placement through the library and adds it; the definition it places
  // joins the model's list of its kind under the name of the empty or the full model's column
  // (the full model's three definitions make "door" "door3", names compared without case).
  struct PlacementAdd {
    const char* name;
    // The tally this placement raises by one, by its name in Kinds.
    const char* kind;
    std::function<PDResult(PDModelRef, size_t*)> definitions;
    // Makes and adds the placement and hands back both it and its definition, so that the loop can
    // examine them after the add.
    std::function<PDResult(PDEntitiesRef, PDEntityRef&, PDComponentDefinitionRef&, PDStringRef)> add;
    std::string inEmpty, inFull;
    // Set for the row that passes a string to the add, where the final name of the definition is
    // read back as well.
    bool tellsName = false;
  };
  // Returns the definition along with the instance, because the checks after the add are about
  // what happened to the definition.
  const auto instance = [&](const char* definitionName) {
    PDComponentDefinitionRef definition{nullptr};
    EXPECT_EQ(api.PDComponentDefinitionCreate_(&definition), kOk);
    EXPECT_EQ(api.PDComponentDefinitionSetName_(definition, definitionName), kOk);
    PDComponentInstanceRef made{nullptr};
    EXPECT_EQ(api.PDComponentDefinitionCreateInstance_(definition, &made), kOk);
    return std::make_pair(made, definition);
  };
  const PlacementAdd rows[] = {
      {"instance named like the full model's", "instances", api.numDefinitions,
       [&](PDEntitiesRef e, PDEntityRef& placed, PDComponentDefinitionRef& definition, PDStringRef name) {
         const auto [made, of] = instance("door");
         placed = PDEntityRef{made.ptr};
         definition = of;
         // name is the lambda's own copy of the reference, but it points to the same string object
         // as the one in the test. The text written here can therefore be read there afterwards.
         return api.addInstance(e, made, &name);
       },
       "door", "door3", true},
      {"instance of a free name", "instances", api.numDefinitions,
       [&](PDEntitiesRef e, PDEntityRef& placed, PDComponentDefinitionRef& definition, PDStringRef) {
         const auto [made, of] = instance("Window");
         placed = PDEntityRef{made.ptr};
         definition = of;
         return api.addInstance(e, made, nullptr);
       },
       "Window", "Window"},
      {"group", "groups", api.PDModelGetNumGroupDefinitions_,
       [&](PDEntitiesRef e, PDEntityRef& placed, PDComponentDefinitionRef& definition, PDStringRef) {
         PDGroupRef group{nullptr};
         EXPECT_EQ(api.PDGroupCreate_(&group), kOk);
         // A new group comes with a definition of its own, so none is created by hand. It is
         // called "Group", which the full model has taken, and becomes "Group3" there.
         EXPECT_EQ(api.PDGroupGetDefinition_(group, &definition), kOk);
         placed = PDEntityRef{group.ptr};
         return api.addGroup(e, group);
       },
       "Group", "Group3"},
      {"image", "images", api.PDModelGetNumImageDefinitions_,
       [&](PDEntitiesRef e, PDEntityRef& placed, PDComponentDefinitionRef& definition, PDStringRef) {
         const PDImageRef image = Image();
         // An image is a placement too, and its definition is asked for under the instance type.
         // Its name is free even in the full model, whose image definition is called "Photo".
         EXPECT_EQ(api.PDComponentInstanceGetDefinition_(PDComponentInstanceRef{image.ptr}, &definition), kOk);
         placed = PDEntityRef{image.ptr};
         return api.addImage(e, image);
       },
       "image", "image"},
  };
  // One string serves the rows in turn and is released after the last.
  PDStringRef name{nullptr};
  ASSERT_EQ(api.PDStringCreate_(&name), kOk);
  for (const bool full_model : {false, true}) {
    for (const PlacementAdd& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (full_model ? ", full" : ", empty"));
      const PDEntitiesRef entities = Load(full_model ? full : empty);
      const PDModelRef model = opened.back();
      std::map<std::string, size_t> expected = Tally(entities);
      // Just the placement counts. The contents of its definition lie in the definition's own
      // container and do not appear in the tally of the root.
      ++expected[row.kind];
      size_t definitions = 0;
      ASSERT_EQ(row.definitions(model, &definitions), kOk);
      PDEntityRef placed{nullptr};
      PDComponentDefinitionRef definition{nullptr};
      ASSERT_EQ(row.add(entities, placed, definition, name), kOk);
      EXPECT_EQ(Tally(entities), expected);
      EXPECT_EQ(ParentOf(placed), entities.ptr);
      size_t after = 0;
      ASSERT_EQ(row.definitions(model, &after), kOk);
      EXPECT_EQ(after, definitions + 1);
      EXPECT_EQ(ModelOf(api.PDComponentDefinitionToEntity_(definition)), model.ptr);
      const std::string& want = full_model ? row.inFull : row.inEmpty;
      EXPECT_EQ(NameOf(definition), want);
      if (row.tellsName) {
        EXPECT_EQ(value_tables::Utf8Of(name), want) << "the name string";
      }
    }
  }
  api.PDStringRelease_(&name);

  // A second placement of a listed definition leaves the list and the name alone.
  const PDEntitiesRef entities = Load(full);
  const PDModelRef model = opened.back();
  // The number goes behind the name as the caller wrote it, so "Door" becomes "Door3" where "door"
  // became "door3".
  const auto [first, definition] = instance("Door");
  ASSERT_EQ(api.addInstance(entities, first, nullptr), kOk);
  ASSERT_EQ(NameOf(definition), "Door3");
  PDComponentInstanceRef second{nullptr};
  // This instance is made from a definition that belongs to the model by now, so nothing is left
  // to adopt when it is added.
  ASSERT_EQ(api.PDComponentDefinitionCreateInstance_(definition, &second), kOk);
  const size_t listed = ModelCount(api.numDefinitions, model);
  ASSERT_EQ(api.addInstance(entities, second, nullptr), kOk);
  EXPECT_EQ(ModelCount(api.numDefinitions, model), listed);
  EXPECT_EQ(NameOf(definition), "Door3");
  size_t count = 0;
  EXPECT_EQ(api.numInstances(entities, &count), kOk);
  // The door from the file and the two placements added here.
  EXPECT_EQ(count, 3u);
}

TEST_F(EntitiesTest, APlacementsOwnFreeMaterialAndLayerJoinTheModelAndAreSaved) {
  // The empty model has no materials, so the count after the add is exactly 1. Layers are compared
  // with a count taken beforehand.
  const PDEntitiesRef entities = Load(empty);
  const PDModelRef model = opened.back();
  PDComponentDefinitionRef definition{nullptr};
  ASSERT_EQ(api.PDComponentDefinitionCreate_(&definition), kOk);
  PDComponentInstanceRef instance{nullptr};
  ASSERT_EQ(api.PDComponentDefinitionCreateInstance_(definition, &instance), kOk);
  const PDMaterialRef paint = Material("Paint");
  const PDLayerRef layer = Layer();
  // Material and layer are put on while the instance is still free; it is the add that must bring
  // them into the model.
  ASSERT_EQ(api.PDDrawingElementSetMaterial_(PDDrawingElementRef{instance.ptr}, paint), kOk);
  ASSERT_EQ(api.PDDrawingElementSetLayer_(PDDrawingElementRef{instance.ptr}, layer), kOk);
  const size_t layers = ModelCount(api.PDModelGetNumLayers_, model);
  ASSERT_EQ(api.addInstance(entities, instance, nullptr), kOk);
  EXPECT_EQ(ModelOf(api.PDMaterialToEntity_(paint)), model.ptr);
  EXPECT_EQ(ModelCount(api.PDModelGetNumMaterials_, model), 1u);
  EXPECT_EQ(ModelCount(api.PDModelGetNumLayers_, model), layers + 1);

  // Saving and loading again checks the file as well: a material used by the instance but not
  // listed in the model could look right in memory and still be missing after a reload.
  const std::string saved = folder / "placed.plm";
  ASSERT_EQ(api.model.save(model, saved.c_str()), kOk);
  const PDEntitiesRef again = Load(saved);
  PDComponentInstanceRef read{nullptr};
  size_t count = 0;
  ASSERT_EQ(api.instances(again, 1, &read, &count), kOk);
  PDMaterialRef material{nullptr};
  ASSERT_EQ(api.PDDrawingElementGetMaterial_(PDDrawingElementRef{read.ptr}, &material), kOk);
  EXPECT_EQ(NameOf(material), "Paint");
}

TEST_F(EntitiesTest, AnAddedImageBringsItsPictureMaterialIntoTheModel) {
  const PDEntitiesRef entities = Load(full);
  const PDModelRef model = opened.back();
  const size_t shown = ModelCount(api.PDModelGetNumMaterials_, model);
  const size_t all = ModelCount(api.PDModelGetNumAllMaterials_, model);
  std::vector<PDMaterialRef> pictures;
  // Twice the same, so that the second image arrives with a picture name the first has already put
  // into the model.
  for (int i = 0; i < 2; ++i) {
    const PDImageRef image = Image();
    PDComponentDefinitionRef definition{nullptr};
    ASSERT_EQ(api.PDComponentInstanceGetDefinition_(PDComponentInstanceRef{image.ptr}, &definition), kOk);
    ASSERT_EQ(api.addImage(entities, image), kOk);
    PDEntitiesRef inside{nullptr};
    // The picture is reached through the image's definition: its container holds a single face,
    // and that face carries the material.
    ASSERT_EQ(api.PDComponentDefinitionGetEntities_(definition, &inside), kOk);
    const std::vector<PDEntityRef> faces = Faces(inside);
    ASSERT_EQ(faces.size(), 1u);
    PDMaterialRef picture{nullptr};
    ASSERT_EQ(api.PDDrawingElementGetMaterial_(PDDrawingElementRef{faces[0].ptr}, &picture), kOk);
    EXPECT_EQ(ModelOf(api.PDMaterialToEntity_(picture)), model.ptr);
    pictures.push_back(picture);
  }
  // Two counts are compared because they differ in what they include: both picture materials
  // appear among all materials, while the ordinary list keeps its length.
  EXPECT_EQ(ModelCount(api.PDModelGetNumAllMaterials_, model), all + 2);
  EXPECT_EQ(ModelCount(api.PDModelGetNumMaterials_, model), shown) << "an image's own material is not listed";
  EXPECT_NE(NameOf(pictures[0]), NameOf(pictures[1])) << "the second picture's name is made unique";
}

TEST_F(EntitiesTest, AnAddedElementBringsItsFreeMaterialsAndLayerIntoTheModel) {
  const PDEntitiesRef entities = Load(full);
  const PDModelRef model = opened.back();
  // In the model before anything is counted, so that its name is taken and the later differences
  // come from the adds alone.
  const PDMaterialRef brick = Material("Brick");
  ASSERT_EQ(api.PDModelAddMaterials_(model, 1, &brick), kOk);
  const size_t materials = ModelCount(api.PDModelGetNumMaterials_, model);
  const size_t layers = ModelCount(api.PDModelGetNumLayers_, model);

  // A face with a free front material named like the model's and a free back material; an edge
  // with the same front material and a free layer.
  const PDFaceRef face = Square(9);
  const PDMaterialRef front = Material("brick");
  const PDMaterialRef back = Material("Back");
  ASSERT_EQ(api.PDDrawingElementSetMaterial_(PDDrawingElementRef{face.ptr}, front), kOk);
  ASSERT_EQ(api.PDFaceSetBackMaterial_(face, back), kOk);
  const PDEdgeRef edge{Edge({0, 0, 9}, {0, 0, 10}).ptr};
  const PDLayerRef layer = Layer();
  ASSERT_EQ(api.PDDrawingElementSetMaterial_(PDDrawingElementRef{edge.ptr}, front), kOk);
  ASSERT_EQ(api.PDDrawingElementSetLayer_(PDDrawingElementRef{edge.ptr}, layer), kOk);
  // Putting a free material on a free face or edge gives it no model yet.
  EXPECT_EQ(ModelOf(api.PDMaterialToEntity_(front)), nullptr);

  ASSERT_EQ(api.addFaces(entities, 1, &face), kOk);
  // Front and back are two different materials on one face, and both are adopted.
  EXPECT_EQ(ModelCount(api.PDModelGetNumMaterials_, model), materials + 2);
  for (const PDMaterialRef& m : {front, back}) EXPECT_EQ(ModelOf(api.PDMaterialToEntity_(m)), model.ptr);
  EXPECT_EQ(NameOf(front), "brick1") << "a taken name, case ignored, is made unique";
  EXPECT_EQ(NameOf(back), "Back");

  // The edge carries the same front material, which the face has brought in by now. It must
  // neither be added a second time nor be renamed again, and so the count stays at materials + 2.
  ASSERT_EQ(api.PDEntitiesAddEdges_(entities, 1, &edge), kOk);
  EXPECT_EQ(ModelCount(api.PDModelGetNumMaterials_, model), materials + 2) << "a material of the model stays as it is";
  EXPECT_EQ(NameOf(front), "brick1");
  EXPECT_EQ(ModelCount(api.PDModelGetNumLayers_, model), layers + 1);
  EXPECT_EQ(ModelOf(api.PDLayerToEntity_(layer)), model.ptr);
  // Releasing takes a reference it can write to, so a copy is used and layer itself stays valid.
  PDLayerRef held = layer;
  EXPECT_EQ(api.PDLayerRelease_(&held), PD_ERROR_INVALID_INPUT) << "the model's layer list holds it";

  // The edges a face brings along bring theirs too.
  const PDMaterialRef trim = Material("Trim");
  const PDLayerRef edging = Layer();
  const PDPoint3D corners[3] = {{0, 0, 20}, {1, 0, 20}, {0, 1, 20}};
  PDLoopInputRef loop{nullptr};
  ASSERT_EQ(api.PDLoopInputCreate_(&loop), kOk);
  for (size_t i = 0; i < 3; ++i) ASSERT_EQ(api.PDLoopInputAddVertexIndex_(loop, i), kOk);
  // Material and layer are set on two different edges of the loop, so each of them has to be found
  // by looking at the edges and not at the face.
  ASSERT_EQ(api.PDLoopInputEdgeSetMaterial_(loop, 0, trim), kOk);
  ASSERT_EQ(api.PDLoopInputEdgeSetLayer_(loop, 1, edging), kOk);
  PDFaceRef triangle{nullptr};
  ASSERT_EQ(api.PDFaceCreate_(&triangle, corners, &loop), kOk);
  ASSERT_EQ(api.addFaces(entities, 1, &triangle), kOk);
  EXPECT_EQ(ModelOf(api.PDMaterialToEntity_(trim)), model.ptr);
  EXPECT_EQ(ModelOf(api.PDLayerToEntity_(edging)), model.ptr);
  // One layer came with the edge above and one with this triangle.
  EXPECT_EQ(ModelCount(api.PDModelGetNumLayers_, model), layers + 2);
}

TEST_F(EntitiesTest, AnElementCarryingAnotherModelsMaterialOrLayerIsRefused) {
  const PDEntitiesRef entities = Load(empty);
  // Copied before the second Load, after which opened.back() is the other model.
  const PDModelRef model = opened.back();
  Load(empty);
  const PDModelRef other = opened.back();
  const PDMaterialRef theirs = Material("Theirs");
  ASSERT_EQ(api.PDModelAddMaterials_(other, 1, &theirs), kOk);
  const PDLayerRef theirLayer = Layer();
  ASSERT_EQ(api.PDModelAddLayers_(other, 1, &theirLayer), kOk);

  // Free elements may take them; the model they would join could not hold them.
  const PDFaceRef front = Square(1);
  ASSERT_EQ(api.PDDrawingElementSetMaterial_(PDDrawingElementRef{front.ptr}, theirs), kOk);
  const PDFaceRef back = Square(2);
  ASSERT_EQ(api.PDFaceSetBackMaterial_(back, theirs), kOk);
  const PDEdgeRef layered{Edge({0, 0, 0}, {0, 0, 1}).ptr};
  ASSERT_EQ(api.PDDrawingElementSetLayer_(PDDrawingElementRef{layered.ptr}, theirLayer), kOk);
  // Nothing is wrong with this face. It is there to show that a refused batch leaves its
  // acceptable members out as well.
  const PDFaceRef free = Square(3);
  const PDPoint3D corners[3] = {{0, 0, 4}, {1, 0, 4}, {0, 1, 4}};
  PDLoopInputRef loop{nullptr};
  ASSERT_EQ(api.PDLoopInputCreate_(&loop), kOk);
  for (size_t i = 0; i < 3; ++i) ASSERT_EQ(api.PDLoopInputAddVertexIndex_(loop, i), kOk);
  // The face itself is plain; only its third edge carries the foreign layer. The check has to go
  // down to the edges to notice it.
  ASSERT_EQ(api.PDLoopInputEdgeSetLayer_(loop, 2, theirLayer), kOk);
  PDFaceRef edged{nullptr};
  ASSERT_EQ(api.PDFaceCreate_(&edged, corners, &loop), kOk);
  EXPECT_EQ(api.addFaces(entities, 1, &edged), PD_ERROR_INVALID_ARGUMENT) << "a face's edge on their layer";
  const size_t materials = ModelCount(api.PDModelGetNumMaterials_, model);
  const size_t layers = ModelCount(api.PDModelGetNumLayers_, model);
  // The offending face is second in one batch and first in the other, and the reason lies once in
  // its front and once in its back material.
  const PDFaceRef batches[2][2] = {{free, front}, {back, free}};
  for (const auto& batch : batches) {
    EXPECT_EQ(api.addFaces(entities, 2, batch), PD_ERROR_INVALID_ARGUMENT);
  }
  EXPECT_EQ(api.PDEntitiesAddEdges_(entities, 1, &layered), PD_ERROR_INVALID_ARGUMENT);
  // The curve adds and the placement adds take nothing of it either.
  PDCurveRef curve = Curve(5);
  // The layer is on the second edge of the chain, so a check that stops at the first would let the
  // curve through.
  ASSERT_EQ(api.PDDrawingElementSetLayer_(PDDrawingElementRef{EdgesOf(curve)[1].ptr}, theirLayer), kOk);
  EXPECT_EQ(api.PDEntitiesAddCurves_(entities, 1, &curve), PD_ERROR_INVALID_ARGUMENT);
  PDComponentDefinitionRef definition{nullptr};
  ASSERT_EQ(api.PDComponentDefinitionCreate_(&definition), kOk);
  PDComponentInstanceRef instance{nullptr};
  ASSERT_EQ(api.PDComponentDefinitionCreateInstance_(definition, &instance), kOk);
  ASSERT_EQ(api.PDDrawingElementSetMaterial_(PDDrawingElementRef{instance.ptr}, theirs), kOk);
  EXPECT_EQ(api.addInstance(entities, instance, nullptr), PD_ERROR_INVALID_ARGUMENT);
  // The refusal must come before the definition is moved into the model, otherwise the count would
  // be 1.
  EXPECT_EQ(ModelCount(api.numDefinitions, model), 0u) << "the definition stays out of the model";
  EXPECT_EQ(Count(entities, PDRefType_Entity), 0u) << "nothing of a refused batch is added";
  EXPECT_EQ(ModelCount(api.PDModelGetNumMaterials_, model), materials);
  EXPECT_EQ(ModelCount(api.PDModelGetNumLayers_, model), layers);
  EXPECT_EQ(ModelOf(api.PDMaterialToEntity_(theirs)), other.ptr);

  // Once they leave the other model's things behind they are taken.
  ASSERT_EQ(api.PDDrawingElementSetMaterial_(PDDrawingElementRef{front.ptr}, PDMaterialRef{nullptr}), kOk);
  ASSERT_EQ(api.PDFaceSetBackMaterial_(back, PDMaterialRef{nullptr}), kOk);
  const PDFaceRef cleared[3] = {free, front, back};
  EXPECT_EQ(api.addFaces(entities, 3, cleared), kOk);
  EXPECT_EQ(Count(entities, PDRefType_Face), 3u);
  // The refused elements are still free and have to be released here, the instance before the
  // definition it places.
  PDFaceRef refusedFace = edged;
  EXPECT_EQ(PD_VALUE_FUNCTION(PDFaceRelease)(&refusedFace), kOk);
  PDEdgeRef refused = layered;
  EXPECT_EQ(PD_VALUE_FUNCTION(PDEdgeRelease)(&refused), kOk);
  EXPECT_EQ(api.PDCurveRelease_(&curve), kOk);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDComponentInstanceRelease)(&instance), kOk);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDComponentDefinitionRelease)(&definition), kOk);
  // The other model goes first: what this one holds must not point into it.
  api.model.release(&opened.back());
  // Removed from the list so that TearDown does not release the same model again.
  opened.pop_back();
  const std::string saved = folder / "saved.plm";
  // Saving goes through the model's contents, so a material or layer left over from the released
  // model would matter here.
  EXPECT_EQ(api.model.save(model, saved.c_str()), kOk);
}

TEST_F(EntitiesTest, AContainerOutsideAnyModelTakesAddsButRefusesErase) {
  // A new definition belongs to no model, but it has a container of its own. The group gives a
  // second such container by a different way.
  PDComponentDefinitionRef holder{nullptr};
  ASSERT_EQ(api.PDComponentDefinitionCreate_(&holder), kOk);
  PDEntitiesRef inside{nullptr};
  ASSERT_EQ(api.PDComponentDefinitionGetEntities_(holder, &inside), kOk);
  PDGroupRef group{nullptr};
  ASSERT_EQ(api.PDGroupCreate_(&group), kOk);
  PDEntitiesRef grouped{nullptr};
  ASSERT_EQ(api.PDGroupGetEntities_(group, &grouped), kOk);

  // No material joins a model; the layer joins the container's own layers.
  const PDMaterialRef material = Material("Loose");
  const PDLayerRef layer = Layer();
  const PDEdgeRef edge{Edge({0, 0, 0}, {1, 0, 0}).ptr};
  ASSERT_EQ(api.PDDrawingElementSetMaterial_(PDDrawingElementRef{edge.ptr}, material), kOk);
  ASSERT_EQ(api.PDDrawingElementSetLayer_(PDDrawingElementRef{edge.ptr}, layer), kOk);
  ASSERT_EQ(api.PDEntitiesAddEdges_(inside, 1, &edge), kOk);
  EXPECT_EQ(ParentOf(PDEntityRef{edge.ptr}), inside.ptr);
  EXPECT_EQ(ModelOf(PDEntityRef{edge.ptr}), nullptr);
  // The two are treated differently without a model: the material is used by the edge but has no
  // parent, while the layer has been given one.
  EXPECT_EQ(static_cast<CEntity*>(material.ptr)->GetParent(), nullptr);
  EXPECT_NE(static_cast<CEntity*>(layer.ptr)->GetParent(), nullptr);

  const PDCurveRef curve = Curve(0);
  ASSERT_EQ(api.PDEntitiesAddCurves_(grouped, 1, &curve), kOk);
  size_t count = 0;
  EXPECT_EQ(api.PDEntitiesGetNumCurves_(grouped, &count), kOk);
  EXPECT_EQ(count, 1u);

  // Placements: the definition placed joins the container's own list; the container's own
  // definition cannot be placed in it.
  PDComponentDefinitionRef door{nullptr};
  ASSERT_EQ(api.PDComponentDefinitionCreate_(&door), kOk);
  PDComponentInstanceRef placed{nullptr};
  ASSERT_EQ(api.PDComponentDefinitionCreateInstance_(door, &placed), kOk);
  ASSERT_EQ(api.addInstance(inside, placed, nullptr), kOk);
  // The group goes into the first container together with the curve added to it above.
  ASSERT_EQ(api.addGroup(inside, group), kOk);
  // The edge, the instance of door and the group. The curve's two edges lie inside the group and
  // are not counted.
  EXPECT_EQ(Count(inside, PDRefType_DrawingElement), 3u);
  // An instance of the very definition that would hold it. Placed there, the definition would
  // contain itself without end.
  PDComponentInstanceRef own{nullptr};
  ASSERT_EQ(api.PDComponentDefinitionCreateInstance_(holder, &own), kOk);
  EXPECT_EQ(api.addInstance(inside, own, nullptr), PD_ERROR_GENERIC);

  // The erasure works on a model's undo: refused, with the caller's array as it was.
  PDEntityRef erased[2] = {PDEntityRef{edge.ptr}, PDEntityRef{nullptr}};
  EXPECT_EQ(api.erase(inside, 2, erased), PD_ERROR_UNSUPPORTED);
  EXPECT_EQ(erased[0].ptr, edge.ptr);
  EXPECT_EQ(ParentOf(erased[0]), inside.ptr);
  // The group now lies inside the first definition, but that has no model either, so its container
  // refuses as well.
  PDEntityRef curveEdge = EdgesOf(curve)[0];
  EXPECT_EQ(api.erase(grouped, 1, &curveEdge), PD_ERROR_UNSUPPORTED);

  // The refused instance is still free and is released before the definition it was made from.
  // Releasing the definition is enough for what was added to its container.
  EXPECT_EQ(PD_VALUE_FUNCTION(PDComponentInstanceRelease)(&own), kOk);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDComponentDefinitionRelease)(&holder), kOk);
  // The material comes last, when the edge that used it has gone with the definition. The layer is
  // not released here, since the container's layers took it.
  PDMaterialRef loose = material;
  EXPECT_EQ(PD_VALUE_FUNCTION(PDMaterialRelease)(&loose), kOk) << "no manager took it";
}

}  // namespace entities_test
