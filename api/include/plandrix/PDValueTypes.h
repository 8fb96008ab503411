#ifndef PLANDRIX_PDVALUETYPES_H
#define PLANDRIX_PDVALUETYPES_H
/*
 * The plain value structures that carry geometry and colour across the interface. The caller
 * owns them and passes them by pointer. Members, their order and their widths are part of the
 * interface. Lengths are in inches, angles in radians.
 *
 * Values are taken as they are: NaN and infinite coordinates are not refused or cleaned.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A point in a plane. */
typedef struct PDPoint2D {
  double x;
  double y;
} PDPoint2D;

/* A vector in a plane. */
typedef struct PDVector2D {
  double x;
  double y;
} PDVector2D;

/* A point. */
typedef struct PDPoint3D {
  double x;
  double y;
  double z;
} PDPoint3D;

/*
 * A vector, not necessarily of unit length. Where a function takes it as a direction it is
 * divided by its length, and one shorter than 1e-10 becomes (0, 0, 0).
 */
typedef struct PDVector3D {
  double x;
  double y;
  double z;
} PDVector3D;

/*
 * The plane a x + b y + c z + d = 0. Every function divides all four numbers by the length of
 * (a, b, c) when its square exceeds 1e-20 (else (a, b, c) becomes (0, 0, 0) and d stays), so a
 * plane read back always has a unit normal.
 */
typedef struct PDPlane3D {
  double a;
  double b;
  double c;
  double d;
} PDPlane3D;

/* The infinite line through origin along direction (taken as a direction). */
typedef struct PDRay3D {
  PDPoint3D origin;
  PDVector3D direction;
} PDRay3D;

/*
 * An axis-aligned box by its two extreme corners, taken as passed: an axis whose minimum lies
 * above its maximum is an empty axis. An empty box reads back as minimum 1e30 and maximum -1e30
 * on every axis.
 */
typedef struct PDBoundingBox3D {
  PDPoint3D minimum;
  PDPoint3D maximum;
} PDBoundingBox3D;

/* A colour with opacity; alpha 255 is opaque. */
typedef struct PDColor {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
} PDColor;

/*
 * A 4 x 4 homogeneous matrix stored column by column: entries 0 to 2 are the image of the x axis,
 * 4 to 6 that of the y axis, 8 to 10 that of the z axis, 12 to 14 the translation, 3, 7 and 11
 * are 0 and 15 is the weight w. A point p maps to (M p + t) / w, M having the three axis images
 * as its columns. The identity has the unit axes, no translation and w = 1.
 *
 * Inside the library the weight is kept as the scale 1 / w, and 3, 7 and 11 are not kept: a
 * transformation that passes through any function comes back with 3, 7 and 11 set to 0 and w
 * as 1 / (1 / w). A w of 0 is not refused there (the scale becomes infinite); the functions
 * that invert a transformation check it.
 */
typedef struct PDTransformation {
  double entries[16];
} PDTransformation;

/*
 * The affine map x' = a x + b y + tx, y' = c x + d y + ty. The library keeps the six numbers in
 * single precision: a transformation that goes through any function comes back with each member
 * rounded to the nearest float value.
 */
typedef struct PDTransformation2D {
  double a;
  double b;
  double c;
  double d;
  double tx;
  double ty;
} PDTransformation2D;

#ifdef __cplusplus
}
#endif

#endif
