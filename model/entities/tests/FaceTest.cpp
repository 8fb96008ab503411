/*
 * Checks how CFace keeps its plane, loops, materials and attributes in step when it is built,
 * reversed, moved, loaded and validated. The tests build real vertices and edges on the heap, lay
 * a face over them, and take the face down before the edges that its uses run along. Archive tests
 * write a record, or put one together from pieces, and read it back under a chosen version map.
 * Validity tests share one problem log, which is cleared before each check so that the text
 * compared comes from that check alone.
 */
#include "BackReferenceTable.h"
#include "ModelContext.h"
#include "TexturedFace.h"
#include "TopologyTestSupport.h"
#include "ValidityRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace face_test {

using namespace entity_test;
using archive_test::Concat;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::mfc::CArchive;

class FaceTest : public EntityTest {
 protected:
  FaceTest() { DisableUndoRecording(); }

  // Without the flag the corners run counter-clockwise seen from +z; with it the list is reversed,
  // so (0, 0)-(1, 1) starts at (0, 1) and ends at (0, 0). Edge i starts at corner i and the last
  // edge closes the ring. The validity tests rely on this when they move a corner through
  // edges[i]->GetStartVertex(). The caller has to erase the edges.
  std::vector<CEdge*> Rectangle(double x0, double y0, double x1, double y1, bool clockwise = false) {
    std::vector<CPoint3d> points = {P(x0, y0), P(x1, y0), P(x1, y1), P(x0, y1)};
    if (clockwise) std::reverse(points.begin(), points.end());
    std::vector<CVertex*> vertices;
    for (const CPoint3d& p : points) vertices.push_back(new CVertex(p));
    std::vector<CEdge*> edges;
    for (size_t i = 0; i < 4; ++i) edges.push_back(new CEdge(vertices[i], vertices[(i + 1) % 4], false));
    return edges;
  }
  // Erases the face with its loops and uses, then the edges with their vertices.
  static void EraseFace(CFace* face, const std::vector<std::vector<CEdge*>>& edgeSets) {
    face->Erase();
    for (const auto& edges : edgeSets) {
      // Erasing goes by list entry, so an edge may appear only once in the sets; a ring that uses
      // an edge twice has to drop the duplicate before it comes here.
      for (CEdge* edge : edges) edge->Erase();
    }
  }
  std::string Name(const CEntity* e) { return Utf8(e->GetDisplayName()); }
};

// The texture-coordinates attribute as the face sees it: it notes the plane it was moved with.
class MovedCoords final : public CFaceTextureCoordsBase {
 public:
  int32_t GetClassId() const override { return kClassFaceTextureCoords; }
  // Stores a copy of the plane, so a later change to the face's own plane does not alter what was
  // noted.
  void Transform(const kestor::geometry::CTransformation3d&, const CPlane3d& facePlane) override {
    planes.push_back(facePlane);
  }
  using CFaceTextureCoordsBase::Transform;
  bool IsEmpty() const override { return false; }
  void CopySideTo(CEntity&, bool) const override {}
  bool IsSideEmpty(bool) const override { return false; }
  bool GetSideProjection(bool, kestor::geometry::CUnitVector3d&) const override { return false; }
  kestor::geometry::CMatrix3x3 GetSideInverse(bool) const override { return {}; }
  std::vector<CPlane3d> planes;
};

// The two constructors settle a clash between plane and winding in different ways: an existing
// loop keeps its direction and the plane gives way, while a loop made from a list of edges is
// wound to suit the face's normal.
TEST_F(FaceTest, ConstructionOrientsPlaneOrLoop) {
  auto square = Rectangle(0, 0, 1, 1, true);
  auto* loop = new CLoop(kestor::geometry::CVector3d(0, 0, -1), 4, square.data());
  EXPECT_TRUE(loop->IsCounterClockwise(kestor::geometry::CVector3d(0, 0, -1)));
  // The loop runs counter-clockwise about -z but the plane given here faces +z, so the normal has
  // to come out as z = -1.
  auto* face = new CFace(CPlane3d(0, 0, 1, 0), loop);
  EXPECT_EQ(face->GetNormal().z, -1.0) << "the plane turns, the loop stays";
  EXPECT_EQ(face->GetOuterLoop(), loop);
  EXPECT_EQ(loop->GetFace(), face);
  // A face built from one loop reserves room for exactly that loop.
  EXPECT_EQ(face->GetLoops().GetCapacity(), 1);
  EraseFace(face, {square});

  auto edges = Rectangle(0, 0, 2, 3, true);
  auto* built = new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0));
  // The corners were given clockwise seen from above, yet the area measured about the face's own
  // normal must be positive. Its size is 2 x 3 = 6.
  EXPECT_GT(built->GetOuterLoop()->GetSignedArea(built->GetNormal()), 0) << "the new outer loop winds counter-clockwise";
  EXPECT_DOUBLE_EQ(built->GetArea(), 6.0);
  EXPECT_EQ(built->GetNumVertices(), 4);
  const kestor::geometry::CBoundingBox3d box = built->GetBoundingBox();
  EXPECT_EQ(box.xmax, 2.0);
  EXPECT_EQ(box.ymax, 3.0);
  EraseFace(built, {edges});
}

