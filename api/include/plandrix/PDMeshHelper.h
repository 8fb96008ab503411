#ifndef PLANDRIX_PDMESHHELPER_H
#define PLANDRIX_PDMESHHELPER_H
/*
 * Mesh helpers: one face as a triangle mesh for export or drawing. The points are shared (a
 * point within 0.001 of one already in the mesh is that point), in the order the tessellation
 * first reaches them; each point carries a normal (the face's, or the smoothed vertex normal of
 * the corner at it where the face's component keeps one) and the (s, t, q) of both sides (the
 * picture point is (s / q, t / q); q is 1 for an affine mapping). The triangles name their points
 * by 0-based index. A face of v vertices and l loops gives v + 2l - 4 triangles. The mesh is
 * built when the helper is made and does not follow later edits of the face; a helper belongs to
 * the caller until PDMeshHelperRelease. No function takes a lock or touches undo.
 *
 * Codes are listed in check order; nothing is written when a call fails. Every function reports
 * a failure inside the library as 11.
 *
 * The array getters write at most len items from the start of the array, set *count to their
 * number and leave the slots after them as they were. Codes: mesh invalid 2; array or count
 * null 3.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The mesh of the face, each side textured by the face's own placement relative to its texture's
 * picture. Codes: face invalid 2; mesh null 3; *mesh not invalid 5.
 */
PD_EXPORT PDResult PDMeshHelperCreate(PDMeshHelperRef* mesh, PDFaceRef face);

/*
 * The same, with a side whose texture the writer holds as a projective entry mapped into the
 * picture the writer writes for that entry. Codes: face or writer invalid 2; mesh null 3;
 * *mesh not invalid 5.
 */
PD_EXPORT PDResult PDMeshHelperCreateWithTextureWriter(PDMeshHelperRef* mesh, PDFaceRef face,
                                                       PDTextureWriterRef writer);

/*
 * The same, with both sides mapped as the UV helper maps them (the helper stays with the
 * caller). Codes: mesh null 3; *mesh not invalid 5; face or helper invalid 2.
 */
PD_EXPORT PDResult PDMeshHelperCreateWithUVHelper(PDMeshHelperRef* mesh, PDFaceRef face, PDUVHelperRef helper);

/* Frees the mesh and sets *mesh to the invalid reference. Codes: mesh null 1; *mesh invalid 2. */
PD_EXPORT PDResult PDMeshHelperRelease(PDMeshHelperRef* mesh);

/* The number of points (triangles). Codes: mesh invalid 2; count null 3. */
PD_EXPORT PDResult PDMeshHelperGetNumVertices(PDMeshHelperRef mesh, size_t* count);
PD_EXPORT PDResult PDMeshHelperGetNumTriangles(PDMeshHelperRef mesh, size_t* count);

/* The first min(len, points) points, their normals, or their front or back (s, t, q). */
PD_EXPORT PDResult PDMeshHelperGetVertices(PDMeshHelperRef mesh, size_t len, PDPoint3D vertices[], size_t* count);
PD_EXPORT PDResult PDMeshHelperGetNormals(PDMeshHelperRef mesh, size_t len, PDVector3D normals[], size_t* count);
PD_EXPORT PDResult PDMeshHelperGetFrontSTQCoords(PDMeshHelperRef mesh, size_t len, PDPoint3D stq[], size_t* count);
PD_EXPORT PDResult PDMeshHelperGetBackSTQCoords(PDMeshHelperRef mesh, size_t len, PDPoint3D stq[], size_t* count);

/* The triangles in order, three 0-based point indices each, up to len indices in all. */
PD_EXPORT PDResult PDMeshHelperGetVertexIndices(PDMeshHelperRef mesh, size_t len, size_t indices[], size_t* count);

#ifdef __cplusplus
}
#endif

#endif
