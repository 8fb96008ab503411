#pragma once
// CFaceToMesh: collects a face's tessellation into a polygon mesh of triangles, with per-point
// front and back (u, v, q) and normals as the mesh's flags ask. A point within 0.001 of an earlier
// one is shared and keeps what was computed when it first arrived. A negative index marks a
// vertex whose following triangle side is not on the face's boundary.

#include "FaceTesselator.h"
#include "PolygonMesh.h"
#include "UVHelper.h"

#include <cstdint>
#include <memory>

class CEdgeUse;
class IVertexNormals;
class CMaterial;
class TextureWriter;

class CFaceToMesh : public CFaceTesselator {
 public:
  // Sizes the mesh, then sets up the asked sides, registered ones through the writer (may be null).
  CFaceToMesh(const CFace* face, kestor::geometry::CPolygonMesh& mesh, const TextureWriter* writer, int32_t textureIndex);
  // With a prepared helper.
  CFaceToMesh(const CFace* face, kestor::geometry::CPolygonMesh& mesh, const UVHelper& helper);
  // Without a writer; `fallback` (may be null) stands in for a side without a material.
  CFaceToMesh(const CFace* face, kestor::geometry::CPolygonMesh& mesh, const CMaterial* fallback);
  ~CFaceToMesh() override;

  void Begin(unsigned int type) override;
  void Vertex(const double point[3]) override;
  void EdgeFlag(bool boundary) override { m_edgeFlag = boundary; }

 private:
  class CornerIndex;
  void SizeMesh();
  kestor::geometry::CVector3d NormalAt(const kestor::geometry::CPoint3d& point);

  kestor::geometry::CPolygonMesh& m_mesh;
  int32_t m_pendingCount = 0;
  int32_t m_pending[3] = {0, 0, 0};
  bool m_edgeFlag = true;
  UVHelper m_helper;
  // The component's normals and the face's corners by position, looked up at the first normal.
  bool m_normalsLooked = false;
  const IVertexNormals* m_normals = nullptr;
  std::unique_ptr<CornerIndex> m_corners;
};
