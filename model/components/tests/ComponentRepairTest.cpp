/*
 * Tests the passes that check and mend a component's content: the clean-up after a load,
 * persistent ids, merging, splitting and orienting faces, relationships, areas, and faces built
 * from points. The fixture makes the geometry: Faces joins corner lists into faces that share
 * edges, and TwoSquares and Cube build on it. TestFaceEditing replaces the installed face
 * operations while it lives and notes what it is handed, so a test can compare which edges or
 * faces a pass chose. The validity tests read one shared list of problem texts, cleared at the
 * start of each looped case, and a cache of results per entity that can end a later check early.
 */
#include "ArcCurve.h"
#include "ComponentTestSupport.h"
#include "Curve.h"
#include "Edge.h"
#include "EdgeUse.h"
#include "EntitySet.h"
#include "Face.h"
#include "Loop.h"
#include "OctreeBase.h"
#include "Vertex.h"
#include "EdgeDescriptors.h"
#include "FaceEditing.h"
#include "FaceTextureCoords.h"
#include "Material.h"
#include "MaterialManager.h"
#include "MaterialNotification.h"
#include "PIDManager.h"
#include "PidInterfaces.h"
#include "Relationship.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace component_repair_test {

using namespace entity_test;
using namespace component_test;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;
using kestor::utils::kestor_ustring;

CPoint3d P(double x, double y, double z = 0) { return {x, y, z}; }

// The face operations of the topology editing code, as small as the passes need them: pairs are
// the two faces across an edge when their planes agree; erasing an edge is noted (and, when asked,
// erases another candidate first).
class TestFaceEditing final : public IFaceEditing {
 public:
  // Installs itself and remembers what was installed, which the destructor puts back. Two of them
  // must therefore end in the reverse order of their making, and a copy, which would restore a
  // second time, is ruled out.
  TestFaceEditing() : m_previous(GetFaceEditing()) { SetFaceEditing(this); }
  ~TestFaceEditing() override { SetFaceEditing(m_previous); }
  TestFaceEditing(const TestFaceEditing&) = delete;
  TestFaceEditing& operator=(const TestFaceEditing&) = delete;

  bool FindCoplanarFacePair(CEdge& edge, CFace*& kept, CFace*& absorbed, bool) override {
    CEdgeUseBase* use = edge.GetFirstEdgeUse();
    // An edge with a single use is its own partner, so there is no face on the other side.
    if (use == nullptr || use->GetPartner() == use) return false;
    kept = dynamic_cast<CFace*>(use->GetFace());
    absorbed = dynamic_cast<CFace*>(use->GetPartner()->GetFace());
    // The two pointers may be set even when the answer is false, for instance when the planes
    // differ. A caller has to go by the result and not by the pointers.
    return kept != nullptr && absorbed != nullptr && kept->GetPlane().IsEqual(absorbed->GetPlane(), true, 1e-9);
  }
  bool EraseMergingFaces(CEdge& edge, CComponentBase* component, bool, bool) override {
    erasedEdges.push_back(&edge);
    // The exchange empties eraseAlso first, so the extra erasure goes with the first edge handed
    // over and with no later one. The edge handed over is only noted and stays in the component,
    // so a test can still find it with SharedEdge after the pass.
    if (CEdge* also = std::exchange(eraseAlso, nullptr)) {
      component->RemoveAndEraseEntity(also);
      if (tellErased) tellErased(also);
    }
    return true;
  }
  bool Triangulate(CFace& face, CComponentBase*, CVertex*, std::vector<CFace*>& newFaces, std::vector<CEdge*>& newEdges,
                   bool) override {
    triangulated.push_back(&face);
    // The face is left as it is. The null entries matter for their number alone, which gives the
    // \"2 faces and 1 edges\" of the message.
    newFaces.assign(2, nullptr);
    newEdges.assign(1, nullptr);
    return true;
  }
  void GetTextureMapping(const CFace& face, bool front, FaceTextureMapping& mapping) override {
    // Reset before the early return, so a face without coordinates, or with none on the asked
    // side, reports hasTextureCoords as false and keeps nothing from an earlier call.
    mapping = FaceTextureMapping();
    const CFaceTextureCoords* coords = GetFaceTextureCoords(&face);
    if (coords == nullptr || coords->IsSideEmpty(front)) return;
    mapping.hasTextureCoords = true;
    mapping.matrix = coords->GetSide(front).inverse;
  }

  std::vector<CEdge*> erasedEdges;
  // Erased along with the next edge handed over, then set back to null. tellErased is called for
  // this entity alone, after its erasure.
  CEdge* eraseAlso = nullptr;
  std::function<void(CEntity*)> tellErased;
  std::vector<CFace*> triangulated;

 private:
  IFaceEditing* m_previous;
};

CMaterial* NamedMaterial(const char* name) {
  auto* material = new CMaterial;
  material->SetName(kestor_ustring::FromUtf8(name));
  return material;
}

// "Material Notification" as posted: code, material and text.
class MaterialNotices final : public kestor::IObserver {
 public:
  // Registered by address, so the destructor must take it out, and a copy would not be registered
  // at all.
  MaterialNotices() { CNotificationCenter::Instance().AddObserver(kMaterialNotification, this); }
  ~MaterialNotices() override { CNotificationCenter::Instance().RemoveObserver(this); }
  MaterialNotices(const MaterialNotices&) = delete;
  MaterialNotices& operator=(const MaterialNotices&) = delete;
  void OnNotification(const char*, void* data) override {
    const auto* info = static_cast<const MaterialNotificationInfo*>(data);
    codes.push_back(info->code);
    materials.push_back(info->material);
    texts.push_back(info->text.ToUtf8());
  }
  // The three lists grow together, one entry per notice, so equal indices describe the same
  // notice.
  std::vector<int32_t> codes;
  std::vector<CMaterial*> materials;
  std::vector<std::string> texts;
};

class ComponentRepairTest : public EntityTest {
 protected:
  ComponentRepairTest() { DisableUndoRecording(); }
  // The list of curves to check is shared by the whole program. Entries left by one test would
  // point at edges that are gone when the next one runs.
  ~ComponentRepairTest() override { CurveCheckList::Clear(); }

  CVertex* V(double x, double y, double z = 0) { return new CVertex(P(x, y, z)); }

  // The faces over the corner lists (each counter-clockwise about its plane's normal), sharing
  // one edge between any two corners, all added with their edges to the component.
  std::vector<CFace*> Faces(CComponent& component, const std::vector<std::vector<CVertex*>>& corners,
                            const std::vector<CPlane3d>& planes) {
    // Keyed by the two corners, so a side that two faces have in common is made and added once. In
    // TwoSquares eight sides give seven edges, and with the two faces the component holds nine
    // elements.
    std::map<std::pair<CVertex*, CVertex*>, CEdge*> edges;
    std::vector<CFace*> faces;
    for (size_t f = 0; f < corners.size(); ++f) {
      std::vector<CEdge*> ring;
      const auto& c = corners[f];
      for (size_t i = 0; i < c.size(); ++i) {
        CVertex* a = c[i];
        CVertex* b = c[(i + 1) % c.size()];
        // Puts the two addresses in order, so a side met as (b, e) in one face and as (e, b) in
        // the next finds the same entry. minmax returns references to a and b, which live as long
        // as key does.
        auto key = std::minmax(a, b);
        // Looking up a new pair inserts a null pointer, and the reference lets the edge made below
        // fill that entry in place.
        CEdge*& edge = edges[{key.first, key.second}];
        if (edge == nullptr) {
          edge = new CEdge(a, b, false);
          component.Add(edge);
        }
        ring.push_back(edge);
      }
      // The plane is taken from the caller and not worked out from the corners, so planes needs an
      // entry for each corner list, in the same order.
      auto* face = new CFace(static_cast<int32_t>(ring.size()), ring.data(), planes[f]);
      component.Add(face);
      faces.push_back(face);
    }
    return faces;
  }

  // Two unit squares side by side in z = 0, sharing the edge x = 1.
  std::vector<CFace*> TwoSquares(CComponent& component) {
    CVertex* a = V(0, 0);
    CVertex* b = V(1, 0);
    CVertex* c = V(2, 0);
    CVertex* d = V(2, 1);
    CVertex* e = V(1, 1);
    CVertex* f = V(0, 1);
    const CPlane3d up(0, 0, 1, 0);
    // The first face is the left square and the second the right one. Both run counter-clockwise
    // seen from above, which agrees with the plane's normal.
    return Faces(component, {{a, b, e, f}, {b, c, d, e}}, {up, up});
  }

