// Planes, rays and bounding boxes: the kernel's plane, line and box operations on the interface
// structures. Every plane is normalised on the way in by its conversion.
#include "ValueConversion.h"
#include "ValueShapes.h"
#include "plandrix/PDPlaneRayBox.h"

// The exported functions are defined inside this file's namespace (a C name is the same function
// wherever it is defined), so that its helpers need no qualification and leak nowhere. They
// repeat PD_EXPORT: the visibility of the global declaration does not reach them here.
namespace plandrix::pdapi::planes_rays_boxes_detail {

namespace geo = kestor::geometry;

// A ray whose direction is (0, 0, 0) is its origin alone: the distance is the one to the origin
// point, not the 0 that the cross product with no direction would give.
double RayDistance(const PDRay3D& ray, const PDPoint3D& point) {
  const geo::CLine3d line = ToCore(ray);
  const geo::CPoint3d p = ToCore(point);
  if (!line.direction.IsNonZero()) return p.Distance(line.origin);
  return p.DistanceToLine(line);
}

extern "C" {

PD_EXPORT PDResult PDPlane3DSetWithCoefficients(PDPlane3D* plane, double a, double b, double c, double d) {
  return BuildValue(plane, [&] { return FromCore(geo::CPlane3d(a, b, c, d)); });
}

PD_EXPORT PDResult PDPlane3DSetWithPoints(PDPlane3D* plane, const PDPoint3D* p1, const PDPoint3D* p2,
                                          const PDPoint3D* p3) {
  return Run([&] {
    CheckInput(p1);
    CheckOutput(plane);
    CheckInput(p2);
    CheckInput(p3);
    *plane = FromCore(geo::CPlane3d::FromThreePoints(ToCore(*p1), ToCore(*p2), ToCore(*p3)));
  });
}

PD_EXPORT PDResult PDPlane3DSetWithPointAndNormal(PDPlane3D* plane, const PDPoint3D* point, const PDVector3D* normal) {
  return BinaryValue(point, normal, plane, [](const PDPoint3D& p, const PDVector3D& n) {
    geo::CPlane3d result;
    result.SetPointNormal(ToCore(p), ToDirection(n));
    return FromCore(result);
  });
}

PD_EXPORT PDResult PDPlane3DGetNormal(const PDPlane3D* plane, PDVector3D* normal) {
  return UnaryValue(plane, normal, [](const PDPlane3D& p) { return FromCore(ToCore(p).Normal()); });
}

PD_EXPORT PDResult PDPlane3DGetPosition(const PDPlane3D* plane, PDPoint3D* position) {
  return UnaryValue(plane, position, [](const PDPlane3D& p) { return FromCore(ToCore(p).PointClosestToOrigin()); });
}

PD_EXPORT PDResult PDPlane3DDistanceTo(const PDPlane3D* plane, const PDPoint3D* point, double* distance) {
  return BinaryValue(plane, point, distance,
                     [](const PDPlane3D& pl, const PDPoint3D& p) { return ToCore(p).DistanceToPlane(ToCore(pl)); });
}

PD_EXPORT PDResult PDPlane3DIsOn(const PDPlane3D* plane, const PDPoint3D* point, bool* on) {
  return BinaryValue(plane, point, on,
                     [](const PDPlane3D& pl, const PDPoint3D& p) { return ToCore(p).IsOnPlane(ToCore(pl)); });
}

PD_EXPORT PDResult PDPlane3DProjectTo(const PDPlane3D* plane, const PDPoint3D* point, PDPoint3D* projected) {
  return BinaryValue(plane, point, projected, [](const PDPlane3D& pl, const PDPoint3D& p) {
    return FromCore(ToCore(p).ProjectToPlane(ToCore(pl)));
  });
}

PD_EXPORT PDResult PDPlane3DTransform(const PDTransformation* transformation, PDPlane3D* plane) {
  return TransformValue(transformation, plane, [](const PDTransformation& t, const PDPlane3D& p) {
    return FromCore(ToCore(t).TransformedPlane(ToCore(p)));
  });
}

PD_EXPORT PDResult PDRay3DDistanceTo(const PDRay3D* ray, const PDPoint3D* point, double* distance) {
  return BinaryValue(ray, point, distance, RayDistance);
}

PD_EXPORT PDResult PDRay3DIsOn(const PDRay3D* ray, const PDPoint3D* point, bool* on) {
  return BinaryValue(ray, point, on,
                     [](const PDRay3D& r, const PDPoint3D& p) { return RayDistance(r, p) < geo::LengthTolerance; });
}

PD_EXPORT PDResult PDRay3DProjectTo(const PDRay3D* ray, const PDPoint3D* point, PDPoint3D* projected) {
  return BinaryValue(ray, point, projected,
                     [](const PDRay3D& r, const PDPoint3D& p) { return FromCore(ToCore(r).ClosestPoint(ToCore(p))); });
}

PD_EXPORT PDResult PDBoundingBox3DGetMidPoint(const PDBoundingBox3D* box, PDPoint3D* mid) {
  return UnaryValue(box, mid, [](const PDBoundingBox3D& b) { return FromCore(ToCore(b).GetCenter()); });
}

}  // extern "C"

}  // namespace plandrix::pdapi::planes_rays_boxes_detail
