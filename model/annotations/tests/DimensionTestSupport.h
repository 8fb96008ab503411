#pragma once
// Shared pieces of the anchor and dimension tests: a model double with a dimension style, an
// edit path and a root component, placement doubles whose definitions are real components, and
// square faces built in the root.

#include "AnnotationTestSupport.h"

#include "Archive.h"
#include "BackReferenceTable.h"
#include "Component.h"
#include "ComponentDefinitionBase.h"
#include "ComponentPlacementBase.h"
#include "DimensionStyle.h"
#include "Edge.h"
#include "Face.h"
#include "ModelContext.h"
#include "Transformation3d.h"
#include "Vertex.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace annotation_test {

// A definition as anchors see it: a component with axes.
class DimDefinition final : public CComponentDefinitionBase {
 public:
  int32_t GetClassId() const override { return kClassComponentDefinition; }
  int32_t GetDefinitionType() const override { return kPlainComponent; }
  kestor::utils::kestor_ustring GetName() const override { return u"Part"; }
  void SetName(const kestor::utils::kestor_ustring&) override {}
  kestor::utils::kestor_ustring GetPath() const override { return {}; }
  uint32_t GetPlacementCount() const override { return 0; }
  CComponentPlacementBase* GetPlacement(uint32_t) const override { return nullptr; }
  void ClearInsertPoint() override {}
  CComponentBehavior* GetBehavior() const override { return nullptr; }
  const kestor::utils::GUID& GetGuid() const override { return guid; }
  kestor::utils::GUID guid{};
};

// A placement of a definition with a chosen transformation and model.
class DimPlacement final : public CComponentPlacementBase {
 public:
  DimPlacement(DimDefinition* d, const kestor::geometry::CTransformation3d& t) : definition(d), transform(t) {}
  int32_t GetClassId() const override { return kClassComponentInstance; }
  CComponentDefinitionBase* GetDefinition() const override { return definition; }
  kestor::geometry::CTransformation3d GetTransform() const override { return transform; }
  CModelContext* GetModel() const override { return model; }

  DimDefinition* definition;
  kestor::geometry::CTransformation3d transform;
  CModelContext* model = nullptr;
};

// The active model: a font manager, a dimension style, a root component and an edit path.
class DimensionModel final : public FontModelDouble, public IActiveEditPath {
 public:
  DimensionModel() {
    root->SetModel(this);
    TestModel::root = root;
    style = std::make_unique<CDimensionStyle>(this);
    SetActiveModel(this);
  }
  ~DimensionModel() override {
    SetActiveModel(nullptr);
    EraseNow(root);
    style->SetFont(nullptr, false);
    style.reset();
  }

  CDimensionStyle* GetDimensionStyle() override { return style.get(); }
  CComponentBase* GetActiveComponent() const override { return root; }
  CPlacementBase* GetActiveInstance() const override { return nullptr; }
  kestor::geometry::CTransformation3d GetActiveAxesTransform() const override { return {}; }
  bool IsOnActivePath(const CComponentBase* definition) const override { return definition == edited; }

  // A square face in the plane z = 0 from (x0, y0) to (x1, y1), with its edges, in the root.
  CFace* AddSquare(double x0, double y0, double x1, double y1) {
    const kestor::geometry::CPoint3d corners[] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
    CVertex* vertices[4];
    for (int i = 0; i < 4; ++i) vertices[i] = new CVertex(corners[i]);
    CEdge* edges[4];
    for (int i = 0; i < 4; ++i) edges[i] = new CEdge(vertices[i], vertices[(i + 1) % 4], false);
    auto* face = new CFace(4, edges, kestor::geometry::CPlane3d(0, 0, 1, 0));
    root->Add(face);
    for (CEdge* edge : edges) root->Add(edge);
    return face;
  }
  // A plain edge between two points, in the root.
  CEdge* AddEdge(const kestor::geometry::CPoint3d& a, const kestor::geometry::CPoint3d& b) {
    auto* edge = new CEdge(new CVertex(a), new CVertex(b), false);
    root->Add(edge);
    return edge;
  }
  // A definition kept for the test, and a placement of it.
  DimPlacement* Place(const kestor::geometry::CTransformation3d& t) {
    definitions.emplace_back(new DimDefinition);
    placements.push_back(std::make_unique<DimPlacement>(definitions.back().get(), t));
    return placements.back().get();
  }

  CComponent* root = new CComponent;
  std::unique_ptr<CDimensionStyle> style;
  const CComponentBase* edited = nullptr;
  std::vector<Owned<DimDefinition>> definitions;
  std::vector<std::unique_ptr<DimPlacement>> placements;
};

inline Bytes NullReferenceBytes() {
  return StoreFor(19000, [](kestor::mfc::CArchive& ar) { ar.WriteObject(nullptr); });
}

inline Bytes BoolByte(bool v) { return {static_cast<uint8_t>(v ? 1 : 0)}; }

// The record of a free anchor at a point, as it is always written.
inline Bytes FreeAnchorRecord(const kestor::geometry::CPoint3d& p) {
  return archive_test::Concat({archive_test::Int32Bytes(1), archive_test::Int32Bytes(4), PointBytes(p),
                               NullReferenceBytes(), NullReferenceBytes(), archive_test::Int32Bytes(0),
                               archive_test::Int32Bytes(0)});
}

inline void ExpectPoint(const kestor::geometry::CPoint3d& p, double x, double y, double z) {
  EXPECT_NEAR(p.x, x, 1e-9);
  EXPECT_NEAR(p.y, y, 1e-9);
  EXPECT_NEAR(p.z, z, 1e-9);
}

}  // namespace annotation_test