  // The unit cube with outward planes.
  std::vector<CFace*> Cube(CComponent& component) {
    CVertex* v[8];
    // Bit 0 of the index is x, bit 1 is y and bit 2 is z, so v[5] is (1, 0, 1). The faces come in
    // the order z = 0, z = 1, y = 0, y = 1, x = 0, x = 1. In a plane the last number is the
    // negated distance along the normal, so (0, 0, 1, -1) is z = 1.
    for (int i = 0; i < 8; ++i) v[i] = V(i & 1, (i >> 1) & 1, (i >> 2) & 1);
    return Faces(component,
                 {{v[0], v[2], v[3], v[1]}, {v[4], v[5], v[7], v[6]}, {v[0], v[1], v[5], v[4]},
                  {v[2], v[6], v[7], v[3]}, {v[0], v[4], v[6], v[2]}, {v[1], v[3], v[7], v[5]}},
                 {CPlane3d(0, 0, -1, 0), CPlane3d(0, 0, 1, -1), CPlane3d(0, -1, 0, 0), CPlane3d(0, 1, 0, -1),
                  CPlane3d(-1, 0, 0, 0), CPlane3d(1, 0, 0, -1)});
  }

  // Answers the first edge of a that b uses as well, or null when they have none in common.
  static CEdge* SharedEdge(const CFace* a, const CFace* b) {
    CEnumEdgeFace edges(*a);
    for (CEdge* edge = nullptr; edges.Next(edge);) {
      if (edge->IsUsedByFace(b)) return edge;
    }
    return nullptr;
  }

  std::string Name(const CEntity* e) { return Utf8(e->GetDisplayName()); }
};

// --- after each record ---------------------------------------------------------------------------

CAttributeNamed* Dictionary(CEntity& owner, const char* name, int64_t mark) {
  // The mark tells dictionaries of one name apart after they have been through a record.
  auto* dictionary = new CAttributeNamed(kestor_ustring::FromUtf8(name));
  dictionary->SetValue(u"mark", kestor::utils::CTypedValue(static_cast<int32_t>(mark)));
  owner.AddAttribute(dictionary);
  return dictionary;
}

// Keeps the order of the container, so a comparison with the result checks the order as well as
// the content. An owner without attributes gives an empty list.
std::vector<std::pair<std::string, int64_t>> Dictionaries(const CEntity& owner) {
  std::vector<std::pair<std::string, int64_t>> out;
  if (CAttributeContainer* attributes = owner.GetAttributeContainer()) {
    for (CAttribute* attribute : *attributes) {
      auto* named = dynamic_cast<CAttributeNamed*>(attribute);
      int32_t mark = 0;
      if (named == nullptr) continue;
      named->GetValue(u"mark").GetInt(mark);
      out.emplace_back(named->GetName().ToUtf8(), mark);
    }
  }
  return out;
}

// ModelDepot is stored with marks 1, 3 and 5 and TempShadowInfo with 2 and 6. The load keeps 5 and
// 6, the last of each, and what remains stays in its stored order. Other is not one of the two
// names and is left alone.
TEST_F(ComponentRepairTest, OnlyTheLastDepotAndShadowDictionariesSurviveALoad) {
  for (int32_t target : {4000, 19000}) {
    SCOPED_TRACE(target);
    ComponentPtr source(new CComponent);
    Dictionary(*source, "ModelDepot", 1);
    Dictionary(*source, "TempShadowInfo", 2);
    Dictionary(*source, "ModelDepot", 3);
    Dictionary(*source, "Other", 4);
    Dictionary(*source, "ModelDepot", 5);
    Dictionary(*source, "TempShadowInfo", 6);
    const auto bytes = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(source.get()); });
    CComponent* read = nullptr;
    LoadWith(RegisteredMapCopy(target), bytes,
             [&](CArchive& ar) { read = static_cast<CComponent*>(ar.ReadObject(&CComponent::s_runtimeClass)); });
    ComponentPtr owned(read);
    ASSERT_NE(read, nullptr);
    const std::vector<std::pair<std::string, int64_t>> kept{{"Other", 4}, {"ModelDepot", 5}, {"TempShadowInfo", 6}};
    EXPECT_EQ(Dictionaries(*read), kept);
  }
  ComponentPtr bare(new CComponent);
  // The clean-up must not create an attribute container merely by looking for one.
  bare->RemoveDuplicateDictionaries();
  EXPECT_EQ(bare->GetAttributeContainer(), nullptr) << "a component without attributes stays so";
}

TEST_F(ComponentRepairTest, MaterialUsesAreCountedAgainAfterALoad) {
  ComponentPtr source(new CComponent);
  auto* painted = NamedMaterial("Painted");
  auto* spare = NamedMaterial("Spare");
  source->GetMaterialManager()->AddMaterial(painted);
  source->GetMaterialManager()->AddMaterial(spare);
  std::vector<CFace*> faces = TwoSquares(*source);
  faces[0]->SetMaterial(painted);
  faces[0]->SetBackMaterial(painted);
  faces[1]->SetMaterial(painted);
  auto* definition = MakeDefinition("Nested");
  source->GetDefinitionList()->Add(definition);
  auto* line = new CEdge(V(0, 0, 5), V(1, 0, 5), false);
  definition->Add(line);
  line->SetMaterial(spare);
  // Both counts are wrong when stored: the true ones are 3 and 1. The right numbers after the load
  // can therefore come from a fresh count alone, not from the record.
  painted->SetUseCount(9);
  spare->SetUseCount(0);

  const auto bytes = StoreFor(19000, [&](CArchive& ar) { ar.WriteObject(source.get()); });
  CComponent* read = nullptr;
  LoadWith(RegisteredMapCopy(19000), bytes,
           [&](CArchive& ar) { read = static_cast<CComponent*>(ar.ReadObject(&CComponent::s_runtimeClass)); });
  ComponentPtr owned(read);
  ASSERT_NE(read, nullptr);
  const auto& materials = read->GetMaterialManager()->GetMaterials();
  ASSERT_EQ(materials.size(), 2u);
  EXPECT_EQ(materials[0]->GetUseCount(), 3) << "two fronts and one back";
  EXPECT_EQ(materials[1]->GetUseCount(), 1) << "the definition's edge";

  // A count that is off is mended, and posted only when asked for and only for that material.
  for (const bool notify : {true, false}) {
    SCOPED_TRACE(notify);
    materials[0]->SetUseCount(7);
    // Made after the count was spoiled, so it notes what the recount posts and nothing from
    // SetUseCount.
    MaterialNotices notices;
    read->CalculateMaterialUseCount(notify);
    EXPECT_EQ(materials[0]->GetUseCount(), 3);
    EXPECT_EQ(materials[1]->GetUseCount(), 1);
    if (notify) {
      EXPECT_EQ(notices.codes, std::vector<int32_t>{kMaterialUseCountChanged});
      EXPECT_EQ(notices.materials, std::vector<CMaterial*>{materials[0]});
      EXPECT_EQ(notices.texts, std::vector<std::string>{""});
    } else {
      EXPECT_TRUE(notices.codes.empty());
    }
  }
}

// --- the model's load ----------------------------------------------------------------------------

// Notes every transformation it is given.
class MovedElement final : public BoxElement {
 public:
  MovedElement() : BoxElement(kestor::geometry::CBoundingBox3d(0, 1, 0, 1, 0, 1)) {}
  void Serialize(CArchive& archive) override { CDrawingElement::Serialize(archive); }
  // Notes the transformation and leaves the box where it is, so the number of entries is the
  // number of times the element was moved.
  void Transform(const kestor::geometry::CTransformation3d& transformation) override { moves.push_back(transformation); }
  std::vector<kestor::geometry::CTransformation3d> moves;
};

