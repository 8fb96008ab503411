// PDEntitiesFill through the opened library: a table of inputs against the faces, edges, curves,
// arcs and vertices made in a model's root component (read through this program's layers), with
// their flags, layers and materials.
#include "GeometryInputSupport.h"

#include "ArcCurve.h"
#include "Layer.h"
#include "Material.h"

#include <cmath>
#include <functional>

namespace entities_fill_test {

using namespace value_tables;
using namespace geometry_input_support;

// The function pointers are looked up once, when the object is built, and are then shared by
// reference with the Resources of each row.
struct Functions : InputFunctions {
  decltype(&PDMaterialCreate) materialCreate = PD_VALUE_FUNCTION(PDMaterialCreate);
  decltype(&PDMaterialRelease) materialRelease = PD_VALUE_FUNCTION(PDMaterialRelease);
  decltype(&PDMaterialSetColor) materialColor = PD_VALUE_FUNCTION(PDMaterialSetColor);
  decltype(&PDMaterialSetName) materialName = PD_VALUE_FUNCTION(PDMaterialSetName);
  decltype(&PDMaterialSetType) materialType = PD_VALUE_FUNCTION(PDMaterialSetType);
  decltype(&PDLayerCreate) layerCreate = PD_VALUE_FUNCTION(PDLayerCreate);
  decltype(&PDLayerSetName) layerName = PD_VALUE_FUNCTION(PDLayerSetName);
  decltype(&PDModelGetNumMaterials) numMaterials = PD_VALUE_FUNCTION(PDModelGetNumMaterials);
  decltype(&PDModelGetNumLayers) numLayers = PD_VALUE_FUNCTION(PDModelGetNumLayers);
  decltype(&PDModelAddMaterials) addMaterials = PD_VALUE_FUNCTION(PDModelAddMaterials);
};

// Materials and layers of one row; those the fill did not hand to the model are released.
struct Resources {
  // Only a reference is kept, so the Functions object has to outlive these resources. The
  // fixture's f does.
  explicit Resources(const Functions& functions) : f(functions) {}
  ~Resources() {
    for (PDMaterialRef& m : materials) {
      // A material with a parent belongs to a model, and releasing it here would take it from its
      // owner. Reading the parent needs the material to be alive, so Resources must be destroyed
      // before the model, which the order of declaration in the test loop ensures.
      if (static_cast<CEntity*>(m.ptr)->GetParent() == nullptr) f.materialRelease(&m);
    }
  }
  PDMaterialRef Material(const char* name, uint8_t red, int32_t type = 0) {
    PDMaterialRef m{nullptr};
    EXPECT_EQ(f.materialCreate(&m), kOk);
    // Blue is the complement of red, so red 255 gives blue 0 and materials with different red
    // values differ in colour. The cast is needed because 255 - red is an int, which braces would
    // refuse to narrow.
    const PDColor color{red, 0, static_cast<uint8_t>(255 - red), 255};
    EXPECT_EQ(f.materialColor(m, &color), kOk);
    EXPECT_EQ(f.materialName(m, name), kOk);
    // Type 0 means that the setter is not called and the material keeps the type it was created
    // with.
    if (type != 0) {
      EXPECT_EQ(f.materialType(m, type), kOk);
    }
    materials.push_back(m);
    return m;
  }
  PDLayerRef Layer(const char* name) {
    PDLayerRef layer{nullptr};
    EXPECT_EQ(f.layerCreate(&layer), kOk);
    EXPECT_EQ(f.layerName(layer, name), kOk);
    return layer;
  }
  static std::string NameOf(const CMaterialBase* material) {
    // dynamic_cast turns both a null pointer and a material of another class into null, so either
    // gives "-" and the caller's name comparison fails instead of crashing.
    const auto* m = dynamic_cast<const CMaterial*>(material);
    return m == nullptr ? "-" : m->GetName().ToUtf8();
  }

