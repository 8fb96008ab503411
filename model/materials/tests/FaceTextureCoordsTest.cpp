/*
 * Checks how a texture is placed on the two sides of a face. Pins pair a texture point with a
 * point of the face plane, and a solver turns up to four of them into a 3x3 matrix.
 * CFaceTextureCoords stores a matrix, a direction, pins and flags for front and back, and travels
 * as an attribute of the face. The tests cover the solver first, then records, cloning, placing a
 * material on a fake face and moving it, and last the edits of single sides.
 */
#include "Archive.h"
#include "FaceTextureCoords.h"
#include "MaterialTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace face_texture_coords_test {

using namespace material_test;
using entity_test::LoadWith;
using entity_test::StoreFor;
using kestor::geometry::CMatrix3x3;
using kestor::geometry::CPlane3d;
using kestor::geometry::CPoint2d;
using kestor::geometry::CPoint3d;
using kestor::geometry::CUnitVector3d;
using kestor::mfc::CArchive;

// Lifts the point to (x, y, 1) and divides by the resulting z. That divisor stays 1 for
// translations and scalings but varies over the picture for a projective matrix, so it cannot be
// left out.
CPoint2d Apply(const CMatrix3x3& m, const CPoint2d& p) {
  CPoint3d q(p.x, p.y, 1.0);
  m.TransformPoint(q);
  return {q.x / q.z, q.y / q.z};
}

// The first pair is the texture point, the second the plane point it must land on.
TexturePin Pin(double tx, double ty, double px, double py) { return {CPoint2d(tx, ty), CPoint2d(px, py)}; }

// A face in the plane z = 0 with the normal +z.
class FakeFace final : public CEntity, public ITexturedFace {
 public:
  CEntity* GetFaceEntity() override { return this; }
  CPlane3d GetFacePlane() const override {
    CPlane3d plane;
    plane.SetPointNormal(CPoint3d(0, 0, 0), kestor::geometry::CVector3d(0, 0, 1));
    return plane;
  }
  // The static_cast holds because these tests pass in CMaterial objects; another kind of material
  // would need a checked cast.
  void SetSideMaterial(CMaterialBase* material, bool front) override {
    (front ? this->front : back) = static_cast<CMaterial*>(material);
  }
  CMaterial* front = nullptr;
  CMaterial* back = nullptr;
};

TEST(PinSolver, MapsEveryPinOntoItsPlanePoint) {
  struct Case {
    std::vector<TexturePin> pins;
    bool solved;
  };
  // Two pins need enough distance: plane points 0.0005 apart fail and 0.002 apart pass. No pins
  // count as solved, and five are refused even though these five fit the identity.
  const Case cases[] = {
      {{}, true},
      {{Pin(0, 0, 10, 5)}, true},
      {{Pin(0, 0, 0, 0), Pin(1, 0, 0.0005, 0)}, false},
      {{Pin(0, 0, 0, 0), Pin(1, 0, 0.002, 0)}, true},
      {{Pin(0, 0, 1, 1), Pin(2, 0, 1, 3), Pin(0, 1, 2, 2)}, true},
      {{Pin(0, 0, 1, 1), Pin(1, 1, 1, 3), Pin(2, 2, 2, 2)}, false},  // collinear texture points
      {{Pin(0, 0, 0, 0), Pin(4, 0, 8, 0), Pin(0, 2, 2, 4), Pin(4, 2, 6, 4)}, true},
      {{Pin(0, 0, 0, 0), Pin(1, 0, 1, 0), Pin(0, 1, 0, 1), Pin(1, 1, 1, 1), Pin(2, 2, 2, 2)}, false},
  };
  for (const Case& c : cases) {
    // Starting from a translation by (7, 7) makes it visible that a failed solve resets the matrix
    // to identity.
    CMatrix3x3 m = CMatrix3x3::Translation(7, 7);
    const bool solved = SolvePinMatrix(c.pins.data(), static_cast<int32_t>(c.pins.size()), 1e-10, m);
    EXPECT_EQ(solved, c.solved) << c.pins.size() << " pins";
    if (!solved) {
      EXPECT_TRUE(m.IsIdentity());
      continue;
    }
    for (const TexturePin& pin : c.pins) {
      const CPoint2d p = Apply(m, pin.texture);
      EXPECT_NEAR(p.x, pin.plane.x, 1e-9);
      EXPECT_NEAR(p.y, pin.plane.y, 1e-9);
    }
  }
  // One pin is a pure translation; a rectangle onto a trapezoid is projective.
  CMatrix3x3 m;
  const TexturePin one = Pin(0, 0, 10, 5);
  ASSERT_TRUE(SolvePinMatrix(&one, 1, 1e-10, m));
  EXPECT_TRUE(m.IsEqual(CMatrix3x3::Translation(10, 5), 1e-12));
  // Index 6 is the four-pin case, so a case inserted before it must move this index. It maps a 4
  // by 2 rectangle onto a trapezoid 8 wide at the bottom and 4 at the top.
  const std::vector<TexturePin> four = cases[6].pins;
  ASSERT_TRUE(SolvePinMatrix(four.data(), 4, 1e-10, m));
  // Entries 2 and 5 feed the divisor z. Both are zero in an affine matrix, so at least one must
  // differ from zero here.
  EXPECT_FALSE(std::fabs(m.m[2]) < 1e-6 && std::fabs(m.m[5]) < 1e-6);
}