TEST_F(ComponentRepairTest, StoredTransformOfOldRecordsGoesIntoTheContent) {
  ComponentPtr source(new CComponent);
  kestor::geometry::CTransformation3d moved;
  moved.SetTranslation(CVector3d(5, 0, 0));
  const int32_t target = 19000;
  // The layout of a version 4 component, written by hand: the drawing-element part, the entities,
  // a transformation, the relationships, the definitions, the own material and the material
  // manager. The order has to match what the reader expects for that version, since the fields
  // have no names.
  const auto bytes = StoreFor(target, [&](CArchive& ar) {
    source->CDrawingElement::Serialize(ar);
    ar.WriteInt32(0);  // no entities
    ar.WriteTransform(moved);
    source->GetRelationshipMap()->Serialize(ar);
    ar.WriteInt32(0);  // the definition list
    ar.WriteInt32(0);  // no own material
    source->GetMaterialManager()->Serialize(ar);
  });
  auto* map = RegisteredMapCopy(target);
  // The bytes are those of 19000, but the lowered class version makes the reader take the layout
  // that has the transformation in it.
  map->SetVersion("CComponent", 4);
  ComponentPtr read(new CComponent);
  LoadWith(map, bytes, [&](CArchive& ar) { read->Serialize(ar); });
  // Loading sets the transformation aside and does not apply it. The record has no entities, so
  // the content is added now, before ApplyStoredTransform is called.
  ASSERT_FALSE(read->GetStoredTransform().IsIdentity());
  auto* element = new MovedElement;
  read->Add(element);
  auto* definition = MakeDefinition("D");
  read->GetDefinitionList()->Add(definition);
  definition->SetInsertPoint(P(1, 2, 3), false);

  read->ApplyStoredTransform();
  EXPECT_TRUE(read->GetStoredTransform().IsIdentity());
  ASSERT_EQ(element->moves.size(), 1u);
  EXPECT_EQ(element->moves[0].t[0], 5);
  EXPECT_TRUE(definition->GetInsertPoint().IsEqual(P(0, 0, 0), 1e-12)) << "definitions move their insertion point to the origin";
  // The first call left an identity behind, so a second one has nothing to apply. Otherwise the
  // content would move by 5 again.
  read->ApplyStoredTransform();
  EXPECT_EQ(element->moves.size(), 1u) << "applied once";
}

// Vertices on the common side are reached through two faces and several edges, and the arc through
// its edge. Each must move by 2 once: a second move would put a vertex at z = 4. The squares'
// plane goes from z = 0 to z = 2, so its d becomes -2.
TEST_F(ComponentRepairTest, TransformMovesSharedGeometryOnce) {
  ComponentPtr component(new CComponent);
  std::vector<CFace*> faces = TwoSquares(*component);
  auto* arc = new CArcCurve(P(5, 0), CVector3d(1, 0, 0), CVector3d(0, 0, 1), 0, 1);
  auto* onArc = new CEdge(V(6, 0), V(5, 1), false);
  onArc->SetCurve(arc);
  // The link goes both ways: the edge names its curve, and the curve names its first and last
  // edge, which is the same edge for a curve of one segment.
  arc->SetStartEdge(onArc);
  arc->SetEndEdge(onArc);
  component->Add(onArc);
  component->Transform(kestor::geometry::CTransformation3d::Translation(CVector3d(0, 0, 2)));
  CEnumEdgeFace edges(*faces[0]);
  for (CEdge* edge = nullptr; edges.Next(edge);) {
    EXPECT_EQ(edge->GetStartVertex()->GetPosition().z, 2) << "vertices shared by two faces move once";
    EXPECT_EQ(edge->GetEndVertex()->GetPosition().z, 2);
  }
  EXPECT_NEAR(faces[1]->GetPlane().d, -2, 1e-12);
  EXPECT_NEAR(onArc->GetStartVertex()->GetPosition().z, 2, 1e-12);
  EXPECT_NEAR(arc->GetArc()->center.z, 2, 1e-12);
}

// Edges on arcs of radius 2 and then 3 are added, followed by a plain one. The answer is 3: the
// last edge that lies on an arc counts, and the plain one after it is passed over. Without any arc
// the answer is 0.
TEST_F(ComponentRepairTest, LastArcRadiusComesFromTheLastEdgeOnAnArc) {
  ComponentPtr component(new CComponent);
  EXPECT_EQ(component->GetLastArcRadius(), 0.0);
  const auto arcEdge = [&](double radius) {
    // The radius is the length of the arc's x axis vector, here (radius, 0, 0).
    auto* arc = new CArcCurve(P(0, 0), CVector3d(radius, 0, 0), CVector3d(0, 0, 1), 0, 1);
    auto* edge = new CEdge(V(radius, 0), V(0, radius), false);
    edge->SetCurve(arc);
    arc->SetStartEdge(edge);
    arc->SetEndEdge(edge);
    component->Add(edge);
    return edge;
  };
  arcEdge(2);
  arcEdge(3);
  component->Add(new CEdge(V(9, 9), V(9, 10), false));
  EXPECT_EQ(component->GetLastArcRadius(), 3.0) << "the plain edge after it does not count";
}

TEST_F(ComponentRepairTest, DetachCurvesCutsEveryEdgeCurveLink) {
  ComponentPtr root(new CComponent);
  auto* definition = MakeDefinition("D");
  root->GetDefinitionList()->Add(definition);
  std::vector<CEdge*> edges;
  // The same two-edge curve is built in the root and in a definition, to show that a call on the
  // root reaches the definitions in its list. That makes four edges and two curves.
  for (CComponent* holder : {static_cast<CComponent*>(root.get()), static_cast<CComponent*>(definition)}) {
    auto* curve = new CCurve;
    CVertex* a = V(0, 0);
    CVertex* b = V(1, 0);
    CVertex* c = V(2, 1);
    auto* first = new CEdge(a, b, false);
    auto* second = new CEdge(b, c, false);
    for (CEdge* edge : {first, second}) {
      edge->SetCurve(curve);
      holder->Add(edge);
      edges.push_back(edge);
    }
    curve->SetStartEdge(first);
    curve->SetEndEdge(second);
    // Puts an edge into the shared check list, which the detaching has to empty together with the
    // links.
    CurveCheckList::AddEdge(first);
  }
  // Made after the geometry, so it records the deletions made by DetachCurves and nothing earlier.
  NotificationRecorder notices;
  root->DetachCurves();
  for (CEdge* edge : edges) EXPECT_EQ(edge->GetCurve(), nullptr);
  EXPECT_EQ(notices.Deleted().size(), 2u) << "both curves went with their last reference";
  EXPECT_EQ(CurveCheckList::GetEntryCount(), 0u);
}

// --- persistent ids ------------------------------------------------------------------------------

class PidModel final : public TestModel, public IPidManagerModel {
 public:
  // The interface asks a const model for a manager that can be changed, hence the cast. The
  // manager is given the model's address when it is made, so the model has to stay in place while
  // the manager is in use.
  CPIDManager* GetPIDManager() const override { return const_cast<CPIDManager*>(&pids); }
  CPIDManager pids{this};
};

TEST_F(ComponentRepairTest, PersistentIdChecksReportAndFixInEveryMode) {
  struct Case {
    uint64_t id;
    const char* problem;
  };
  // The next id is 50, so 1 to 49 are in range. 0 counts as missing, 50 and 51 are out of range,
  // and 49 is the last good one. Each is tried in all three modes.
  const Case cases[] = {{0, "is missing a persistent id"}, {50, "has an out of range persistent id"},
                        {51, "has an out of range persistent id"}, {49, nullptr}};
  for (const Case& c : cases) {
    for (int32_t mode : {kValidityReport, kValidityRepair, kValidityReportForSave}) {
      SCOPED_TRACE(testing::Message() << c.id << " mode " << mode);
      ClearValidityProblems();
      PidModel model;
      model.pids.SetNextId(50);
      CVertex vertex(P(0, 0));
      vertex.SetPersistentId(c.id);
      ValidityCache cache;
      CComponent::CheckPersistentIds(nullptr, mode, &cache, &model.pids, &vertex);
      if (c.problem == nullptr) {
        EXPECT_EQ(Problems(), "");
        // An id in order stores no result, so the entity's other tests still run.
        EXPECT_EQ(cache.count(&vertex), 0u);
        continue;
      }
      const std::string line = "Entity " + Name(&vertex) + " " + c.problem;
      if (mode == kValidityRepair) {
        EXPECT_EQ(Problems(), line + " - fixed\n");
        // The repair hands out the manager's next id. The two reporting modes leave the id alone
        // and store kRepairable instead.
        EXPECT_EQ(vertex.GetPersistentId(), 50u);
        EXPECT_EQ(cache.at(&vertex), kValid);
      } else {
        EXPECT_EQ(Problems(), line + "\n");
        EXPECT_EQ(vertex.GetPersistentId(), c.id);
        EXPECT_EQ(cache.at(&vertex), kRepairable);
      }
      // In the reporting modes the id is still wrong at this point, so silence on the second call
      // comes from the stored result and not from a mended id.
      ClearValidityProblems();
      CComponent::CheckPersistentIds(nullptr, mode, &cache, &model.pids, &vertex);
      EXPECT_EQ(Problems(), "") << "a stored result ends the test";
    }
  }
}

