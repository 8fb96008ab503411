#ifndef PLANDRIX_PDIMAGEREP_H
#define PLANDRIX_PDIMAGEREP_H
/*
 * Image reps: raster images the caller creates, fills from a file or from pixels, reads, edits,
 * saves and hands to textures and images. An image rep belongs to the caller from
 * PDImageRepCreate to PDImageRepRelease; functions of other families that give out pictures fill
 * a rep the caller made.
 *
 * Pixels: rows from the top of the image down, each of width pixels followed by the row padding
 * (bytes that carry no pixel). A pixel is 1 byte (grey), 3 bytes (blue, green, red) or 4 bytes
 * (blue, green, red, alpha); PDGetColorOrder gives these positions. The data size is the number
 * of rows times the row size, padding included. Images are kept within 65535 pixels a side and
 * 2^28 pixels in all.
 *
 * None of these functions takes a lock; only PDImageRepCreate touches undo (it suspends
 * recording). Codes are listed in check order; nothing changes or is written when a call fails
 * unless the function says otherwise. Every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The positions of red, green, blue and alpha within a pixel. */
typedef struct PDColorOrder {
  uint16_t red_index;
  uint16_t green_index;
  uint16_t blue_index;
  uint16_t alpha_index;
} PDColorOrder;

/* Always red 2, green 1, blue 0, alpha 3. */
PD_EXPORT PDColorOrder PDGetColorOrder(void);

/* A new empty image. Codes: rep null 3; *rep not invalid 5. */
PD_EXPORT PDResult PDImageRepCreate(PDImageRepRef* rep);

/* Destroys the image and sets *rep to the invalid reference. Codes: rep null 1; *rep invalid 2. */
PD_EXPORT PDResult PDImageRepRelease(PDImageRepRef* rep);

/*
 * copy receives the source's image (encoded data and pixels); a rep copied onto itself is left.
 * Codes: source invalid 2 (checked first); copy invalid 2.
 */
PD_EXPORT PDResult PDImageRepCopy(PDImageRepRef copy, PDImageRepRef source);

/*
 * Replaces the image by width x height pixels of bits_per_pixel (8, 24 or 32), each row followed
 * by row_padding bytes, and encodes them. pixels must hold height rows of width * bits_per_pixel
 * / 8 + row_padding bytes. Codes: rep invalid 2 (first, whatever the other arguments); pixels
 * null 1; width or height 0, bits_per_pixel other than 8, 24 and 32, or a size past the image
 * limits 8; encoding failed 6.
 */
PD_EXPORT PDResult PDImageRepSetData(PDImageRepRef rep, size_t width, size_t height, size_t bits_per_pixel,
                                     size_t row_padding, const unsigned char* pixels);

/*
 * Replaces the image by the file's bytes, kept encoded, the type told by the content. The path
 * is UTF-8. Codes: path null 1 (checked first); rep invalid 2; nothing read 7.
 */
PD_EXPORT PDResult PDImageRepLoadFile(PDImageRepRef rep, const char* path);

/*
 * Saves the pixels in the format the path's extension names (JPEG at quality 70, PNG at
 * compression level 4). Codes: path null 1 (first); rep invalid 2; no pixels 9; writing failed 7.
 */
PD_EXPORT PDResult PDImageRepSaveToFile(PDImageRepRef rep, const char* path);

/* 0 x 0 for an empty rep. Codes: rep invalid 2; either output null 3. */
PD_EXPORT PDResult PDImageRepGetPixelDimensions(PDImageRepRef rep, size_t* width, size_t* height);

/* The padding of each row in bytes; 0 without pixels. Codes: rep invalid 2; padding null 3. */
PD_EXPORT PDResult PDImageRepGetRowPadding(PDImageRepRef rep, size_t* padding);

/* The data size (0 without pixels) and the bits per pixel. Codes: rep invalid 2; either output null 3. */
PD_EXPORT PDResult PDImageRepGetDataSize(PDImageRepRef rep, size_t* data_size, size_t* bits_per_pixel);

/*
 * Copies the whole pixel buffer, padding included. Codes: rep invalid 2; data null 3; size 0:
 * 0 with nothing written; no pixels 9; size below the data size 10; copy failed 6.
 */
PD_EXPORT PDResult PDImageRepGetData(PDImageRepRef rep, size_t size, unsigned char* data);

/*
 * One colour per pixel (width x height entries), row by row from the top, padding skipped; grey
 * and 3-byte pixels get alpha 255. Codes: rep invalid 2; colors null 3; no pixels 9.
 */
PD_EXPORT PDResult PDImageRepGetDataAsColors(PDImageRepRef rep, PDColor colors[]);

/*
 * The colour at texture coordinates (u, v), the picture repeating in both directions; v grows
 * from the bottom row toward the top. bilinear blends the four nearest pixels. Coordinates that
 * are not finite give colour 0. Codes: rep invalid 2; color null 3; no pixels 9.
 */
PD_EXPORT PDResult PDImageRepGetColorAtUV(PDImageRepRef rep, double u, double v, bool bilinear, PDColor* color);

/*
 * Resamples the pixels to the new size (bilinear); the encoded data is kept as it was.
 * Codes: rep invalid 2; width or height 0 or past the image limits 8; no pixels or refused 6.
 */
PD_EXPORT PDResult PDImageRepResize(PDImageRepRef rep, size_t width, size_t height);

/*
 * Makes the pixels 4 bytes each (alpha 255 where there was none), encoded as the rep's own image
 * type (PNG when it has none). An image of 32 bits already is left. Codes: rep invalid 2; no
 * pixels 9; encoding failed 6, rep unchanged.
 */
PD_EXPORT PDResult PDImageRepConvertTo32BitsPerPixel(PDImageRepRef rep);

#ifdef __cplusplus
}
#endif

#endif
