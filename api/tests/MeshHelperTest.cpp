// Mesh helpers through the opened library: the counts and geometry of the triangles of plain and
// holed faces, the check orders, the copy-out lengths, and the texture coordinates of both sides
// from the face, a texture writer or a prepared UV helper.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <deque>
#include <vector>

#include "ValueTables.h"

namespace mesh_helper_test {

using namespace value_tables;

// Faces are turned into triangle meshes, and the points, normals, indices and texture coordinates
// copied out are compared with the geometry the test supplied. The fixture makes faces and meshes
// through its helpers, keeps their references in two deques and releases them at the end of each
// test. Reading is done in two steps: a count is asked for first, then an array of that length is
// filled. Objects made outside the helpers, such as UV helpers, writers and materials, are
// released by the test that made them.
#define PD_MESH_TEST_FN(name) decltype(&name) name##_ = PD_VALUE_FUNCTION(name)

using Points = std::vector<PDPoint3D>;

class MeshHelperTest : public LibrarySuite {
 protected:
  // A null entry is skipped because releasing a null mesh is an error, and a creation that failed
  // leaves one behind. Meshes go before the faces they were made from.
  void TearDown() override {
    for (PDMeshHelperRef& mesh : meshes) {
      if (mesh.ptr != nullptr) {
        EXPECT_EQ(PDMeshHelperRelease_(&mesh), kOk);
      }
    }
    for (PDFaceRef& face : faces) EXPECT_EQ(PDFaceRelease_(&face), kOk);
  }
  // A free-standing face through the outer points, with one hole when given.
  PDFaceRef Face(const Points& outer, const Points& hole = {}) {
    faces.push_back(PDFaceRef{nullptr});
    EXPECT_EQ(PDFaceCreateSimple_(&faces.back(), outer.data(), outer.size()), kOk);
    if (!hole.empty()) {
      PDLoopInputRef loop{nullptr};
      EXPECT_EQ(PD_VALUE_FUNCTION(PDLoopInputCreate)(&loop), kOk);
      // The hole's points are passed on without a length, so the loop's indices, 0 to 3 for a
      // square hole, say which points to take and in what order.
      for (size_t i = 0; i < hole.size(); ++i) EXPECT_EQ(PD_VALUE_FUNCTION(PDLoopInputAddVertexIndex)(loop, i), kOk);
      EXPECT_EQ(PD_VALUE_FUNCTION(PDFaceAddInnerLoop)(faces.back(), hole.data(), &loop), kOk);
    }
    return faces.back();
  }
  // A mesh released at the end.
  PDMeshHelperRef& Mesh(PDFaceRef face) {
    meshes.push_back(PDMeshHelperRef{nullptr});
    EXPECT_EQ(PDMeshHelperCreate_(&meshes.back(), face), kOk);
    return meshes.back();
  }
  size_t Count(PDResult (*get)(PDMeshHelperRef, size_t*), PDMeshHelperRef mesh) {
    // The count starts at a number no test face reaches, so an unwritten output is noticed.
    size_t n = 99;
    EXPECT_EQ(get(mesh, &n), kOk);
    return n;
  }
  // The item type is deduced from the getter, so one helper serves points, normals and indices
  // alike. The capacity given must be the exact number available, as the count reported back has
  // to equal it.
  template <class Item>
  std::vector<Item> All(PDResult (*get)(PDMeshHelperRef, size_t, Item[], size_t*), PDMeshHelperRef mesh, size_t n) {
    std::vector<Item> items(n);
    size_t count = 99;
    EXPECT_EQ(get(mesh, n, items.data(), &count), kOk);
    EXPECT_EQ(count, n);
    return items;
  }
  Points Vertices(PDMeshHelperRef mesh) { return All(PDMeshHelperGetVertices_, mesh, Count(PDMeshHelperGetNumVertices_, mesh)); }
  std::vector<size_t> Indices(PDMeshHelperRef mesh) {
    // Each triangle takes three indices, so the rectangle's two triangles give six.
    return All(PDMeshHelperGetVertexIndices_, mesh, 3 * Count(PDMeshHelperGetNumTriangles_, mesh));
  }