TEST_F(ComponentRepairTest, DuplicatedPersistentIdsAreReportedForTheLaterEntity) {
  for (int32_t mode : {kValidityReport, kValidityRepair, kValidityReportForSave}) {
    SCOPED_TRACE(mode);
    ClearValidityProblems();
    PidModel model;
    model.pids.SetNextId(20);
    CVertex first(P(0, 0));
    CVertex second(P(1, 0));
    CVertex erased(P(2, 0));
    first.SetPersistentId(7);
    second.SetPersistentId(7);
    erased.SetPersistentId(7);
    erased.SetDestroyed();
    ValidityCache cache;
    PersistentIdMap ids;
    // first takes id 7 in the table. The erased vertex is passed over and gets no result. first
    // met again finds itself under its own id, which is no duplicate and settles it as valid.
    // second is another entity with that id, so it is the one reported.
    for (CVertex* v : {&first, &erased, &first, &second}) {
      CComponent::ComputePersistentIdDuplicates(nullptr, mode, &cache, &model.pids, ids, v);
    }
    int32_t firstResult = kInvalid;
    EXPECT_TRUE(FindValidityResult(&first, cache, firstResult) && firstResult == kValid) << "met again";
    EXPECT_FALSE(HoldsValidityResult(&erased, cache));
    const std::string line = "Entity " + Name(&second) + " has a duplicated persistent id";
    if (mode == kValidityRepair) {
      EXPECT_EQ(Problems(), line + " - fixed\n");
      EXPECT_EQ(second.GetPersistentId(), 20u);
      EXPECT_EQ(cache.at(&second), kValid);
      // The id handed out is entered in the table as well, so an entity met later that already has
      // 20 is seen as a duplicate.
      EXPECT_EQ(ids.at(20), &second);
    } else {
      EXPECT_EQ(Problems(), line + "\n");
      EXPECT_EQ(second.GetPersistentId(), 7u);
      EXPECT_EQ(cache.at(&second), kRepairable);
    }
  }
}

TEST_F(ComponentRepairTest, DuplicateThatFindsNoFreeIdKeepsItAndStoresNothing) {
  PidModel model;
  model.pids.SetNextId(100);
  PersistentIdMap ids;
  CVertex holder(P(0, 0));
  holder.SetPersistentId(5);
  ids.emplace(5, &holder);
  // Keeps the vertices alive, since the table has plain pointers to them.
  std::vector<std::unique_ptr<CVertex>> taken;
  // Fills the ids 100 to 1099. The search starts at 100 and finds all of its 1000 tries taken,
  // which leaves the next id at 1100. The repair then gives up: it stores no result, and id 5
  // stays with its first holder.
  for (uint64_t id = 100; id < 1100; ++id) {
    taken.push_back(std::make_unique<CVertex>(P(0, 0)));
    ids.emplace(id, taken.back().get());
  }
  CVertex late(P(1, 0));
  late.SetPersistentId(5);
  ValidityCache cache;
  CComponent::ComputePersistentIdDuplicates(nullptr, kValidityRepair, &cache, &model.pids, ids, &late);
  EXPECT_EQ(cache.count(&late), 0u);
  EXPECT_EQ(ids.at(5), &holder);
  EXPECT_EQ(model.pids.GetNextId(), 1100u) << "1000 tries";
}

// The component's check meets vertices and curves once per edge: the routine it uses answers as
// both tests called one after the other, with and without the table by id, in every mode, for
// vertices (which keep a settled result in themselves) and for edges named as no vertex.
TEST_F(ComponentRepairTest, EntitiesMetAgainAreAnsweredAsByBothTests) {
  // By index: two valid ids, a missing one, a duplicate of the first, a destroyed entity, one
  // whose problem is cached before the run and one out of range.
  const uint64_t ids[] = {5, 6, 0, 5, 7, 8, 40};
  // Indices into ids, in the order the entities are met. Entity 0 comes before entity 3, which has
  // the same id 5, so 3 is the duplicate. Entity 6 is out of range because the next id is 30. The
  // repeated indices play the part of vertices reached again through further edges.
  const int meetings[] = {0, 1, 6, 0, 2, 3, 0, 2, 1, 4, 3, 5, 5, 6, 0, 1, 3, 6};
  struct Outcome {
    std::string problems;
    std::map<int, int32_t> results;
    std::vector<uint64_t> ids;
    bool operator==(const Outcome&) const = default;
  };
  // Each run makes its own model, entities and table, so the combined routine and the two separate
  // tests start from the same state and their outcomes can be compared whole.
  const auto run = [&](int32_t mode, bool table, bool withCache, bool edges, bool combined) {
    ClearValidityProblems();
    PidModel model;
    model.pids.SetNextId(30);
    // Declared before the edges, so the edges are destroyed first on return. The edges point at
    // the vertices themselves, which stay in place when this list grows, since only the owning
    // pointers are moved.
    std::vector<std::unique_ptr<CVertex>> vertices;
    std::vector<std::unique_ptr<CEdge>> edgeList;
    std::vector<CEntity*> entities;
    for (uint64_t id : ids) {
      const auto x = static_cast<double>(vertices.size());
      vertices.push_back(std::make_unique<CVertex>(P(x, 0)));
      if (edges) {
        vertices.push_back(std::make_unique<CVertex>(P(x, 1)));
        edgeList.push_back(std::make_unique<CEdge>(vertices[vertices.size() - 2].get(), vertices.back().get(), false));
        entities.push_back(edgeList.back().get());
      } else {
        entities.push_back(vertices.back().get());
      }
      entities.back()->SetPersistentId(id);
    }
    entities[4]->SetDestroyed();
    ValidityCache cache;
    ValidityCache* used = withCache ? &cache : nullptr;
    SetValidityResult(entities[5], kInvalid, used);
    PersistentIdMap met;
    // Without this call the ids are kept without the table, which must give the same answers.
    if (table) met.Reserve(30, entities.size());
    for (int m : meetings) {
      CEntity* entity = entities[static_cast<std::size_t>(m)];
      if (combined) {
        CComponent::CheckPersistentIdsOfMet(mode, used, &model.pids, met, entity, edges);
      } else {
        CComponent::CheckPersistentIds(nullptr, mode, used, &model.pids, entity);
        CComponent::ComputePersistentIdDuplicates(nullptr, mode, used, &model.pids, met, entity);
      }
    }
    Outcome outcome{Problems(), {}, {}};
    for (std::size_t i = 0; i < entities.size(); ++i) {
      const std::string name = Name(entities[i]);
      // The entities are new in every run and their names may differ, so a name is replaced by its
      // index, such as #3. Otherwise the texts of two runs could not be compared.
      for (std::size_t at; (at = outcome.problems.find(name)) != std::string::npos;) {
        outcome.problems.replace(at, name.size(), "#" + std::to_string(i));
      }
      // The lookup is made even for a run without a cache, where it can find just what an entity
      // keeps in itself.
      if (int32_t held = kValid; FindValidityResult(entities[i], cache, held)) outcome.results[static_cast<int>(i)] = held;
      outcome.ids.push_back(entities[i]->GetPersistentId());
    }
    return outcome;
  };
  for (int32_t mode : {kValidityReport, kValidityRepair, kValidityReportForSave}) {
    // Six choices of table, cache and edges in three modes give 18 comparisons, each between one
    // run of the separate tests and one of the combined routine.
    for (const auto& [table, withCache, edges] : {std::tuple{true, true, false}, {true, false, false}, {false, true, false},
                                                 {false, false, false}, {true, true, true}, {false, false, true}}) {
      {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " table " << table << " cache " << withCache << " edges "
                                        << edges);
        const Outcome expected = run(mode, table, withCache, edges, false);
        const Outcome got = run(mode, table, withCache, edges, true);
        EXPECT_EQ(got.problems, expected.problems);
        EXPECT_EQ(got.results, expected.results);
        EXPECT_EQ(got.ids, expected.ids);
        if (withCache) {
          EXPECT_EQ(got.results.at(0), kValid) << "met again";
        }
      }
    }
  }
}

