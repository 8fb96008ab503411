// Mesh helpers: one face tessellated into shared points with normals and both sides' texture
// coordinates, and triangles of point indices, copied out to the caller.
#include "ApiFrame.h"
#include "Component.h"
#include "EntityKinds.h"
#include "Face.h"
#include "FaceToMesh.h"
#include "PolygonMesh.h"
#include "TextureRefs.h"
#include "ValueConversion.h"
#include "VertexNormals.h"
#include "plandrix/PDMeshHelper.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace plandrix::pdapi {

// The mesh behind a PDMeshHelperRef: both sides' texture coordinates and the normals.
class TriangleMesh final : public kestor::geometry::CPolygonMesh {
 public:
  // These flags choose the per-point data the mesh is made with. The normal and both STQ getters
  // below read that data, so a flag can go only together with its getter.
  TriangleMesh()
      : CPolygonMesh(CPolygonMesh::kFrontTextureCoords | CPolygonMesh::kBackTextureCoords | CPolygonMesh::kNormals) {}
};

}  // namespace plandrix::pdapi

namespace plandrix::pdapi::mesh_helpers_detail {

CFace* FaceOf(PDFaceRef face) noexcept { return static_cast<CFace*>(EntityOf(face)); }
// The handle must hold the pointer that BuildMesh stored, which is a TriangleMesh; the cast has no
// check of its own.
TriangleMesh* MeshOf(PDMeshHelperRef mesh) noexcept { return static_cast<TriangleMesh*>(mesh.ptr); }

// The smoothed normals of the face's component, as they stand now, for the corners of this face.
void RefreshVertexNormals(CFace& face) {
  CEntity* parent = face.GetParentComponent();
  // This test is what allows the downcast below. A face with another kind of parent is tessellated
  // without any refresh.
  if (!IsComponentDefinition(parent)) return;
  auto& component = *static_cast<CComponent*>(parent);
  VertexNormalCache& cache = *component.GetVertexNormalCache();
  // The component's cache is built first, because the next call works out this face's corners from
  // it.
  BuildVertexNormals(cache, component);
  ComputeFaceVertexNormals(cache, face);
}

// Tessellates the face through `makeFiller(face, mesh)` and hands the mesh to the caller.
template <class MakeFiller>
void BuildMesh(PDMeshHelperRef* out, CFace& face, MakeFiller&& makeFiller) {
  // The refresh comes before the tessellation so that the filler meets current normals, not those
  // from before an edit.
  RefreshVertexNormals(face);
  // The unique_ptr owns the mesh until the last line, so an exception on the way frees it and
  // leaves *out unwritten.
  auto mesh = std::make_unique<TriangleMesh>();
  {
    // The filler was given a reference to the mesh; the inner block ends the filler's life before
    // the mesh is handed over.
    auto filler = makeFiller(face, *mesh);
    // A tessellator error keeps the triangles it delivered: the mesh is what could be made.
    filler.Tesselate(nullptr, false, false);
  }
  out->ptr = mesh.release();
}

// mesh 2, array or count 3; then the first min(len, n) items of `read(mesh, i)`.
template <class Item, class Read>
PDResult CopyOut(PDMeshHelperRef mesh, std::size_t len, Item items[], std::size_t* count, std::size_t n,
                 Read&& read) {
  return Run([&] {
    CheckSubject(mesh);
    CheckOutput(items);
    CheckOutput(count);
    // For 8 items a len of 5 copies 5 and a len of 20 copies 8, and *count gets the number copied.
    const std::size_t written = std::min(len, n);
    for (std::size_t i = 0; i < written; ++i) items[i] = read(*MeshOf(mesh), i);
    *count = written;
  });
}

// Callers pass this result as an argument to CopyOut, so it runs before CopyOut has checked the
// handle. A null handle must therefore give 0 here; the check then reports it.
std::size_t Points(PDMeshHelperRef mesh) {
  return mesh.ptr != nullptr ? static_cast<std::size_t>(MeshOf(mesh)->PointCount()) : 0;
}

// Entries of a per-point array by 0-based point index.
template <class Read>
PDResult CopyPerPoint(PDMeshHelperRef mesh, std::size_t len, PDPoint3D items[], std::size_t* count, Read&& read) {
  return CopyOut(mesh, len, items, count, Points(mesh), [&](const TriangleMesh& m, std::size_t i) {
    // The mesh numbers its points from 1 and the caller's arrays from 0, so item 0 is read from
    // point 1.
    return FromCore(read(m, static_cast<int>(i + 1)));
  });
}

}  // namespace plandrix::pdapi::mesh_helpers_detail

#define PD_MESH_HELPERS_USE_FRAME  \
  using namespace plandrix::pdapi; \
  using namespace plandrix::pdapi::mesh_helpers_detail

extern "C" {

PDResult PDMeshHelperCreate(PDMeshHelperRef* mesh, PDFaceRef face) {
  PD_MESH_HELPERS_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    CheckCreate(mesh);
    BuildMesh(mesh, *FaceOf(face), [](CFace& f, TriangleMesh& m) {
      // The null is cast so that it has the type of a texture writer and selects the same
      // constructor as the call with a real writer.
      return CFaceToMesh(&f, m, static_cast<const TextureWriter*>(nullptr), 0);
    });
  });
}