  PD_MESH_TEST_FN(PDFaceCreateSimple);
  PD_MESH_TEST_FN(PDFaceRelease);
  PD_MESH_TEST_FN(PDFaceGetArea);
  PD_MESH_TEST_FN(PDFaceSetFrontMaterial);
  PD_MESH_TEST_FN(PDFaceSetBackMaterial);
  PD_MESH_TEST_FN(PDFaceGetUVHelper);
  PD_MESH_TEST_FN(PDUVHelperGetFrontUVQ);
  PD_MESH_TEST_FN(PDUVHelperGetBackUVQ);
  PD_MESH_TEST_FN(PDUVHelperRelease);
  PD_MESH_TEST_FN(PDMeshHelperCreate);
  PD_MESH_TEST_FN(PDMeshHelperCreateWithTextureWriter);
  PD_MESH_TEST_FN(PDMeshHelperCreateWithUVHelper);
  PD_MESH_TEST_FN(PDMeshHelperRelease);
  PD_MESH_TEST_FN(PDMeshHelperGetNumVertices);
  PD_MESH_TEST_FN(PDMeshHelperGetNumTriangles);
  PD_MESH_TEST_FN(PDMeshHelperGetVertices);
  PD_MESH_TEST_FN(PDMeshHelperGetNormals);
  PD_MESH_TEST_FN(PDMeshHelperGetFrontSTQCoords);
  PD_MESH_TEST_FN(PDMeshHelperGetBackSTQCoords);
  PD_MESH_TEST_FN(PDMeshHelperGetVertexIndices);