// The table by id answers as the map does, beside it for ids past the table, and a next id far
// beyond the model's size (a damaged file) makes no table.
TEST_F(ComponentRepairTest, PersistentIdTableAnswersAsAMap) {
  CVertex a(P(0, 0));
  CVertex b(P(1, 0));
  CVertex c(P(2, 0));
  for (const auto& [limit, entities] : {std::pair<uint64_t, std::size_t>{10, 3}, {uint64_t{1} << 62, 3}, {0, 0}}) {
    SCOPED_TRACE(limit);
    PersistentIdMap ids;
    ids.Reserve(limit, entities);
    // The pair gives the entity that holds the id and whether it was entered just now. Meeting the
    // holder again and meeting another entity both give false, so a caller tells a duplicate by
    // comparing the holder with its own entity.
    EXPECT_EQ(ids.emplace(4, &a), std::make_pair(static_cast<CEntity*>(&a), true));
    EXPECT_EQ(ids.emplace(4, &a), std::make_pair(static_cast<CEntity*>(&a), false)) << "met again";
    EXPECT_EQ(ids.emplace(4, &b), std::make_pair(static_cast<CEntity*>(&a), false)) << "a duplicate";
    EXPECT_EQ(ids.emplace(0, &b), std::make_pair(static_cast<CEntity*>(&b), true));
    EXPECT_EQ(ids.emplace(25, &c), std::make_pair(static_cast<CEntity*>(&c), true)) << "past the table";
    EXPECT_EQ(ids.emplace(25, &a), std::make_pair(static_cast<CEntity*>(&c), false));
    EXPECT_EQ(ids.at(4), &a);
    EXPECT_EQ(ids.at(25), &c);
    // 5 lies within the table of the first case but has no holder, and 99 lies past it. Both must
    // throw instead of giving a null entity.
    EXPECT_THROW(ids.at(5), std::out_of_range);
    EXPECT_THROW(ids.at(99), std::out_of_range);
    // A holder on the heap lies far from those on the stack: the table keeps it beside itself.
    const auto far = std::make_unique<CVertex>(P(3, 0));
    EXPECT_EQ(ids.emplace(6, far.get()), std::make_pair(static_cast<CEntity*>(far.get()), true));
    EXPECT_EQ(ids.emplace(6, &a), std::make_pair(static_cast<CEntity*>(far.get()), false));
    EXPECT_EQ(ids.at(6), far.get());
    for (const auto& [id, holder, other] : {std::tuple<uint64_t, CEntity*, CEntity*>{4, &a, &b}, {6, far.get(), &c}}) {
      EXPECT_EQ(ids.Meet(id, other), PersistentIdMap::kNotHeld);
      // Meet answers from the table alone. Without one it says kNotHeld even to the real holder,
      // so that answer does not mean the id is free: the caller still has to go through emplace.
      EXPECT_EQ(ids.Meet(id, holder), limit == 10 ? PersistentIdMap::kHeld : PersistentIdMap::kNotHeld);
      if (limit != 10) continue;
      ids.Settle(id);
      // Settling changes the answer for the holder alone. Another entity with the same id still
      // gets kNotHeld and so still takes the full test.
      EXPECT_EQ(ids.Meet(id, holder), PersistentIdMap::kSettled);
      EXPECT_EQ(ids.Meet(id, other), PersistentIdMap::kNotHeld);
      EXPECT_EQ(ids.at(id), holder) << "settled, still held";
    }
  }
}

TEST_F(ComponentRepairTest, ValidityCheckTestsIdsOfEdgesTheirVerticesAndPlacements) {
  PidModel model;
  model.pids.SetNextId(40);
  ComponentPtr root(new CComponent);
  root->SetModel(&model);
  auto* definition = MakeDefinition("D");
  root->GetDefinitionList()->Add(definition);
  CComponentInstance* instance = Place(definition, *root);
  auto* edge = new CEdge(V(0, 0), V(1, 0), false);
  definition->Add(edge);
  for (CEntity* e : std::initializer_list<CEntity*>{root.get(), definition, instance, edge, edge->GetStartVertex()}) {
    // Gives each of these entities an id of its own, and adding one keeps it from being 0, which
    // would count as missing.
    e->SetPersistentId(e->GetEntityId() + 1);
  }
  edge->GetEndVertex()->SetPersistentId(0);
  // The placement shares the edge's id, and the definition's check meets the edge first. So the
  // placement is reported and given a new id, while the edge keeps its own.
  instance->SetPersistentId(edge->GetPersistentId());
  ValidityCache cache;
  // One call on the definition covers its edges, their vertices and its placements, although the
  // placement stands in the root.
  EXPECT_EQ(definition->CheckValidity(kValidityRepair, &cache), kValid);
  const std::string problems = Problems();
  EXPECT_NE(problems.find("Entity " + Name(edge->GetEndVertex()) + " is missing a persistent id - fixed\n"),
            std::string::npos)
      << problems;
  EXPECT_NE(problems.find("Entity " + Name(instance) + " has a duplicated persistent id - fixed\n"), std::string::npos)
      << problems;
  EXPECT_NE(edge->GetEndVertex()->GetPersistentId(), 0u);
  EXPECT_NE(instance->GetPersistentId(), edge->GetPersistentId());
  Unplace(instance);
}

// An id out of range gets the manager's next id, which an entity met later may hold already: the
// repair leaves no two entities with one id, so that the file written next reads back without a
// duplicate for the next check to reassign.
TEST_F(ComponentRepairTest, AnIdTheRepairHandsOutIsNotLeftOnTwoEntities) {
  PidModel model;
  model.pids.SetNextId(10);
  ComponentPtr root(new CComponent);
  root->SetModel(&model);
  std::vector<CEdge*> edges;
  // The next id is 10, so 15, 10 and 11 are out of range. The first edge is offered 10, which the
  // second still has when that happens.
  for (const uint64_t id : {15, 10, 11, 3}) {
    auto* edge = new CEdge(V(0, static_cast<double>(id)), V(1, static_cast<double>(id)), false);
    root->Add(edge);
    edge->SetPersistentId(id);
    // The size is taken before the edge is added, so the start vertices get 4 to 7 and the end
    // vertices 6 to 9. That puts 6 and 7 on two vertices each, which the repair has to part as
    // well.
    edge->GetStartVertex()->SetPersistentId(4 + edges.size());
    edge->GetEndVertex()->SetPersistentId(6 + edges.size());
    edges.push_back(edge);
  }
  {
    // This cache ends with the block. The check at the end uses a new one, so it tests the
    // entities again instead of reading the results of the repair.
    ValidityCache cache;
    root->CheckValidity(kValidityRepair, &cache);
  }
  ClearValidityProblems();
  std::set<uint64_t> ids;
  std::size_t held = 0;
  for (CEdge* edge : edges) {
    for (CEntity* entity : std::initializer_list<CEntity*>{edge, edge->GetStartVertex(), edge->GetEndVertex()}) {
      EXPECT_GT(entity->GetPersistentId(), 0u);
      // Ids handed out must stay below the manager's next id, or the next check would call them
      // out of range.
      EXPECT_LT(entity->GetPersistentId(), model.pids.GetNextId());
      ids.insert(entity->GetPersistentId());
      ++held;
    }
  }
  EXPECT_EQ(ids.size(), held) << "every id once";
  ValidityCache cache;
  EXPECT_EQ(root->CheckValidity(kValidityReport, &cache), kValid) << Problems();
}