// An inner loop has to wind against the outer one, because its area then counts as negative: 10 x
// 10 - 2 x 2 = 96. Vertices and edges are counted over both loops, 4 + 4 = 8.
TEST_F(FaceTest, HolesReduceTheArea) {
  auto outer = Rectangle(0, 0, 10, 10);
  auto hole = Rectangle(4, 4, 6, 6);
  auto* face = new CFace(4, outer.data(), CPlane3d(0, 0, 1, 0));
  auto* inner = new CLoop(face->GetNormal(), 4, hole.data());  // counter-clockwise as built
  // Adding the loop also clears its outer flag and turns it, so a caller need not prepare the
  // direction.
  face->AddInnerLoop(inner);
  EXPECT_EQ(face->GetNumLoops(), 2);
  EXPECT_FALSE(inner->IsOuter());
  EXPECT_LT(inner->GetSignedArea(face->GetNormal()), 0) << "turned clockwise";
  EXPECT_DOUBLE_EQ(face->GetArea(), 96.0);
  EXPECT_EQ(face->GetNumVertices(), 8);

  std::unique_ptr<CEnumEdge> edges(face->NewEdgeEnumerator());
  int count = 0;
  for (CEdge* e = nullptr; edges->Next(e);) ++count;
  EXPECT_EQ(count, 8);
  std::unique_ptr<CEnumLoop> loops(face->NewLoopEnumerator());
  // The first loop handed out has to be the outer one; code that takes the first as the boundary
  // depends on that order.
  CLoopBase* l = nullptr;
  ASSERT_TRUE(loops->Next(l));
  EXPECT_EQ(l, face->GetOuterLoop());

  // The back-reference table belongs to the model, so a model has to be active before the
  // reference to the face is added.
  ActiveModel model;
  ProbeEntity referrer;
  AddBackReference(face, &referrer);
  // Reversing turns the normal and the winding of the loops together. The area therefore stays 96
  // and the outer loop is still counter-clockwise about the face's normal. Each call also toggles
  // the second flag and sends the referrer one notice, so two calls leave two notices and the flag
  // as it was.
  face->Reverse();
  EXPECT_EQ(face->GetNormal().z, -1.0);
  EXPECT_TRUE(face->GetSecondFlag());
  EXPECT_DOUBLE_EQ(face->GetArea(), 96.0);
  face->Reverse();
  EXPECT_EQ(face->GetNormal().z, 1.0);
  EXPECT_FALSE(face->GetSecondFlag());
  EXPECT_GT(face->GetOuterLoop()->GetSignedArea(face->GetNormal()), 0);
  ASSERT_EQ(referrer.notices.size(), 2u);
  EXPECT_EQ(referrer.notices[0].code, kBackRefFaceReversed);
  EXPECT_EQ(referrer.notices[0].data, face);
  // Takes the entry out of the table while the face it names still exists.
  model.GetBackReferenceTable().RemoveTarget(face);
  EraseFace(face, {outer, hole});
}

