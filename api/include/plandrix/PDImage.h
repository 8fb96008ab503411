#ifndef PLANDRIX_PDIMAGE_H
#define PLANDRIX_PDIMAGE_H
/*
 * Images: pictures placed in the model. An image places a definition of its own holding one
 * rectangle of width x height pixels (one model inch a pixel) painted on both sides with the
 * picture; its transformation scales, turns and moves it. The create functions give an image
 * that belongs to no model: add it to a model's entities. Pixels follow the arrangement of
 * PDImageRep.h. The conversions to and from entities and drawing elements are in PDEntityKinds.h.
 *
 * Undo: the create functions record nothing; PDImageSetName runs inside operation 49 and
 * PDImageSetTransform inside operation 35 of the image's model (the current undo manager for an
 * image outside any). No function takes a lock. Paths are UTF-8. Codes are listed in check
 * order; nothing changes or is written when a call fails. Every function reports a failure
 * inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * An image of the picture in the file; its definition is named after the file ("Garden.jpg"
 * gives "Garden_image") and its file name is the path. Codes: path null 1 (checked first); image
 * null 3; *image not invalid 5; nothing read, or no picture size in what was read 6.
 */
PD_EXPORT PDResult PDImageCreateFromFile(PDImageRef* image, const char* path);

/*
 * An image of a copy of the rep's picture; its definition is named "image" and its file name is
 * "". The caller keeps the rep. Codes: image null 3; *image not invalid 5; rep invalid 2; a rep
 * without data or picture size 9.
 */
PD_EXPORT PDResult PDImageCreateFromImageRep(PDImageRef* image, PDImageRepRef rep);

/* The instance name. Codes: image invalid 2; name null 3; *name invalid 4. */
PD_EXPORT PDResult PDImageGetName(PDImageRef image, PDStringRef* name);

/* Sets the instance name without leading and trailing blanks. Codes: name null 1 (first); image invalid 2. */
PD_EXPORT PDResult PDImageSetName(PDImageRef image, const char* name);

/* Codes: image invalid 2; transform null 3. */
PD_EXPORT PDResult PDImageGetTransform(PDImageRef image, PDTransformation* transform);

/* Codes: transform null 1 (first); image invalid 2. */
PD_EXPORT PDResult PDImageSetTransform(PDImageRef image, const PDTransformation* transform);

/* The size in model units: pixels times the transformation's scale. Codes: image invalid 2; either output null 3. */
PD_EXPORT PDResult PDImageGetDimensions(PDImageRef image, double* width, double* height);

/* The picture's size in pixels; 0 x 0 without one. Codes: image invalid 2; either output null 3. */
PD_EXPORT PDResult PDImageGetPixelDimensions(PDImageRef image, size_t* width, size_t* height);

/* The file name as made: the path, or "" for an image of a rep. Codes: image invalid 2; name null 3; *name invalid 4. */
PD_EXPORT PDResult PDImageGetFileName(PDImageRef image, PDStringRef* name);

/*
 * The rep receives a copy of the picture (encoded data and pixels).
 * Codes: image invalid 2; rep null 3; *rep invalid 4; no picture 9.
 */
PD_EXPORT PDResult PDImageGetImageRep(PDImageRef image, PDImageRepRef* rep);

/*
 * The size of the decoded pixels, padding included (0 when they cannot be decoded), and the bits
 * per pixel (0 without picture). Codes: image invalid 2; either output null 3.
 */
PD_EXPORT PDResult PDImageGetDataSize(PDImageRef image, size_t* data_size, size_t* bits_per_pixel);

/*
 * Copies the decoded pixels, padding included. Codes: image invalid 2; data null 3; no decodable
 * pixels 9; size below the data size 10.
 */
PD_EXPORT PDResult PDImageGetData(PDImageRef image, size_t size, unsigned char* data);

#ifdef __cplusplus
}
#endif

#endif
