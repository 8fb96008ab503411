#ifndef PLANDRIX_PDMODEL_H
#define PLANDRIX_PDMODEL_H
/*
 * Models: create one empty, load one from a model file or from bytes in memory, read the version
 * record it carries, save it in one of the thirteen file-format versions and release it.
 *
 * A model belongs to the caller from the call that created it until PDModelRelease. Loading and
 * saving go through process-wide state: load and save models from one thread at a time.
 * Paths are UTF-8 and reach the file system as they are.
 *
 * A caller can group many changes into one undo step of its own (PDModelStartOperation, then
 * PDModelCommitOperation or PDModelAbortOperation), and repair a model as a whole (merging
 * coplanar faces, orienting faces, the validity check with repairs).
 */

#include "PDTypes.h"

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * A new empty model. It carries the version record of the current file-format version
 * (19.2.222), an empty path and title and a null GUID.
 * Codes in check order: model null 3; *model valid 5; failure 11.
 */
PD_EXPORT PDResult PDModelCreate(PDModelRef* model);

/*
 * A model read from the file at file_path. Damage found while reading is repaired without
 * asking. A file of 0 bytes gives an empty model. The title is the file name without its
 * extension ("b.c" for "b.c.plm").
 * Codes in check order: file_path null 1; file_path empty (or not UTF-8) 7; model null 3;
 * *model valid 5; the file cannot be opened or its reading failed 7; not a model file 12;
 * written by a newer version 13; failure 11. On failure *model stays invalid.
 */
PD_EXPORT PDResult PDModelCreateFromFile(PDModelRef* model, const char* file_path);

/*
 * A model read from the buffer_size bytes at buffer, read in place during the call only (the
 * bytes are neither copied nor kept). The model's path and title are empty.
 * Codes in check order: buffer null 1; buffer_size 0, or 4 GiB or more, 7; model null 3;
 * *model valid 5; reading failed 7; not a model file 12; written by a newer version 13;
 * failure 11. On failure *model stays invalid.
 */
PD_EXPORT PDResult PDModelCreateFromBuffer(PDModelRef* model, const uint8_t* buffer, size_t buffer_size);

/*
 * The version record of the model: for a loaded model the file's, after a save the one written
 * (3.0.1 ... 18.0.1, 19.2.222), for a new model that of its creation.
 * Codes in check order: model invalid 2; major, minor or build null (in that order) 3.
 */
PD_EXPORT PDResult PDModelGetVersion(PDModelRef model, int32_t* major, int32_t* minor, int32_t* build);

/* PDModelSaveToFileWithVersion with PDModelVersion_PD2019. */
PD_EXPORT PDResult PDModelSaveToFile(PDModelRef model, const char* file_path);

/*
 * Writes the model to file_path in the file-format version of the index. Missing folders of the
 * path are made. The file is written beside the target and moved over it when complete, so a
 * failed save leaves an existing file as it was and no partial file behind. Every save gives the
 * model a new GUID; after a success the model reports the version record written and takes the
 * target's path and title.
 * Codes in check order: model invalid 2; file_path null 1; version above 12 13; an existing
 * target without write permission (its mode, whoever the caller is) 7; nothing is changed
 * before these pass. Writing failed 7; failure 11.
 */
PD_EXPORT PDResult PDModelSaveToFileWithVersion(PDModelRef model, const char* file_path, PDModelVersion version);

/*
 * Releases the model (it is destroyed with its last reference) and makes *model invalid.
 * Codes in check order: model null 1; *model invalid 2; failure 11.
 */
PD_EXPORT PDResult PDModelRelease(PDModelRef* model);

/* --- statistics and component files ------------------------------------------------------------ */

/* What PDModelGetStatistics counts. */
typedef struct PDModelStatistics {
  int32_t edges;
  int32_t faces;
  int32_t component_instances;
  int32_t groups;
  int32_t images;
  int32_t component_definitions;
  int32_t layers;
  int32_t materials;
} PDModelStatistics;