// A persistent-id problem found first does not stand for the entity's own tests: a placement
// without a definition whose id is wrong is still refused, in the pass that reports and in the
// one that repairs.
TEST_F(ComponentRepairTest, AnEntityWithAPersistentIdProblemStillGetsItsOwnTests) {
  struct Case {
    bool duplicate;  // else missing
    int32_t mode;
  };
  for (const Case c : {Case{true, kValidityReport}, Case{true, kValidityRepair}, Case{false, kValidityReport},
                       Case{false, kValidityRepair}}) {
    SCOPED_TRACE(testing::Message() << c.duplicate << " mode " << c.mode);
    ClearValidityProblems();
    PidModel model;
    model.pids.SetNextId(40);
    ComponentPtr root(new CComponent);
    root->SetModel(&model);
    auto* edge = new CEdge(V(0, 0), V(1, 0), false);
    root->Add(edge);
    auto* detached = new CComponentInstance;
    root->Add(detached);
    // The edge is added before the placement and so is met first, which makes the placement the
    // later of the two when it is given the edge's id below.
    for (CEntity* e : std::initializer_list<CEntity*>{root.get(), edge, edge->GetStartVertex(), edge->GetEndVertex(), detached}) {
      e->SetPersistentId(e->GetEntityId() + 1);
    }
    detached->SetPersistentId(c.duplicate ? edge->GetPersistentId() : 0);
    ValidityCache cache;
    EXPECT_EQ(root->CheckValidity(c.mode, &cache), kSeverelyBroken);
    const std::string problems = Problems();
    EXPECT_NE(problems.find(std::string("Entity ") + Name(detached) +
                            (c.duplicate ? " has a duplicated persistent id" : " is missing a persistent id")),
              std::string::npos)
        << problems;
    // Both problems must be in the text: the one with the id and the one with the definition.
    EXPECT_NE(problems.find("The definition for " + Name(detached) + " is not valid\n"), std::string::npos) << problems;
    // The worse result of the entity's own test has to replace the one for the id. If kRepairable
    // or kValid stayed, a placement that cannot be used would pass.
    EXPECT_EQ(cache.at(detached), kSeverelyBroken);
  }
}

// --- geometry passes -----------------------------------------------------------------------------

TEST_F(ComponentRepairTest, PassesThatNeedFaceEditingSaySoWithoutIt) {
  ComponentPtr component(new CComponent);
  std::vector<CFace*> faces = TwoSquares(*component);
  IFaceEditing* installed = GetFaceEditing();
  SetFaceEditing(nullptr);
  EXPECT_FALSE(component->MergeCoplanarFaces(true, true));
  EXPECT_FALSE(component->SplitNonPlanarFaces());
  // Put back before the last expectation, since the pointer is shared by the tests that follow.
  SetFaceEditing(installed);
  // Seven edges and two faces: a pass that cannot run leaves the component as it was.
  EXPECT_EQ(component->GetCount(), 9);
}

// The operations this layer installs: the coplanar pair becomes one face of both areas, and a bent
// quadrilateral becomes two triangles over a new hidden diagonal.
TEST_F(ComponentRepairTest, TheInstalledOperationsMergeAndSplitRealFaces) {
  // No TestFaceEditing is made here, so the passes use the operations that are really installed
  // and change the geometry.
  ASSERT_NE(GetFaceEditing(), nullptr);
  const auto faces = [](const CComponent& component) {
    std::vector<CFace*> found;
    std::vector<CDrawingElement*> elements;
    // Copies the entities into a list first, so the search does not depend on how the component
    // stores them.
    component.GetEntities().CopyTo(elements);
    for (CDrawingElement* element : elements) {
      if (CFace* face = AsFace(element)) found.push_back(face);
    }
    return found;
  };

  ComponentPtr flat(new CComponent);
  TwoSquares(*flat);
  EXPECT_TRUE(flat->MergeCoplanarFaces(true, false));
  ASSERT_EQ(faces(*flat).size(), 1u);
  EXPECT_NEAR(faces(*flat)[0]->GetArea(), 2.0, 1e-9);

  ComponentPtr bent(new CComponent);
  // Three corners lie in z = 0 and the third in the list is raised to 0.5, so no plane holds all
  // four. Any three of them do lie in one, so a single diagonal is enough.
  CVertex* corners[4] = {V(0, 0), V(1, 0), V(1, 1, 0.5), V(0, 1)};
  CFace* quad = Faces(*bent, {{corners[0], corners[1], corners[2], corners[3]}}, {CPlane3d(0, 0, 1, 0)})[0];
  // Taken before the split, because the quadrilateral may be gone when the message is compared.
  const std::string name = Name(quad);
  EXPECT_TRUE(bent->SplitNonPlanarFaces());
  EXPECT_EQ(Problems(), "Non planar " + name + " split into 2 faces and 1 edges\n");
  const std::vector<CFace*> triangles = faces(*bent);
  ASSERT_EQ(triangles.size(), 2u);
  for (const CFace* triangle : triangles) {
    EXPECT_EQ(triangle->GetNumVertices(), 3);
    EXPECT_TRUE(triangle->FitsPlane());
  }
}

TEST_F(ComponentRepairTest, CoplanarFacesMergeOnlyWithEqualMaterialsAndTextures) {
  enum Variant { kPlain, kSameTextures, kOtherTextures, kOtherMaterial, kOtherBack };
  for (Variant variant : {kPlain, kSameTextures, kOtherTextures, kOtherMaterial, kOtherBack}) {
    SCOPED_TRACE(variant);
    TestFaceEditing editing;
    ComponentPtr component(new CComponent);
    auto* material = NamedMaterial("M");
    auto* other = NamedMaterial("N");
    component->GetMaterialManager()->AddMaterial(material);
    component->GetMaterialManager()->AddMaterial(other);
    std::vector<CFace*> faces = TwoSquares(*component);
    for (CFace* face : faces) {
      face->SetMaterial(material);
      face->SetBackMaterial(material);
    }
    if (variant == kOtherMaterial) faces[1]->SetMaterial(other);
    if (variant == kOtherBack) faces[1]->SetBackMaterial(other);
    if (variant == kSameTextures || variant == kOtherTextures) {
      for (CFace* face : faces) {
        TextureProjection side;
        // Shifts the second face's texture by half a unit while the first keeps the identity. The
        // projections then differ, although both faces have coordinates on the front.
        side.SetMatrix(face == faces[1] && variant == kOtherTextures ? kestor::geometry::CMatrix3x3::Translation(0.5, 0)
                                                                    : kestor::geometry::CMatrix3x3());
        SetFaceTextureCoordsSide(face, true, side);
      }
    }
    // The pass answers true for every variant, also when nothing could be merged. What it decided
    // shows in the list of erased edges alone.
    EXPECT_TRUE(component->MergeCoplanarFaces(true, false));
    const bool merges = variant == kPlain || variant == kSameTextures;
    // SharedEdge can be asked after the pass because TestFaceEditing leaves the edge in place.
    EXPECT_EQ(editing.erasedEdges, merges ? std::vector<CEdge*>{SharedEdge(faces[0], faces[1])} : std::vector<CEdge*>{});
  }
}

TEST_F(ComponentRepairTest, AnErasedCandidateIsSkipped) {
  TestFaceEditing editing;
  ComponentPtr component(new CComponent);
  CVertex* row[2][3];
  for (int i = 0; i < 3; ++i) {
    row[0][i] = V(i, 0);
    row[1][i] = V(i, 1);
  }
  CVertex* top[3] = {V(0, 2), V(1, 2), V(2, 2)};
  const CPlane3d up(0, 0, 1, 0);
  // Four squares in a 2 x 2 grid: four shared edges.
  std::vector<CFace*> faces = Faces(*component,
                                    {{row[0][0], row[0][1], row[1][1], row[1][0]},
                                     {row[0][1], row[0][2], row[1][2], row[1][1]},
                                     {row[1][0], row[1][1], top[1], top[0]},
                                     {row[1][1], row[1][2], top[2], top[1]}},
                                    {up, up, up, up});
  // The edge between the two upper squares. It goes away together with the first edge handed over,
  // so three of the four candidates are left to reach the operation. The pass gathers its
  // candidates beforehand and must not use one that was erased meanwhile.
  CEdge* second = SharedEdge(faces[2], faces[3]);
  editing.eraseAlso = second;
  EXPECT_TRUE(component->MergeCoplanarFaces(false, false));
  ASSERT_EQ(editing.erasedEdges.size(), 3u) << "the erased candidate is not handed on";
  EXPECT_EQ(std::count(editing.erasedEdges.begin(), editing.erasedEdges.end(), second), 0);
}

