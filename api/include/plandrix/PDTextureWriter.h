#ifndef PLANDRIX_PDTEXTUREWRITER_H
#define PLANDRIX_PDTEXTUREWRITER_H
/*
 * Texture writers: the textures an exporter meets, each registered once and numbered from 1 in
 * registration order, then written into a folder under names that do not clash. A texture
 * placed affinely (instances, groups, images, layers, faces with an affine placement) is one
 * entry shared by all its uses; a face side with a projective placement gets an entry per
 * texture and matrix, whose written picture is the part of the texture its faces cover. Ids are
 * 32-bit; 0 means none. A writer belongs to the caller until PDTextureWriterRelease and keeps
 * no texture alive: keep the model until the writer is done.
 *
 * No function takes a lock or touches undo. Paths are UTF-8. Codes are listed in check order;
 * nothing is written when a call fails unless the function says otherwise. Every function
 * reports a failure inside the library as 11.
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
 * A new empty writer. A reference that already names a writer is overwritten (that writer is
 * not freed), as callers of earlier versions rely on. Codes: writer null 3.
 */
PD_EXPORT PDResult PDTextureWriterCreate(PDTextureWriterRef* writer);

/* Frees the writer and sets *writer to the invalid reference. Codes: writer null 1; *writer invalid 2. */
PD_EXPORT PDResult PDTextureWriterRelease(PDTextureWriterRef* writer);

/*
 * Registers the texture of a component instance or group (its material's), of an image (its
 * picture's) or of a layer (its material's) and writes its id. Any other entity, or one without
 * a textured material, writes 0 and gives 6. Codes: writer or entity invalid 2; id null 3.
 */
PD_EXPORT PDResult PDTextureWriterLoadEntity(PDTextureWriterRef writer, PDEntityRef entity, int32_t* id);

/*
 * Registers the front, then the back side of a face. The id of a textured side goes to its
 * output; an untextured side's output is not written. Codes: writer or face invalid 2; a
 * textured side with a null output 3 (the front side is registered by then); neither side
 * textured 6.
 */
PD_EXPORT PDResult PDTextureWriterLoadFace(PDTextureWriterRef writer, PDFaceRef face, int32_t* front_id,
                                           int32_t* back_id);

/*
 * The id the entity's texture was registered under, without registering it: 0 and 6 when it was
 * not. Codes: writer or entity invalid 2; id null 3.
 */
PD_EXPORT PDResult PDTextureWriterGetTextureIdForEntity(PDTextureWriterRef writer, PDEntityRef entity, int32_t* id);

/*
 * The id of the face side's texture and placement, without registering it: 0 and 6 when there
 * is none. Codes: writer or face invalid 2; id null 3.
 */
PD_EXPORT PDResult PDTextureWriterGetTextureIdForFace(PDTextureWriterRef writer, PDFaceRef face, bool front,
                                                      int32_t* id);

/* The number of entries. Codes: writer invalid 2; count null 3. */
PD_EXPORT PDResult PDTextureWriterGetNumTextures(PDTextureWriterRef writer, size_t* count);

/* Whether the entry's placement is affine. Codes: writer invalid 2; affine null 3; no entry 9. */
PD_EXPORT PDResult PDTextureWriterIsTextureAffine(PDTextureWriterRef writer, int32_t id, bool* affine);

/*
 * The name, inside the folder, that PDTextureWriterWriteAllTextures gave the entry.
 * Codes: writer invalid 2; path null 3; *path invalid 4; no entry, or not written yet 9.
 */
PD_EXPORT PDResult PDTextureWriterGetTextureFilePath(PDTextureWriterRef writer, int32_t id, PDStringRef* path);

/*
 * The texture coordinates (u, v, not divided by q) of points on the face's front (back) side:
 * a side whose entry is projective maps into that entry's written picture, any other side into
 * the texture itself. Codes: writer or face invalid 2; points null 1; uvs null 3.
 */
PD_EXPORT PDResult PDTextureWriterGetFrontFaceUVCoords(PDTextureWriterRef writer, PDFaceRef face, size_t count,
                                                       const PDPoint3D points[], PDPoint2D uvs[]);
PD_EXPORT PDResult PDTextureWriterGetBackFaceUVCoords(PDTextureWriterRef writer, PDFaceRef face, size_t count,
                                                      const PDPoint3D points[], PDPoint2D uvs[]);

/*
 * The rep receives the entry's picture as it would be written (full size), encoded again as PNG
 * with alpha and JPEG without; when that picture cannot be made, a copy of the texture's own.
 * Codes: writer invalid 2; image null 3; *image invalid 4; no entry, or a texture without
 * picture 9.
 */
PD_EXPORT PDResult PDTextureWriterGetImageRep(PDTextureWriterRef writer, int32_t id, PDImageRepRef* image);

/*
 * Writes the entry's picture to the path, in the format its extension names; reduce_size makes
 * each side the largest power of two not above it. A file at the path is replaced once the new
 * one is complete. When the entry cannot be written so, the texture's own picture is.
 * Codes: writer invalid 2; path null 1; no entry, no picture or writing failed 7.
 */
PD_EXPORT PDResult PDTextureWriterWriteTexture(PDTextureWriterRef writer, int32_t id, const char* path,
                                               bool reduce_size);

/*
 * Names every entry and writes it into the folder, replacing files of those names. A name keeps
 * its "jpg", "tif" or "png" extension, any other becomes "png"; a name an earlier entry took,
 * letter case ignored, gets 1, 2, 3 ... before its extension (a projective entry starts at 1).
 * Codes: writer invalid 2; folder null 1; an entry not written 7 (the others are written).
 */
PD_EXPORT PDResult PDTextureWriterWriteAllTextures(PDTextureWriterRef writer, const char* folder);

#ifdef __cplusplus
}
#endif

#endif