TEST(FaceTextureCoords, RecordsPerTargetAndOldVersions) {
  CFaceTextureCoords coords;
  coords.SetFrontMatrix(CMatrix3x3::Translation(2, 3));
  coords.SetBackDirection(CUnitVector3d(0, 0, 1), true);
  coords.SetSidePins(true, {Pin(1, 2, 3, 4)});
  const Bytes head3000 = StoreFor(3000, [&](CArchive& ar) { coords.CAttribute::Serialize(ar); });
  // Target 3000 gets the plain attribute record, without matrices, directions or pins.
  EXPECT_EQ(StoreFor(3000, [&](CArchive& ar) { coords.Serialize(ar); }), head3000);

  const Bytes head = StoreFor(19000, [&](CArchive& ar) { coords.CAttribute::Serialize(ar); });
  Bytes matrices;
  // Front comes first, then back, each as nine matrix values and three direction values. Entry 6
  // is the x shift, 2 for the front and 0 for the back, and so tells which side is being built.
  // The front has no direction and stores three zeros.
  for (const CMatrix3x3& m : {CMatrix3x3::Translation(2, 3), CMatrix3x3()}) {
    const Bytes direction = m.m[6] != 0 ? Concat({DoubleBytes(0), DoubleBytes(0), DoubleBytes(0)})
                                        : Concat({DoubleBytes(0), DoubleBytes(0), DoubleBytes(1)});
    Bytes values;
    for (double e : m.m) values = Concat({values, DoubleBytes(e)});
    matrices = Concat({matrices, values, direction});
  }
  // After the matrices come the front pin count with its four coordinates, the back count of 0,
  // and the flags: 1 for the front matrix, 2 for the back direction.
  const Bytes expected = Concat({head, matrices, Int32Bytes(1), DoubleBytes(1), DoubleBytes(2), DoubleBytes(3),
                                 DoubleBytes(4), Int32Bytes(0), Int32Bytes(1), Int32Bytes(2)});
  const Bytes stored = StoreFor(19000, [&](CArchive& ar) { coords.Serialize(ar); });
  EXPECT_EQ(stored, expected);

  CFaceTextureCoords back;
  LoadWith(entity_test::RegisteredMapCopy(19000), stored, [&](CArchive& ar) { back.Serialize(ar); });
  EXPECT_TRUE(back.GetFront().IsEqual(coords.GetFront()));
  EXPECT_TRUE(back.GetBack().IsEqual(coords.GetBack()));
  // Pins are checked separately because IsEqual does not compare them.
  EXPECT_EQ(back.GetFront().pins.size(), 1u);

  // Version 3 has no flags: they follow from the matrix and the direction.
  const Bytes v3(stored.begin(), stored.end() - 8);
  CFaceTextureCoords old;
  LoadWith(MapWith({{"CFaceTextureCoords", 3}}), v3, [&](CArchive& ar) { old.Serialize(ar); });
  EXPECT_EQ(old.GetFront().flags, TextureProjection::kMatrixSet);
  EXPECT_EQ(old.GetBack().flags, TextureProjection::kDirectionSet);
  EXPECT_FALSE(old.IsSideEmpty(false));

  // A pin count the file cannot hold is refused before anything is allocated.
  Bytes damaged = Concat({head, matrices, Int32Bytes(0x10000000), DoubleBytes(1)});
  // The count 0x10000000 would need 32 bytes per pin, 8 GiB in total, while a single double
  // follows it.
  const int32_t cause = archive_test::ArchiveCause([&] {
    CFaceTextureCoords bad;
    LoadWith(entity_test::RegisteredMapCopy(19000), damaged, [&](CArchive& ar) { bad.Serialize(ar); });
  });
  EXPECT_EQ(cause, kestor::mfc::CArchiveException::kEndOfFile);
}

TEST(FaceTextureCoords, ClonesAndEmptiness) {
  CFaceTextureCoords coords;
  EXPECT_TRUE(coords.IsEmpty());
  coords.SetFrontDirection(CUnitVector3d(1, 0, 0), false);
  EXPECT_FALSE(coords.IsSideEmpty(true));  // flags 0 but a direction
  coords.SetFrontMatrix(CMatrix3x3::Scaling(2, 2));
  coords.SetSidePins(true, {Pin(0, 0, 1, 1)});
  // CloneAttribute leaves the pins behind but keeps the placement, whereas Clone below copies the
  // pins as well.
  std::unique_ptr<CAttribute> other(coords.CloneAttribute());
  auto* copy = static_cast<CFaceTextureCoords*>(other.get());
  EXPECT_TRUE(copy->GetFront().pins.empty());
  EXPECT_TRUE(copy->GetFront().IsEqual(coords.GetFront()));
  std::unique_ptr<CEntity> full(coords.Clone());
  EXPECT_EQ(static_cast<CFaceTextureCoords*>(full.get())->GetFront().pins.size(), 1u);
}

