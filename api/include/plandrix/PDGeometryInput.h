#ifndef PLANDRIX_PDGEOMETRYINPUT_H
#define PLANDRIX_PDGEOMETRYINPUT_H
/*
 * The geometry input: a batch of raw geometry described in memory, belonging to no model, and
 * turned into vertices, edges, curves, arc curves and faces of one entities container by
 * PDEntitiesFill. It holds vertex positions, edges and curves between vertex indices, arc curves
 * it divides into edges itself, and faces whose outer and inner loops come as loop inputs.
 *
 * Edges are kept once per unordered pair of vertex indices: an edge added as (2, 5) and another
 * as (5, 2), or a face loop passing those two vertices, name one edge record, so a property set
 * through any of them holds for all; the latest loop that uses an edge sets its properties. Edge,
 * curve, arc and face indices given to and returned by these functions are positions in the
 * lists that PDGeometryInputGetCounts counts (edges of face loops are not counted).
 *
 * Both references are interface objects: the caller releases them (a loop input is consumed by
 * a successful PDGeometryInputAddFace or PDGeometryInputFaceAddInnerLoop). No function here
 * opens an undo operation or a lock. Codes are listed in check order; a failed call changes
 * nothing. Every function reports a failure inside the library (memory) as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A material for one side of a face, optionally placed by up to four pins: pin i ties the
 * texture point texture_points[i] to the input vertex pin_vertex_indices[i]. Without pins only a
 * solid-colour material is applied.
 */
typedef struct PDMaterialPlacement {
  size_t pin_count;
  PDPoint2D texture_points[4];
  size_t pin_vertex_indices[4];
  PDMaterialRef material;
} PDMaterialPlacement;

/* A new empty geometry input. Codes: input null 3; *input not invalid 5. */
PD_EXPORT PDResult PDGeometryInputCreate(PDGeometryInputRef* input);

/* Frees the input with all it holds. Codes: input null 1; *input invalid 2. */
PD_EXPORT PDResult PDGeometryInputRelease(PDGeometryInputRef* input);

/* Appends a vertex; its index is the vertex count before the call. Codes: input invalid 2; point null 1. */
PD_EXPORT PDResult PDGeometryInputAddVertex(PDGeometryInputRef input, const PDPoint3D* point);

/*
 * The vertex list becomes exactly the count points given; nothing else changes.
 * Codes: input invalid 2; points null 1.
 */
PD_EXPORT PDResult PDGeometryInputSetVertices(PDGeometryInputRef input, size_t count, const PDPoint3D points[]);

/*
 * Adds an edge between two vertices; *edge_index (optional) receives its position in the edge
 * list. Codes: input invalid 2; equal indices 18; an index not below the vertex count 8.
 */
PD_EXPORT PDResult PDGeometryInputAddEdge(PDGeometryInputRef input, size_t vertex_index0, size_t vertex_index1,
                                          size_t* edge_index);

/* Edge flags. Codes: input invalid 2; edge index not below the edge count 8. */
PD_EXPORT PDResult PDGeometryInputEdgeSetHidden(PDGeometryInputRef input, size_t edge_index, bool hidden);
PD_EXPORT PDResult PDGeometryInputEdgeSetSoft(PDGeometryInputRef input, size_t edge_index, bool soft);
PD_EXPORT PDResult PDGeometryInputEdgeSetSmooth(PDGeometryInputRef input, size_t edge_index, bool smooth);

/*
 * Codes: material invalid 2; the own material of a layer or an image 18; input invalid 2; edge
 * index 8.
 */
PD_EXPORT PDResult PDGeometryInputEdgeSetMaterial(PDGeometryInputRef input, size_t edge_index, PDMaterialRef material);

/* Any layer. Codes: layer or input invalid 2; edge index 8. */
PD_EXPORT PDResult PDGeometryInputEdgeSetLayer(PDGeometryInputRef input, size_t edge_index, PDLayerRef layer);

/*
 * A curve over edges of the edge list, in the order given; a second curve over the same edges in
 * any order names the first. Whether the edges join end to end is checked by PDEntitiesFill.
 * *curve_index (optional) receives its position in the curve list.
 * Codes: input invalid 2; edge indices null 1; count 0 or an edge index not below the edge
 * count 8.
 */
PD_EXPORT PDResult PDGeometryInputAddCurve(PDGeometryInputRef input, size_t count, const size_t edge_indices[],
                                           size_t* curve_index);

/*
 * An arc about the centre from the start vertex to the end vertex, counter-clockwise about the
 * normal, divided into num_segments edges (equal start and end: a full circle). The
 * num_segments - 1 inner points are appended to the vertex list; the end vertex closes the chain
 * even off the circle. *arc_index and *first_edge_index (both optional) receive the arc's
 * position in the arc list and that of its first edge in the edge list.
 * Codes: input invalid 2; centre or normal null 1; a vertex index not below the vertex count 8;
 * no segments 8; the centre on the start or end point, the normal along the start direction, or
 * an end direction out of the plane 18.
 */
PD_EXPORT PDResult PDGeometryInputAddArcCurve(PDGeometryInputRef input, size_t start_index, size_t end_index,
                                              const PDPoint3D* center, const PDVector3D* normal, size_t num_segments,
                                              size_t* arc_index, size_t* first_edge_index);

/*
 * Adds a face with the loop as outer loop; the loop input is consumed and *loop set to the
 * invalid reference. *face_index (optional) receives the face's position. The loop's content is
 * checked by PDEntitiesFill. Codes: input invalid 2; loop null 1; *loop invalid 2.
 */