TEST_F(FaceTest, RecordsRoundTripAndRefuseDamagedCounts) {
  CMaterial front(CColor::FromRGBA(1, 2, 3, 255));
  auto edges = Rectangle(0, 0, 1, 1);
  auto* face = new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0));
  // The same target chooses both the format written and the version map used for reading, so the
  // two always match within a round.
  for (int32_t target : {3000, 19000}) {
    SCOPED_TRACE(target);
    const archive_test::Bytes bytes = StoreFor(target, [&](CArchive& ar) { ar.WriteObject(face); });
    CFace* read = nullptr;
    LoadWith(RegisteredMapCopy(target), bytes, [&](CArchive& ar) { ar >> read; });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetNumLoops(), 1);
    EXPECT_DOUBLE_EQ(read->GetArea(), 1.0);
    EXPECT_EQ(read->GetOuterLoop()->GetFace(), read);
    // The face read back has edges of its own, apart from those of the source. They are collected
    // before the face is erased, because its loop goes with it and could not be walked afterwards.
    std::vector<CEdge*> readEdges;
    read->GetOuterLoop()->ForEachEdge([&](CEdge* e) {
      readEdges.push_back(e);
      return true;
    });
    EraseFace(read, {readEdges});
  }

  // Class versions of the back material: 2 takes the front, 1 with a zero flag reads no front.
  const archive_test::Bytes element = StoreFor(19000, [&](CArchive& ar) { face->CDrawingElement::Serialize(ar); });
  const archive_test::Bytes plane = StoreFor(19000, [&](CArchive& ar) { ar.WritePlane(CPlane3d(0, 0, 1, 0)); });
  const archive_test::Bytes noLoops = archive_test::Int32Bytes(0);
  for (int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    kestor::mfc::CVersionMap* map = RegisteredMapCopy(19000);
    map->SetVersion("CFace", version);
    CFace bare;
    bare.SetMaterial(&front);
    // The pieces follow the order in which Serialize reads them: element, plane, loop count and,
    // for version 1 only, a flag. Version 2 gets no bytes for the flag, so reading one there would
    // run past the end of the stream.
    LoadWith(map, Concat({element, plane, noLoops, version == 1 ? archive_test::Int32Bytes(0) : archive_test::Bytes{}}),
             [&](CArchive& ar) { bare.Serialize(ar); });
    EXPECT_EQ(bare.GetBackMaterial(), bare.GetMaterial());
    bare.SetMaterial(nullptr);
  }

  // Counts above the list, above 99999, and a null loop fail with cause 1, allocating nothing.
  for (uint32_t count : {100000u, 70000u, 1u}) {
    SCOPED_TRACE(count);
    CFace victim;
    const archive_test::Bytes bytes = Concat({element, plane, archive_test::Int32Bytes(count), {0, 0}});
    EXPECT_EQ(archive_test::ArchiveCause([&] {
                LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) { victim.Serialize(ar); });
              }),
              1);
  }
  EraseFace(face, {edges});
}

// The material record comes first in the stream, so that the face's element record names it by
// reference and the test can make the loaded material transparent before the face is read.
TEST_F(FaceTest, OldFilesShareATransparentMaterialWithTheEmptySide) {
  CMaterial stored(CColor::FromRGBA(1, 2, 3, 128));
  CFace frontOnly;
  frontOnly.SetMaterial(&stored);
  CFace backOnly;
  backOnly.SetBackMaterial(&stored);
  const auto bytesOf = [&](CFace& source) {
    // Both faces are written with the same material ahead of them, so the streams differ only in
    // which side holds it.
    return StoreFor(19000, [&](CArchive& ar) {
      ar.WriteObject(&stored);
      source.Serialize(ar);
    });
  };
  const archive_test::Bytes frontBytes = bytesOf(frontOnly);
  const archive_test::Bytes backBytes = bytesOf(backOnly);
  frontOnly.SetMaterial(nullptr);
  backOnly.SetBackMaterial(nullptr);

  // major and minor give the version of the file being read, scoped tells whether that version is
  // announced during the load, back which side holds the material, and shared whether both sides
  // are expected to have it afterwards.
  struct Case {
    int32_t major, minor;
    bool scoped, transparent, back, shared;
  };
  // Sharing needs three things at once: an announced version, one no later than 7.0, and a
  // transparent material. 7.0 shares and 7.1 does not; the last three rows take away transparency
  // on either side, then the announced version.
  const Case cases[] = {
      {7, 0, true, true, false, true},    {6, 5, true, true, false, true},    {7, 0, true, true, true, true},
      {7, 1, true, true, false, false},   {19, 2, true, true, true, false},   {8, 0, true, true, false, false},
      {7, 0, true, false, false, false},  {7, 0, true, false, true, false},   {7, 0, false, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << (c.scoped ? "" : " outside a load") << " transparent "
                                    << c.transparent << (c.back ? " on the back" : " on the front"));
    CFace face;
    CMaterial* material = nullptr;
    const auto read = [&](CArchive& ar) {
      ar >> material;
      ASSERT_NE(material, nullptr);
      material->transparent = c.transparent;
      face.Serialize(ar);
    };
    const archive_test::Bytes& bytes = c.back ? backBytes : frontBytes;
    if (c.scoped) {
      // The version can be read only while this object lives. It ends with the block, before the
      // check that no reading version is left.
      ReadingFileVersionScope written(kestor::mfc::CVersionInfo(c.major, c.minor, 100));
      LoadWith(RegisteredMapCopy(19000), bytes, read);
    } else {
      LoadWith(RegisteredMapCopy(19000), bytes, read);
    }
    EXPECT_EQ(GetReadingFileVersion(), nullptr);
    // Checked again because an ASSERT inside the lambda leaves only the lambda, and the lines
    // below use the pointer.
    ASSERT_NE(material, nullptr);
    // A side is empty only if the material was stored on the other side and is not shared. For a
    // material on the back under 19.2, the front stays null and the material counts one use.
    EXPECT_EQ(face.GetMaterial(), c.back && !c.shared ? nullptr : material);
    EXPECT_EQ(face.GetBackMaterial(), !c.back && !c.shared ? nullptr : material);
    EXPECT_EQ(material->uses, c.shared ? 2 : 1);
    // Loading must set the sides without sending the material a change notice.
    EXPECT_EQ(material->notified, 0);
    // Both sides let go of the material before it is deleted, since the face lives on to the end
    // of the round.
    face.SetMaterial(nullptr);
    face.SetBackMaterial(nullptr);
    delete material;
  }
}

