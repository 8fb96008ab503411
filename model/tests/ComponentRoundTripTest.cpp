// A root component with faces, a face with a hole, an arc, materials (one textured) and layers,
// stored for every file-format version and read back: what comes back is compared, not only
// that it reads.
#include "MaterialTestSupport.h"
#include "ArcCurve.h"
#include "Component.h"
#include "Edge.h"
#include "Face.h"
#include "FileFormatVersion.h"
#include "Layer.h"
#include "LayerManager.h"
#include "Material.h"
#include "MaterialManager.h"
#include "PresentationTestSupport.h"
#include "Texture.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace component_round_trip_test {

using entity_test::LoadWith;
using entity_test::RegisteredMapCopy;
using entity_test::StoreFor;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

constexpr double kPi = 3.14159265358979323846;

std::string Utf8(const kestor_ustring& text) { return text.ToUtf8(); }

// The casts run before the null test because dynamic_cast of a null pointer gives null, so a null
// entity falls through both and ends as "-". An entity that is neither material nor layer gives
// "?", which keeps it apart from having none.
std::string NameOf(const CEntity* entity) {
  if (const auto* material = dynamic_cast<const CMaterial*>(entity)) return Utf8(material->GetName());
  if (const auto* layer = dynamic_cast<const CLayer*>(entity)) return Utf8(layer->GetName());
  return entity == nullptr ? "-" : "?";
}

// The %.6g format keeps six significant digits, not six decimals: a difference in the seventh
// digit vanishes, yet a tiny value such as 3.67394e-16 is still printed and compared.
std::string Point(const CPoint3d& p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.6g %.6g %.6g)", p.x, p.y, p.z);
  return text;
}

// Neighbouring edges share a vertex object instead of holding equal points, and the modulus closes
// the ring: with four points, edge 3 runs from vertex 3 back to vertex 0. The edges are not in any
// component yet; the caller adds them.
std::vector<CEdge*> Polygon(const std::vector<CPoint3d>& points) {
  std::vector<CVertex*> vertices;
  for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
  std::vector<CEdge*> edges;
  for (size_t i = 0; i < vertices.size(); ++i) {
    edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % vertices.size()], false));
  }
  return edges;
}

// Corners run counterclockwise seen from +z as long as x0 < x1 and y0 < y1, matching the (0, 0, 1)
// plane the faces are built with.
std::vector<CPoint3d> Rectangle(double x0, double y0, double x1, double y1) {
  return {CPoint3d(x0, y0, 0), CPoint3d(x1, y0, 0), CPoint3d(x1, y1, 0), CPoint3d(x0, y1, 0)};
}

