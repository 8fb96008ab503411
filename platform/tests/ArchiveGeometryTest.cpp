/*
 * Writes geometric values through a storing archive and reads them back, checking sizes, exact
 * bytes and what the reader does to values that are only nearly unit, rigid or identical. Store
 * hands out the bytes a lambda wrote, and Load runs a lambda over given bytes. Input built by
 * DoubleBytes puts values before the reader that need not come from the writer. The round-trip
 * switch is state outside the archive, so a RoundTripSwitch has to exist before the archive it is
 * meant for is made.
 */
#include "Arc3d.h"
#include "Archive.h"
#include "ArchiveTestSupport.h"
#include "BoundedLine3d.h"
#include "FeatureSwitches.h"
#include "Matrix3x3.h"
#include "Plane3d.h"
#include "Transformation3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

namespace archive_geometry_test {

using namespace archive_test;
using namespace kestor::geometry;
using kestor::mfc::CArchive;

// Copies each double as it lies in memory, 8 bytes apiece, so a comparison with archive output
// also fixes the byte order.
Bytes DoubleBytes(std::initializer_list<double> values) {
  Bytes bytes;
  for (double v : values) {
    uint8_t raw[8];
    std::memcpy(raw, &v, 8);
    bytes.insert(bytes.end(), raw, raw + 8);
  }
  return bytes;
}

// Turns "VFFRoundTripTest" on for archives made while it lives.
struct RoundTripSwitch {
  // Archives take up the switch when they are made, so build this before calling Load and keep it
  // alive during the call.
  RoundTripSwitch() { kestor::utils::InstallFeatureSwitches({kestor::utils::feature_switch::kVFFRoundTripTest}); }
  ~RoundTripSwitch() { kestor::utils::RemoveFeatureSwitches(); }
};

TEST(ArchiveGeometry, ValuesTakeTheirFixedSizes) {
  CArc3d arc(CPoint3d(1, 2, 3), CVector3d(2, 0, 0), CVector3d(0, 0, 1), 0.5, 2.5);
  CBoundedLine3d line(CLine3d(CPoint3d(1, 1, 1), CUnitVector3d(0, 1, 0)), -2.0, 3.0);
  struct Case {
    std::size_t size;
    std::function<void(CArchive&)> write;
  };
  // Sizes are counts of 8-byte doubles: a line is a ray's 6 plus its two bounds (64), a
  // transformation has 9 matrix values, 3 of translation and a scale (104), and an arc has 14
  // (112).
  const Case cases[] = {
      {24, [](CArchive& ar) { ar.WritePoint3d(CPoint3d(1, 2, 3)); }},
      {24, [](CArchive& ar) { ar.WriteVector3d(CVector3d(1, 2, 3)); }},
      {24, [](CArchive& ar) { ar.WriteUnitVector3d(CUnitVector3d(1, 0, 0)); }},
      {32, [](CArchive& ar) { ar.WritePlane(CPlane3d(0, 0, 1, 2)); }},
      {48, [&](CArchive& ar) { ar.WriteRay3d(line); }},
      {64, [&](CArchive& ar) { ar.WriteLine3d(line); }},
      {72, [](CArchive& ar) { ar.WriteMatrix3x3(CMatrix3x3()); }},
      {104, [](CArchive& ar) { ar.WriteTransform(CTransformation3d()); }},
      {112, [&](CArchive& ar) { ar.SerializeArc3d(arc, false); }},  // storing always writes the y axis
  };
  for (const Case& c : cases) EXPECT_EQ(Store(c.write).size(), c.size);
  EXPECT_EQ(Store([](CArchive& ar) { ar.WritePoint3d(CPoint3d(1, 2, 3)); }), DoubleBytes({1, 2, 3}));
}

TEST(ArchiveGeometry, UnitVectorsAndPlanesAreNormalisedOnReading) {
  // The plane (0, 0, 2, 4) is divided by its normal's length 2, d included, which gives c = 1 and
  // d = 2.
  Load(Concat({DoubleBytes({0, 0, 2}), DoubleBytes({0, 0, 2, 4}), DoubleBytes({1e-11, 0, 0})}), [](CArchive& ar) {
    CUnitVector3d v;
    CPlane3d plane;
    CUnitVector3d tiny(1, 0, 0);
    // tiny starts as (1, 0, 0), so the zero found later shows that the read overwrote it.
    ar.ReadUnitVector3d(v).ReadPlane(plane).ReadUnitVector3d(tiny);
    EXPECT_EQ(v.z, 1.0);
    EXPECT_EQ(plane.c, 1.0);
    EXPECT_EQ(plane.d, 2.0);
    EXPECT_EQ(tiny.x, 0.0) << "too short to have a direction";
  });

  // Stored values within 2.22e-14 of unit length are taken exactly as stored, with the switch and
  // without it: normalised again they would move by a bit on every read and write.
  const double x = 0.6;
  // With x = 0.6 this y is about 0.8 + 4e-15, so the length is off by about 3.2e-15: inside the
  // tolerance, yet enough for a normalisation to change y.
  const double y = std::sqrt(1.0 - x * x) + 4e-15;
  // The arc's 14 doubles are centre, normal (x, y, 0), x axis (-y, x, 0), the two parameters 0 and
  // 1, then the y axis.
  const Bytes nearUnit = Concat({DoubleBytes({x, y, 0}), DoubleBytes({x, y, 0, 5}),
                                 DoubleBytes({0, 0, 0, x, y, 0, -y, x, 0, 0, 1, 0, 0, 1})});
  for (bool exact : {false, true}) {
    // The optional lives outside the Load call, so the switch is on before the archive is made and
    // goes at the end of each pass.
    std::optional<RoundTripSwitch> on;
    if (exact) on.emplace();
    Load(nearUnit, [&](CArchive& ar) {
      EXPECT_EQ(ar.KeepsStoredUnitValues(), exact);
      CUnitVector3d v;
      CPlane3d plane;
      CArc3d arc;
      ar.ReadUnitVector3d(v).ReadPlane(plane).SerializeArc3d(arc, true);
      EXPECT_EQ(v.y, y);
      EXPECT_EQ(plane.b, y);
      EXPECT_EQ(arc.plane.b, y) << "an arc's normal as well";
    });
  }
}

TEST(ArchiveGeometry, TransformationsAreCleanedUnlessTheRoundTripSwitchIsOn) {
  const double c = std::cos(0.3);
  const double s = std::sin(0.3);
  // Thirteen doubles: three matrix rows, the translation, then the scale.
  const Bytes nearIdentity = DoubleBytes({1 + 1e-12, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
  const Bytes rotation = DoubleBytes({c, -s, 0, s, c + 1e-9, 0, 0, 0, 1, 5, 6, 7, 1});
  const Bytes scaling = DoubleBytes({2, 0, 0, 0, 3, 0, 0, 0, 1, 1, 2, 3, 0.5});
  Load(Concat({nearIdentity, rotation, scaling}), [&](CArchive& ar) {
    CTransformation3d identity;
    CTransformation3d rotated;
    CTransformation3d scaled;
    ar.ReadTransform(identity).ReadTransform(rotated).ReadTransform(scaled);
    EXPECT_EQ(identity.m[0][0], 1.0) << "exactly the identity";
    EXPECT_TRUE(identity.isIdentity);
    EXPECT_TRUE(rotated.isRigid);
    EXPECT_NE(rotated.m[1][1], c + 1e-9) << "orthonormalised";
    EXPECT_EQ(rotated.t[2], 7.0);
    EXPECT_FALSE(scaled.isRigid);
    EXPECT_EQ(scaled.m[1][1], 3.0);
    EXPECT_EQ(scaled.s, 0.5);
    // A transformation that is not rigid is not cleaned, so it stores back to the very bytes it
    // came from.
    EXPECT_EQ(Store([&](CArchive& out) { out.WriteTransform(scaled); }), scaling);
  });
  // Declared only here because the first Load must run without the switch.
  const RoundTripSwitch on;
  Load(Concat({nearIdentity, rotation}), [&](CArchive& ar) {
    CTransformation3d identity;
    CTransformation3d rotated;
    ar.ReadTransform(identity).ReadTransform(rotated);
    EXPECT_EQ(identity.m[0][0], 1 + 1e-12) << "taken as stored";
    EXPECT_EQ(rotated.m[1][1], c + 1e-9);
  });
}

TEST(ArchiveGeometry, LinesArcsAndMatricesRoundTrip) {
  const CBoundedLine3d line(CLine3d(CPoint3d(1, 1, 1), CUnitVector3d(0, 1, 0)), -2.0, 3.0);
  CMatrix3x3 matrix;
  // Multiples of 0.5 are exact in binary.
  for (int i = 0; i < 9; ++i) matrix.m[i] = i * 0.5;
  CArc3d arc(CPoint3d(1, 2, 3), CVector3d(2, 0, 0), CVector3d(0, 0, 1), 0.5, 2.5);
  arc.yaxis = CVector3d(0, 3, 0);  // an ellipse: the stored y axis is not normal x x axis
  const Bytes bytes = Store([&](CArchive& ar) {
    ar.WriteLine3d(line).WriteRay3d(line).WriteMatrix3x3(matrix);
    ar.SerializeArc3d(arc, true);
  });
  // The appended copy is the 112-byte arc without its last 24 bytes, the y axis, which is the form
  // read with false.
  Load(Concat({bytes, Bytes(bytes.end() - 112, bytes.end() - 24)}), [&](CArchive& ar) {
    // Into objects that held other values: the result is what was stored.
    CBoundedLine3d back(CLine3d(CPoint3d(9, 9, 9), CUnitVector3d(1, 0, 0)), 1.0, 4.0);
    CLine3d ray;
    CMatrix3x3 m;
    CArc3d withY;
    CArc3d withoutY;
    ar.ReadLine3d(back).ReadRay3d(ray).ReadMatrix3x3(m).SerializeArc3d(withY, true).SerializeArc3d(withoutY, false);
    EXPECT_TRUE(back.IsEqual(line, 1e-15));
    EXPECT_TRUE(ray.IsEqual(line, 1e-15));
    EXPECT_EQ(std::memcmp(m.m, matrix.m, sizeof m.m), 0);
    EXPECT_EQ(withY.radius, 2.0);
    EXPECT_EQ(withY.yaxis.y, 3.0);
    EXPECT_EQ(withY.start, 0.5);
    EXPECT_EQ(withY.end, 2.5);
    // The plane's d is not among the stored doubles: it follows from normal (0, 0, 1) and centre z
    // = 3.
    EXPECT_EQ(withY.plane.d, -3.0);
    // (0, 0, 1) x (2, 0, 0) = (0, 2, 0), so the ellipse's 3 is lost when the y axis is not read.
    EXPECT_EQ(withoutY.yaxis.y, 2.0) << "normal x x axis";
    EXPECT_EQ(withoutY.center.z, 3.0);
  });
}

}  // namespace archive_geometry_test
