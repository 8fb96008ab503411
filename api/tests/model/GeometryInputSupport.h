/*
 * Test support that drives the geometry input API through function pointers and then inspects the
 * resulting entities as C++ objects. A test keeps one InputFunctions table, builds vertices, loops
 * and faces with Input, creates a Model, and passes both handles to the table's fill function
 * itself, since neither class calls it. Model::Read then walks the root component into a Contents,
 * whose Counts string suits a single comparison. Input and Model hold the table by reference, so
 * it has to outlive them. Failed calls are reported through EXPECT_EQ, which lets the test carry
 * on.
 */
#pragma once
// Geometry inputs built through the opened library, a model to fill them into, and what the
// model's root component holds afterwards, read through this program's copy of the layers.

#include "ValueTables.h"

#include "Component.h"
#include "Curve.h"
#include "Edge.h"
#include "Face.h"
#include "Vertex.h"

#include <set>
#include <string>
#include <vector>

namespace geometry_input_support {

using value_tables::kOk;

// Each pointer takes its type from the API declaration through decltype, so a changed signature
// changes the member's type with it.
struct InputFunctions {
  decltype(&PDGeometryInputCreate) create = PD_VALUE_FUNCTION(PDGeometryInputCreate);
  decltype(&PDGeometryInputRelease) release = PD_VALUE_FUNCTION(PDGeometryInputRelease);
  decltype(&PDGeometryInputAddVertex) addVertex = PD_VALUE_FUNCTION(PDGeometryInputAddVertex);
  decltype(&PDGeometryInputAddEdge) addEdge = PD_VALUE_FUNCTION(PDGeometryInputAddEdge);
  decltype(&PDGeometryInputEdgeSetHidden) edgeHidden = PD_VALUE_FUNCTION(PDGeometryInputEdgeSetHidden);
  decltype(&PDGeometryInputEdgeSetSoft) edgeSoft = PD_VALUE_FUNCTION(PDGeometryInputEdgeSetSoft);
  decltype(&PDGeometryInputEdgeSetSmooth) edgeSmooth = PD_VALUE_FUNCTION(PDGeometryInputEdgeSetSmooth);
  decltype(&PDGeometryInputEdgeSetMaterial) edgeMaterial = PD_VALUE_FUNCTION(PDGeometryInputEdgeSetMaterial);
  decltype(&PDGeometryInputEdgeSetLayer) edgeLayer = PD_VALUE_FUNCTION(PDGeometryInputEdgeSetLayer);
  decltype(&PDGeometryInputAddCurve) addCurve = PD_VALUE_FUNCTION(PDGeometryInputAddCurve);
  decltype(&PDGeometryInputAddArcCurve) addArc = PD_VALUE_FUNCTION(PDGeometryInputAddArcCurve);
  decltype(&PDGeometryInputAddFace) addFace = PD_VALUE_FUNCTION(PDGeometryInputAddFace);
  decltype(&PDGeometryInputFaceAddInnerLoop) addInner = PD_VALUE_FUNCTION(PDGeometryInputFaceAddInnerLoop);
  decltype(&PDGeometryInputFaceSetHidden) faceHidden = PD_VALUE_FUNCTION(PDGeometryInputFaceSetHidden);
  decltype(&PDGeometryInputFaceSetReverse) faceReverse = PD_VALUE_FUNCTION(PDGeometryInputFaceSetReverse);
  decltype(&PDGeometryInputFaceSetLayer) faceLayer = PD_VALUE_FUNCTION(PDGeometryInputFaceSetLayer);
  decltype(&PDGeometryInputFaceSetFrontMaterial) front = PD_VALUE_FUNCTION(PDGeometryInputFaceSetFrontMaterial);
  decltype(&PDGeometryInputFaceSetBackMaterial) back = PD_VALUE_FUNCTION(PDGeometryInputFaceSetBackMaterial);
  decltype(&PDLoopInputCreate) loopCreate = PD_VALUE_FUNCTION(PDLoopInputCreate);
  decltype(&PDLoopInputAddVertexIndex) loopAdd = PD_VALUE_FUNCTION(PDLoopInputAddVertexIndex);
  decltype(&PDLoopInputAddCurve) loopCurve = PD_VALUE_FUNCTION(PDLoopInputAddCurve);
  decltype(&PDLoopInputEdgeSetHidden) loopHidden = PD_VALUE_FUNCTION(PDLoopInputEdgeSetHidden);
  decltype(&PDLoopInputEdgeSetSoft) loopSoft = PD_VALUE_FUNCTION(PDLoopInputEdgeSetSoft);
  decltype(&PDEntitiesFill) fill = PD_VALUE_FUNCTION(PDEntitiesFill);
  decltype(&PDModelCreate) modelCreate = PD_VALUE_FUNCTION(PDModelCreate);
  decltype(&PDModelRelease) modelRelease = PD_VALUE_FUNCTION(PDModelRelease);
  decltype(&PDModelGetEntities) entities = PD_VALUE_FUNCTION(PDModelGetEntities);
};

// One geometry input, released at the end.
class Input {
 public:
  explicit Input(const InputFunctions& f) : m_f(f) { EXPECT_EQ(m_f.create(&ref), kOk); }
  ~Input() { m_f.release(&ref); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // The call reports no index, so the result comes from a local count: the first vertex is 0, the
  // next 1. Adding vertices directly through ref would leave this count behind.
  size_t Vertex(double x, double y, double z = 0) {
    const PDPoint3D point{x, y, z};
    EXPECT_EQ(m_f.addVertex(ref, &point), kOk);
    return m_vertices++;
  }
  size_t Edge(size_t a, size_t b) {
    size_t index = 0;
    EXPECT_EQ(m_f.addEdge(ref, a, b, &index), kOk);
    return index;
  }
  // A loop input over the indices, not yet handed over.
  PDLoopInputRef Loop(const std::vector<size_t>& indices) const {
    PDLoopInputRef loop{nullptr};
    EXPECT_EQ(m_f.loopCreate(&loop), kOk);
    for (size_t index : indices) EXPECT_EQ(m_f.loopAdd(loop, index), kOk);
    return loop;
  }
  // The loop is taken by value, so anything the call writes through &loop reaches only this copy
  // and the caller's variable keeps its old value.
  size_t Face(PDLoopInputRef loop) {
    size_t index = 0;
    EXPECT_EQ(m_f.addFace(ref, &loop, &index), kOk);
    return index;
  }
  size_t Face(const std::vector<size_t>& indices) { return Face(Loop(indices)); }
  // The unit square at (x, y), counter-clockwise about +z unless `clockwise`.
  size_t Square(double x, double y, bool clockwise = false) {
    // Declarators are evaluated left to right, so the corners get ascending indices. On a fresh
    // input Square(2, 0) makes 0 (2,0), 1 (3,0), 2 (3,1) and 3 (2,1); clockwise passes {0, 3, 2,
    // 1}. Corners are added anew for each square, even where two squares touch.
    const size_t a = Vertex(x, y), b = Vertex(x + 1, y), c = Vertex(x + 1, y + 1), d = Vertex(x, y + 1);
    return clockwise ? Face({a, d, c, b}) : Face({a, b, c, d});
  }
  void Front(size_t face, PDMaterialRef material) {
    // Value-initialised, so every field other than the material is zero.
    PDMaterialPlacement placement{};
    placement.material = material;
    EXPECT_EQ(m_f.front(ref, face, &placement), kOk);
  }

  PDGeometryInputRef ref{nullptr};

 private:
  const InputFunctions& m_f;
  size_t m_vertices = 0;
};

// What a component holds, by kind.
struct Contents {
  std::vector<CFace*> faces;
  std::vector<CEdge*> edges;
  // Sets, because several edges can share one curve or vertex and each is to count once.
  std::set<CCurve*> curves;  // arcs included
  std::set<CVertex*> vertices;
  size_t arcs = 0;

