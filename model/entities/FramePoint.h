#pragma once
// Points given by (u, v) in a planar frame: origin + u * first axis + v * second axis.

#include "Point2d.h"
#include "Point3d.h"
#include "Vector3d.h"

struct PlaneFrame {
  kestor::geometry::CPoint3d origin;
  kestor::geometry::CVector3d xAxis{1.0, 0.0, 0.0};
  kestor::geometry::CVector3d yAxis{0.0, 1.0, 0.0};
};

// A frame with a (u, v) pair in it.
struct FramePoint {
  PlaneFrame frame;
  kestor::geometry::CPoint2d uv;
};

inline kestor::geometry::CPoint3d EvaluateFramePoint(const PlaneFrame& frame, double u, double v) {
  return frame.origin + frame.xAxis * u + frame.yAxis * v;
}

inline kestor::geometry::CPoint3d EvaluateFramePoint(const FramePoint& point) {
  return EvaluateFramePoint(point.frame, point.uv.x, point.uv.y);
}
