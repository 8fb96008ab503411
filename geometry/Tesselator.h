#pragma once

#include "Point3d.h"
#include "Vector3d.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kestor::geometry {

// Turns planar polygons with holes into independent triangles. Filled where the winding number is
// positive, so holes run opposite to the outer loop. One thread at a time; the callbacks run
// inside EndPolygon.
class Tesselator {
public:
  // Receives the triangles; only Begin and Vertex must be supplied.
  class Callback {
  public:
    virtual ~Callback() = default;
    // Always GL_TRIANGLES: an edge-flag callback is registered, so no fans or strips are reported.
    virtual void Begin(unsigned int type) = 0;
    virtual void Vertex(const double point[3]) = 0;
    // In data mode, each vertex's data vector just before the vertex.
    virtual void VertexData(const double /*data*/[3]) {}
    // True: the edges from the following vertices lie on the polygon's boundary.
    virtual void EdgeFlag(bool /*boundary*/) {}
    virtual void End() {}
  };

  Tesselator();
  ~Tesselator();
  Tesselator(const Tesselator&) = delete;
  Tesselator& operator=(const Tesselator&) = delete;

  // False while a polygon is in progress.
  bool BeginPolygon(Callback* callback);
  // Every vertex then carries a three-double data vector.
  bool BeginPolygonWithData(Callback* callback);
  void SetNormal(double x, double y, double z);
  void BeginContour();
  void EndContour();
  // Without data only.
  void AddVertex(const CPoint3d& p);
  void AddVertexCoords(const double coords[3]);
  // With data only.
  void AddVertexWithData(const CPoint3d& p, const CVector3d& data);
  void AddVertexCoordsWithData(const double coords[3], const double data[3]);
  // Tessellates and delivers; false without a polygon or when an error was reported.
  bool EndPolygon();

  int GetError() const;
  std::string GetErrorString() const;
  static std::string GetErrorString(int code);

  struct Impl;

private:
  bool Begin(Callback* callback, bool withData);
  void AddRecord(const double coords[3], const double* data);

  std::unique_ptr<Impl> impl_;
};

}  // namespace kestor::geometry