TEST_F(ComponentRepairTest, AnErasedCandidateIsSkippedUnderUndo) {
  EnableUndoRecording();
  FakeUndoManager undo;
  TestFaceEditing editing;
  auto* component = new CComponent;
  CVertex* a = V(0, 0);
  CVertex* b = V(1, 0);
  CVertex* c = V(2, 0);
  CVertex* d = V(0, 1);
  CVertex* e = V(1, 1);
  CVertex* f = V(2, 1);
  CVertex* g = V(0, 2);
  CVertex* h = V(1, 2);
  const CPlane3d up(0, 0, 1, 0);
  // Three squares in an L with two shared edges: b-e between the first two and d-e between the
  // first and the third. The second edge goes away while the first is handled, so one edge in all
  // is handed over.
  std::vector<CFace*> faces = Faces(*component, {{a, b, e, d}, {b, c, f, e}, {d, e, h, g}}, {up, up, up});
  CEdge* later = SharedEdge(faces[0], faces[2]);
  editing.eraseAlso = later;
  // The undo manager tells its listeners of every erasure its operation takes.
  editing.tellErased = [&](CEntity* erased) {
    ASSERT_EQ(undo.erasureListeners.size(), 1u) << "the component listens while the pass runs";
    for (IErasureListener* listener : undo.erasureListeners) listener->OnErased(erased);
  };
  ASSERT_TRUE(component->MergeCoplanarFaces(false, false));
  EXPECT_EQ(editing.erasedEdges, std::vector<CEdge*>{SharedEdge(faces[0], faces[1])});
  EXPECT_TRUE(undo.erasureListeners.empty()) << "and no longer afterwards";
  // The component has no owner in this test. It is erased by hand, after the operation is closed
  // and recording is off, so that this erasure is not recorded.
  undo.Close();
  DisableUndoRecording();
  EraseNow(component);
}

TEST_F(ComponentRepairTest, OrientingABoxReversesOnlyTheWrongFace) {
  ComponentPtr component(new CComponent);
  std::vector<CFace*> faces = Cube(*component);
  // The face at y = 1, whose normal now points inward to -y. Its neighbours are all right, so the
  // pass has to turn this one and leave the others.
  faces[3]->Reverse();
  const CVector3d flipped = faces[3]->GetNormal();
  EXPECT_TRUE(component->OrientFacesConsistently(true, false));
  for (CFace* face : faces) EXPECT_FALSE(face->IsReversed()) << "the flipped face is back, no other turned";
  EXPECT_EQ(faces[3]->GetNormal().y, -flipped.y);
  for (CFace* face : faces) {
    // The pass leaves its mark on the faces it went through and does not clear it. ClearFaceMarks
    // does that as a separate step.
    EXPECT_EQ(face->GetPassMarks(), CDrawingElement::kOrientationVisited);
  }
  component->ClearFaceMarks();
  for (CFace* face : faces) EXPECT_EQ(face->GetPassMarks(), 0u);
}

TEST_F(ComponentRepairTest, GeometryPassesRecurseThroughTheListOrThePlacements) {
  ComponentPtr root(new CComponent);
  auto* listed = MakeDefinition("Listed");
  auto* placed = MakeDefinition("Placed");
  auto* nested = MakeDefinition("Nested");
  for (auto* d : {listed, placed, nested}) root->GetDefinitionList()->Add(d);
  std::vector<CFace*> inListed = Cube(*listed);
  std::vector<CFace*> inPlaced = Cube(*placed);
  std::vector<CFace*> inNested = Cube(*nested);
  inListed[1]->Reverse();
  inPlaced[1]->Reverse();
  inNested[1]->Reverse();
  CComponentInstance* outer = Place(placed, *root);
  // Places the third definition inside the second, so it can be reached from the root in two steps
  // through placements.
  CComponentInstance* inner = Place(nested, *placed);
  // With false the pass follows placements and leaves a definition alone that is listed but not
  // placed. With true, further down, it goes through the list and reaches that one too.
  EXPECT_TRUE(root->OrientFacesConsistently(false, true));
  EXPECT_FALSE(inPlaced[1]->IsReversed()) << "placed directly";
  EXPECT_FALSE(inNested[1]->IsReversed()) << "placed in a placed definition";
  EXPECT_TRUE(inListed[1]->IsReversed()) << "only listed";
  EXPECT_TRUE(root->OrientFacesConsistently(true, true));
  EXPECT_FALSE(inListed[1]->IsReversed());
  for (CComponentInstance* instance : {outer, inner}) {
    Unplace(instance);
  }
}

// --- analyses and further passes -----------------------------------------------------------------

TEST_F(ComponentRepairTest, TetrahedronIsSolidUntilAFaceGoes) {
  ComponentPtr component(new CComponent);
  CVertex* a = V(0, 0, 0);
  CVertex* b = V(1, 0, 0);
  CVertex* c = V(0, 1, 0);
  CVertex* d = V(0, 0, 1);
  // Each of the six edges has a face on both sides, which makes the body closed. The slanted face
  // lies in x + y + z = 1, divided by sqrt(3) to give the normal unit length, about 0.577 per
  // component.
  std::vector<CFace*> faces = Faces(*component, {{a, c, b}, {a, b, d}, {a, d, c}, {b, c, d}},
                                    {CPlane3d(0, 0, -1, 0), CPlane3d(0, -1, 0, 0), CPlane3d(-1, 0, 0, 0),
                                     CPlane3d(1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0), -1 / std::sqrt(3.0))});
  EXPECT_TRUE(component->IsSolid());
  auto* definition = MakeDefinition("D");
  component->GetDefinitionList()->Add(definition);
  CComponentInstance* instance = Place(definition, *component);
  // Any placement in the component rules out a solid, even that of an empty definition, as here.
  EXPECT_FALSE(component->IsSolid()) << "a placement";
  component->RemoveAndEraseEntity(instance);
  EXPECT_TRUE(component->IsSolid());
  // Without the slanted face its three edges have a face on one side only, so the body is open.
  component->RemoveAndEraseEntity(faces[3]);
  EXPECT_FALSE(component->IsSolid());
}

TEST_F(ComponentRepairTest, NonPlanarFacesAreSplitHereAndInDefinitions) {
  TestFaceEditing editing;
  ComponentPtr root(new CComponent);
  auto* definition = MakeDefinition("D");
  root->GetDefinitionList()->Add(definition);
  std::vector<CFace*> flat = TwoSquares(*root);
  CVertex* corners[4] = {V(0, 0), V(1, 0), V(1, 1, 0.5), V(0, 1)};
  std::vector<CFace*> bent = Faces(*definition, {{corners[0], corners[1], corners[2], corners[3]}}, {CPlane3d(0, 0, 1, 0)});
  EXPECT_TRUE(root->SplitNonPlanarFaces());
  // The two flat squares of the root are not handed over. The bent face lies in a definition,
  // which the pass reaches from the root.
  EXPECT_EQ(editing.triangulated, std::vector<CFace*>{bent[0]});
  EXPECT_EQ(Problems(), "Non planar " + Name(bent[0]) + " split into 2 faces and 1 edges\n");
  editing.triangulated.clear();
  EXPECT_FALSE(root->GetDefinitionList()->GetDefinitions().empty());
  (void)flat;
}

TEST_F(ComponentRepairTest, RelationshipsToEntitiesElsewhereAreRemoved) {
  ComponentPtr root(new CComponent);
  auto* definition = MakeDefinition("D");
  root->GetDefinitionList()->Add(definition);
  auto* here = new CEdge(V(0, 0), V(1, 0), false);
  auto* alsoHere = new CEdge(V(0, 1), V(1, 1), false);
  auto* there = new CEdge(V(0, 2), V(1, 2), false);
  root->Add(here);
  root->Add(alsoHere);
  definition->Add(there);
  const auto relate = [](CComponent& holder, CEntity* driving, CEntity* driven) {
    auto* relationship = new CRelationship;
    relationship->SetDriving(driving);
    relationship->SetDriven(driven);
    // The relationship goes into the map of the component it is made for. Whether it is kept
    // depends on both its ends lying in that same component.
    holder.GetRelationshipMap()->AddRelationship(relationship);
    return relationship;
  };
  CRelationship* good = relate(*root, here, alsoHere);
  relate(*root, here, there);
  // True means that nothing had to be removed. The root answers false while it removes the
  // relationship with the edge in the definition, and true on the next call.
  EXPECT_TRUE(definition->CleanUpRelationships());
  EXPECT_FALSE(root->CleanUpRelationships());
  EXPECT_EQ(root->GetRelationshipMap()->GetRelationships(), std::vector<CRelationship*>{good});
  EXPECT_TRUE(root->CleanUpRelationships());
}

