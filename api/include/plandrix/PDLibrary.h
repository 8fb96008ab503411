#ifndef PLANDRIX_PDLIBRARY_H
#define PLANDRIX_PDLIBRARY_H
/*
 * Library start and stop, the interface version and the host application. Loading the library
 * sets it up and unloading tears it down; PDInitialize and PDTerminate are optional.
 */

#include "PDTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes the interface version, 7 into *major and 1 into *minor, each only when its pointer is
 * not null.
 */
PD_EXPORT void PDGetAPIVersion(size_t* major, size_t* minor);

/*
 * Acts once until the next PDTerminate (a flag, not a counter): starts the image library once
 * more, makes the unit names of area and volume texts "in", "ft", "mm", "cm" and "m", and
 * switches undo recording off.
 */
PD_EXPORT void PDInitialize(void);

/*
 * After PDInitialize only: switches undo recording on and stops the image library once. The
 * short unit names stay.
 */
PD_EXPORT void PDTerminate(void);

/*
 * The model of the application that embeds the library. The model belongs to that application:
 * do not release it.
 * Codes in check order: no host application 9 (before the address is checked); model null 3;
 * the host failed 11; the host has no model 9.
 */
PD_EXPORT PDResult PDApplicationGetActiveModel(PDModelRef* model);

#ifdef __cplusplus
}
#endif

#endif