PD_EXPORT PDResult PDGeometryInputAddFace(PDGeometryInputRef input, PDLoopInputRef* loop, size_t* face_index);

/*
 * Adds a hole to a face; the loop input is consumed as by PDGeometryInputAddFace.
 * Codes: input invalid 2; loop null 1; *loop invalid 2; face index not below the face count 8
 * (the loop input stays the caller's).
 */
PD_EXPORT PDResult PDGeometryInputFaceAddInnerLoop(PDGeometryInputRef input, size_t face_index, PDLoopInputRef* loop);

/* Face flags. Codes: input invalid 2; face index 8. */
PD_EXPORT PDResult PDGeometryInputFaceSetHidden(PDGeometryInputRef input, size_t face_index, bool hidden);
PD_EXPORT PDResult PDGeometryInputFaceSetReverse(PDGeometryInputRef input, size_t face_index, bool reverse);

/* Codes: input or layer invalid 2; face index 8. */
PD_EXPORT PDResult PDGeometryInputFaceSetLayer(PDGeometryInputRef input, size_t face_index, PDLayerRef layer);

/*
 * The placement is copied. Codes: input invalid 2; placement null 1; its material the own
 * material of a layer or an image 18; face index 8.
 */
PD_EXPORT PDResult PDGeometryInputFaceSetFrontMaterial(PDGeometryInputRef input, size_t face_index,
                                                       const PDMaterialPlacement* placement);
PD_EXPORT PDResult PDGeometryInputFaceSetBackMaterial(PDGeometryInputRef input, size_t face_index,
                                                      const PDMaterialPlacement* placement);

/* The numbers of vertices, faces, edges, curves and arcs. Codes: input invalid 2; any output null 3. */
PD_EXPORT PDResult PDGeometryInputGetCounts(PDGeometryInputRef input, size_t* vertices, size_t* faces, size_t* edges,
                                            size_t* curves, size_t* arcs);

/*
 * A loop input: vertex indices in loop order (loop edge i runs from index i to index i + 1, the
 * last one back to the first), each loop edge with its properties, and curves over runs of loop
 * edges. Its indices are checked by PDEntitiesFill, not here.
 */

/* Codes: loop null 3; *loop not invalid 5. */
PD_EXPORT PDResult PDLoopInputCreate(PDLoopInputRef* loop);

/* Codes: loop null 1; *loop invalid 2. */
PD_EXPORT PDResult PDLoopInputRelease(PDLoopInputRef* loop);

/*
 * Appends a vertex index. The loop's first index again closes the loop without appending it.
 * Codes: loop invalid 2; loop closed 17; an index the loop already holds (other than closing) 18.
 */
PD_EXPORT PDResult PDLoopInputAddVertexIndex(PDLoopInputRef loop, size_t vertex_index);

/* Codes: loop invalid 2; closed null 3. */
PD_EXPORT PDResult PDLoopInputIsClosed(PDLoopInputRef loop, bool* closed);

/*
 * A curve over the loop edges first, first + 1 ... last, wrapping past the last loop edge to the
 * first when last < first (which also closes the loop; a run that does not wrap opens it).
 * Codes: loop invalid 2; a position not below the number of vertex indices 8.
 */
PD_EXPORT PDResult PDLoopInputAddCurve(PDLoopInputRef loop, size_t first_edge_index, size_t last_edge_index);

/* Loop edge flags. Codes: loop invalid 2; position not below the number of vertex indices 8. */
PD_EXPORT PDResult PDLoopInputEdgeSetHidden(PDLoopInputRef loop, size_t edge_index, bool hidden);
PD_EXPORT PDResult PDLoopInputEdgeSetSoft(PDLoopInputRef loop, size_t edge_index, bool soft);
PD_EXPORT PDResult PDLoopInputEdgeSetSmooth(PDLoopInputRef loop, size_t edge_index, bool smooth);

/* Codes: material invalid 2; the own material of a layer or an image 18; loop invalid 2; position 8. */
PD_EXPORT PDResult PDLoopInputEdgeSetMaterial(PDLoopInputRef loop, size_t edge_index, PDMaterialRef material);

/* Codes: layer or loop invalid 2; position 8. */
PD_EXPORT PDResult PDLoopInputEdgeSetLayer(PDLoopInputRef loop, size_t edge_index, PDLayerRef layer);

/*
 * Makes the input's geometry in the container (a model's entities or a definition's) in one undo
 * operation (92) of the container's model: vertices (with weld_vertices, points within 0.001 of
 * each other become one vertex; the container's own geometry is never merged with), edges,
 * curves, arc curves and faces with their holes, flags, layers and materials. Materials and
 * layers used join the container's model. A face whose outline (its points, within 0.001, and
 * its layer) an earlier face of the call already has makes no face of its own: its materials go
 * to the other side of that face when the two lie in one plane. Faces without area and faces
 * left without edges are skipped. The input is only read.
 *
 * The input is refused whole, with nothing made, when it has fewer than two vertices, when a
 * loop has fewer than three vertex indices or an index not below the vertex count, when a
 * placement with a material has more than four pins or a pin index not below the vertex count,
 * or when the edges of a curve or an arc do not follow one another.
 *
 * Codes: entities or input invalid 2; input refused 2.
 */
PD_EXPORT PDResult PDEntitiesFill(PDEntitiesRef entities, PDGeometryInputRef input, bool weld_vertices);

#ifdef __cplusplus
}
#endif

#endif