/*
 * The numbers of edges, faces, component instances, groups and images of the model, those inside
 * placed definitions counted once per placement (an image's own content is not counted), and the
 * numbers of its component definitions (groups' and images' not included), layers and materials
 * (hidden ones included). Each number is held to 2147483647.
 * Codes in check order: model invalid 2; statistics null 3; the model has no root component 6
 * (*statistics zeroed); failure 11.
 */
PD_EXPORT PDResult PDModelGetStatistics(PDModelRef model, PDModelStatistics* statistics);

/*
 * Reads the model file at file_path (UTF-8) into the model as one new component definition, with
 * the layers, materials, dash patterns, fonts, nested definitions and classification schemas it
 * uses: one undo step "Load Component", or part of the operation the caller has open. A file that
 * a definition of the model came from before (the same GUID) gives that definition again without
 * reading it. A file without a model name gives a definition named after the file, made unique.
 * The model is the active model for the call.
 * Codes in check order: model invalid 2; file_path null 1; definition null 3; *definition valid
 * 5; the file cannot be read, is the model's own file, is written by a newer version, or holds
 * nothing to place (screen texts are dropped) 7, and the model is left as it was; failure 11.
 */
PD_EXPORT PDResult PDModelLoadDefinition(PDModelRef model, const char* file_path, PDComponentDefinitionRef* definition);

/* --- operations and repairs -------------------------------------------------------------------- */

/*
 * Opens an undo operation of the caller on the model, with the name (UTF-8): every change made
 * to the model until PDModelCommitOperation or PDModelAbortOperation goes into it, one undo step
 * instead of one per call. The model's undo manager becomes the current one. Ids come from one
 * counter of the process that starts at 10000 and advances with every start that passes the
 * checks, so two models never receive the same id.
 * Codes in check order: model invalid 2; name null 1; operation_id null 3; an operation already
 * open on the model 20 (no id is taken). Then the id is written to *operation_id and taken; when
 * no operation opens (undo recording is off, as after PDInitialize) 6, the id consumed all the
 * same; failure 11.
 */
PD_EXPORT PDResult PDModelStartOperation(PDModelRef model, const char* name, uint64_t* operation_id);

/*
 * Closes the operation open on the model, whoever opened it and however deeply nested; it
 * becomes an undo step when it recorded changes, else it is dropped.
 * Codes in check order: model invalid 2; no operation open 20; failure 11.
 */
PD_EXPORT PDResult PDModelCommitOperation(PDModelRef model);

/*
 * Undoes the changes of the operation open on the model and discards it.
 * Codes in check order: model invalid 2; no operation open, or one whose id is not operation_id,
 * 20 (the operation stays open); failure 11.
 */
PD_EXPORT PDResult PDModelAbortOperation(PDModelRef model, uint64_t operation_id);

/*
 * Removes the edges between two coplanar faces of the same materials and texture placement, on
 * visible layers, in the model's root component and in every component definition of the model:
 * each such pair becomes one face. Undo is recorded for the call whatever the undo-recording
 * switch says, and the switch is as it was afterwards; the change is one undo step of operation
 * number 34, or part of the operation the caller has open.
 * Codes: model invalid 2; failure 11.
 */
PD_EXPORT PDResult PDModelMergeCoplanarFaces(PDModelRef model);

/*
 * Turns the faces of the model's root component so that each connected group of faces agrees
 * with its first face; with recurse, the faces of every component definition of the model too.
 * Opens no undo operation.
 * Codes: model invalid 2; failure 11.
 */
PD_EXPORT PDResult PDModelOrientFacesConsistently(PDModelRef model, bool recurse);

/*
 * Runs the model-wide validity check and repairs what it can (references to materials or layers
 * the model does not hold, definitions without a name, dangling placements ...). Whether the
 * check found anything is not reported. Opens no undo operation.
 * Codes: model invalid 2; failure 11.
 */
PD_EXPORT PDResult PDModelFixErrors(PDModelRef model);

#ifdef __cplusplus
}
#endif

#endif