  const Functions& f;
  std::vector<PDMaterialRef> materials;
};

class EntitiesFillTest : public LibrarySuite {
 protected:
  Functions f;
};

// One row of the table: build fills the input, the fill must return code and leave counts, and
// check, which may be empty, looks closer at the result. Refused rows expect all zeros, since a
// fill must not leave part of its geometry behind.
struct FillCase {
  std::string what;
  std::function<void(Input&, Resources&)> build;
  // Passed on as the last argument of the fill: true merges vertices that lie very close together,
  // false keeps them apart.
  bool weld;
  PDResult code;
  std::string counts;  // faces edges curves arcs vertices
  std::function<void(const Model&, const Contents&, Resources&)> check = nullptr;
};

TEST_F(EntitiesFillTest, InputsMakeTheirGeometryOrAreRefusedWhole) {
  const auto sameFace = [](const Model&, const Contents& c, Resources&) {
    ASSERT_EQ(c.faces.size(), 1u);
  };
  const std::vector<FillCase> cases = {
      {"one vertex", [](Input& in, Resources&) { in.Vertex(0, 0); }, true, PD_ERROR_INVALID_INPUT, "0 0 0 0 0"},
      {"two vertices and nothing else: both erased again",
       [](Input& in, Resources&) {
         // Two vertices are enough for the input to be accepted, unlike the single one in the row
         // above. No edge or face uses them, so neither remains.
         in.Vertex(0, 0);
         in.Vertex(1, 0);
       },
       false, kOk, "0 0 0 0 0"},
      {"a loop of two indices refuses everything",
       [](Input& in, Resources&) {
         // The square alone would be valid. It is here so that the zeros in counts prove that good
         // parts are dropped along with the bad face.
         in.Square(0, 0);
         in.Face({0, 1});
       },
       true, PD_ERROR_INVALID_INPUT, "0 0 0 0 0"},
      {"a loop index not below the vertex count refuses everything",
       [](Input& in, Resources&) {
         in.Square(0, 0);
         // The square supplies vertices 0 to 3, so index 7 points at nothing.
         in.Face({0, 1, 7});
       },
       true, PD_ERROR_INVALID_INPUT, "0 0 0 0 0"},
      {"a hole of two indices refuses everything",
       [](Input& in, Resources&) {
         const size_t face = in.Square(0, 0);
         PDLoopInputRef hole = in.Loop({0, 2});
         // Adding the short hole succeeds. It is the fill that refuses it, so input errors of this
         // kind surface only there.
         EXPECT_EQ(InputFunctions().addInner(in.ref, face, &hole), kOk);
       },
       true, PD_ERROR_INVALID_INPUT, "0 0 0 0 0"},
      {"a curve over edges that share no vertex refuses everything",
       [](Input& in, Resources&) {
         // The vertices lie at x = 0, 1, 2 and 3, and the edges 0-1 and 2-3 leave a gap between 1
         // and 2, so they form no chain.
         for (int i = 0; i < 4; ++i) in.Vertex(i, 0);
         const size_t edges[2] = {in.Edge(0, 1), in.Edge(2, 3)};
         EXPECT_EQ(InputFunctions().addCurve(in.ref, 2, edges, nullptr), kOk);
       },
       true, PD_ERROR_INVALID_INPUT, "0 0 0 0 0"},
      {"a placement of five pins refuses everything",
       [](Input& in, Resources& r) {
         PDMaterialPlacement placement{};
         placement.material = r.Material("pins", 10);
         placement.pin_count = 5;
         // The zeroed placement names vertex 0 for its pins, which exists, so the number of pins
         // is what makes the fill refuse.
         EXPECT_EQ(InputFunctions().front(in.ref, in.Square(0, 0), &placement), kOk);
       },
       true, PD_ERROR_INVALID_INPUT, "0 0 0 0 0"},
      {"a pin on a vertex that does not exist refuses everything",
       [](Input& in, Resources& r) {
         PDMaterialPlacement placement{};
         placement.material = r.Material("pins", 10);
         placement.pin_count = 1;
         // The square has vertices 0 to 3, so 4 is the first index out of range.
         placement.pin_vertex_indices[0] = 4;
         EXPECT_EQ(InputFunctions().back(in.ref, in.Square(0, 0), &placement), kOk);
       },
       true, PD_ERROR_INVALID_INPUT, "0 0 0 0 0"},
      {"a square twice, the second clockwise: one face dressed on both sides",
       [](Input& in, Resources& r) {
         in.Front(in.Square(0, 0), r.Material("red", 255));
         // The clockwise square faces the other way, so its front is the back of the face already
         // there. Welding brings both onto the same four vertices, and "blue" ends up as the back
         // material of the one face.
         in.Front(in.Square(0, 0, true), r.Material("blue", 0));
       },
       true, kOk, "1 4 0 0 4",
       [](const Model& m, const Contents& c, Resources& r) {
         ASSERT_EQ(c.faces.size(), 1u);
         EXPECT_EQ(r.NameOf(c.faces[0]->GetMaterial()), "red");
         EXPECT_EQ(r.NameOf(c.faces[0]->GetBackMaterial()), "blue");
         size_t count = 0;
         EXPECT_EQ(r.f.numMaterials(m.ref, &count), kOk);
         EXPECT_EQ(count, 2u) << "both joined the model";
       }},
      {"the same square on two layers: two faces",
       [](Input& in, Resources& r) {
         // The squares match in every vertex, but their layers differ, so both faces are kept
         // while they share four edges and four vertices.
         const size_t first = in.Square(0, 0), second = in.Square(0, 0);
         EXPECT_EQ(InputFunctions().faceLayer(in.ref, first, r.Layer("one")), kOk);
         EXPECT_EQ(InputFunctions().faceLayer(in.ref, second, r.Layer("two")), kOk);
       },
       true, kOk, "2 4 0 0 4",
       [](const Model& m, const Contents& c, Resources& r) {
         ASSERT_EQ(c.faces.size(), 2u);
         EXPECT_NE(c.faces[0]->GetLayer(), c.faces[1]->GetLayer());
         size_t layers = 0;
         EXPECT_EQ(r.f.numLayers(m.ref, &layers), kOk);
         EXPECT_EQ(layers, 3u) << "the default layer and the two";
       }},
      {"the same square once more with the same layer and no material: nothing more",
       [](Input& in, Resources&) {
         in.Square(0, 0);
         in.Square(0, 0);
         // This names the first square's vertices with a different starting corner, so the match
         // between faces must not depend on where the ring begins.
         in.Face({2, 3, 0, 1});
       },
       true, kOk, "1 4 0 0 4", sameFace},
      {"three collinear points: no face, but their edges",
       [](Input& in, Resources&) {
         for (int i = 0; i < 3; ++i) in.Vertex(i, 0);
         // The points (0,0), (1,0) and (2,0) span no plane. The loop's three sides still become
         // edges, 0-1, 1-2 and the closing 2-0, which lies over the other two.
         in.Face({0, 1, 2});
       },
       true, kOk, "0 3 0 0 3"},
      {"welded: two vertices 0.0005 apart become one and their edge is not made",
       [](Input& in, Resources&) {
         in.Vertex(0, 0);
         in.Vertex(0.0005, 0);
         in.Vertex(1, 0);
         // Vertices 0 and 1 are merged, so this edge would start and end on one vertex and is
         // dropped. The edge 1-2 remains between the merged vertex and (1,0), which gives one edge
         // and two vertices.
         in.Edge(0, 1);
         in.Edge(1, 2);
       },
       true, kOk, "0 1 0 0 2"},
      {"not welded: both vertices and both edges",
       [](Input& in, Resources&) {
         in.Vertex(0, 0);
         in.Vertex(0.0005, 0);
         in.Vertex(1, 0);
         in.Edge(0, 1);
         in.Edge(1, 2);
       },
       false, kOk, "0 2 0 0 3"},
      {"an edge given twice and hidden through its second entry: one hidden edge",
       [](Input& in, Resources&) {
         in.Vertex(0, 0);
         in.Vertex(1, 0);
         in.Edge(0, 1);
         // Edge (1, 0) is the first edge with its ends swapped. Both entries lead to the same
         // edge, so the flag set on the second has to show on it.
         EXPECT_EQ(InputFunctions().edgeHidden(in.ref, in.Edge(1, 0), true), kOk);
       },
       true, kOk, "0 1 0 0 2",
       [](const Model&, const Contents& c, Resources&) { EXPECT_TRUE(c.edges[0]->IsHidden()); }},
      {"a hidden edge that a face loop uses takes the loop edge's properties",
       [](Input& in, Resources&) {
         in.Square(0, 0);
         EXPECT_EQ(InputFunctions().edgeHidden(in.ref, in.Edge(0, 1), true), kOk);
         // The triangle reuses the square's edges 0-1 and 1-2 and adds the diagonal 2-0, which
         // makes five edges and two faces. Its loop edge 0 runs from vertex 0 to 1, the same edge
         // that was asked to be hidden.
         PDLoopInputRef loop = in.Loop({0, 1, 2});
         EXPECT_EQ(InputFunctions().loopSoft(loop, 0, true), kOk);
         in.Face(loop);
       },
       true, kOk, "2 5 0 0 4",
       [](const Model&, const Contents& c, Resources&) {
         for (const CEdge* edge : c.edges) {
           // The bottom edge is recognised by both ends having y = 0, so the check does not rely
           // on the order of the edges. It is the only one that may be soft.
           const bool bottom = edge->GetStartVertex()->GetPosition().y == 0 && edge->GetEndVertex()->GetPosition().y == 0;
           EXPECT_FALSE(edge->IsHidden());
           EXPECT_EQ(edge->IsSoft(), bottom);
         }
       }},
      {"a curve whose first edge is hidden hides every edge of it",
       [](Input& in, Resources&) {
         for (int i = 0; i < 4; ++i) in.Vertex(i, i % 2);
         // The middle edge is given as 2 to 1, against the direction of the chain, and must still
         // join the other two.
         const size_t edges[3] = {in.Edge(0, 1), in.Edge(2, 1), in.Edge(2, 3)};
         EXPECT_EQ(InputFunctions().edgeHidden(in.ref, edges[0], true), kOk);
         EXPECT_EQ(InputFunctions().addCurve(in.ref, 3, edges, nullptr), kOk);
         // The same curve is added again on purpose: counts expects one curve, so the repetition
         // must not leave a second.
         EXPECT_EQ(InputFunctions().addCurve(in.ref, 3, edges, nullptr), kOk);
       },
       true, kOk, "0 3 1 0 4",
       [](const Model&, const Contents& c, Resources&) {
         for (const CEdge* edge : c.edges) EXPECT_TRUE(edge->IsHidden());
         const CCurve* curve = *c.curves.begin();
         EXPECT_EQ(curve->GetEdgeCount(), 3);
         EXPECT_TRUE(curve->GetPolygonFlag());
       }},
      {"two curves over one edge: the later keeps it and the earlier is dissolved",
       [](Input& in, Resources&) {
         for (int i = 0; i < 4; ++i) in.Vertex(i, i % 2);
         const size_t edges[3] = {in.Edge(0, 1), in.Edge(1, 2), in.Edge(2, 3)};
         EXPECT_EQ(InputFunctions().addCurve(in.ref, 2, edges, nullptr), kOk);
         // The first curve covers edges 0-1 and 1-2, the second 1-2 and 2-3. Edge 1-2 goes to the
         // second, and edge 0-1 stays as a plain edge, so three edges and one curve remain.
         EXPECT_EQ(InputFunctions().addCurve(in.ref, 2, edges + 1, nullptr), kOk);
       },
       true, kOk, "0 3 1 0 4",
       [](const Model&, const Contents& c, Resources&) {
         const CCurve* curve = *c.curves.begin();
         EXPECT_EQ(curve->GetEdgeCount(), 2);
         std::vector<CEdge*> chain;
         EXPECT_EQ(curve->GetEdges(chain), 2);
         // Edge 0-1 is the one that starts at x = 0, so a start at 1 or more shows that the
         // surviving curve is the later one.
         for (const CEdge* edge : chain) EXPECT_EQ(edge->GetStartVertex()->GetPosition().x >= 1, true);
       }},
      {"a curve naming one edge twice counts it once",
       [](Input& in, Resources&) {
         in.Vertex(0, 0);
         in.Vertex(1, 0);
         // Both entries stand for the same edge, in opposite directions, so the curve ends up with
         // a single edge and is still made.
         const size_t edges[2] = {in.Edge(0, 1), in.Edge(1, 0)};
         EXPECT_EQ(InputFunctions().addCurve(in.ref, 2, edges, nullptr), kOk);
       },
       true, kOk, "0 1 1 0 2",
       [](const Model&, const Contents& c, Resources&) { EXPECT_EQ((*c.curves.begin())->GetEdgeCount(), 1); }},
      {"a loop curve over three edges of a square",
       [](Input& in, Resources&) {
         // The expressions give (0,0), (1,0), (1,1) and (0,1), a square in counter-clockwise
         // order.
         for (int i = 0; i < 4; ++i) in.Vertex(i % 3 == 0 ? 0 : 1, i < 2 ? 0 : 1);
         PDLoopInputRef loop = in.Loop({0, 1, 2, 3});
         EXPECT_EQ(InputFunctions().loopCurve(loop, 3, 1), kOk);
         in.Face(loop);
       },
       true, kOk, "1 4 1 0 4",
       [](const Model&, const Contents& c, Resources&) {
         // The face has four edges, so one of them must stay outside the curve.
         EXPECT_EQ((*c.curves.begin())->GetEdgeCount(), 3);
       }},
      {"a full circle of eight segments: an arc curve",
       [](Input& in, Resources&) {
         in.Vertex(1, 0);
         const PDPoint3D center{0, 0, 0};
         const PDVector3D up{0, 0, 1};
         // Vertex 0 is both start and end, which asks for a full circle. The fill adds the seven
         // other points itself, hence eight vertices from an input that has one.
         EXPECT_EQ(InputFunctions().addArc(in.ref, 0, 0, &center, &up, 8, nullptr, nullptr), kOk);
       },
       true, kOk, "0 8 0 1 8",
       [](const Model&, const Contents& c, Resources&) {
         const auto* arc = static_cast<const CArcCurve*>(*c.curves.begin());
         // The length is that of the true circle of radius 1, about 6.283. The eight chords would
         // add up to 16 sin(π/8), about 6.123, so the arc is not measured along its edges.
         EXPECT_NEAR(arc->GetLength(), 2 * M_PI, 1e-9);
         EXPECT_EQ(arc->GetEdgeCount(), 8);
       }},
      {"a full circle of one segment: neither edge nor arc",
       [](Input& in, Resources&) {
         in.Vertex(1, 0);
         // With this second vertex the input is not the lone vertex that the first row sees
         // refused. A single segment from vertex 0 back to itself has no length, so nothing is
         // made and both unused vertices go.
         in.Vertex(5, 5);
         const PDPoint3D center{0, 0, 0};
         const PDVector3D up{0, 0, 1};
         EXPECT_EQ(InputFunctions().addArc(in.ref, 0, 0, &center, &up, 1, nullptr, nullptr), kOk);
       },
       true, kOk, "0 0 0 0 0"},
      {"a textured material without pins is not applied; a plain one joins the model under a unique name",
       [](Input& in, Resources& r) {
         in.Front(in.Square(0, 0), r.Material("wood", 90, 1));
         PDMaterialPlacement placement{};
         placement.material = r.Material("paint", 50);
         // The placement has no pins and goes to the back of face 0, the same face that was given
         // "wood" in front.
         EXPECT_EQ(InputFunctions().back(in.ref, 0, &placement), kOk);
       },
       true, kOk, "1 4 0 0 4",
       [](const Model& m, const Contents& c, Resources& r) {
         ASSERT_EQ(c.faces.size(), 1u);
         // The fill succeeds although "wood" is left out, so a material that cannot be applied is
         // skipped rather than refused.
         EXPECT_EQ(c.faces[0]->GetMaterial(), nullptr);
         ASSERT_NE(c.faces[0]->GetBackMaterial(), nullptr);
         EXPECT_NE(r.NameOf(c.faces[0]->GetBackMaterial()), "paint") << "the model holds a \"paint\" already";
         size_t count = 0;
         EXPECT_EQ(r.f.numMaterials(m.ref, &count), kOk);
         // The two are the "paint" put in beforehand and the renamed one from the back of the
         // face. "wood" was not applied and must not have joined.
         EXPECT_EQ(count, 2u);
       }},
      {"pins on a material without texture set it unplaced",
       [](Input& in, Resources& r) {
         PDMaterialPlacement placement{};
         placement.material = r.Material("pinned", 70);
         placement.pin_count = 2;
         // Pin 0 keeps the zeros of the placement, vertex 0 at texture point (0,0), and pin 1 ties
         // the opposite corner, vertex 2, to (1,1).
         placement.pin_vertex_indices[1] = 2;
         placement.texture_points[1] = PDPoint2D{1, 1};
         EXPECT_EQ(InputFunctions().front(in.ref, in.Square(0, 0), &placement), kOk);
       },
       true, kOk, "1 4 0 0 4",
       [](const Model&, const Contents& c, Resources& r) { EXPECT_EQ(r.NameOf(c.faces[0]->GetMaterial()), "pinned"); }},
      {"a slightly non-planar quadrilateral still makes a face",
       [](Input& in, Resources&) {
         in.Vertex(0, 0);
         in.Vertex(10, 0);
         // This corner is lifted 0.01 off the plane of the other three. The fill must tolerate
         // that and not split or drop the face.
         in.Vertex(10, 10, 0.01);
         in.Vertex(0, 10);
         in.Face({0, 1, 2, 3});
       },
       true, kOk, "1 4 0 0 4"},
      {"a hole, and a hole welded down to two edges that is left out",
       [](Input& in, Resources&) {
         const size_t outer = in.Face({in.Vertex(0, 0), in.Vertex(10, 0), in.Vertex(10, 10), in.Vertex(0, 10)});
         const size_t a = in.Vertex(2, 2), b = in.Vertex(4, 2), c = in.Vertex(4, 4), d = in.Vertex(2, 4);
         PDLoopInputRef hole = in.Loop({a, b, c, d});
         EXPECT_EQ(InputFunctions().addInner(in.ref, outer, &hole), kOk);
         // h lies 0.0004 from g and is welded to it, so the triangle shrinks to the vertices e and
         // g. Its one remaining edge is kept: 4 outer, 4 hole and 1 leftover edge make 9, and 4, 4
         // and 2 vertices make 10.
         const size_t e = in.Vertex(6, 6), g = in.Vertex(8, 6), h = in.Vertex(8, 6.0004);
         PDLoopInputRef thin = in.Loop({e, g, h});
         EXPECT_EQ(InputFunctions().addInner(in.ref, outer, &thin), kOk);
       },
       true, kOk, "1 9 0 0 10",
       [](const Model&, const Contents& c, Resources&) {
         ASSERT_EQ(c.faces.size(), 1u);
         EXPECT_EQ(c.faces[0]->GetNumLoops(), 2);
         // The outer square covers 100 and the hole 2 by 2, so 96 shows that the hole is cut out
         // and the collapsed one takes nothing away.
         EXPECT_NEAR(c.faces[0]->GetArea(), 96.0, 1e-9);
       }},
      {"hidden and reversed faces, edges with material and layer",
       [](Input& in, Resources& r) {
         const size_t face = in.Square(0, 0);
         EXPECT_EQ(InputFunctions().faceHidden(in.ref, face, true), kOk);
         EXPECT_EQ(InputFunctions().faceReverse(in.ref, face, true), kOk);
         // The edge is the diagonal of the square. It adds a fifth edge but does not divide the
         // face, since counts still expects one.
         const size_t edge = in.Edge(0, 2);
         EXPECT_EQ(InputFunctions().edgeMaterial(in.ref, edge, r.Material("line", 20)), kOk);
         EXPECT_EQ(InputFunctions().edgeLayer(in.ref, edge, r.Layer("lines")), kOk);
         EXPECT_EQ(InputFunctions().edgeSmooth(in.ref, edge, true), kOk);
       },
       true, kOk, "1 5 0 0 4",
       [](const Model& m, const Contents& c, Resources& r) {
         ASSERT_EQ(c.faces.size(), 1u);
         EXPECT_TRUE(c.faces[0]->IsHidden());
         // The square is wound to face up, so a normal of -1 in z comes from the reverse flag.
         EXPECT_NEAR(c.faces[0]->GetNormal().z, -1.0, 1e-12);
         size_t layers = 0, materials = 0;
         EXPECT_EQ(r.f.numLayers(m.ref, &layers), kOk);
         EXPECT_EQ(r.f.numMaterials(m.ref, &materials), kOk);
         EXPECT_EQ(layers, 2u);
         EXPECT_EQ(materials, 1u);
         size_t dressed = 0;
         for (const CEdge* edge : c.edges) {
           // The four sides of the square carry no material. The diagonal is recognised by having
           // one, and the counter makes sure that it was found once and that the loop did not skip
           // every edge.
           if (edge->GetMaterial() == nullptr) continue;
           ++dressed;
           EXPECT_TRUE(edge->IsSmooth());
           EXPECT_EQ(dynamic_cast<const CLayer*>(edge->GetLayer())->GetName().ToUtf8(), "lines");
         }
         EXPECT_EQ(dressed, 1u);
       }},
  };
  for (const FillCase& row : cases) {
    SCOPED_TRACE(row.what);
    // The order of these locals matters. They are destroyed in reverse, so the input goes first,
    // then the resources, which still look at their materials' parents, and the model last.
    Model model(f);
    Resources resources(f);
    // This row is picked by the words "unique name" in its title, so rewording the title would
    // drop the setup. The model then holds a "paint" before the fill, which forces the second one
    // to be renamed.
    if (row.what.find("unique name") != std::string::npos) {
      PDMaterialRef held = resources.Material("paint", 30);
      EXPECT_EQ(f.addMaterials(model.ref, 1, &held), kOk);
    }
    Input input(f);
    row.build(input, resources);
    EXPECT_EQ(f.fill(model.entities, input.ref, row.weld), row.code);
    // The contents are read after refused fills too, so counts also proves that nothing was left
    // behind.
    const Contents contents = model.Read();
    EXPECT_EQ(contents.Counts(), row.counts);
    if (row.check) row.check(model, contents, resources);
  }
}

TEST_F(EntitiesFillTest, OneInputFillsSeveralContainersAndIsLeftAsItWas) {
  Input input(f);
  input.Square(0, 0);
  // The squares meet at x = 1. Their 8 vertices weld to 6 and their 8 sides to 7 edges, because
  // the side between them is shared.
  input.Square(1, 0);
  // Both rounds use the same input with a new model each time. Had the first fill consumed or
  // altered the input, the second would not give the same counts.
  for (int round = 0; round < 2; ++round) {
    Model model(f);
    EXPECT_EQ(f.fill(model.entities, input.ref, true), kOk);
    EXPECT_EQ(model.Read().Counts(), "2 7 0 0 6");
  }
  Model model(f);
  EXPECT_EQ(f.fill(model.entities, PDGeometryInputRef{nullptr}, true), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(f.fill(PDEntitiesRef{nullptr}, input.ref, true), PD_ERROR_INVALID_INPUT);
  // Neither of the two refused calls may have put anything into the model, even though one of them
  // was given its valid container.
  EXPECT_EQ(model.Read().Counts(), "0 0 0 0 0");
}

}  // namespace entities_fill_test
