#ifndef PLANDRIX_PDUVHELPER_H
#define PLANDRIX_PDUVHELPER_H
/*
 * UV helpers: the texture coordinates of points on one face, for its front and back side, as the
 * face family makes them (with or without a texture writer). A helper belongs to the caller
 * until PDUVHelperRelease. No function takes a lock or touches undo. Codes are listed in check
 * order; nothing is written when a call fails.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A texture coordinate: the point of the picture is (u / q, v / q); q is 1 for an affine mapping. */
typedef struct PDUVQ {
  double u;
  double v;
  double q;
} PDUVQ;

/*
 * The (u, v, q) of a point of the face on its front (back) side, not divided by q. A side the
 * helper was not made for gives (x, y, 1) of the point.
 * Codes: helper invalid 2; point null 1; uvq null 3.
 */
PD_EXPORT PDResult PDUVHelperGetFrontUVQ(PDUVHelperRef helper, const PDPoint3D* point, PDUVQ* uvq);
PD_EXPORT PDResult PDUVHelperGetBackUVQ(PDUVHelperRef helper, const PDPoint3D* point, PDUVQ* uvq);

/* Frees the helper and sets *helper to the invalid reference. Codes: helper null 1; *helper invalid 2. */
PD_EXPORT PDResult PDUVHelperRelease(PDUVHelperRef* helper);

#ifdef __cplusplus
}
#endif

#endif