TEST(FaceTextureCoords, PositioningAMaterialOnAFace) {
  FakeFace face;
  CMaterial material;
  material.SetTexture(PictureTexture("t.png", 2.0, 4.0));
  const CPoint3d model[2] = {CPoint3d(10, 5, 0), CPoint3d(12, 5, 0)};
  const CPoint2d uv[2] = {CPoint2d(0, 0), CPoint2d(1, 0)};
  // Five point pairs are more than the solver takes. The arrays hold two, so the count has to be
  // refused before they are read.
  EXPECT_FALSE(PositionMaterialOnFace(&face, &material, true, 5, model, uv));
  CMaterial plain;
  // Without a texture there is no repeat size to turn uv values into lengths.
  EXPECT_FALSE(PositionMaterialOnFace(&face, &plain, true, 1, model, uv));
  // The model points lie 2 inches apart and uv differs by one repeat of 2 inches, so two pins fit
  // without stretching.
  ASSERT_TRUE(PositionMaterialOnFace(&face, &material, true, 2, model, uv));
  EXPECT_EQ(face.front, &material);
  CFaceTextureCoords* coords = GetFaceTextureCoords(&face);
  ASSERT_NE(coords, nullptr);
  EXPECT_EQ(coords->GetFront().flags, TextureProjection::kMatrixSet);
  // Texture (1, 0) repeats, 2 inches each, land on the second model point's plane coordinates.
  const kestor::geometry::CTransformation3d frame = GetFaceTextureFrame(face.GetFacePlane(), nullptr, true, false);
  // The frame turns model points into plane coordinates. The uv (1, 0) times the texture size (2,
  // 4) gives the texture point (2, 0) used below.
  const CPoint3d planePoint = frame.TransformedPoint(model[1]);
  const CPoint2d mapped = Apply(coords->GetFront().matrix, CPoint2d(2.0, 0.0));
  EXPECT_NEAR(mapped.x, planePoint.x, 1e-9);
  EXPECT_NEAR(mapped.y, planePoint.y, 1e-9);

  // Moving the face moves the placement with it.
  const auto move = kestor::geometry::CTransformation3d::Translation(kestor::geometry::CVector3d(3, 4, 0));
  // The shift (3, 4, 0) stays within the plane z = 0, so the frame taken before the move still
  // serves. Model point (12, 5, 0) moves to (15, 9, 0).
  coords->Transform(move, face.GetFacePlane());
  const CPoint3d movedPoint = frame.TransformedPoint(move.TransformedPoint(model[1]));
  const CPoint2d moved = Apply(coords->GetFront().matrix, CPoint2d(2.0, 0.0));
  EXPECT_NEAR(moved.x, movedPoint.x, 1e-9);
  EXPECT_NEAR(moved.y, movedPoint.y, 1e-9);

  UndoRecordingSuspendScope suspend;  // so that the emptied attribute goes at once
  // The front was the one side in use, so clearing it empties the attribute and the face loses it.
  ClearFaceTextureCoordsSide(&face, true);
  EXPECT_EQ(GetFaceTextureCoords(&face), nullptr);
}

TEST(FaceTextureCoords, SideEditsAndTheDescendingSolver) {
  CFaceTextureCoords coords;
  coords.SetFrontMatrix(CMatrix3x3::Translation(1, 0));
  // Composing adds to the matrix already there: a shift by (1, 0) followed by (0, 2) gives (1, 2).
  coords.ComposeSideMatrix(true, CMatrix3x3::Translation(0, 2));
  EXPECT_TRUE(coords.GetFront().matrix.IsEqual(CMatrix3x3::Translation(1, 2), 1e-12));
  coords.ComposeSideMatrix(false, CMatrix3x3::Translation(5, 5));  // an empty side stays empty
  EXPECT_TRUE(coords.IsSideEmpty(false));
  coords.StoreSideDirection(true, CUnitVector3d(0, 1, 0), true);
  EXPECT_TRUE(coords.GetFront().HasDirection());
  // Matrix and direction are reset independently, and the side counts as empty once both are gone.
  coords.ResetSideMatrix(true);
  EXPECT_FALSE(coords.GetFront().HasMatrix());
  coords.ResetSideDirection(true);
  EXPECT_TRUE(coords.IsEmpty());

  // Four pins that cannot make a quadrilateral fall back to three.
  const TexturePin pins[4] = {Pin(0, 0, 1, 1), Pin(2, 0, 1, 3), Pin(0, 1, 2, 2), Pin(0, 1, 2, 2)};
  CMatrix3x3 m;
  int32_t used = 0;
  // The last pin repeats the third, so the attempt with four fails. The first three are not
  // collinear and give the result, which used reports as 3.
  ASSERT_TRUE(SolvePinMatrixDescending(pins, 4, 1e-10, m, used));
  EXPECT_EQ(used, 3);
}

}  // namespace face_texture_coords_test