// One text per face and per loose edge, in a fixed order, holding everything compared.
std::vector<std::string> Content(CComponent& component) {
  std::vector<std::string> lines;
  std::vector<CDrawingElement*> live;
  component.GetEntities().CopyTo(live);
  for (CDrawingElement* element : live) {
    std::string line;
    if (auto* face = dynamic_cast<CFace*>(element)) {
      std::vector<std::string> corners;
      CEnumEdgeFace edges(*face);
      // Taking the start vertex of each edge names each corner of a ring once. Sorting afterwards
      // makes the text independent of the edge at which the enumeration begins.
      for (CEdge* edge = nullptr; edges.Next(edge);) corners.push_back(Point(edge->GetStartVertex()->GetPosition()));
      std::sort(corners.begin(), corners.end());
      char area[64];
      std::snprintf(area, sizeof area, "face area %.9g loops %d", face->GetArea(), face->GetNumLoops());
      line = area;
      for (const std::string& corner : corners) line += " " + corner;
      line += " front " + NameOf(face->GetMaterial()) + " back " + NameOf(face->GetBackMaterial());
    } else if (auto* edge = dynamic_cast<CEdge*>(element)) {
      line = "edge " + Point(edge->GetStartVertex()->GetPosition()) + " " + Point(edge->GetEndVertex()->GetPosition());
      // The curve is described on each edge that refers to it, so an edge that lost its arc on
      // reading changes its own line. In the model an arc edge ends in "arc radius 3 edges 8"
      // before its layer.
      if (const auto* arc = dynamic_cast<const CArcCurve*>(edge->GetCurve())) {
        char text[96];
        std::snprintf(text, sizeof text, " arc radius %.9g edges %d", arc->GetArc()->radius, arc->GetEdgeCount());
        line += text;
      } else if (edge->GetCurve() != nullptr) {
        line += " curve";
      }
    } else {
      line = "other";
    }
    line += " layer " + NameOf(element->GetLayer());
    lines.push_back(line);
  }
  // Entities may come back in another order than they were added, so the lines are compared as a
  // sorted list. Duplicates are kept, and a doubled or missing entity still shows.
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> Materials(const CComponent& component) {
  std::vector<std::string> names;
  const CMaterialManager* manager = component.GetMaterialManager();
  for (int32_t i = 0; i < manager->GetCount(); ++i) {
    // The cast is unchecked: the manager must hold nothing but CMaterial objects here, as Model()
    // ensures.
    const auto* material = static_cast<const CMaterial*>(manager->GetAt(static_cast<uint32_t>(i)));
    names.push_back(Utf8(material->GetName()) + (material->GetTexture() != nullptr ? " textured" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Layers(const CComponent& component) {
  std::vector<std::string> names;
  const auto* manager = static_cast<const CLayerManager*>(component.GetLayerManager());
  // Unlike the materials, the names are not sorted, so the order of the layers is part of what the
  // test compares.
  for (int32_t i = 0; i < manager->GetCount(); ++i) names.push_back(Utf8(manager->GetLayer(static_cast<uint32_t>(i))->GetName()));
  return names;
}

// Components are released through Erase instead of delete. The deleter suspends undo recording
// itself, so it does not depend on a scope at the place where the pointer dies.
struct Erased {
  void operator()(CComponent* component) const {
    UndoRecordingSuspendScope suspend;
    component->Erase();
  }
};
using ComponentPtr = std::unique_ptr<CComponent, Erased>;

// Faces (one holding a hole), a half circle of eight arc edges, a plain and a textured material
// on the two sides of a face, and a layer of its own for the holed face and the arc.
ComponentPtr Model() {
  ComponentPtr root(new CComponent);
  auto* layers = static_cast<CLayerManager*>(root->GetLayerManager());
  CLayer* walls = layers->AddLayer(kestor_ustring(u"Walls"));

  auto* brick = new CMaterial;
  brick->SetName(kestor_ustring(u"Brick"));
  brick->SetColor(kestor::utils::CColor::FromRGBA(170, 60, 40, 255));
  auto* oak = new CMaterial;
  oak->SetName(kestor_ustring(u"Oak"));
  oak->SetTexture(material_test::PictureTexture("oak.png", 30.0, 20.0));
  oak->SetType(kMaterialTextured);
  root->GetMaterialManager()->AddMaterial(brick);
  root->GetMaterialManager()->AddMaterial(oak);

  std::vector<CEdge*> outer = Polygon(Rectangle(0, 0, 10, 10));
  std::vector<CEdge*> hole = Polygon(Rectangle(4, 4, 6, 6));
  auto* holed = new CFace(4, outer.data(), CPlane3d(0, 0, 1, 0));
  // The inner loop is built from its own four edges and takes its normal from the face, so the
  // face must exist first.
  holed->AddInnerLoop(new CLoop(holed->GetNormal(), 4, hole.data()));
  holed->SetMaterial(brick);
  holed->SetBackMaterial(oak);
  holed->SetLayer(walls);
  std::vector<CEdge*> plain = Polygon({CPoint3d(20, 0, 0), CPoint3d(23, 0, 0), CPoint3d(23, 2, 0)});
  auto* triangle = new CFace(3, plain.data(), CPlane3d(0, 0, 1, 0));
  // No back material is set here, while the holed face has a different one on each side. Together
  // they show a front and back that were swapped or merged on reading.
  triangle->SetMaterial(oak);

  auto* arc = new CArcCurve(CPoint3d(0, 0, 5), CVector3d(3, 0, 0), CVector3d(0, 0, 1), 0, kPi);
  std::vector<CVertex*> arcPoints;
  // Nine points bound eight edges; i = 4 gives a = kPi / 2, the top of the half circle at y = 3.
  // These points must lie on the arc above: centre (0, 0, 5), radius 3.
  for (int i = 0; i <= 8; ++i) {
    const double a = kPi * i / 8;
    arcPoints.push_back(new CVertex(CPoint3d(3 * std::cos(a), 3 * std::sin(a), 5)));
  }
  std::vector<CEdge*> arcEdges;
  for (int i = 0; i < 8; ++i) {
    arcEdges.push_back(new CEdge(arcPoints[static_cast<size_t>(i)], arcPoints[static_cast<size_t>(i) + 1], false));
    arcEdges.back()->SetCurve(arc);
    arcEdges.back()->SetLayer(walls);
  }
  // The end edges can be named only once all eight exist and refer to the arc, and the geometry
  // update comes after both.
  arc->SetStartEdge(arcEdges.front());
  arc->SetEndEdge(arcEdges.back());
  arc->UpdateGeometry(false, false);

  for (auto* edges : {&outer, &hole, &plain, &arcEdges}) {
    for (CEdge* edge : *edges) root->Add(edge);
  }
  root->Add(holed);
  root->Add(triangle);
  return root;
}

class ComponentRoundTrip : public presentation_test::EntityTest, public testing::WithParamInterface<int32_t> {};

TEST_P(ComponentRoundTrip, ContentComesBackAsWritten) {
  // Declared first, so it is destroyed last: recording stays suspended until both components have
  // been erased.
  UndoRecordingSuspendScope suspend;
  const int32_t version = GetParam();
  ComponentPtr written = Model();
  const std::vector<std::string> content = Content(*written);
  // Four outer edges, four of the hole, three of the triangle, eight of the arc and two faces make
  // 21. Without this check two empty lists would compare equal below.
  ASSERT_EQ(content.size(), 4u + 4 + 3 + 8 + 2);

  const archive_test::Bytes bytes = StoreFor(version, [&](CArchive& ar) { ar.WriteObject(written.get()); });
  ComponentPtr read;
  LoadWith(RegisteredMapCopy(version), bytes, [&](CArchive& ar) {
    // The pointer lives outside the lambda so that the component outlasts the archive it was read
    // from.
    read.reset(static_cast<CComponent*>(ar.ReadObject(&CComponent::s_runtimeClass)));
  });
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Content(*read), content);
  EXPECT_EQ(Materials(*read), Materials(*written));
  // Compared with literal names instead of the written component, which also pins the default
  // layer in first place.
  EXPECT_EQ(Layers(*read), (std::vector<std::string>{"Layer0", "Walls"}));
  // Everything read belongs to the read component and its own managers.
  std::vector<CDrawingElement*> live;
  read->GetEntities().CopyTo(live);
  // The texts above hold names only, so a reference to a like-named layer or material outside this
  // component would pass there. Here the pointers themselves are looked up.
  for (CDrawingElement* element : live) {
    EXPECT_EQ(element->GetParent(), read.get());
    if (element->GetLayer() != nullptr) {
      EXPECT_TRUE(read->GetLayerManager()->Contains(element->GetLayer()));
    }
    if (element->GetMaterial() != nullptr) {
      EXPECT_TRUE(read->GetMaterialManager()->Contains(element->GetMaterial()));
    }
  }
}

// Test names may hold only letters, digits and underscores, so the suffix is "v" and the number:
// 19000 would give v19000.
INSTANTIATE_TEST_SUITE_P(EveryVersion, ComponentRoundTrip,
                         testing::ValuesIn(kestor::mfc::WritableFileFormatVersions().begin(),
                                           kestor::mfc::WritableFileFormatVersions().end()),
                         [](const testing::TestParamInfo<int32_t>& info) { return "v" + std::to_string(info.param); });

}  // namespace component_round_trip_test
