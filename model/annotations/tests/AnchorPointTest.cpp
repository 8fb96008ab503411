#include "DimensionTestSupport.h"

#include "AnchorPoint.h"
#include "AttachedAnnotation.h"
#include "EntitySet.h"
#include "Exception.h"
#include "Image.h"
#include "Loop.h"
#include "SectionPlane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace annotation_test {
namespace anchor_point_test {

using archive_test::ArchiveCause;
using archive_test::Concat;
using archive_test::Int32Bytes;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CTransformation3d;
using kestor::geometry::CUnitVector3d;
using kestor::geometry::CVector3d;
using kestor::mfc::CArchive;

class AnchorPointTest : public EntityTest {
 protected:
  AnchorPointTest() { DisableUndoRecording(); }

  CBackReferenceTable& Table() { return model.GetBackReferenceTable(); }

  DimensionModel model;
  CEntity owner;
};

CTransformation3d Shift(double x, double y, double z) { return CTransformation3d::Translation(CVector3d(x, y, z)); }

// --- record ------------------------------------------------------------------------------------------

// Every record version reads its fields and no more: the marker after the record must follow.
TEST_F(AnchorPointTest, OlderRecordsLackTheSecondLeafAndList) {
  constexpr uint32_t kMarker = 0x12345678u;
  for (int32_t version = 0; version <= 4; ++version) {
    SCOPED_TRACE(version);
    Bytes record = Concat({Int32Bytes(1), Int32Bytes(static_cast<uint32_t>(version)), PointBytes({1, 2, 3}),
                           NullReferenceBytes()});
    if (version >= 1) record = Concat({record, NullReferenceBytes()});
    record = Concat({record, Int32Bytes(0)});
    if (version >= 4) record = Concat({record, Int32Bytes(0)});
    record = Concat({record, Int32Bytes(kMarker)});
    AnchorPoint read;
    uint32_t marker = 0;
    LoadWith(RegisteredMapCopy(19000), record, [&](CArchive& ar) {
      read.Read(ar);
      ar.ReadInt32(marker);
    });
    EXPECT_EQ(marker, kMarker);
    EXPECT_EQ(read.GetKind(), kAnchorFreePoint);
    ExpectPoint(read.Evaluate(), 1, 2, 3);
  }
}

// Written as a free point at the cached position; the anchor keeps its kind and only loses the flag.
TEST_F(AnchorPointTest, DetachedAnchorIsWrittenOnceAsAFreePoint) {
  CEdge* edge = model.AddEdge({0, 0, 0}, {4, 0, 0});
  AnchorPoint anchor(edge);
  ExpectPoint(anchor.Evaluate(), 2, 0, 0);
  anchor.SetDetached(true);
  const Bytes record = StoreFor(19000, [&](CArchive& ar) { anchor.Write(ar); });
  EXPECT_EQ(record, FreeAnchorRecord({2, 0, 0}));
  EXPECT_FALSE(anchor.IsDetached());
  EXPECT_EQ(anchor.GetKind(), kAnchorEdgeMidpoint);
  EXPECT_EQ(anchor.GetLeaf1(), edge);

  AnchorPoint read;
  LoadWith(RegisteredMapCopy(3000), record, [&](CArchive& ar) { read.Read(ar); });
  EXPECT_EQ(read.GetKind(), kAnchorFreePoint);
  ExpectPoint(read.Evaluate(), 2, 0, 0);
}

TEST_F(AnchorPointTest, DamagedInstanceCountsAreArchiveErrors) {
  const Bytes head =
      Concat({Int32Bytes(1), Int32Bytes(4), PointBytes({0, 0, 0}), NullReferenceBytes(), NullReferenceBytes()});
  const Bytes cases[] = {
      Concat({head, Int32Bytes(0xFFFFFFFFu)}),                 // negative
      Concat({head, Int32Bytes(0x10000000u), Int32Bytes(0)}),  // more than the bytes left
      Concat({head, Int32Bytes(0), Int32Bytes(7)}),            // second list longer than the rest
  };
  for (const Bytes& bytes : cases) {
    AnchorPoint read;
    EXPECT_NE(ArchiveCause([&] { LoadWith(RegisteredMapCopy(19000), bytes, [&](CArchive& ar) { read.Read(ar); }); }),
              -1);
  }
}

// Below version 3 a face anchor held coordinates in the face's plane frame. The face's loops may
// come later in the stream than the anchor: the conversion waits for the load's end. Here the
// face is known to both archives beforehand and gets its loop only after the anchor was read.
TEST_F(AnchorPointTest, OldFaceAnchorIsConvertedOnceTheFaceIsComplete) {
  CFace* square = model.AddSquare(0, 0, 4, 2);
  // The plane frame of the square: origin at its first corner, axes the normal's arbitrary ones.
  const CTransformation3d planeFrame = CTransformation3d::FromOriginZAxis({0, 0, 0}, CVector3d(0, 0, 1));
  const CPoint3d stored = planeFrame.Inverse().TransformedPoint({3, 1, 0});
  for (int32_t version : {2, 3}) {
    SCOPED_TRACE(version);
    auto* face = new CFace;
    face->SetPlane(CPlane3d(0, 0, 1, 0));
    model.root->Add(face);
    const Bytes record = StoreFor(19000, [&](CArchive& ar) {
      ar.MapObject(face);
      const Bytes head = Concat({Int32Bytes(7), Int32Bytes(static_cast<uint32_t>(version)),
                                 PointBytes({stored.x, stored.y, 0})});
      ar.Write(head.data(), static_cast<uint32_t>(head.size()));
      ar.WriteObject(face);
      ar.WriteObject(nullptr);
      ar.WriteInt32(0);
      if (version >= 4) ar.WriteInt32(0);
    });
    AnchorPoint read;
    {
      kestor::mfc::CurrentVersionMapScope scope(RegisteredMapCopy(19000));
      archive_test::Load(record, [&](CArchive& ar) {
        ar.MapObject(face);
        read.Read(ar);
        EXPECT_EQ(read.GetLeaf1(), face);
        // The rest of the stream completes the face.
        face->SetOuterLoop(new CLoop(*square->GetOuterLoop(), 0));
      });
    }
    if (version == 2) {
      EXPECT_NEAR(read.GetPoint().x, 0.75, 1e-9);
      EXPECT_NEAR(read.GetPoint().y, 0.5, 1e-9);
      ExpectPoint(read.Evaluate(), 3, 1, 0);
    } else {
      EXPECT_NEAR(read.GetPoint().x, stored.x, 1e-12);
      EXPECT_NEAR(read.GetPoint().y, stored.y, 1e-12);
    }
  }
}

// Below version 2 an image anchor listed the image itself as its innermost instance.
TEST_F(AnchorPointTest, OldImageAnchorDropsTheImageFromItsPath) {
  Owned<CImage> image(new CImage);
  for (int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    const auto write = [&](CArchive& ar) {
      ar.MapObject(image.get());
      ar.WriteInt32(8).WriteInt32(static_cast<uint32_t>(version)).WritePoint3d(CPoint3d(0.5, 0.5, 0));
      ar.WriteObject(image.get());
      ar.WriteObject(nullptr);
      ar.WriteInt32(1);
      ar.WriteObject(image.get());
    };
    AnchorPoint read;
    LoadWith(RegisteredMapCopy(19000), StoreFor(19000, write), [&](CArchive& ar) {
      ar.MapObject(image.get());
      read.Read(ar);
    });
    EXPECT_EQ(read.GetLeaf1(), image.get());
    EXPECT_EQ(read.GetPath1().GetInstanceCount(), version < 2 ? 0 : 1);
  }
}

// A loop without height: the fraction across it is 0, never a division by zero.
TEST_F(AnchorPointTest, FlatFaceGivesFiniteFractions) {
  CFace* flat = model.AddSquare(0, 0, 4, 0);
  double u = -1, v = -1;
  FaceAnchorFractions(*flat, CPoint3d(1, 0, 0), u, v);
  EXPECT_TRUE(std::isfinite(u));
  EXPECT_EQ(v, 0.0);
  AnchorPoint anchor(flat, CPoint3d(3, 0, 0));
  EXPECT_TRUE(std::isfinite(anchor.GetPoint().y));
  ExpectPoint(anchor.Evaluate(), 3, 0, 0);
}

// --- evaluation -------------------------------------------------------------------------------------------

TEST_F(AnchorPointTest, EvaluationInsidePlacements) {
  DimPlacement* outer = model.Place(Shift(10, 0, 0));
  DimPlacement* inner = model.Place(CTransformation3d::Scaling(2, 2, 2));
  CInstancePath path;
  path.Append(outer);
  path.Append(inner);

  // A free point inside the placements follows them; an instance origin ignores its point.
  AnchorPoint free(CPoint3d(1, 1, 0));
  free.SetInstances(path);
  ExpectPoint(free.Evaluate(), 12, 2, 0);
  AnchorPoint origin(path, CPoint3d(5, 5, 5));
  ExpectPoint(origin.Evaluate(), 10, 0, 0);
  ExpectPoint(origin.GetLocalPosition(), 0, 0, 0);
  // While the outer definition is edited, its axes stand for the placements.
  outer->model = &model;
  outer->definition->SetAxesTransform(Shift(0, 7, 0));
  model.edited = outer->definition;
  ExpectPoint(origin.Evaluate(), 0, 7, 0);
  model.edited = nullptr;
  // Without placements the point itself.
  ExpectPoint(AnchorPoint(CInstancePath(), CPoint3d(5, 5, 5)).Evaluate(), 5, 5, 5);

  // A face point: fractions across the face, mapped by the placements.
  CFace* face = model.AddSquare(0, 0, 4, 2);
  AnchorPoint onFace(face, CPoint3d(1, 1, 0));
  EXPECT_NEAR(onFace.GetPoint().x, 0.25, 1e-12);
  EXPECT_NEAR(onFace.GetPoint().y, 0.5, 1e-12);
  onFace.SetInstances(path);
  ExpectPoint(onFace.Evaluate(), 12, 2, 0);
  ExpectPoint(onFace.GetLocalPosition(), 1, 1, 0);
  const CPlane3d plane = onFace.GetPlane();
  EXPECT_NEAR(plane.c, 1.0, 1e-12);
}

TEST_F(AnchorPointTest, IntersectionsOfTwoLeaves) {
  CEdge* along = model.AddEdge({0, 0, 0}, {4, 0, 0});
  CEdge* across = model.AddEdge({1, -1, 0}, {1, 1, 0});
  // Two edges: the crossing, the fraction stored along the first.
  AnchorPoint crossing(along, across);
  EXPECT_EQ(crossing.GetKind(), kAnchorIntersection);
  EXPECT_NEAR(crossing.GetPoint().x, 0.25, 1e-12);
  ExpectPoint(crossing.Evaluate(), 1, 0, 0);

  // Moved into a placement: both paths go through it, each line is mapped by its own path and
  // the crossing is not mapped again.
  AnchorPoint placed(along, across);
  CEntitySet moved;
  moved.Insert(along);
  placed.OnEntitiesMovedIntoInstance(&owner, moved, model.Place(Shift(0, 3, 0)));
  ASSERT_EQ(placed.GetPath2().GetInstanceCount(), 1);
  ExpectPoint(placed.Evaluate(), 1, 3, 0);
  placed.RemoveBackReferences(&owner);

  // A face and a section plane meet in a line: the anchor lies on it, nearest its face point.
  CFace* face = model.AddSquare(0, 0, 4, 2);
  auto* section = new CSectionPlane;
  section->SetPlane(CPlane3d(1, 0, 0, -3));
  model.root->Add(section);
  AnchorPoint cut(face, section, CPoint3d(1, 1, 0));
  EXPECT_NEAR(cut.GetPoint().x, 0.25, 1e-12);
  ExpectPoint(cut.Evaluate(), 3, 1, 0);
  // An edge against the section plane: where it crosses.
  AnchorPoint edgeCut(along, section);
  ExpectPoint(edgeCut.Evaluate(), 3, 0, 0);
  // Nothing to meet: the origin.
  AnchorPoint apart(face, face);
  ExpectPoint(apart.Evaluate(), 0, 0, 0);
}

// --- reactions -----------------------------------------------------------------------------------------------

TEST_F(AnchorPointTest, ErasedMergedAndDetached) {
  CEdge* edge = model.AddEdge({0, 0, 0}, {4, 0, 0});
  CEdge* other = model.AddEdge({0, 1, 0}, {2, 1, 0});
  AnchorPoint anchor(edge->GetEndVertex());
  anchor.AddBackReferences(&owner);
  ExpectPoint(anchor.Evaluate(), 4, 0, 0);
  // Not about the anchor.
  EXPECT_FALSE(anchor.OnReferencedEntityChanged(&owner, kBackRefErased, other, nullptr));
  EXPECT_FALSE(anchor.OnReferencedEntityChanged(nullptr, kBackRefErased, edge->GetEndVertex(), nullptr));
  EXPECT_FALSE(anchor.OnReferencedEntityChanged(&owner, kBackRefMerged, edge->GetEndVertex(), nullptr));
  // Merged: the survivor becomes the leaf, with the back reference moved.
  CVertex* survivor = other->GetEndVertex();
  EXPECT_TRUE(anchor.OnReferencedEntityChanged(&owner, kBackRefMerged, edge->GetEndVertex(), survivor));
  EXPECT_EQ(anchor.GetLeaf1(), survivor);
  EXPECT_TRUE(Table().HasEntry(survivor));
  EXPECT_FALSE(Table().HasEntry(edge->GetEndVertex()));
  ExpectPoint(anchor.Evaluate(), 2, 1, 0);
  // A changed curve concerns it without changing it.
  EXPECT_TRUE(anchor.OnReferencedEntityChanged(&owner, kBackRefCurveChanged, survivor, nullptr));
  EXPECT_EQ(anchor.GetLeaf1(), survivor);
  // Erased: a free point at the last evaluated position, no back references left.
  EXPECT_TRUE(anchor.OnReferencedEntityChanged(&owner, kBackRefErased, survivor, nullptr));
  EXPECT_EQ(anchor.GetKind(), kAnchorFreePoint);
  ExpectPoint(anchor.Evaluate(), 2, 1, 0);
  EXPECT_FALSE(Table().HasEntry(survivor));
  // Code 8 detaches even without an entity; unknown codes do nothing.
  AnchorPoint midpoint(edge);
  midpoint.Evaluate();
  EXPECT_FALSE(midpoint.OnReferencedEntityChanged(&owner, 99, edge, nullptr));
  EXPECT_TRUE(midpoint.OnReferencedEntityChanged(&owner, 8, nullptr, nullptr));
  EXPECT_EQ(midpoint.GetKind(), kAnchorFreePoint);
  ExpectPoint(midpoint.Evaluate(), 2, 0, 0);
}

TEST_F(AnchorPointTest, FaceSplitReplacedAndReversed) {
  CFace* face = model.AddSquare(0, 0, 4, 4);
  CFace* right = model.AddSquare(2, 0, 4, 4);
  CFace* far = model.AddSquare(10, 10, 12, 12);
  AnchorPoint anchor(face, CPoint3d(3, 1, 0));
  anchor.AddBackReferences(&owner);
  anchor.Evaluate();
  // Split: only a new face that holds the position takes the anchor.
  EXPECT_FALSE(anchor.OnReferencedEntityChanged(&owner, kBackRefFaceSplit, far, far));
  EXPECT_TRUE(anchor.OnReferencedEntityChanged(&owner, kBackRefFaceSplit, face, far));
  EXPECT_EQ(anchor.GetLeaf1(), face);
  EXPECT_TRUE(anchor.OnReferencedEntityChanged(&owner, kBackRefFaceSplit, face, right));
  EXPECT_EQ(anchor.GetLeaf1(), right);
  EXPECT_TRUE(Table().HasEntry(right));
  ExpectPoint(anchor.Evaluate(), 3, 1, 0);
  EXPECT_NEAR(anchor.GetPoint().x, 0.5, 1e-12);

  // Reversed: the frame changes, the position stays.
  right->Reverse();
  EXPECT_TRUE(anchor.OnReferencedEntityChanged(&owner, kBackRefFaceReversed, right, right));
  ExpectPoint(anchor.Evaluate(), 3, 1, 0);

  // Replaced by several: the face holding the position, else detached.
  std::vector<CFace*> pieces{far, face};
  EXPECT_TRUE(anchor.OnReferencedEntityChanged(&owner, kBackRefFaceTriangulated, right, &pieces));
  EXPECT_EQ(anchor.GetLeaf1(), face);
  ExpectPoint(anchor.Evaluate(), 3, 1, 0);
  std::vector<CFace*> elsewhere{far, nullptr};
  EXPECT_TRUE(anchor.OnReferencedEntityChanged(&owner, kBackRefFaceTriangulated, face, &elsewhere));
  EXPECT_EQ(anchor.GetKind(), kAnchorFreePoint);
  ExpectPoint(anchor.Evaluate(), 3, 1, 0);
  EXPECT_FALSE(Table().HasEntry(face));
}

TEST_F(AnchorPointTest, ExplodeAndMoveIntoPlacement) {
  CEdge* edge = model.AddEdge({0, 0, 0}, {4, 0, 0});
  CEdge* copy = model.AddEdge({0, 0, 0}, {4, 0, 0});
  DimPlacement* placement = model.Place(Shift(0, 5, 0));
  AnchorPoint anchor(edge);
  anchor.AddBackReferences(&owner);
  CEntitySet moved;
  moved.Insert(edge);
  anchor.OnEntitiesMovedIntoInstance(&owner, moved, placement);
  ASSERT_EQ(anchor.GetPath1().GetInstanceCount(), 1);
  EXPECT_EQ(anchor.GetPath1().GetInstances()[0], placement);
  EXPECT_TRUE(Table().HasEntry(placement));
  ExpectPoint(anchor.Evaluate(), 2, 5, 0);

  CEntitySet outside;
  EXPECT_FALSE(anchor.AreReferencesIn(outside));
  outside.Insert(placement);
  EXPECT_TRUE(anchor.AreReferencesIn(outside));

  // Exploded: the path loses the placement and the leaf follows its copy.
  const EntityCopyMap copies{{edge, copy}};
  anchor.OnInstanceExploded(&owner, placement, &copies);
  EXPECT_EQ(anchor.GetPath1().GetInstanceCount(), 0);
  EXPECT_EQ(anchor.GetLeaf1(), copy);
  EXPECT_FALSE(Table().HasEntry(placement));
  EXPECT_TRUE(Table().HasEntry(copy));
  anchor.RemoveBackReferences(&owner);
}

}  // namespace anchor_point_test
}  // namespace annotation_test
