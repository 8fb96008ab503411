#ifndef PLANDRIX_PDSENDTOFOLIUM_H
#define PLANDRIX_PDSENDTOFOLIUM_H
/* Handing a model file to the page-design application installed beside the modelling application. */

#include "PDTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Starts the program "Folium" of the folder "Folium" in the registered installation folder with
 * the path (UTF-8) as its one argument, exactly as given: no shell, no quoting. It is not waited
 * for; whether it could open the file is not known.
 * Codes: path null 1; path empty, ill-formed or naming nothing that exists 2; no installation
 * folder registered, the program missing or not executable, or the start failed 17; failure 11.
 */
PD_EXPORT PDResult PDSendToFolium(const char* path);

#ifdef __cplusplus
}
#endif

#endif