  // Deques keep the address of an element when another is appended, which a vector would not. Mesh
  // hands out such references.
  std::deque<PDFaceRef> faces;
  std::deque<PDMeshHelperRef> meshes;
};

// All three outlines run counterclockwise seen from +z, which is why the expected normal is (0, 0,
// 1) and the triangles have positive area.
const Points kRectangle = {{0, 0, 0}, {4, 0, 0}, {4, 2, 0}, {0, 2, 0}};
const Points kSquare = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
const Points kHole = {{0.5, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 1.5, 0}, {0.5, 1.5, 0}};

double Distance(const PDPoint3D& a, const PDPoint3D& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

struct MeshCase {
  const char* name;
  Points outer, hole;
  // A polygon with n corners in all and h holes splits into n + 2h - 2 triangles: 4 + 0 - 2 = 2
  // for the rectangle and 8 + 2 - 2 = 8 for the square with its hole.
  size_t vertices, triangles;
};

TEST_F(MeshHelperTest, TrianglesCoverTheFaceOverSharedPointsWithTheFaceNormal) {
  const std::vector<MeshCase> cases = {
      {"rectangle", kRectangle, {}, 4, 2},
      {"square with a square hole", kSquare, kHole, 8, 8},
  };
  for (const MeshCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PDFaceRef face = Face(c.outer, c.hole);
    const PDMeshHelperRef mesh = Mesh(face);
    ASSERT_EQ(Count(PDMeshHelperGetNumVertices_, mesh), c.vertices);
    ASSERT_EQ(Count(PDMeshHelperGetNumTriangles_, mesh), c.triangles);
    const Points points = Vertices(mesh);
    const std::vector<size_t> indices = Indices(mesh);
    EXPECT_EQ(indices.size(), 3 * c.triangles);
    // Every corner of the face is a point, once.
    Points corners = c.outer;
    corners.insert(corners.end(), c.hole.begin(), c.hole.end());
    for (const PDPoint3D& corner : corners) {
      // Exactly one match shows that triangles share their corners through the indices. Together
      // with the vertex count it also rules out additional points.
      size_t near = 0;
      for (const PDPoint3D& p : points) near += Distance(p, corner) < 1e-9 ? 1 : 0;
      EXPECT_EQ(near, 1u) << corner.x << " " << corner.y;
    }
    // The triangles tile the face: same winding, areas adding up to the face's.
    double sum = 0;
    for (size_t t = 0; t < indices.size(); t += 3) {
      ASSERT_LT(indices[t + 2], points.size());
      const PDPoint3D &a = points[indices[t]], &b = points[indices[t + 1]], &d = points[indices[t + 2]];
      // This is twice the signed area of the triangle in the xy plane, positive when it runs
      // counterclockwise. For (0,0), (4,0), (4,2) it is 4 * 2 - 0 * 4 = 8, an area of 4.
      const double cross = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
      EXPECT_GT(cross, 0) << "triangle " << t / 3;
      sum += cross / 2;
    }
    double area = 0;
    ASSERT_EQ(PDFaceGetArea_(face, &area), kOk);
    // The rectangle comes to 4 * 2 = 8, the holed square to 2 * 2 - 1 * 1 = 3. Since each triangle
    // counts as positive, none can cancel another in the sum.
    EXPECT_NEAR(sum, area, 1e-9);
    // There is one normal for each point, not one for each triangle.
    for (const PDVector3D& n : All(PDMeshHelperGetNormals_, mesh, points.size())) {
      EXPECT_NEAR(n.x, 0, 1e-12);
      EXPECT_NEAR(n.y, 0, 1e-12);
      EXPECT_NEAR(n.z, 1, 1e-12);
    }
  }
}

TEST_F(MeshHelperTest, ChecksInOrderAndCopiesAtMostTheCapacity) {
  const PDFaceRef face = Face(kRectangle);
  PDMeshHelperRef out{nullptr};
  PDUVHelperRef uv{nullptr};
  ASSERT_EQ(PDFaceGetUVHelper_(face, true, true, PDTextureWriterRef{nullptr}, &uv), kOk);
  // The address of a local stands in for a mesh already held. It only has to be non-null, since
  // the calls must refuse it without using or replacing it.
  int mark = 0;
  PDMeshHelperRef held{&mark};
  const PDFaceRef none{nullptr};
  // Two arguments are wrong in some of these calls to show which is looked at first. The plain and
  // writer forms report a bad input before a null output, while the UV helper form looks at the
  // output first, even with a null face and helper.
  EXPECT_EQ(PDMeshHelperCreate_(nullptr, none), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDMeshHelperCreate_(nullptr, face), kNullOut);
  EXPECT_EQ(PDMeshHelperCreate_(&held, face), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(PDMeshHelperCreateWithTextureWriter_(nullptr, face, PDTextureWriterRef{nullptr}), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDMeshHelperCreateWithUVHelper_(nullptr, none, PDUVHelperRef{nullptr}), kNullOut);
  EXPECT_EQ(PDMeshHelperCreateWithUVHelper_(&held, none, uv), PD_ERROR_OVERWRITE_VALID);
  EXPECT_EQ(PDMeshHelperCreateWithUVHelper_(&out, face, PDUVHelperRef{nullptr}), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDMeshHelperCreateWithUVHelper_(&out, none, uv), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(out.ptr, nullptr);
  EXPECT_EQ(held.ptr, &mark);
  EXPECT_EQ(PDMeshHelperRelease_(nullptr), kNullIn);
  EXPECT_EQ(PDMeshHelperRelease_(&out), PD_ERROR_INVALID_INPUT);

  const PDMeshHelperRef mesh = Mesh(face);
  size_t count = 42;
  EXPECT_EQ(PDMeshHelperGetNumVertices_(PDMeshHelperRef{nullptr}, nullptr), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDMeshHelperGetNumTriangles_(mesh, nullptr), kNullOut);
  PDPoint3D points[6];
  EXPECT_EQ(PDMeshHelperGetVertices_(PDMeshHelperRef{nullptr}, 6, points, &count), PD_ERROR_INVALID_INPUT);
  EXPECT_EQ(PDMeshHelperGetNormals_(mesh, 6, nullptr, &count), kNullOut);
  EXPECT_EQ(PDMeshHelperGetFrontSTQCoords_(mesh, 6, points, nullptr), kNullOut);
  // The refused calls must not have touched the count they were given.
  EXPECT_EQ(count, 42u);

  // Four of the six indices; all the points of a longer array, the rest of it untouched.
  std::vector<size_t> indices(6, 77);
  // The count reports how many items were copied, not how many exist: 4 of the 6 indices here,
  // then 4 points for a capacity of 6, and 0 for a capacity of 0, which still succeeds.
  ASSERT_EQ(PDMeshHelperGetVertexIndices_(mesh, 4, indices.data(), &count), kOk);
  EXPECT_EQ(count, 4u);
  const std::vector<size_t> every = Indices(mesh);
  EXPECT_EQ(std::vector<size_t>(indices.begin(), indices.begin() + 4), std::vector<size_t>(every.begin(), every.begin() + 4));
  EXPECT_EQ(indices[4], 77u);
  // No corner or coordinate here is -7, so entries past the fourth show whether they were written.
  for (PDPoint3D& p : points) p = PDPoint3D{-7, -7, -7};
  ASSERT_EQ(PDMeshHelperGetBackSTQCoords_(mesh, 6, points, &count), kOk);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(points[4].x, -7);
  EXPECT_EQ(points[5].z, -7);
  ASSERT_EQ(PDMeshHelperGetVertices_(mesh, 0, points, &count), kOk);
  EXPECT_EQ(count, 0u);

  // This mesh stays out of the fixture's list because it is released here. A release clears the
  // reference, so a second one is refused.
  PDMeshHelperRef own{nullptr};
  ASSERT_EQ(PDMeshHelperCreateWithUVHelper_(&own, face, uv), kOk);
  EXPECT_EQ(PDMeshHelperRelease_(&own), kOk);
  EXPECT_EQ(own.ptr, nullptr);
  EXPECT_EQ(PDMeshHelperRelease_(&own), PD_ERROR_INVALID_INPUT);
  // Making a mesh from a UV helper does not take the helper over, so it is still the test's to
  // release.
  EXPECT_EQ(PDUVHelperRelease_(&uv), kOk);
}

TEST_F(MeshHelperTest, BothSidesTakeTheFacesPlacementTheWritersOrTheGivenHelpers) {
  // A textured front and back, placed by the face's defaults, one copy of the picture covering
  // 4 x 2 (a picture file read with no model active keeps the sizes given).
  const Points offset = {{1, 1, 3}, {5, 1, 3}, {5, 3, 3}, {1, 3, 3}};
  const PDFaceRef face = Face(offset);
  const unsigned char pixels[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
  PDImageRepRef picture{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDImageRepCreate)(&picture), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDImageRepSetData)(picture, 2, 2, 24, 0, pixels), kOk);
  // The process id keeps test processes running side by side from writing the same file.
  const std::string path = testing::TempDir() + "mesh_helper_test_" + std::to_string(::getpid()) + ".png";
  ASSERT_EQ(PD_VALUE_FUNCTION(PDImageRepSaveToFile)(picture, path.c_str()), kOk);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDImageRepRelease)(&picture), kOk);
  PDTextureRef texture{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDTextureCreateFromFile)(&texture, path.c_str(), 4, 2), kOk);
  // The file goes as soon as the texture is made, before a later failed assertion could end the
  // test and leave it behind.
  std::remove(path.c_str());
  PDMaterialRef material{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDMaterialCreate)(&material), kOk);
  ASSERT_EQ(PD_VALUE_FUNCTION(PDMaterialSetTexture)(material, texture), kOk);
  ASSERT_EQ(PDFaceSetFrontMaterial_(face, material), kOk);
  ASSERT_EQ(PDFaceSetBackMaterial_(face, material), kOk);

  PDUVHelperRef both{nullptr}, frontOnly{nullptr};
  // The helper for both sides supplies the expected values, while the one for the front only is an
  // input to the third mesh.
  ASSERT_EQ(PDFaceGetUVHelper_(face, true, true, PDTextureWriterRef{nullptr}, &both), kOk);
  ASSERT_EQ(PDFaceGetUVHelper_(face, true, false, PDTextureWriterRef{nullptr}, &frontOnly), kOk);
  PDTextureWriterRef writer{nullptr};
  ASSERT_EQ(PD_VALUE_FUNCTION(PDTextureWriterCreate)(&writer), kOk);
  int32_t frontId = 0, backId = 0;
  ASSERT_EQ(PD_VALUE_FUNCTION(PDTextureWriterLoadFace)(writer, face, &frontId, &backId), kOk);

  const PDMeshHelperRef plain = Mesh(face);
  // The fixture's helper makes only the plain kind of mesh, so the other two are added to the list
  // by hand for TearDown to release.
  meshes.push_back(PDMeshHelperRef{nullptr});
  ASSERT_EQ(PDMeshHelperCreateWithTextureWriter_(&meshes.back(), face, writer), kOk);
  const PDMeshHelperRef written = meshes.back();
  meshes.push_back(PDMeshHelperRef{nullptr});
  ASSERT_EQ(PDMeshHelperCreateWithUVHelper_(&meshes.back(), face, frontOnly), kOk);
  const PDMeshHelperRef given = meshes.back();

  auto uvq = [](PDResult (*side)(PDUVHelperRef, const PDPoint3D*, PDUVQ*), PDUVHelperRef h, const PDPoint3D& p) {
    PDUVQ r{};
    EXPECT_EQ(side(h, &p, &r), kOk);
    return r;
  };
  // The three coordinates are compared as they stand, without dividing by q.
  auto same = [](const PDPoint3D& stq, const PDUVQ& expected) {
    return std::fabs(stq.x - expected.u) < 1e-12 && std::fabs(stq.y - expected.v) < 1e-12 &&
           std::fabs(stq.z - expected.q) < 1e-12;
  };
  // The expected values are computed from the points each mesh returns, so the order in which it
  // lists them does not matter.
  for (PDMeshHelperRef mesh : {plain, written, given}) {
    const Points points = Vertices(mesh);
    ASSERT_EQ(points.size(), 4u);
    const Points front = All(PDMeshHelperGetFrontSTQCoords_, mesh, 4);
    const Points back = All(PDMeshHelperGetBackSTQCoords_, mesh, 4);
    for (size_t i = 0; i < 4; ++i) {
      const PDPoint3D& p = points[i];
      EXPECT_TRUE(same(front[i], uvq(PDUVHelperGetFrontUVQ_, both, p))) << i;
      // The given helper was made for the front only: its back maps a point to (x, y, 1).
      const PDUVQ expected = mesh.ptr == given.ptr ? PDUVQ{p.x, p.y, 1} : uvq(PDUVHelperGetBackUVQ_, both, p);
      EXPECT_TRUE(same(back[i], expected)) << i << ": " << back[i].x << " " << back[i].y << " " << back[i].z;
    }
  }
  // The picture's size scales the front, so the given helper's identity back is another mapping.
  const PDUVQ corner = uvq(PDUVHelperGetFrontUVQ_, both, offset[2]);
  // The corner is (5, 3, 3) and one picture covers 4 by 2, so u is 5 / 4 = 1.25 and v is 3 / 2 =
  // 1.5. An identity mapping would give 5 and 3.
  EXPECT_NEAR(corner.u, 5.0 / 4, 1e-12);
  EXPECT_NEAR(corner.v, 3.0 / 2, 1e-12);

  // The writer and helpers are released while the meshes made with them still exist, as those wait
  // for TearDown.
  EXPECT_EQ(PD_VALUE_FUNCTION(PDTextureWriterRelease)(&writer), kOk);
  EXPECT_EQ(PDUVHelperRelease_(&both), kOk);
  EXPECT_EQ(PDUVHelperRelease_(&frontOnly), kOk);
  // The face lives on until TearDown, so the material is taken off both sides before it is
  // released.
  ASSERT_EQ(PDFaceSetFrontMaterial_(face, PDMaterialRef{nullptr}), kOk);
  ASSERT_EQ(PDFaceSetBackMaterial_(face, PDMaterialRef{nullptr}), kOk);
  EXPECT_EQ(PD_VALUE_FUNCTION(PDMaterialRelease)(&material), kOk);
}

}  // namespace mesh_helper_test