  // Takes a snapshot of borrowed pointers, which must not be used after the model is released.
  // Vertices and curves are found only through edges, so one that no listed edge uses is not
  // counted.
  explicit Contents(CComponent& component) {
    std::vector<CDrawingElement*> live;
    component.GetEntities().CopyTo(live);
    for (CDrawingElement* element : live) {
      // The class id is what justifies each static_cast, which checks nothing at run time.
      if (element->GetClassId() == kClassFace) faces.push_back(static_cast<CFace*>(element));
      if (element->GetClassId() != kClassEdge) continue;
      auto* edge = static_cast<CEdge*>(element);
      edges.push_back(edge);
      vertices.insert(edge->GetStartVertex());
      vertices.insert(edge->GetEndVertex());
      if (edge->GetCurve() != nullptr) curves.insert(static_cast<CCurve*>(edge->GetCurve()));
    }
    // Counted after the set is complete, so an arc shared by twelve edges adds one, not twelve.
    for (const CCurve* curve : curves) arcs += curve->GetClassId() == kClassArcCurve ? 1 : 0;
  }
  // "faces edges curves arcs vertices"
  std::string Counts() const {
    // Arcs are subtracted because the set includes them: three curves of which two are arcs print
    // as "1 2". One face with four straight edges and four shared vertices gives "1 4 0 0 4".
    return std::to_string(faces.size()) + " " + std::to_string(edges.size()) + " " +
           std::to_string(curves.size() - arcs) + " " + std::to_string(arcs) + " " + std::to_string(vertices.size());
  }
};

// A model made by the library, released at the end.
class Model {
 public:
  explicit Model(const InputFunctions& f) : m_f(f) {
    EXPECT_EQ(m_f.modelCreate(&ref), kOk);
    EXPECT_EQ(m_f.entities(ref, &entities), kOk);
  }
  ~Model() { m_f.modelRelease(&ref); }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // Steps through CEntity before going down to CComponent. The casts are unchecked and rely on the
  // library and this program having the same class layouts.
  CComponent& Root() const { return *static_cast<CComponent*>(static_cast<CEntity*>(entities.ptr)); }
  // Each call walks the component again, so read after filling; an earlier Contents does not
  // update.
  Contents Read() const { return Contents(Root()); }

  PDModelRef ref{nullptr};
  PDEntitiesRef entities{nullptr};

 private:
  const InputFunctions& m_f;
};

}  // namespace geometry_input_support