TEST_F(FaceTest, TexturePlacementMovesWithTheFaceAndSetsEachSide) {
  auto edges = Rectangle(0, 0, 1, 1);
  auto* face = new CFace(4, edges.data(), CPlane3d(0, 0, 1, -2));
  auto* coords = new MovedCoords;
  face->AddAttribute(coords);
  // The plane z = 2 has d = -2; moved up by 5 it becomes z = 7 with d = -7. The attribute has to
  // be called before the face stores the new plane, or it would note -7.
  face->Transform(kestor::geometry::CTransformation3d::Translation(kestor::geometry::CVector3d(0, 0, 5)));
  ASSERT_EQ(coords->planes.size(), 1u);
  // The attribute measures against the plane as it was before the move.
  EXPECT_DOUBLE_EQ(coords->planes[0].d, -2.0);
  EXPECT_DOUBLE_EQ(face->GetPlane().d, -7.0);

  ITexturedFace* textured = face;
  EXPECT_EQ(textured->GetFaceEntity(), face);
  EXPECT_DOUBLE_EQ(textured->GetFacePlane().d, -7.0);
  CMaterial red(CColor::FromRGBA(255, 0, 0, 255)), blue(CColor::FromRGBA(0, 0, 255, 255));
  // True addresses the front and false the back. Each assignment counts as one use of its
  // material.
  textured->SetSideMaterial(&red, true);
  textured->SetSideMaterial(&blue, false);
  EXPECT_EQ(face->GetMaterial(), &red);
  EXPECT_EQ(face->GetBackMaterial(), &blue);
  EXPECT_EQ(red.uses, 1);
  EXPECT_EQ(blue.uses, 1);
  face->SetMaterial(nullptr);
  face->SetBackMaterial(nullptr);
  EraseFace(face, {edges});
}