PDResult PDMeshHelperCreateWithTextureWriter(PDMeshHelperRef* mesh, PDFaceRef face, PDTextureWriterRef writer) {
  PD_MESH_HELPERS_USE_FRAME;
  return Run([&] {
    CheckSubject(face);
    CheckSubject(writer);
    CheckCreate(mesh);
    const TextureWriter* w = TextureWriterOf(writer);
    // The writer is captured as a pointer and used only while BuildMesh runs; the finished mesh is
    // read without it.
    BuildMesh(mesh, *FaceOf(face), [w](CFace& f, TriangleMesh& m) { return CFaceToMesh(&f, m, w, 0); });
  });
}

PDResult PDMeshHelperCreateWithUVHelper(PDMeshHelperRef* mesh, PDFaceRef face, PDUVHelperRef helper) {
  PD_MESH_HELPERS_USE_FRAME;
  return Run([&] {
    // The output is checked first here, while the other two creators check it last, so with
    // several bad arguments the reported error differs.
    CheckCreate(mesh);
    CheckSubject(face);
    CheckSubject(helper);
    const UVHelper& h = *UVHelperOf(helper);
    // Capturing the helper by reference is enough, because the lambda is called and its filler
    // destroyed before BuildMesh returns.
    BuildMesh(mesh, *FaceOf(face), [&h](CFace& f, TriangleMesh& m) { return CFaceToMesh(&f, m, h); });
  });
}

PDResult PDMeshHelperRelease(PDMeshHelperRef* mesh) {
  PD_MESH_HELPERS_USE_FRAME;
  return Run([&] {
    CheckRelease(mesh);
    // The mesh is a copy made for the caller, so deleting it does not touch the face.
    delete MeshOf(*mesh);
    mesh->ptr = nullptr;
  });
}

PDResult PDMeshHelperGetNumVertices(PDMeshHelperRef mesh, size_t* count) {
  PD_MESH_HELPERS_USE_FRAME;
  return Run([&] {
    CheckSubject(mesh);
    CheckOutput(count);
    *count = Points(mesh);
  });
}

PDResult PDMeshHelperGetNumTriangles(PDMeshHelperRef mesh, size_t* count) {
  PD_MESH_HELPERS_USE_FRAME;
  return Run([&] {
    CheckSubject(mesh);
    CheckOutput(count);
    *count = static_cast<size_t>(MeshOf(mesh)->PolygonCount());
  });
}

PDResult PDMeshHelperGetVertices(PDMeshHelperRef mesh, size_t len, PDPoint3D vertices[], size_t* count) {
  PD_MESH_HELPERS_USE_FRAME;
  return CopyPerPoint(mesh, len, vertices, count, [](const TriangleMesh& m, int index) { return m.Point(index); });
}

PDResult PDMeshHelperGetNormals(PDMeshHelperRef mesh, size_t len, PDVector3D normals[], size_t* count) {
  PD_MESH_HELPERS_USE_FRAME;
  // Normals are written as PDVector3D and CopyPerPoint takes only PDPoint3D arrays, so this calls
  // CopyOut directly and makes the step from 0-based to 1-based itself.
  return CopyOut(mesh, len, normals, count, Points(mesh), [](const TriangleMesh& m, std::size_t i) {
    // The conversion to CVector3d picks the FromCore that yields a vector and not a point.
    return FromCore(kestor::geometry::CVector3d(m.Normal(static_cast<int>(i + 1))));
  });
}

PDResult PDMeshHelperGetFrontSTQCoords(PDMeshHelperRef mesh, size_t len, PDPoint3D stq[], size_t* count) {
  PD_MESH_HELPERS_USE_FRAME;
  return CopyPerPoint(mesh, len, stq, count, [](const TriangleMesh& m, int index) { return m.FrontSTQ(index); });
}

PDResult PDMeshHelperGetBackSTQCoords(PDMeshHelperRef mesh, size_t len, PDPoint3D stq[], size_t* count) {
  PD_MESH_HELPERS_USE_FRAME;
  return CopyPerPoint(mesh, len, stq, count, [](const TriangleMesh& m, int index) { return m.BackSTQ(index); });
}

PDResult PDMeshHelperGetVertexIndices(PDMeshHelperRef mesh, size_t len, size_t indices[], size_t* count) {
  PD_MESH_HELPERS_USE_FRAME;
  // Like Points, this is worked out before the handle is checked and so has to allow for null. It
  // counts indices, not triangles: two triangles need a len of 6.
  const std::size_t stored = mesh.ptr != nullptr ? MeshOf(mesh)->Indices().size() : 0;
  return CopyOut(mesh, len, indices, count, stored, [](const TriangleMesh& m, std::size_t i) {
    // Stored indices start at 1 and may be negative. The sign is dropped and 1 taken off, so both
    // 5 and -5 give 4, the position of that point in the arrays from PDMeshHelperGetVertices and
    // the other per-point getters.
    return static_cast<size_t>(std::abs(m.Indices()[i])) - 1;
  });
}

}  // extern "C"

#undef PD_MESH_HELPERS_USE_FRAME
