#ifndef PLANDRIX_PDTEXTURE_H
#define PLANDRIX_PDTEXTURE_H
/*
 * Textures: a picture with the file name it came from, the model lengths one copy of it covers
 * (x size and y size), its average colour and the colorization its material gives it. A texture
 * made here belongs to the caller until PDMaterialSetTexture gives it to a material, which owns
 * it from then on (release the material, not the texture). Pixels follow the arrangement of
 * PDImageRep.h: rows from the top, blue-green-red(-alpha), each row followed by its padding.
 * The conversions to and from entities are in PDEntityKinds.h.
 *
 * Locks and undo: the three create functions, PDTextureRelease, PDTextureGetFileName and the two
 * write functions take the write lock; PDTextureCreateFromFile, PDTextureCreateFromImageData and
 * PDTextureRelease run inside operation 92 of the current undo manager. Paths are UTF-8. Codes
 * are listed in check order; nothing changes or is written when a call fails unless the
 * function says otherwise. Every function reports a failure inside the library as 11.
 */

#include "PDTypes.h"
#include "PDValueTypes.h"

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A texture from an image file. While a model is active (PDSceneActivate makes a scene's model
 * active until it is released) the picture is shared with an equal one that model holds, and the
 * texture covers 1 x 1 whatever x_size and y_size say, as callers of earlier versions rely on;
 * without an active model it covers x_size x y_size.
 * Codes: path null 1 (checked first); texture null 3; *texture not invalid 5; no readable file
 * at the path, or nothing read 7; bytes read but no picture in them 6.
 */
PD_EXPORT PDResult PDTextureCreateFromFile(PDTextureRef* texture, const char* path, double x_size, double y_size);

/*
 * A texture over width x height pixels of bits_per_pixel (8, 24 or 32), rows without padding;
 * file name "", 1 x 1. Codes: pixels null 1 (checked first); texture null 3; *texture not
 * invalid 5; width, height or bits_per_pixel 0, other bits, a size past the image limits, or
 * pixels that could not be encoded 6.
 */
PD_EXPORT PDResult PDTextureCreateFromImageData(PDTextureRef* texture, size_t width, size_t height,
                                                size_t bits_per_pixel, const unsigned char* pixels);

/*
 * A texture over a copy of the rep's picture (file name "", 1 x 1); the caller keeps the rep.
 * Codes: texture null 3; *texture not invalid 5; image invalid 2; an image without data 9.
 */
PD_EXPORT PDResult PDTextureCreateFromImageRep(PDTextureRef* texture, PDImageRepRef image);

/*
 * Erases a texture no material holds and sets *texture to the invalid reference. A material's
 * texture is refused and left as it is: it goes with its material.
 * Codes: texture null 1; *texture invalid or held by a material 2.
 */
PD_EXPORT PDResult PDTextureRelease(PDTextureRef* texture);

/*
 * The file name without folders, its extension kept. A name without extension gets the one of
 * the picture's type ("jpg", "bmp", "tif", "png", "gif", "tga", "psd").
 * Codes: texture invalid 2; name null 3; *name invalid 4; no extension and no picture 9; no
 * extension and a picture type without one 6.
 */
PD_EXPORT PDResult PDTextureGetFileName(PDTextureRef texture, PDStringRef* name);

/* Stores the name (a change of letter case alone is not one). Codes: name null 1 (first); texture invalid 2. */
PD_EXPORT PDResult PDTextureSetFileName(PDTextureRef texture, const char* name);

/*
 * The picture's size in pixels (0 x 0 without one), and the repeats per model length:
 * s_scale = 1 / |x size|, t_scale = 1 / |y size|.
 * Codes: texture invalid 2; any output null 3.
 */
PD_EXPORT PDResult PDTextureGetDimensions(PDTextureRef texture, size_t* width, size_t* height, double* s_scale,
                                          double* t_scale);

/* The average colour kept with the texture. Codes: texture invalid 2; color null 3. */
PD_EXPORT PDResult PDTextureGetAverageColor(PDTextureRef texture, PDColor* color);

/*
 * True when the picture has transparent or partly transparent pixels.
 * Codes: texture invalid 2; use_alpha null 3; no picture 9.
 */
PD_EXPORT PDResult PDTextureGetUseAlphaChannel(PDTextureRef texture, bool* use_alpha);

/*
 * The size of the decoded pixels, padding included (0 when they cannot be decoded), and the bits
 * per pixel (0 without picture). Codes: texture invalid 2; either output null 3.
 */
PD_EXPORT PDResult PDTextureGetImageDataSize(PDTextureRef texture, size_t* data_size, size_t* bits_per_pixel);

/*
 * Copies the decoded pixels, padding included. Codes: texture invalid 2; data null 3; no
 * decodable pixels 9; size below the data size 10.
 */
PD_EXPORT PDResult PDTextureGetImageData(PDTextureRef texture, size_t size, unsigned char* data);

/*
 * The rep receives a copy of the picture (encoded data and pixels).
 * Codes: texture invalid 2; image null 3; *image invalid 4; no picture 9.
 */
PD_EXPORT PDResult PDTextureGetImageRep(PDTextureRef texture, PDImageRepRef* image);

/*
 * The rep receives the picture as drawn: colorized by its material, with the texture's alpha,
 * grey pictures made 4 bytes a pixel. Codes: texture invalid 2; image invalid 3; no picture or no
 * pixels 9; else what PDImageRepSetData gives.
 */
PD_EXPORT PDResult PDTextureGetColorizedImageRep(PDTextureRef texture, PDImageRepRef image);

/*
 * Writes the picture to a file of the format the path's extension names. A texture of a model is
 * written as drawn (colorized); otherwise, or when that fails, the picture as it is (its stored
 * bytes when the extension names their type). Codes: texture invalid 2; path null 1; no picture
 * 9; writing failed 7.
 */
PD_EXPORT PDResult PDTextureWriteToFile(PDTextureRef texture, const char* path);

/*
 * Writes the picture as it is, never colorized. Codes: texture invalid 2; path null 1; no picture
 * 9; writing failed 7.
 */
PD_EXPORT PDResult PDTextureWriteOriginalToFile(PDTextureRef texture, const char* path);

#ifdef __cplusplus
}
#endif

#endif
