// The geometry values of the archive that are more than a few doubles.

#include "Arc3d.h"
#include "Archive.h"
#include "BoundedLine3d.h"
#include "Line3d.h"
#include "Matrix3x3.h"
#include "Plane3d.h"
#include "Transformation3d.h"

namespace kestor::mfc {

CArchive& CArchive::ReadPlane(geometry::CPlane3d& plane) {
  const auto [a, b, c, d] = GetDoubles<4>();
  // A plane stored with a unit normal is taken as stored: normalising it again moves its last
  // bits on every read, and a file read and written again would never settle.
  if (!plane.SetIfUnitNormal(a, b, c, d)) plane = geometry::CPlane3d(a, b, c, d);
  return *this;
}

CArchive& CArchive::WritePlane(const geometry::CPlane3d& plane) {
  return PutDoubles<4>({plane.a, plane.b, plane.c, plane.d});
}

CArchive& CArchive::ReadRay3d(geometry::CLine3d& line) { return ReadPoint3d(line.origin).ReadUnitVector3d(line.direction); }

CArchive& CArchive::WriteRay3d(const geometry::CLine3d& line) {
  return WritePoint3d(line.origin).WriteUnitVector3d(line.direction);
}

CArchive& CArchive::ReadLine3d(geometry::CBoundedLine3d& line) {
  // The line read is exactly the one stored, whatever the object held before: setting the
  // direction through CBoundedLine3d::SetDirection would first move the origin by the old bounds.
  ReadRay3d(line);
  return ReadDouble(line.tmin).ReadDouble(line.tmax);
}

CArchive& CArchive::WriteLine3d(const geometry::CBoundedLine3d& line) {
  return WriteRay3d(line).WriteDouble(line.tmin).WriteDouble(line.tmax);
}

CArchive& CArchive::ReadMatrix3x3(geometry::CMatrix3x3& matrix) {
  for (double& value : matrix.m) value = Get<double>();
  return *this;
}

CArchive& CArchive::WriteMatrix3x3(const geometry::CMatrix3x3& matrix) {
  for (double value : matrix.m) Put(value);
  return *this;
}

CArchive& CArchive::ReadTransform(geometry::CTransformation3d& transformation) {
  double matrix[3][3];
  double translation[3];
  for (auto& row : matrix) {
    for (double& value : row) value = Get<double>();
  }
  for (double& value : translation) value = Get<double>();
  const double scale = Get<double>();
  transformation.SetFromParts(matrix, translation, scale, !m_bRoundTripTest);
  return *this;
}

CArchive& CArchive::WriteTransform(const geometry::CTransformation3d& transformation) {
  for (const auto& row : transformation.m) {
    for (double value : row) Put(value);
  }
  for (double value : transformation.t) Put(value);
  return WriteDouble(transformation.s);
}

CArchive& CArchive::SerializeArc3d(geometry::CArc3d& arc, bool withYAxis) {
  if (IsStoring()) {
    WritePoint3d(arc.center).WriteVector3d(arc.Normal()).WriteVector3d(arc.xaxis);
    return WriteDouble(arc.start).WriteDouble(arc.end).WriteVector3d(arc.yaxis);
  }
  geometry::CPoint3d center;
  geometry::CVector3d normal;
  geometry::CVector3d xaxis;
  ReadPoint3d(center).ReadVector3d(normal).ReadVector3d(xaxis).ReadDouble(arc.start).ReadDouble(arc.end);
  arc.center = center;
  arc.xaxis = xaxis;
  // As for planes: a unit normal is taken as stored, so that the arc is written back as read.
  if (!arc.SetNormalIfUnit(normal)) arc.SetNormal(normal);
  if (withYAxis) ReadVector3d(arc.yaxis);
  arc.Update(!withYAxis);
  return *this;
}

}  // namespace kestor::mfc