// Mode 0 only reports, mode 1 repairs and adds " - fixed" to the line, and mode 2 leaves the plane
// test out. A problem that mode 1 has repaired yields kValid.
TEST_F(FaceTest, ChecksWithExactTexts) {
  TestComponent component;
  auto edges = Rectangle(0, 0, 1, 1);
  auto* face = new CFace(4, edges.data(), CPlane3d(0, 0, 1, 0));
  face->SetParent(&component);
  for (CEdge* edge : edges) edge->SetParent(&component);
  ValidityCache cache;
  ClearValidityProblems();
  EXPECT_EQ(face->CheckValidity(0, &cache), kValid) << Problems();

  // A vertex off the plane that still fits one: refitted in fix mode.
  edges[2]->GetStartVertex()->SetPosition(P(1, 0, 0.5));
  // The corners end as (0, 0, 0), (1, 0, 0), (1, 1, 0.5) and (0, 1, 0.5). They all lie on z = y /
  // 2, so one new plane fits them although the old plane z = 0 does not.
  edges[1]->GetStartVertex()->SetPosition(P(1, 0, 0));
  edges[2]->GetStartVertex()->SetPosition(P(1, 1, 0.5));
  edges[3]->GetStartVertex()->SetPosition(P(0, 1, 0.5));
  ClearValidityProblems();
  EXPECT_EQ(face->CheckValidity(0, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "The plane equation for " + Name(face) + " is not valid\n");
  ClearValidityProblems();
  EXPECT_EQ(face->CheckValidity(1, nullptr), kValid);
  EXPECT_EQ(Problems(), "The plane equation for " + Name(face) + " is not valid - fixed\n");
  EXPECT_NEAR(face->GetPlane().Distance(P(1, 1, 0.5)), 0.0, 1e-9);

  // One that fits no plane is reported; fix mode replaces it by triangles (the component tests
  // show that with a real component).
  edges[3]->GetStartVertex()->SetPosition(P(0, 1, 3));
  ClearValidityProblems();
  EXPECT_EQ(face->CheckValidity(0, nullptr), kRepairable);
  EXPECT_EQ(Problems(), "The plane equation for " + Name(face) + " is not valid\n");
  ClearValidityProblems();
  EXPECT_EQ(face->CheckValidity(2, nullptr), kValid) << "not a test for saving";

  // A face without loops and a face whose only loop is not marked as outer get the same result and
  // the same line.
  CFace empty;
  ClearValidityProblems();
  EXPECT_EQ(empty.CheckValidity(0, nullptr), kInvalid);
  EXPECT_EQ(Problems(), "The outer loop for " + Name(&empty) + " is not valid\n");
  face->GetOuterLoop()->SetOuter(false);
  ClearValidityProblems();
  EXPECT_EQ(face->CheckValidity(0, nullptr), kInvalid);
  EXPECT_EQ(Problems(), "The outer loop for " + Name(face) + " is not valid\n");
  EraseFace(face, {edges});
}

// In a run, a face whose ring of edges and uses the run found valid is walked once by its loop's
// check: that walk answers for the face's walks too, with the same result and text as a check
// without a run.
TEST_F(FaceTest, ARunFindsWhatACheckWithoutOneFinds) {
  struct Case {
    const char* name;
    // Problems the face's walks find; the ring itself stays sound.
    std::function<void(std::vector<CEdge*>&)> damage;
    // The start of the expected text, or null if nothing is to be found; the rest of the line
    // holds names known only at run time.
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"sound", [](std::vector<CEdge*>&) {}, nullptr},
      {"vertex off the plane", [](std::vector<CEdge*>& edges) { edges[2]->GetStartVertex()->SetPosition(P(1, 1, 0.01)); },
       "The plane equation for "},
      {"spike", [](std::vector<CEdge*>& edges) {
         // The ring runs out along the new edge from the last corner and back.
         CVertex* corner = edges[3]->GetStartVertex();
         // Puts the same new edge in twice before the closing edge. The list becomes e0, e1, e2,
         // s, s, e3, so the ring passes corner 3, goes out to (-1, 2) and comes back to corner 3.
         edges.insert(edges.begin() + 3, 2, new CEdge(corner, new CVertex(P(-1, 2)), false));
       },
       "Repeated edge ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestComponent component;
    component.entityCount = 20;
    auto edges = Rectangle(0, 0, 1, 1);
    c.damage(edges);
    auto* face = new CFace(static_cast<int32_t>(edges.size()), edges.data(), CPlane3d(0, 0, 1, 0));
    face->SetParent(&component);
    for (CEdge* edge : edges) edge->SetParent(&component);
    CLoop* loop = face->GetOuterLoop();
    // Confirms that the constructor kept both uses of the spike, six in all; otherwise there would
    // be no repeated edge to find.
    ASSERT_EQ(loop->GetNumEdgeUses(), static_cast<int32_t>(edges.size()));

    // The check without a run comes first, with a cache of its own, so nothing it found can serve
    // the run below.
    ValidityCache alone;
    ClearValidityProblems();
    const int32_t expected = face->CheckValidity(kValidityReport, &alone);
    const std::string text = Problems();
    EXPECT_EQ(expected, c.problem == nullptr ? kValid : kRepairable);
    if (c.problem == nullptr) {
      EXPECT_EQ(text, "");
    } else {
      // rfind with position 0 matches only at the very start, which makes this a test for a
      // prefix.
      EXPECT_EQ(text.rfind(c.problem, 0), 0u) << text;
    }

    ValidityCache cache;
    ValidityRunScope run(kValidityReport, &cache);
    // The edges are checked first because the single walk builds on results the run already holds
    // for them.
    for (CEdge* edge : edges) EXPECT_EQ(edge->CheckValidity(kValidityReport, &cache), kValid);
    bool clean = true;
    // The return value speaks for the ring and is true in every case here. The last argument tells
    // whether that walk also found nothing the face would report, so it is false for the off-plane
    // vertex and the spike.
    EXPECT_TRUE(loop->IsSoundRingInRun(kValidityReport, &cache, 10000, 10000, &component, &clean)) << "walked once";
    EXPECT_EQ(clean, c.problem == nullptr);
    ClearValidityProblems();
    EXPECT_EQ(face->CheckValidity(kValidityReport, &cache), expected);
    EXPECT_EQ(Problems(), text);

    // The spike edge is in the list twice but may be erased only once; sorting brings equal
    // pointers together so that unique can drop one.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    EraseFace(face, {edges});
  }
}

}  // namespace face_test