TEST_F(ComponentRepairTest, FaceAreasAddUpThroughPlacements) {
  ComponentPtr root(new CComponent);
  auto* definition = MakeDefinition("D");
  root->GetDefinitionList()->Add(definition);
  std::vector<CFace*> own = TwoSquares(*root);
  std::vector<CFace*> inside = TwoSquares(*definition);
  CComponentInstance* instance = Place(definition, *root);
  kestor::geometry::CTransformation3d scaling;
  scaling.SetScaling(3, 3, 3);
  instance->SetTransform(scaling);
  // The root's own squares add 2. The definition's squares also have 2, and a scale of 3 in both
  // directions multiplies that by 9, so the sum is 20.
  EXPECT_NEAR(root->GetFaceAreaSum(kestor::geometry::CTransformation3d(), nullptr), 2 + 2 * 9, 1e-9);
  // With a set, the faces in it alone are added: 1 for the root's square and 9 for the scaled one.
  // The placement need not be in the set to be entered.
  CEntitySet limit;
  limit.Insert(own[0]);
  limit.Insert(inside[1]);
  EXPECT_NEAR(root->GetFaceAreaSum(kestor::geometry::CTransformation3d(), &limit), 1 + 9, 1e-9);
  // The walk puts the placement into the caller's set for a time and must take it out again.
  EXPECT_FALSE(limit.Contains(instance)) << "only while it is walked";
  Unplace(instance);
}

// A point octree that finds a vertex at exactly the same position.
class ExactOctree final : public COctreeBase {
 public:
  CVertex* FindOrAddVertex(const CPoint3d& point) override {
    // Searches all vertices so far and returns the one within 1e-9 of the point, or adds a new
    // one. The list also lets a test find the vertices that end up without an edge.
    for (CVertex* vertex : vertices) {
      if (vertex->GetPosition().IsEqual(point, 1e-9)) return vertex;
    }
    vertices.push_back(new CVertex(point));
    return vertices.back();
  }
  std::vector<CVertex*> vertices;
};

TEST_F(ComponentRepairTest, FacesAreBuiltFromAPointList) {
  // The last point repeats the first, and the one at (7, 7) is in no polygon. Without an octree,
  // equal positions stay separate vertices.
  const std::vector<CPoint3d> points{P(0, 0), P(1, 0), P(1, 1), P(0, 1), P(2, 0.5), P(2, 0), P(7, 7), P(0, 0)};
  auto* front = NamedMaterial("Front");
  auto* back = NamedMaterial("Back");
  FaceBuildPolygon square;
  square.corners = {0, 1, 2, 3};
  // Two entries for four sides: the first side becomes soft and smooth and the second hidden.
  // Sides without an entry get no properties.
  square.edges.resize(2);
  square.edges[0].soft = 1;
  square.edges[0].smooth = 1;
  square.edges[1].hidden = 1;
  square.front.material = front;
  square.back.material = back;
  FaceBuildPolygon triangle;
  // The corners run clockwise seen from above, so reverse is needed for a normal along +z. The
  // side 1-2 is the square's as well.
  triangle.corners = {2, 4, 1};
  triangle.reverse = true;
  FaceBuildPolygon straight;
  // All three corners lie on y = 0, so there is no area and no face, but the sides 1-5 and 5-0 are
  // still made as edges.
  straight.corners = {0, 1, 5};
  FaceBuildPolygon shared;
  // Corner 7 lies where corner 0 does. With an octree that joins them, the sides 7-3 and 3-2 are
  // the square's own, and 2-7 is the one new edge.
  shared.corners = {7, 3, 2};

  ComponentPtr component(new CComponent);
  component->GetMaterialManager()->AddMaterial(front);
  component->GetMaterialManager()->AddMaterial(back);
  NotificationRecorder notices;
  ASSERT_TRUE(component->BuildFacesFromPoints(points, {square, triangle, straight}, nullptr));
  std::vector<CFace*> faces;
  std::vector<CEdge*> edges;
  for (CDrawingElement* element : EntitySlots(component->GetEntities())) {
    if (auto* face = dynamic_cast<CFace*>(element)) faces.push_back(face);
    if (auto* edge = dynamic_cast<CEdge*>(element)) edges.push_back(edge);
  }
  ASSERT_EQ(faces.size(), 2u) << "the straight polygon gives edges only";
  // Four sides of the square, two new ones of the triangle and two of the straight polygon make
  // eight.
  EXPECT_EQ(edges.size(), 8u) << "the edges 1-2 and 0-1 are reused";
  EXPECT_TRUE(edges[0]->IsSoft() && edges[0]->IsSmooth());
  EXPECT_TRUE(edges[1]->IsHidden());
  EXPECT_FALSE(edges[2]->IsSoft() || edges[2]->IsHidden());
  EXPECT_EQ(faces[0]->GetNormal().z, 1.0) << "the corners' order";
  EXPECT_EQ(faces[1]->GetNormal().z, 1.0) << "clockwise corners, reversed";
  EXPECT_EQ(faces[0]->GetMaterial(), front);
  EXPECT_EQ(faces[0]->GetBackMaterial(), back);
  // Points 6 and 7 appear in none of the three polygons, so their vertices are erased at the end.
  EXPECT_EQ(notices.Deleted().size(), 2u) << "the vertices no polygon used";
  EXPECT_FALSE(component->BuildFacesFromPoints(points, {square}, nullptr)) << "only into an empty component";

  // Its faces use materials that belong to the first component's manager. Being declared later, it
  // is destroyed first, while those materials still exist.
  ComponentPtr empty(new CComponent);
  FaceBuildPolygon outside;
  // The last point has index 8 - 1 = 7, so 8 is out of range. The whole call is refused, and the
  // good square before it is not built either.
  outside.corners = {0, 1, 8};
  EXPECT_FALSE(empty->BuildFacesFromPoints(points, {square, outside}, nullptr));
  EXPECT_TRUE(empty->IsEmpty());

  ExactOctree octree;
  ASSERT_TRUE(empty->BuildFacesFromPoints(points, {square, shared}, &octree));
  EXPECT_EQ(empty->GetCount(), 4 + 1 + 2) << "point 7 is point 0: the second face reuses two edges";
  std::vector<CEntity*> snapshot;
  empty->SnapshotEntities(snapshot);
  EXPECT_EQ(snapshot.size(), 7u);
  for (CVertex* vertex : octree.vertices) {
    // Vertices from the octree that no edge uses are left to whoever owns the octree, so the test
    // erases them.
    if (!vertex->HasEdges()) EraseNow(vertex);
  }
}

// --- edge descriptors ----------------------------------------------------------------------------

TEST_F(ComponentRepairTest, EdgeDescriptorsAreZeroOutsideAndCopyWhole) {
  EdgeDescriptorVector descriptors(3);
  EXPECT_EQ(descriptors.GetCount(), 3);
  EXPECT_EQ(descriptors.Get(1).value, 0);
  // The value needs more than 32 bits, so a descriptor cut down to an int would show. The next two
  // calls write outside 0 to 2 and must change nothing.
  descriptors.Set(1, {7, 1, int64_t{1} << 40});
  descriptors.Set(3, {9, 1, 9});
  descriptors.Set(-1, {9, 1, 9});
  const EdgeDescriptors& abstract = descriptors;
  EXPECT_EQ(abstract.Get(1).code, 7);
  EXPECT_EQ(abstract.Get(1).flag, 1);
  EXPECT_EQ(abstract.Get(1).value, int64_t{1} << 40);
  for (int32_t outside : {-1, 3, 100}) {
    EXPECT_EQ(abstract.Get(outside).code, 0);
    EXPECT_EQ(abstract.Get(outside).value, 0);
  }
  // Built through the base type, so the copy has to fetch the descriptors one by one through the
  // interface and cannot share the other's storage.
  EdgeDescriptorVector copy(abstract);
  descriptors.Set(1, {});
  EXPECT_EQ(copy.Get(1).code, 7) << "a copy owns its descriptors";
  EdgeDescriptorVector other(1);
  // The assignment takes over the count as well: one entry becomes three.
  other = copy;
  EXPECT_EQ(other.GetCount(), 3);
  EXPECT_EQ(other.Get(1).value, int64_t{1} << 40);
  // A negative count is taken as an empty list.
  EXPECT_EQ(EdgeDescriptorVector(-4).GetCount(), 0);
}

}  // namespace component_repair_test
